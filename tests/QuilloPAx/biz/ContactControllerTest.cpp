/*
 * Checks the contact controller on a fake core: how it files contacts into sorted groups, which
 * change records it sends, and when it raises notices or asks the core again. A test edits the
 * core's records first and then passes the matching event, since the controller reads the new
 * values from the core while handling it. Subscribers write the change batches into one list of
 * strings, so their order across groups and contacts can be compared. Timers run on a fake clock
 * that the tests move by hand.
 */
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/BuddyManage/ContactOrder.h"
#include "QuilloPAx/biz/BuddyManage/TContactGroup.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/fakezq/FakeZqCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using quillo::test::FakeZqCore;

// The fixture's list: groups b组 (12), A组 (11) and 1组 (13) in the core's order; 张三 online in A组, 李四 offline
// in A组 and b组, 王五 in no group, a chat friend and a pending buddy.
class ContactControllerTest : public ::testing::Test {
protected:
    // The table has to be ready before contacts are loaded, because their names are put in order;
    // once for the suite is enough.
    static void SetUpTestSuite() { PinyinTable::Init(); }

    void SetUp() override {
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        // Neither the ids nor the names are in sorted order, so the sorted list seen after Load
        // cannot be just the core's order.
        core.contactGroups = std::vector<FakeZqCore::ContactGroup>{{12, L"b组"}, {11, L"A组"}, {13, L"1组"}};
        core.contacts = {Contact(4097, L"张三", {11}, 400), Contact(4098, L"李四", {11, 12}, 0),
                         Contact(4099, L"王五", {}, 0), Contact(4100, L"赵六", {}, 400),
                         Contact(4101, L"钱七", {13}, 0)};
        core.contacts[0].mobileNo = L"13800000001";
        // Kind 3 files 赵六 under strangers although he has no group, while 王五, also without one,
        // goes to the ungrouped. Status 0 leaves 钱七 pending, yet he is still listed in his group
        // 13.
        core.contacts[3].relationKind = 3;
        core.contacts[4].relationStatus = 0;
        // Each notice becomes one string of type, text, title and value; the picture is ignored.
        ContactHost::Get().popupLadderWindow = [this](int type, const std::wstring& info, const std::wstring& title,
                                                      const std::shared_ptr<Gdiplus::Image>&,
                                                      const std::wstring& value) {
            notices.push_back(std::to_wstring(type) + L" " + info + L" " + title + L" " + value);
        };
    }

    // The hook is global and refers to this fixture, so it must not outlive the test.
    void TearDown() override { ContactHost::Get().popupLadderWindow = nullptr; }

    // The service number and the user id follow from the contact id, so 4101 gets 360004101 and
    // u4101. Later tests change presence alone and leave basicPresence as it was set here.
    static FakeZqCore::ContactRecord Contact(int32_t id, const std::wstring& nickname, std::vector<int32_t> groups,
                                             int32_t presence) {
        FakeZqCore::ContactRecord r;
        r.contactId = id;
        r.nickname = nickname;
        r.sid = std::to_wstring(360000000 + id);
        r.userId = L"u" + std::to_wstring(id);
        r.groupIds = std::move(groups);
        r.presence = presence;
        r.basicPresence = presence;
        return r;
    }

    // Loads and subscribes a recorder of both batches: "G kind id mask" and "C kind id mask", one line per record.
    void LoadAndSubscribe() {
        controller.Load();
        groupConnection = controller.ConnectChangeEx([this](CSignalSlot::GroupChanges changes) {
            for (const auto& c : changes) Record(L"G", c.kind, c.id, c.mask);
        });
        controller.ConnectChange([this](CSignalSlot::ContactChanges changes) {
            for (const auto& c : changes) {
                Record(L"C", c.kind, c.id, c.mask);
                // A removal arrives while the contact is still held.
                if (c.kind == 1) heldAtRemoval = controller.FindContact(c.id) != nullptr;
            }
        });
        records.clear();
    }

