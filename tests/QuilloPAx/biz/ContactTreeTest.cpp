// The main contact tree on the fixture: the root order, each node's texts and icon, the group counts and the
// panel's counts, and how it follows additions, removals, presence changes, renames and in-place edits without a
// contact shown twice, misplaced or left after it is gone.
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "tests/QuilloPAx/biz/ContactTreeFixture.h"

namespace quillo::test {
namespace {

using Rows = std::vector<std::wstring>;

class ContactTree : public ContactTrees {
protected:
    void Open() {
        MakeWindow();
        controller.Load();
        tree.Attach(&controller);
    }
    Rows Root() { return TreeRows(tree, Tree(1), false); }
    Rows All() { return TreeRows(tree, Tree(1)); }
    HTREEITEM GroupNode(int32_t id) { return tree.FindGroupItem(id).node; }

    CContactTree tree;
};

TEST_F(ContactTree, FillsFromTheControllerInTheListsOrderWithTextsIconsAndCounts) {
    Open();
    EXPECT_EQ(All(), (Rows{
                         L"阿一 [在线] #1",
                         L"阿二 [离开] #0",
                         L"家人",
                         L"朋友 (1/2)",
                         L"  赵六 [在线] #7",  // blocked: icon 7 although online
                         L"  李四 [离线] #4",
                         L"同事 (1/3)",
                         L"  张三 [在线] 加油 #1",
                         L"  李四 [离线] #4",  // the second node of a contact in two groups
                         L"  王五 [离线] #4",
                         L"陌生人 (1/1)",
                         L"  路人 #1",  // a chat friend: no status text, no mood
                     }));
    EXPECT_EQ(tree.GetTopLevelCount(), 2);
    EXPECT_EQ(tree.GetStrangerCount(), 1);
    EXPECT_EQ(panel.counts, std::make_pair(controller.GetOnlineCount(), 7));
    EXPECT_GT(panel.relayouts, 0);
    // Group nodes head their rows; records know their kind and group.
    const TreeItem* group = tree.GetItem(GroupNode(kColleagues));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->kind, TreeItem::kGroup);
    EXPECT_EQ(group->data.kind, TreeItemData::kGroup);
    EXPECT_EQ(Tree(1)->get_item_style(GroupNode(kColleagues)), ns_quillo_ui::kTreeGroupRow);
    const TreeItem* li = tree.GetItem(tree.FindContactItem(kLi, kFriends));
    ASSERT_TRUE(li);
    EXPECT_EQ(TreeItemGroupId(*li), kFriends);
    EXPECT_EQ(li->data.kind, TreeItemData::kContact);
}

TEST_F(ContactTree, StrangersComeAndGoAfterTheLastGroupAndTheRootKeepsItsLayout) {
    Open();
    // The last stranger takes the strangers node with it.
    controller.OnContactChanged(kStranger, 2);
    EXPECT_EQ(Root(), (Rows{L"阿一 [在线] #1", L"阿二 [离开] #0", L"家人", L"朋友 (1/2)", L"同事 (1/3)"}));
    EXPECT_EQ(tree.GetStrangerCount(), 0);
    // The first one to arrive makes it again after child 4: two ungrouped contacts and three groups.
    controller.OnContactChanged(kStranger, 1);
    EXPECT_EQ(Root(), (Rows{L"阿一 [在线] #1", L"阿二 [离开] #0", L"家人", L"朋友 (1/2)", L"同事 (1/3)",
                            L"陌生人 (1/1)"}));
    // A contact without a group goes to the root in its place; a new group among the groups.
    core.contacts.push_back(Contact(200, L"阿三", {}, 0));
    controller.OnContactChanged(200, 1);
    const _ZqContactGroupChangedArgs added{40, L"客户", 1};
    controller.OnContactGroupChanged(added);
    EXPECT_EQ(Root(), (Rows{L"阿一 [在线] #1", L"阿二 [离开] #0", L"阿三 [离线] #4", L"家人", L"客户", L"朋友 (1/2)",
                            L"同事 (1/3)", L"陌生人 (1/1)"}));
    // Removing a non-stranger leaves the strangers node; removing a group removes its node.
    controller.OnContactChanged(kAyi, 2);
    const _ZqContactGroupChangedArgs removed{40, L"客户", 2};
    controller.OnContactGroupChanged(removed);
    EXPECT_EQ(Root(), (Rows{L"阿二 [离开] #0", L"阿三 [离线] #4", L"家人", L"朋友 (1/2)", L"同事 (1/3)",
                            L"陌生人 (1/1)"}));
    EXPECT_EQ(tree.GetTopLevelCount(), 2);
}

TEST_F(ContactTree, AChangedContactIsReplacedInEachOfItsGroupsAndStaysSelectedWhereItWas) {
    Open();
    Tree(1)->expand(GroupNode(kColleagues), true);
    Tree(1)->select(tree.FindContactItem(kLi, kColleagues));
    core.FindContact(kLi)->presence = 400;
    CoreChanged(kLi);
    EXPECT_EQ(All(), (Rows{L"阿一 [在线] #1", L"阿二 [离开] #0", L"家人", L"朋友 (2/2)",
                           L"  李四 [在线] #1", L"  赵六 [在线] #7", L"同事 (2/3)", L"  李四 [在线] #1",
                           L"  张三 [在线] 加油 #1", L"  王五 [离线] #4", L"陌生人 (1/1)", L"  路人 #1"}));
    const HTREEITEM colleagues = tree.FindContactItem(kLi, kColleagues);
    EXPECT_TRUE(Tree(1)->get_item_state(colleagues) & ns_quillo_ui::kNodeSelected);
    EXPECT_FALSE(Tree(1)->get_item_state(tree.FindContactItem(kLi, kFriends)) & ns_quillo_ui::kNodeSelected);

    // Leaving one of two groups keeps the other node and the contact's entry.
    core.FindContact(kLi)->groupIds = {kColleagues};
    CoreChanged(kLi);
    ASSERT_TRUE(tree.FindContactNodes(kLi));
    EXPECT_EQ(tree.FindContactNodes(kLi)->size(), 1u);
    EXPECT_TRUE(tree.IsContactInGroup(kLi, kColleagues));
    EXPECT_FALSE(tree.IsContactInGroup(kLi, kFriends));
    // Removed altogether, both its records go (the sanitizer build sees any double free or leak).
    core.FindContact(kLi)->groupIds = {kColleagues, kFriends};
    CoreChanged(kLi);
    controller.OnContactChanged(kLi, 2);
    EXPECT_EQ(tree.FindContactNodes(kLi), nullptr);
    EXPECT_EQ(Tree(1)->get_count(), 10);
    // A record for an id the controller does not hold is ignored.
    tree.OnContactChanges({{0, 999, -1}, {2, 999, -1}, {1, 999, -1}});
    EXPECT_EQ(Tree(1)->get_count(), 10);
}

TEST_F(ContactTree, ARenamedGroupMovesWithItsContactsAndKeepsItsExpansion) {
    Open();
    Tree(1)->expand(GroupNode(kColleagues), true);
    const _ZqContactGroupChangedArgs renamed{kColleagues, L"阿组", 3};
    controller.OnContactGroupChanged(renamed);
    EXPECT_EQ(All(), (Rows{L"阿一 [在线] #1", L"阿二 [离开] #0", L"阿组 (1/3)", L"  张三 [在线] 加油 #1",
                           L"  李四 [离线] #4", L"  王五 [离线] #4", L"家人", L"朋友 (1/2)", L"  赵六 [在线] #7",
                           L"  李四 [离线] #4", L"陌生人 (1/1)", L"  路人 #1"}));
    EXPECT_TRUE(Tree(1)->get_item_state(GroupNode(kColleagues)) & ns_quillo_ui::kNodeExpanded);
    EXPECT_TRUE(tree.HasExpandedGroup());
    tree.CollapseAll();
    EXPECT_FALSE(tree.HasExpandedGroup());
}

TEST_F(ContactTree, AnEndedEditFindsItsNodeAgainByIdsOrNothingWhenItIsGone) {
    Open();
    const TreeItem zhang = *tree.GetItem(tree.FindContactItem(kZhang, kColleagues));
    tree.BeginEdit(zhang);
    // The node is re-placed meanwhile: its record is freed and a new one made.
    core.FindContact(kZhang)->presence = 100;
    CoreChanged(kZhang);
    const TreeItem* found = tree.TakeEditedItem();
    ASSERT_TRUE(found);
    EXPECT_EQ(found, tree.GetItem(tree.FindContactItem(kZhang, kColleagues)));
    EXPECT_EQ(found->data.contact.status, L" [离开]");
    EXPECT_EQ(tree.TakeEditedItem(), nullptr);  // taken once

    tree.BeginEdit(*tree.GetItem(GroupNode(kFamily)));
    EXPECT_EQ(tree.GetGroupNameBeforeEdit(), L"家人");
    const _ZqContactGroupChangedArgs removed{kFamily, L"家人", 2};
    controller.OnContactGroupChanged(removed);
    EXPECT_EQ(tree.TakeEditedItem(), nullptr);
}

TEST_F(ContactTree, TheTreeLooksTheSameBeforeAndAfterAPresenceChangeExceptTheContactsRow) {
    UseBoxFont();
    Open();
    for (int32_t group : {kColleagues, kFriends}) Tree(1)->expand(GroupNode(group), true);
    ExpectMatchesReference(Grab(window), "contact_tree");
    core.FindContact(kWang)->presence = 400;
    CoreChanged(kWang);
    ExpectMatchesReference(Grab(window), "contact_tree_wang_online");
    core.FindContact(kWang)->presence = 0;
    CoreChanged(kWang);
    ExpectMatchesReference(Grab(window), "contact_tree");
}

TEST_F(ContactTree, AWatchedContactsPresenceChangeReachesTheHostFlaggedOnceItCameOnlineAfterTheLoadFlood) {
    CConfigManager::GetCurUserConfig().SetStringNoSave(L"Setting", L"OnlineNotifyType", L"2");  // watched contacts only
    CConfigManager::GetCurUserConfig().SetStringNoSave(L"CUserConfig", L"m_setContactOnlineNeedNotify", L"u103,u104");
    CUserConfig::Instance().LoadOnlineNotifySet();
    Open();
    const auto wang = [](bool cameOnline) {
        return L"1 " + CContactTree::ContactStateDocument(L"360000103", L"u103", L"王五", cameOnline);
    };
    core.FindContact(kWang)->presence = 400;  // within 40 s of the load: not flagged
    CoreChanged(kWang);
    core.FindContact(kWang)->presence = 0;
    CoreChanged(kWang);
    core.FindContact(kWang)->impresa = L"忙";  // no presence or relation change: nothing
    CoreChanged(kWang);
    core.FindContact(kZhang)->presence = 100;  // not watched
    CoreChanged(kZhang);
    core.FindContact(kZhao)->presence = 100;  // watched but blocked
    CoreChanged(kZhao);
    QtUiEnvironment::Ticks().Advance(CContactController::kNoticesArmDelayMs);
    InputScript::Pump();
    ASSERT_TRUE(controller.NoticesArmed());
    core.FindContact(kWang)->presence = 400;
    CoreChanged(kWang);
    // Re-placing its group later announces nothing again.
    const _ZqContactGroupChangedArgs renamed{kColleagues, L"阿组", 3};
    controller.OnContactGroupChanged(renamed);
    EXPECT_EQ(stateChanges, (std::vector<std::wstring>{wang(false), wang(false), wang(true)}));
    CConfigManager::GetCurUserConfig().SetStringNoSave(L"Setting", L"OnlineNotifyType", L"0");
}

// Records what a tree does with its event sink.
class RecordingSink : public CBaseTree::EventSink {
public:
    explicit RecordingSink(std::vector<std::string>& log) : m_log(log) {}
    ~RecordingSink() override { m_log.push_back("deleted"); }
    void on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol*) override {
        m_log.push_back("event " + std::to_string(message));
    }
    void Attach(CBaseTree* tree) override { m_log.push_back(tree ? "attach" : "attach null"); }
    void Detach() override { m_log.push_back("detach"); }

private:
    std::vector<std::string>& m_log;
};

