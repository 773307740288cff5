// The voice-chat relay between raw-byte clients: an invitation reaches the invitee from the signed-in sender
// (whatever From the client wrote) under the service's own Call-ID; the invitee's answers go back to the
// inviter; only the inviter's link cancels its invitation and only the invitee's link answers it; invitations
// to unknown or signed-out users are refused; a stranger's chat requests stop at the service while its voice chat goes through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/sim/SimFixture.h"

namespace quillo::sim::test {
namespace {

constexpr const char* kAlice = "sip:900001@example.com;p=100001";
constexpr const char* kBob = "sip:900002@example.com;p=100002";
constexpr const char* kSdp = "v=0\r\no=-0 0 IN IP4 127.0.0.1:7554\r\ns=VoiceChat\r\nt=0 0\r\n"
                             "a=user:sip:900002@example.com;p=100002\r\nm=ivr 7554 sip sip:900001@example.com;p=100001";

class SimIvrTest : public SimFixture {
  protected:
    // A 100001, B 100002 and C 100003 registered on links of their own.
    void SetUp() override {
        TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        TSimUser lee;
        lee.userId = "100003";
        lee.sid = "900003";
        lee.mobile = "13800000003";
        lee.password = "demo-pass-3";
        seed.users.push_back(lee);
        TSimUser d = lee;
        d.userId = "100004";
        d.sid = "900004";
        d.mobile = "13800000004";
        seed.users.push_back(d);
        StartService(seed);
        a = std::make_unique<RawClient>(endpoints.qlpPort);
        b = std::make_unique<RawClient>(endpoints.qlpPort);
        c = std::make_unique<RawClient>(endpoints.qlpPort);
        ASSERT_EQ(Register(*a, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
        ASSERT_EQ(Register(*b, "900002", "demo-pass-2", 100002).answer.startLine, "QLP/4.0 200 OK");
        ASSERT_EQ(Register(*c, "900003", "demo-pass-3", 100003).answer.startLine, "QLP/4.0 200 OK");
    }

    // The next message on the link whose start line begins with prefix (others are skipped); empty after a
    // quiet timeoutMs.
    static QlpWire Next(RawClient& link, const std::string& prefix, int timeoutMs = kEventWaitMs) {
        QlpWire message;
        while (link.ReadQlp(message, timeoutMs)) {
            if (message.startLine.rfind(prefix, 0) == 0) return message;
        }
        return {};
    }
    static std::string Invite(const std::string& to, const std::string& from, int callId) {
        return Request("I " + to + " QLP/4.0", {"F: " + from, "I: " + std::to_string(callId), "Q: 1 I", "T: " + to,
                                                "I: " + std::to_string(callId)},
                       kSdp);
    }

    std::unique_ptr<RawClient> a, b, c;
};

TEST_F(SimIvrTest, AnInvitationGoesFromTheSignedInSenderAndItsAnswersComeBack) {
    // A writes C's address as From: B still hears of A.
    a->Send(Invite(kBob, "sip:900003@example.com;p=100003", 41));
    QlpWire invite = Next(*b, "I ");
    ASSERT_EQ(invite.startLine, std::string("I ") + kBob + " QLP/4.0");
    EXPECT_EQ(invite.headers["F"], kAlice);
    EXPECT_EQ(invite.headers["Q"], "1 I");
    EXPECT_EQ(invite.body, kSdp);
    const std::string callId = invite.headers["I"];
    ASSERT_FALSE(callId.empty());

    // C answers B's invitation and cancels A's: neither reaches anyone.
    c->Send("QLP/4.0 200 OK\r\nF: " + std::string(kAlice) + "\r\nI: " + callId + "\r\nQ: 1 I\r\n\r\n");
    c->Send(Request("C " + std::string(kBob) + " QLP/4.0", {"F: 900003", "I: 41", "Q: 1 C", "T: " + std::string(kBob)}));
    EXPECT_EQ(Next(*c, "QLP/4.0 ").startLine, "QLP/4.0 481 Call/Transaction Does Not Exist");
    EXPECT_TRUE(Next(*a, "QLP/4.0 ", 300).startLine.empty());
    EXPECT_TRUE(Next(*b, "C ", 300).startLine.empty());

    // B rings, then A cancels: B gets the CANCEL of the invitation it holds, A's INVITE ends with 487.
    b->Send("QLP/4.0 180 Ringing\r\nF: " + std::string(kAlice) + "\r\nI: " + callId + "\r\nQ: 1 I\r\n\r\n");
    QlpWire ringing = Next(*a, "QLP/4.0 ");
    EXPECT_EQ(ringing.startLine, "QLP/4.0 180 Ringing");
    EXPECT_EQ(ringing.headers["I"], "41");
    EXPECT_EQ(ringing.headers["Q"], "1 I");
    a->Send(Request("C " + std::string(kBob) + " QLP/4.0", {"F: 900001", "I: 41", "Q: 1 C", "T: " + std::string(kBob)}));
    QlpWire cancel = Next(*b, "C ");
    EXPECT_EQ(cancel.headers["F"], kAlice);
    EXPECT_EQ(cancel.headers["I"], callId);
    EXPECT_EQ(cancel.headers["Q"], "1 C");
    std::vector<std::string> answers;
    for (int i = 0; i < 2; ++i) {
        QlpWire answer = Next(*a, "QLP/4.0 ");
        answers.push_back(answer.startLine + " " + answer.headers["Q"]);
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"QLP/4.0 200 OK 1 C", "QLP/4.0 487 Request Terminated 1 I"}));

