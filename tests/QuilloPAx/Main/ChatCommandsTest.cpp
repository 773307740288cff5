// The main object's chat commands: the container's ComOpenChatDialog, OpenChatDialog and file answers, and the
// contact menus' send-message, send-SMS, send-file and multi-party commands, each reaching the conversations
// module with the contact the core finds for the id (or with the container's "MultiChatIndentify"); and the
// contact menus' other commands, each reaching the page module that carries it out.
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"

#include <algorithm>
#include <map>

#include "ChatCommandModules.h"
#include "ShellTest.h"

namespace quillo::test {
namespace {

using Lines_ = std::vector<std::wstring>;

// Types 1 and 2 look the contact up and open its chat, while 3 and 4 take the id as a chat number
// without a lookup. Other types, tried here with 0 and 5, return false and reach no page.
TEST_F(ChatCommandsTest, TheContainerOpensAndRaisesChatsByIdAndType) {
    struct Case {
        const wchar_t* id;
        int type;
        bool result;
        Lines_ lines;
    };
    // An unknown contact stops after the lookup and gives false. For type 3 the text abc turns
    // into chat 0 and is still passed on with the result true.
    const Case cases[] = {
        {L"360000101", 1, true, {Find(L"360000101"), L"Conversations.OpenChatDialog(101, 0, 0, 0, \"\")"}},
        {L"360000101", 2, true, {Find(L"360000101"), L"Conversations.OpenChatDialog(101, 0, 0, 0, \"\")"}},
        {L"360009999", 1, false, {Find(L"360009999")}},
        {L"7", 3, true, {L"Conversations.ShowMultiChatDialog(7)"}},
        {L"12", 4, true, {L"Conversations.ShowMultiChatDialog(12)"}},
        {L"abc", 3, true, {L"Conversations.ShowMultiChatDialog(0)"}},
        {L"360000101", 0, false, {}},
        {L"360000101", 5, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type));
        fake.ClearLines();
        EXPECT_EQ(Main().ComOpenChatDialog(c.id, c.type), c.result);
        EXPECT_EQ(Lines(), c.lines);
    }

