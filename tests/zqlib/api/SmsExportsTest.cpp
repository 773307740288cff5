// SMS exports on a signed-in harness agent and the scripted QLP peer of the SMS tests: the codes of every
// argument, handle, blocked-user and unknown-agent case with nothing sent, the receiver of a failed send, the
// send-time window, the direct-SMS ability twice, the scheduled SMS listed as records, and no completion after the
// agent's deletion.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/zqlib/api/AgentRoundTrip.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/zqlib/biz/SmsPeer.h"
#include "zqlib/api/SendTime.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace {

using quillo::test::AgentHarness;
using quillo::test::SmsPeer;

// Every recorder below adds one entry here, so its size is the number of completions so far. The
// tests compare it to find missing and repeated ones.
std::vector<_ZqAsyncArgs> g_done;
// Gets an entry from sends alone. Its index matches that of g_done just as long as no other kind
// of completion has come before.
std::vector<_ZqSendSmsOut> g_sent;
std::vector<std::wstring> g_ids;
void Record(_ZqAsyncArgs args) { g_done.push_back(args); }
void RecordSend(_ZqAsyncArgs args, _ZqSendSmsOut out) {
    g_done.push_back(args);
    g_sent.push_back(out);
}
// The id is copied during the call, so the test does not depend on how long the pointer stays
// valid. A null id is written as "(null)", because a std::wstring must not be built from a null
// pointer.
void RecordSet(_ZqAsyncArgs args, _ZqSetScheduleSmsOut out) {
    g_done.push_back(args);
    g_ids.emplace_back(out.id != nullptr ? out.id : L"(null)");
}
// Has the signature the direct send needs and drops the extra number, which no test looks at.
void RecordDirect(_ZqAsyncArgs args, uint32_t) { g_done.push_back(args); }

// The fields that are not parameters, the seconds among them, stay zero.
_ZqDateTime At(int year, int month, int day, int hour, int minute) {
    _ZqDateTime t{};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    return t;
}

