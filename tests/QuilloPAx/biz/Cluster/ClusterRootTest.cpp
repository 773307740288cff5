// The groups UI's root on the fake core: the category tables, the group and member actions with their questions,
// exact core calls and result boxes, and the notices with their pop-ups and clicks.
#include "QuilloPAx/biz/Cluster/Cluster.h"

#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/Main/util/HostSettings.h"
#include "tests/QuilloPAx/biz/Cluster/ClusterRecords.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/RecordingUrlOpener.h"
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/RecordingUiModules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using quillo::test::FakeZqCore;
using Lines = std::vector<std::wstring>;

// A window class needs a procedure. Passing everything to the default one is enough for the tests,
// which only minimise, restore and destroy these windows.
LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// Each notice gets a real window, because the tests ask the system whether it is minimised or
// still exists. Registering the class succeeds the first time only; later calls find the name
// taken and create the window from the first registration.
HWND PlainWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = L"QuilloClusterNoticeBox";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"QuilloClusterNoticeBox", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// The record borrows the character data of both strings, which outlive the Update call. The item
// is made directly from this record, so the fake core need not list the member.
TClusterInfoPtr MemberItem(int32_t group, int32_t handle, const std::wstring& nickname, const std::wstring& sid) {
    _ZqPGroupMember record{};
    record.groupHandle = group;
    record.memberHandle = handle;
    record.nickname = nickname.c_str();
    record.sid = sid.c_str();
    record.identity = kClusterMember;
    auto item = std::make_shared<TClusterInfo>();
    item->Update(record);
    return item;
}

// Runs the shared cluster object against a fake core and replaces its boxes, notices and pop-ups
// with hooks. The hooks write into the core's own line log, so one list shows core calls and user
// interface in the order they happened.
class ClusterRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The core and the link must agree on agent 1; it is the first argument in the calls the
        // tests expect, as in ZqDeletePGroupMember(1, 101).
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        // The user is a plain member of group 10 and the owner of group 11, and several tests rely
        // on this difference.
        core.pgroups = std::vector<FakeZqCore::PGroupRecord>{
            quillo::test::GroupRecord(10, 5001, L"beta", kClusterMember),
            quillo::test::GroupRecord(11, 5002, L"Alpha", kClusterOwner)};
        core.pgroupMembers[10] = {quillo::test::MemberRecord(10, 100, L"我", kClusterAdmin, true),
                                  quillo::test::MemberRecord(10, 101, L"张三", kClusterAdmin, true)};
        core.personal = FakeZqCore::Personal{};
        // Member records number themselves 360000 plus the handle, so this number makes member 100
        // the signed-in user. The events about the user's own role depend on that match.
        core.personal->sid = L"360100";

        // The line holds the style, the caption and the text, with " owned" added when there is an
        // owner window. Answers are taken from the front of the queue, and an empty queue answers
        // 1, which lets an action go ahead.
        ClusterHost::Get().messageBox = [this](HWND owner, const std::wstring& text, const std::wstring& caption,
                                               UINT style) {
            core.Line(L"box " + std::to_wstring(style) + L" " + caption + L" " + text +
                      (owner == nullptr ? L"" : L" owned"));
            if (answers.empty()) return 1;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
        // Boxes are kept in order of creation, so boxes[0] belongs to the first notice of the
        // test.
        ClusterHost::Get().noticeBox = [this](const std::wstring& text, const std::wstring& caption) {
            core.Line(L"notice " + caption + L" " + text);
            boxes.push_back(PlainWindow());
            return boxes.back();
        };
        // The line lets a test see when the click handler is connected and that it happens once.
        // The returned connection leads to the local signal, through which a test sends clicks.
        ClusterHost::Get().connectNoticeClicks = [this](std::function<void(const std::wstring&)> handler) {
            core.Line(L"connect clicks");
            return clicks.connect([handler](const std::wstring& value) { handler(value); });
        };
        // The value is what a click on the pop-up passes back, so it is kept for the tests to send
        // through the signal.
        ContactHost::Get().popupLadderWindow = [this](int type, const std::wstring& info, const std::wstring& title,
                                                      const std::shared_ptr<Gdiplus::Image>&,
                                                      const std::wstring& value) {
            core.Line(L"popup " + std::to_wstring(type) + L" " + title + L" " + info);
            popups.push_back(value);
        };
        core.ClearLines();
    }

    // Clear runs while the hooks are still in place. The hooks capture this fixture, so they are
    // removed before it is destroyed. The final checks require that each record handed out by the
    // core was freed, and freed correctly.
    void TearDown() override {
        CCluster::Instance().Clear();
        ClusterHost::Get() = ClusterHost{};
        ContactHost::Get().popupLadderWindow = nullptr;
        for (HWND box : boxes)
            if (IsWindow(box)) DestroyWindow(box);
        EXPECT_EQ(core.liveRecords, 0);
        EXPECT_EQ(core.badFrees, 0);
    }

    // The calls and boxes since the last look, without the queries of records.
    Lines Calls() {
        Lines lines;
        // Searching backwards from position 0 can match only at the start, so the result is 0 for
        // a line with that prefix and nonzero otherwise. The portrait condition uses that number
        // directly as a truth value, with the same meaning as the two comparisons before it.
        for (const std::wstring& line : core.Lines())
            if (line.rfind(L"ZqQuery", 0) != 0 && line.rfind(L"ZqFree", 0) != 0 && line.rfind(L"ZqGetPGPortrait", 0))
                lines.push_back(line);
        core.ClearLines();
        return lines;
    }

    FakeZqCore core;
    quillo::test::FakeCoreLink link;
    std::deque<int> answers;
    std::vector<HWND> boxes;
    std::vector<std::wstring> popups;
    boost::signals2::signal<void(const std::wstring&)> clicks;
    // The object is shared by all tests in the process, so what it remembers must be dropped in
    // TearDown. Its notice counter is not assumed to start at any value.
    CCluster& cluster = CCluster::Instance();
};

