// The group tree on the fake core in an offscreen window: what each kind of group and member row shows, the
// order of the rows, the count handed to the panel and the re-placing of a member whose role changed.
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterPanel.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/PersonPainters.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterTree.h"
#include "QuilloPAx/biz/Cluster/ClusterTreeEvent.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/biz/Cluster/ClusterRecords.h"
#include "tests/QuilloPAx/biz/MenuEntries.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/fakezq/FakeZqCore.h"

#include <qwin32.h>

#include <functional>
#include <string>
#include <vector>

namespace quillo::test {
namespace {

// The panel's group tree in a test window: portraits on picture controls that their rows draw, as the main panel
// shows them.
class FakeClusterPanel : public IClusterPanel {
public:
    ns_quillo_ui::itree* GetGroupTree() override { return tree; }
    // The picture control is made once for a node and kept on it, so a second portrait for the
    // same group swaps the bitmap instead of adding another control. It is created under the root
    // of the tree's window and then tied to the node, where RowsShowEachKindOfGroupAndMember looks
    // for it. Without a factory or a bitmap the call changes nothing.
    void SetGroupPortrait(HTREEITEM node, HBITMAP portrait) override {
        if (!factory || !portrait) return;
        ns_quillo_ui::icontrol* picture = tree->get_item_control(node);
        if (!picture) {
            picture = factory->create_control(tree->get_control()->get_window()->get_root(), "picture", "");
            tree->set_item_control(node, picture);
        }
        picture->set_bitmap(portrait, ns_quillo_ui::kImageFitCentred);
    }
    void SetGroupCount(int count) override { groupCount = count; }
    void RelayoutDrawer() override { ++relayouts; }

    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::itree* tree = nullptr;
    // Starts at -1, which no count of groups can be, so a count that was not handed over differs
    // from a count of zero.
    int groupCount = -1;
    int relayouts = 0;
};

// The description ends in the group's number, so 5001 gets 简介5001 and a description on the wrong
// row would be noticed.
FakeZqCore::PGroupRecord Group(int32_t handle, uint32_t number, const std::wstring& name, uint8_t identity) {
    FakeZqCore::PGroupRecord r = GroupRecord(handle, number, name, identity);
    r.introduce = L"简介" + std::to_wstring(number);
    return r;
}

// Runs the real controller and tree against the fake core and the fake panel. Core records go in
// first, the load events make the controller read them, and Attach turns the result into rows that
// Rows() prints as text. A test that changes a record afterwards has to pass the matching event or
// attach again before it reads the rows.
class ClusterTreeTest : public PaxUi {
protected:
    // The order matters: the core is filled before the load events that read it, and the panel is
    // registered and its painter set before Attach builds the rows.
    void SetUp() override {
        PaxUi::SetUp();
        PinyinTable::Init();
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        // Handles 10 to 15 go with the numbers 5001 to 5006; the core's calls use the handle, the
        // tree's lookups the number. The fourth argument runs through the identities: owner (1),
        // administrator (2), member (3), pending (4) and dissolved (5). Group 15 has an empty
        // name, so its row has to fall back to the number 5006.
        core.pgroups = std::vector<FakeZqCore::PGroupRecord>{
            Group(10, 5001, L"自己的群", 1), Group(11, 5002, L"管理的群", 2), Group(12, 5003, L"加入的群", 3),
            Group(13, 5004, L"申请中", 4),   Group(14, 5005, L"已解散", 5),   Group(15, 5006, L"", 3)};
        // The last two arguments are the role, on the same scale as a group's identity, and
        // whether the member is online. The administrator is offline here and the two plain
        // members are online, so the expected order shows that presence outranks role.
        core.pgroupMembers[10] = {MemberRecord(10, 100, L"我", 1, true), MemberRecord(10, 101, L"管理员甲", 2, false),
                                  MemberRecord(10, 102, L"成员乙", 3, true),
                                  MemberRecord(10, 103, L"成员周", 3, true)};
        core.pgroupMembers[11] = {MemberRecord(11, 110, L"群主丙", 1, false), MemberRecord(11, 111, L"我", 2, true),
                                  MemberRecord(11, 112, L"成员戊", 3, false)};
        core.pgroupMembers[12] = {MemberRecord(12, 120, L"路人", 3, false)};
        // The signed-in user is member 100 in one group and member 111 in the other, so 111 gets
        // the number that the personal record below carries.
        core.FindPGroupMember(111)->sid = L"360100";
        // Each group has its own colour, so a portrait on the wrong row would change the reference
        // picture: handle 10 gives qRgb(40, 120, 200) and handle 15 gives qRgb(240, 120, 50).
        for (int32_t group = 10; group <= 15; ++group)
            core.groupPortraits[group] = {group, images::PlainPng(40, 40, qRgb(40 * (group - 9), 120, 200 - 30 * (group - 10)))};
        // These handles say which member is the user in groups 10 and 11. Group 12 gets no such
        // handle, so its one member is not shown as self.
        core.pgroupPersonal[10].myMemberHandle = 100;
        core.pgroupPersonal[11].myMemberHandle = 111;
        core.personal = FakeZqCore::Personal{};
        core.personal->sid = L"360100";
        window = Show(Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,240,400\"/>", 240, 400)), 300, 100);
        panel.tree = Find(window, 1)->get_tree();
        panel.factory = factory;
        // The main panel's painters and their images.
        LoadSharedImages(installDir.wstring());
        panel.tree->set_painter(&painter);
        ClusterPanel::Set(&panel);
        // Handle 0 comes first and stands for the list of groups; the three calls after it cover
        // the groups that were given members. Groups 13 to 15 have none and get no call.
        controller.GroupLoadStatusChanged({0, 1});
        controller.GroupLoadStatusChanged({10, 2});
        controller.GroupLoadStatusChanged({11, 2});
        controller.GroupLoadStatusChanged({12, 2});
        tree.Attach(&controller);
    }
    // The tree lets go of the controller before the controller is emptied, and the registered
    // panel is withdrawn because it is a member of this fixture and dies with it.
    void TearDown() override {
        tree.Detach();
        controller.Clear();
        ClusterPanel::Set(nullptr);
        FreeSharedImages();
        PaxUi::TearDown();
    }