// Each test gets its own scripted peer, an agent connected to it and two buddies. Tests script an
// answer, call an export and use WaitFor to let the completion come in.
class ZqSmsExports : public ::testing::Test {
  protected:
    void SetUp() override {
        g_done.clear();
        g_sent.clear();
        g_ids.clear();
        // Scripted before the agent is made, because the agent receives the peer's script when it
        // is constructed. WaitFor relies on this answer for its round trip.
        peer.Answer("S", 200);
        agent = std::make_unique<AgentHarness>(zqbiz::GetGlobalContext(), peer.Script());
        bob = AddBuddy(L"sip:900002@qlp.example.cn;p=100002");
        carol = AddBuddy(L"sip:900003@qlp.example.cn;p=100003");
    }
    // The exports take contact ids and refuse an id they cannot find, so a receiver has to be in
    // the agent's collection first.
    zqbiz::CContactPtr AddBuddy(const wchar_t* uri) {
        auto contact = std::make_shared<zqbiz::CContact>();
        contact->SetUri(std::wstring(uri));
        contact->m_kind = zqbiz::CContact::KindBuddy;
        agent->Manager().GetContactManager().GetCollection().AddContact(contact);
        return contact;
    }
    // The context must come back unchanged in the completion. The result starts as -1, a value
    // that no completion is expected to carry.
    _ZqAsyncArgs Args(intptr_t context) const { return _ZqAsyncArgs{agent->id, context, -1}; }
    // Takes the total since SetUp, not the number of new completions. After reaching it, a round
    // trip to the peer gives a late or repeated completion time to arrive, and then the number
    // must match exactly. With 0 the first wait ends at once and the round trip does the work. A
    // failed ASSERT in here leaves this function but not the test that called it.
    void WaitFor(size_t count) {
        ASSERT_TRUE(agent->Pump([&] { return g_done.size() >= count; }));
        quillo::test::RoundTrip(*agent);
        EXPECT_EQ(g_done.size(), count);
    }
    // A send time an hour from now (inside the window).
    static _ZqDateTime Later() {
        // The added 3'600'000'000 is one hour in microseconds. An hour ahead is well past the ten
        // minutes the window asks for and far below a year.
        _ZqDateTime t = zqsys::GetLocalTime(zqsys::TimeValue(zqsys::GetTickCountMs().GetCount() + 3'600'000'000LL));
        return t;
    }

    // The agent is declared after the clock and the peer and is therefore destroyed before them.
    quillo::test::ManualQlpClock clock;
    SmsPeer peer;
    std::unique_ptr<AgentHarness> agent;
    zqbiz::CContactPtr bob, carol;
};

// Calls the exports with one thing wrong at a time and checks the returned code, then repeats
// valid calls as a blocked user. At the end neither a completion nor an SMS request may exist.
// Unknown agents give -2, unusable arguments mostly -5, and a well-formed time outside the window
// 32061.
TEST_F(ZqSmsExports, EveryRefusalSendsNothing) {
    const int32_t u = agent->id + 1000;
    const int32_t ids[] = {bob->m_contactId, carol->m_contactId};
    // One known and one unknown receiver: a single bad id refuses the whole send, and bob does not
    // get it either.
    const int32_t unknown[] = {bob->m_contactId, 9999};
    const wchar_t* numbers[] = {L"13900000001", L"13900000002"};
    const wchar_t* schedule[] = {L"s1"};
    // A valid request that the variants below copy and change in one place, so the code they get
    // can be traced to that change. It has to stay valid, since it is also used for the blocked
    // user.
    const _ZqScheduleSms good{2, ids, L"text", 0, Later(), 0};
    _ZqScheduleSms noReceivers = good;
    noReceivers.count = 0;
    _ZqScheduleSms nullList = good;
    nullList.receivers = nullptr;
    // Sending to the own phone does not make up for the list: a count of 2 with a null list is
    // still refused.
    nullList.toSelf = 1;
    _ZqScheduleSms badType = good;
    badType.type = 2;
    _ZqScheduleSms stranger = good;
    stranger.receivers = unknown;
    _ZqScheduleSms month13 = good;
    // A month that does not exist is an argument error with -5, while the current time below is a
    // real date and fails the window with 32061.
    month13.sendTime.month = 13;
    _ZqScheduleSms tooSoon = good;
    tooSoon.sendTime = zqsys::GetLocalTime();
    const _ZqScheduleSmsItem item{L"s1", 2, ids, L"", 1, Later(), 0};
    _ZqScheduleSmsItem itemNull = item;
    itemNull.text = nullptr;
    // The calls are stored as functions and run in the loop after the table, when all the variants
    // are ready. An empty receiver list has no single code: the ordinary send answers -5 and the
    // direct send -16.
    const struct {
        const char* name;
        std::function<int32_t()> call;
        int32_t code;
    } cases[] = {
        {"send, unknown agent", [&] { return ZqSendSms(_ZqAsyncArgs{u, 1, 0}, 2, ids, L"x", 0, RecordSend); }, -2},
        {"send, no receivers", [&] { return ZqSendSms(Args(1), 0, ids, L"x", 0, RecordSend); }, -5},
        {"send, null list with a count", [&] { return ZqSendSms(Args(1), 2, nullptr, L"x", 1, RecordSend); }, -5},
        {"send, empty text", [&] { return ZqSendSms(Args(1), 2, ids, L"", 0, RecordSend); }, -5},
        {"send, null text", [&] { return ZqSendSms(Args(1), 2, ids, nullptr, 0, RecordSend); }, -5},
        {"send, no contact", [&] { return ZqSendSms(Args(1), 2, unknown, L"x", 0, RecordSend); }, -5},
        {"set, unknown agent", [&] { return ZqSetScheduleSms(_ZqAsyncArgs{u, 1, 0}, good, RecordSet); }, -2},
        {"set, no receivers", [&] { return ZqSetScheduleSms(Args(1), noReceivers, RecordSet); }, -5},
        {"set, null list", [&] { return ZqSetScheduleSms(Args(1), nullList, RecordSet); }, -5},
        {"set, type 2", [&] { return ZqSetScheduleSms(Args(1), badType, RecordSet); }, -5},
        {"set, no contact", [&] { return ZqSetScheduleSms(Args(1), stranger, RecordSet); }, -5},
        {"set, month 13", [&] { return ZqSetScheduleSms(Args(1), month13, RecordSet); }, -5},
        {"set, too soon", [&] { return ZqSetScheduleSms(Args(1), tooSoon, RecordSet); }, 32061},
        {"update, null text", [&] { return ZqUpdateScheduleSms(Args(1), itemNull, RecordSet); }, -5},
        {"update, unknown agent", [&] { return ZqUpdateScheduleSms(_ZqAsyncArgs{u, 1, 0}, item, RecordSet); }, -2},
        {"list, unknown agent", [&] { return ZqGetScheduleSms(_ZqAsyncArgs{u, 1, 0}, nullptr); }, -2},
        {"delete, null ids", [&] { return ZqDeleteScheduleSms(Args(1), 1, nullptr, Record); }, -5},
        {"delete, count 0", [&] { return ZqDeleteScheduleSms(Args(1), 0, schedule, Record); }, -5},
        {"quota, unknown agent", [&] { return ZqScheduleSmsIsExceedsLimit(_ZqAsyncArgs{u, 1, 0}, Record); }, -2},
        {"direct, unknown agent",
         [&] { return ZqSendDirectSms(_ZqAsyncArgs{u, 1, 0}, numbers, 2, L"x", RecordDirect); }, -2},
        {"direct, count 0", [&] { return ZqSendDirectSms(Args(1), numbers, 0, L"x", RecordDirect); }, -16},
        {"direct, null numbers", [&] { return ZqSendDirectSms(Args(1), nullptr, 2, L"x", RecordDirect); }, -5},
        {"direct, null text", [&] { return ZqSendDirectSms(Args(1), numbers, 2, nullptr, nullptr); }, -5},
        {"ability, unknown agent", [&] { return ZqGetDirectSmsAbility(_ZqAsyncArgs{u, 1, 0}, Record); }, -2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.code) << c.name;
    // A user whose SMS the carrier blocks gets 1.
    agent->Manager().GetUserManager().GetUser()->m_carrierStatus = 1;
    // These arguments are usable, so the 1 comes from the carrier status. The same arguments with
    // an unknown agent gave -2 above.
    EXPECT_EQ(ZqSendSms(Args(1), 2, ids, L"x", 0, RecordSend), 1);
    EXPECT_EQ(ZqSetScheduleSms(Args(1), good, RecordSet), 1);
    EXPECT_EQ(ZqUpdateScheduleSms(Args(1), item, RecordSet), 1);
    EXPECT_EQ(ZqGetScheduleSms(Args(1), nullptr), 1);
    EXPECT_EQ(ZqDeleteScheduleSms(Args(1), 1, schedule, Record), 1);
    EXPECT_EQ(ZqScheduleSmsIsExceedsLimit(Args(1), Record), 1);
    // Put back before the round trip in WaitFor, so that the rest runs as an unblocked user.
    agent->Manager().GetUserManager().GetUser()->m_carrierStatus = 0;
    // No refused call may have queued a completion for later, even though recorders were passed.
    WaitFor(0);
    EXPECT_EQ(peer.Requests("M").size(), 0u);
    EXPECT_EQ(peer.Requests("S").size(), 1u);  // the round trip of WaitFor only
}

// Calls the check directly with a given "now", so the edges can be tested to the minute without
// the clock.
TEST_F(ZqSmsExports, TheSendTimeWindow) {
    const _ZqDateTime now = At(2026, 3, 10, 10, 5);
    // The earliest time is ten minutes ahead: at 10:05, 10:14 is refused and 10:15 accepted, and
    // the same holds across an hour, a day and a year. The latest is the same minute one year on.
    // From 29 February 2028 that is 28 February 2029, since that year has no 29th. Fields that
    // form no real date give -5, before the window matters.
    const struct {
        const char* name;
        _ZqDateTime now, send;
        int32_t code;
    } rows[] = {
        {"10:05 for 10:14", now, At(2026, 3, 10, 10, 14), 32061},
        {"10:05 for 10:15", now, At(2026, 3, 10, 10, 15), 0},
        {"10:55 for 11:02", At(2026, 3, 10, 10, 55), At(2026, 3, 10, 11, 2), 32061},
        {"10:55 for 11:05", At(2026, 3, 10, 10, 55), At(2026, 3, 10, 11, 5), 0},
        {"a year ahead to the minute", now, At(2027, 3, 10, 10, 5), 0},
        {"a minute later", now, At(2027, 3, 10, 10, 6), 32061},
        {"a year and an hour", now, At(2027, 3, 10, 11, 0), 32061},
        {"23:55 for 00:04", At(2026, 3, 10, 23, 55), At(2026, 3, 11, 0, 4), 32061},
        {"23:55 for 00:05", At(2026, 3, 10, 23, 55), At(2026, 3, 11, 0, 5), 0},
        {"day 9 against day 10", now, At(2026, 3, 9, 12, 0), 32061},
        {"31 December for 1 January", At(2026, 12, 31, 23, 58), At(2027, 1, 1, 0, 8), 0},
        {"29 February, a year on", At(2028, 2, 29, 12, 0), At(2029, 2, 28, 12, 0), 0},
        {"29 February, a day more", At(2028, 2, 29, 12, 0), At(2029, 3, 1, 12, 0), 32061},
        {"29 February in a common year", now, At(2027, 2, 29, 12, 0), -5},
        {"month 13", now, At(2026, 13, 1, 12, 0), -5},
        {"hour 24", now, At(2026, 3, 10, 24, 0), -5},
        {"minute 60", now, At(2026, 3, 10, 11, 60), -5},
        {"day 0", now, At(2026, 3, 0, 11, 0), -5},
    };
    // The function takes the send time first and the current time second, the reverse of the order
    // in the rows.
    for (const auto& row : rows) EXPECT_EQ(zqapi::CheckSendTime(row.send, row.now), row.code) << row.name;
}

// One agent goes through several kinds of SMS in turn. The counts given to WaitFor and the indexes
// into g_done run on from one part to the next, so a part added in the middle shifts the later
// ones.
TEST_F(ZqSmsExports, AFailedSendNamesItsReceiverAndTheAbilityIsAskedOnce) {
    // Bob takes it, carol's answer is a refusal: the failure names carol.
    peer.Answer("sip:900002@qlp.example.cn;p=100002", 200);
    // The answers are keyed by the receiver's address, which lets one send succeed for bob and
    // fail for carol.
    peer.Answer("sip:900003@qlp.example.cn;p=100003", 500);
    const int32_t ids[] = {bob->m_contactId, carol->m_contactId};
    ASSERT_EQ(ZqSendSms(Args(3), 2, ids, L"hello", 1, RecordSend), 0);
    // Two receivers were addressed, yet the send completes once for both.
    WaitFor(1);
    EXPECT_EQ(g_done[0].context, 3);
    // 32052000 plus the peer's status, here 500.
    EXPECT_EQ(g_done[0].result, 32052500);
    EXPECT_EQ(g_sent[0].receiver, carol->m_contactId);
    // The own phone's failure names nobody.
    peer.Answer(zqsys::WideToUtf8(AgentHarness::kUri), 500);
    const int32_t bobOnly[] = {bob->m_contactId};
    ASSERT_EQ(ZqSendSms(Args(4), 1, bobOnly, L"to me too", 1, RecordSend), 0);
    WaitFor(2);
    EXPECT_EQ(g_done[1].result, 32052500);
    // The own phone has no contact id to report, so the receiver is 0 while the code is the same
    // as for carol.
    EXPECT_EQ(g_sent[1].receiver, 0);

    // A scheduled SMS: its id in the completion. The user's long-SMS setting (on) picks the concatenated command.
    peer.Answer("SSSetScheduleCatSms", 200,
                "<results><schedule-sms-list version=\"9\"/><schedule-sms id=\"s7\" type=\"0\"/></results>");
    ASSERT_EQ(ZqSetScheduleSms(Args(5), _ZqScheduleSms{1, bobOnly, L"later", 0, Later(), 0}, RecordSet), 0);
    WaitFor(3);
    EXPECT_EQ(g_done[2].result, 0);
    // The first entry of g_ids belongs to the third completion, because the two before it were
    // sends.
    EXPECT_EQ(g_ids[0], L"s7");
    EXPECT_EQ(peer.Requests("SSSetScheduleCatSms").size(), 1u);

    // The direct-SMS ability: asked once (-1, then the completion), then known (0 at once, inside the export).
    peer.Answer("DirectSMS", 200);
    // Here -1 is not a refusal: it says that the answer is not known yet and that the completion
    // will follow.
    EXPECT_EQ(ZqGetDirectSmsAbility(Args(6), Record), -1);
    WaitFor(4);
    EXPECT_EQ(g_done[3].result, 0);
    EXPECT_EQ(ZqGetDirectSmsAbility(Args(7), Record), 0);
    // No pumping happens after the second call, so the fifth entry must have been added before the
    // export returned. The ASSERT guards the index 4 used below.
    ASSERT_EQ(g_done.size(), 5u);
    EXPECT_EQ(g_done[4].context, 7);
    EXPECT_EQ(g_done[4].result, 0);
    // A direct SMS with a null completion is allowed.
    peer.Answer("SendDirectCatSMS", 200);
    const wchar_t* numbers[] = {L"13900000001", L"13900000002"};
    EXPECT_EQ(ZqSendDirectSms(Args(8), numbers, 2, L"direct", nullptr), 0);
    // Without a completion, the request seen by the peer is the sign that the SMS went out. It
    // adds nothing to g_done, which stays at 5.
    ASSERT_TRUE(agent->Pump([&] { return !peer.Requests("SendDirectCatSMS").empty(); }));

    // No completion after the agent's deletion.
    peer.Silence("SSQueryScheduleSmsQuota");
    ASSERT_EQ(ZqScheduleSmsIsExceedsLimit(Args(9), Record), 0);
    // Wait until the request has reached the peer; otherwise the deletion could come before it was
    // sent and the case would not be tested.
    ASSERT_TRUE(agent->Pump([&] { return !peer.Requests("SSQueryScheduleSmsQuota").empty(); }));
    EXPECT_EQ(ZqDeleteAgent(agent->id), 0);
    // Moves the clock far ahead and then pumps, so that a timeout still held for the open request
    // would come due now and add a sixth entry.
    clock.Set(clock.Now() + 200'000);
    AgentHarness::Pump([] { return false; }, 100);
    EXPECT_EQ(g_done.size(), 5u);
}

// The completion's code is 32072000 plus the status, for success as well: a 200 gives 32072200 and
// not 0. The reason in the body does not change the code, so both 486 answers give 32072486.
TEST_F(ZqSmsExports, TheQuotaAnswerReachesTheHostAsItsStatus) {
    const struct {
        const char* name;
        int status;
        std::string body;
        int32_t code;
    } rows[] = {
        {"not used up", 200, "", 32072200},
        {"used up", 486, "<results><error reason=\"sms-non-send-limit\"/></results>", 32072486},
        {"another refusal", 486, "<results><error reason=\"other\"/></results>", 32072486},
        {"a server error", 500, "", 32072500},
    };
    // Used as the context before it is raised and as the expected total after it: the first row
    // has context 0 and waits for 1 completion.
    size_t done = 0;
    for (const auto& row : rows) {
        peer.Answer("SSQueryScheduleSmsQuota", row.status, row.body);
        ASSERT_EQ(ZqScheduleSmsIsExceedsLimit(Args(static_cast<intptr_t>(done)), Record), 0) << row.name;
        WaitFor(++done);
        EXPECT_EQ(g_done.back().result, row.code) << row.name;
    }
}

// What the list completion saw, copied during the call (the records are valid only then).
struct ListedSms {
    // Strings and a vector instead of the record's pointers, so the entries can be read after the
    // completion has returned.
    std::wstring id, text;
    std::vector<int32_t> receivers;
    uint8_t type = 0, toSelf = 0;
    _ZqDateTime sendTime{};
};
// SetUp does not empty this list, so the test that uses it has to.
std::vector<ListedSms> g_listed;
void RecordList(_ZqAsyncArgs args, _ZqGetScheduleSmsOut out) {
    g_done.push_back(args);
    for (int32_t i = 0; i < out.count; ++i) {
        const _ZqScheduleSmsItem& item = out.items[i];
        // The receivers come as a pointer and a count, and the range is copied into the vector.
        g_listed.push_back({item.id, item.text, std::vector<int32_t>(item.receivers, item.receivers + item.count),
                            item.type, item.toSelf, item.sendTime});
    }
}

// Follows the addresses in the service's answer to the contact ids the host gets. The peer answers
// two commands: one lists the ids, the other gives the details of each SMS.
TEST_F(ZqSmsExports, TheScheduledListComesAsRecordsWithContactIds) {
    g_listed.clear();
    peer.Answer("SSGetScheduleSmsList", 200,
                "<results><schedule-sms-list version=\"3\"><schedule-sms id=\"s1\" type=\"1\"/>"
                "<schedule-sms id=\"s2\" type=\"0\"/></schedule-sms-list></results>");
    // s1 goes to bob, the own phone and a number that is no contact yet; s2 to carol only.
    peer.Answer("SSGetScheduleSms", 200,
                "<results><schedule-sms-list><schedule-sms id=\"s1\" version=\"1\" send-time=\"2027-03-04 05:06:07\" "
                "type=\"1\"><message>hi 你好</message><receivers><receiver uri=\"sip:900002@qlp.example.cn;p=100002\"/>"
                "<receiver uri=\"" + zqsys::WideToUtf8(AgentHarness::kUri) + "\"/><receiver uri=\"tel:13900000077\"/>"
                "</receivers></schedule-sms><schedule-sms id=\"s2\" version=\"1\" send-time=\"2027-05-06 07:08:00\" "
                "type=\"0\"><message>later</message><receivers><receiver uri=\"sip:900003@qlp.example.cn;p=100003\"/>"
                "</receivers></schedule-sms></schedule-sms-list></results>");
    ASSERT_EQ(ZqGetScheduleSms(Args(11), RecordList), 0);
    // Nothing may be delivered before the loop runs, so the export itself must not call the
    // completion.
    EXPECT_TRUE(g_done.empty());
    WaitFor(1);
    EXPECT_EQ(g_done[0].context, 11);
    EXPECT_EQ(g_done[0].result, 0);
    ASSERT_EQ(g_listed.size(), 2u);
    // A receiver that was no contact is a stranger now, with the id the record gave.
    const zqbiz::CContactPtr number =
        agent->Manager().GetContactManager().GetCollection().FindOrCreateContact(L"tel:13900000077");
    ASSERT_TRUE(number);
    // The order of the records is not part of what is tested, so the two are told apart by id.
    const ListedSms& first = g_listed[0].id == L"s1" ? g_listed[0] : g_listed[1];
    const ListedSms& second = g_listed[0].id == L"s1" ? g_listed[1] : g_listed[0];
    EXPECT_EQ(first.id, L"s1");
    EXPECT_EQ(first.text, L"hi 你好");
    EXPECT_EQ(first.type, 1);
    EXPECT_EQ(first.toSelf, 1);  // the own address sets the flag and is not counted
    // Three addresses give two ids, in the order of the answer. If the list had not already
    // created a contact for the number, the record could not hold the id that was looked up above.
    EXPECT_EQ(first.receivers, (std::vector<int32_t>{bob->m_contactId, number->m_contactId}));
    // The service's "2027-03-04 05:06:07" has a different number in each field, so two fields that
    // changed places would be noticed. The seconds are not compared.
    EXPECT_EQ(first.sendTime.year, 2027);
    EXPECT_EQ(first.sendTime.month, 3);
    EXPECT_EQ(first.sendTime.day, 4);
    EXPECT_EQ(first.sendTime.hour, 5);
    EXPECT_EQ(first.sendTime.minute, 6);
    EXPECT_EQ(second.id, L"s2");
    EXPECT_EQ(second.text, L"later");
    EXPECT_EQ(second.toSelf, 0);
    EXPECT_EQ(second.receivers, std::vector<int32_t>{carol->m_contactId});

    // A failing list still reports what the manager holds, with the failure's code, once.
    peer.Answer("SSGetScheduleSmsList", 500);
    // Emptied so that the two records counted at the end can only come from the second completion.
    g_listed.clear();
    ASSERT_EQ(ZqGetScheduleSms(Args(12), RecordList), 0);
    WaitFor(2);
    EXPECT_EQ(g_done[1].context, 12);
    // The exact code is left open; it just must not look like success.
    EXPECT_NE(g_done[1].result, 0);
    EXPECT_EQ(g_listed.size(), 2u);
}

}  // namespace
