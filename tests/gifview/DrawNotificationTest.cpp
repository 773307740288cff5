// The draw notification: a control embedded in a rich edit and given its picture with PlayImageFromBitmapData5
// asks the editor's parent before (stage 1) and after (stage 2) each drawing, with its rectangle in the editor; the
// receiver's action decides what happens (the window's DC, a given DC, an invalidation, a view change with WM_PAINT,
// or nothing); a background colour or another window chosen at stage 1 serves that one drawing only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <ole2.h>
#include <qcom.h>
#include <richole.h>
#include <windows.h>

#include "CGifviewCtl.h"
#include "tests/gifview/DrawParent.h"
#include "tests/support/DibCanvas.h"

namespace quillo::test {
namespace {

using gifview::CGifviewCtl;

// Each test gets a running OLE and GDI+ plus the same small picture. The fixture owns the picture
// and lends it out as a raw pointer cast to LONG_PTR, so the bitmap has to outlive every call that
// receives it.
class GifviewDrawNotification : public ::testing::Test {
protected:
    void SetUp() override {
        // The rich edit's object interface and the embedding calls need OLE on this thread, and no
        // Gdiplus::Bitmap may be made before GdiplusStartup. If the assertion below fails, gtest
        // skips the test body but still runs TearDown, with picture left null.
        OleInitialize(nullptr);
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        // 4 x 2: the left half opaque blue, the right half fully transparent.
        picture = std::make_unique<Gdiplus::Bitmap>(4, 2, PixelFormat32bppARGB);
        // The two halves tell two things apart in a drawing: a blue pixel at x 0 or 1 proves the
        // picture was drawn, and the pixel at x 2 or 3 shows whatever lay behind it.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                picture->SetPixel(x, y, x < 2 ? Gdiplus::Color(255, 0, 0, 255) : Gdiplus::Color(0, 0, 0, 0));
    }
    void TearDown() override {
        // GDI+ objects must be deleted before GdiplusShutdown, so the bitmap goes first. Scenes
        // and canvases are locals of the test bodies and are already destroyed by now.
        picture.reset();
        Gdiplus::GdiplusShutdown(token);
        OleUninitialize();
    }
    // A parent with its editor holding "ab", the control, "cd".
    struct Scene {
        // Members are destroyed in reverse order, so the scene's own reference to the control is
        // released before the parent window is torn down.
        std::unique_ptr<DrawParent> parent = std::make_unique<DrawParent>();
        CComPtr<CGifviewCtl> control = quillo::com::MakeObject<CGifviewCtl>();
        RECT expected{};  // where the control should say it is

        // The text and the object go in at the caret, one after the other, so "ab" takes positions
        // 0 and 1 and the control is the character at position 2. The expected rectangle is that
        // character's position moved by one pixel both ways: at (10, 5) a 4 x 2 control is
        // expected at 11,6,15,8.
        explicit Scene(int width, int height) {
            parent->Type(L"ab");
            EXPECT_TRUE(parent->Embed(control, width, height));
            parent->Type(L"cd");
            const POINTL at = parent->PosOf(2);
            expected = RECT{at.x + 1, at.y + 1, at.x + width + 1, at.y + height + 1};
        }
        // The editor window and the bitmap both travel as integers. The call is expected to notify
        // and draw before it returns, since the tests read the recorded lines straight afterwards
        // without pumping messages.
        HRESULT Show(Gdiplus::Bitmap* bitmap) {
            return control->PlayImageFromBitmapData5(reinterpret_cast<LONG_PTR>(parent->container),
                                                     reinterpret_cast<LONG_PTR>(bitmap));
        }
    };

