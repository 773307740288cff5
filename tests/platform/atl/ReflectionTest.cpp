// Reflection: a parent with REFLECT_NOTIFICATIONS sends a real rich edit's EN_CHANGE back to its ATL subclass as
// OCM_COMMAND and EN_SELCHANGE as OCM_NOTIFY, a STATIC's WM_CTLCOLORSTATIC as OCM_CTLCOLORSTATIC whose brush paints
// it; menu commands and menu owner-draw messages stay with the parent. qatl::ReflectNotification does the same for
// a parent that is not an ATL window.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include <atlwin.h>
#include <qwin32.h>
#include <qwin32ui.h>
#include <richedit.h>

#include "tests/support/InputScript.h"
#include "tests/support/PixelProbe.h"

namespace quillo::test {
namespace {

// Shared log of the first test. The handlers of the host and of both subclasses append to it, and
// sent messages run straight through, so the order of lines is the order of delivery. It has to be
// cleared before each part whose lines are compared.
std::vector<std::string> g_lines;

// A popup without border or caption, so client coordinates are also picture coordinates when the
// window is grabbed. The menu handler stands before REFLECT_NOTIFICATIONS in the map and therefore
// sees WM_COMMAND first.
class ReflectingHost : public CWindowImpl<ReflectingHost, CWindow, CWinTraits<WS_POPUP | WS_VISIBLE>> {
public:
    DECLARE_WND_CLASS_EX(L"QatlReflectingHost", 0, COLOR_WINDOW)
    BEGIN_MSG_MAP(ReflectingHost)
        MESSAGE_HANDLER(WM_COMMAND, OnMenuCommand)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()
    // Menu commands (no control) are the parent's own.
    LRESULT OnMenuCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
        // A control's WM_COMMAND carries its window in lParam. Setting handled to FALSE lets the
        // map go on to REFLECT_NOTIFICATIONS; without it EN_CHANGE would end here and never reach
        // the editor.
        if (lParam) {
            handled = FALSE;
            return 0;
        }
        g_lines.push_back("parent menu command " + std::to_string(LOWORD(wParam)));
        return 0;
    }
};

class EditorSubclass : public CWindowImpl<EditorSubclass> {
public:
    // The order of entries matters: the two code handlers take EN_CHANGE and EN_SELCHANGE, and
    // just what they leave falls into the range handler, which covers OCM_COMMAND and OCM_NOTIFY
    // as well.
    BEGIN_MSG_MAP(EditorSubclass)
        REFLECTED_COMMAND_CODE_HANDLER(EN_CHANGE, OnChange)
        REFLECTED_NOTIFY_CODE_HANDLER(EN_SELCHANGE, OnSelChange)
        MESSAGE_RANGE_HANDLER(OCM__BASE, OCM__BASE + 0x1000, OnOtherReflected)
        DEFAULT_REFLECTION_HANDLER()
    END_MSG_MAP()
    LRESULT OnChange(WORD, WORD id, HWND from, BOOL&) {
        // The suffix shows that the window handed over with the reflected command is the control
        // itself, not the parent.
        g_lines.push_back("OCM_COMMAND EN_CHANGE " + std::to_string(id) + (from == m_hWnd ? " from me" : ""));
        return 0;
    }
    LRESULT OnSelChange(int, LPNMHDR header, BOOL&) {
        // SELCHANGE begins with its NMHDR, so the header pointer is also the pointer to the whole
        // structure. The cast holds because the map calls this for EN_SELCHANGE alone.
        const auto* change = reinterpret_cast<const SELCHANGE*>(header);
        g_lines.push_back("OCM_NOTIFY EN_SELCHANGE " + std::to_string(change->chrg.cpMin) + "-" +
                          std::to_string(change->chrg.cpMax));
        return 0;
    }
    LRESULT OnOtherReflected(UINT message, WPARAM, LPARAM, BOOL& handled) {
        // Taking the base off gives the number of the message the parent received: OCM_COMMAND is
        // logged as "reflected 273", 273 being WM_COMMAND.
        g_lines.push_back("reflected " + std::to_string(message - OCM__BASE));
        handled = FALSE;  // on to the default reflection handler
        return 0;
    }
};

class LabelSubclass : public CWindowImpl<LabelSubclass> {
public:
    // The brush is made once and kept, since the handle OnColor answers is still used for painting
    // after the handler returns. The object owns it, so the object must outlive the painting.
    explicit LabelSubclass(COLORREF color) : brush_(CreateSolidBrush(color)) {}
    ~LabelSubclass() override { DeleteObject(brush_); }
    BEGIN_MSG_MAP(LabelSubclass)
        MESSAGE_HANDLER(OCM_CTLCOLORSTATIC, OnColor)
        MESSAGE_HANDLER(OCM_DRAWITEM, OnDraw)
    END_MSG_MAP()
    LRESULT OnColor(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(brush_); }
    LRESULT OnDraw(UINT, WPARAM, LPARAM, BOOL&) {
        g_lines.push_back("label OCM_DRAWITEM");
        return TRUE;
    }

private:
    HBRUSH brush_;
};

TEST(Reflection, ARichEditsNotificationsAndAStaticsColourComeBackToTheirSubclasses) {
    // Loading the library registers the "RichEdit20W" class; without it the edit below could not
    // be created.
    ASSERT_TRUE(LoadLibraryW(L"RICHED20.DLL"));
    qwin32::RegisterSystemClasses();
    ReflectingHost host;
    RECT r = {30, 30, 330, 230};
    ASSERT_TRUE(host.Create(nullptr, r));
    // For a child window the menu argument is the control id. The 40 comes back as the id in
    // OnChange, and the label's 41 is used for its draw request.
    HWND edit = CreateWindowExW(0, L"RichEdit20W", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10, 200, 80, host,
                                reinterpret_cast<HMENU>(40), nullptr, nullptr);
    HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 120, 100, 40, host,
                                 reinterpret_cast<HMENU>(41), nullptr, nullptr);
    ASSERT_TRUE(edit && label);
    // Both objects attach to windows that exist already, so creation messages do not pass through
    // their maps. The objects are still alive when the host destroys the windows at the end.
    EditorSubclass editor;
    LabelSubclass labelObject(RGB(200, 40, 40));
    ASSERT_TRUE(editor.SubclassWindow(edit));
    ASSERT_TRUE(labelObject.SubclassWindow(label));
    // A rich edit sends these two notifications only once its event mask asks for them.
    SendMessageW(edit, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE);
    g_lines.clear();

