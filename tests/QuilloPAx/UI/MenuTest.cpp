// The menu manager: files read into numbered owner-drawn menus, changes by string id, the owner's procedure while a
// menu is shown, placement, drawing, the decoder and refused files, and handlers taken back at exit.
#include <QImage>

#include <filesystem>
#include <fstream>

#include "MenuManager.h"
#include "PaxUiTest.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/RecordingWndProc.h"

namespace quillo::test {
namespace {

// Each known element takes the next number, with or without an id: SENDMSG 1, SENDSMS 2, SEP1 3,
// MOVE 4, MOVE_A 5, MOVE_DEEP 6, MOVE_B 7, the repeated SENDMSG 8, GREY 9, CHECK 10 and the entry
// without an id 11. The unknown element is passed over with its content and takes none. The tests
// below use these numbers directly, so an entry added or moved here shifts them.
const char kFixture[] = R"(<?xml version="1.0" encoding="utf-8"?>
<contactMenu id="TOP">
  <MenuItem id="ID_QUILLO_SENDMSG" text="发送即时消息" image="img/send.bmp"/>
  <MenuItem id="ID_QUILLO_SENDSMS" text="发送短信"/>
  <Sep id="SEP1"/>
  <Menu id="ID_QUILLO_MOVE" text="移动联系人到">
    <MenuItem id="ID_QUILLO_MOVE_A" text="同事"/>
    <Menu id="ID_QUILLO_MOVE_DEEP" text="更多">
      <MenuItem id="ID_QUILLO_MOVE_B" text="朋友"/>
    </Menu>
    <Unknown><MenuItem id="ID_SKIPPED" text="skipped"/></Unknown>
  </Menu>
  <MenuItem id="ID_QUILLO_SENDMSG" text="重复的命令"/>
  <MenuItem id="ID_QUILLO_GREY" text="不可用" image="img/send.bmp"/>
  <MenuItem id="ID_QUILLO_CHECK" text="已选中" checkimage="img/check.bmp"/>
  <MenuItem text="无编号"/>
</contactMenu>
)";

// Puts a menu file and its two pictures into the test's folder. The tests share the single manager
// that M() returns, so those that need the menu load it themselves.
class PaxMenu : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        folder = dir.wstring() + L"/";
        std::filesystem::create_directories(dir / "img");
        QImage send(16, 16, QImage::Format_RGB32);
        // A magenta ground with a green square of 10 by 10 pixels, from 3 to 12 in both
        // directions.
        send.fill(qRgb(255, 0, 255));
        for (int y = 3; y < 13; ++y)
            for (int x = 3; x < 13; ++x) send.setPixel(x, y, qRgb(0, 128, 0));
        send.save(QString::fromStdWString((dir / "img" / "send.bmp").wstring()), "BMP");
        QImage check(13, 16, QImage::Format_RGB32);
        check.fill(qRgb(255, 250, 250));
        // A blue diagonal of nine pixels, from (2, 4) to (10, 12).
        for (int i = 2; i < 11; ++i) check.setPixel(i, i + 2, qRgb(0, 0, 160));
        check.save(QString::fromStdWString((dir / "img" / "check.bmp").wstring()), "BMP");
        Write("contactMenu.xml", kFixture);
    }
    void TearDown() override {
        // The handler set by Choose holds a pointer to this fixture, so it has to be taken out
        // before the fixture goes.
        qwin32::SetMenuTrackHandler(nullptr);
        PaxUi::TearDown();
    }
    void Write(const std::string& name, const std::string& text) {
        // Binary mode keeps the bytes exactly as given. The temporary stream closes at the end of
        // the statement, so the file is complete when LoadMenu reads it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    static CMenuManager& M() { return CMenuManager::Instance(); }
    // Chooses the entry of that number when the menu is tracked, remembering where it was asked to show.
    void Choose(UINT number) {
        // Answers in place of a shown menu, so tracking returns at once. The number 0 stands for a
        // menu closed without a choice.
        qwin32::SetMenuTrackHandler([this, number](HMENU, UINT flags, POINT at, HWND) {
            lastFlags = flags;
            lastPoint = at;
            return number;
        });
    }
    std::wstring folder;
    UINT lastFlags = 0;
    POINT lastPoint{};
};

