// SMS to contacts, lists and personal groups on the scripted peer: the exact requests, the result codes, the
// receiver chains and the history notes of sent SMS.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/zqlib/biz/SmsFixture.h"
#include "tests/support/TextShape.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/biz/sms/SmsManager.h"
#include "zqlib/sys/util/DateTime.h"

namespace zqbiz {
namespace {

using quillo::test::SmsPeer;

// Sends SMS through the SMS manager to contacts, free numbers, receiver lists and a personal
// group, then checks the request text, the completion results and the history notes. The peer
// looks for an answer by To value, then event, then method, which lets a test give each receiver
// its own answer or cover every send with one row for M. Completions gather in results, and
// WaitFor compares their total since the last clear. History is read back through the manager's
// own query.
class SmsTest : public SmsAgentTest {
  protected:
    void SetUp() override {
        SmsAgentTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only; without this check
        // the code would go on with an agent that is not fully set up.
        if (HasFatalFailure()) return;
        Manager().GetPGroupManager().AddGroup(std::make_shared<CPersonalGroup>(kGroup, L"Team"));
    }
    SmsCompletion Record() {
        return [this](const CAsyncSmsResult& r) { results.push_back(r); };
    }
    // Pumps until the results are there, then makes a round trip so that a completion called once
    // too often breaks the exact count.
    void WaitFor(size_t count) {
        ASSERT_TRUE(agent->Pump([&] { return results.size() >= count; }));
        Settle();
        EXPECT_EQ(results.size(), count);
    }
    CSmsManager& Sms() { return Manager().GetSmsManager(); }

    static constexpr const wchar_t* kGroup = L"sip:PG5000@qlp.example.cn";
    std::vector<CAsyncSmsResult> results;
};

TEST_F(SmsTest, EachFormOfSendGoesOutWithItsEventAndBody) {
    peer.Answer("M", 200);
    struct Row {
        const wchar_t* target;
        bool longSms;
        const char* event;
        const char* body;
    } rows[] = {
        {L"sip:100@qlp.example.cn;p=1", false, "SendSMS", "a<b & \"c\""},
        {L"tel:13900000001", true, "SendCatSMS", "a<b & \"c\""},
        {kGroup, false, "PGSendSMS", "a&lt;b &amp; &quot;c&quot;"},
        {kGroup, true, "PGSendCatSMS", "a&lt;b &amp; &quot;c&quot;"},
    };
    // The long flag selects the Cat event in both forms. Text to a single receiver goes out as
    // typed, while a group's text is escaped, and L counts the escaped bytes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        peer.Clear();
        results.clear();
        // Making a wstring compares the characters; two bare pointers would compare addresses.
        if (std::wstring(row.target) == kGroup) {
            EXPECT_EQ(0, Sms().SendPGroupSms(row.target, L"a<b & \"c\"", row.longSms, Record()));
        } else {
            EXPECT_EQ(0, Sms().SendSms({row.target}, L"a<b & \"c\"", row.longSms, Record()));
        }
        WaitFor(1);
        ASSERT_EQ(peer.Count("M"), 1u);
        const std::string body = row.body;
        // Each send opens a dialog of its own, so the number is 1 in every row.
        const std::string expected = "M sip:916098834@qlp.example.cn;p=5166 QLP/4.0\r\nF: sip:916098834@qlp.example.cn;p=5166\r\n"
                                     "I: #\r\n"
                                     "Q: 1 M\r\nT: " + zqsys::WideToUtf8(row.target) + "\r\nN: " + row.event +
                                     "\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        EXPECT_EQ(SmsPeer::WithoutCallId(peer.Requests("M")[0].message), expected);
        EXPECT_EQ(results[0].code, 0);
    }
}

TEST_F(SmsTest, AnswersGiveTheirCodesLimitKindsAndNotes) {
    struct Row {
        int status;
        const char* body;
        int32_t code;
        int32_t limitKind;
        bool saved;
    } rows[] = {
        {200, "", 0, 0, true},
        {280, "<results/>", 0, 0, true},
        {280, "not xml", 0, 0, true},  // logged, completed with the result so far
        {403, "", 0, 0, false},
        {488, "", 0, 0, false},
        {486, "<results><error reason=\"sms-daily-limit\"/></results>", 32052486, 1, false},
        {486, "<results><error reason=\"sms-monthly-limit\"/></results>", 32052486, 2, false},
        {486, "<results><error reason=\"other\"/></results>", 32052486, 0, false},
        {486, "", 32052486, 0, false},
        {486, "not xml", 32052486, 0, false},
        {400, "", 32052400, 0, false},
        {406, "", 32052406, 0, false},
        {500, "", 32052500, 0, false},
        {404, "", 32052404, 0, false},
    };
    size_t saved = 0;
    // Statuses 403 and 488 complete with code 0 like a sent SMS but leave no note, so code 0 alone
    // does not mean that the text was stored. The other failures give 32052000 plus the status. A
    // daily limit is kind 1 and a monthly one kind 2; in the scheduled commands kind 1 stands for
    // a send time.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
        results.clear();
        peer.Answer("SendSMS", row.status, row.body);
        Sms().SendSms({L"sip:100@qlp.example.cn;p=1"}, L"hello " + std::to_wstring(row.status), false, Record());
        WaitFor(1);
        EXPECT_EQ(results[0].code, row.code);
        EXPECT_EQ(results[0].limitKind, row.limitKind);
        EXPECT_TRUE(results[0].values.empty());
        if (row.saved) ++saved;
    }
    // Three rows are marked saved: the 200 and both 280s.
    EXPECT_EQ(History(MessageTypeSmsStored).size(), saved);

