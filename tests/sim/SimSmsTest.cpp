// A personal group between raw-byte clients: the members who are registered users get an SMS to the group from
// the sender, and a sender outside the group reaches nobody through it; a member's sign-in and sign-out reach the
// other members online, users outside the group hear nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/sim/SimFixture.h"

namespace quillo::sim::test {
namespace {

constexpr const char* kGroup = "sip:PG5001@example.com";

class SimSmsTest : public SimFixture {
  protected:
    // A 100001 and B 100002 in the group (with 100009, no user), C 100003 outside it; all registered.
    void SetUp() override {
        TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        TSimUser lee;
        lee.userId = "100003";
        lee.sid = "900003";
        lee.mobile = "13800000003";
        lee.password = "demo-pass-3";
        seed.users.push_back(lee);
        TSimPersonalGroup group;
        group.uri = kGroup;
        for (const char* member : {"100001", "100002", "100009"}) {
            group.members.emplace_back();
            group.members.back().userId = member;
        }
        seed.personalGroups.push_back(group);
        StartService(seed);
        a = std::make_unique<RawClient>(endpoints.qlpPort);
        b = std::make_unique<RawClient>(endpoints.qlpPort);
        c = std::make_unique<RawClient>(endpoints.qlpPort);
        ASSERT_EQ(Register(*a, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
        ASSERT_EQ(Register(*b, "900002", "demo-pass-2", 100002).answer.startLine, "QLP/4.0 200 OK");
        ASSERT_EQ(Register(*c, "900003", "demo-pass-3", 100003).answer.startLine, "QLP/4.0 200 OK");
    }
    static std::string GroupSms(const std::string& text) {
        return Request("M " + std::string(kGroup) + " QLP/4.0",
                       {"F: 900001", "I: 5", "Q: 1 M", "T: " + std::string(kGroup), "N: PGSendSMS"}, text);
    }
    // The next MESSAGE on the link (other messages skipped); empty after a quiet timeoutMs.
    static QlpWire NextMessage(RawClient& link, int timeoutMs = kEventWaitMs) {
        QlpWire message;
        while (link.ReadQlp(message, timeoutMs)) {
            if (message.startLine.rfind("M ", 0) == 0) return message;
        }
        return {};
    }

    // The body of the next group presence notice on the link (other messages skipped); empty after a quiet
    // timeoutMs.
    static std::string NextGroupPresence(RawClient& link, int timeoutMs = kEventWaitMs) {
        QlpWire message;
        while (link.ReadQlp(message, timeoutMs)) {
            if (message.headers["N"] == "PGGroup" && message.body.find("PresenceChanged") != std::string::npos)
                return message.body;
        }
        return {};
    }

    std::unique_ptr<RawClient> a, b, c;
};

TEST_F(SimSmsTest, AMembersSignInAndOutReachTheOtherMembers) {
    // A, signed in first, hears B's member record in the group with B's state.
    auto heardB = [&](const std::string& state) {
        const std::string body = NextGroupPresence(*a);
        EXPECT_NE(body.find("<group uri=\"" + std::string(kGroup) + "\"><member uri=\"sip:900002@example.com;p=100002\""),
                  std::string::npos)
            << body;
        EXPECT_NE(body.find(" state=\"" + state + "\""), std::string::npos) << body;
    };
    heardB("400");
    b.reset();
    heardB("0");
    EXPECT_EQ(NextGroupPresence(*c, 300), "");
}

TEST_F(SimSmsTest, AGroupSmsReachesTheOtherMembersWhoAreUsersOnly) {
    // C is no member: answered as any SMS, but delivered to nobody.
    c->Send(GroupSms("not for you"));
    EXPECT_TRUE(NextMessage(*b, 300).startLine.empty());
    EXPECT_TRUE(NextMessage(*a, 300).startLine.empty());

    a->Send(GroupSms("周六见"));
    QlpWire message = NextMessage(*b);
    EXPECT_EQ(message.startLine, "M sip:900002@example.com;p=100002 QLP/4.0");
    EXPECT_EQ(message.headers["F"], "sip:900001@example.com;p=100001");
    EXPECT_EQ(message.body, "周六见");
    EXPECT_TRUE(NextMessage(*a, 300).startLine.empty());  // not back to the sender
    EXPECT_TRUE(NextMessage(*c, 300).startLine.empty());

    const auto sent = service->SentSms();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].from, "100003");
    EXPECT_FALSE(sent[0].delivered);
    EXPECT_EQ(sent[1].from, "100001");
    EXPECT_EQ(sent[1].status, 200);
    EXPECT_TRUE(sent[1].delivered);
}

}  // namespace
}  // namespace quillo::sim::test
