// The screen capture over a test window painted with stripes: selections drawn with the mouse (normalised, the
// toolbar below or above them, the readout beside the corner), the right button dropping the selection and then
// ending; a double click from the chat's capture button writing a PNG equal to the frozen screen and the same
// picture on the clipboard, sent as a file, and a second capture in the same millisecond getting a file of its
// own; save as in the chosen name's format, asking before it replaces a file; a box-font grab of the window.
#include "FilesFixture.h"

#include <qwin32time.h>

#include <QImage>

#include <chrono>
#include <functional>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/biz/CatchScreen/CatchScreenDlg.h"
#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

constexpr int kScreenW = 800, kScreenH = 600;
constexpr RECT kStripes{100, 100, 420, 300};  // the test window on the screen

LRESULT CALLBACK StripesProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 4; ++j) {
            RECT r{i * 10, j * 50, i * 10 + 10, j * 50 + 50};
            HBRUSH brush = CreateSolidBrush(RGB(i * 8, 255 - i * 7, j * 60));
            FillRect(dc, &r, brush);
            DeleteObject(brush);
        }
    }
    EndPaint(hwnd, &paint);
    return 0;
}

// Runs a step inside the modal loop of the dialog that the call opens.
class Inside {
public:
    explicit Inside(std::function<void()> step) : m_step(std::move(step)) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_APP) {
                (*reinterpret_cast<std::function<void()>*>(lParam))();
                return 0;
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        };
        wc.lpszClassName = L"QuilloCaptureStep";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        PostMessageW(m_window, WM_APP, 0, reinterpret_cast<LPARAM>(&m_step));
    }
    ~Inside() { DestroyWindow(m_window); }

private:
    std::function<void()> m_step;
    HWND m_window = nullptr;
};

class Capture : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        qwin32::SetScreens({qwin32::Screen{RECT{0, 0, kScreenW, kScreenH}, RECT{0, 0, kScreenW, kScreenH - 40}}});
        // One millisecond of the wall clock for the whole test.
        qwin32::SetWallClockSource([] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(1781712000123LL));
        });
        WNDCLASSW wc{};
        wc.lpfnWndProc = StripesProc;
        wc.lpszClassName = L"QuilloCaptureStripes";
        RegisterClassW(&wc);
        stripes = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, kStripes.left,
                                  kStripes.top, kStripes.right - kStripes.left, kStripes.bottom - kStripes.top,
                                  nullptr, nullptr, nullptr, nullptr);
        InputScript::Pump();
        captures = fs::path(Util::GetUserTempFolder());
        fs::remove_all(captures);
    }
    void TearDown() override {
        DestroyWindow(stripes);
        qwin32::SetWallClockSource(nullptr);
        qwin32::SetScreens({});
        FilesTest::TearDown();
    }

    // The screen as the capture freezes it.
    static QImage Screen() {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, kScreenW, kScreenH);
        HGDIOBJ old = SelectObject(dc, bitmap);
        BitBlt(dc, 0, 0, kScreenW, kScreenH, screen, 0, 0, SRCCOPY);
        SelectObject(dc, old);
        QImage image;
        EXPECT_TRUE(qwin32::BitmapImage(bitmap, &image));
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return image.convertToFormat(QImage::Format_RGB32);
    }
    // Runs a capture dialog with the step inside its modal loop; what DoModal answered.
    INT_PTR Run(CCatchScreenDlg& dialog, const std::function<void(CCatchScreenDlg&)>& step) {
        bool ran = false;
        Inside inside([&] {
            ran = true;
            step(dialog);
        });
        const INT_PTR answer = dialog.DoModal(nullptr);
        EXPECT_TRUE(ran) << "the capture ended before the step, answering " << answer;
        return answer;
    }
    static POINT ToolbarAt(CCatchScreenDlg& dialog) {
        RECT r{};
        GetWindowRect(dialog.Toolbar().get_hwnd(), &r);
        return POINT{r.left, r.top};
    }
    static void Click(CCatchScreenDlg& dialog, int id) {
        ns_quillo_ui::icontrol* button = dialog.Toolbar().control(id);
        ASSERT_TRUE(button);
        button->get_event_source()->fire(ns_quillo_ui::kEventCommand, id, 0);
    }
    // A double click inside the selection: each press starts the tracker's drag loop, which takes its release.
    void DoubleClick(int x, int y) {
        input.Drag({x, y}, {x, y}, 1);
        input.Drag({x, y}, {x, y}, 1);
    }
    // The name a capture made now gets: "pic_" and the local time to the millisecond without its year.
    static std::string CaptureName() {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        char name[40];
        std::snprintf(name, sizeof name, "pic_%02d%02d%02d%02d%02d%03d", now.wMonth, now.wDay, now.wHour, now.wMinute,
                      now.wSecond, now.wMilliseconds);
        return name;
    }
    std::vector<fs::path> Captures() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(captures, error)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    InputScript input{QtUiEnvironment::Ticks()};
    HWND stripes = nullptr;
    fs::path captures;
};

