// The adapters of the conversation, weather, IVR and system-message signals: what slots 8 to 11, 14 to 19, 22
// and 25 receive for signals raised on a harness agent, a failure in a personal-group dialog kept off slot 9, a
// dialogless message without a sender dropped, and the bounded readers behind weather and style numbers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/api/EventReaders.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/ivr/IvrManager.h"
#include "zqlib/biz/sysmsg/SystemMessageManager.h"
#include "zqlib/biz/weather/WeatherReportManager.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace {

using quillo::test::AgentHarness;

// Covers two things: the path from a manager's signal through the event adapters to a registered
// slot, and the text readers that supply some of the numbers on the way. For the first, the
// fixture registers recording handlers on a harness agent, the tests raise signals by hand, and
// the handlers leave TSeen records in g_seen in the order of the signals. Weather items and system
// messages carry more than a TSeen holds, so they are also kept in separate globals. The reader
// test needs no agent and calls the functions directly.
struct TSeen {
    int slot;
    int32_t a = 0, b = 0, c = 0;
    std::wstring text;
    _ZqDateTime time{};
};
std::vector<TSeen> g_seen;
// Filled in step with g_weatherTexts, so the same index gives the numbers and the texts of one
// item.
std::vector<_ZqWeatherReportItem> g_weather;
std::vector<std::wstring> g_weatherTexts;
// Holds the arguments of the last slot 22 call. Neither this nor g_noticeLink is cleared by SetUp,
// so a test has to see a slot 22 record before it relies on them.
_ZqSystemMessageArgs g_notice{};
std::wstring g_noticeLink;

// The agent id is left unnamed here and in the handlers below, since the fixture has a single
// agent.
void OnMessage(int32_t, _ZqMessageReceivedArgs a) {
    g_seen.push_back({8, a.dialog, a.senderContactId, a.messageType, a.text, a.time});
}
// Joins reason and message text with a bar, so one comparison checks both and their order. The 0
// fills c, which has no use for this slot.
void OnFailed(int32_t, _ZqMessageSendFailedArgs a) {
    g_seen.push_back({9, a.dialog, a.senderContactId, 0, std::wstring(a.reason) + L"|" + a.text, a.time});
}
void OnEntered(int32_t, _ZqParticipantChangedArgs a) { g_seen.push_back({10, a.dialog, a.contactId}); }
void OnLeft(int32_t, _ZqParticipantChangedArgs a) { g_seen.push_back({11, a.dialog, a.contactId}); }
void OnReply(int32_t, _ZqDialogMessageNoticeArgs a) { g_seen.push_back({14, a.dialog, 0, 0, a.text, a.time}); }
// The call itself becomes one record with the count in a and the region as text. Each item is then
// copied, and its four texts are joined with bars, while the array is still valid.
void OnWeather(int32_t, const wchar_t* region, int32_t count, const _ZqWeatherReportItem* items) {
    g_seen.push_back({15, count, 0, 0, region});
    for (int32_t i = 0; i < count; ++i) {
        g_weather.push_back(items[i]);
        g_weatherTexts.push_back(std::wstring(items[i].code) + L"|" + items[i].description + L"|" +
                                 items[i].temperature + L"|" + items[i].windDirection);
    }
}
void OnNudge(int32_t, int32_t dialog, int32_t contact) { g_seen.push_back({16, dialog, contact}); }
void OnStranger(int32_t, int32_t dialog) { g_seen.push_back({17, dialog}); }
void OnIvrDialog(int32_t, _ZqIvrDialogArgs a) { g_seen.push_back({18, a.dialog, a.contactId, a.state}); }
// Records the conversation, the count and the second contact id. With fewer than two ids it stores
// 0 and does not read contactIds[1].
void OnIvrParticipants(int32_t, _ZqIvrParticipantsArgs a) {
    g_seen.push_back({19, a.conversation, a.count, a.count > 1 ? a.contactIds[1] : 0});
}
// Copies the link into a string of its own during the callback, so the later check does not have
// to go through the saved arguments.
void OnNotice(int32_t, _ZqSystemMessageArgs a) {
    g_seen.push_back({22, a.type, a.mini, a.autoShow, std::wstring(a.id) + L"|" + a.content});
    g_notice = a;
    g_noticeLink = a.link;
}
void OnOutside(int32_t, _ZqDialoglessMessageArgs a) {
    g_seen.push_back({25, 0, 0, 0, std::wstring(a.sender) + L"|" + a.text, a.time});
}