    // OpenChatDialog takes type 1 only, with the SMS flag and the text for the input.
    fake.ClearLines();
    // Three calls leave three lines: a lookup and a chat for the first, and a lookup alone for the
    // unknown id. The call with type 2 leaves none, so the type is checked before the lookup.
    Main().OpenChatDialog(L"360000101", 1, true, L"你好");
    Main().OpenChatDialog(L"360000101", 2, false, L"");
    Main().OpenChatDialog(L"360009999", 1, false, L"");
    EXPECT_EQ(Lines(), (Lines_{Find(L"360000101"), L"Conversations.OpenChatDialog(101, 1, 0, 0, \"你好\")",
                               Find(L"360009999")}));
}

// The answer goes through four steps: find the contact, find its open chat, raise that chat, then
// accept or refuse the offer there. A step that finds nothing ends the chain.
TEST_F(ChatCommandsTest, TheContainersFileAnswerRaisesTheChatWithTheContactAndAnswersItsOffer) {
    struct Case {
        const wchar_t* id;
        int openChat;
        bool accept;
        Lines_ lines;
    };
    // The last number of FileLinkCommand is the answer, 1 for accept and 0 for refuse. The final
    // row has a chat set up, yet FindByContact is not reached because the contact is unknown.
    const Case cases[] = {
        {L"360000101", 7, true,
         {Find(L"360000101"), L"Conversations.FindByContact(101)", L"Conversations.ShowMultiChatDialog(7)",
          L"Conversations.FileLinkCommand(7, 1)"}},
        {L"360000101", 7, false,
         {Find(L"360000101"), L"Conversations.FindByContact(101)", L"Conversations.ShowMultiChatDialog(7)",
          L"Conversations.FileLinkCommand(7, 0)"}},
        // No chat with the contact, or no such contact: nothing is answered.
        {L"360000101", 0, true, {Find(L"360000101"), L"Conversations.FindByContact(101)"}},
        {L"360009999", 7, true, {Find(L"360009999")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept);
        // Scripts what FindByContact answers for this row, so it has to be set before AcceptFile
        // runs.
        chats.openChat = c.openChat;
        fake.ClearLines();
        Main().AcceptFile(c.id, 0, c.accept, L"");
        EXPECT_EQ(Lines(), c.lines);
    }
}

// The items' contact ids and block marks come from the contact data of the trees.
struct Item : TBaseContactData {
    // The block mark defaults to 0, not blocked. The tests pass 7 for the blocked contact.
    explicit Item(int32_t id, int32_t blocked = 0) : m_id(id), m_blocked(blocked) {}
    int32_t GetId() const override { return m_id; }
    int32_t IsBlocked() const override { return m_blocked; }
    // Derived from the id so that expected lines can be worked out: 101 gives the service number
    // 36101 and the mobile number 138101.
    std::wstring GetServiceNo() const override { return L"36" + std::to_wstring(m_id); }
    std::wstring GetMobileNo() const override { return L"138" + std::to_wstring(m_id); }
    int32_t m_id;
    int32_t m_blocked;
};
// A contact group that owns its member list and hands out a pointer to it, so the group must
// outlive whoever holds the pointer. Its id 5 is what the delete and add-friend rows expect as the
// group number.
struct Group : TBaseGroupData {
    Members* GetMembers() override { return &members; }
    int32_t GetId() const override { return 5; }
    const std::wstring* GetName() const override { return &name; }
    Members members;
    std::wstring name = L"同事";
};

// Commands 0, 1 and 2 open a plain, SMS or file chat with the first selected contact. Commands 23
// and 25 open one chat with the whole selection, the second of them for files.
TEST_F(ChatCommandsTest, SendCommandsOfTheContactMenusOpenTheChatWithTheFirstContactOrAllOfThem) {
    TreeItem zhang, li;
    zhang.contact = std::make_shared<Item>(101);
    li.contact = std::make_shared<Item>(102);
    const std::vector<TreeItem> selection{zhang, li};
    TreeItem group;
    group.kind = TreeItem::kGroup;
    const std::vector<TreeItem> groupOnly{group};

    fake.ClearLines();
    const std::vector<TreeItem> zhangOnly{zhang};
    // These five calls produce the five expected lines in this order. The calls after them, with
    // no selection, a group node or a single contact for a multi-party chat, must add nothing.
    for (int command : {0, 1, 2, 23, 25}) Main().OnMenuEvent(command, &selection, -1, 1);
    Main().OnMenuEvent(0, nullptr, -1, 1);
    Main().OnMenuEvent(0, &groupOnly, -1, 1);
    // A multi-party chat needs two contacts.
    Main().OnMenuEvent(23, &zhangOnly, -1, 1);
    Main().OnMenuEvent(25, &zhangOnly, -1, 1);
    Main().OnMenuEvent(25, nullptr, -1, 1);
    EXPECT_EQ(Lines(), (Lines_{L"Conversations.OpenChatDialog(101, 0, 0, 0, \"\")",
                               L"Conversations.OpenChatDialog(101, 1, 0, 0, \"\")",
                               L"Conversations.OpenChatDialog(101, 0, 1, 0, \"\")",
                               L"Conversations.OpenMultiChatDialog(101 102, 0)",
                               L"Conversations.OpenMultiChatDialog(101 102, 1)"}));
}

// Commands 16 and 18 filter the group's members, show the selection frame with those left, and
// open a chat with what comes back.
TEST_F(ChatCommandsTest, GroupChatAndFileCommandsOfferTheGroupsReachableContactsAndOpenWhatIsChosen) {
    // Away, online and busy contacts that are not blocked are offered; offline, hidden, SMS-only, waiting,
    // blocked and status-less ones are not.
    auto group = std::make_shared<Group>();
    // 101, 102 and 103 are the ones that pass. 105 has the same code as 101 but is blocked below,
    // and 109 has no entry, so it gets the code for a missing status.
    chats.status = {{101, 8}, {102, 1}, {103, 32}, {104, 1024}, {105, 8}, {106, 2048}, {107, 256}, {108, 4096}};
    for (int32_t id : {101, 102, 103, 104, 105, 106, 107, 108, 109})
        group->members.push_back(std::make_shared<Item>(id, id == 105 ? 7 : 0));
    TreeItem member;  // a contact node: its group is the one it sits under
    // Member 3 is contact 104, which is not offered itself. The offer is therefore built from the
    // group the node sits under and not from the selected contact.
    member.contact = group->members[3];
    member.group = group;
    const std::vector<TreeItem> selection{member};

    struct Case {
        // One menu command with the scripted answer of the selection frame and the chat line that
        // should follow.
        int command;
        bool confirm;
        std::vector<int32_t> pick;
        const wchar_t* opened;  // null: nothing opens
    };
    // The number of contacts chosen picks the dialog: two or more open a multi-party chat, one
    // opens an ordinary chat, and none opens nothing. With confirm false the picked contacts must
    // be ignored. Command 18 sets the file flag in either dialog.
    const Case cases[] = {
        {16, true, {101, 103}, L"Conversations.OpenMultiChatDialog(101 103, 0)"},
        {18, true, {101, 102, 103}, L"Conversations.OpenMultiChatDialog(101 102 103, 1)"},
        {16, true, {102}, L"Conversations.OpenChatDialog(102, 0, 0, 0, \"\")"},
        {18, true, {103}, L"Conversations.OpenChatDialog(103, 0, 1, 0, \"\")"},
        {16, true, {}, nullptr},
        {16, false, {101, 102}, nullptr},
        {18, false, {101, 102}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        chats.confirm = c.confirm;
        chats.pick = c.pick;
        fake.ClearLines();
        Main().OnMenuEvent(c.command, &selection, -1, 1);
        // The frame opens in each row with the same three contacts. Its first argument is 1 for
        // the file command 18 and 0 for 16.
        Lines_ expected{L"Contacts.SelectContactsWith(" + std::to_wstring(c.command == 18) + L", 101 102 103)"};
        if (c.opened) expected.push_back(c.opened);
        EXPECT_EQ(Lines(), expected);
    }

    // Without a node nothing opens.
    fake.ClearLines();
    // With a null selection the frame is not shown either, so the log stays empty.
    Main().OnMenuEvent(16, nullptr, -1, 1);
    EXPECT_EQ(Lines(), Lines_{});
}

// The sizes lie around the limit: 31 contacts pass without a box, while 32 and 40 bring one. The
// box only informs, and the selection frame still gets the complete list.
TEST_F(ChatCommandsTest, AGroupOf32ReachableContactsIsToldTheLimitAndStillOffersThemAll) {
    for (size_t size : {31, 32, 40}) {
        SCOPED_TRACE(size);
        auto group = std::make_shared<Group>();
        chats.status.clear();
        // Ids run from 201 to 200 + size, each with status 8, so the filter removes none of them
        // and the size is the number offered.
        for (int32_t id = 201; id < 201 + static_cast<int32_t>(size); ++id) {
            group->members.push_back(std::make_shared<Item>(id));
            chats.status[id] = 8;
        }
        TreeItem node;
        node.kind = TreeItem::kGroup;
        node.group = group;
        const std::vector<TreeItem> selection{node};
        std::vector<std::wstring> boxes;
        qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* box) {
            boxes.push_back(box->get_root()->find_child(4)->get_text());
            box->get_root()->find_child(2)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 2, 0);
        });
        // The frame is answered with a cancel, so no chat line follows and the log holds just the
        // offer.
        chats.confirm = false;
        fake.ClearLines();
        Main().OnMenuEvent(16, &selection, -1, 1);
        // The hook captures the boxes vector of this pass by reference, so it is removed before
        // that vector goes out of scope.
        qquilloui::SetModalHook(nullptr);
        EXPECT_EQ(boxes, size >= 32 ? std::vector<std::wstring>{L"您最多能选择31个联系人"} : std::vector<std::wstring>{});
        const Lines_ lines = Lines();
        ASSERT_EQ(lines.size(), 1u);
        // Counts contacts by spaces: one after the comma and one between neighbouring ids. For 32
        // contacts that is 1 + 31 = 32, so the count equals the size.
        EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), L' '), static_cast<long>(size)) << lines[0];
    }
}

