// The contact trees' context menus: per kind the greyed commands, the inserted items and the sub-menus (groups to
// move or copy to, personal groups to invite into), and the exact menu event each chosen item sends.
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/biz/BuddyManage/ContactMenu.h"
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "tests/QuilloPAx/biz/ContactTreeFixture.h"
#include "tests/QuilloPAx/biz/MenuEntries.h"

#include <qwin32.h>
#include <qwin32ui.h>

#include <QPainter>

#include <algorithm>

namespace quillo::test {
namespace {

using Ids = std::vector<std::wstring>;

// The menus under test live in this one process-wide manager, not in the objects that ask for
// them. A test builds one with Show, reads it back through GetMenuAt(0) as a line of ids, and then
// has a command chosen by the number the manager gave its id. Every Show replaces what the readers
// see, so texts and command numbers must be read before the next one.
CMenuManager& M() { return CMenuManager::Instance(); }

// The text of the entry of that id.
std::wstring TextOf(const std::wstring& id) {
    // Sub-menus are separate entries in the manager, so going through all of them finds nested
    // items without recursion.
    for (size_t m = 0; m < M().GetMenuCount(); ++m) {
        HMENU menu = M().GetMenuAt(m)->m_hMenu;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_DATA;
            GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
            // The id is not part of the native item; it is read from the record the item's data
            // points to. Items without data are passed over.
            const auto* item = reinterpret_cast<const MenuItemInfo*>(info.dwItemData);
            if (item && item->id == id) return item->text;
        }
    }
    // An unknown id gives a visible mark, so a failed comparison shows that the entry is missing,
    // not that its text is empty.
    return L"?";
}

// Fixture for the menu tests: a contact tree in a real window with a menu on top of it.
// ShowContact or Show builds a menu for a selection, Choose plays the user's choice without
// opening a popup, and GrabOpenMenu opens the real one for a picture. The events a choice causes
// are collected in menuEvents.
class ContactMenu : public ContactTrees {
protected:
    // The order matters: contacts and personal groups are set first, then the window is made and
    // the controller loaded, then the tree is attached to it, and last the menu gets the window,
    // the controller and the tree.
    void SetUp() override {
        ContactTrees::SetUp();
        // Contacts for the status rules of the contact menu.
        auto add = [&](int32_t id, const wchar_t* name, auto&& change) {
            FakeZqCore::ContactRecord r = Contact(id, name, {kFamily}, 400);
            change(r);
            core.contacts.push_back(r);
        };
        add(kMobileBusy, L"手机忙", [](auto& r) { r.clientType = 1, r.presence = 500; });
        add(kMobileFriend, L"手机友", [](auto& r) { r.basicServiceStatus = 0, r.mobileNo = L"13800000001"; });
        add(kPending, L"待定", [](auto& r) { r.relationStatus = 0; });
        add(kNoSms, L"无短信", [](auto& r) { r.smsOffline = 0; });
        add(kSpecial, L"特殊", [](auto& r) { r.relationKind = 5; });
        add(kEverywhere, L"全组", [](auto& r) { r.groupIds = {kColleagues, kFriends, kFamily}; });
        // Each entry is a name, a slash and a number. The first name has 20 characters, to be
        // shortened in the menu; the third has no valid number and must give no item.
        ownedGroups = {L"一二三四五六七八九十一二三四五六七八九十/77", L"短名/78", L"坏的/x7"};
        MakeWindow();
        controller.Load();
        tree.Attach(&controller);
        menu.Init(window->get_hwnd(), &controller, &tree);
    }
    void TearDown() override {
        // A handler left by Choose would outlive this test and answer for the next test's menus.
        qwin32::SetMenuTrackHandler(nullptr);
        // The menu was given the tree and the controller, so it is emptied before the tree lets go
        // of the controller and the base fixture takes down the rest.
        menu.Clear();
        tree.Detach();
        ContactTrees::TearDown();
    }
    // The ids run on from 110 to 115.
    enum : int32_t { kMobileBusy = 110, kMobileFriend, kPending, kNoSms, kSpecial, kEverywhere };