    ULONG_PTR token = 0;
    std::unique_ptr<Gdiplus::Bitmap> picture;
};

std::string RectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST_F(GifviewDrawNotification, StageOneThenStageTwoForEveryActionAndTheActionIsCarriedOut) {
    // Actions 1 to 4 have a branch of their own in the switch below; 0 and 9 share the default
    // branch, standing for values the control does not know.
    for (int action : {1, 2, 3, 4, 0, 9}) {
        SCOPED_TRACE("action " + std::to_string(action));
        // A fresh scene and canvas for each action keep the recorded lines, the update region and
        // the drawn pixels of one round out of the next.
        Scene scene(4, 2);
        DibCanvas canvas(300, 200);
        scene.parent->script.action = static_cast<BYTE>(action);
        // The device context is offered for every action, not just 2, so that the white canvas
        // checked under action 1 proves it is ignored there.
        scene.parent->script.hdc = canvas.Dc();
        // Creating the editor and typing into it can leave an update region and counted paints
        // behind. Both are cleared here, so that whatever is found after Show comes from Show.
        ValidateRect(scene.parent->container, nullptr);
        scene.parent->paints = 0;
        ASSERT_EQ(scene.Show(picture.get()), S_OK);

        const std::string rect = RectText(scene.expected);
        ASSERT_EQ(scene.parent->lines.size(), 2u);
        // The line is written before the script answers, so stage 1 shows the control's own
        // proposal, action 1, whatever the script holds. Stage 2 then carries the scripted action
        // back, which proves the control read the answer.
        EXPECT_EQ(scene.parent->lines[0], "1 action=1 bg=ffffff t=0 rect=" + rect + " wnd=container");
        EXPECT_EQ(scene.parent->lines[1],
                  "2 action=" + std::to_string(action) + " bg=ffffff t=0 rect=" + rect + " wnd=container");
        // The records are copies taken before the answer as well, which is why hdc is still null
        // here although the script supplies one.
        const NMGIFVIEWDRAW& first = scene.parent->records[0];
        EXPECT_EQ(first.cbSize, sizeof(NMGIFVIEWDRAW));
        EXPECT_EQ(first.hdr.idFrom, 0u);
        EXPECT_EQ(first.hdr.code, GVN_DRAW);
        EXPECT_EQ(first.reserved1, 0);
        EXPECT_EQ(first.reserved2, 0u);
        EXPECT_EQ(first.hdc, nullptr);

        const RECT drawn = scene.control->LastBounds();
        RECT dirty{};
        // FALSE asks for no background erase, and reading the region does not validate it. No
        // messages are pumped in between, so an invalidation made by Show is still pending here.
        const bool invalid = GetUpdateRect(scene.parent->container, &dirty, FALSE);
        switch (action) {
        case 1:  // the editor's window DC
            EXPECT_TRUE(EqualRect(&drawn, &scene.expected));
            // No pixel may differ from white: the drawing went to the editor's window and left the
            // offered canvas alone.
            EXPECT_EQ(canvas.Probe().CountOther(QRect(0, 0, 300, 200), 0xFFFFFF), 0);
            break;
        case 2: {  // the given DC: the picture on the white background
            EXPECT_TRUE(EqualRect(&drawn, &scene.expected));
            const PixelProbe probe = canvas.Probe();
            EXPECT_EQ(probe.At(scene.expected.left, scene.expected.top), 0x0000FFu);
            EXPECT_EQ(probe.At(scene.expected.left + 3, scene.expected.top + 1), 0xFFFFFFu);
            // Only the blue half counts as ink, hence 2 x 2 and not 4 x 2: the transparent half
            // came out in the white background and cannot be told from the canvas.
            EXPECT_EQ(probe.InkBox(0xFFFFFF), QRect(scene.expected.left, scene.expected.top, 2, 2));
            break;
        }
        case 3:  // an invalidation of the rectangle instead of a drawing
            EXPECT_TRUE(IsRectEmpty(&drawn));
            EXPECT_TRUE(invalid);
            EXPECT_TRUE(EqualRect(&dirty, &scene.expected)) << RectText(dirty);
            break;
        case 4:  // a view change and WM_PAINT: the editor repaints (the object drawn by it: see the UI tests)
            EXPECT_EQ(scene.parent->paints, 1);
            break;
        default:  // anything else: nothing
            // An empty LastBounds, no update region and no WM_PAINT together show that nothing was
            // done, although both notifications were still sent.
            EXPECT_TRUE(IsRectEmpty(&drawn));
            EXPECT_FALSE(invalid);
            EXPECT_EQ(scene.parent->paints, 0);
            break;
        }
    }
}

TEST_F(GifviewDrawNotification, ABackgroundChosenAtStageOneServesOnlyThatDrawing) {
    Scene scene(4, 2);
    DibCanvas first(300, 200), second(300, 200);
    scene.parent->script.action = GVDA_GIVENDC;
    scene.parent->script.hdc = first.Dc();
    scene.parent->script.background = RGB(255, 0, 0);
    ASSERT_EQ(scene.Show(picture.get()), S_OK);
    const RECT r = scene.expected;
    EXPECT_EQ(first.Probe().At(r.left + 3, r.top), 0xFF0000u) << "the transparent half shows the chosen background";
    EXPECT_EQ(first.Probe().At(r.left, r.top), 0x0000FFu);
    // COLORREF keeps red in its low byte, so RGB(255, 0, 0) prints as 0000ff, while the probe
    // above reads the same colour as 0xFF0000.
    EXPECT_EQ(scene.parent->lines.back(), "2 action=2 bg=0000ff t=0 rect=" + RectText(r) + " wnd=container");
    // The control's own property must still be white, although the drawing just made used red.
    EXPECT_EQ(scene.control->BackgroundColor(), RGB(255, 255, 255));

    // With the script's colour removed, the control has to fall back on its own. Had it kept the
    // red, the second canvas would show it and the next stage 1 line would not say ffffff.
    scene.parent->script.background.reset();
    scene.parent->script.hdc = second.Dc();
    ASSERT_EQ(scene.control->RefreshUI(), S_OK);
    EXPECT_EQ(second.Probe().At(r.left + 3, r.top), 0xFFFFFFu);
    EXPECT_EQ(scene.parent->lines[2], "1 action=1 bg=ffffff t=0 rect=" + RectText(r) + " wnd=container");

    // The transparent flag: the background is not painted first, so the transparent half stays as it was.
    DibCanvas third(300, 200, RGB(0, 255, 0));
    scene.parent->script.hdc = third.Dc();
    scene.parent->script.transparent = 1;
    ASSERT_EQ(scene.control->RefreshUI(), S_OK);
    // The canvas starts green and no background is scripted any more, so a white pixel here would
    // mean the background had been painted in spite of the flag. The flag, like the colour, must
    // not stick to the control afterwards.
    EXPECT_NE(third.Probe().At(r.left + 3, r.top), 0xFFFFFFu);
    EXPECT_FALSE(scene.control->Transparent());
}

TEST_F(GifviewDrawNotification, AnotherWindowServesAsTheContainerForOneDrawing) {
    Scene scene(4, 2);
    DrawParent other;
    // Both editors start without an update region, so the checks below can tell which of the two
    // was invalidated.
    ValidateRect(other.container, nullptr);
    ValidateRect(scene.parent->container, nullptr);
    scene.parent->script.action = GVDA_INVALIDATE;
    scene.parent->script.window = other.container;
    ASSERT_EQ(scene.Show(picture.get()), S_OK);
    // The substitute is named "other" because the receiving parent knows just its own two windows.
    // Stage 2 still arrives at the original parent: the substitute changes where the drawing goes,
    // not who is asked.
    EXPECT_EQ(scene.parent->lines.back(), "2 action=3 bg=ffffff t=0 rect=" + RectText(scene.expected) + " wnd=other");
    RECT dirty{};
    EXPECT_TRUE(GetUpdateRect(other.container, &dirty, FALSE));
    // The rectangle is carried over unchanged, in the coordinates of the original editor, and is
    // not worked out anew for the other window.
    EXPECT_TRUE(EqualRect(&dirty, &scene.expected));
    EXPECT_FALSE(GetUpdateRect(scene.parent->container, &dirty, FALSE));
    // The substitution served one drawing, so the control must still name its real editor.
    EXPECT_EQ(scene.control->ContainerWindow(), scene.parent->container);

    // A window that is gone is not drawn into.
    HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The handle is destroyed before use, so the control receives a window value that no longer
    // names a window. The refresh is still expected to return S_OK and to keep the real container.
    DestroyWindow(gone);
    scene.parent->script.action = GVDA_WINDOWDC;
    scene.parent->script.window = gone;
    EXPECT_EQ(scene.control->RefreshUI(), S_OK);
    EXPECT_EQ(scene.control->ContainerWindow(), scene.parent->container);
}

// The editor's IRichEditOle, counting the objects asked for.
class CountingOle : public quillo::com::ComObject<IRichEditOle> {
public:
    CountingOle(IRichEditOle* inner, int* gets) : inner_(inner), gets_(gets) {}
    ~CountingOle() override { inner_->Release(); }
    HRESULT STDMETHODCALLTYPE GetClientSite(LPOLECLIENTSITE* site) override { return inner_->GetClientSite(site); }
    LONG STDMETHODCALLTYPE GetObjectCount() override { return inner_->GetObjectCount(); }
    LONG STDMETHODCALLTYPE GetLinkCount() override { return inner_->GetLinkCount(); }
    HRESULT STDMETHODCALLTYPE GetObject(LONG iob, REOBJECT* info, DWORD flags) override {
        // Counted before forwarding, so a lookup that fails counts as well.
        ++*gets_;
        return inner_->GetObject(iob, info, flags);
    }
    HRESULT STDMETHODCALLTYPE InsertObject(REOBJECT* info) override { return inner_->InsertObject(info); }
    // From here on the methods refuse instead of forwarding. Code that comes to need one of them
    // through the wrapper must forward it first, or it will get E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE ConvertObject(LONG, REFCLSID, LPCSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateAs(REFCLSID, REFCLSID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCSTR, LPCSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLinkAvailable(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDvaspect(LONG, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE HandsOffStorage(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LONG, LPSTORAGE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ImportDataObject(LPDATAOBJECT, CLIPFORMAT, HGLOBAL) override { return E_NOTIMPL; }

private:
    IRichEditOle* inner_;
    int* gets_;
};

TEST_F(GifviewDrawNotification, TheControlLooksFirstWhereItFoundItselfLastTime) {
    DrawParent parent;
    std::vector<CComPtr<CGifviewCtl>> controls;
    // Objects and letters alternate, so control i is object i and sits at character 2 * i:
    // controls[1] is at position 2.
    for (int i = 0; i < 5; ++i) {
        controls.push_back(quillo::com::MakeObject<CGifviewCtl>());
        ASSERT_TRUE(parent.Embed(controls.back(), 4, 2));
        parent.Type(L"x");
    }
    int gets = 0;
    // Each request for the interface gets a new wrapper, all of them adding to the one counter.
    parent.wrapOle = [&](IRichEditOle* inner) -> IRichEditOle* { return new CountingOle(inner, &gets); };
    auto show = [&](CGifviewCtl* control) {
        // Reset on each call, so the result covers this call alone and leaves out lookups made
        // while embedding.
        gets = 0;
        EXPECT_EQ(control->PlayImageFromBitmapData5(reinterpret_cast<LONG_PTR>(parent.container),
                                                    reinterpret_cast<LONG_PTR>(picture.get())),
                  S_OK);
        return gets;
    };
    // Five objects have indexes 0 to 4; going down from 4, the control at index 1 is met on the
    // fourth lookup (4, 3, 2, 1).
    EXPECT_EQ(show(controls[1]), 4) << "the first time: from the last object down to it";
    EXPECT_EQ(show(controls[1]), 1) << "then: where it was";
    const POINTL at = parent.PosOf(2);
    EXPECT_EQ(controls[1]->RectInContainer().left, at.x + 1);
    // An object inserted before it moves it: the walk finds it again at its new index.
    parent.Select(0, 0);
    auto first = quillo::com::MakeObject<CGifviewCtl>();
    ASSERT_TRUE(parent.Embed(first, 4, 2));
    // The new object pushes the control from index 1 to 2. One lookup at the remembered index 1
    // finds another object, then the walk over six objects takes four more: 5, 4, 3, 2. Its
    // character moves from position 2 to 3 in the same way.
    EXPECT_EQ(show(controls[1]), 1 + 4);
    EXPECT_EQ(controls[1]->RectInContainer().left, parent.PosOf(3).x + 1);
    EXPECT_EQ(show(controls[1]), 1);
    // The lambda refers to gets, which is destroyed before parent. Clearing it keeps a late
    // request during the window's destruction from reaching a dead variable.
    parent.wrapOle = nullptr;
}

TEST_F(GifviewDrawNotification, WithoutAContainerTheViewSinkHearsOfTheChange) {
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    // Counts only changes of the content aspect with index -1, the value for the whole object, so
    // a notification with other arguments would leave the count at zero.
    struct Sink : quillo::com::ComObject<IAdviseSink> {
        int changes = 0;
        void STDMETHODCALLTYPE OnDataChange(FORMATETC*, STGMEDIUM*) override {}
        void STDMETHODCALLTYPE OnViewChange(DWORD aspect, LONG index) override {
            if (aspect == DVASPECT_CONTENT && index == -1) ++changes;
        }
        void STDMETHODCALLTYPE OnRename(IMoniker*) override {}
        void STDMETHODCALLTYPE OnSave() override {}
        void STDMETHODCALLTYPE OnClose() override {}
    };
    auto sink = quillo::com::MakeObject<Sink>();
    CComPtr<IViewObject> view;
    ASSERT_EQ(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)), S_OK);
    ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, sink), S_OK);
    // This call is given no container window, so there is no editor parent to ask and the advise
    // sink is the way left to announce the new picture.
    ASSERT_EQ(control->PlayImageFromBitmapData4(reinterpret_cast<LONG_PTR>(picture.get())), S_OK);
    EXPECT_EQ(sink->changes, 1);
    DibCanvas canvas(10, 10);
    const RECTL bounds{0, 0, 10, 10};
    // Drawing is refused for an aspect other than content, even with a valid device context and
    // bounds.
    EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr, nullptr, 0),
              E_FAIL);
    // Ends the advisory connection, so that the view no longer refers to the sink.
    view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
}