// The contact menus' other commands reach the page that carries them out with the item's contact or group, the
// target group and the tree the rename starts in; without an item those that need one do nothing.
TEST_F(ChatCommandsTest, TheOtherContactMenuCommandsReachTheirPagesWithTheItemAndTheTargetGroup) {
    // The contact node carries its group as well, because some commands take the group from the
    // item instead of the number passed.
    auto group = std::make_shared<Group>();
    TreeItem contact, groupNode;
    contact.contact = std::make_shared<Item>(101);
    contact.group = group;
    groupNode.kind = TreeItem::kGroup;
    groupNode.group = group;
    const std::vector<TreeItem> onContact{contact}, onGroup{groupNode};
    // One command with its selection, target group and value, and the page line it should lead to.
    struct Case {
        int command;
        const std::vector<TreeItem>* items;
        int groupId, value;
        Lines_ lines;
    };
    // The source of the group differs by command. 8 and 9 use the number passed, here 7, and 10
    // uses the item's own group 5. 14 also uses the item's group, and without an item it passes -1
    // although 3 was given; 22 takes the 9 passed. A contact command on a group node, such as 4,
    // does nothing, and 7 and 26 reach no page.
    const Case cases[] = {
        {4, &onContact, -1, 1, {L"Contacts.ShowPersonalInfo(101)"}},
        {4, &onGroup, -1, 1, {}},
        {5, &onContact, -1, 1, {L"SmsHistory.ShowHistory(101)"}},
        {6, &onContact, -1, 1, {L"Contacts.BeginEdit(1, 0)"}},
        {19, &onGroup, -1, 0x100, {L"Contacts.BeginEdit(0, 0)"}},
        {7, &onContact, -1, 1, {}},
        {8, &onContact, 7, 1, {L"Contacts.Copy(contact 101, 7)"}},
        {9, &onContact, 7, 1, {L"Contacts.Move(contact 101, 7)"}},
        {10, &onContact, -1, 1, {L"Contacts.DeleteFrom(contact 101, 5)"}},
        {12, &onContact, -1, 1, {L"Contacts.ShowInviteFriend(138101)"}},
        {13, &onContact, -1, 1, {L"Contacts.DeleteWithConfirmation(contact 101, 1)"}},
        {20, &onGroup, -1, 1, {L"Contacts.DeleteWithConfirmation(group, 2)"}},
        {14, &onContact, -1, 1, {L"Contacts.ShowAddFriend(5, 36101, 138101)"}},
        {22, &onContact, 9, 1, {L"Contacts.ShowAddFriend(9, 36101, 138101)"}},
        {14, &onGroup, -1, 1, {L"Contacts.ShowAddFriend(5, , )"}},
        {14, nullptr, 3, 1, {L"Contacts.ShowAddFriend(-1, , )"}},
        {15, nullptr, -1, 1, {L"Contacts.ShowAddGroup"}},
        {21, nullptr, -1, 1, {L"Contacts.CollapseAllGroups"}},
        {26, &onContact, -1, 1, {}},
    };
    // The commands that need an item, each called without one. Commands 14, 15 and 21 are missing
    // here because they work with a null selection, as the table shows.
    for (int command : {4, 5, 6, 8, 9, 10, 12, 13, 20}) {
        fake.ClearLines();
        Main().OnMenuEvent(command, nullptr, -1, 1);
        EXPECT_EQ(Lines(), Lines_{}) << command;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fake.ClearLines();
        Main().OnMenuEvent(c.command, c.items, c.groupId, c.value);
        EXPECT_EQ(Lines(), c.lines);
    }
}