// Gives each test its own agent with recording handlers in place and one known contact, bob, whose
// id the tests compare with what the slots receive.
class ZqEventSlots : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen.clear();
        g_weather.clear();
        g_weatherTexts.clear();
        agent = std::make_unique<AgentHarness>(zqbiz::GetGlobalContext(), quillo::test::QlpTestPeer::Script{}, false);
        // Value-initialised, so slots without a recorder are null and events such as contact
        // changes leave no trace in g_seen.
        _ZqSessionEventHandlers table{};
        table.OnMessageReceived = OnMessage;
        table.OnMessageSendFailed = OnFailed;
        table.OnParticipantEntered = OnEntered;
        table.OnParticipantLeft = OnLeft;
        table.OnDialogMessageNotice = OnReply;
        table.OnWeatherReport = OnWeather;
        table.OnDialogContactNotice = OnNudge;
        table.OnDialogNotice = OnStranger;
        table.OnIvrDialogChanged = OnIvrDialog;
        table.OnIvrParticipants = OnIvrParticipants;
        table.OnSystemMessage = OnNotice;
        table.OnDialoglessMessage = OnOutside;
        // If registration fails, SetUp stops here and GoogleTest does not run the test body.
        ASSERT_EQ(ZqRegisterEventHandlers(agent->id, table), 0);
        bob = std::make_shared<zqbiz::CContact>();
        // Slot 25 must later report exactly this address as the sender, so the expected text there
        // changes with it.
        bob->SetUri(std::wstring(L"sip:900002@qlp.example.cn;p=100002"));
        bob->m_kind = zqbiz::CContact::KindBuddy;
        agent->Manager().GetContactManager().GetCollection().AddContact(bob);
    }

    // Keeps the new conversation in a fixture member as well, so it stays alive for the whole test
    // even though only the dialog is returned.
    zqbiz::CImDialogPtr Dialog(int32_t id, int32_t kind) {
        auto conversation = std::make_shared<zqbiz::CImConversation>(0x2001, 1);
        auto dialog = std::make_shared<zqbiz::CImDialog>(id, conversation);
        dialog->kind = kind;
        conversations.push_back(conversation);
        return dialog;
    }
    // Builds an instant message. A null sender is allowed and is used for the away notice, whose
    // slot reports no sender.
    zqbiz::CImMessagePtr Message(const wchar_t* text, const zqbiz::CParticipantPtr& sender, int64_t time) {
        auto message = std::make_shared<zqbiz::CImMessage>(text, sender);
        message->time = time;
        message->kind = zqbiz::MessageTypeIm;
        return message;
    }

    // Comes before agent because members are destroyed in reverse order: the agent goes first,
    // while the clock still exists.
    quillo::test::ManualQlpClock clock;
    std::unique_ptr<AgentHarness> agent;
    zqbiz::CContactPtr bob;
    std::vector<zqbiz::CImConversationPtr> conversations;
};