    // The rows as users read them: a group's text and status icon; a member's name, presence icon, role and self
    // flag; members indented.
    std::vector<std::wstring> Rows() {
        std::vector<std::wstring> rows;
        for (HTREEITEM group = panel.tree->get_child(TVI_ROOT); group; group = panel.tree->get_next_sibling(group)) {
            const TreeItem* item = tree.GetItem(group);
            rows.push_back(panel.tree->get_item_text(group) + Icon(item->data.statusIcon));
            for (HTREEITEM node = panel.tree->get_child(group); node; node = panel.tree->get_next_sibling(node)) {
                const TreeItemData& data = tree.GetItem(node)->data;
                int image = -1, selected = -1;
                // The presence icon is read from the tree node and the rest from the item's data,
                // so the text covers both what was handed to the control and what the tree keeps
                // for the row.
                panel.tree->get_item_images(node, &image, &selected);
                rows.push_back(L"  " + data.contact.name + Icon(image) + Icon(data.roleIcon) +
                               (data.roleText.empty() ? L"" : L" " + data.roleText) + (data.self ? L" self" : L""));
            }
        }
        return rows;
    }
    // Every non-empty result begins with a space so that callers can simply append it. A negative
    // index gives nothing, the owner's icon gives " [owner]", and an index outside the four named
    // ones gives its number, such as " #7".
    std::wstring Icon(int index) {
        if (index < 0) return L"";
        const std::vector<std::pair<int, const wchar_t*>> names{
            {tree.GetOwnerIcon(), L"owner"},     {tree.GetAdminIcon(), L"admin"},
            {tree.GetRequestIcon(), L"request"}, {tree.GetDeletedIcon(), L"deleted"}};
        for (const auto& [icon, name] : names)
            if (icon == index) return std::wstring(L" [") + name + L"]";
        return L" #" + std::to_wstring(index);
    }