    results.clear();
    peer.Silence("SendSMS");
    Sms().SendSms({L"sip:100@qlp.example.cn;p=1"}, L"late", false, Record());
    // The requests of the 14 rows were not cleared, so the silent one is the 15th. It must have
    // arrived before the clock is moved.
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("SendSMS") == std::size(rows) + 1; }));
    ASSERT_TRUE(TimeOutUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0].code, 32052002);

    results.clear();
    agent->Sap().SetRegistered(false);
    // The completion runs before SendSms returns: the result is checked below without any pumping.
    Sms().SendSms({L"sip:100@qlp.example.cn;p=1"}, L"offline", false, Record());
    agent->Sap().SetRegistered(true);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, 32052001);
}

TEST_F(SmsTest, AReceiverListStopsAtTheFirstFailure) {
    const std::vector<std::wstring> three = {L"sip:100@qlp.example.cn;p=1", L"sip:101@qlp.example.cn;p=1",
                                             L"tel:13800000102"};
    struct Row {
        const char* name;
        std::vector<int> statuses;  // the answers of the three receivers
        size_t requests;
        int32_t code;
        int32_t limitKind;
        const wchar_t* index;  // null: no "Index"
    } rows[] = {
        {"all sent", {200, 200, 200}, 3, 0, 0, nullptr},
        {"daily limit on the second", {200, 486, 200}, 2, 32052486, 1, L"1"},
        {"failure on the third", {200, 200, 406}, 3, 32052406, 0, nullptr},
        {"refused first goes on", {403, 200, 200}, 3, 0, 0, nullptr},
        {"failure on the first", {500, 200, 200}, 1, 32052500, 0, L"0"},
    };
    // Index is the zero-based place of the receiver that ended the chain. It is "1" when the
    // second of three fails and is missing when the last one fails, where no receiver is left. A
    // 403 counts as code 0, so the chain goes on to the next receiver.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        peer.Clear();
        results.clear();
        // The keys are To values, which win over any row for the event, so each receiver gets its
        // own status.
        for (size_t i = 0; i < 3; ++i) {
            peer.Answer(zqsys::WideToUtf8(three[i]), row.statuses[i],
                        row.statuses[i] == 486 ? "<results><error reason=\"sms-daily-limit\"/></results>" : "");
        }
        Sms().SendSms(three, L"to all", false, Record());
        WaitFor(1);
        EXPECT_EQ(peer.Count("SendSMS"), row.requests);
        EXPECT_EQ(results[0].code, row.code);
        EXPECT_EQ(results[0].limitKind, row.limitKind);
        if (row.index) {
            ASSERT_EQ(results[0].values.count(L"Index"), 1u);
            EXPECT_EQ(results[0].values.at(L"Index"), row.index);
        } else {
            EXPECT_EQ(results[0].values.count(L"Index"), 0u);
        }
    }
    // The requests of one chain go out one after another, each after the previous answer.
    const auto sent = peer.Requests("SendSMS");
    // Each row clears the record, so these are the requests of the last row, whose first receiver
    // fails: one request in all.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, "sip:100@qlp.example.cn;p=1");
}

