// Dialog objects on templates of this program: DoModal answers EndDialog's value (also when WM_INITDIALOG ends it),
// a handled WM_CTLCOLORSTATIC answers its brush directly and paints the static with it, WM_ERASEBKGND's 1 goes
// through DWLP_MSGRESULT, a modeless dialog made and destroyed unshown gets one OnFinalMessage, and the calls ATL
// lets run on wrongly (EndDialog on a modeless dialog, a second Create) fail.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include <atlwin.h>
#include <qwin32.h>
#include <qwin32ui.h>

#include "tests/support/InputScript.h"
#include "tests/support/PixelProbe.h"

namespace quillo::test {
namespace {

constexpr int kLabelId = 1003;
constexpr COLORREF kStaticColor = RGB(20, 90, 160);

void RegisterTemplates() {
    static const bool done = [] {
        qwin32::DialogTemplate settings;  // 301: a label on an empty dialog
        settings.style = WS_POPUP | WS_CLIPCHILDREN | DS_SETFONT;
        settings.fontFace = L"MS Shell Dlg";
        settings.x = 20;
        settings.y = 20;
        settings.cx = 200;
        settings.cy = 100;
        settings.items = {{L"STATIC", L"", kLabelId, WS_VISIBLE | SS_CENTER, 0, 10, 10, 60, 20}};
        qwin32::RegisterDialogTemplate(nullptr, MAKEINTRESOURCEW(301), settings);
        qwin32::DialogTemplate hidden;  // 201: never shown
        hidden.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
        hidden.fontFace = L"MS Shell Dlg";
        hidden.cx = 186;
        hidden.cy = 95;
        qwin32::RegisterDialogTemplate(nullptr, MAKEINTRESOURCEW(201), hidden);
        return true;
    }();
    (void)done;
}

class SettingsDialog : public CDialogImpl<SettingsDialog> {
public:
    enum { IDD = 301 };
    int endInInit = 0;
    std::vector<std::string> lines;
    LRESULT eraseAnswer = 0;
    LONG_PTR eraseResultSlot = 0;
    INT_PTR eraseProcAnswer = 0;
    QImage picture;
    RECT label = {};  // the label in the picture

    SettingsDialog() { brush_ = CreateSolidBrush(kStaticColor); }
    ~SettingsDialog() override { DeleteObject(brush_); }

    BEGIN_MSG_MAP(SettingsDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnColor)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnErase)
        MESSAGE_HANDLER(WM_USER, OnCheck)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&) {
        lines.push_back("init " + std::to_string(lParam));
        if (endInInit) EndDialog(endInInit);
        else PostMessage(WM_USER);
        return TRUE;
    }
    LRESULT OnColor(UINT, WPARAM wParam, LPARAM, BOOL&) {
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(brush_);
    }
    LRESULT OnErase(UINT, WPARAM wParam, LPARAM, BOOL&) {
        RECT client;
        GetClientRect(&client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    // Runs inside the modal loop: looks at the answers the dialog gives and at what it shows, then ends it.
    LRESULT OnCheck(UINT, WPARAM, LPARAM, BOOL&) {
        HDC dc = GetDC();
        eraseAnswer = SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc));
        eraseResultSlot = GetWindowLongPtr(DWLP_MSGRESULT);
        const auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(DWLP_DLGPROC));
        eraseProcAnswer = CallWindowProcW(proc, m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(dc);
        const LRESULT color = ::SendMessageW(m_hWnd, WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(GetDlgItem(kLabelId)));
        lines.push_back(color == reinterpret_cast<LRESULT>(brush_) ? "brush answered" : "other answer");
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        qwin32::GrabWindow(m_hWnd, &picture);
        RECT window;
        GetWindowRect(&window);
        ::GetWindowRect(GetDlgItem(kLabelId), &label);
        OffsetRect(&label, -window.left, -window.top);
        EndDialog(7);
        return 0;
    }
    void OnFinalMessage(HWND) override { ++finals; }
    int finals = 0;

private:
    HBRUSH brush_;
};

TEST(Dialog, DoModalAnswersEndDialogsValueAndTheDialogsAnswersFollowTheirRules) {
    RegisterTemplates();
    SettingsDialog dialog;
    EXPECT_EQ(dialog.DoModal(nullptr, 42), 7);
    EXPECT_EQ(dialog.lines, std::vector<std::string>({"init 42", "brush answered"}));
    EXPECT_EQ(dialog.eraseAnswer, 1);
    EXPECT_EQ(dialog.eraseResultSlot, 1);
    EXPECT_EQ(dialog.eraseProcAnswer, TRUE);
    EXPECT_EQ(dialog.finals, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    // The static is painted with the brush the dialog answered.
    ASSERT_FALSE(dialog.picture.isNull());
    PixelProbe probe(dialog.picture);
    probe.Save("Dialog.StaticBrush");
    const QRgb blue = qRgb(20, 90, 160);
    const RECT& label = dialog.label;
    ASSERT_GT(label.right - label.left, 4);
    EXPECT_EQ(probe.CountOther(QRect(label.left, label.top, label.right - label.left, label.bottom - label.top), blue), 0);
    EXPECT_EQ(probe.InkBox(blue).width(), probe.Image().width()) << "the dialog's own background shows around it";

    // Ended while WM_INITDIALOG runs.
    SettingsDialog early;
    early.endInInit = 3;
    EXPECT_EQ(early.DoModal(nullptr, 1), 3);
    EXPECT_EQ(early.lines, std::vector<std::string>({"init 1"}));
    EXPECT_EQ(early.finals, 1);
}

class HiddenDialog : public CDialogImpl<HiddenDialog> {
public:
    enum { IDD = 201 };
    BEGIN_MSG_MAP(HiddenDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    END_MSG_MAP()
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) { return TRUE; }
    void OnFinalMessage(HWND hwnd) override {
        ++finals;
        finalWindow = hwnd;
    }
    int finals = 0;
    HWND finalWindow = nullptr;
};

TEST(Dialog, AModelessDialogMadeAndDestroyedUnshownGetsOneFinalMessage) {
    RegisterTemplates();
    HiddenDialog dialog;
    HWND hwnd = dialog.Create(nullptr);
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(dialog.m_hWnd, hwnd);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(dialog.Create(nullptr), nullptr);  // one window per object
    EXPECT_FALSE(dialog.EndDialog(1));            // modeless dialogs are destroyed, not ended
    EXPECT_TRUE(IsWindow(hwnd));
    // The owner forgets the handle before destroying the window: the dialog still gets its last messages.
    dialog.m_hWnd = nullptr;
    DestroyWindow(hwnd);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(dialog.finals, 1);
    EXPECT_EQ(dialog.finalWindow, hwnd);
    // The object may make its dialog again.
    HWND again = dialog.Create(nullptr);
    ASSERT_TRUE(again);
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_EQ(dialog.finals, 2);
}

TEST(Dialog, AMissingTemplateFailsCleanly) {
    class Missing : public CDialogImpl<Missing> {
    public:
        enum { IDD = 4242 };
        BEGIN_MSG_MAP(Missing)
        END_MSG_MAP()
    };
    Missing dialog;
    EXPECT_EQ(dialog.DoModal(nullptr), -1);
    EXPECT_EQ(dialog.Create(nullptr), nullptr);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

}  // namespace
}  // namespace quillo::test