    // "G 2 11 2" is a change (kind 2) of group 11 with mask 2. Kind 0 is an addition, or with id 0
    // a reset, and kind 1 a removal; both carry the mask -1.
    void Record(const wchar_t* what, int kind, int id, int mask) {
        records.push_back(std::wstring(what) + L" " + std::to_wstring(kind) + L" " + std::to_wstring(id) + L" " +
                          std::to_wstring(mask));
    }

    std::vector<std::wstring> GroupNames() const {
        std::vector<std::wstring> names;
        for (const auto& g : controller.GetGroupList()) names.push_back(*g->GetName());
        return names;
    }

    // The group must be held, since the result of FindGroup is used without a check.
    std::vector<int32_t> Members(int32_t groupId) const {
        std::vector<int32_t> ids;
        for (const auto& m : *controller.FindGroup(groupId)->GetMembers()) ids.push_back(m->GetId());
        return ids;
    }

    // Sends a batch of one. The item is a local, so it is valid for the length of the call.
    void ContactsInfoChanged(int32_t id, int32_t change) {
        const _ZqContactsInfoItem item{id, change};
        controller.UpdateContactList(1, &item);
    }

    // Moving the clock does not run a timer by itself; the pump after it lets those that are due
    // fire. Tests stop one millisecond short of a delay and then add the last one to pin the exact
    // moment.
    void PassTime(unsigned ms) {
        ticks.Advance(ms);
        quillo::test::PumpOnce();
    }

    // The program's clock (the Qt environment's), so that timers of other tests stay on it.
    quillo::test::FakeTicks& ticks = quillo::test::QtUiEnvironment::Ticks();
    // The core and the link are declared before the controller, so they are still there while it
    // is destroyed.
    FakeZqCore core;
    quillo::test::FakeCoreLink link;
    CContactController controller;
    boost::signals2::scoped_connection groupConnection;
    std::vector<std::wstring> records;
    std::vector<std::wstring> notices;
    bool heldAtRemoval = false;
};

TEST_F(ContactControllerTest, LoadFilesGroupsAndContactsAndSubscribersStartWithAReset) {
    // Load returns the number of contacts, the pending one and the stranger included. The two
    // built-in groups come first in the list and the core's groups follow by name.
    EXPECT_EQ(controller.Load(), 5);
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"未分组", L"陌生人", L"1组", L"A组", L"b组"}));
    EXPECT_EQ(Members(11), (std::vector<int32_t>{4097, 4098}));  // online first
    EXPECT_EQ(Members(12), (std::vector<int32_t>{4098}));
    EXPECT_EQ(Members(kUngroupedGroupId), (std::vector<int32_t>{4099}));
    EXPECT_EQ(Members(kStrangerGroupId), (std::vector<int32_t>{4100}));
    EXPECT_EQ(controller.FindGroup(11)->GetOnlineCount(), 1);
    // Only the contact still waiting for an answer has to be asked about.
    EXPECT_EQ(controller.RefreshList(), (std::vector<int32_t>{4101}));
    // Records taken from the core have to be given back, so none may remain after the load.
    EXPECT_EQ(core.liveRecords, 0);

    groupConnection = controller.ConnectChangeEx([this](CSignalSlot::GroupChanges changes) {
        for (const auto& c : changes) Record(L"G", c.kind, c.id, c.mask);
    });
    controller.ConnectChange([this](CSignalSlot::ContactChanges changes) {
        for (const auto& c : changes) Record(L"C", c.kind, c.id, c.mask);
    });
    EXPECT_EQ(records, (std::vector<std::wstring>{L"G 0 0 -1", L"C 0 0 -1"}));

    // The lookups over the loaded list.
    std::wstring name;
    // The index leaves out the two built-in groups: 1组 is 0, A组 is 1 and b组 is 2. An unknown group
    // gives 3, the position after the last.
    EXPECT_EQ(controller.GetGroupIndex(11), 1);
    EXPECT_EQ(controller.GetGroupIndex(99), 3);
    EXPECT_EQ(controller.GetGroupAt(2, name), 12);
    EXPECT_EQ(name, L"b组");
    EXPECT_EQ(controller.FindGroupIdByName(L"陌生人"), kStrangerGroupId);
    EXPECT_EQ(controller.FindGroupIdByName(L""), kNoParentGroupId);
    EXPECT_EQ(controller.GetContactIndexInGroup(11, 4098), 1);
    EXPECT_EQ(controller.GetContactIndexInGroup(12, 4097), -1);
    EXPECT_EQ(controller.GetContactIndexInGroup(99, 4097), -1);
}

