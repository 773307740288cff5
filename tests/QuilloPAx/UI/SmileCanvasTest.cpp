// The emoticon picker: the 53 still pictures on the 32-pixel grid, one 2024 per emoticon the mouse reaches and one
// 2025 with the capture given up when it leaves, the tooltip and the preview, a press inserting the emoticon into
// the target editor and closing the picker, and a target that went inserting nothing. A grab shows the hover frame.
#include <commctrl.h>
#include <qwin32ui.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PaxUiInit.h"
#include "PaxUiTest.h"
#include "RichEdit/ZqRichEdit.h"
#include "smile_canvas/SmileCanvas.h"
#include "tests/support/FakeGifviewControl.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {
namespace {

// How often the picker heard each of its private messages.
std::map<UINT, int>* g_heard = nullptr;
WNDPROC g_pickerProc = nullptr;

LRESULT CALLBACK CountPrivate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_heard && message >= 2024 && message <= 2026) ++(*g_heard)[message];

    return CallWindowProcW(g_pickerProc, hwnd, message, wParam, lParam);
}

constexpr int kLeft = 100, kTop = 100;

class PaxSmileCanvas : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        ::PaxUi::Init();
        gifview = std::make_unique<FakeGifviewRegistration>();
        page = std::make_unique<ReflectingParent>(RECT{0, 0, 600, 500});
        input = std::make_unique<CZqRichEdit>();
        RECT area{10, 400, 590, 490};
        ASSERT_TRUE(input->Create(page->hwnd, area, kEditInput));
        g_heard = &heard;
    }
    void TearDown() override {
        picker.reset();
        input.reset();
        page.reset();
        g_heard = nullptr;
        EXPECT_EQ(gifview->Held(), 0u);
        gifview.reset();
        PaxUi::TearDown();
    }
    // The picker as the chat page opens it: 366 x 202 pixels, its dialog made, the input as its target.
    CSmileCanvas& Open() {
        InputScript::Pump();  // the page's own activation first
        picker = std::make_unique<CSmileCanvas>(kLeft, kTop, kLeft + 366, kTop + 202);
        EXPECT_TRUE(picker->Create(page->hwnd));
        picker->SetOwner(input->GetWeakHandle());
        g_pickerProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(picker->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountPrivate)));
        ::SetActiveWindow(picker->m_hWnd);
        InputScript::Pump();
        return *picker;
    }
    // The centre of grid item i on the screen.
    POINT ItemCentre(int i) {
        POINT at{};
        EXPECT_TRUE(picker->Grid().GetItemPosition(i, &at));
        POINT p{at.x + 15, at.y + 15};
        picker->Grid().ClientToScreen(&p);
        return p;
    }
    void MoveTo(POINT p) { input_.MoveTo(p.x, p.y); }
    static std::wstring ToolTipText(HWND tip, HWND owner, HWND tool) {
        wchar_t text[80] = {};
        TOOLINFOW info{};
        info.cbSize = sizeof info;
        info.hwnd = owner;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        info.lpszText = text;
        SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&info));
        return text;
    }

    std::unique_ptr<FakeGifviewRegistration> gifview;
    std::unique_ptr<ReflectingParent> page;
    std::unique_ptr<CZqRichEdit> input;
    std::unique_ptr<CSmileCanvas> picker;
    std::map<UINT, int> heard;
    QtInputScript& input_ = QuilloUi::input;
};

TEST_F(PaxSmileCanvas, TheGridShowsTheFiftyThreeStillPicturesThirtyTwoPixelsApart) {
    CSmileCanvas& canvas = Open();
    ASSERT_EQ(canvas.GetEntryCount(), 53u);
    ASSERT_EQ(canvas.Grid().GetItemCount(), 53);
    RECT client{};
    canvas.GetClientRect(&client);
    EXPECT_EQ(client.right, 366);
    EXPECT_EQ(client.bottom, 202);
    EXPECT_TRUE(canvas.GetExStyle() & WS_EX_TOOLWINDOW);

    QImage grid;
    ASSERT_TRUE(qwin32::GrabWindow(canvas.Grid().m_hWnd, &grid));
    PixelProbe probe(grid.convertToFormat(QImage::Format_RGB32));
    probe.Save("smile_canvas_grid");
    const int columns = [&] {
        RECT r{};
        canvas.Grid().GetClientRect(&r);
        return static_cast<int>(r.right) / 32;
    }();
    for (int i = 0; i < 53; ++i) {
        SCOPED_TRACE(i);
        POINT at{};
        ASSERT_TRUE(canvas.Grid().GetItemPosition(i, &at));
        EXPECT_EQ(at.x, (i % columns) * 32 + 1);
        EXPECT_EQ(at.y, (i / columns) * 32 + 1);
        // The light frame at (2, 2) and the picture inside it.
        EXPECT_TRUE(PixelProbe::Near(grid.pixel(at.x + 2, at.y + 14), qRgb(0xDE, 0xDE, 0xDE), 8));
        EXPECT_TRUE(PixelProbe::Near(grid.pixel(at.x + 1, at.y + 14), qRgb(255, 255, 255), 0));
        int coloured = 0;
        for (int y = 6; y < 21; ++y)
            for (int x = 6; x < 21; ++x)
                if (!PixelProbe::Near(grid.pixel(at.x + x, at.y + y), qRgb(255, 255, 255), 16)) ++coloured;
        EXPECT_GT(coloured, 20);
    }
}

