// Wrappers: an editor superclassing "RichEdit20W" by a name set at run time sees WM_KEYDOWN first and the edit
// commands reach the control; a static superclassed through its wrapper; CMenuT tracked through the menu seam with
// COwnerDraw answering measure and draw requests; a managed menu dying with its object; CFileDialog passing both
// filter forms, the extension, the name, the flags and the owner, and getting a long path back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <atlctrls.h>
#include <atldlgs.h>
#include <atlframe.h>
#include <atluser.h>
#include <qwin32.h>
#include <qwin32ui.h>

#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

// The chat editor's shape: a superclass of the rich edit with the edit commands chained in.
class ChatEditor : public CWindowImpl<ChatEditor, CRichEditCtrl>, public CRichEditCommands<ChatEditor> {
public:
    // The original class is left null here and must be filled in through GetWndClassInfo before
    // the first Create.
    DECLARE_WND_SUPERCLASS(L"QatlChatEditor", nullptr)

    std::vector<std::string> lines;

    // Keys and the two edit messages are logged first. WM_COMMAND matches none of these entries
    // and goes on to map 1 of CRichEditCommands, whose copy and clear come back through this map
    // as WM_COPY and WM_CLEAR.
    BEGIN_MSG_MAP(ChatEditor)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_COPY, OnEditMessage)
        MESSAGE_HANDLER(WM_CLEAR, OnEditMessage)
        CHAIN_MSG_MAP_ALT(CRichEditCommands<ChatEditor>, 1)
    END_MSG_MAP()

    LRESULT OnKeyDown(UINT, WPARAM key, LPARAM, BOOL& handled) {
        // The handler runs before the control, so the length logged is the one before the key
        // takes effect.
        lines.push_back("WM_KEYDOWN " + std::to_string(key) + " at length " + std::to_string(GetTextLengthEx()));
        // A handled message stops at the map; with FALSE it goes on to the rich edit's own
        // procedure.
        handled = key == VK_DELETE;  // the editor keeps Delete to itself
        return 0;
    }
    LRESULT OnEditMessage(UINT message, WPARAM, LPARAM, BOOL& handled) {
        lines.push_back(message == WM_COPY ? "WM_COPY" : "WM_CLEAR");
        // Without this the map would swallow the message, and neither the clipboard nor the text
        // would change.
        handled = FALSE;
        return 0;
    }
    std::wstring Text() {
        // One element more than the text length leaves room for the terminator. For "abc" the
        // buffer has 4 elements, GetTextEx returns 3, and the resize cuts the terminator off
        // again.
        std::wstring text(static_cast<size_t>(GetTextLengthEx()) + 1, L'\0');
        // The size is given in bytes and includes the terminator; code page 1200 asks for UTF-16
        // text.
        GETTEXTEX info = {static_cast<DWORD>(text.size() * sizeof(WCHAR)), GT_DEFAULT, 1200, nullptr, nullptr};
        text.resize(static_cast<size_t>(GetTextEx(&info, text.data())));
        return text;
    }
};

// A bare visible parent, with no handlers of its own, that the tests here use as parent or dialog
// owner.
class Frame : public CWindowImpl<Frame, CWindow, CWinTraits<WS_POPUP | WS_VISIBLE>> {
public:
    BEGIN_MSG_MAP(Frame)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()
};