TEST_F(ContactControllerTest, AddedAndRemovedContactsReachSubscribersWithTheirGroupCounts) {
    LoadAndSubscribe();
    core.contacts.push_back(Contact(4102, L"孙八", {11, 13}, 400));
    // The kinds of the core's event differ from those in the records: here 1 adds and 2 removes,
    // while subscribers see 0 for an addition and 1 for a removal.
    controller.OnContactChanged(4102, 1);
    // For an addition the groups' new counts go out before the contact. A removal turns this
    // round, so the contact is reported first, while it can still be looked up.
    EXPECT_EQ(records, (std::vector<std::wstring>{L"G 2 11 2", L"G 2 13 2", L"C 0 4102 -1"}));
    EXPECT_EQ(controller.FindGroup(13)->GetOnlineCount(), 1);

    records.clear();
    controller.OnContactChanged(4102, 2);
    EXPECT_EQ(records, (std::vector<std::wstring>{L"C 1 4102 -1", L"G 2 11 2", L"G 2 13 2"}));
    EXPECT_TRUE(heldAtRemoval);
    EXPECT_FALSE(controller.FindContact(4102));
    EXPECT_EQ(Members(13), (std::vector<int32_t>{4101}));
    EXPECT_EQ(controller.FindGroup(13)->GetOnlineCount(), 0);

    // Unknown ids and other kinds change nothing.
    records.clear();
    controller.OnContactChanged(4200, 1);
    controller.OnContactChanged(4200, 2);
    controller.OnContactChanged(4097, 3);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(controller.GetContactCount(), 5u);
    EXPECT_EQ(core.liveRecords, 0);
}

TEST_F(ContactControllerTest, GroupEventsAddRenameAndRemoveGroups) {
    LoadAndSubscribe();
    // The last field is the kind of event: 1 adds, 2 removes and 3 renames. The new name 0组 sorts
    // in front of 1组.
    const _ZqContactGroupChangedArgs added{14, L"0组", 1};
    controller.OnContactGroupChanged(added);
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"未分组", L"陌生人", L"0组", L"1组", L"A组", L"b组"}));

    // A rename moves the group to its new place in the order but keeps its members.
    const _ZqContactGroupChangedArgs renamed{13, L"z组", 3};
    controller.OnContactGroupChanged(renamed);
    EXPECT_EQ(GroupNames(), (std::vector<std::wstring>{L"未分组", L"陌生人", L"0组", L"A组", L"b组", L"z组"}));
    EXPECT_EQ(Members(13), (std::vector<int32_t>{4101}));

    const _ZqContactGroupChangedArgs removed{11, nullptr, 2};
    controller.OnContactGroupChanged(removed);
    EXPECT_FALSE(controller.FindGroup(11));

    // An unknown group: its removal is still reported, a rename of it is not.
    const _ZqContactGroupChangedArgs unknownRemoved{99, nullptr, 2};
    const _ZqContactGroupChangedArgs unknownRenamed{99, L"x", 3};
    controller.OnContactGroupChanged(unknownRemoved);
    controller.OnContactGroupChanged(unknownRenamed);
    // The mask tells a rename (1) from a change of members or counts (2). The four lines follow
    // the order of the events, and the rename of group 99 leaves none.
    EXPECT_EQ(records, (std::vector<std::wstring>{L"G 0 14 -1", L"G 2 13 1", L"G 1 11 -1", L"G 1 99 -1"}));
    EXPECT_EQ(GroupNames().size(), 5u);
}