// An invitation to a group offers the selected contacts, or all of a selected contact group, that can answer one and
// are not blocked, at most 32: a box tells of the rest.
TEST_F(ChatCommandsTest, AnInvitationToAGroupOffersTheInvitableContactsUpTo32) {
    auto group = std::make_shared<Group>();
    // 101, 102, 103 and 108 can be invited. Codes 256 and 2048 pass here although the chat
    // commands above do not offer them, so the two filters must stay separate. 105 is blocked and
    // 109 has no status.
    chats.status = {{101, 8}, {102, 1}, {103, 256}, {104, 1024}, {105, 8}, {106, 4096}, {107, 8192}, {108, 2048}};
    for (int32_t id : {101, 102, 103, 104, 105, 106, 107, 108, 109})
        group->members.push_back(std::make_shared<Item>(id, id == 105 ? 7 : 0));
    TreeItem groupNode;
    groupNode.kind = TreeItem::kGroup;
    groupNode.group = group;
    const std::vector<TreeItem> onGroup{groupNode};
    std::vector<TreeItem> picked;
    for (const auto& member : group->members) {
        TreeItem item;
        item.contact = member;
        picked.push_back(item);
    }
    // Reversed so that the order of the selection differs from the order in the group. The second
    // expected line must follow the selection.
    std::reverse(picked.begin(), picked.end());
    fake.ClearLines();
    Main().OnMenuEvent(11, &onGroup, 4001, 1);
    Main().OnMenuEvent(11, &picked, 4001, 1);
    // The same selection with group 4002, for which HasGroup answers false, so the third call adds
    // no line.
    Main().OnMenuEvent(11, &picked, 4002, 1);  // not a group of the user's
    EXPECT_EQ(Lines(), (Lines_{L"Groups.InviteContacts(4001, 101 102 103 108)",
                               L"Groups.InviteContacts(4001, 108 103 102 101)"}));

    // The limit counts differently from the chat limit above: 32 is still fine without a box, and
    // 33 brings the box and loses one contact.
    for (size_t size : {32, 33}) {
        SCOPED_TRACE(size);
        auto big = std::make_shared<Group>();
        chats.status.clear();
        for (int32_t id = 201; id < 201 + static_cast<int32_t>(size); ++id) {
            big->members.push_back(std::make_shared<Item>(id));
            chats.status[id] = 8;
        }
        TreeItem node;
        node.kind = TreeItem::kGroup;
        node.group = big;
        const std::vector<TreeItem> selection{node};
        std::vector<std::wstring> boxes;
        // Records the box's text and presses its button, as in the chat limit test. It too must be
        // removed before the vector it captures goes away.
        qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* box) {
            boxes.push_back(box->get_root()->find_child(4)->get_text());
            box->get_root()->find_child(2)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 2, 0);
        });
        fake.ClearLines();
        Main().OnMenuEvent(11, &selection, 4001, 1);
        qquilloui::SetModalHook(nullptr);
        EXPECT_EQ(boxes, size > 32 ? std::vector<std::wstring>{L"您最多只能邀请32位好友 ！"} : std::vector<std::wstring>{});
        const Lines_ lines = Lines();
        ASSERT_EQ(lines.size(), 1u);
        // One space after the comma and 31 between the ids make 32 for both sizes, so with 33
        // contacts the list was cut to the limit.
        EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), L' '), 32) << lines[0];  // 32 ids
    }
}

// The group tree's commands go to the groups module with the selection (none for a null vector).
TEST_F(ChatCommandsTest, GroupMenuCommandsReachTheGroupsModule) {
    // The default item is enough here, because the recording module logs the number of items and
    // not what they are.
    TreeItem node;
    const std::vector<TreeItem> one{node};
    fake.ClearLines();
    Main().OnMenuCommand(7, &one);
    // A null selection must arrive as an empty vector, which the log shows as the count 0.
    Main().OnMenuCommand(10, nullptr);
    EXPECT_EQ(Lines(), (Lines_{L"Groups.OnMenuCommand(7, 1)", L"Groups.OnMenuCommand(10, 0)"}));
}

}  // namespace
}  // namespace quillo::test