TEST_F(PaxSmileCanvas, WithoutAnyFileInTheFaceFolderTheGridStaysEmpty) {
    const auto empty = std::filesystem::temp_directory_path() / ("smile-empty-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty / "face" / "CartoonFace");
    Util::SetInstallPath(empty.wstring());
    CSmileCanvas& canvas = Open();
    EXPECT_EQ(canvas.GetEntryCount(), 0u);
    EXPECT_EQ(canvas.Grid().GetItemCount(), 0);
    picker.reset();
    std::filesystem::remove_all(empty);
}

TEST_F(PaxSmileCanvas, EachNewEmoticonUnderTheMouseIsAnnouncedOnceAndLeavingTheGridOnce) {
    CSmileCanvas& canvas = Open();
    const POINT first = ItemCentre(0);
    MoveTo(first);
    MoveTo(POINT{first.x + 3, first.y + 2});  // still the same emoticon
    EXPECT_EQ(heard[2024], 1);
    EXPECT_EQ(::GetCapture(), canvas.Grid().m_hWnd);
    EXPECT_EQ(ToolTipText(canvas.ToolTip(), canvas.m_hWnd, canvas.Grid().m_hWnd), L"微笑 :)");
    EXPECT_TRUE(::IsWindowVisible(canvas.Preview()));
    EXPECT_GT(canvas.Preview().GetSize().cx, 0) << "the animated picture is loaded";

    // The gap between two emoticons: the capture stays and nothing is announced.
    MoveTo(POINT{first.x + 16, first.y});
    EXPECT_EQ(heard[2024], 1);
    EXPECT_EQ(heard[2025], 0);
    EXPECT_EQ(::GetCapture(), canvas.Grid().m_hWnd);
    MoveTo(ItemCentre(1));
    MoveTo(ItemCentre(2));
    EXPECT_EQ(heard[2024], 3);

    // Out of the grid, onto the picker below it.
    RECT grid{};
    canvas.Grid().GetWindowRect(&grid);
    MoveTo(POINT{grid.left + 40, grid.bottom + 20});
    MoveTo(POINT{grid.left + 50, grid.bottom + 30});
    EXPECT_EQ(heard[2025], 1);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_FALSE(::IsWindowVisible(canvas.Preview()));
    EXPECT_EQ(heard[2026], 0);
}

TEST_F(PaxSmileCanvas, APressInsertsTheEmoticonIntoTheTargetWhichTakesTheFocusAndThePickerCloses) {
    CSmileCanvas& canvas = Open();
    // A press on a gap right after a hover inserts nothing.
    const POINT smile = ItemCentre(0);
    MoveTo(smile);
    MoveTo(POINT{smile.x + 16, smile.y});
    input_.Click(smile.x + 16, smile.y);
    EXPECT_EQ(input->GetTextWithShortcuts(0, -1), L"");
    ASSERT_TRUE(canvas.IsWindow());

    MoveTo(smile);
    input_.Click(smile.x, smile.y);
    EXPECT_EQ(heard[2026], 2);
    EXPECT_EQ(input->GetTextWithShortcuts(0, -1), L":)");
    EXPECT_EQ(::GetFocus(), input->m_hWnd);
    EXPECT_FALSE(canvas.IsWindow()) << "losing activation closed it";
}

TEST_F(PaxSmileCanvas, ATargetThatWentGetsNothing) {
    CSmileCanvas& canvas = Open();
    std::weak_ptr<CZqRichEdit> handle = input->GetWeakHandle();
    input.reset();
    EXPECT_TRUE(handle.expired());
    const POINT smile = ItemCentre(0);
    MoveTo(smile);
    input_.Click(smile.x, smile.y);
    EXPECT_EQ(heard[2026], 1);
    EXPECT_TRUE(canvas.IsWindow());
}

TEST_F(PaxSmileCanvas, AGrabShowsTheTitleTheGridAndTheHoverFrame) {
    CSmileCanvas& canvas = Open();
    MoveTo(ItemCentre(12));
    InputScript::Pump();
    QImage picture;
    ASSERT_TRUE(qwin32::GrabWindow(canvas.m_hWnd, &picture));
    picture = picture.convertToFormat(QImage::Format_RGB32);
    // The frame of the hovered emoticon, blue outside and grey inside.
    POINT at{};
    canvas.Grid().GetItemPosition(12, &at);
    POINT inPicker = at;
    canvas.Grid().ClientToScreen(&inPicker);
    canvas.ScreenToClient(&inPicker);
    EXPECT_TRUE(PixelProbe::Near(picture.pixel(inPicker.x + 10, inPicker.y), qRgb(49, 106, 197), 0));
    EXPECT_TRUE(PixelProbe::Near(picture.pixel(inPicker.x + 10, inPicker.y + 2), qRgb(204, 204, 204), 0));
    ExpectMatchesReference(picture, "smile_canvas_hover");
}

}  // namespace
}  // namespace quillo::test