TEST_F(PaxMenu, AFileBecomesNumberedMenusAndChoicesReachTheHandlerAsStringIds) {
    // The file name comes back as the key under which SetHandler and TrackMenu know the menu.
    EXPECT_EQ(M().LoadMenu(folder, L"contactMenu.xml"), L"contactMenu.xml");
    ASSERT_EQ(M().GetMenuCount(), 3u);  // the top menu and two sub-menus
    // The eight direct children of the root: three entries before the move menu counting the line,
    // the move menu itself, and four after it.
    EXPECT_EQ(GetMenuItemCount(M().GetMenuAt(0)->m_hMenu), 8);
    EXPECT_EQ(GetMenuItemCount(M().GetMenuAt(1)->m_hMenu), 2);
    EXPECT_EQ(GetMenuItemCount(M().GetMenuAt(2)->m_hMenu), 1);
    // Positions count from 0, and the line counts too, which puts the move menu at 3.
    EXPECT_EQ(GetSubMenu(M().GetMenuAt(0)->m_hMenu, 3), M().GetMenuAt(1)->m_hMenu);
    EXPECT_EQ(GetSubMenu(M().GetMenuAt(1)->m_hMenu, 1), M().GetMenuAt(2)->m_hMenu);
    EXPECT_EQ(M().GetMenuAt(3), nullptr);
    // Numbers from 1 in document order; the repeated id keeps its first number.
    struct Case {
        const wchar_t* id;
        int number;
    };
    // Number 8 is absent because it belongs to the repeated id, which answers with 1. An id that
    // was skipped or never existed gives -1.
    for (const Case& c : {Case{L"ID_QUILLO_SENDMSG", 1}, Case{L"ID_QUILLO_SENDSMS", 2}, Case{L"SEP1", 3},
                          Case{L"ID_QUILLO_MOVE", 4}, Case{L"ID_QUILLO_MOVE_A", 5}, Case{L"ID_QUILLO_MOVE_DEEP", 6},
                          Case{L"ID_QUILLO_MOVE_B", 7}, Case{L"ID_QUILLO_GREY", 9}, Case{L"ID_QUILLO_CHECK", 10},
                          Case{L"ID_SKIPPED", -1}, Case{L"nothing", -1}})
        EXPECT_EQ(M().GetCommandId(c.id), c.number) << std::string(c.id, c.id + wcslen(c.id));
    EXPECT_EQ(M().NewCommandId(), 12);  // after the entry without an id (11)

    std::vector<std::wstring> chosen;
    M().SetHandler(L"contactMenu.xml", [&](const std::wstring& id) { chosen.push_back(id); });
    RecordingWindow owner;
    // Seven choices but five calls: 1 and 8 both give SENDMSG, 3 gives the line's id, 7 reaches
    // into the deepest sub-menu, and 11 calls the handler with an empty id. The numbers 0 and 99
    // belong to no entry and call nothing.
    for (UINT number : {1u, 8u, 3u, 7u, 0u, 99u, 11u}) {
        Choose(number);
        M().TrackMenu(L"contactMenu.xml", owner.Handle(), 10, 10);
    }
    EXPECT_EQ(chosen, (std::vector<std::wstring>{L"ID_QUILLO_SENDMSG", L"ID_QUILLO_SENDMSG", L"SEP1",
                                                 L"ID_QUILLO_MOVE_B", L""}));
    // With this flag the chosen number is the return value of tracking, which the manager needs to
    // look up the string id.
    EXPECT_TRUE(lastFlags & TPM_RETURNCMD);
    // A key without a handler, and the handler replaced.
    Choose(2);
    M().TrackMenu(L"other.xml", owner.Handle(), 10, 10);
    M().SetHandler(L"contactMenu.xml", [&](const std::wstring& id) { chosen.push_back(L"new " + id); });
    M().TrackMenuEx(L"contactMenu.xml", TPM_RIGHTBUTTON, owner.Handle(), 10, 10);
    EXPECT_EQ(chosen.back(), L"new ID_QUILLO_SENDSMS");
    EXPECT_TRUE(lastFlags & TPM_RIGHTBUTTON);

    // Loading again starts from 1.
    M().LoadMenu(folder, L"contactMenu.xml");
    EXPECT_EQ(M().GetCommandId(L"ID_QUILLO_SENDMSG"), 1);
}