    // Five characters replace an empty selection, which leaves the caret behind them: that is the
    // "5-5" expected below.
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"hello"));
    CHARRANGE range = {1, 3};
    SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    std::vector<std::string> lines;
    // Keeps lines that start with "OCM_", which drops the "reflected N" lines of the range
    // handler, and folds equal neighbours into one, so a notification repeated with the same
    // values counts once.
    for (const std::string& line : g_lines)
        if (line.rfind("OCM_", 0) == 0 && (lines.empty() || lines.back() != line)) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>({"OCM_NOTIFY EN_SELCHANGE 5-5", "OCM_COMMAND EN_CHANGE 40 from me",
                                               "OCM_NOTIFY EN_SELCHANGE 1-3"}));

    // Menu commands and menu owner-draw messages are not reflected.
    g_lines.clear();
    // Id 9 with a null lParam is the form of a menu command, so OnMenuCommand logs it and handles
    // it.
    host.SendMessage(WM_COMMAND, MAKEWPARAM(9, 0), 0);
    DRAWITEMSTRUCT menuItem = {};
    menuItem.CtlType = ODT_MENU;
    menuItem.itemID = 9;
    // For a menu item this field holds the menu's handle, so there is no control window to reflect
    // to.
    menuItem.hwndItem = reinterpret_cast<HWND>(CreatePopupMenu());
    host.SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&menuItem));
    DestroyMenu(reinterpret_cast<HMENU>(menuItem.hwndItem));
    DRAWITEMSTRUCT controlItem = {};
    controlItem.CtlType = ODT_STATIC;
    controlItem.CtlID = 41;
    controlItem.hwndItem = label;
    // The same message for a control does get reflected. Comparing the complete log shows that the
    // menu item reached neither child: the label would have logged a second line, and the editor
    // "reflected 43".
    host.SendMessage(WM_DRAWITEM, 41, reinterpret_cast<LPARAM>(&controlItem));
    EXPECT_EQ(g_lines, std::vector<std::string>({"parent menu command 9", "label OCM_DRAWITEM"}));

    // The static is painted with the brush its own subclass answered.
    InputScript::Pump();
    // Erases and repaints the host and its children before returning, so the picture is taken
    // after the label has asked for its colour through the parent.
    host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    QImage picture;
    ASSERT_TRUE(qwin32::GrabWindow(host, &picture));
    PixelProbe probe(picture);
    probe.Save("Reflection.StaticBrush");
    // The label's own rectangle in the host. Its text is empty, so no letters can add pixels of
    // another colour.
    EXPECT_EQ(probe.CountOther(QRect(10, 120, 100, 40), qRgb(200, 40, 40)), 0);
    // An equally large area to the right of the label still has the host's white background, so
    // the brush stays within the static.
    EXPECT_EQ(probe.CountOther(QRect(150, 120, 100, 40), qRgb(255, 255, 255)), 0);
    host.DestroyWindow();
}