// The three prefixes match the format written by the messageBox hook, including the space before
// the text. A test can therefore cut the prefix off by its length to get the bare question.
const std::wstring kQuestion = L"box 68 Quillo企业版 ";
const std::wstring kInformation = L"box 64 Quillo企业版 ";
const std::wstring kWarning = L"box 48 Quillo企业版 ";

TEST_F(ClusterRootTest, CategoryTablesKeepFirstEntries) {
    std::map<std::wstring, std::wstring> table;
    core.pgroupCategories.reset();
    EXPECT_FALSE(cluster.LoadCategories(table));
    EXPECT_TRUE(table.empty());

    // The nested entry with id 1 repeats a top-level id and is ignored, so id 1 keeps 同学. Nested
    // names are joined to their parent, which keeps 兴趣/运动 apart from the top-level 运动.
    core.pgroupCategories = std::vector<FakeZqCore::PGroupCategoryRecord>{
        {L"1", L"同学", {}},
        {L"2", L"兴趣", {{L"21", L"音乐"}, {L"1", L"重复"}, {L"22", L"运动"}}},
        {L"3", L"运动", {}},
    };
    ASSERT_TRUE(cluster.LoadCategories(table));
    const std::map<std::wstring, std::wstring> expected{
        {L"1", L"同学"}, {L"2", L"兴趣"}, {L"21", L"兴趣/音乐"}, {L"22", L"兴趣/运动"}, {L"3", L"运动"}};
    EXPECT_EQ(table, expected);

    std::map<std::wstring, std::wstring> names;
    table[L"4"] = L"同学";  // a second id of one name: the first in id order wins
    EXPECT_TRUE(CCluster::InvertCategories(names, table));
    EXPECT_EQ(names.at(L"同学"), L"1");
    EXPECT_EQ(names.at(L"兴趣/音乐"), L"21");
    // Six ids go in, but 1 and 4 share the name 同学, so five names come out.
    EXPECT_EQ(names.size(), 5u);
}