    // A contact has one node in each of its groups, so the group selects the node, and with it the
    // group that the menu event reports later.
    TreeItem ContactNode(int32_t id, int32_t group) {
        const HTREEITEM node = group == kUngroupedGroupId ? tree.FindContactItem(id, kUngroupedGroupId)
                                                          : tree.FindContactItem(id, group);
        EXPECT_TRUE(node) << id;
        return TreeItemRef(*tree.GetItem(node));
    }
    TreeItem GroupNode(int32_t id) { return TreeItemRef(*tree.GetItem(tree.FindGroupItem(id).node)); }
    // Only the status bits written to the second argument are wanted; the text is dropped. They
    // are what Show uses to grey commands.
    int32_t Code(int32_t id) {
        int32_t code = kStatusNone;
        controller.GetStatusText(*controller.FindContact(id), code);
        return code;
    }
    // Shows the one-contact menu of the kind the tree events would choose.
    std::wstring ShowContact(int32_t id, int32_t group) {
        menu.Show(CContactMenu::kContact, {ContactNode(id, group)}, 0, Code(id));
        return Describe(M().GetMenuAt(0)->m_hMenu);
    }
    // Chooses the entry of that id when the menu is tracked; answers the menu events it caused.
    std::vector<MenuEvent> Choose(const std::wstring& id) {
        const UINT number = static_cast<UINT>(M().GetCommandId(id));
        qwin32::SetMenuTrackHandler([number](HMENU, UINT, POINT, HWND) { return number; });
        menuEvents.clear();
        menu.TrackAtCursor();
        return menuEvents;
    }

    // Tracks the menu at (60, 40) with the real popups, presses the keys in its loop and grabs its open levels
    // where they stand on the screen, each level over the one it opened from; then closes it.
    QImage GrabOpenMenu(const std::vector<UINT>& keys, size_t levels) {
        // Removes the handler of an earlier Choose; otherwise no popup would open.
        qwin32::SetMenuTrackHandler(nullptr);
        // The menu opens at the cursor, so a fixed position makes the picture repeatable and
        // leaves room for sub-menus to its right.
        InputScript(QtUiEnvironment::Ticks()).MoveTo(60, 40);
        // A window procedure is a plain function pointer and cannot capture, so it reaches this
        // function's state through statics.
        static std::function<void(UINT, LPARAM)> onIdle;
        static WNDPROC previous = nullptr;
        QImage picture;
        int idles = 0;
        size_t shown = 0;
        onIdle = [&](UINT message, LPARAM lparam) {
            // While a menu is open, Windows sends this message to the owner each time the menu's
            // own loop runs out of input; it is the one chance to act from inside that loop.
            // lparam holds the menu's window.
            if (message != WM_ENTERIDLE) return;
            if (idles++ == 0) {
                // Posted, not sent, so the loop handles the keys as ordinary input after this call
                // returns. On this first idle no picture is taken yet.
                for (UINT key : keys) PostMessageW(reinterpret_cast<HWND>(lparam), WM_KEYDOWN, key, 0);
                return;
            }
            const std::vector<HWND> popups = Popups();
            shown = popups.size();
            // Sub-menus may open some time after the key, so idles pass until exactly the wanted
            // number of levels is visible. A failed grab leaves the picture null and is tried
            // again at the next idle.
            if (popups.size() == levels && picture.isNull()) picture = Compose(popups);
            // The cap turns a menu that never reaches its levels into a failed expectation instead
            // of a test that hangs.
            if (!picture.isNull() || idles > 500)
                EndMenu();
            else  // the loop waits for input when idle: keep it turning until the levels show
                PostMessageW(reinterpret_cast<HWND>(lparam), WM_NULL, 0, 0);
        };
        HWND owner = window->get_hwnd();
        // The owner's procedure is replaced for this one call; messages still go on to the old
        // one.
        previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                if (onIdle) onIdle(m, lp);
                return CallWindowProcW(previous, w, m, wp, lp);
            })));
        // Returns only once the menu has closed, which here is when the idle function ends it.
        menu.TrackAtCursor();
        SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        // The function refers to this call's locals, so it must not survive the return.
        onIdle = nullptr;
        EXPECT_FALSE(picture.isNull()) << "the menu showed " << shown << " levels, not " << levels;
        return picture;
    }
    // The menu's popup windows, from the top level on.
    static std::vector<HWND> Popups() {
        std::vector<HWND> popups;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND w, LPARAM list) -> BOOL {
                wchar_t name[16] = {};
                GetClassNameW(w, name, 16);
                // This is the window class Windows uses for every popup menu.
                if (std::wstring(name) == L"#32768" && IsWindowVisible(w))
                    reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&popups));
        // The enumeration does not follow the order of opening. A sub-menu opens to the right of
        // its parent, so sorting by the left edge gives the levels from the top one on.
        std::sort(popups.begin(), popups.end(), [](HWND a, HWND b) {
            RECT ra{}, rb{};
            GetWindowRect(a, &ra);
            GetWindowRect(b, &rb);
            return ra.left < rb.left;
        });
        return popups;
    }
    // Needs at least one popup. The picture covers the smallest rectangle around all levels, with
    // white where no level lies.
    static QImage Compose(const std::vector<HWND>& popups) {
        RECT box{};
        GetWindowRect(popups.front(), &box);
        for (HWND w : popups) {
            RECT r{};
            GetWindowRect(w, &r);
            UnionRect(&box, &box, &r);
        }
        QImage all(box.right - box.left, box.bottom - box.top, QImage::Format_RGB32);
        all.fill(qRgb(255, 255, 255));
        QPainter painter(&all);
        // Drawn from the top level on, so a sub-menu covers the edge of its parent where they
        // overlap, as on the screen.
        for (HWND w : popups) {
            RECT r{};
            GetWindowRect(w, &r);
            QImage level;
            if (!qwin32::GrabWindow(w, &level)) return {};
            painter.drawImage(r.left - box.left, r.top - box.top, level);
        }
        return all;
    }

    CContactTree tree;
    CContactMenu menu;
};