TEST_F(GifviewDrawNotification, EachDrawingShowsTheCurrentPictureAtTheSizeAskedFor) {
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    CComPtr<IViewObject> view;
    ASSERT_EQ(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)), S_OK);
    Gdiplus::Bitmap red(4, 2, PixelFormat32bppARGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) red.SetPixel(x, y, Gdiplus::Color(255, 255, 0, 0));
    // Sets the picture, then draws it one pixel in from the corner of a fresh green canvas, so
    // that pixels outside the bounds can be recognised. The right and bottom bounds are exclusive:
    // 4 x 2 covers x 1 to 4 and y 1 to 2.
    auto draw = [&](Gdiplus::Bitmap* bitmap, LONG width, LONG height) {
        EXPECT_EQ(control->PlayImageFromBitmapData4(reinterpret_cast<LONG_PTR>(bitmap)), S_OK);
        auto canvas = std::make_unique<DibCanvas>(10, 10, RGB(0, 255, 0));
        const RECTL bounds{1, 1, 1 + width, 1 + height};
        EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas->Dc(), &bounds, nullptr, nullptr, 0),
                  S_OK);
        return canvas;
    };
    // Blue and transparent (white behind it), then red at the same size, then red twice as large.
    auto canvas = draw(picture.get(), 4, 2);
    EXPECT_EQ(canvas->Probe().At(1, 1), 0x0000FFu);
    // The last pixel inside the bounds, from the transparent half: white, not the canvas's green,
    // so the background was painted.
    EXPECT_EQ(canvas->Probe().At(4, 2), 0xFFFFFFu);
    // The size is unchanged on purpose: an image kept from the last drawing and matched by size
    // alone would still show blue here.
    canvas = draw(&red, 4, 2);
    EXPECT_EQ(canvas->Probe().At(1, 1), 0xFF0000u);
    EXPECT_EQ(canvas->Probe().At(4, 2), 0xFF0000u);
    EXPECT_EQ(canvas->Probe().At(5, 2), 0x00FF00u);
    // Now the picture is unchanged and the size doubles. The bounds cover x 1 to 8 and y 1 to 4,
    // so (8, 4) is the last red pixel and (9, 5) is already outside.
    canvas = draw(&red, 8, 4);
    EXPECT_EQ(canvas->Probe().At(8, 4), 0xFF0000u);
    EXPECT_EQ(canvas->Probe().At(9, 5), 0x00FF00u);
}

}  // namespace
}  // namespace quillo::test