    FakeZqCore core;
    FakeCoreLink link;
    person_tree_painter painter{true};
    FakeClusterPanel panel;
    CClusterController controller;
    // Plain pointers to sinks that the tree was given to own, the newest last. They are for use
    // while the tree is attached.
    std::vector<CClusterTreeEvent*> sinks;
    // Declared after the controller, the panel and the sinks, so it is destroyed before them. The
    // factory passed here notes each sink before handing it over, which is how the menu tests
    // reach it.
    CClusterTree tree{[this] {
        auto sink = std::make_unique<CClusterTreeEvent>();
        sinks.push_back(sink.get());
        return sink;
    }};
    ns_quillo_ui::iwindow* window = nullptr;
};

TEST_F(ClusterTreeTest, RowsShowEachKindOfGroupAndMember) {
    // The two presence icons are read from rows whose state is known instead of being written as
    // numbers: the first member of group 10 is the online user, the last the offline
    // administrator. ASSERT_NE guards the comparison below, since with equal icons a wrong
    // presence would pass.
    int online = -1, offline = -1, ignored = -1;
    const HTREEITEM first = panel.tree->get_child(panel.tree->get_child(TVI_ROOT));
    HTREEITEM last = first;
    while (panel.tree->get_next_sibling(last)) last = panel.tree->get_next_sibling(last);
    panel.tree->get_item_images(first, &online, &ignored);
    panel.tree->get_item_images(last, &offline, &ignored);
    const std::wstring on = L" #" + std::to_wstring(online), off = L" #" + std::to_wstring(offline);
    ASSERT_NE(online, offline);
    // Groups come by identity and then by name, with 5006 ahead of 加入的群. Members come online
    // first, then by role: in 管理的群 the offline owner follows the online administrator but precedes
    // the offline plain member.
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{
                          L"自己的群",
                          L"  我" + on + L" [owner] 超级管理员 self",
                          L"  成员乙" + on,
                          L"  成员周" + on,
                          L"  管理员甲" + off + L" [admin] 管理员",
                          L"管理的群",
                          L"  我" + on + L" [admin] 管理员 self",
                          L"  群主丙" + off + L" [owner] 超级管理员",
                          L"  成员戊" + off,
                          L"5006",
                          L"加入的群",
                          L"  路人" + off,
                          L"申请中 [request]",
                          L"已解散 [deleted]",
                      }));
    // The pending and the dissolved group are counted too.
    EXPECT_EQ(panel.groupCount, 6);
    EXPECT_GT(panel.relayouts, 0);
    EXPECT_EQ(tree.GetItem(panel.tree->get_child(TVI_ROOT))->data.secondText, L"简介5001");
    // The lookup gives the core's handle 10, not the number 5001 that users see.
    EXPECT_EQ(tree.GetNodeGroupId(first), 10);
    for (HTREEITEM group = panel.tree->get_child(TVI_ROOT); group; group = panel.tree->get_next_sibling(group))
        EXPECT_NE(panel.tree->get_item_control(group), nullptr) << panel.tree->get_item_text(group);
    // FindGroupItem takes the number, so handle 10 becomes 5001 and handle 11 becomes 5002. The
    // two groups are opened so that the picture holds member rows as well.
    for (int32_t group : {10, 11}) panel.tree->expand(tree.FindGroupItem(5001 + group - 10).node, true);
    UseBoxFont();
    ExpectMatchesReference(Grab(window), "cluster_tree");
}