// Two items from three personal groups: the entry with the number x7 is left out.
constexpr const wchar_t* kInvites = L"[INVITE77 INVITE78]";

TEST_F(ContactMenu, AContactsMenuFollowsItsStatusWithTheGreyedCommandsAndInsertedItems) {
    // For a contact that is in group 30 alone: the targets are the other groups, 20 and 10, and
    // removing it from the group is greyed because no other group would hold it.
    const std::wstring groupMenu =
        L"ID_QUILLO_GROUPMGR[ID_QUILLO_GROUPMGR_MOVE[MOVE20 MOVE10] ID_QUILLO_GROUPMGR_COPY[COPY20 COPY10] "
        L"-ID_QUILLO_GROUPMGR_DELE]";
    const struct {
        int32_t id;
        std::wstring menu;
    } cases[] = {
        // Online without SMS reach: the SMS commands greyed; the invite sub-menu lists the personal groups.
        {kNoSms, L"ID_QUILLO_SENDMSG -ID_QUILLO_SENDSMS ID_QUILLO_SENDFILE -ID_QUILLO_SENDTIMESMS ID_QUILLO_SENDINVITE" +
                     std::wstring(kInvites) + L" | ID_QUILLO_INFO ID_QUILLO_HISTORY | ID_QUILLO_CHGNICK " + groupMenu +
                     L" ID_QUILLO_DELBUDDY -ID_QUILLO_BLACKLIST"},
        // A mobile client's busy text greys file sending although busy is not offline.
        {kMobileBusy, L"ID_QUILLO_SENDMSG ID_QUILLO_SENDSMS -ID_QUILLO_SENDFILE ID_QUILLO_SENDTIMESMS "
                      L"ID_QUILLO_SENDINVITE" + std::wstring(kInvites) +
                      L" | ID_QUILLO_INFO ID_QUILLO_HISTORY | ID_QUILLO_CHGNICK " + groupMenu +
                      L" ID_QUILLO_DELBUDDY -ID_QUILLO_BLACKLIST"},
        // A mobile friend: messaging greyed, the invitation to open the service inserted at 5 with a separator.
        {kMobileFriend, L"-ID_QUILLO_SENDMSG ID_QUILLO_SENDSMS -ID_QUILLO_SENDFILE ID_QUILLO_SENDTIMESMS "
                        L"-ID_QUILLO_SENDINVITE ID_QUILLO_INVITEOPENQUILLO | | ID_QUILLO_INFO ID_QUILLO_HISTORY | "
                        L"ID_QUILLO_CHGNICK " + groupMenu + L" ID_QUILLO_DELBUDDY -ID_QUILLO_BLACKLIST"},
        // Pending: sending greyed, the new request inserted first with a separator.
        {kPending, L"ID_QUILLO_RESENDADDBUDDY | -ID_QUILLO_SENDMSG -ID_QUILLO_SENDSMS -ID_QUILLO_SENDFILE "
                   L"-ID_QUILLO_SENDTIMESMS -ID_QUILLO_SENDINVITE | ID_QUILLO_INFO ID_QUILLO_HISTORY | "
                   L"ID_QUILLO_CHGNICK " + groupMenu + L" ID_QUILLO_DELBUDDY -ID_QUILLO_BLACKLIST"},
        // A special address: no files, history or invitations.
        {kSpecial, L"ID_QUILLO_SENDMSG ID_QUILLO_SENDSMS -ID_QUILLO_SENDFILE ID_QUILLO_SENDTIMESMS "
                   L"-ID_QUILLO_SENDINVITE | ID_QUILLO_INFO -ID_QUILLO_HISTORY | ID_QUILLO_CHGNICK " + groupMenu +
                   L" ID_QUILLO_DELBUDDY -ID_QUILLO_BLACKLIST"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShowContact(c.id, kFamily), c.menu) << c.id;
    // Offline, with the group sub-menus of a contact in two groups and of one in every group.
    EXPECT_EQ(ShowContact(kLi, kColleagues),
              L"ID_QUILLO_SENDMSG -ID_QUILLO_SENDSMS -ID_QUILLO_SENDFILE -ID_QUILLO_SENDTIMESMS -ID_QUILLO_SENDINVITE | "
              L"ID_QUILLO_INFO ID_QUILLO_HISTORY | ID_QUILLO_CHGNICK ID_QUILLO_GROUPMGR[ID_QUILLO_GROUPMGR_MOVE[MOVE30] "
              L"ID_QUILLO_GROUPMGR_COPY[COPY30] ID_QUILLO_GROUPMGR_DELE] ID_QUILLO_DELBUDDY -ID_QUILLO_BLACKLIST");
    // Only the group part is compared. With no group left to go to, moving and copying are greyed
    // and carry no sub-menu, while removing is allowed because other groups remain.
    EXPECT_NE(ShowContact(kEverywhere, kFamily)
                  .find(L"ID_QUILLO_GROUPMGR[-ID_QUILLO_GROUPMGR_MOVE -ID_QUILLO_GROUPMGR_COPY ID_QUILLO_GROUPMGR_DELE]"),
              std::wstring::npos);
    // An ungrouped contact may move anywhere but copy nowhere.
    EXPECT_NE(ShowContact(kAyi, kUngroupedGroupId)
                  .find(L"ID_QUILLO_GROUPMGR[ID_QUILLO_GROUPMGR_MOVE[MOVE30 MOVE20 MOVE10] -ID_QUILLO_GROUPMGR_COPY "
                        L"-ID_QUILLO_GROUPMGR_DELE]"),
              std::wstring::npos);
    // Reads the menu shown last, that of the ungrouped contact, which has both the move targets
    // and the invite items.
    EXPECT_EQ(TextOf(L"MOVE30"), L"家人");
    // The name of 20 characters is cut to its first 18, followed by three dots.
    EXPECT_EQ(TextOf(L"INVITE77"), L"一二三四五六七八九十一二三四五六七八...");
    EXPECT_EQ(TextOf(L"INVITE78"), L"短名");
    // The inserted item exists only in this kind of contact's menu, so that menu is shown again
    // before its text is read.
    ShowContact(kMobileFriend, kFamily);
    EXPECT_EQ(TextOf(L"ID_QUILLO_INVITEOPENQUILLO"), L"邀请对方开通 quillo(&K)...");
    ShowContact(kPending, kFamily);
    EXPECT_EQ(TextOf(L"ID_QUILLO_RESENDADDBUDDY"), L"重新发出添加好友申请...");
}

TEST_F(ContactMenu, GroupStrangerBlockedBlankAndSeveralMenusGreyWhatTheirSelectionCannotDo) {
    // Deleting is greyed because the group has contacts, folding because no group is expanded yet.
    menu.Show(CContactMenu::kGroup, {GroupNode(kColleagues)}, 0, kStatusNone);
    EXPECT_EQ(Describe(M().GetMenuAt(0)->m_hMenu),
              L"ID_QUILLO_SENDGROUPMSG ID_QUILLO_SENDGROUPSMS ID_QUILLO_SENDGROUPFILE ID_QUILLO_SENDINVITE" +
                  std::wstring(kInvites) + L" | ID_QUILLO_ADDBUDDY ID_QUILLO_ADDGROUP ID_QUILLO_RENAMEGROUP "
                  L"-ID_QUILLO_DELGROUP | -ID_QUILLO_FOLD");
    // Stays expanded for the rest of the test, which is why folding is enabled in each later menu
    // that has it.
    Tree(1)->expand(tree.FindGroupItem(kColleagues).node, true);
    const _ZqContactGroupChangedArgs empty{50, L"空组", 1};
    // The new group also becomes a target for moving and copying, seen as MOVE50 and COPY50 in the
    // blocked contact's menu below.
    controller.OnContactGroupChanged(empty);
    menu.Show(CContactMenu::kGroup, {GroupNode(50)}, 0, kStatusNone);  // empty, and a group is expanded
    EXPECT_EQ(Describe(M().GetMenuAt(0)->m_hMenu),
              L"ID_QUILLO_SENDGROUPMSG ID_QUILLO_SENDGROUPSMS ID_QUILLO_SENDGROUPFILE ID_QUILLO_SENDINVITE" +
                  std::wstring(kInvites) + L" | ID_QUILLO_ADDBUDDY ID_QUILLO_ADDGROUP ID_QUILLO_RENAMEGROUP "
                  L"ID_QUILLO_DELGROUP | ID_QUILLO_FOLD");
    menu.Show(CContactMenu::kGroup, {GroupNode(kStrangerGroupId)}, 0, kStatusNone);
    EXPECT_EQ(Describe(M().GetMenuAt(0)->m_hMenu),
              L"-ID_QUILLO_SENDGROUPMSG -ID_QUILLO_SENDGROUPSMS -ID_QUILLO_SENDGROUPFILE -ID_QUILLO_SENDINVITE | "
              L"ID_QUILLO_ADDBUDDY ID_QUILLO_ADDGROUP -ID_QUILLO_RENAMEGROUP -ID_QUILLO_DELGROUP | ID_QUILLO_FOLD");

    menu.Show(CContactMenu::kStranger, {ContactNode(kStranger, kStrangerGroupId)}, 0, kStatusNone);
    EXPECT_EQ(Describe(M().GetMenuAt(0)->m_hMenu),
              L"ID_QUILLO_SENDMSG -ID_QUILLO_SENDSMS -ID_QUILLO_SENDFILE -ID_QUILLO_SENDTIMESMS | ID_QUILLO_ADDBUDDY "
              L"ID_QUILLO_INFO ID_QUILLO_HISTORY | ID_QUILLO_DELBUDDY -ID_QUILLO_BLACKLIST");
    // The kind is given by the caller, so this menu does not depend on the contact's own status.
    menu.Show(CContactMenu::kBlocked, {ContactNode(kZhao, kFriends)}, 0, kStatusNone);
    EXPECT_EQ(Describe(M().GetMenuAt(0)->m_hMenu),
              L"-ID_QUILLO_SENDMSG -ID_QUILLO_SENDSMS -ID_QUILLO_SENDFILE -ID_QUILLO_SENDTIMESMS -ID_QUILLO_SENDINVITE | "
              L"ID_QUILLO_INFO ID_QUILLO_HISTORY | ID_QUILLO_CHGNICK ID_QUILLO_GROUPMGR[ID_QUILLO_GROUPMGR_MOVE[MOVE30 "
              L"MOVE50 MOVE10] ID_QUILLO_GROUPMGR_COPY[COPY30 COPY50 COPY10] -ID_QUILLO_GROUPMGR_DELE] ID_QUILLO_DELBUDDY "
              L"-ID_QUILLO_REMOVEBLACKLIST");
    // A click on blank space: the selection is empty, and only commands that need no contact or
    // group are left.
    menu.Show(CContactMenu::kNothing, {}, 0, kStatusNone);
    EXPECT_EQ(Describe(M().GetMenuAt(0)->m_hMenu), L"ID_QUILLO_ADDBUDDY ID_QUILLO_ADDGROUP | ID_QUILLO_FOLD");

    const TreeSelection two{ContactNode(kZhang, kColleagues), ContactNode(kAyi, kUngroupedGroupId)};
    const TreeSelection special{ContactNode(kZhang, kColleagues), ContactNode(kSpecial, kFamily)};
    const std::wstring invite = L"ID_QUILLO_SENDINVITE" + std::wstring(kInvites);
    // The status bits are passed by hand and not taken from the contacts, so the same pair can be
    // shown in four states. The last row changes the selection instead: one special address among
    // the selected is enough to grey inviting.
    const struct {
        const TreeSelection* selection;
        int32_t bits;
        std::wstring menu;
    } several[] = {
        {&two, kStatusOnline | kStatusHidden,
         L"ID_QUILLO_MUL_SENDMSG ID_QUILLO_MUL_SENDSMS ID_QUILLO_MUL_SENDFILE ID_QUILLO_SENDTIMESMS " + invite},
        {&two, kStatusOnline | kStatusSmsOnline,
         L"-ID_QUILLO_MUL_SENDMSG ID_QUILLO_MUL_SENDSMS -ID_QUILLO_MUL_SENDFILE ID_QUILLO_SENDTIMESMS " + invite},
        {&two, kStatusOnline | kStatusMobileFriend,
         L"-ID_QUILLO_MUL_SENDMSG ID_QUILLO_MUL_SENDSMS -ID_QUILLO_MUL_SENDFILE ID_QUILLO_SENDTIMESMS "
         L"-ID_QUILLO_SENDINVITE"},
        {&two, kStatusOnline | 0x8000,
         L"-ID_QUILLO_MUL_SENDMSG -ID_QUILLO_MUL_SENDSMS -ID_QUILLO_MUL_SENDFILE ID_QUILLO_SENDTIMESMS "
         L"-ID_QUILLO_SENDINVITE"},
        {&special, kStatusOnline,
         L"ID_QUILLO_MUL_SENDMSG ID_QUILLO_MUL_SENDSMS ID_QUILLO_MUL_SENDFILE ID_QUILLO_SENDTIMESMS "
         L"-ID_QUILLO_SENDINVITE"},
    };
    for (const auto& c : several) {
        menu.Show(CContactMenu::kSeveral, *c.selection, 0, c.bits);
        EXPECT_EQ(Describe(M().GetMenuAt(0)->m_hMenu), c.menu) << c.bits;
    }
    // Without personal groups to invite into, inviting is greyed.
    ownedGroups.clear();
    // The personal groups are asked for at each Show, so emptying the list takes effect without
    // setting the menu up again.
    menu.Show(CContactMenu::kGroup, {GroupNode(kColleagues)}, 0, kStatusNone);
    // The bar right after the greyed id shows that no sub-menu hangs on it.
    EXPECT_NE(Describe(M().GetMenuAt(0)->m_hMenu).find(L"-ID_QUILLO_SENDINVITE |"), std::wstring::npos);
}

TEST_F(ContactMenu, EachChosenItemSendsItsCodeSelectionAndGroupOnce) {
    // Shown once for the whole table: choosing an item does not use the menu up.
    ShowContact(kZhang, kColleagues);
    // An event holds the command's code, the contacts, their groups, the number carried by the
    // item's id and the tree's value. Commands without a number send -1002 there: MOVE20 gives
    // code 9 with 20, ID_QUILLO_INFO code 4 with -1002.
    const struct {
        const wchar_t* id;
        std::vector<MenuEvent> events;
    } cases[] = {
        {L"ID_QUILLO_SENDMSG", {{0, {kZhang}, {kColleagues}, -1002, 1}}},
        {L"ID_QUILLO_INFO", {{4, {kZhang}, {kColleagues}, -1002, 1}}},
        {L"ID_QUILLO_CHGNICK", {{6, {kZhang}, {kColleagues}, -1002, 1}}},
        {L"MOVE20", {{9, {kZhang}, {kColleagues}, 20, 1}}},
        {L"COPY30", {{8, {kZhang}, {kColleagues}, 30, 1}}},
        {L"ID_QUILLO_GROUPMGR_MOVE", {}},  // the parent of the move items
        {L"ID_QUILLO_GROUPMGR_COPY", {}},
        {L"INVITE77", {{11, {kZhang}, {kColleagues}, 77, 1}}},
        {L"ID_QUILLO_DELBUDDY", {{13, {kZhang}, {kColleagues}, -1002, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Choose(c.id), c.events) << RecordingCallback::Utf8(c.id);

    // Opened on the search tree the value is 0; a group node's selection carries the group.
    menu.Show(CContactMenu::kGroup, {GroupNode(kFamily)}, 1, kStatusNone);
    // A group node stands in the selection with contact 0 and its own id as the group.
    EXPECT_EQ(Choose(L"ID_QUILLO_RENAMEGROUP"), (std::vector<MenuEvent>{{19, {0}, {kFamily}, -1002, 0}}));
    // A menu made later, as the search tree's is, takes no command of the menu that shows.
    {
        // Created before the other menu is shown and never initialised. One choice must still
        // cause exactly one event, and the inner scope destroys this object before the last part,
        // which shows that its end leaves the other menu working.
        CContactMenu searchMenu;
        ShowContact(kZhang, kColleagues);
        EXPECT_EQ(Choose(L"ID_QUILLO_INFO"), (std::vector<MenuEvent>{{4, {kZhang}, {kColleagues}, -1002, 1}}));
    }
    // The selection is a copy: the contact's node going while the menu is open changes nothing of it.
    ShowContact(kZhang, kColleagues);
    controller.OnContactChanged(kZhang, 2);
    EXPECT_EQ(Choose(L"ID_QUILLO_SENDMSG"), (std::vector<MenuEvent>{{0, {kZhang}, {kColleagues}, -1002, 1}}));
}

TEST_F(ContactMenu, TheOpenContactMenuWithItsMoveSubMenuAndTheGroupMenuLookAsDrawn) {
    UseBoxFont();
    ShowContact(kZhang, kColleagues);
    // Down to the group management (the keys pass over the drawn separators), into it, into its move entry.
    std::vector<UINT> keys(9, VK_DOWN);
    keys.insert(keys.end(), {VK_RIGHT, VK_RIGHT});
    ExpectMatchesReference(GrabOpenMenu(keys, 3), "contact_menu_move");
    menu.Show(CContactMenu::kGroup, {GroupNode(kColleagues)}, 0, kStatusNone);
    // Without keys the menu stays at its top level.
    ExpectMatchesReference(GrabOpenMenu({}, 1), "group_menu");
    // Ending a menu from outside chooses nothing, so neither picture may have sent an event.
    EXPECT_TRUE(menuEvents.empty());
}

TEST_F(ContactMenu, RunTimeCommandIdsAreParsedWithChecks) {
    // The number is optional and may be negative, but it must be all digits after the sign and fit
    // an int: 2147483647 passes, 2147483648 does not. The code is expected even when the number is
    // bad, as for MOVE1x with 9; only an unknown id gives -1002. The smallest int is written as a
    // subtraction because 2147483648 is no int literal.
    const struct {
        const wchar_t* id;
        bool ok;
        int code;
        int group;
    } cases[] = {
        {L"ID_QUILLO_FOLD", true, 21, -1002},  {L"ID_QUILLO_BLACKLIST", true, 26, -1002},
        {L"MOVE12", true, 9, 12},              {L"COPY-3", true, 8, -3},
        {L"INVITE77", true, 11, 77},           {L"MOVE", true, 9, -1002},
        {L"INVITE", true, 11, -1002},          {L"MOVE1x", false, 9, -1002},
        {L"MOVE 1", false, 9, -1002},          {L"COPY-", false, 8, -1002},
        {L"MOVE2147483647", true, 9, 2147483647}, {L"MOVE2147483648", false, 9, -1002},
        {L"COPY-2147483648", true, 8, -2147483647 - 1}, {L"MOVE99999999999999999999", false, 9, -1002},
        {L"OTHER", false, -1002, -1002},       {L"", false, -1002, -1002},
    };
    for (const auto& c : cases) {
        // Zero differs from both the -1002 of an unknown id and the codes in the table, so a
        // result that was not written shows up.
        int code = 0, group = 0;
        EXPECT_EQ(menu.ParseCommand(c.id, code, group), c.ok) << RecordingCallback::Utf8(c.id);
        EXPECT_EQ(code, c.code) << RecordingCallback::Utf8(c.id);
        // After a failed parse the group is not compared; a caller may use it only when the result
        // is true.
        if (c.ok) {
            EXPECT_EQ(group, c.group) << RecordingCallback::Utf8(c.id);
        }
    }
    // A malformed number reaches nothing.
    ShowContact(kZhang, kColleagues);
    menuEvents.clear();
    CContactMenu::OnCommand(L"MOVE1x");
    CContactMenu::OnCommand(L"INVITEabc");
    EXPECT_TRUE(menuEvents.empty());
}

}  // namespace
}  // namespace quillo::test