TEST_F(ClusterRootTest, MemberActionsAskThenSendExactly) {
    const TClusterInfoPtr item = MemberItem(10, 101, L"张三", L"360101");
    const TClusterInfo& member = *item;
    struct Case {
        const char* name;
        std::function<void()> act;
        std::wstring question, call;
    };
    // Appointing and dismissing pass 0 as the second argument, while the transfer passes the group
    // handle 10. The transfer question is 39 characters long here, so it carries no line break.
    const std::vector<Case> cases{
        {"remove", [&] { cluster.DeleteMember(member); }, L"确认要删除群用户张三吗？", L"ZqDeletePGroupMember(1, 101)"},
        {"appoint", [&] { cluster.SetAdmin(member); }, L"确认设置张三为管理员吗？",
         L"ZqSetMemberPermission(1, 0, 101, 2)"},
        {"dismiss", [&] { cluster.CancelAdmin(member); }, L"确认取消张三的管理员身份吗？",
         L"ZqSetMemberPermission(1, 0, 101, 3)"},
        {"hand over", [&] { cluster.TransferOwner(member); },
         L"是否确认张三（360101）为超级管理员，如确认后，您将成为该群的普通群用户。",
         L"ZqSetMemberPermission(1, 10, 101, 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each action runs twice. Answer 2 must leave nothing but the question, and answer 1 must
        // add exactly one core call.
        answers = {2};
        c.act();
        EXPECT_EQ(Calls(), (Lines{kQuestion + c.question}));
        answers = {1};
        c.act();
        EXPECT_EQ(Calls(), (Lines{kQuestion + c.question, c.call}));
    }
    // The four confirmed requests are never completed in this test, so they are removed from the
    // fake's list.
    core.asyncRequests.clear();
}

TEST_F(ClusterRootTest, TransferQuestionBreaksAfterFortyCharacters) {
    // The name has twenty characters, which makes the question long enough to be broken. The
    // opening takes 4, the name 20, the number in brackets 8 and 为超级管理员 6, which is 38; the comma
    // and 如 bring it to 40, and the break comes next.
    const TClusterInfoPtr item = MemberItem(10, 101, L"一二三四五六七八九十一二三四五六七八九十", L"360101");
    const TClusterInfo& member = *item;
    answers = {2};
    cluster.TransferOwner(member);
    const Lines calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::wstring question = calls[0].substr(kQuestion.size());
    ASSERT_GT(question.size(), 41u);
    EXPECT_EQ(question.find(L'\n'), 40u);
    // Joining the two sides of the break gives the whole question again, so the break is inserted
    // and replaces no character.
    EXPECT_EQ(question.substr(0, 40) + question.substr(41),
              L"是否确认一二三四五六七八九十一二三四五六七八九十（360101）为超级管理员，如确认后，您将成为该群的普通群用户。");
}

TEST_F(ClusterRootTest, MemberResultsShowTheirOwnTexts) {
    const TClusterInfoPtr item = MemberItem(10, 101, L"张三", L"360101");
    const TClusterInfo& member = *item;
    struct Case {
        const char* name;
        std::function<void()> act;
        std::wstring pending;
        int32_t result;
        std::wstring box;
    };
    const auto remove = [&] { cluster.DeleteMember(member); };
    const auto appoint = [&] { cluster.SetAdmin(member); };
    const auto transfer = [&] { cluster.TransferOwner(member); };
    // Success is silent for appointing and removing, while a transfer announces itself with a
    // notice. Known refusals get their own text in an information box, and other codes get a
    // warning that quotes the number.
    const std::vector<Case> cases{
        {"appointed", appoint, L"ZqSetMemberPermission", 0, L""},
        {"removed", remove, L"ZqDeletePGroupMember", 0, L""},
        {"forbidden", appoint, L"ZqSetMemberPermission", 50202403, kInformation + L"群组状态为禁止！！"},
        {"removal refused", remove, L"ZqDeletePGroupMember", 50222433, kInformation + L"执行者权限不足！！"},
        {"role already", appoint, L"ZqSetMemberPermission", 50202435, kInformation + L"该成员已经是指定角色！！"},
        {"unknown", appoint, L"ZqSetMemberPermission", 12345, kWarning + L"群成员操作失败，错误码：12345"},
        {"unknown removal", remove, L"ZqDeletePGroupMember", 50222500, kWarning + L"群成员操作失败，错误码：50222500"},
        {"transfer refused", transfer, L"ZqSetMemberPermission", 50202440,
         kInformation + L"您指定的用户不具有成为超级管理员的权限，请重新选择要转让的用户！"},
        {"transfer unknown", transfer, L"ZqSetMemberPermission", 50202502,
         kWarning + L"群成员操作失败，错误码：50202502"},
        {"transfer done", transfer, L"ZqSetMemberPermission", 0,
         L"notice Quillo企业版 您的群beta(5001)超级管理员转让成功！"},
    };
    // With this presence a notice shows no pop-up, so the finished transfer leaves a single line
    // to compare.
    core.presence = std::make_pair(600, std::wstring());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers = {1};
        c.act();
        // The question and the core call were checked elsewhere; dropping them leaves only what
        // the completion reports.
        core.ClearLines();
        ASSERT_TRUE(core.CompleteAsync(c.pending, c.result));
        EXPECT_EQ(Calls(), c.box.empty() ? Lines{} : Lines{c.box});
    }
}