TEST_F(ClusterTreeTest, GroupRowsHoldTheirPortraitAndDescriptionWithoutOverlapping) {
    for (uint32_t number : {5001u, 5002u}) panel.tree->expand(tree.FindGroupItem(static_cast<int>(number)).node, true);
    // Every shown row in order: a group row must hold the painter's framed portrait (its centre +-22) and its
    // second description line (its top + 48); member rows keep the tree's height; no row overlaps the one before.
    int groups = 0, members = 0, previousBottom = 0;
    for (HTREEITEM group = panel.tree->get_child(TVI_ROOT); group; group = panel.tree->get_next_sibling(group)) {
        std::vector<HTREEITEM> rows{group};
        // Members of a closed group are not shown and have no place to check, so they are left
        // out.
        if (panel.tree->get_item_state(group) & ns_quillo_ui::kNodeExpanded)
            for (HTREEITEM node = panel.tree->get_child(group); node; node = panel.tree->get_next_sibling(node))
                rows.push_back(node);
        for (HTREEITEM node : rows) {
            RECT r{};
            // Without a rectangle r would stay zeroed and the bounds below would mean nothing, so
            // the test ends here.
            ASSERT_TRUE(panel.tree->get_item_rect(node, &r));
            EXPECT_GE(r.top, previousBottom);
            previousBottom = r.bottom;
            if (node == group) {
                ++groups;
                // The portrait needs a height of 44 and the description 48, so the second bound
                // decides. A row from 100 to 148 has its centre at 124 and holds the portrait from
                // 102 to 146.
                const int centre = r.top + (r.bottom - r.top) / 2;
                EXPECT_LE(r.top, centre - 22) << panel.tree->get_item_text(node);
                EXPECT_GE(r.bottom, centre + 22) << panel.tree->get_item_text(node);
                EXPECT_GE(r.bottom, r.top + 48) << panel.tree->get_item_text(node);
            } else {
                ++members;
                EXPECT_EQ(r.bottom - r.top, 20);
            }
        }
    }
    // The totals show that the loops really visited the rows. The seven members are four of group
    // 10 and three of group 11; the member of group 12 stays out because that group is closed.
    EXPECT_EQ(groups, 6);
    EXPECT_EQ(members, 7);
}

TEST_F(ClusterTreeTest, WithoutAPersonalRecordNoRowIsSelf) {
    // Only the tree is rebuilt while the controller keeps its loaded members, so the self flag has
    // to be worked out anew when the rows are made.
    core.pgroupPersonal.clear();
    tree.Detach();
    tree.Attach(&controller);
    for (const std::wstring& row : Rows()) EXPECT_EQ(row.find(L"self"), std::wstring::npos) << row;
}

