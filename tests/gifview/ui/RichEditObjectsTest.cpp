// Controls in a rich edit shown by the Qt backend, as the chat editor holds its emoticons: the picture handed over
// with PlayImageFromBitmapData5 appears at the object's place; an object selected together with neighbouring text is
// drawn inverted, an object that is the whole selection is not, nor one just past the selection. Grabs are saved.
#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

#include <gdiplus.h>
#include <ole2.h>
#include <qcom.h>
#include <qwin32ui.h>
#include <windows.h>

#include "CGifviewCtl.h"
#include "tests/gifview/DrawParent.h"
#include "tests/support/InputScript.h"
#include "tests/support/PixelProbe.h"

namespace quillo::test {
namespace {

using gifview::CGifviewCtl;

// A test calls Build, then Show, then Grab, and reads the colour at the control's rectangle from
// the grabbed image.
class GifviewInRichEdit : public ::testing::Test {
protected:
    void SetUp() override {
        OleInitialize(nullptr);
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        // Opaque red at the size the object is embedded with, 24 x 24. Plain red makes inversion
        // easy to see: 0xFF0000 turns into 0x00FFFF.
        picture = std::make_unique<Gdiplus::Bitmap>(24, 24, PixelFormat32bppARGB);
        Gdiplus::Graphics g(picture.get());
        g.Clear(Gdiplus::Color(255, 255, 0, 0));
    }
    void TearDown() override {
        // The window goes first and its remaining messages are handled while the bitmap still
        // exists; the bitmap in turn must be deleted before GDI+ shuts down.
        parent.reset();
        InputScript::Pump();
        picture.reset();
        Gdiplus::GdiplusShutdown(token);
        OleUninitialize();
    }
    // "ab", the control, "cd" in an editor shown at (40, 40).
    void Build() {
        parent = std::make_unique<DrawParent>(RECT{40, 40, 340, 240}, WS_POPUP | WS_VISIBLE);
        control = quillo::com::MakeObject<CGifviewCtl>();
        parent->Type(L"ab");
        ASSERT_TRUE(parent->Embed(control, 24, 24));
        parent->Type(L"cd");
    }
    // The window handle and the bitmap pointer travel as integers. The fixture keeps the bitmap
    // and hands over the same one on every call.
    HRESULT Show() {
        return control->PlayImageFromBitmapData5(reinterpret_cast<LONG_PTR>(parent->container),
                                                 reinterpret_cast<LONG_PTR>(picture.get()));
    }
    // Waiting messages are handled first, so that pending paints are in the image.
    PixelProbe Grab(const std::string& png) {
        InputScript::Pump();
        QImage image;
        EXPECT_TRUE(qwin32::GrabWindow(parent->hwnd, &image));
        PixelProbe probe(image);
        probe.Save(png);
        return probe;
    }
    // The colour in the middle of the control's rectangle in the editor.
    QRgb Middle(const PixelProbe& p) const {
        const RECT& r = control->RectInContainer();
        return p.At((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    ULONG_PTR token = 0;
    std::unique_ptr<Gdiplus::Bitmap> picture;
    std::unique_ptr<DrawParent> parent;
    CComPtr<CGifviewCtl> control;
};

TEST_F(GifviewInRichEdit, ThePictureAppearsWhereTheObjectIs) {
    Build();
    ASSERT_EQ(Show(), S_OK);
    // "ab" takes positions 0 and 1, so the object is the character at position 2.
    const POINTL at = parent->PosOf(2);
    const RECT r = control->RectInContainer();
    // The control's rectangle starts one pixel to the right of and below the character position.
    EXPECT_EQ(r.left, at.x + 1);
    EXPECT_EQ(r.top, at.y + 1);
    EXPECT_EQ(r.right - r.left, 24);
    EXPECT_EQ(r.bottom - r.top, 24);
    EXPECT_EQ(control->SelectionState(), CGifviewCtl::Selection::None);
    const PixelProbe p = Grab("gifview_richedit_object");
    EXPECT_EQ(Middle(p), 0xFF0000u);
}

TEST_F(GifviewInRichEdit, AViewChangeChosenByTheParentLetsTheEditorDrawTheObject) {
    Build();
    parent->script.action = GVDA_VIEWCHANGE;
    ASSERT_EQ(Show(), S_OK);
    // At least one, since the editor may paint more often than the control asks.
    EXPECT_GE(parent->paints, 1);
    // Copied before the grab, which handles messages and may cause another draw.
    const RECT drawn = control->LastBounds();
    EXPECT_EQ(drawn.right - drawn.left, 24) << "drawn by the editor, at the object's size";
    const PixelProbe p = Grab("gifview_richedit_view_change");
    EXPECT_EQ(p.At((drawn.left + drawn.right) / 2, (drawn.top + drawn.bottom) / 2), 0xFF0000u);
}

TEST_F(GifviewInRichEdit, AnObjectSelectedWithNeighbouringTextIsInvertedAloneItIsNot) {
    struct Case {
        const char* name;
        LONG from, to;
        CGifviewCtl::Selection state;
        QRgb middle;
    };
    // Positions count characters: b is 1, the object 2, c 3. So 1 to 4 covers "b", the object and
    // "c", in either direction; 2 to 3 is the object alone; 0 to 2 ends right before it; and 3 to
    // 3 selects nothing.
    const Case cases[] = {
        {"with_text", 1, 4, CGifviewCtl::Selection::WithinLarger, 0x00FFFF},
        {"backwards", 4, 1, CGifviewCtl::Selection::WithinLarger, 0x00FFFF},
        {"alone", 2, 3, CGifviewCtl::Selection::Alone, 0xFF0000},
        {"text_before", 0, 2, CGifviewCtl::Selection::None, 0xFF0000},
        {"caret", 3, 3, CGifviewCtl::Selection::None, 0xFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        SetFocus(parent->container);
        parent->Select(c.from, c.to);
        ASSERT_EQ(Show(), S_OK);
        EXPECT_EQ(control->SelectionState(), c.state);
        const PixelProbe p = Grab(std::string("gifview_richedit_selected_") + c.name);
        EXPECT_EQ(Middle(p), c.middle);
        // Build runs again for the next case, so the old editor and control are taken down here,
        // in the same order as in TearDown: window first, then its messages.
        parent.reset();
        control.Release();
        InputScript::Pump();
    }
}

}  // namespace
}  // namespace quillo::test