TEST_F(ContactControllerTest, ADataChangeReplacesTheContactAndCountsItOnline) {
    LoadAndSubscribe();
    core.FindContact(4098)->presence = 400;
    core.FindContact(4098)->nickname = L"阿四";  // sorts before 张三 now that both are online
    ContactsInfoChanged(4098, CContactController::kCoreContactDataChanged);
    // Both groups of the contact are reported before the contact itself. Its mask joins two bits:
    // 0x100 for the presence, which ABatchOfChangesUpdatesEachGroupOnce gets alone as 256, and 0x8
    // for the new nickname.
    EXPECT_EQ(records, (std::vector<std::wstring>{L"G 2 11 2", L"G 2 12 2",
                                                  L"C 2 4098 " + std::to_wstring(0x100 | 0x8)}));
    EXPECT_EQ(Members(11), (std::vector<int32_t>{4098, 4097}));
    EXPECT_EQ(controller.FindGroup(12)->GetOnlineCount(), 1);
    // The controller's total is 1 although 张三 and 赵六 were online when loaded: it follows the
    // changes since the load, whereas a group's count includes those loaded as online.
    EXPECT_EQ(controller.GetOnlineCount(), 1);

    // A record of kind 0 or an id that is not held changes nothing but is still fired (nothing queued).
    records.clear();
    core.FindContact(4099)->relationKind = 0;
    core.FindContact(4099)->presence = 400;
    ContactsInfoChanged(4099, CContactController::kCoreContactDataChanged);
    ContactsInfoChanged(4200, CContactController::kCoreContactDataChanged);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(core.liveRecords, 0);
}

TEST_F(ContactControllerTest, ABatchOfChangesUpdatesEachGroupOnce) {
    LoadAndSubscribe();
    core.FindContact(4097)->presence = 0;
    core.FindContact(4098)->presence = 400;
    const _ZqContactsInfoItem items[] = {{4097, CContactController::kCoreContactDataChanged},
                                         {4098, CContactController::kCoreContactDataChanged}};
    controller.UpdateContactList(2, items);
    // Both contacts are in group 11, which still appears once; group 12 is there for 4098 alone.
    // The groups lead the batch and the contacts follow in the order of the items.
    EXPECT_EQ(records, (std::vector<std::wstring>{L"G 2 11 2", L"G 2 12 2", L"C 2 4097 256", L"C 2 4098 256"}));
    EXPECT_EQ(Members(11), (std::vector<int32_t>{4098, 4097}));
    // One member left and one came online, so the count is the same as before while the order is
    // reversed.
    EXPECT_EQ(controller.FindGroup(11)->GetOnlineCount(), 1);
}

TEST_F(ContactControllerTest, PresenceChangesKeepEveryGroupOfTheContactSorted) {
    core.contacts.push_back(Contact(4102, L"孙八", {11}, 0));
    core.contacts.push_back(Contact(4103, L"周九", {11, 12}, 100));
    LoadAndSubscribe();
    // The steps mix four presence values and move members of one group and of two in turn.
    // Checking after each step names the change that first broke the order.
    const std::pair<int32_t, int32_t> changes[] = {{4102, 400}, {4098, 100}, {4097, 0},  {4103, 400},
                                                   {4102, 0},   {4098, 400}, {4097, 300}, {4103, 0}};
    for (const auto& [id, presence] : changes) {
        core.FindContact(id)->presence = presence;
        ContactsInfoChanged(id, CContactController::kCoreContactDataChanged);
        for (const int32_t group : {11, 12}) {
            const auto& members = *controller.FindGroup(group)->GetMembers();
            EXPECT_TRUE(std::is_sorted(members.begin(), members.end(),
                                       [](const auto& a, const auto& b) { return CompareContacts(a, b); }))
                << id << " " << presence << " in " << group;
        }
    }
    EXPECT_EQ(Members(11).size(), 4u);
    EXPECT_EQ(Members(12), (std::vector<int32_t>{4098, 4103}));  // 4098 online at 400 before 4103 offline
}