// Sends events straight to the tree's sink, with the menu and the message box replaced by
// recorders. A test selects rows, sends an event and compares the menu text, the boxes or the
// calls that reached the core.
class ClusterMenuTest : public ClusterTreeTest {
protected:
    void SetUp() override {
        ClusterTreeTest::SetUp();
        // A box is recorded as its style number, a space and its text. The answer 2 does not
        // confirm anything, which ChosenCommandsActOnTheSelectedNode relies on when it expects no
        // call to the core.
        ClusterHost::Get().messageBox = [this](HWND, const std::wstring& text, const std::wstring&, UINT style) {
            boxes.push_back(std::to_wstring(style) + L" " + text);
            return 2;
        };
        for (HTREEITEM group = panel.tree->get_child(TVI_ROOT); group; group = panel.tree->get_next_sibling(group))
            panel.tree->expand(group, true);
        // Several rows can then be selected at once, as the case "several" and the activation test
        // need.
        panel.tree->set_multi_select(true);
    }
    // The menu handler and the host's message box are global and hold references into this
    // fixture, so both are reset before it goes away.
    void TearDown() override {
        qwin32::SetMenuTrackHandler(nullptr);
        ClusterHost::Get() = ClusterHost{};
        ClusterTreeTest::TearDown();
    }
    HTREEITEM GroupRow(uint32_t number) { return tree.FindGroupItem(static_cast<int>(number)).node; }
    // Takes the member's handle but the group's number: MemberRow(102, 5001) is 成员乙 in the group
    // with handle 10.
    HTREEITEM MemberRow(int32_t member, uint32_t number) {
        return tree.FindContactItem(member, static_cast<int>(number));
    }
    // The old selection is dropped first; the state bit is then set row by row, which leaves the
    // earlier rows of the list selected.
    void Select(std::initializer_list<HTREEITEM> nodes) {
        panel.tree->select(nullptr);
        for (HTREEITEM node : nodes) panel.tree->set_item_state(node, ns_quillo_ui::kNodeSelected,
                                                               ns_quillo_ui::kNodeSelected);
    }
    // Uses the newest sink, because a test may have detached and attached the tree since SetUp.
    void Event(unsigned id, WPARAM wparam, LPARAM lparam = 0) {
        int result = 0;
        sinks.back()->on_event(id, wparam, lparam, result, panel.tree->get_control());
    }
    // Right-clicks the selection with the command chosen (none: dismissed); the menu file and its entries, or
    // "none" when no menu was shown.
    std::wstring RightClick(const std::wstring& choose = L"") {
        std::wstring shown = L"none";
        // The handler runs in place of the menu's own tracking, so the key and the entries are
        // read while the menu exists. If the sink shows no menu, the handler does not run and
        // shown stays "none".
        qwin32::SetMenuTrackHandler([&](HMENU menu, UINT, POINT, HWND) {
            shown = sinks.back()->GetMenu().GetKey() + L": ";
            // The ids without their common "ID_".
            const std::wstring entries = Describe(menu);
            // At "ID_" the index moves on by two and the loop's own step passes the third
            // character, so "-ID_CLUSTER_SENDSMS" becomes "-CLUSTER_SENDSMS" and the mark in front
            // survives.
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries.compare(i, 3, L"ID_") == 0) i += 2;
                else shown += entries[i];
            // Zero tells the caller that no entry was chosen; otherwise the menu manager turns the
            // command's name into the id that the menu would return.
            return choose.empty() ? 0u : static_cast<UINT>(CMenuManager::Instance().GetCommandId(choose));
        });
        Event(ns_quillo_ui::kEventTreeRightClick, 0);
        return shown;
    }
    std::vector<std::wstring> boxes;
};