// Raises eleven signals and expects nine records. The failure in the group dialog and the outside
// message without a sender address must leave none, so from the third record on the index no
// longer matches the number of the signal.
TEST_F(ZqEventSlots, ConversationSignalsReachTheirSlotsInLocalTime) {
    zqbiz::CConversationManager& chats = agent->Manager().GetConversationManager();
    const zqbiz::CImDialogPtr dialog = Dialog(0x1001, zqbiz::DialogKindIm);
    const zqbiz::CImDialogPtr group = Dialog(0x1002, zqbiz::DialogKindGroup);
    _ZqDateTime fields{};
    fields.year = 2026;
    fields.month = 12;
    fields.day = 15;
    fields.hour = 8;
    fields.minute = 30;
    // The fields are taken as UTC and turned into a tick count, which is the form a message
    // carries its time in.
    const int64_t time = zqsys::FromUtcFields(fields).GetCount();
    // Computed from the same tick count, so the test does not depend on the host's time zone. At
    // UTC+9, 08:30 UTC would be expected as 17:30.
    const _ZqDateTime local = zqsys::GetLocalTime(zqsys::TimeValue(time));
    auto stranger = std::make_shared<zqbiz::CParticipant>();

    chats.OnMessageReceived(dialog, Message(L"one", bob, time));
    chats.OnMessageReceived(dialog, Message(L"two", stranger, time));
    chats.OnMessageSendFailed(dialog, Message(L"lost", bob, time), L"refused");
    chats.OnMessageSendFailed(group, Message(L"group", bob, time), L"refused");  // not slot 9
    chats.OnParticipantEntered(dialog, bob);
    chats.OnParticipantLeft(dialog, bob);
    chats.OnDialogMessageNotice(dialog, Message(L"away", nullptr, time));
    chats.OnNudgeReceived(dialog, bob);
    chats.OnStrangerDialogWaiting(dialog);
    // The same message is raised twice, first with an address-less participant and then with bob,
    // so the sender alone decides between dropped and delivered.
    auto sms = Message(L"sms", std::make_shared<zqbiz::CParticipant>(), time);
    chats.OnMessageReceivedOutside(sms, L"13800000001");  // no sender address: dropped
    sms->sender = bob;
    chats.OnMessageReceivedOutside(sms, L"13800000001");

    // Has to be an ASSERT, since the lines below index up to g_seen[8].
    ASSERT_EQ(g_seen.size(), 9u);
    const int32_t b = bob->m_contactId;
    EXPECT_EQ(g_seen[0].slot, 8);
    EXPECT_EQ(g_seen[0].a, 0x1001);
    EXPECT_EQ(g_seen[0].b, b);
    EXPECT_EQ(g_seen[0].c, zqbiz::MessageTypeIm);
    EXPECT_EQ(g_seen[0].text, L"one");
    // Together with the day, the hour shows that the slot gets local time; on a host set to UTC
    // the two forms are equal.
    EXPECT_EQ(g_seen[0].time.hour, local.hour);
    EXPECT_EQ(g_seen[0].time.day, local.day);
    EXPECT_EQ(g_seen[1].b, 0);  // a sender that is no contact
    EXPECT_EQ(g_seen[2].slot, 9);
    EXPECT_EQ(g_seen[2].text, L"refused|lost");
    EXPECT_EQ(g_seen[3].slot, 10);
    EXPECT_EQ(g_seen[3].b, b);
    EXPECT_EQ(g_seen[4].slot, 11);
    EXPECT_EQ(g_seen[5].slot, 14);
    EXPECT_EQ(g_seen[5].text, L"away");
    EXPECT_EQ(g_seen[6].slot, 16);
    EXPECT_EQ(g_seen[6].b, b);
    EXPECT_EQ(g_seen[7].slot, 17);
    EXPECT_EQ(g_seen[7].a, 0x1001);
    EXPECT_EQ(g_seen[8].slot, 25);
    EXPECT_EQ(g_seen[8].text, L"sip:900002@qlp.example.cn;p=100002|sms");
    EXPECT_EQ(g_seen[8].time.minute, local.minute);
}

// Raises five signals, of which the empty weather list must not reach its slot, and checks the
// four records left and the details kept in the separate globals.
TEST_F(ZqEventSlots, WeatherIvrAndSystemMessages) {
    zqbiz::CWeatherReportManager& weather = agent->Manager().GetWeatherReportManager();
    weather.WeatherReportReceived({});  // an empty list calls nothing
    zqbiz::CWeatherReport today;
    today.date = L"2026-12-15";
    // The two codes arrive as the single text "1;2".
    today.codes = {L"1", L"2"};
    today.description = L"晴";
    today.temperature = L"-3~5";
    today.windDirection = L"北风";
    // Shows that an item with unreadable texts is passed on with zeros and does not make the whole
    // report disappear.
    zqbiz::CWeatherReport odd;
    odd.date = L"soon";
    odd.temperature = L"warm";
    weather.WeatherReportReceived({today, odd});
    ASSERT_EQ(g_weather.size(), 2u);
    EXPECT_EQ(g_weather[0].year, 2026);
    EXPECT_EQ(g_weather[0].month, 12);
    EXPECT_EQ(g_weather[0].day, 15);
    EXPECT_EQ(g_weather[0].temperature1, -3);
    EXPECT_EQ(g_weather[0].temperature2, 5);
    EXPECT_EQ(g_weatherTexts[0], L"1;2|晴|-3~5|北风");
    EXPECT_EQ(g_weather[1].year, 0);
    EXPECT_EQ(g_weather[1].temperature1, 0);

    // The IVR signals, and the system-message signal further down, are raised on the
    // implementation object that the manager hands out.
    zqbiz::CIvrManagerImpl& ivr = *agent->Manager().GetIvrManager().GetImpl();
    auto leg = std::make_shared<zqbiz::CIvrDialog>(7, bob);
    // Differs from the 7 given to the constructor, so the check can tell which of the two numbers
    // slot 18 reports.
    leg->id = 4101;
    leg->state = zqbiz::CIvrDialog::Accepted;
    ivr.dialogChangedSignal(leg);
    // Has no address and is not added to the agent's contacts, but still counts: slot 19 gets
    // conversation 7 with 2 participants.
    auto other = std::make_shared<zqbiz::CContact>();
    ivr.participantsSignal(7, {bob, other});

    zqbiz::CSystemMessageManagerImpl& notices = *agent->Manager().GetSystemMessageManager().GetImpl();
    auto notice = std::make_shared<zqbiz::CSystemMessage>(L"n1", L"hello", L"http://example.com/a", 0);
    // The type is text on the message and must reach the slot as the number 3.
    notice->type = L"3";
    // Both sizes are bad in different ways, one at zero and one above the limit, and both fall
    // back to 400. The mini and auto entries must also arrive as flags of 1.
    notice->ApplyStyle(L"mini:0,20000;auto:1");
    notices.SystemMessageReceived(notice);

    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0].slot, 15);
    EXPECT_EQ(g_seen[0].a, 2);
    EXPECT_EQ(g_seen[1].slot, 18);
    EXPECT_EQ(g_seen[1].a, 4101);
    EXPECT_EQ(g_seen[1].b, bob->m_contactId);
    EXPECT_EQ(g_seen[1].c, zqbiz::CIvrDialog::Accepted);
    EXPECT_EQ(g_seen[2].slot, 19);
    EXPECT_EQ(g_seen[2].a, 7);  // the voice chat the event concerns
    EXPECT_EQ(g_seen[2].b, 2);
    EXPECT_EQ(g_seen[3].slot, 22);
    EXPECT_EQ(g_seen[3].a, 3);
    EXPECT_EQ(g_seen[3].b, 1);
    EXPECT_EQ(g_seen[3].c, 1);
    EXPECT_EQ(g_seen[3].text, L"n1|hello");
    EXPECT_EQ(g_notice.firstSize, 400);   // 0: unreadable as a size
    EXPECT_EQ(g_notice.secondSize, 400);  // above 10,000
    EXPECT_EQ(g_noticeLink, L"http://example.com/a");
}