TEST_F(ContactControllerTest, APendingContactsAnswerRaisesItsNotice) {
    // Only a contact that was pending can raise a notice: 0 to 1 is an acceptance and 0 to 2 a
    // refusal, while 1 to 2 and an unchanged 0 stay silent.
    const struct {
        int32_t before, after;
        std::vector<std::wstring> notices;
    } cases[] = {
        {0, 1, {L"1002 钱七 Quillo企业版 360004101"}},
        {0, 2, {L"1003 钱七拒绝成为您的好友 Quillo企业版 360004101"}},
        {1, 2, {}},
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " to " + std::to_string(c.after));
        core.contacts[4].relationStatus = c.before;
        // The controller compares with the status it holds, so it has to be loaded again with the
        // earlier value before the core's record changes.
        controller.Clear();
        controller.Load();
        notices.clear();
        core.contacts[4].relationStatus = c.after;
        ContactsInfoChanged(4101, CContactController::kCoreRelationChanged);
        EXPECT_EQ(notices, c.notices);
    }
    // A local name names the contact, and the user id stands in for a missing service number.
    core.contacts[4].relationStatus = 0;
    controller.Clear();
    controller.Load();
    notices.clear();
    core.contacts[4].relationStatus = 1;
    core.contacts[4].localName = L"小钱";
    core.contacts[4].sid.clear();
    // Both flags go into one change, and the notice already shows the new local name and the user
    // id, so it is built from the refreshed contact.
    ContactsInfoChanged(4101, CContactController::kCoreRelationChanged | CContactController::kCoreContactDataChanged);
    EXPECT_EQ(notices, (std::vector<std::wstring>{L"1002 小钱 Quillo企业版 u4101"}));
    EXPECT_EQ(controller.FindContactInfo(4101)->GetRelationStatus(), 1);
}

TEST_F(ContactControllerTest, ContactsAreFlaggedAsComingOnlineOnlyFortySecondsAfterLoading) {
    LoadAndSubscribe();
    // Before the notices are armed a contact that comes online is counted but not flagged, so
    // contacts whose presence arrives just after a login raise no wave of notices.
    core.FindContact(4099)->presence = 400;
    ContactsInfoChanged(4099, CContactController::kCoreContactDataChanged);
    EXPECT_FALSE(controller.FindContactInfo(4099)->GetCameOnline());
    EXPECT_EQ(controller.GetOnlineCount(), 1);

    PassTime(CContactController::kNoticesArmDelayMs - 1);
    EXPECT_FALSE(controller.NoticesArmed());
    PassTime(1);
    EXPECT_TRUE(controller.NoticesArmed());

    // Going offline sets no flag and takes the contact out of the total again. It is needed here
    // so that the next change is a real move from offline to online.
    core.FindContact(4099)->presence = 0;
    ContactsInfoChanged(4099, CContactController::kCoreContactDataChanged);
    EXPECT_FALSE(controller.FindContactInfo(4099)->GetCameOnline());
    EXPECT_EQ(controller.GetOnlineCount(), 0);
    core.FindContact(4099)->presence = 100;  // away counts too
    ContactsInfoChanged(4099, CContactController::kCoreContactDataChanged);
    EXPECT_TRUE(controller.FindContactInfo(4099)->GetCameOnline());
    // The next update clears the flag.
    core.FindContact(4099)->impresa = L"忙";
    ContactsInfoChanged(4099, CContactController::kCoreContactDataChanged);
    EXPECT_FALSE(controller.FindContactInfo(4099)->GetCameOnline());
}