TEST_F(ContactTree, TheEventSinkHearsTheTreeControlFromAttachToDetach) {
    std::vector<std::string> log;
    CContactTree withSink([&log] { return std::make_unique<RecordingSink>(log); });
    MakeWindow();
    controller.Load();
    withSink.Attach(&controller);
    Find(window, 1)->get_event_source()->fire(ns_quillo_ui::kEventTreeDoubleClick, 0, 0);
    withSink.Detach();
    Find(window, 1)->get_event_source()->fire(ns_quillo_ui::kEventTreeDoubleClick, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"attach", "event 3379", "detach", "deleted"}));
    EXPECT_EQ(Tree(1)->get_count(), 0);
}

TEST_F(ContactTree, TheStateDocumentEscapesWhatTheContactsNamesHold) {
    EXPECT_EQ(CContactTree::ContactStateDocument(L"360001", L"u1", L"张三", true),
              L"<contactlist>\r\n<contact fid=\"360001\" uid=\"u1\" name=\"张三\" chgflag=\"1\"/>\r\n"
              L"</contactlist>\r\n");
    const std::wstring hostile =
        CContactTree::ContactStateDocument(L"1\"2", L"u<x>", L"a\" chgflag=\"1\"/><contact name=\"&", false);
    EXPECT_EQ(hostile.find(L"<contact name"), std::wstring::npos);
    EXPECT_NE(hostile.find(L"chgflag=\"0\""), std::wstring::npos);
    EXPECT_NE(hostile.find(L"&amp;"), std::wstring::npos);
    EXPECT_NE(hostile.find(L"&lt;x&gt;"), std::wstring::npos);
}

}  // namespace
}  // namespace quillo::test