TEST_F(Capture, SelectionsAreNormalisedWithTheToolbarAndReadoutBesideThemAndTheRightButtonDropsThenEnds) {
    const struct {
        const char* name;
        POINT from, to;
        RECT selection;
        POINT toolbar;
        RECT readout;
    } cases[] = {
        // Right to left and bottom to top: the toolbar below the selection's right end.
        {"right to left", {400, 300}, {200, 150}, {200, 150, 400, 300}, {298, 302}, {203, 82, 370, 147}},
        // At the bottom edge the toolbar goes above.
        {"bottom edge", {100, 500}, {300, 599}, {100, 500, 300, 599}, {198, 473}, {103, 432, 270, 497}},
        // Near the top right corner the readout goes left of the corner and below it.
        {"top right", {790, 10}, {650, 100}, {650, 10, 790, 100}, {688, 102}, {477, 13, 647, 78}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCatchScreenDlg dialog;
        bool checked = false;
        const INT_PTR answer = Run(dialog, [&](CCatchScreenDlg& d) {
            input.Drag(c.from, c.to, 4);
            EXPECT_TRUE(EqualRect(&d.Tracker().m_rect, &c.selection));
            EXPECT_TRUE(d.Toolbar().is_visible());
            const POINT toolbar = ToolbarAt(d);
            EXPECT_EQ(toolbar.x, c.toolbar.x);
            EXPECT_EQ(toolbar.y, c.toolbar.y);
            EXPECT_TRUE(d.ReadoutShown());
            const RECT readout = d.ReadoutRect(c.selection.left, c.selection.top);
            EXPECT_TRUE(EqualRect(&readout, &c.readout));
            // The right button drops the selection; the window stays.
            input.Click(500, 400, MK_RBUTTON);
            EXPECT_FALSE(d.HasSelection());
            EXPECT_FALSE(d.Toolbar().is_visible());
            EXPECT_TRUE(IsWindow(d.m_hWnd));
            checked = true;
            // Without one it ends the capture.
            input.Click(500, 400, MK_RBUTTON);
        });
        EXPECT_TRUE(checked);
        EXPECT_EQ(answer, IDCANCEL);
        EXPECT_EQ(dialog.GetResultPath(), L"");
    }
    EXPECT_TRUE(Captures().empty());
}

TEST_F(Capture, TheChatsButtonCapturesWithADoubleClickAndSendsThePicture) {
    auto chat = Open(kZhang);
    ASSERT_TRUE(chat);
    SetWindowPos(stripes, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    InputScript::Pump();
    const QImage screen = Screen();
    const QRect part(150, 120, 200, 150);
    Inside inside([&] {
        input.Drag({350, 270}, {150, 120}, 3);
        DoubleClick(250, 200);
    });
    core.ClearLines();
    two_person_chat_page& page = Page(chat);
    page.control(two_person_chat_page::kCapture)
        ->get_event_source()
        ->fire(ns_quillo_ui::kEventCommand, two_person_chat_page::kCapture, 0);
    const std::vector<fs::path> files = Captures();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), CaptureName() + ".png");
    const QImage saved(QString::fromStdString(files[0].string()));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), screen.copy(part));
    // The clipboard holds the same picture.
    ASSERT_TRUE(OpenClipboard(nullptr));
    QImage clipped;
    EXPECT_TRUE(qwin32::BitmapImage(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP)), &clipped));
    CloseClipboard();
    EXPECT_EQ(clipped.convertToFormat(QImage::Format_RGB32), screen.copy(part));
    // The file goes to Zhang.
    const auto sent = Calls({L"ZqStartFileSending"});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(files[0].wstring()), std::wstring::npos);

    // A second capture within the same millisecond gets its own file; the first stays as it was.
    CCatchScreenDlg again;
    Run(again, [&](CCatchScreenDlg&) {
        input.Drag({110, 110}, {160, 160}, 2);
        DoubleClick(130, 130);
    });
    const std::vector<fs::path> both = Captures();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].filename().string(), CaptureName() + "_1.png");
    EXPECT_EQ(again.GetResultPath(), both[1].wstring());
    EXPECT_EQ(QImage(QString::fromStdString(both[0].string())).convertToFormat(QImage::Format_RGB32),
              screen.copy(part));
}