TEST(Reflection, AParentThatIsNoATLWindowReflectsThroughTheHelper) {
    class Child : public CWindowImpl<Child> {
    public:
        // The two handlers return different values, 17 and 18, so the result tells which of them
        // answered.
        BEGIN_MSG_MAP(Child)
            MESSAGE_HANDLER(OCM_NOTIFY, OnNotify)
            MESSAGE_HANDLER(OCM_HSCROLL, OnScroll)
        END_MSG_MAP()
        LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&) { return 17; }
        LRESULT OnScroll(UINT, WPARAM, LPARAM, BOOL&) { return 18; }
    };
    // The parent is a plain STATIC with no message map. The messages below are not sent to it;
    // they are given to the helper as a parent's window procedure would pass them on.
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    Child child;
    RECT r = {0, 0, 10, 10};
    // The last argument is the child id, 5, by which the WM_PARENTNOTIFY lookup finds the window.
    ASSERT_TRUE(child.Create(parent, r, nullptr, 0, 0, 5U));
    LRESULT result = 0;
    // The code 123 is arbitrary, since OnNotify takes any notification. The window in the first
    // field is the one the notification comes from.
    NMHDR header = {child, 5, 123};
    EXPECT_TRUE(qatl::ReflectNotification(parent, WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&header), &result));
    EXPECT_EQ(result, 17);
    // A scroll message names its control in lParam, unlike WM_NOTIFY, where the window stands
    // inside the header.
    EXPECT_TRUE(qatl::ReflectNotification(parent, WM_HSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(child.m_hWnd), &result));
    EXPECT_EQ(result, 18);
    // WM_PARENTNOTIFY for a click names the child by id.
    EXPECT_EQ(qatl::ReflectionTarget(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_LBUTTONDOWN, 5), 0), child.m_hWnd);
    // The id equals the child's, yet a null lParam makes this a menu command, so it is not
    // reflected. WM_SIZE below concerns no control at all.
    EXPECT_FALSE(qatl::ReflectNotification(parent, WM_COMMAND, MAKEWPARAM(5, 0), 0, &result));
    EXPECT_FALSE(qatl::ReflectNotification(parent, WM_SIZE, 0, 0, &result));
    // Destroys the child window too, while the object attached to it still exists.
    DestroyWindow(parent);
}

}  // namespace
}  // namespace quillo::test