TEST(Wrappers, ARichEditSuperclassNamedAtRunTimeSeesKeysFirstAndTakesTheEditCommands) {
    ASSERT_TRUE(LoadLibraryW(L"RICHED20.DLL"));
    // The class info is static and shared by all ChatEditor objects. Create registers the
    // superclass from it, so the name has to be set before the first one.
    ChatEditor::GetWndClassInfo().m_lpszOrigName = L"RichEdit20W";
    Frame frame;
    RECT r = {40, 40, 340, 240};
    ASSERT_TRUE(frame.Create(nullptr, r));
    ChatEditor editor;
    RECT inside = {10, 10, 290, 190};
    ASSERT_TRUE(editor.Create(frame, inside, nullptr, WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 7U));
    wchar_t name[64] = {};
    GetClassNameW(editor, name, 64);
    // The window carries the superclass's own name, not the name of the class it is built on.
    EXPECT_STREQ(name, L"QatlChatEditor");
    // Keyboard input goes to the focused window, so the keys below depend on this.
    editor.SetFocus();
    InputScript input(QtUiEnvironment::Ticks());
    input.Type("abc");
    EXPECT_EQ(editor.Text(), L"abc");
    // Typing "abc" logged key lines as well; they are dropped so that the comparison covers
    // Backspace and Delete alone.
    editor.lines.clear();
    input.Keys("Backspace");
    // With the caret at the start, a Delete that got through would remove the "a" and leave "b",
    // so the test can tell the difference.
    editor.SetSel(0, 0);
    input.Keys("Delete");
    EXPECT_EQ(editor.Text(), L"ab");  // the passed key edited, the handled one never reached the control
    // 8 is Backspace, seen while the text was still "abc"; 46 is Delete, seen after the "c" had
    // gone.
    EXPECT_EQ(editor.lines, std::vector<std::string>({"WM_KEYDOWN 8 at length 3", "WM_KEYDOWN 46 at length 2"}));

    // The edit commands, as a menu sends them to the editor.
    editor.lines.clear();
    // The high word of wParam is 0, as in a command from a menu. The selection made here, 0 to 2
    // over "ab", is what the copy below takes.
    editor.SendMessage(WM_COMMAND, ID_EDIT_SELECT_ALL);
    CHARRANGE all = {};
    editor.GetSel(all);
    EXPECT_EQ(all.cpMin, 0);
    EXPECT_EQ(all.cpMax, 2);
    editor.SendMessage(WM_COMMAND, ID_EDIT_COPY);
    ASSERT_TRUE(OpenClipboard(nullptr));  // the copy filled the clipboard
    EXPECT_EQ(qwin32::ReadClipboardText(GetClipboardData(CF_UNICODETEXT), CF_UNICODETEXT), L"ab");
    CloseClipboard();
    // The caret goes behind "ab" first, because the selection is still the whole text and
    // ReplaceSel would overwrite it.
    editor.SetSel(2, 2);
    // TRUE makes the insertion undoable. The text then runs "abcd", "ab" after undo and "abcd"
    // again after redo.
    editor.ReplaceSel(L"cd", TRUE);
    editor.SendMessage(WM_COMMAND, ID_EDIT_UNDO);
    EXPECT_EQ(editor.Text(), L"ab");
    editor.SendMessage(WM_COMMAND, ID_EDIT_REDO);
    EXPECT_EQ(editor.Text(), L"abcd");
    editor.SendMessage(WM_COMMAND, ID_EDIT_CLEAR_ALL);
    EXPECT_EQ(editor.Text(), L"");
    // The list was cleared before Select All. Only copy and clear send messages that the map logs;
    // selecting, undo and redo leave no line.
    EXPECT_EQ(editor.lines, std::vector<std::string>({"WM_COPY", "WM_CLEAR"}));
    frame.DestroyWindow();
}

