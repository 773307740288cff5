// Direct SMS on the scripted peer: the ability query before the first send, queued sends, the single and
// several-receiver forms, their answers and the history notes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/zqlib/biz/SmsFixture.h"
#include "zqlib/biz/directsms/DirectSmsManager.h"

namespace zqbiz {
namespace {

using quillo::test::SmsPeer;

// The peer and the agent come from the base fixture; this class adds a list of completions. Tests
// script the peer's answer first, then send, then wait, because a send may go out as soon as it is
// made.
class DirectSmsTest : public SmsAgentTest {
  protected:
    CDirectSmsManagerImpl& Direct() { return *Manager().GetDirectSmsManager().GetImpl(); }
    // The name is copied into the callback, and entries are appended as completions run, so the
    // order of results is the order of completion. The callback holds this, so the fixture must
    // outlive any send that is still open.
    DirectSmsCompletion Record(const std::string& name = "") {
        return [this, name](int32_t code, int32_t limitKind) { results.push_back({name, {code, limitKind}}); };
    }
    // The count is the total in results, not the number of new completions, so a test that does
    // not clear the list must include the earlier ones. Pumping stops at the count; settling
    // afterwards and comparing exactly catches a send that completes twice.
    void WaitFor(size_t count) {
        ASSERT_TRUE(agent->Pump([&] { return results.size() >= count; }));
        Settle();
        EXPECT_EQ(results.size(), count);
    }
    // Grants the ability with one send, so later sends go out at once.
    void Grant() {
        peer.Answer("DirectSMS", 200);
        peer.Answer("SendDirectSMS", 200);
        Direct().SendDirectSms(L"first", {L"13900000009"}, false, Record());
        WaitFor(1);
        // Dropping the completion and the recorded requests lets a test count from zero: a later
        // Count("DirectSMS") sees only queries made after the grant.
        results.clear();
        peer.Clear();
    }
    // One contact element is written per pair, in the order given. It carries no address, so a
    // test lines the pairs up with the receivers by position. The reason is inserted unescaped and
    // must be plain text.
    static std::string Statuses(std::initializer_list<std::pair<int, const char*>> contacts) {
        std::string body = "<results><contacts>";
        for (const auto& [status, reason] : contacts) {
            body += "<contact status-code=\"" + std::to_string(status) + "\" error-reason=\"" + reason + "\"/>";
        }
        return body + "</contacts></results>";
    }

    // Each entry holds the name given to Record, then the result code and the limit kind.
    std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> results;
};

TEST_F(DirectSmsTest, TheFirstSendAsksForTheAbilityThenSendsInOrder) {
    peer.Answer("DirectSMS", {{0, {}, {}, true}});  // held until the test answers
    peer.Answer("SendDirectSMS", 200);
    Direct().SendDirectSms(L"one", {L"13900000001"}, false, Record("one"));
    Direct().SendDirectSms(L"two", {L"13900000002"}, false, Record("two"));
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("DirectSMS") == 1; }));
    // Settling gives a send that skipped the queue time to reach the peer, so the zero below is
    // meaningful.
    Settle();
    EXPECT_EQ(peer.Count("SendDirectSMS"), 0u);
    EXPECT_EQ(Direct().GetPendingCount(), 2u);
    const auto query = peer.Requests("DirectSMS");
    EXPECT_EQ(SmsPeer::WithoutCallId(query[0].message),
              "O sip:916098834@qlp.example.cn;p=5166 QLP/4.0\r\nF: sip:916098834@qlp.example.cn;p=5166\r\nI: #\r\n"
              "Q: 1 O\r\nN: DirectSMS\r\n\r\n");
    // The ability is granted: both go out in order, each completes once.
    std::vector<bool> changes;
    boost::signals2::scoped_connection link = Direct().AbilityChanged.connect([&](bool allowed) { changes.push_back(allowed); });
    // The first query stays unanswered; this script serves the next one. The explicit call below
    // therefore makes a second query, and its 200 releases both sends, which is why two DirectSMS
    // requests are counted at the end.
    peer.Answer("DirectSMS", 200);
    Direct().GetDirectSmsAbility({});
    WaitFor(2);
    EXPECT_EQ(results[0].first, "one");
    EXPECT_EQ(results[1].first, "two");
    EXPECT_EQ(results[0].second, std::make_pair(0, 0));
    const auto sent = peer.Requests("SendDirectSMS");
    ASSERT_EQ(sent.size(), 2u);
    // The single form is an M request with the receiver in the T line and the bare text as its
    // body. L is the body length, 3 for "one".
    EXPECT_EQ(SmsPeer::WithoutCallId(sent[0].message),
              "M sip:916098834@qlp.example.cn;p=5166 QLP/4.0\r\nF: sip:916098834@qlp.example.cn;p=5166\r\nI: #\r\n"
              "Q: 1 M\r\nT: tel:13900000001\r\nSV: 1\r\nN: SendDirectSMS\r\nL: 3\r\n\r\none");
    EXPECT_EQ(sent[1].body, "two");
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(Direct().IsAllowed());
    // Granted: a later send goes at once, the long form with its own event.
    peer.Answer("SendDirectCatSMS", 200);
    Direct().SendDirectSms(L"long", {L"13900000003"}, true, Record());
    // The list still holds the two earlier completions, so the third belongs to the long send.
    WaitFor(3);
    EXPECT_EQ(peer.Count("DirectSMS"), 2u);
    EXPECT_EQ(peer.Count("SendDirectCatSMS"), 1u);
}