TEST_F(ClusterRootTest, TransferFailureNamesTheGroupLimitOnlyWhenReached) {
    std::vector<FakeZqCore::PGroupRecord> many;
    // Eleven groups, one owned and ten joined, are enough to reach the limit. With the two groups
    // of SetUp, an unknown transfer failure shows the general text instead.
    for (int32_t i = 0; i < 11; ++i)
        many.push_back(quillo::test::GroupRecord(200 + i, 7000 + i, L"g" + std::to_wstring(i),
                                                 i == 0 ? kClusterOwner : kClusterMember));
    core.pgroups = many;
    // The controller keeps its own list of groups and has to be told that loading finished before
    // it sees the new records.
    CClusterController::Instance()->GroupLoadStatusChanged(_ZqPGroupLoadStatusArgs{0, 1});
    const TClusterInfoPtr item = MemberItem(10, 101, L"张三", L"360101");
    const TClusterInfo& member = *item;
    answers = {1, 1};
    cluster.SetAdmin(member);
    cluster.TransferOwner(member);
    core.ClearLines();
    // The pending requests complete in the order they were sent, so the first 777 goes to the
    // appointment and the second to the transfer. The same code gives two texts, because only the
    // transfer looks at the number of groups.
    ASSERT_TRUE(core.CompleteAsync(L"ZqSetMemberPermission", 777));
    ASSERT_TRUE(core.CompleteAsync(L"ZqSetMemberPermission", 777));
    EXPECT_EQ(Calls(), (Lines{kWarning + L"群成员操作失败，错误码：777",
                              kWarning + L"你目前加入群组的数量已达到上限，不能进行群组转让操作。您需要\n退出一个群组后，"
                                         L"方可进行转让。"}));
    // The controller is shared as well, so the eleven groups are dropped before another test uses
    // it.
    CClusterController::Instance()->Clear();
}

TEST_F(ClusterRootTest, QuitAsksKeepsEachRequestsTextAndRefusesTheOwner) {
    // The user owns group 11, so the refusal comes before any question or core call.
    cluster.QuitGroup(11, 5002, L"Alpha");
    EXPECT_EQ(Calls(), Lines{kInformation + L"超级管理员不允许退出群，请先转让超级管理员身份，再退出群！"});

    answers = {2};
    cluster.QuitGroup(10, 5001, L"beta");
    EXPECT_EQ(Calls(), Lines{kQuestion + L"确认要退出群：beta（5001）吗？"});

    core.pgroups->push_back(quillo::test::GroupRecord(12, 5003, L"gamma", kClusterMember));
    answers = {1, 1};
    // Both requests are pending at once. The first answer must still name beta although gamma was
    // asked for later, which shows that each request carries its own text.
    cluster.QuitGroup(10, 5001, L"beta");
    cluster.QuitGroup(12, 5003, L"gamma");
    core.ClearLines();
    ASSERT_TRUE(core.CompleteAsync(L"ZqQuitPGroup", 0));
    ASSERT_TRUE(core.CompleteAsync(L"ZqQuitPGroup", 50212404));
    EXPECT_EQ(Calls(), (Lines{kInformation + L"退出群: beta（5001）。", kWarning + L"退出群失败！"}));

    // A quit whose answer comes after logout is dropped; a refusal at once is reported once.
    answers = {1};
    cluster.QuitGroup(10, 5001, L"beta");
    cluster.Clear();
    core.ClearLines();
    ASSERT_TRUE(core.CompleteAsync(L"ZqQuitPGroup", 0));
    EXPECT_TRUE(Calls().empty());
    // The call itself now returns an error, so no completion will follow and the failure has to be
    // reported straight away.
    core.SetResult("ZqQuitPGroup", -5);
    answers = {1};
    cluster.QuitGroup(10, 5001, L"beta");
    EXPECT_EQ(Calls(), (Lines{kQuestion + L"确认要退出群：beta（5001）吗？", L"ZqQuitPGroup(1, 10)",
                              kWarning + L"退出群失败！"}));
    // Neither the dropped answer nor the immediate refusal may leave a request context behind.
    EXPECT_EQ(Util::AsyncContexts::Count(), 0u);
}