TEST_F(ClusterMenuTest, EachRoleGetsItsMenu) {
    const std::wstring all = L"CLUSTER_WEB CLUSTER_HISTORY CLUSTER_SETINFO |";
    struct Case {
        const char* name;
        // A function and not a list of rows, because the tree is attached again after this table
        // is filled and the row handles from before would no longer hold.
        std::function<std::vector<HTREEITEM>()> selection;
        std::wstring menu;
    };
    // A minus marks a greyed entry and square brackets enclose a submenu. Sending text messages
    // and inviting are open to the owner alone, a pending group greys sending as well, and the
    // submenu for managing members depends on the roles of both the user and the member clicked.
    const std::vector<Case> cases{
        {"blank", [] { return std::vector<HTREEITEM>{}; }, L"ClusterBlankMenu.xml: CREATE_CLUSTER SEARCH_CLUSTER"},
        {"owner's group", [&] { return std::vector{GroupRow(5001)}; },
         L"clusterMenu.xml: CLUSTER_SENDMSG CLUSTER_SENDSMS CLUSTER_INVITE | " + all +
             L" CLUSTER_DELETE CLUSTER_QUIT | CREATE_CLUSTER SEARCH_CLUSTER"},
        {"administered group", [&] { return std::vector{GroupRow(5002)}; },
         L"clusterMenu.xml: CLUSTER_SENDMSG -CLUSTER_SENDSMS -CLUSTER_INVITE | " + all +
             L" CLUSTER_QUIT | CREATE_CLUSTER SEARCH_CLUSTER"},
        {"joined group", [&] { return std::vector{GroupRow(5003)}; },
         L"clusterMenu.xml: CLUSTER_SENDMSG -CLUSTER_SENDSMS -CLUSTER_INVITE | " + all +
             L" CLUSTER_QUIT | CREATE_CLUSTER SEARCH_CLUSTER"},
        {"pending group", [&] { return std::vector{GroupRow(5004)}; },
         L"clusterMenu.xml: CLUSTER_REJOIN | -CLUSTER_SENDMSG -CLUSTER_SENDSMS -CLUSTER_INVITE | " + all +
             L" CLUSTER_QUIT | CREATE_CLUSTER SEARCH_CLUSTER"},
        {"owner on an administrator", [&] { return std::vector{MemberRow(101, 5001)}; },
         L"clusterMemberMenu.xml: CLUSTERMEMBER_SENDMSG CLUSTERMEMBER_ADDBUDY CLUSTERMEMBER_INFO "
         L"CLUSTERMEMBER_HISTORY | CLUSTER_MANEGER[-SET_ADMIN CANCEL_ADMIN SET_OWNER DELETE_MEMBER]"},
        {"owner on a member", [&] { return std::vector{MemberRow(102, 5001)}; },
         L"clusterMemberMenu.xml: CLUSTERMEMBER_SENDMSG CLUSTERMEMBER_ADDBUDY CLUSTERMEMBER_INFO "
         L"CLUSTERMEMBER_HISTORY | CLUSTER_MANEGER[SET_ADMIN -CANCEL_ADMIN SET_OWNER DELETE_MEMBER]"},
        {"administrator on the owner", [&] { return std::vector{MemberRow(110, 5002)}; },
         L"clusterMemberMenu.xml: CLUSTERMEMBER_SENDMSG CLUSTERMEMBER_ADDBUDY CLUSTERMEMBER_INFO "
         L"CLUSTERMEMBER_HISTORY |"},
        {"administrator on a member known as a stranger", [&] { return std::vector{MemberRow(112, 5002)}; },
         L"clusterMemberMenu.xml: CLUSTERMEMBER_SENDMSG CLUSTERMEMBER_ADDBUDY CLUSTERMEMBER_INFO "
         L"CLUSTERMEMBER_HISTORY | CLUSTER_MANEGER[-SET_ADMIN -CANCEL_ADMIN -SET_OWNER DELETE_MEMBER]"},
        {"owner on a member who is a friend", [&] { return std::vector{MemberRow(103, 5001)}; },
         L"clusterMemberMenu.xml: CLUSTERMEMBER_SENDMSG -CLUSTERMEMBER_ADDBUDY CLUSTERMEMBER_INFO "
         L"CLUSTERMEMBER_HISTORY | CLUSTER_MANEGER[SET_ADMIN -CANCEL_ADMIN SET_OWNER DELETE_MEMBER]"},
        {"member on a member", [&] { return std::vector{MemberRow(120, 5003)}; },
         L"clusterMemberMenu.xml: CLUSTERMEMBER_SENDMSG CLUSTERMEMBER_ADDBUDY CLUSTERMEMBER_INFO "
         L"CLUSTERMEMBER_HISTORY"},
        {"self", [&] { return std::vector{MemberRow(111, 5002)}; },
         L"clusterMemberSelfMenu.xml: CLUSTERMEMBERSELF_INFO CLUSTERMEMBERSELF_NICKNAME CLUSTERMEMBERSELF_HISTORY"},
        {"several", [&] { return std::vector{MemberRow(101, 5001), MemberRow(102, 5001)}; }, L"none"},
    };
    // Member 103 is filed as a friend, 112 as a stranger, the others not at all: only the friend's entry for adding
    // is greyed.
    core.contactGroups = std::vector<FakeZqCore::ContactGroup>{{1, L"同事"}};
    FakeZqCore::ContactRecord friendRecord, strangerRecord;
    friendRecord.contactId = 71;
    friendRecord.groupIds = {1};
    strangerRecord.contactId = 72;
    strangerRecord.groupIds = {kStrangerGroupId};
    core.contacts = {friendRecord, strangerRecord};
    // The contact controller is one shared instance, so it is emptied before this load and again
    // after the cases, which keeps these two contacts out of other tests.
    CContactController::Instance().Clear();
    CContactController::Instance().Load();
    core.FindPGroupMember(103)->contactId = 71;
    core.FindPGroupMember(112)->contactId = 72;
    // Loaded again as after a new sign-in, since a member's contact is read when the member is first loaded.
    tree.Detach();
    controller.Clear();
    for (const _ZqPGroupLoadStatusArgs& load :
         {_ZqPGroupLoadStatusArgs{0, 1}, {10, 2}, {11, 2}, {12, 2}})
        controller.GroupLoadStatusChanged(load);
    tree.Attach(&controller);
    // Attach made new rows, so the groups opened in SetUp have to be opened again.
    for (HTREEITEM group = panel.tree->get_child(TVI_ROOT); group; group = panel.tree->get_next_sibling(group))
        panel.tree->expand(group, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.tree->select(nullptr);
        for (HTREEITEM node : c.selection()) {
            // A missing row would otherwise leave nothing selected and bring up the blank menu,
            // hiding the real cause.
            ASSERT_NE(node, nullptr);
            panel.tree->set_item_state(node, ns_quillo_ui::kNodeSelected, ns_quillo_ui::kNodeSelected);
        }
        EXPECT_EQ(RightClick(), c.menu);
    }
    // Reading the menu's state files no member as a contact.
    EXPECT_EQ(core.Count(L"ZqFindOrCreateContactByPGMember"), 0u);
    CContactController::Instance().Clear();
    // A member the core no longer knows as a person: no menu.
    core.personal.reset();
    Select({MemberRow(101, 5001)});
    EXPECT_EQ(RightClick(), L"none");
}