// An answered failure gives 32122000 plus the status, so 403 becomes 32122403. Endings without an
// answer use small numbers: 32122001 when not registered, 32122002 on a timeout.
TEST_F(DirectSmsTest, ARefusedOrFailedAbilityCompletesEveryQueuedSend) {
    struct Row {
        const char* name;
        SmsPeer::Row answer;
        int32_t code;
    } rows[] = {
        {"refused", {403}, 32122403},
        {"password", {415}, 32122415},
        {"silence", {0, {}, {}, true}, 32122002},
    };
    int passwordSignals = 0;
    boost::signals2::scoped_connection link =
        Direct().PasswordChangeRequired.connect([&] { ++passwordSignals; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        results.clear();
        peer.Answer("DirectSMS", {row.answer});
        Direct().SendDirectSms(L"a", {L"13900000001"}, false, Record());
        Direct().SendDirectSms(L"b", {L"13900000001", L"13900000002"}, false, Record());
        if (row.answer.silent) {
            // The query has to be out before the timeout is driven, or there would be nothing to
            // expire. Both sends wait behind the ability, so its failure completes both.
            ASSERT_TRUE(agent->Pump([&] { return peer.Count("DirectSMS") > 0; }));
            ASSERT_TRUE(TimeOutUntil([&] { return results.size() == 2; }));
        }
        WaitFor(2);
        EXPECT_EQ(results[0].second.first, row.code);
        EXPECT_EQ(results[1].second.first, row.code);
        // A failure leaves the state at 0 and the queue empty, so the next row's first send asks
        // again instead of reusing this row's answer.
        EXPECT_EQ(Direct().GetAbilityState(), 0);
        EXPECT_EQ(Direct().GetPendingCount(), 0u);
        peer.Clear();
    }
    // One signal over the three rows, although each row queued two sends: it follows the query,
    // not each send waiting on it.
    EXPECT_EQ(passwordSignals, 1);
    EXPECT_EQ(peer.Count("SendDirectSMS"), 0u);
    // Not registered: the query fails at once, and so does the send.
    results.clear();
    agent->Sap().SetRegistered(false);
    Direct().SendDirectSms(L"c", {L"13900000001"}, false, Record());
    // Registration is restored before the assertions, since a failed ASSERT returns from the test
    // at once. Nothing is pumped here, so the completion has to run inside SendDirectSms itself.
    agent->Sap().SetRegistered(true);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].second.first, 32122001);
}