TEST_F(ContactControllerTest, UnconfirmedContactsAreAskedAboutFiveSecondsAfterLoading) {
    controller.Load();
    // Calls made by Load are forgotten, so the lines compared below come from the timer alone.
    core.ClearLines();
    PassTime(CContactController::kRefreshDelayMs - 1);
    EXPECT_EQ(core.Count(L"ZqGetContactInfo"), 0u);
    PassTime(1);
    EXPECT_EQ(core.Lines(), (std::vector<std::wstring>{L"ZqGetContactInfo(1, 4101)"}));
    // Once asked about, the contact is off the list, so it is not asked about a second time.
    EXPECT_TRUE(controller.RefreshList().empty());
    EXPECT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));  // the answer comes as a data change
}

TEST_F(ContactControllerTest, ClearStopsTheTimersSoNothingReachesTheNextLogin) {
    controller.Load();
    controller.Clear();
    EXPECT_TRUE(controller.RefreshList().empty());
    EXPECT_TRUE(controller.GetGroupList().empty());
    EXPECT_EQ(controller.GetContactCount(), 0u);
    core.ClearLines();
    // The longer of the two delays is used, so the refresh timer would have fired as well had
    // Clear left it running.
    PassTime(CContactController::kNoticesArmDelayMs);
    EXPECT_EQ(core.Count(L"ZqGetContactInfo"), 0u);
    EXPECT_FALSE(controller.NoticesArmed());
}

TEST_F(ContactControllerTest, AHeldContactAddedAgainIsUpdatedInPlace) {
    LoadAndSubscribe();
    // Keeps the object itself and not just the id, so the later comparison shows that holders of
    // the contact keep a current one.
    const auto held = controller.FindContact(4097);
    core.FindContact(4097)->groupIds = {12};
    controller.OnContactChanged(4097, 1);
    EXPECT_EQ(controller.FindContact(4097), held);
    EXPECT_EQ(controller.GetContactCount(), 5u);
    EXPECT_EQ(Members(11), (std::vector<int32_t>{4098}));
    // The contact moves from group 11 to group 12 and stands there first because it is online; the
    // online counts move along with it.
    EXPECT_EQ(Members(12), (std::vector<int32_t>{4097, 4098}));
    EXPECT_EQ(controller.FindGroup(11)->GetOnlineCount(), 0);
    EXPECT_EQ(controller.FindGroup(12)->GetOnlineCount(), 1);
}

TEST_F(ContactControllerTest, LookupsByNumberAndTheContactTests) {
    controller.Load();
    // The flag selects what is searched: false compares mobile numbers and true service numbers,
    // so 360004098 is found with true alone.
    EXPECT_EQ(controller.FindContactByText(L"13800000001", false), 4097);
    EXPECT_EQ(controller.FindContactByText(L"360004098", true), 4098);
    EXPECT_EQ(controller.FindContactByText(L"360004098", false), -1);
    EXPECT_EQ(controller.FindContactByText(L"", false), -1);  // 李四 has no mobile number

    int32_t code = 0;
    EXPECT_EQ(controller.GetContactStatus(4097, code), L"在线");
    EXPECT_EQ(code, 8);
    EXPECT_EQ(controller.GetContactStatus(4200, code), L"");
    // For an unknown contact the code is overwritten as well, so the 8 from the call before does
    // not linger.
    EXPECT_EQ(code, CBaseController::kNoStatus);

    EXPECT_FALSE(controller.IsStranger(4097));
    EXPECT_TRUE(controller.IsStranger(4101));  // pending
    // An id that is not held counts as a stranger, but the two tests on a contact's state below
    // answer no where there is no contact to look at.
    EXPECT_TRUE(controller.IsStranger(4200));
    EXPECT_FALSE(controller.IsMobileOnlyContact(4097));
    EXPECT_FALSE(controller.IsContactState5Or499(4097));
    EXPECT_FALSE(controller.IsContactState5Or499(4200));
}

}  // namespace