TEST_F(ClusterRootTest, NoticesRaisePopupsWhoseClicksRaiseTheirBoxes) {
    // Result 1 announces approval, result 2 a refusal, and result 3 nothing. The handler is
    // connected with the first pop-up and not again with the second.
    cluster.OnJoinResult(_ZqApproveResultArgs{10, 1, nullptr, nullptr});
    cluster.OnJoinResult(_ZqApproveResultArgs{10, 2, nullptr, nullptr});
    cluster.OnJoinResult(_ZqApproveResultArgs{10, 3, nullptr, nullptr});
    EXPECT_EQ(Calls(), (Lines{L"notice Quillo企业版 您的请求已被批准，欢迎加入群beta(5001)!",
                              L"popup 1 Quillo企业版 您的请求已被批准，欢迎加入群beta(5001)!", L"connect clicks",
                              L"notice Quillo企业版 您加入群beta(5001)的请求被拒绝!",
                              L"popup 1 Quillo企业版 您加入群beta(5001)的请求被拒绝!"}));
    ASSERT_EQ(popups.size(), 2u);
    // The value is a counter, a slash and the text. The counter depends on the notices shown
    // earlier in the process, so only the part from the slash on is compared.
    EXPECT_EQ(popups[1].substr(popups[1].find(L'/')), L"/您加入群beta(5001)的请求被拒绝!");

    // Both boxes are minimised so that the click can be seen to restore its own box and leave the
    // other alone.
    ShowWindow(boxes[0], SW_MINIMIZE);
    ShowWindow(boxes[1], SW_MINIMIZE);
    clicks(popups[1]);
    EXPECT_TRUE(IsIconic(boxes[0]));
    EXPECT_FALSE(IsIconic(boxes[1]));

    // A closed box is forgotten; its pop-up's click does nothing.
    DestroyWindow(boxes[0]);
    clicks(popups[0]);
    EXPECT_EQ(cluster.GetNoticeWindowCount(), 1u);

    // With presence 600 the box shows without a pop-up.
    core.presence = std::make_pair(600, std::wstring());
    cluster.OnGroupModified(_ZqPGroupModifyArgs{10, 4});
    EXPECT_EQ(Calls(), Lines{L"notice Quillo企业版 您已被从群beta(5001)中删除！"});
}

TEST_F(ClusterRootTest, NoticeCounterWrapsAfterAThousand) {
    core.presence = std::make_pair(600, std::wstring());
    const int32_t start = cluster.GetNoticeCounter();
    // A thousand notices bring the counter back to its starting value, whatever that was, so its
    // range is 0 to 999.
    for (int i = 0; i < 1000; ++i) cluster.ShowGroupNotice(10, L"t", nullptr);
    EXPECT_EQ(cluster.GetNoticeCounter(), start);
    // Pop-ups are needed again, because their values show the counter. The loop stops at 999, and
    // the next two notices then carry 999 and 0, one on each side of the wrap.
    core.presence.reset();
    while (cluster.GetNoticeCounter() != 999) cluster.ShowGroupNotice(10, L"t", nullptr);
    cluster.ShowGroupNotice(10, L"t", nullptr);
    cluster.ShowGroupNotice(10, L"t", nullptr);
    ASSERT_GE(popups.size(), 2u);
    EXPECT_EQ(popups[popups.size() - 2], L"999/t");
    EXPECT_EQ(popups.back(), L"0/t");
}