TEST_F(PaxMenu, EntriesAreGreyedCheckedDeletedAndAddedByStringId) {
    M().LoadMenu(folder, L"contactMenu.xml");
    HMENU top = M().GetMenuAt(0)->m_hMenu;
    M().EnableItem(L"ID_QUILLO_GREY", false);
    EXPECT_TRUE(GetMenuState(top, 9, MF_BYCOMMAND) & MF_GRAYED);
    M().EnableItem(L"ID_QUILLO_GREY", true);
    EXPECT_FALSE(GetMenuState(top, 9, MF_BYCOMMAND) & MF_GRAYED);
    // Addresses the menu by its place in the manager's list, where 1 is the move menu, instead of
    // searching for the id.
    M().EnableItemAt(1, L"ID_QUILLO_MOVE_A", false);
    EXPECT_TRUE(GetMenuState(M().GetMenuAt(1)->m_hMenu, 5, MF_BYCOMMAND) & MF_GRAYED);
    M().EnableItemAt(7, L"ID_QUILLO_MOVE_A", true);  // no such menu: nothing
    M().CheckItem(L"ID_QUILLO_CHECK", true);
    EXPECT_TRUE(GetMenuState(top, 10, MF_BYCOMMAND) & MF_CHECKED);
    M().CheckItem(L"unknown", true);
    // Takes a plain entry out of the menu that holds it, so the top menu goes from 8 entries to 7.
    M().DeleteItem(L"ID_QUILLO_SENDSMS", false);
    EXPECT_EQ(GetMenuItemCount(top), 7);
    M().DeleteItem(L"ID_QUILLO_MOVE_DEEP", true);  // its holder is its own sub-menu, opened from the move menu only
    EXPECT_EQ(GetMenuItemCount(top), 7);
    M().DeleteItem(L"ID_QUILLO_MOVE_A", true);  // removes the move menu's entry from the top menu
    EXPECT_EQ(GetMenuItemCount(top), 6);
    // The entry is gone from the top menu, but the sub-menu it opened stays a valid handle in the
    // manager's list. DeleteMenu on such an entry would have destroyed it.
    EXPECT_TRUE(IsMenu(M().GetMenuAt(1)->m_hMenu));

    // Entries made in code continue the numbering.
    auto* a = new MenuItemInfo;
    a->kind = 1;
    a->text = L"组一";
    a->id = L"MOVE1";
    // Taking the number from the manager keeps it clear of 1 to 11, which the file already used.
    a->commandId = M().NewCommandId();
    auto* b = new MenuItemInfo;
    b->kind = 1;
    b->id = L"MOVE2";
    b->commandId = M().NewCommandId();
    EXPECT_EQ(a->commandId, 12);
    // The existing entry at position 0 now opens a new popup with the two entries, and that popup
    // joins the list as its fourth menu, index 3.
    M().AddSubMenu(L"ID_QUILLO_SENDMSG", {a, b});
    ASSERT_EQ(M().GetMenuCount(), 4u);
    EXPECT_EQ(GetSubMenu(top, 0), M().GetMenuAt(3)->m_hMenu);
    EXPECT_EQ(GetMenuItemCount(M().GetMenuAt(3)->m_hMenu), 2);
    auto* c = new MenuItemInfo;
    c->kind = 1;
    c->id = L"INVITE1";
    c->commandId = M().NewCommandId();
    // TOP is the id of the file's root element, so the entry goes to the end of the top menu: 6
    // entries become 7.
    M().AppendItem(L"TOP", c);
    EXPECT_EQ(GetMenuItemCount(top), 7);
    M().AppendItem(L"TOP", c);  // handed over twice: refused, freed once
    EXPECT_EQ(GetMenuItemCount(top), 7);
    auto* d = new MenuItemInfo;
    d->kind = 1;
    d->id = L"FIRST";
    d->commandId = M().NewCommandId();
    // Menu 0, position 0: the new entry goes in front of the one that opens the added sub-menu.
    M().InsertItem(0, 0, d, nullptr);
    EXPECT_EQ(GetMenuItemID(top, 0), static_cast<UINT>(d->commandId));
    M().InsertItem(9, 0, new MenuItemInfo, nullptr);  // outside the list: freed with the menu
    std::vector<std::wstring> chosen;
    M().SetHandler(L"contactMenu.xml", [&](const std::wstring& id) { chosen.push_back(id); });
    RecordingWindow owner;
    // Choosing an entry made in code must lead to its string id just as for one read from the
    // file, even inside an added sub-menu.
    Choose(static_cast<UINT>(b->commandId));
    M().TrackMenu(L"contactMenu.xml", owner.Handle(), 1, 1);
    EXPECT_EQ(chosen, (std::vector<std::wstring>{L"MOVE2"}));

    // A menu built in code.
    auto* mood = new MenuItemInfo;
    mood->kind = 1;
    mood->text = L"心情";
    mood->id = L"ID_QUILLO_MOODPHRASE_1";
    mood->commandId = 1;
    auto* sep = new MenuItemInfo;
    sep->commandId = 2;
    // Building replaces the loaded menus, so index 0 is now the built one and its numbers can
    // start from 1 again. The key is a fixed name, as there is no file to name it after.
    EXPECT_EQ(M().BuildMenu({mood, sep}), L"notxmlmenu");
    EXPECT_EQ(GetMenuItemCount(M().GetMenuAt(0)->m_hMenu), 2);
    M().SetHandler(L"notxmlmenu", [&](const std::wstring& id) { chosen.push_back(L"built " + id); });
    Choose(2);
    M().TrackMenu(L"notxmlmenu", owner.Handle(), 1, 1);
    // The line was given a number but no id, so the handler runs with an empty string.
    EXPECT_EQ(chosen.back(), L"built ");
}