TEST_F(ClusterMenuTest, ChosenCommandsActOnTheSelectedNode) {
    struct Case {
        HTREEITEM node;
        std::wstring command, box;
    };
    // Row handles can be stored here because the tree is not rebuilt. Member 102 serves three
    // cases in a row since each box is declined and its role and membership stay as they were.
    const std::vector<Case> cases{
        {MemberRow(102, 5001), L"ID_SET_ADMIN", L"68 确认设置成员乙为管理员吗？"},
        {MemberRow(101, 5001), L"ID_CANCEL_ADMIN", L"68 确认取消管理员甲的管理员身份吗？"},
        {MemberRow(102, 5001), L"ID_DELETE_MEMBER", L"68 确认要删除群用户成员乙吗？"},
        {MemberRow(102, 5001), L"ID_SET_OWNER", L"68 是否确认成员乙（360102）为超级管理员，如确认后，您将成为该群的普通群用户。"},
        {GroupRow(5003), L"ID_CLUSTER_QUIT", L"68 确认要退出群：加入的群（5003）吗？"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.command));
        boxes.clear();
        Select({c.node});
        RightClick(c.command);
        // Ends the test when no box came up, since boxes[0] is read next.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.box);
    }
    EXPECT_EQ(core.Count(L"ZqSetMemberPermission"), 0u);
    EXPECT_EQ(core.Count(L"ZqQuitPGroup"), 0u);
}