// Pins down the limits of the readers. A date is all or nothing: "2026-13-01" has a good year and
// day but gives three zeros, as do a missing part, a leading minus and a year too large for 16
// bits.
TEST(ZqEventReaders, BoundedReadings) {
    const struct {
        const wchar_t* text;
        int16_t y, m, d;
    } dates[] = {{L"2026-12-15", 2026, 12, 15}, {L"2026/1/2", 2026, 1, 2}, {L"2026-13-01", 0, 0, 0},
                 {L"99999999999-1-1", 0, 0, 0}, {L"2026-12", 0, 0, 0},    {L"-2026-1-1", 0, 0, 0},
                 {L"", 0, 0, 0}};
    for (const auto& c : dates) {
        // Set to 1, which none of the bad dates expects, so a reader that returned early without
        // writing would fail the test.
        int16_t y = 1, m = 1, d = 1;
        zqapi::ReadWeatherDate(c.text, y, m, d);
        EXPECT_EQ(y, c.y) << zqsys::WideToUtf8(c.text);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
    const struct {
        const wchar_t* text;
        int32_t first, second;
    } temperatures[] = {{L"-3~5", -3, 5},  {L"5", 5, 0},          {L"5℃~12℃", 5, 12},
                        {L"x~5", 0, 0},    {L"12345678901~1", 0, 0}, {L"-~-", 0, 0}};
    for (const auto& c : temperatures) {
        // The same trick with 9. "5" must give 5 and 0, while "12345678901~1" gives two zeros, as
        // the first number exceeds 32 bits and takes the readable second one with it.
        int32_t first = 9, second = 9;
        zqapi::ReadTemperatures(c.text, first, second);
        EXPECT_EQ(first, c.first) << zqsys::WideToUtf8(c.text);
        EXPECT_EQ(second, c.second) << zqsys::WideToUtf8(c.text);
    }
    EXPECT_EQ(zqapi::ReadShortNumber(L"3"), 3);
    // Beyond the signed 16-bit maximum of 32767, so it reads as 0 and is not wrapped to a negative
    // number. The trailing letter in the next case also voids the whole text.
    EXPECT_EQ(zqapi::ReadShortNumber(L"40000"), 0);
    EXPECT_EQ(zqapi::ReadShortNumber(L"3x"), 0);
    // The largest size that is kept as it is; one more, or a negative value, gives the default of
    // 400.
    EXPECT_EQ(zqapi::StyleSize(10000), 10000);
    EXPECT_EQ(zqapi::StyleSize(10001), 400);
    EXPECT_EQ(zqapi::StyleSize(-5), 400);
    // The list is split at the semicolon and the flags of both names are combined into 5. The
    // lower-case name below matches nothing.
    EXPECT_EQ(zqapi::MultiClientFlags(L"PC;PCMusic"), 5);
    EXPECT_EQ(zqapi::MultiClientFlags(L"pc"), 0);
}

}  // namespace
