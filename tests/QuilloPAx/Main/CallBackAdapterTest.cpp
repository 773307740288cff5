// The core callback adapter on the fake core: what each logon state change raises, the filtering while logged
// out, the page module each slot reaches, the values raised, slot 1's container events and the verification code.
#include <boost/tuple/tuple_comparison.hpp>

#include <functional>

#include "QuilloPAx/Main/CertiCode.h"
#include "ShellTest.h"
#include "tests/support/HostLogText.h"
#include "tests/support/ImageFixtures.h"

namespace quillo::test {
namespace {

using Lines_ = std::vector<std::wstring>;

// Copies a QByteArray, whose elements are plain char, into the uint8_t vector that CompletePicCode
// is given for a picture.
std::vector<uint8_t> Bytes(const QByteArray& data) { return std::vector<uint8_t>(data.begin(), data.end()); }

// Adds the message box answer to the shell fixture. The tests below raise core events through the
// handler tables and then compare the fake core's log, where calls into the core, page calls and
// container events stand in the order they happened.
class CallBackAdapterTest : public ShellTest {
protected:
    // Answers every message box with OK, noting its caption and text in the log.
    void AnswerBoxes() {
        // The hook gets the box's window, reads the text from child 4 and presses child 2. The
        // line is logged before the command is fired, while the box still has its text. Both ids
        // belong to the box's layout and must follow it when it changes.
        qquilloui::SetModalHook([](const std::wstring&, ns_quillo_ui::iwindow* w) {
            // GetWindowTextW writes at most 63 characters and a terminator here. The zeroed buffer
            // leaves an empty caption when there is nothing to read.
            wchar_t caption[64] = {};
            GetWindowTextW(w->get_hwnd(), caption, 64);
            auto* root = w->get_root();
            core().Line(L"Box " + std::wstring(caption) + L": " + root->find_child(4)->get_text());
            root->find_child(2)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 2, 0);
        });
    }
};

// Each row raises one change through Logon and reads the log twice: right after the call, and
// again after Settle has run the posted work. A notification that moves from one stage to the
// other fails its row even when its text stays the same.
TEST_F(CallBackAdapterTest, LogonStateChangesRaiseTheirNotifications) {
    AnswerBoxes();
    // One transition with its reason and code, and the lines expected in each of the two stages.
    // An empty list is a check too: nothing may be raised there.
    struct Case {
        int previous, state, reason, code;
        Lines_ now;      // inside the callback
        Lines_ posted;   // on the next turn of the loop
    };
    // The rows from state 2 to 0 with reason 16 turn on the code. 10032401 and 10011401 end in the
    // same box and 1030, 10032421 and 10001420 cancel the logon without a box, and 10030500 shows
    // another text. The old state counts as well: 4 to 16 notifies twice, while 2 to 16 raises
    // nothing.
    const Case cases[] = {
        {2, 4, 2, 0, {L"Notify 1041 (4, 2)"}, {L"Notify 1040 (4, 2)"}},
        {2, 4, 1, 0, {L"Notify 1041 (4, 2)", L"Notify 1020 (4, 2)"}, {L"Notify 1040 (4, 2)"}},
        {0, 2, 0, 0, {L"Notify 1000 (2, 0)", L"MainPanel.ShowLoggingInPanel"}, {}},
        {2, 0, 16, 10032401, {}, {L"Box Quillo企业版: 账号或密码错误!", L"Notify 1030 (0, 2)"}},
        {2, 0, 16, 10011401, {}, {L"Box Quillo企业版: 账号或密码错误!", L"Notify 1030 (0, 2)"}},
        {2, 0, 16, 10032421, {}, {L"MainPanel.CancelLogon"}},
        {2, 0, 16, 10001420, {}, {L"MainPanel.CancelLogon"}},
        {2, 0, 16, 10030500, {}, {L"Box Quillo企业版: 网络错误，请检查网络设置后再试！", L"Notify 1030 (0, 2)"}},
        {2, 0, 0, 0, {}, {}},
        {4, 16, 0, 0, {L"Notify 1041 (16, 4)"}, {L"Notify 1040 (16, 4)"}},
        {2, 16, 0, 0, {}, {}},
        {4, 8, 0, 0, {}, {}},
        {4, 0, 0, 0, {L"Notify 1030 (0, 4)"}, {}},
        {0, 5, 0, 0, {}, {}},
    };
    // The fourteen rows run as agents 101 to 114. With one shared agent, a row that ends a logon
    // could be silenced by an earlier row that had already announced the end.
    int32_t agent = 100;
    for (const Case& c : cases) {
        ++agent;  // an announcement of the end is made once per agent
        core().ClearLines();
        Logon(agent, c.previous, c.state, c.reason, c.code);
        Lines_ now;
        // Container events and the switches between login and main panel are dropped, so the rows
        // list just the notifications and the remaining panel calls. rfind with position 0 tests
        // the start of the line alone, which makes it a prefix test.
        for (const auto& line : Lines())
            if (line.rfind(L"Fire_", 0) != 0 && line != L"MainPanel.ShowLoginPanel" &&
                line != L"MainPanel.ShowMainPanel")
                now.push_back(line);
        EXPECT_EQ(now, c.now) << c.previous << " -> " << c.state << " reason " << c.reason << " " << c.code;
        // Cleared before the loop turns, so that lines from inside the callback are not counted
        // again as posted ones.
        core().ClearLines();
        Settle();
        Lines_ posted;
        // ShowMainPanel is not filtered in this stage, unlike above. If it arrived as posted work,
        // the row would fail.
        for (const auto& line : Lines())
            if (line.rfind(L"Fire_", 0) != 0 && line != L"MainPanel.ShowLoginPanel") posted.push_back(line);
        EXPECT_EQ(posted, c.posted) << c.previous << " -> " << c.state << " reason " << c.reason << " " << c.code;
    }
}

// With a reason text the box shows that text in place of a stock one. In the second half a
// signed-in agent goes from 4 to 0 with reason 4, which brings a warning box; the same change with
// reason 0 in the table above has none.
TEST_F(CallBackAdapterTest, AReasonTextIsShownWithAnEmptyCaptionAndTheEndOfTheSubscriptionWarns) {
    AnswerBoxes();
    Logon(7, 2, 0, 16, 10030503, L"服务器忙");
    // The box must not open inside the callback, so its line may appear only after Settle.
    EXPECT_EQ(core().Count(L"Box"), 0u);
    Settle();
    EXPECT_EQ(core().Count(L"Box Quillo企业版: 服务器忙"), 1u);
    core().ClearLines();
    const int32_t agent = SignIn();
    Logon(agent, 4, 0, 4);
    Settle();
    // The whole list is compared, which fixes the order: the box is answered first, then 1030 goes
    // out, then the container hears state 0 and the login panel comes up.
    EXPECT_EQ(Lines(), (Lines_{L"Box Quillo企业版: 注销了Quillo服务", L"Notify 1030 (0, 4)",
                               L"Fire_OnUserStateChange(0)", L"MainPanel.ShowLoginPanel"}));
}

// Runs one table of slot calls twice, logged out and then signed in. The two lists differ in two
// rows: OnContactsInfoChanged reaches no page before the login, and OnPGroupModified reaches its
// pages but raises no 5030.
TEST_F(CallBackAdapterTest, EachSlotReachesItsModuleAndTheLoggedInOnesWaitForTheLogin) {
    const _ZqSessionEventHandlers& s = CQuilloMain::Instance().GetEventHandlers();
    const _ZqPGroupEventHandlers& g = CQuilloMain::Instance().GetGroupHandlers();
    // The lambdas below capture these locals by reference, so they must be declared before the
    // table and outlive it. The log prints ids in decimal: 0x1001 appears as 4097, 0x1002 as 4098
    // and 0x1003 as 4099.
    _ZqContactsInfoItem item{0x1001, 2};
    _ZqPGroupMemberChangedItem member{5, 1};
    const uint8_t image[] = {1, 2, 3};
    // One slot call and the full log expected for it in each logon state.
    struct Case {
        std::function<void()> raise;
        Lines_ loggedOut;
        Lines_ loggedIn;
    };
    // Rows with two empty lists are slots that can be called and leave no line. The two
    // OnPGroupChanged rows differ in the second number: 4 reaches the data and the page, while 12,
    // which is 4 + 8, also asks RichText for the group's portrait.
    const std::vector<Case> cases = {
        {[&] { s.OnUserPortraitChanged(1, {0, 77, 3, image}); },
         {L"Fire_MyPortraitChanged()", L"RichText.OnMyPortraitChanged(77, 3)"},
         {L"Fire_MyPortraitChanged()", L"RichText.OnMyPortraitChanged(77, 3)"}},
        {[&] { s.OnContactChanged(1, 0x1001, 1); }, {L"Contacts.OnContactChanged(4097, 1)"},
         {L"Contacts.OnContactChanged(4097, 1)"}},
        {[&] { s.OnContactsInfoChanged(1, 1, &item); },
         {},
         {L"RichText.OnContactsInfoChanged(1, 4097)", L"Contacts.UpdateContactList(1, 4097)",
          L"Conversations.NotificationContactsInfo(1, 4097)"}},
        {[&] { s.OnBlacklistChanged(1, {1, 0x1001, 1}); }, {}, {}},
        {[&] { s.OnContactPortraitChanged(1, {0x1002, 9, 3, image}); },
         {L"RichText.OnContactPortraitChanged(4098, 9)"}, {L"RichText.OnContactPortraitChanged(4098, 9)"}},
        {[&] { s.OnAddBuddyApplication(1, {0x1003, L"13900000000", 1, L"hi", 4}); },
         {L"Contacts.OnAddBuddyApplication(4099, 4) 13900000000"},
         {L"Contacts.OnAddBuddyApplication(4099, 4) 13900000000"}},
        {[&] { s.OnContactGroupChanged(1, {3, L"同事", 1}); }, {L"Contacts.OnContactGroupChanged(3, 1) 同事"},
         {L"Contacts.OnContactGroupChanged(3, 1) 同事"}},
        {[&] { s.OnWeatherReport(1, L"北京", 0, nullptr); }, {}, {}},
        {[&] { s.OnDialogContactNotice(1, 1, 2); }, {}, {}},
        {[&] { s.OnDialogNotice(1, 1); }, {}, {}},
        {[&] { s.OnIvrDialogChanged(1, {6, 0x1001, 2}); }, {L"Conversations.OnIvrDialogChanged(1, 6)"},
         {L"Conversations.OnIvrDialogChanged(1, 6)"}},
        {[&] { s.OnIvrParticipants(1, {6, nullptr, 0}); }, {L"Conversations.OnIvrParticipants(1, 0)"},
         {L"Conversations.OnIvrParticipants(1, 0)"}},
        {[&] { s.Reserved23(1); s.Reserved24(1); }, {}, {}},
        {[&] { g.OnPGroupLoadStatus(1, {7, 2}); }, {L"Groups.DataLoadStatusChanged(7, 2)"},
         {L"Groups.DataLoadStatusChanged(7, 2)"}},
        {[&] { g.OnPGroupModified(1, {7, 3}); }, {L"Groups.DataGroupModified(7, 3)", L"Groups.OnGroupModified(7, 3)"},
         {L"Notify 5030", L"Groups.DataGroupModified(7, 3)", L"Groups.OnGroupModified(7, 3)"}},
        {[&] { g.OnPGroupMemberModified(1, {7, 5, 1}); }, {L"Groups.DataMemberInfoChanged(7, 5)"},
         {L"Groups.DataMemberInfoChanged(7, 5)"}},
        {[&] { g.OnPGroupChanged(1, {7, 4}); }, {L"Groups.DataGroupInfoChanged(7, 4)", L"Groups.OnGroupInfoChanged(7, 4)"},
         {L"Groups.DataGroupInfoChanged(7, 4)", L"Groups.OnGroupInfoChanged(7, 4)"}},
        {[&] { g.OnPGroupChanged(1, {7, 12}); },
         {L"Groups.DataGroupInfoChanged(7, 12)", L"Groups.OnGroupInfoChanged(7, 12)",
          L"RichText.OnGroupPortraitNeeded(7, 0)"},
         {L"Groups.DataGroupInfoChanged(7, 12)", L"Groups.OnGroupInfoChanged(7, 12)",
          L"RichText.OnGroupPortraitNeeded(7, 0)"}},
        {[&] { g.OnPGroupMemberChanged(1, {&member, 1}); },
         {L"Groups.DataMemberChanged(1, 5)", L"Groups.OnMemberChanged(1, 5)"},
         {L"Groups.DataMemberChanged(1, 5)", L"Groups.OnMemberChanged(1, 5)"}},
        {[&] { g.OnInviteJoinPGroup(1, {7, 0x1001}); }, {L"Groups.OnInvitation(7, 4097)"},
         {L"Groups.OnInvitation(7, 4097)"}},
        {[&] { g.OnApproveResult(1, {7, 1, L"群主", L"欢迎"}); }, {L"Groups.OnJoinResult(7, 1) 欢迎"},
         {L"Groups.OnJoinResult(7, 1) 欢迎"}},
        {[&] { g.OnApplyJoinPGroup(1, {7, 5, L"加我"}); }, {L"Groups.OnJoinApplication(7, 5) 加我"},
         {L"Groups.OnJoinApplication(7, 5) 加我"}},
        {[&] { g.OnMemberDestroy(1, {}); g.OnPGroupMember(1, {7, 5}); }, {L"Groups.IgnoreEvent", L"Groups.IgnoreEvent"},
         {L"Groups.IgnoreEvent", L"Groups.IgnoreEvent"}},
        {[&] { g.OnPGroupPortraitChanged(1, {L"sip:7@group", 5, 3, image}); },
         {L"RichText.OnGroupPortraitChanged(5, 3) sip:7@group"}, {L"RichText.OnGroupPortraitChanged(5, 3) sip:7@group"}},
    };
    // The scoped connection disconnects at the end of the test. A plain one would leave the slot
    // connected, and its 5030 lines would turn up in the logs of later tests in the same process.
    boost::signals2::scoped_connection modified =
        MsgMgr::Connect(PGROUP_MODIFIED_MSG, [](unsigned long, boost::any) { core().Line(L"Notify 5030"); }, -1);
    // Logged out has to come first, because the loop signs in and does not sign out again.
    for (bool loggedIn : {false, true}) {
        if (loggedIn) SignIn();
        for (size_t i = 0; i < cases.size(); ++i) {
            // Clearing before each call also drops what the sign-in itself logged.
            core().ClearLines();
            cases[i].raise();
            // There is no Settle before the check, so these lines must be written during the slot
            // call. Work that is posted instead would be missing here.
            EXPECT_EQ(Lines(), loggedIn ? cases[i].loggedIn : cases[i].loggedOut) << "case " << i;
        }
    }
    // These slots are left null in the tables. Filling one in means adding a row for it above and
    // taking it out of this list.
    EXPECT_EQ(s.OnFileToPhone, nullptr);
    EXPECT_EQ(s.OnDialoglessMessage, nullptr);
    for (auto slot : {g.OnPGroupNotice}) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(g.OnApproveInviteJoinInput, nullptr);
    EXPECT_EQ(g.OnApproveInviteJoinResult, nullptr);
    EXPECT_EQ(g.OnInviteJoinResult, nullptr);
}

// Raises eight events logged out and again signed in, and keeps the notifications with their
// values. It checks the order, which ones are posted, and that the values do not depend on the
// caller's buffers.
TEST_F(CallBackAdapterTest, NotificationsCarryTheRecordsCopiedAtOnceOrPosted) {
    const _ZqSessionEventHandlers& s = CQuilloMain::Instance().GetEventHandlers();
    const _ZqPGroupEventHandlers& g = CQuilloMain::Instance().GetGroupHandlers();
    // Declared before the connections, so it is destroyed after them: the slots that write into it
    // are disconnected first.
    std::vector<std::pair<unsigned long, boost::any>> raised;
    std::vector<boost::signals2::scoped_connection> connections;
    // One slot serves all eight ids and stores the id it is called with next to the value. The
    // inner id hides the loop variable.
    for (unsigned long id : {MESSAGE_RECEIVED_MSG, FILE_TRANSFER_MSG, MESSAGE_SEND_FAILED_MSG, DIALOG_MESSAGE_NOTICE_MSG,
                             PARTICIPANT_ENTERED_MSG, PARTICIPANT_LEFT_MSG, PGROUP_MESSAGE_RECEIVED_MSG,
                             PGROUP_MESSAGE_SEND_FAILED_MSG})
        connections.emplace_back(
            MsgMgr::Connect(id, [&](unsigned long id, boost::any v) { raised.emplace_back(id, v); }, -1));
    _ZqDateTime time{2026, 12, 3, 16, 13, 9, 27, 5};
    // The records below receive a pointer into this string. Changing it later shows whether a
    // value kept the pointer or copied the characters.
    std::wstring text = L"你好";
    auto raiseAll = [&] {
        s.OnMessageReceived(1, {3, time, 0x1001, text.c_str(), 1});
        s.OnFileTransfer(1, {L"t-1", 3, 0x1001, 2, 50});
        s.OnMessageSendFailed(1, {3, time, L"超时", 0x1001, text.c_str(), 1});
        s.OnDialogMessageNotice(1, {3, time, L"自动回复"});
        s.OnParticipantEntered(1, {3, 0x1002});
        s.OnParticipantLeft(1, {3, 0x1003});
        g.OnPGroupMessageReceived(1, {7, 5, text.c_str(), time, 2, 9});
        g.OnPGroupMessageSendFailed(1, {7, time, L"失败", text.c_str(), 2});
    };
    raiseAll();
    // Settling before the check gives posted notifications their chance to arrive, so the empty
    // list covers both kinds.
    Settle();
    EXPECT_TRUE(raised.empty());  // logged out
    SignIn();
    raiseAll();
    // Changed while three notifications still wait in the queue. Their values must read 你好 after
    // Settle, so the copy has to be made when the event is raised and not when it is delivered.
    text = L"changed";  // the values hold copies
    ASSERT_EQ(raised.size(), 5u);  // 4013, 5010 and 5020 are posted
    Settle();
    // An assertion that stops the test, because the code below indexes the vector up to 7.
    ASSERT_EQ(raised.size(), 8u);
    std::vector<unsigned long> ids;
    for (const auto& r : raised) ids.push_back(r.first);
    // The send failure is raised third but arrives sixth: 4013 is posted, so the five direct
    // notifications overtake it. The posted three keep their own order.
    EXPECT_EQ(ids, (std::vector<unsigned long>{4010, 4011, 4015, 4020, 4030, 4013, 5010, 5020}));
    auto same = [](const _ZqDateTime& a, const _ZqDateTime& b) {
        return a.year == b.year && a.second == b.second && a.milliseconds == b.milliseconds;
    };
    // any_cast to a reference throws when the stored type differs, so the cast itself checks which
    // record type the notification carries. The reference points into the vector, which must not
    // grow any more.
    const auto& received = boost::any_cast<const MsgValue::MessageReceived&>(raised[0].second);
    EXPECT_EQ(received.get<0>(), 3);
    EXPECT_TRUE(same(received.get<1>(), time));
    EXPECT_EQ(received.get<2>(), 0x1001);
    EXPECT_EQ(received.get<3>(), L"你好");
    EXPECT_EQ(received.get<4>(), 1);
    const auto& file = boost::any_cast<const MsgValue::FileTransfer&>(raised[1].second);
    // Wrapped in std::wstring so that the characters are compared, even if the field were a plain
    // array or pointer.
    EXPECT_EQ(std::wstring(file.get<0>()), L"t-1");
    EXPECT_EQ(file.get<3>(), 2);
    EXPECT_EQ(file.get<4>(), 50);
    const auto& notice = boost::any_cast<const MsgValue::DialogMessageNotice&>(raised[2].second);
    EXPECT_EQ(notice.get<2>(), L"自动回复");
    // Entering and leaving carry the same record type. The notification id, 4020 or 4030, is what
    // tells them apart.
    EXPECT_EQ(boost::any_cast<const MsgValue::ParticipantChanged&>(raised[3].second).contactId, 0x1002);
    EXPECT_EQ(boost::any_cast<const MsgValue::ParticipantChanged&>(raised[4].second).contactId, 0x1003);
    const auto& failed = boost::any_cast<const MsgValue::MessageSendFailed&>(raised[5].second);
    EXPECT_EQ(failed.get<2>(), L"超时");
    EXPECT_EQ(failed.get<3>(), 0x1001);
    EXPECT_EQ(failed.get<4>(), L"你好");
    const auto& group = boost::any_cast<const MsgValue::PGroupMessageReceived&>(raised[6].second);
    EXPECT_EQ(group.get<0>(), 7);
    EXPECT_EQ(group.get<1>(), 5);
    EXPECT_EQ(group.get<2>(), L"你好");
    EXPECT_TRUE(same(group.get<3>(), time));
    EXPECT_EQ(group.get<4>(), 2);
    const auto& groupFailed = boost::any_cast<const MsgValue::PGroupMessageSendFailed&>(raised[7].second);
    EXPECT_EQ(groupFailed.get<2>(), L"失败");
    EXPECT_EQ(groupFailed.get<3>(), L"你好");
}

// A user info event raises 2010, queries the core for the records its kind calls for, fires the
// container events from them and frees them. Logged out, not even 2010 is raised.
TEST_F(CallBackAdapterTest, UserInfoChangesFireTheContainerEventsFromTheCoreRecords) {
    const _ZqSessionEventHandlers& s = CQuilloMain::Instance().GetEventHandlers();
    boost::signals2::scoped_connection info =
        MsgMgr::Connect(USER_INFO_CHANGED_MSG, [](unsigned long, boost::any) { core().Line(L"Notify 2010"); }, -1);
    s.OnUserInfoChanged(1, 1);
    EXPECT_EQ(Lines(), Lines_{});  // logged out
    const int32_t agent = SignIn();
    const std::wstring a = std::to_wstring(agent);
    // Both queries are made, but the fake has no records yet. Without a record there is neither a
    // container event nor a free call.
    s.OnUserInfoChanged(agent, 1);  // no records: nothing fired
    EXPECT_EQ(Lines(), (Lines_{L"Notify 2010", L"ZqQueryPresence(" + a + L")", L"ZqQueryPersonalInfo(" + a + L")"}));
    core().presence = std::make_pair(600, std::wstring(L"忙碌"));
    core().personal = FakeZqCore::Personal{L"小明", L"今天不错"};
    // Bit 1 of the kind decides about presence. Kind 1 gives eight lines, with the presence query,
    // event and free before the personal ones; 0x100 & 1 is 0, so that kind gives five lines and
    // no presence query.
    for (int32_t kind : {1, 0x100}) {
        core().ClearLines();
        s.OnUserInfoChanged(agent, kind);
        Lines_ expected{L"Notify 2010"};
        if (kind & 1) {
            // The literals are wrapped in std::wstring because a braced list in a range-for needs
            // one element type, and the first entry is already a std::wstring.
            for (const auto& line : {L"ZqQueryPresence(" + a + L")", std::wstring(L"Fire_OnUserPresenceChange(600, 忙碌)"),
                                     std::wstring(L"ZqFreePresence")})
                expected.push_back(line);
        }
        for (const auto& line : {L"ZqQueryPersonalInfo(" + a + L")", std::wstring(L"Fire_MyNickNameChanged(小明)"),
                                 std::wstring(L"Fire_ComMoodPhraseChanged(今天不错)"), std::wstring(L"ZqFreePersonalInfo")})
            expected.push_back(line);
        EXPECT_EQ(Lines(), expected) << kind;
        // Counts the records the fake core has handed out and not got back. A query without its
        // free call would leave this above 0.
        EXPECT_EQ(core().liveRecords, 0);
    }
}

// Raised without a login, and still delivered. The container gets the message as a document with
// its markup characters escaped, while the host log gets the same document with the address
// masked.
TEST_F(CallBackAdapterTest, ASystemMessageReachesTheContainerWholeAndTheLogWithoutItsAddress) {
    // The text holds angle brackets and the address an ampersand, so both fields show the
    // escaping. The bracketed part of the address must reach the container unchanged.
    _ZqSystemMessageArgs message{L"m1", 3, L"通知 <b>", L"http://x/y?a=1&c=[c:abc]", 1, 2, 200, 300};
    CQuilloMain::Instance().GetEventHandlers().OnSystemMessage(1, message);
    EXPECT_EQ(Lines(), Lines_{L"Fire_OnComSystemMsg(<SysMsg>\r\n<Id>m1</Id>\r\n<Type>3</Type>\r\n"
                              L"<Content>通知 &lt;b&gt;</Content>\r\n<MsgUrl>http://x/y?a=1&amp;c=[c:abc]</MsgUrl>\r\n"
                              L"<MiniShow>1</MiniShow>\r\n<AutoShow>2</AutoShow>\r\n<Height>200</Height>\r\n"
                              L"<Width>300</Width>\r\n</SysMsg>\r\n)"});
    // The log page holds the document with "***" for the address.
    const std::wstring logged = HostLogText();
    // The log page escapes the document once more, so its tags appear as &gt; and &lt; around the
    // three stars.
    EXPECT_NE(logged.find(L"MsgUrl&gt;***&lt;/MsgUrl"), std::wstring::npos);
    // Searches the whole log text for a piece of the address, so a second log line that printed it
    // would fail too.
    EXPECT_EQ(logged.find(L"abc"), std::wstring::npos);
}

// The verification code: the dialog never opens inside the callback; a second request updates it; the typed code
// or the cancel reaches the core.
class CertiCodeTest : public CallBackAdapterTest {
protected:
    // Raises one request through the table of the given agent. The request number, text and tip
    // vary between calls; the fixed alg-1 comes back in the picture and input lines of the log.
    void Require(int32_t agent, int32_t request, const wchar_t* text, const wchar_t* tips) {
        GCallBackAdapterTable(agent).OnRequireCertificateCode(
            agent, {request, 0x101, L"alg-1", text, tips, 0, L"http://refer"});
    }
};

// Request 42 opens the dialog, request 43 arrives while it is open, and the code is sent for 43.
// The modal hook plays the user, so its body runs inside Settle.
TEST_F(CertiCodeTest, TheDialogShowsThePictureAndSendsTheTypedCode) {
    Login::Instance().DoLogin(L"13800000000", L"secret");
    // Drops the login's own lines, so the counts below start with the verification.
    core().ClearLines();
    int shown = 0;
    std::wstring prompt, tip;
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* w) {
        ++shown;
        // A second request while the dialog runs updates it; the refresh fetches another picture.
        Require(1, 43, L"请再输入", L"区分大小写");
        // Lets the second request be handled before counting. The two fetches are the one made on
        // opening and the one for request 43.
        InputScript::Pump();
        EXPECT_EQ(core().Count(L"ZqNavGetPicCode"), 2u);
        // Status 0 delivers a picture named pic-2. The refresh on child 6 then starts a third
        // fetch that stays unanswered, so pic-2 is still the name sent with the code.
        EXPECT_TRUE(core().CompletePicCode(0, Bytes(images::Encoded(images::QuadrantPicture(60, 20), "bmp")), L"pic-2"));
        w->get_root()->find_child(6)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 6, 0);
        EXPECT_EQ(core().Count(L"ZqNavGetPicCode"), 3u);
        // The texts are read while the dialog is open and compared after it has closed.
        prompt = w->get_root()->find_child(3)->get_text();
        tip = w->get_root()->find_child(7)->get_text();
        PixelProbe(Grab(w)).Save("certicode_dialog");
        // The input must hold the text before Return is fired, because Return submits what is
        // there.
        w->get_root()->find_child(4)->set_text(L"a1b2");
        w->get_root()->find_child(4)->get_event_source()->fire(ns_quillo_ui::kEventKey, VK_RETURN, 0);
    });
    Require(1, 42, L"请输入图中字符", L"不区分大小写");
    // Neither the dialog nor the first picture fetch may start inside the callback.
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(core().Count(L"ZqNavGetPicCode"), 0u);
    Settle();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(prompt, L"请再输入");
    EXPECT_EQ(tip, L"区分大小写");
    EXPECT_FALSE(CertiCode::Instance().IsDialogShown());
    // The line carries the newer request 43 and the latest delivered picture. A 42 here would mean
    // that the open dialog had kept the first request.
    EXPECT_EQ(core().Count(L"ZqInputCertificateCode(1, 43, 1, \"alg-1\", \"pic-2\", \"a1b2\")"), 1u);
    // Sending the code also closes the dialog, and that closing must not be reported as a cancel.
    EXPECT_EQ(core().Count(L"ZqCancelCertificateCode"), 0u);
}

// The picture fetch fails first, then the user closes the dialog by child 9. The code is not
// typed, so the core must receive a cancel for request 42.
TEST_F(CertiCodeTest, ClosingTheDialogCancelsTheRequestAndAFailedPictureLeavesItOpen) {
    Login::Instance().DoLogin(L"13800000000", L"secret");
    core().ClearLines();
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* w) {
        // Status -1 with no data reports the failed fetch. The dialog has to stay open afterwards.
        EXPECT_TRUE(core().CompletePicCode(-1, {}, L""));
        EXPECT_TRUE(CertiCode::Instance().IsDialogShown());
        w->get_root()->find_child(9)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 9, 0);
    });
    Require(1, 42, L"请输入图中字符", L"");
    Settle();
    // The full log is one fetch and one cancel, so the failure neither starts a new fetch by
    // itself nor cancels the request.
    EXPECT_EQ(Lines(), (Lines_{L"ZqNavGetPicCode(1, \"alg-1\")", L"ZqCancelCertificateCode(1, 42)"}));
}

}  // namespace
}  // namespace quillo::test