TEST_F(ClusterRootTest, GroupEventsAnnounceOnlyWhatHappened) {
    struct Case {
        const char* name;
        std::function<void()> event;
        Lines notices;
    };
    // The owner of group 11 gets no welcome, and an unknown group stays silent. The flags 32
    // announce an approval but 33 do not, so the value is compared as a whole and not tested for
    // one bit.
    const std::vector<Case> cases{
        {"joined as member", [&] { cluster.OnGroupModified({10, 1}); }, {L"欢迎您加入群beta（5001）！"}},
        {"owner's group added", [&] { cluster.OnGroupModified({11, 1}); }, {}},
        {"deleted", [&] { cluster.OnGroupModified({10, 2}); }, {L"您所在的群beta(5001)已经被超级管理员删除！"}},
        {"unknown group", [&] { cluster.OnGroupModified({99, 2}); }, {}},
        {"other kind", [&] { cluster.OnGroupModified({10, 3}); }, {}},
        {"approved member", [&] { cluster.OnGroupInfoChanged({10, 32}); }, {L"欢迎您加入群beta（5001）！"}},
        {"other flags", [&] { cluster.OnGroupInfoChanged({10, 33}); }, {}},
    };
    core.presence = std::make_pair(600, std::wstring());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.event();
        Lines expected;
        for (const std::wstring& text : c.notices) expected.push_back(L"notice Quillo企业版 " + text);
        EXPECT_EQ(Calls(), expected);
    }
    // A created group is confirmed in a message box and not by a notice, so it does not fit the
    // table above.
    cluster.OnGroupModified({11, 5});
    EXPECT_EQ(Calls(), Lines{kInformation + L"您已经成功创建群：Alpha，您的群号码为5002！"});
}

TEST_F(ClusterRootTest, MemberEventsAnnounceTheUsersOwnRoleWhereverItIsListed) {
    core.presence = std::make_pair(600, std::wstring());
    // Each item holds a member handle and a flag value; with 1 the event is treated as a role
    // change, with 2 it is not.
    const _ZqPGroupMemberChangedItem other{101, 1}, me{100, 1}, meInfo{100, 2};
    // A new owner or administrator gets the declaration instead of a notice box.
    struct Case {
        const char* name;
        std::vector<_ZqPGroupMemberChangedItem> items;
        uint8_t identity;
        Lines notices;
        bool declared;
    };
    const std::vector<Case> cases{
        {"none", {}, kClusterAdmin, {}, false},
        {"another member", {other}, kClusterAdmin, {}, false},
        {"user second", {other, me}, kClusterAdmin, {}, true},
        {"owner", {me}, kClusterOwner, {}, true},
        {"dismissed", {me}, kClusterMember, {L"您被取消群beta(5001)的管理员！"}, false},
        {"not a role change", {meInfo}, kClusterAdmin, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing removes the declaration left by the case before, which would otherwise make a
        // later undeclared case fail.
        cluster.Clear();
        // The event carries no role, so the new one has to be in the core's record before the
        // event arrives.
        core.FindPGroupMember(100)->identity = c.identity;
        cluster.OnMemberChanged(_ZqPGroupMemberChangedArgs{c.items.data(), static_cast<int32_t>(c.items.size())});
        Lines expected;
        for (const std::wstring& text : c.notices) expected.push_back(L"notice Quillo企业版 " + text);
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(cluster.GetDeclaration() != nullptr, c.declared);
    }
}

TEST_F(ClusterRootTest, WebsiteOpensInTheBrowserAndMemberContactIsFiled) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("cluster-site-" + std::to_string(::getpid()));
    quillo::test::RecordingUrlOpener opener(folder);
    Util::GetHostSettings().browserOpener = std::filesystem::path(opener.Path()).wstring();
    core.groupWebsites[10] = L"https://example.invalid/g?GroupID=5001&s=k";
    cluster.OpenGroupWebsite(10);
    EXPECT_EQ(opener.TakeArguments(), std::vector<std::string>{"https://example.invalid/g?GroupID=5001&s=k"});
    cluster.OpenGroupWebsite(11);
    EXPECT_EQ(core.Count(L"GetGroupWebsiteUrl"), 2u);
    // The host settings are shared by the whole process, so the opener is set back before its
    // folder is deleted.
    Util::GetHostSettings().browserOpener = L"xdg-open";
    std::filesystem::remove_all(folder);
    // Member 101 already has contact 42 and keeps it, member 100 gets 77 from the core, and the
    // unknown member 999 gives 0.
    core.FindPGroupMember(101)->contactId = 42;
    core.SetResult("ZqFindOrCreateContactByPGMember", 77);
    EXPECT_EQ(cluster.GetMemberContact(101), 42);
    EXPECT_EQ(cluster.GetMemberContact(100), 77);
    EXPECT_EQ(cluster.GetMemberContact(999), 0);
    EXPECT_EQ(core.Count(L"ZqFindOrCreateContactByPGMember"), 2u);
}