TEST(Wrappers, AWindowObjectOverAStaticSuperclassesTheStaticClass) {
    qwin32::RegisterSystemClasses();
    // InfoBox names no window class, so the class to build on comes from its CStatic base. The
    // empty map passes each message on to the original procedure.
    class InfoBox : public CWindowImpl<InfoBox, CStatic> {
    public:
        BEGIN_MSG_MAP(InfoBox)
        END_MSG_MAP()
    };
    Frame frame;
    RECT r = {0, 0, 200, 100};
    ASSERT_TRUE(frame.Create(nullptr, r));
    InfoBox box;
    RECT inside = {0, 0, 50, 20};
    // No style is given, so the window takes the default of its traits, which is checked below as
    // child and visible.
    ASSERT_TRUE(box.Create(frame, inside, L"notice"));
    WNDCLASSEXW info = {};
    info.cbSize = sizeof info;
    wchar_t name[64] = {};
    // The class declares no name of its own, so the registered one has to be read back from the
    // window.
    GetClassNameW(box, name, 64);
    ASSERT_TRUE(GetClassInfoExW(nullptr, name, &info));
    WNDCLASSEXW original = {};
    original.cbSize = sizeof original;
    ASSERT_TRUE(GetClassInfoExW(nullptr, L"STATIC", &original));
    // Unhandled messages go to this procedure. Being equal to that of STATIC shows that the window
    // was built on the system class.
    EXPECT_EQ(box.m_pfnSuperWindowProc, original.lpfnWndProc);
    EXPECT_EQ(box.GetStyle() & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
    // The caption is kept and returned by the static's own procedure, which shows that messages
    // get through the empty map.
    wchar_t text[16] = {};
    box.GetWindowText(text, 16);
    EXPECT_STREQ(text, L"notice");
    frame.DestroyWindow();
}

// An owner-drawn menu as the client's menu manager makes one.
class DrawnMenu : public CMenuT<true>, public COwnerDraw<DrawnMenu> {
public:
    std::vector<std::string> lines;
    // The size is answered in the structure itself, where the sender reads it back after the
    // message returns.
    void MeasureItem(LPMEASUREITEMSTRUCT item) {
        lines.push_back("measure " + std::to_string(item->itemID));
        item->itemWidth = 120;
        item->itemHeight = 24;
    }
    void DrawItem(LPDRAWITEMSTRUCT item) {
        // The state is a set of flags, so the selected bit is tested with a mask rather than
        // compared.
        lines.push_back("draw " + std::to_string(item->itemID) + ((item->itemState & ODS_SELECTED) ? " selected" : ""));
        // A handle wrapper does not own the device context; it stays with whoever sent the draw
        // request.
        CDCHandle dc(item->hDC);
        dc.FillSolidRect(&item->rcItem, RGB(10, 20, 30));
    }
};

// Measure and draw requests are sent to the owner window, not to the menu. Chaining to the member
// brings them to COwnerDraw, which calls MeasureItem and DrawItem of DrawnMenu.
class MenuOwner : public CWindowImpl<MenuOwner, CWindow, CWinTraits<WS_POPUP>> {
public:
    DrawnMenu menu;
    BEGIN_MSG_MAP(MenuOwner)
        CHAIN_MSG_MAP_MEMBER(menu)
    END_MSG_MAP()
};

TEST(Wrappers, AnOwnerDrawnMenuIsTrackedThroughTheSeamAndAnswersMeasureAndDraw) {
    MenuOwner owner;
    RECT r = {0, 0, 100, 100};
    ASSERT_TRUE(owner.Create(nullptr, r));
    ASSERT_TRUE(owner.menu.CreatePopupMenu());
    // For an owner-drawn item the last argument is item data, not text; the values 1 and 2 are the
    // i + 1 that the handler below puts into its requests.
    owner.menu.AppendMenu(MF_OWNERDRAW, 301, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(1)));
    owner.menu.AppendMenu(MF_OWNERDRAW, 302, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(2)));
    EXPECT_EQ(owner.menu.GetMenuItemCount(), 2);
    // The seam stands for the popup: it asks the owner to measure and draw each item, then chooses the second.
    std::vector<LRESULT> answers;
    HDC dc = CreateCompatibleDC(nullptr);
    // The bitmap has the size MeasureItem answers, 120 by 24, so that an item fills it completely.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 120, 24);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The handler holds references to locals of this test, so it has to be taken off before they
    // go out of scope.
    qwin32::SetMenuTrackHandler([&](HMENU menu, UINT, POINT, HWND to) -> UINT {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            MEASUREITEMSTRUCT measure = {ODT_MENU, 0, GetMenuItemID(menu, i), 0, 0, static_cast<ULONG_PTR>(i + 1)};
            answers.push_back(SendMessageW(to, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)));
            answers.push_back(measure.itemHeight);
            DRAWITEMSTRUCT draw = {};
            draw.CtlType = ODT_MENU;
            draw.itemID = GetMenuItemID(menu, i);
            draw.itemAction = ODA_DRAWENTIRE;
            // Only the second item is drawn as selected, which gives " selected" in the line for
            // 302 and not in the one for 301.
            draw.itemState = i == 1 ? ODS_SELECTED : 0;
            draw.hwndItem = reinterpret_cast<HWND>(menu);
            draw.hDC = dc;
            draw.rcItem = RECT{0, 0, 120, 24};
            answers.push_back(SendMessageW(to, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)));
        }
        // The id of the item at index 1, so 302. With TPM_RETURNCMD it comes back as the result of
        // TrackPopupMenu, which is therefore a command id in a BOOL and not a truth value.
        return GetMenuItemID(menu, 1);
    });
    const BOOL chosen = owner.menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, 10, 10, owner);
    qwin32::SetMenuTrackHandler(nullptr);
    EXPECT_EQ(chosen, 302);
    EXPECT_EQ(owner.menu.lines, std::vector<std::string>({"measure 301", "draw 301", "measure 302", "draw 302 selected"}));
    // Three answers for each item: TRUE for the measure message, the height 24 it filled in, and
    // TRUE for the draw message.
    EXPECT_EQ(answers, std::vector<LRESULT>({TRUE, 24, TRUE, TRUE, 24, TRUE}));
    // The middle of the 120 by 24 item, well inside the rectangle DrawItem filled.
    EXPECT_EQ(GetPixel(dc, 60, 12), RGB(10, 20, 30));
    // The bitmap must be out of the device context before it is deleted, so the old object is
    // selected back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    // A managed menu dies with its object; a handle form leaves it.
    HMENU kept = nullptr;
    {
        CMenu managed;
        managed.CreatePopupMenu();
        // Copies the raw handle without taking ownership. At the end of the block the CMenuHandle
        // goes first and leaves the menu alone, then the CMenu destroys it, so the handle is no
        // longer a menu afterwards.
        kept = managed;
        CMenuHandle handle(kept);
        EXPECT_TRUE(handle.IsMenu());
    }
    EXPECT_FALSE(IsMenu(kept));
    owner.DestroyWindow();
}