TEST_F(ClusterMenuTest, DoubleClicksAndActivateOpenWhatTheRowNames) {
    core.SetResult("ZqFindOrCreateContactByPGMember", 0);
    core.FindPGroupMember(102)->contactId = 55;
    Event(ns_quillo_ui::kEventTreeDoubleClick, reinterpret_cast<WPARAM>(MemberRow(102, 5001)));
    EXPECT_EQ(core.Count(L"ZqFindOrCreateContactByPGMember(1, 102)"), 1u);
    // With two rows selected, activating one of them opens nothing, although a double click on a
    // single member did.
    Select({MemberRow(101, 5001), MemberRow(102, 5001)});
    Event(ns_quillo_ui::kEventTreeActivate, reinterpret_cast<WPARAM>(MemberRow(101, 5001)));
    EXPECT_EQ(core.Count(L"ZqFindOrCreateContactByPGMember(1, 101)"), 0u);
    // The user's own row opens no chat either.
    Select({MemberRow(100, 5001)});
    Event(ns_quillo_ui::kEventTreeActivate, reinterpret_cast<WPARAM>(MemberRow(100, 5001)));
    EXPECT_EQ(core.Count(L"ZqFindOrCreateContactByPGMember(1, 100)"), 0u);
}

TEST_F(ClusterMenuTest, ANicknameEditSendsExactlyAndShowsARefusal) {
    // The two policies differ so that swapped arguments would show. The call has to carry both
    // along unchanged beside the new name: agent 1, group 10, member 100, the name, then 2 and 1.
    core.pgroupPersonal[10].smsPolicy = 2;
    core.pgroupPersonal[10].msgPolicy = 1;
    // The edit must begin first, as the end event brings just the text and not the member it
    // belongs to.
    tree.BeginEdit(*tree.GetItem(MemberRow(100, 5001)));
    core.ClearLines();
    Event(ns_quillo_ui::kEventTreeEditEnd, reinterpret_cast<WPARAM>(L"新名片"), 0);
    EXPECT_EQ(core.Count(L"ZqUpdatePGroupPersonalInfo(1, 10, 100, \"新名片\", 2, 1)"), 1u);
    // The refusal arrives after the call was sent, so the box can appear only once the pending
    // request is completed with an error.
    ASSERT_TRUE(core.CompleteAsync(L"ZqUpdatePGroupPersonalInfo", 50232403));
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"16 输入有误，请重新输入！"});
}

TEST_F(ClusterTreeTest, ARoleChangeReplacesTheMemberRow) {
    // The core's record is changed before the event, which names the member but not the new role.
    // 成员周 then moves from behind 成员乙 to the front of it, while the offline administrator stays
    // last.
    core.FindPGroupMember(103)->identity = 2;
    const _ZqPGroupMemberChangedItem changed{103, 1};
    controller.OnMemberChanged({&changed, 1});
    const std::vector<std::wstring> rows = Rows();
    ASSERT_GE(rows.size(), 5u);
    // Only the start of the row is compared, up to the space before the icon: two spaces, three
    // characters and one space make six. The icon's number is left out.
    EXPECT_EQ(rows[2].substr(0, 6), L"  成员周 ");
    EXPECT_NE(rows[2].find(L"[admin] 管理员"), std::wstring::npos);
    EXPECT_EQ(rows[3].substr(0, 6), L"  成员乙 ");
    EXPECT_EQ(rows[4].substr(0, 7), L"  管理员甲 ");
}

TEST_F(ClusterTreeTest, TheRootBuildsTheTreeAtLoginOnlyWithAPanel) {
    // The fixture's own tree leaves the panel first, so that the root's tree does not share it. At
    // the end the panel is registered and the tree attached again, the state that TearDown
    // expects.
    tree.Detach();
    CCluster& root = CCluster::Instance();
    root.LoadData();
    ASSERT_NE(root.GetTree(), nullptr);
    root.Clear();
    EXPECT_EQ(root.GetTree(), nullptr);
    ClusterPanel::Set(nullptr);
    root.LoadData();
    EXPECT_EQ(root.GetTree(), nullptr);
    root.Clear();
    ClusterPanel::Set(&panel);
    tree.Attach(&controller);
}

}  // namespace
}  // namespace quillo::test