TEST_F(PaxMenu, ThePointMovesOnlyWhenItLiesOnNoMonitor) {
    M().LoadMenu(folder, L"contactMenu.xml");
    RecordingWindow owner;
    // No choice is made; the handler serves only to record the point it was given.
    Choose(0);
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONEAREST), &info));
    struct Case {
        POINT in;
        POINT out;
    };
    // Only x is moved, to the nearer edge of the work area: -500 becomes its left edge and 5000
    // its right edge. The y value is kept even at -40. The last case needs a screen that ends
    // before 5000.
    for (const Case& c : {Case{{100, 200}, {100, 200}}, Case{{-500, 200}, {info.rcWork.left, 200}},
                          Case{{5000, -40}, {info.rcWork.right, -40}}}) {
        M().TrackMenu(L"contactMenu.xml", owner.Handle(), c.in.x, c.in.y);
        EXPECT_EQ(lastPoint.x, c.out.x);
        EXPECT_EQ(lastPoint.y, c.out.y);
    }
}

TEST_F(PaxMenu, EntriesMeasureByCharacterCount) {
    // Measuring works on the structure alone, so no menu has to be shown. The entry is found
    // through itemData, which is why the two entries must outlive the calls.
    CMenuEx menu(folder);
    MenuItemInfo ten;
    ten.kind = 1;
    ten.text = L"0123456789";
    MenuItemInfo separator;
    MEASUREITEMSTRUCT m{ODT_MENU, 0, 1, 0, 0, reinterpret_cast<ULONG_PTR>(&ten)};
    menu.MeasureItem(&m);
    // Ten characters give 180, while the line without text below gets 170 and half the height.
    EXPECT_EQ(m.itemWidth, 180u);
    EXPECT_EQ(m.itemHeight, 20u);
    m = MEASUREITEMSTRUCT{ODT_MENU, 0, 2, 0, 0, reinterpret_cast<ULONG_PTR>(&separator)};
    menu.MeasureItem(&m);
    EXPECT_EQ(m.itemWidth, 170u);
    EXPECT_EQ(m.itemHeight, 10u);
    m = MEASUREITEMSTRUCT{ODT_BUTTON, 0, 3, 0, 0, reinterpret_cast<ULONG_PTR>(&ten)};
    menu.MeasureItem(&m);
    // A request from another kind of control is left alone, so the width keeps its 0.
    EXPECT_EQ(m.itemWidth, 0u);
}