TEST_F(DirectSmsTest, SeveralReceiversGoInOneRequestAndAreJudgedByEveryContact) {
    Grant();
    // Cid (tel:13800000102) lets the user see his identity.
    const CContactPtr cid = Collection().FindContactByUri(L"tel:13800000102");
    ASSERT_TRUE(cid);
    // This value becomes permission="1" in the request below; the other receiver gets
    // permission="0".
    cid->m_permissionValues = L"identity=1";
    cid->SetMobileNo(L"13800000102");
    peer.Answer("SendDirectSMS", 200, Statuses({{200, ""}, {280, ""}}));
    Direct().SendDirectSms(L"to <all>", {L"13800000102", L"", L"13900000005"}, false, Record());
    WaitFor(1);
    EXPECT_EQ(results[0].second, std::make_pair(0, 0));
    const auto sent = peer.Requests("SendDirectSMS");
    ASSERT_EQ(sent.size(), 1u);
    // Several receivers go in an S request without a T line. The empty number is dropped, leaving
    // two contacts, and L counts the body after the text has been escaped.
    EXPECT_EQ(SmsPeer::WithoutCallId(sent[0].message),
              "S sip:916098834@qlp.example.cn;p=5166 QLP/4.0\r\nF: sip:916098834@qlp.example.cn;p=5166\r\nI: #\r\n"
              "Q: 1 S\r\nSV: 1\r\nN: SendDirectSMS\r\nL: 163\r\n\r\n<args><contacts><contact permission=\"1\" "
              "uri=\"tel:13800000102\" /><contact permission=\"0\" uri=\"tel:13900000005\" /></contacts>"
              "<content>to &lt;all&gt;</content></args>");

    // One refused contact fails the whole send. The code is then 32092000 plus the response's own
    // 200, not the contact's status, and the limit kind comes from the refused contact's reason.
    // An answer without contacts fails too.
    struct Row {
        const char* name;
        std::string body;
        int32_t code;
        int32_t limitKind;
        size_t noted;  // receivers in the note; 0: no note
    } rows[] = {
        {"hour limit on the second", Statuses({{200, ""}, {486, "sms-hour-limit"}, {200, ""}}), 32092200, 4, 2},
        {"first refused", Statuses({{503, "sms-daily-limit"}, {200, ""}, {200, ""}}), 32092200, 1, 2},
        {"other status", Statuses({{200, ""}, {404, ""}, {404, ""}}), 32092200, 0, 1},
        {"no contacts", "<results/>", 32092200, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        results.clear();
        // Earlier sends have already left notes, so each row is measured by how much the history
        // grows.
        const size_t before = History(kMessageKindDirectSms).size();
        peer.Answer("SendDirectSMS", 200, row.body);
        Direct().SendDirectSms(zqsys::Utf8ToWide(row.name), {L"13900000001", L"13900000002", L"13900000003"}, false, Record());
        WaitFor(1);
        EXPECT_EQ(results[0].second, std::make_pair(row.code, row.limitKind));
        const std::vector<CMessagePtr> notes = History(kMessageKindDirectSms);
        ASSERT_EQ(notes.size(), before + (row.noted ? 1 : 0));
        if (row.noted) {
            // Only accepted receivers are in the note: 200, 486, 200 for three numbers gives two
            // participants.
            EXPECT_EQ(notes.back()->GetParticipants().size(), row.noted);
        }
    }
    // A refused several-receiver request gives its code without a note.
    results.clear();
    peer.Answer("SendDirectSMS", 486);
    Direct().SendDirectSms(L"x", {L"13900000001", L"13900000002"}, false, Record());
    WaitFor(1);
    EXPECT_EQ(results[0].second, std::make_pair(32092486, 0));
}

TEST_F(DirectSmsTest, SingleAnswersGiveCodesLimitKindsAndNotes) {
    Grant();
    struct Row {
        std::vector<SmsPeer::Row> answers;
        int32_t code;
        int32_t limitKind;
        bool noted;
    } rows[] = {
        {{{200}}, 0, 0, true},
        {{{280}}, 0, 0, true},
        {{{486, "<results><error reason=\"sms-daily-limit\"/></results>"}}, 32092486, 1, false},
        {{{503, "<results><error reason=\"sms-minute-limit\"/></results>"}}, 32092503, 3, false},
        {{{500}}, 32092500, 0, false},
        {{{422}, {200}}, 0, 0, true},   // queued again behind a new ability query, then sent
        {{{422}, {422}}, 32092422, 0, false},  // a second 422 completes
    };
    // A send retried after 422 needs the ability granted again, so the new query must have an
    // answer too.
    peer.Answer("DirectSMS", 200);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answers[0].code);
        results.clear();
        const size_t before = History(kMessageKindDirectSms).size();
        // Answers are used in turn, one per request. With 422 then 200 the send goes out twice but
        // completes once, with 0; with 422 twice the second is final and gives 32092422.
        peer.Answer("SendDirectSMS", row.answers);
        Direct().SendDirectSms(L"hi " + std::to_wstring(row.code), {L"13900000007"}, false, Record());
        WaitFor(1);
        EXPECT_EQ(results[0].second, std::make_pair(row.code, row.limitKind));
        EXPECT_EQ(History(kMessageKindDirectSms).size(), before + (row.noted ? 1 : 0));
    }
    EXPECT_EQ(peer.Count("DirectSMS"), 2u);  // one query per 422 row

    const std::vector<CMessagePtr> notes = History(kMessageKindDirectSms);
    // The last row to leave a note is 422 then 200, so this note comes from a retried send.
    const CMessagePtr note = notes.back();
    EXPECT_EQ(note->GetKind(), kMessageKindDirectSms);
    ASSERT_EQ(note->GetParticipants().size(), 1u);
    EXPECT_EQ(note->GetParticipants()[0]->Uri().GetText(), L"tel:13900000007");
    EXPECT_EQ(note->GetSender()->Uri().GetText(), quillo::test::AgentHarness::kUri);

    // The receiver of a number no contact has is a stranger carrying it.
    const CContactPtr stranger = Direct().GetReceiverContact(L"13900000007");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->GetMobileNo(), L"13900000007");
    EXPECT_EQ(stranger->Uri().GetText(), L"tel:13900000007");

    results.clear();
    // With saving off the send still completes, but the history must not grow.
    SetSaveHistory(false);
    peer.Answer("SendDirectSMS", 200);
    Direct().SendDirectSms(L"not kept", {L"13900000007"}, false, Record());
    WaitFor(1);
    EXPECT_EQ(History(kMessageKindDirectSms).size(), notes.size());
    results.clear();
    peer.Silence("SendDirectSMS");
    Direct().SendDirectSms(L"late", {L"13900000007"}, false, Record());
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("SendDirectSMS") > 0 && !peer.Requests("SendDirectSMS").empty(); }));
    ASSERT_TRUE(TimeOutUntil([&] { return !results.empty(); }));
    // A send that times out ends in 002, as the ability query does, but on the 32092000 base.
    EXPECT_EQ(results[0].second.first, 32092002);
}

}  // namespace
}  // namespace zqbiz