// The group tree's commands that open another subsystem's window reach it with the group, the member's service
// number or the member's contact; a member the core does not know opens nothing.
TEST_F(ClusterRootTest, GroupAndMemberCommandsOpenTheOtherSubsystemsWindows) {
    // The overrides write into the same log as the fake core. Calls that are not overridden, such
    // as ShowAddFriend, are recorded by the base class.
    struct Pages : quillo::test::RecordingUiModules {
        void ShowPersonalInfo(int32_t id) override { Line(L"Contacts.ShowPersonalInfo", id); }
        void ShowHistory(int32_t id) override { Line(L"SmsHistory.ShowHistory", id); }
        void ShowGroupHistory(int32_t id) override { Line(L"SmsHistory.ShowGroupHistory", id); }
        void ShowSettingsPage(int page) override { Line(L"MainPanel.ShowSettingsPage", page); }
        // The brackets around the second part are needed: they make a string first, since two
        // character pointers cannot be added.
        static void Line(const wchar_t* call, int32_t value) {
            FakeZqCore::Current()->Line(call + (L"(" + std::to_wstring(value) + L")"));
        }
    } pages;
    core.FindPGroupMember(101)->contactId = 42;
    CClusterController::Instance()->GroupLoadStatusChanged(_ZqPGroupLoadStatusArgs{0, 1});
    TreeItem group, member, stranger;
    group.kind = TreeItem::kGroup;
    group.group = CClusterController::Instance()->FindGroupById(10);
    ASSERT_TRUE(group.group);
    member.contact = MemberItem(10, 101, L"张三", L"360101");
    stranger.contact = MemberItem(10, 999, L"路人", L"360999");
    struct Case {
        int command;
        std::vector<TreeItem> items;
        Lines calls;
    };
    // Command 13 without a selection opens the page with an empty number, but with a group it
    // opens nothing. Commands 14 and 15 turn the member into contact 42 first, and command 18
    // passes 0 even when a member is selected.
    const Case cases[] = {
        {6, {group}, {L"SmsHistory.ShowGroupHistory(10)"}},
        {13, {member}, {L"Contacts.ShowAddFriend(-1, 360101, )"}},
        {13, {}, {L"Contacts.ShowAddFriend(-1, , )"}},
        {13, {group}, {}},
        {14, {member}, {L"Contacts.ShowPersonalInfo(42)"}},
        {15, {member}, {L"SmsHistory.ShowHistory(42)"}},
        {14, {stranger}, {}},
        {15, {stranger}, {}},
        {16, {}, {L"MainPanel.ShowSettingsPage(0)"}},
        {18, {member}, {L"SmsHistory.ShowHistory(0)"}},
        {19, {member}, {}},
        {20, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // This empties the log, so lines written before the command cannot be taken for its
        // result.
        Calls();
        cluster.OnMenuCommand(c.command, c.items);
        Lines windows;  // the pages' calls, without the core's
        for (const std::wstring& line : Calls())
            if (line.rfind(L"Zq", 0) != 0) windows.push_back(line);
        EXPECT_EQ(windows, c.calls);
    }
}

}  // namespace