TEST_F(PaxMenu, TheDecoderTurnsUtf8IntoWholeCharactersAndMalformedBytesIntoQuestionMarks) {
    struct Case {
        std::string bytes;
        std::wstring text;
    };
    // A broken sequence gives one mark however many of its bytes were there: E5 8F before "a"
    // becomes "?a", and E5 8F at the end becomes "?". A lead byte followed at once by another lead
    // byte leaves no mark, so E5 C3 A9 gives just the second character. Some literals are split in
    // two because a hex escape would otherwise take the following "a" or "b" as one more digit.
    // The four-byte case expects a single wchar_t, so it relies on that type having 32 bits.
    const Case cases[] = {
        {"abc", L"abc"},
        {"\xE5\x8F\x91\xE9\x80\x81", L"发送"},
        {"\xC3\xA9", L"é"},
        {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
        {"\x80" "a", L"?a"},
        {"\xE5\x8F" "a", L"?a"},
        {"\xE5\x8F", L"?"},
        {"\xE5\xC3\xA9", L"é"},
        {"\xF8" "b", L"?b"},
        {"\xFF", L"?"},
        {"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(CMenuManager::DecodeUtf8(c.bytes), c.text);
}

TEST_F(PaxMenu, MalformedOversizedAndDeepFilesAreRefusedWithTheWarning) {
    std::string deep = "<m>";
    // Seventeen nested menus inside the root make 18 levels. The next text has 15 inside the root,
    // 16 levels in all, and is still accepted.
    for (int i = 0; i < 17; ++i) deep += "<Menu id=\"d\">";
    for (int i = 0; i < 17; ++i) deep += "</Menu>";
    deep += "</m>";
    std::string sixteen = "<m>";
    for (int i = 0; i < 15; ++i) sixteen += "<Menu id=\"d\">";
    sixteen += "<MenuItem id=\"x\" text=\"&lt;a&gt;\"/>";
    for (int i = 0; i < 15; ++i) sixteen += "</Menu>";
    sixteen += "</m>";
    // The blanks alone fill the limit, so the seven characters of the two tags put the file over
    // it.
    std::string big = "<m>" + std::string(CMenuManager::kMaxFileBytes, ' ') + "</m>";
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // A root without entries is a valid menu. In the last case the word Menu stands inside an
    // attribute and a comment, where it must not be taken for an element.
    const Case cases[] = {
        {"malformed.xml", "<m><MenuItem id=\"a\"></m>", false},
        {"empty.xml", "", false},
        {"deep.xml", deep, false},
        {"sixteen.xml", sixteen, true},
        {"big.xml", big, false},
        {"noentries.xml", "<m id=\"x\"/>", true},
        {"quoted.xml", "<m><MenuItem id=\"a\" text=\"&gt;&lt;Menu&gt;\"/><!-- <Menu> --></m>", true},
    };
    Util::CZQLog& log = Util::CZQLog::Instance();
    for (const Case& c : cases) {
        Write(c.name, c.text);
        // Widens the name character by character, which is enough because these names are plain
        // ASCII.
        const std::wstring file(c.name, c.name + std::strlen(c.name));
        // A refused file still returns its name and leaves at least one menu behind, so callers
        // can go on to track it.
        EXPECT_EQ(M().LoadMenu(folder, file), file);
        ASSERT_EQ(M().GetMenuCount() >= 1, true);
        const std::wstring path = log.CurrentFile();
        std::u16string content;
        if (!path.empty()) {
            std::ifstream in(Util::WideToUtf8(path), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The log holds two-byte characters, so the bytes are read as char16_t and their count
            // halved; wchar_t would be too wide here. Without a log file yet the content stays
            // empty and counts as no warnings.
            content.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
        }
        const size_t warnings = [&] {
            size_t n = 0;
            for (size_t at = content.find(u"菜单XML文件加载失败！"); at != std::u16string::npos;
                 at = content.find(u"菜单XML文件加载失败！", at + 1))
                ++n;
            return n;
        }();
        // The log grows from case to case, so each case is compared with the count before it: 1,
        // 2, 3 for the first three, still 3 for sixteen.xml, 4 for big.xml and 4 to the end. The
        // count starts at 0, so no such warning may have been logged earlier.
        static size_t seen = 0;
        EXPECT_EQ(warnings, seen + (c.accepted ? 0 : 1)) << c.name;
        seen = warnings;
    }
    // The accepted deep file holds its entry at depth 16 with its text decoded.
    M().LoadMenu(folder, L"sixteen.xml");
    // The root and its 15 nested menus.
    EXPECT_EQ(M().GetMenuCount(), 16u);
    EXPECT_GT(M().GetCommandId(L"x"), 0);
    RecordingWindow owner;
    Choose(0);
    M().TrackMenu(L"malformed.xml", owner.Handle(), 1, 1);  // an empty menu shows and calls nothing
}

TEST_F(PaxMenu, TheOwnersProcedureSeesNoMenuRequestsWhileTheMenuShowsButOtherControlsDrawRequests) {
    auto* owner = Show(Make(Window(""), nullptr, "owner.xml"), 100, 100);
    HWND hwnd = owner->get_hwnd();
    const auto original = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
    // The window procedures below are lambdas without captures, since only those convert to a
    // WNDPROC, so what they share has to be static. It is emptied here because it outlives the
    // test.
    static std::vector<UINT> seen;
    static WNDPROC previous = nullptr;
    seen.clear();
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            seen.push_back(m);
            return CallWindowProcW(previous, w, m, wp, lp);
        })));
    const auto recording = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
    M().LoadMenu(folder, L"contactMenu.xml");
    M().EnableItem(L"ID_QUILLO_GREY", false);
    M().CheckItem(L"ID_QUILLO_CHECK", true);
    std::vector<std::wstring> chosen;
    M().SetHandler(L"contactMenu.xml", [&](const std::wstring& id) {
        chosen.push_back(id);
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), recording);  // put back before the handler runs
    });
    // The menu runs its own loop: each time it idles the script takes its next step through the queue.
    int idles = 0;
    bool grabbed = false;
    // Static so that idleProc can reach it, although the function it holds refers to locals of
    // this test.
    static std::function<void(UINT, LPARAM)> onIdle;
    onIdle = [&](UINT m, LPARAM lp) {
        if (m != WM_ENTERIDLE) return;
        // For a menu, WM_ENTERIDLE carries the popup's window handle in lParam.
        HWND popup = reinterpret_cast<HWND>(lp);
        // Three pixels of border, the 20-pixel first entry and half of the second: y is 33.
        const LPARAM second = MAKELPARAM(60, 3 + 20 + 10);  // the second entry, below a 20-pixel one
        switch (idles++) {
        case 0: {
            // A button's draw request has to get through to the owner while the menu is open,
            // whereas the right-button message after it has to be held back. The counts at the end
            // check both.
            DRAWITEMSTRUCT other{ODT_BUTTON, 7, 0, ODA_DRAWENTIRE, 0, nullptr, nullptr, {}, 0};
            SendMessageW(hwnd, WM_DRAWITEM, 7, reinterpret_cast<LPARAM>(&other));
            SendMessageW(hwnd, WM_RBUTTONUP, 0, 0);
            // Posted, not sent, because the menu's loop takes its input from the queue. The next
            // idle message then comes with the second entry already highlighted.
            PostMessageW(popup, WM_MOUSEMOVE, 0, second);
            break;
        }
        case 1: {
            QImage picture;
            grabbed = qwin32::GrabWindow(popup, &picture);
            if (grabbed) ExpectMatchesReference(picture, "menu_popup");
            PostMessageW(popup, WM_LBUTTONDOWN, MK_LBUTTON, second);
            PostMessageW(popup, WM_LBUTTONUP, 0, second);
            break;
        }
        default:
            // Closes the menu if the click did not, so the test fails instead of hanging.
            if (idles > 50) EndMenu();
            break;
        }
    };
    // Passes on to previous, which is still the window's first procedure. It therefore takes the
    // place of the recording one instead of running on top of it, and each message is counted
    // once.
    const auto idleProc = +[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (onIdle) onIdle(m, lp);
        seen.push_back(m);
        return CallWindowProcW(previous, w, m, wp, lp);
    };
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(idleProc));
    // Read back after setting, as the value the handler must find again: the manager replaces the
    // procedure while the menu shows and has to restore it before it reports the choice.
    const auto idleValue = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
    M().SetHandler(L"contactMenu.xml", [&](const std::wstring& id) {
        chosen.push_back(id);
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), idleValue);
    });
    // Returns only when the menu has closed and the handler has run, so the results can be checked
    // straight away.
    M().TrackMenu(L"contactMenu.xml", hwnd, 150, 150);
    // The function refers to locals of this test, so it must not stay reachable once they are
    // gone.
    onIdle = nullptr;
    EXPECT_TRUE(grabbed);
    EXPECT_EQ(chosen, (std::vector<std::wstring>{L"ID_QUILLO_SENDSMS"}));
    int measure = 0, draw = 0, rup = 0;
    for (UINT m : seen) {
        measure += m == WM_MEASUREITEM;
        draw += m == WM_DRAWITEM;
        rup += m == WM_RBUTTONUP;
    }
    EXPECT_EQ(measure, 0);
    EXPECT_EQ(draw, 1);  // the button's request only
    EXPECT_EQ(rup, 0);
    // Later messages, such as those of closing the window, go to its first procedure again.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, original);
}