TEST_F(SmsTest, AGroupNotKnownIsRefusedWithoutCompletion) {
    // The direct call returns -5 and leaves results untouched, so the single result checked below
    // belongs to the list.
    EXPECT_EQ(-5, Sms().SendPGroupSms(L"sip:PG9999@qlp.example.cn", L"x", false, Record()));
    // In a list it ends the chain with the failure of a send that cannot go out.
    Sms().SendSms({L"sip:PG9999@qlp.example.cn", L"sip:100@qlp.example.cn;p=1"}, L"x", false, Record());
    Settle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, 32052001);
    EXPECT_EQ(results[0].values.at(L"Index"), L"0");
    // The known contact in second place was not tried either.
    EXPECT_EQ(peer.Count("SendSMS") + peer.Count("PGSendSMS"), 0u);
    // Lower-case letters do not make a group address.
    peer.Answer("M", 200);
    // The address is taken as an ordinary receiver and goes out as SendSMS.
    Sms().SendSms({L"sip:pg9999@qlp.example.cn"}, L"x", false, Record());
    WaitFor(2);
    EXPECT_EQ(peer.Count("SendSMS"), 1u);
}

TEST_F(SmsTest, SentSmsLeaveNotesWithTheirParticipantsIdsAndTimes) {
    // Ann's own row supplies a date and an id, which her note must take over. The other sends fall
    // back to the row for M, which has neither.
    peer.Answer("sip:100@qlp.example.cn;p=1", 200, "", "D: Tue, 15 Dec 2026 06:00:00 GMT\r\nXI: msg-from-service\r\n");
    peer.Answer("M", 200);
    Sms().SendSms({L"sip:100@qlp.example.cn;p=1"}, L"to Ann", false, Record());
    Sms().SendSms({L"sip:777@qlp.example.cn"}, L"same text", false, Record());
    Sms().SendSms({L"sip:777@qlp.example.cn"}, L"same text", false, Record());
    Sms().SendPGroupSms(kGroup, L"to <group>", false, Record());
    WaitFor(4);
    const std::vector<CMessagePtr> notes = History(MessageTypeSmsStored);
    ASSERT_EQ(notes.size(), 4u);
    std::map<std::wstring, CMessagePtr> byText;
    std::set<std::wstring> ids;
    for (const CMessagePtr& note : notes) {
        EXPECT_EQ(note->GetKind(), MessageTypeSmsStored);
        EXPECT_EQ(note->GetSender()->Uri().GetText(), quillo::test::AgentHarness::kUri);
        // The two notes with the same text share one key here, so the later replaces the earlier;
        // the set of ids is what shows that both exist.
        byText[note->GetText()] = note;
        ids.insert(note->GetMessageId());
    }
    EXPECT_EQ(ids.size(), 4u);  // equal texts in one second stay two entries
    const CMessagePtr ann = byText.at(L"to Ann");
    ASSERT_EQ(ann->GetParticipants().size(), 1u);
    EXPECT_EQ(ann->GetMessageId(), L"msg-from-service");
    EXPECT_EQ(ann->GetParticipants()[0]->Uri().GetText(), L"sip:100@qlp.example.cn;p=1");
    zqsys::TimeValue date;
    ASSERT_TRUE(zqsys::ParseDateTime(L"Tue, 15 Dec 2026 06:00:00 GMT", date));
    // Both counts are divided by 1,000,000, so a difference in the finer digits does not matter.
    EXPECT_EQ(ann->GetTime() / 1000000, date.GetCount() / 1000000);
    // A receiver who is no contact: the user stands as participant (which the history does not list again beside
    // the sender); the id is a 32-digit lower-case digest.
    const CMessagePtr other = byText.at(L"same text");
    EXPECT_TRUE(other->GetParticipants().empty());
    EXPECT_TRUE(quillo::test::MatchesShape(other->GetMessageId(), "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"));
    // The group's note keeps the text unescaped and the group as participant (kind 8).
    const CMessagePtr group = byText.at(L"to <group>");
    ASSERT_EQ(group->GetParticipants().size(), 1u);
    EXPECT_EQ(group->GetParticipants()[0]->Uri().GetText(), kGroup);
    EXPECT_EQ(group->GetParticipants()[0]->GetParticipantType(), kParticipantPersonalGroup);

    // With saving off the SMS still goes out and completes, as the fifth result shows, but the
    // history stays at four notes.
    SetSaveHistory(false);
    Sms().SendSms({L"sip:100@qlp.example.cn;p=1"}, L"not kept", false, Record());
    WaitFor(5);
    EXPECT_EQ(History(MessageTypeSmsStored).size(), 4u);
}

}  // namespace
}  // namespace zqbiz