TEST(Wrappers, TheFileDialogPassesFiltersExtensionNameFlagsAndOwnerAndGetsALongPathBack) {
    // A path of 300 characters that exists.
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    // File systems commonly limit a single name to 255 characters, so the length is spread over
    // two folders and the file name.
    folder /= std::string(120, 'a');
    folder /= std::string(120, 'b');
    std::filesystem::create_directories(folder);
    std::wstring path = folder.wstring() + L"/";
    // Fills up to exactly 300, beyond the 260 of MAX_PATH. If the part up to the slash has 247
    // characters, 49 times "c" and the 4 of ".png" make up the rest.
    path += std::wstring(300 - path.size() - 4, L'c') + L".png";
    ASSERT_EQ(path.size(), 300u);
    { std::FILE* f = std::fopen(std::filesystem::path(path).c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }

    Frame owner;
    RECT r = {0, 0, 100, 100};
    ASSERT_TRUE(owner.Create(nullptr, r));
    std::vector<qwin32::StandardDialogRequest> requests;
    // Stands for the user: it records what the dialog asked for and accepts with the long path. It
    // refers to locals, so it is removed again before the test ends.
    qwin32::SetStandardDialogHandler([&](const qwin32::StandardDialogRequest& request) {
        requests.push_back(request);
        qwin32::StandardDialogAnswer answer;
        answer.accepted = true;
        answer.paths = {path};
        return answer;
    });
    // The literal's own terminator follows the last written zero, and these two zeros together
    // mark the end of the list.
    const wchar_t nulSeparated[] = L"PNG (*.png)\0*.png\0All files\0*.*\0";
    // Both spellings describe the same two filters, so one set of checks below serves both
    // requests.
    for (const wchar_t* filter : {L"PNG (*.png)|*.png|All files|*.*|", nulSeparated}) {
        // FALSE asks for a save dialog, which arrives as Kind::Save.
        CFileDialog dialog(FALSE, L"png", L"picture.png", 0x1004, filter, owner);
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(std::wstring(dialog.m_szFileName), path);
    }
    qwin32::SetStandardDialogHandler(nullptr);
    // This and the filter count are asserted rather than expected, because the checks that follow
    // depend on them.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.kind, qwin32::StandardDialogRequest::Kind::Save);
        EXPECT_EQ(request.owner, owner.m_hWnd);
        EXPECT_EQ(request.defaultExtension, L"png");
        EXPECT_EQ(request.initialName, L"picture.png");
        EXPECT_EQ(request.flags, 0x1004u);
        ASSERT_EQ(request.filters.size(), 2u);
        EXPECT_EQ(request.filters[0].first, L"PNG (*.png)");
        EXPECT_EQ(request.filters[0].second, L"*.png");
        EXPECT_EQ(request.filters[1].second, L"*.*");
    }
    owner.DestroyWindow();
    // The parent of the inner folder is the "a" folder, so both folders and the file in them are
    // removed.
    std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace quillo::test