// The arrow keys pass over separator lines as over greyed entries: four steps down from the top reach the entry
// after the sub-menu, past the line, and Return chooses it.
TEST_F(PaxMenu, ArrowKeysPassOverSeparatorLines) {
    auto* owner = Show(Make(Window(""), nullptr, "keys.xml"), 100, 100);
    HWND hwnd = owner->get_hwnd();
    const auto original = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
    static WNDPROC previous = nullptr;
    static int idles = 0;
    // The counter is static and would otherwise keep its value if the test ran again in the same
    // process.
    idles = 0;
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // The keys are posted at the first idle message only. The later ones just raise the
            // counter, until the branch below ends a menu that will not close.
            if (m == WM_ENTERIDLE && idles++ == 0) {
                // Two Escapes close whatever a wrong step opened, so that the menu ends either way.
                for (UINT key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE, VK_ESCAPE})
                    PostMessageW(reinterpret_cast<HWND>(lp), WM_KEYDOWN, key, 1);
            } else if (m == WM_ENTERIDLE && idles > 50) {
                EndMenu();
            }
            return CallWindowProcW(previous, w, m, wp, lp);
        })));
    M().LoadMenu(folder, L"contactMenu.xml");
    std::vector<std::wstring> chosen;
    M().SetHandler(L"contactMenu.xml", [&](const std::wstring& id) { chosen.push_back(id); });
    M().TrackMenu(L"contactMenu.xml", hwnd, 150, 150);
    EXPECT_EQ(chosen, std::vector<std::wstring>{L"ID_QUILLO_SENDMSG"});  // "重复的命令" carries the first entry's id
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, original);
}

// An object made before the manager goes after it at exit: taking its handlers back then reaches no gone manager
// (the program ends with 0, where the sanitizer build would report the manager's freed entries).
TEST(PaxMenuAtExit, AnOwnerThatGoesAfterTheManagerTakesItsHandlersBackSafely) {
    // The child program is expected in the same folder as the running test, so its path is taken
    // from the test's own executable and not from the working directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(RunChildProgram({(self.parent_path() / "quillo_menu_exit_child").string()}, "/dev/null", "/dev/null"), 0);
}

}  // namespace
}  // namespace quillo::test