    const std::vector<TSimIvrRecord> records = service->IvrRecords();
    std::vector<std::string> steps;
    for (const TSimIvrRecord& record : records) steps.push_back(record.kind + " " + record.from + ">" + record.to);
    EXPECT_EQ(steps, (std::vector<std::string>{"I 100001>100002", "180 100002>100001", "C 100001>100002"}));
}

TEST_F(SimIvrTest, AnAcceptedInvitationTakesOneAckAndStartVoiceChatIsAnswered) {
    a->Send(Invite(kBob, "900001", 42));
    QlpWire invite = Next(*b, "I ");
    b->Send("QLP/4.0 200 OK\r\nF: " + std::string(kAlice) + "\r\nI: " + invite.headers["I"] + "\r\nQ: 1 I\r\n\r\n");
    EXPECT_EQ(Next(*a, "QLP/4.0 ").startLine, "QLP/4.0 200 OK");
    // A second answer is not relayed.
    b->Send("QLP/4.0 504 Server Time-out\r\nF: " + std::string(kAlice) + "\r\nI: " + invite.headers["I"] +
           "\r\nQ: 1 I\r\n\r\n");
    EXPECT_TRUE(Next(*a, "QLP/4.0 ", 300).startLine.empty());
    a->Send(Request("A " + std::string(kBob) + " QLP/4.0", {"F: 900001", "I: 42", "Q: 1 A", "T: " + std::string(kBob)}));
    const std::string body = "<args><voice-chat begin-date=\"2031-1-2 3:4:5\" /><users><user sid=\"900002\" /></users>"
                             "</args>";
    a->Send(Request("S example.com QLP/4.0", {"F: 900001", "I: 43", "Q: 1 S", "N: StartVoiceChat"}, body));
    EXPECT_EQ(Next(*a, "QLP/4.0 ").startLine, "QLP/4.0 200 OK");
    const std::vector<TSimIvrRecord> records = service->IvrRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1], (TSimIvrRecord{"200", "100002", "100001", ""}));
    EXPECT_EQ(records[2], (TSimIvrRecord{"A", "100001", "100002", ""}));
    EXPECT_EQ(records[3], (TSimIvrRecord{"StartVoiceChat", "100001", "", body}));
}

TEST_F(SimIvrTest, InvitationsToUnknownOrSignedOutUsersAndWithoutACallIdAreRefused) {
    const struct {
        std::string request;
        std::string answer;
    } cases[] = {
        {Invite("sip:900009@example.com;p=100009", "900001", 50), "QLP/4.0 404 Not Found"},
        {Invite(kAlice, "900001", 51), "QLP/4.0 404 Not Found"},  // oneself
        {Invite("sip:900004@example.com;p=100004", "900001", 52), "QLP/4.0 480 Temporarily Unavailable"},
        {Request("I " + std::string(kBob) + " QLP/4.0", {"F: 900001", "I: x", "Q: 1 I", "T: " + std::string(kBob)}, kSdp),
         "QLP/4.0 400 Bad Request"},
    };
    for (const auto& step : cases) {
        a->Send(step.request);
        EXPECT_EQ(Next(*a, "QLP/4.0 ").startLine, step.answer) << step.request;
    }
    EXPECT_TRUE(Next(*b, "I ", 300).startLine.empty());
    EXPECT_TRUE(service->IvrRecords().empty());
}

TEST_F(SimIvrTest, AStrangerIsHeldBackInChatsButReachesAUserWithAVoiceChat) {
    // C (100003) is no agreed contact of A: chat requests on the main link stop at the service, a voice chat
    // goes through.
    const std::string from = "F: sip:900003@example.com;p=100003";
    const std::string to = "T: " + std::string(kAlice);
    const struct {
        std::string request;
        std::string answer;
    } cases[] = {
        {Request("M " + std::string(kAlice) + " QLP/4.0", {from, "I: 60", "Q: 1 M", to}, "hello"),
         "QLP/4.0 202 Accepted"},
        {Request("IN " + std::string(kAlice) + " QLP/4.0", {from, "I: 61", "Q: 1 IN", to},
                 "<is-composing><state>nudge</state></is-composing>"),
         "QLP/4.0 202 Accepted"},
        {Request("I " + std::string(kAlice) + " QLP/4.0", {from, "I: 62", "Q: 1 I", to},
                 " s=session m=message \r\n"),
         "QLP/4.0 403 Forbidden"},
    };
    for (const auto& step : cases) {
        c->Send(step.request);
        EXPECT_EQ(Next(*c, "QLP/4.0 ").startLine, step.answer) << step.request;
    }
    c->Send(Invite(kAlice, "900003", 63));
    // What A gets up to the voice chat's INVITE: none of the held requests.
    QlpWire message;
    std::vector<std::string> relayed;
    while (a->ReadQlp(message, kEventWaitMs) && message.startLine.rfind("I ", 0) != 0) {
        if (message.startLine.rfind("M ", 0) == 0 || message.startLine.rfind("IN ", 0) == 0) {
            relayed.push_back(message.startLine);
        }
    }
    EXPECT_TRUE(relayed.empty());
    EXPECT_EQ(message.headers["F"], "sip:900003@example.com;p=100003");
    EXPECT_EQ(message.body, kSdp);
}

}  // namespace
}  // namespace quillo::sim::test