TEST_F(Capture, SaveAsWritesTheChosenNamesFormatAndAsksBeforeReplacing) {
    const struct {
        const char* name;
        std::string magic;
    } cases[] = {{"shot.jpg", "\xFF\xD8\xFF"}, {"shot.bmp", "BM"}, {"shot.png", "\x89PNG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / c.name;
        AnswerDialogs(target);
        dialogs.clear();
        CCatchScreenDlg dialog;
        EXPECT_EQ(Run(dialog, [&](CCatchScreenDlg& d) {
                      input.Drag({120, 120}, {220, 200}, 2);
                      Click(d, screen_snap_page::kSaveAs);
                  }),
                  IDOK);
        EXPECT_EQ(dialog.GetResultPath(), L"");
        std::ifstream in(target, std::ios::binary);
        std::string head(c.magic.size(), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, c.magic);
        EXPECT_EQ(QImage(QString::fromStdString(target.string())).size(), QSize(100, 80));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].flags & (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY),
                  DWORD(OFN_PATHMUSTEXIST | OFN_HIDEREADONLY));
        EXPECT_EQ(dialogs[0].initialName, L"Quillo企业版截屏未命名");
        EXPECT_EQ(dialogs[0].defaultExtension, L"png");
    }

    // An existing name asks: Cancel keeps the capture open and the file as it was, OK replaces it.
    const fs::path target = dir / "old.png";
    std::ofstream(target, std::ios::binary) << "old";
    AnswerDialogs(target);
    boxes.clear();
    answers = {2, 1};
    CCatchScreenDlg dialog;
    Run(dialog, [&](CCatchScreenDlg& d) {
        input.Drag({120, 120}, {220, 200}, 2);
        Click(d, screen_snap_page::kSaveAs);
        EXPECT_TRUE(IsWindow(d.m_hWnd));
        EXPECT_TRUE(d.HasSelection());
        std::ifstream old(target, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>()), "old");
        Click(d, screen_snap_page::kSaveAs);
    });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"文件已经存在，确认要覆盖吗？");
    EXPECT_EQ(boxes[0].caption, L"Quillo企业版");
    EXPECT_EQ(QImage(QString::fromStdString(target.string())).size(), QSize(100, 80));
    EXPECT_TRUE(Captures().empty());
}

TEST_F(Capture, TheWindowShowsTheDimmedScreenTheSelectionItsHandlesTheReadoutAndTheToolbar) {
    UseBoxFont();
    CCatchScreenDlg dialog;
    Run(dialog, [&](CCatchScreenDlg& d) {
        input.Drag({140, 180}, {380, 330}, 3);
        input.MoveTo(200, 220);
        QImage shown;
        InputScript::Pump();
        ASSERT_TRUE(qwin32::GrabWindow(d.m_hWnd, &shown));
        ExpectMatchesReference(shown, "capture_window");
        Click(d, screen_snap_page::kClose);
    });
    EXPECT_EQ(dialog.GetResultPath(), L"");
}

}  // namespace
}  // namespace quillo::test
