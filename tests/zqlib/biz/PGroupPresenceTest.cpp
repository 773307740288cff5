// Personal groups after the start: the subscription with its keep-alive, presence in groups, the group notices,
// personal settings, topics, recommendations, member lists and the group lookups, on the scripted peer with the
// fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zqlib/biz/PGroupFixture.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/entity/Message.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::SmsPeer;

// Drives the personal group manager against a scripted peer and checks what it sends, what it
// stores and which events and codes it reports. A test scripts the peer's answers, logs in through
// LoadGroups, then calls the manager or pushes a notice, and runs Settle so the exchange finishes
// before the checks. The answers have to be in place before the login, because the login itself
// already sends group requests. PGroupPresenceTest leaves the login to each test, while
// PGroupMemberListTest logs in during SetUp and clears the records, so its counts begin at zero.
// Timer tests move the fake clock with TickAt.
const std::string kA = "sip:PG1@qlp.example.cn";
const std::string kB = "sip:PG2@qlp.example.cn";
const std::string kC = "sip:PG3@qlp.example.cn";
const std::string kSelf = "sip:916098834@qlp.example.cn;p=5166";
const std::string kPeerUri = "sip:700@qlp.example.cn;p=7";

// Builds the answer to PGGetGroupList. Each group gets identity 3, with which the manager opens a
// conversation for it; later tests change the identity to 0 or 4 to stop that. The URIs are pasted
// in unescaped, so they must hold no XML special characters.
std::string ListOf(const std::vector<std::string>& uris, const std::string& version = "5") {
    std::string body = "<results><group-list version=\"" + version + "\">";
    for (const std::string& uri : uris) body += "<group uri=\"" + uri + "\" identity=\"3\"/>";
    return body + "</group-list></results>";
}

// Builds the answer to PGGetGroupMembers. The caller passes the member elements as raw XML, and
// the major and minor versions decide whether the manager takes them as a new list, as the same
// list or as no list.
std::string Members(const std::string& group, const std::string& major, const std::string& members,
                    const std::string& minor = "1") {
    return "<results><groups><group uri=\"" + group + "\" member-list-major-version=\"" + major +
           "\" member-list-minor-version=\"" + minor + "\">" + members + "</group></groups></results>";
}

// The test framework builds a new fixture object for each test, so the codes and the call counter
// start afresh every time.
class PGroupPresenceTest : public PGroupAgentTest {
  protected:
    // The completion appends every code it is given, so a command that completed twice would leave
    // two entries. Comparing the whole vector therefore checks both the code and that it came
    // once. It captures the fixture and must not outlive it.
    AsyncCompletion Record() {
        return [this](const CAsyncResult& r) { codes.push_back(r.code); };
    }
    // Logs in with the groups and waits until the start's requests have been answered.
    void LoadGroups(const std::vector<std::string>& uris, const std::string& version = "5") {
        // The list has to be scripted before Login, since the start asks for it. The second Settle
        // covers requests that are sent only after an earlier answer was handled.
        peer.Answer("PGGetGroupList", 200, ListOf(uris, version));
        Login();
        Settle();
        Settle();
    }
    // Pushes a BN notice on the channel with the body.
    void PushNotice(const std::string& channel, const std::string& body, const std::string& method = "BN") {
        // Raising callId first gives each notice its own number, 701 for the first one, so no
        // notice looks like a repeat of the one before.
        std::string request = quillo::test::QlpTestPeer::Request(method, ++callId, 1, body);
        // The position two past the first line break is the start of the line after the request
        // line, so the N header becomes the first header.
        request.insert(request.find("\r\n") + 2, "N: " + channel + "\r\n");
        // A failing ASSERT leaves only this helper; the test that called it runs on.
        ASSERT_TRUE(agent->Push(request));
        Settle();
    }
    // Moves the fake clock to s seconds and runs the agent timers.
    void TickAt(int64_t seconds) {
        // The value is an absolute time and not a step: TickAt(61) after TickAt(60) moves the
        // clock by one second, to 61000 ms.
        clock.Set(seconds * 1000);
        agent->Tick();
        Settle();
    }
    // Subscribing and unsubscribing use the same PGPresence event, so both are counted here.
    std::vector<std::string> Subscriptions() { return Bodies("PGPresence"); }

    std::vector<int32_t> codes;
    int callId = 700;
};

// Sends one request of each kind and compares the complete text, including header order and body
// length. The order of the calls matters, because the table below finds a request by its position
// among those of the same event.
TEST_F(PGroupPresenceTest, RequestsGoOutByteForByte) {
    peer.Answer("PGPresence", 200);
    LoadGroups({kA, kB});
    const CPersonalGroupPtr a = Impl().groups[0];
    // Only the first group gets a major version, so the two member requests show both forms:
    // without the attribute for kB, and with member-list-major-version="3" for kA.
    a->memberListMajorVersion = L"3";
    Impl().SetPresence(Impl().groups, L"400", PGroupNoopCompletion());
    Impl().UnsubscribePresence(Impl().groups);
    Impl().GetGroupMembers(PGroupNoopCompletion(), Impl().groups[1]);
    Impl().GetGroupMembers(PGroupNoopCompletion(), a);
    CPersonalGroup settings;
    settings.SetUri(zqsys::Utf8ToWide(kB));
    settings.groupNickname = L"小白";
    // The cast yields 255 as an unsigned byte, yet the expected request carries
    // msg-recv-policy="-1", so the value must be written out as a signed number.
    settings.messageReceivePolicy = static_cast<uint8_t>(-1);
    settings.showTopicNotices = false;
    // The second argument goes out as sms-recv-policy: 2 here, 1 in the next call.
    Impl().UpdatePersonalInfo(settings, 2, PGroupNoopCompletion());
    settings.messageReceivePolicy = 1;
    Impl().UpdatePersonalInfo(settings, 1, PGroupNoopCompletion());
    Settle();
    Login();  // a second login opens a new subscription dialog
    Settle();
    Settle();

    auto message = [&](const std::string& method, const std::string& event, const std::string& body,
                       const std::string& cseq = "1", const std::string& extra = {}) {
        return method + " " + kSelf + " QLP/4.0\r\nF: " + kSelf + "\r\nI: #\r\nQ: " + cseq + " " + method + "\r\nN: " +
               event + "\r\n" + extra + (body.empty() ? "" : "L: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
    };
    const std::string two = "<group uri=\"" + kA + "\" /><group uri=\"" + kB + "\" />";
    const std::string presence =
        "<presence><basic attributes=\"all\" /><member attributes=\"identity\" /><management attributes=\"all\" />"
        "</presence>";
    // PGPresence has three entries: index 0 and 2 are the subscriptions of the two logins, and
    // index 1 is the unsubscription, which has Q 2, X: 0 and no presence element. In the settings
    // row, showTopicNotices = false becomes ShowGroupTopicNotify 0, inside client-data as escaped
    // XML.
    struct Row {
        std::string key;
        size_t index;
        std::string expected;
    } rows[] = {
        {"PGPresence", 0, message("SUB", "PGPresence", "<args><subscription><groups>" + two + "</groups>" + presence +
                                                          "</subscription></args>")},
        {"PGPresence", 1, message("SUB", "PGPresence", "<args><subscription><groups>" + two + "</groups></subscription></args>",
                                  "2", "X: 0\r\n")},
        {"PGSetPresence", 0,
         message("S", "PGSetPresence",
                 "<args><groups><group uri=\"" + kA + "\"><presence><basic value=\"400\" client-type=\"PC\" /></presence>"
                 "</group><group uri=\"" + kB + "\"><presence><basic value=\"400\" client-type=\"PC\" /></presence>"
                 "</group></groups></args>")},
        {"PGGetGroupTopic", 0, message("S", "PGGetGroupTopic", "<args><topic-list version=\"\" /></args>")},
        {"PGGetRecommendGroup", 0, message("S", "PGGetRecommendGroup", "")},
        {"PGGetGroupMembers", 0,
         message("S", "PGGetGroupMembers",
                 "<args><groups attributes=\"member-uri;member-nickname;member-ovtnickname;member-identity;member-t6svcid\">"
                 "<group uri=\"" + kB + "\" /></groups></args>")},
        {"PGGetGroupMembers", 1,
         message("S", "PGGetGroupMembers",
                 "<args><groups attributes=\"member-uri;member-nickname;member-ovtnickname;member-identity;member-t6svcid\">"
                 "<group uri=\"" + kA + "\" member-list-major-version=\"3\" /></groups></args>")},
        {"PGUpdatePersonalInfo", 0,
         message("S", "PGUpdatePersonalInfo",
                 "<args><personal-properties><personal-property group-uri=\"" + kB +
                     "\" group-nickname=\"小白\" msg-recv-policy=\"-1\" sms-recv-policy=\"2\" client-data=\""
                     "&lt;EnableDivoConversation&gt;1&lt;/EnableDivoConversation&gt;&lt;ShowGroupTopicNotify&gt;0"
                     "&lt;/ShowGroupTopicNotify&gt;\" /></personal-properties></args>")},
        {"PGPresence", 2, message("SUB", "PGPresence", "<args><subscription><groups>" + two + "</groups>" + presence +
                                                          "</subscription></args>")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key + " " + std::to_string(row.index));
        const auto sent = peer.Requests(row.key);
        // Stops the test when the request is missing, since the next line would otherwise index
        // past the end of the vector.
        ASSERT_GT(sent.size(), row.index);
        EXPECT_EQ(SmsPeer::WithoutCallId(sent[row.index].message), row.expected);
    }
    // The second update sends "1" for any policy but 2; every login's dialog has a Call-ID of its own.
    const auto updates = Bodies("PGUpdatePersonalInfo");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_NE(updates[1].find("msg-recv-policy=\"1\" sms-recv-policy=\"1\""), std::string::npos);
    const auto subs = peer.Requests("PGPresence");
    // The marker, a line break followed by "I: ", is five characters long, so the value starts at
    // its position plus 5. The search for the end starts two characters in, or it would find the
    // line break that the marker itself begins with.
    auto callIdOf = [](const std::string& m) { return m.substr(m.find("\r\nI: ") + 5, m.find("\r\n", m.find("\r\nI: ") + 2) - m.find("\r\nI: ") - 5); };
    // The unsubscription has to travel in the dialog of the subscription it ends, hence the same
    // Call-ID with a raised Q number.
    EXPECT_EQ(callIdOf(subs[0].message), callIdOf(subs[1].message));
    EXPECT_NE(callIdOf(subs[0].message), callIdOf(subs[2].message));
}

// Follows one login from the group list to the conversation invitation, then checks the delayed
// presence, which goes out once and does not repeat.
TEST_F(PGroupPresenceTest, LoginRunsTheStartInOrderAndSetsPresenceAfterAMinute) {
    peer.Answer("PGPresence", 200);
    peer.Answer("PGGetGroupInfo", 200, "<results><groups><group uri=\"" + kA + "\" portrait-crc=\"4\"/></groups></results>");
    peer.Answer("PGGetPersonalInfo", 200,
                "<results><personal-properties><personal-property group-uri=\"" + kA +
                    "\"/></personal-properties></results>");
    // The first entry has no URI and has to be skipped, which is why a single recommended group is
    // expected further down.
    peer.Answer("PGGetRecommendGroup", 200,
                "<results><group-list><group name=\"no uri\"/><group uri=\"" + kC +
                    "\" name=\"C\" introduce=\"hi\" current-member-count=\"9\" limit-member-count=\"50\"/></group-list></results>");
    // The user's own value of 1 is expected to go out as value="0" in the PGSetPresence request
    // checked at the end.
    Manager().GetUserManager().GetUser()->m_presence.SetBasicValue(1);
    LoadGroups({kA});
    std::vector<std::string> order;
    // Keeps the requests whose event begins with PG, plus the invitations with their target; other
    // login traffic would only blur the order. The invitation comes last, after the group data has
    // been asked for.
    for (const auto& r : peer.Requests()) {
        if (r.event.rfind("PG", 0) == 0) order.push_back(r.event);
        if (r.method == "I") order.push_back("I " + r.to);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"PGGetGroupList", "PGGetGroupInfo", "PGGetPersonalInfo", "PGPresence",
                                               "PGGetGroupTopic", "PGGetRecommendGroup", "I " + kA}));
    EXPECT_EQ(events, (std::vector<std::string>{"load 0 1", "load 0 1", "changed 1 17", "changed 1 25",
                                                 "changed 1 17", "load 0 4"}));
    ASSERT_EQ(Impl().recommendedGroups.size(), 1u);
    EXPECT_EQ(Impl().recommendedGroups[0]->GetName(), L"C");
    EXPECT_EQ(Impl().recommendedGroups[0]->currentMemberCount, 9);
    // A recommended group is not one of the user's groups and keeps local id 0.
    EXPECT_EQ(Impl().recommendedGroups[0]->localId, 0);

    // The delay must be exceeded and not just reached: nothing is sent at 60 seconds, one request
    // at 61. The tick at 200 shows that the timer does not fire again.
    TickAt(60);
    EXPECT_EQ(peer.Count("PGSetPresence"), 0u);
    TickAt(61);
    ASSERT_EQ(peer.Count("PGSetPresence"), 1u);
    EXPECT_NE(Bodies("PGSetPresence")[0].find("value=\"0\""), std::string::npos);
    TickAt(200);
    EXPECT_EQ(peer.Count("PGSetPresence"), 1u);
}

// The keep-alive runs at half of the X value in the answer: 3600 gives 1800 seconds and 600 gives
// 300. Without the header the interval is 23400 seconds, and a value of 0 gives 30 instead of an
// interval of zero.
TEST_F(PGroupPresenceTest, KeepAliveFollowsTheExpiresOfTheAnswer) {
    struct Row {
        const char* name;
        std::string headers;
        int64_t interval;
    } rows[] = {
        {"3600", "X: 3600\r\n", 1800},
        {"none", "", 23400},
        {"600", "X: 600\r\n", 300},
        {"0", "X: 0\r\n", 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a new agent and a clock back at zero, because the previous row left a
        // keep-alive running and its requests in the peer's record.
        agent.reset();
        links.clear();
        peer.Clear();
        clock.Set(0);
        Start();
        peer.Answer("PGPresence", 200, "", row.headers);
        peer.Answer("R", 200);
        peer.Answer("O", 200);
        LoadGroups({kA});
        ASSERT_EQ(Subscriptions().size(), 1u);
        // At exactly the interval nothing is due yet; the subscription goes out one second later.
        TickAt(row.interval);
        EXPECT_EQ(Subscriptions().size(), 1u);
        TickAt(row.interval + 1);
        EXPECT_EQ(Subscriptions().size(), 2u);
        // The next interval counts from the tick that fired. With 1800 that was at 1801, so the
        // following one is due after 3601 and is seen at 3602.
        TickAt(2 * row.interval + 2);
        EXPECT_EQ(Subscriptions().size(), 3u);
    }
}

// At login one subscription names all the groups, but the keep-alive sends one request per group,
// in list order. A second login must replace the running keep-alive and not add another.
TEST_F(PGroupPresenceTest, EveryTickSubscribesEachGroupAndALaterLoginKeepsOneKeepAlive) {
    peer.Answer("PGPresence", 200, "", "X: 3600\r\n");
    LoadGroups({kA, kB, kC});
    // Taken before the second login. If that login added a timer instead of reusing the slot, the
    // count would grow, and each group would be subscribed more than once per interval.
    const size_t timers = Manager().GetTimers().GetCount();
    // Only the middle group gets a member. A group that holds members is subscribed with member
    // attributes "all", the others with "identity", so the tick below has to show both forms.
    Impl().AddMember(Impl().groups[1], std::make_shared<CPGroupMember>(Impl().groups[1]->localId));
    Login();
    Settle();
    Settle();
    EXPECT_EQ(Manager().GetTimers().GetCount(), timers);
    peer.Clear();
    // The answer's 3600 seconds give an interval of 1800, so 1801 is the first second at which the
    // keep-alive fires.
    TickAt(1801);
    const auto subs = Subscriptions();
    ASSERT_EQ(subs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(subs[i].find(std::vector<std::string>{kA, kB, kC}[i]), std::string::npos);
        EXPECT_NE(subs[i].find(i == 1 ? "member attributes=\"all\"" : "member attributes=\"identity\""), std::string::npos);
    }
}

// The answers in this test name PG9, which the list does not hold, ahead of a known group. Code
// that stopped at the unknown entry would miss the known one behind it.
TEST_F(PGroupPresenceTest, AnswersNamingUnknownGroupsApplyTheRest) {
    peer.Answer("PGPresence", 200,
                "<results><subscription><groups><group uri=\"sip:PG9@qlp.example.cn\" status-code=\"404\"/>"
                "<group uri=\"" + kB + "\" status-code=\"200\"/></groups></subscription></results>",
                "X: 3600\r\n");
    LoadGroups({kA, kB});
    EXPECT_EQ(Impl().groups[1]->statusCode, L"200");
    // The unknown group with its 404 must not keep the keep-alive from being armed.
    EXPECT_TRUE(Impl().keepAliveArmed);

    // Own presence results: the unknown group is skipped, the user's entry of the known one changes and is
    // reported; a repeat changes no count but is reported again.
    const CPersonalGroupPtr b = Impl().groups[1];
    // No member list has been loaded here, so this call creates the user's own entry, the one the
    // presence results are applied to.
    auto self = Impl().FindOrCreateMember(b->localId, zqsys::Utf8ToWide(kSelf));
    events.clear();
    const std::string results = "<results><groups><group uri=\"sip:PG9@qlp.example.cn\"/><group uri=\"" + kB +
                                "\"><presence><basic value=\"400\" client-type=\"PC\"/></presence></group></groups></results>";
    PushNotice("PGGroup", "<events><event type=\"PGSetPresence\">" + results + "</event></events>");
    EXPECT_TRUE(self->online);
    EXPECT_EQ(b->onlineMemberCount, 1);
    peer.Answer("PGSetPresence", 200, results);
    Impl().SetPresence(PersonalGroups{b}, L"400", Record());
    Settle();
    EXPECT_EQ(b->onlineMemberCount, 1);
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    // A member event is written as local id and change flags. A presence result gives the flag 8,
    // whereas the profile and contact changes of a later test give 2.
    const std::string id = std::to_string(self->localId);
    EXPECT_EQ(events, (std::vector<std::string>{"members " + id + ":8", "members " + id + ":8"}));

    // Unsubscribe answers store the codes of the groups the list holds.
    peer.Answer("PGPresence", 200,
                "<results><subscription><groups><group uri=\"sip:PG9@qlp.example.cn\"/>"
                "<group uri=\"" + kA + "\" status-code=\"410\"/></groups></subscription></results>");
    Impl().UnsubscribePresence(Impl().groups);
    Settle();
    EXPECT_EQ(Impl().groups[0]->statusCode, L"410");
}

TEST_F(PGroupPresenceTest, NoticesAreDispatchedOnlyFromTheGroupChannels) {
    LoadGroups({kA});
    const CPersonalGroupPtr a = Impl().groups[0];
    // The notice holds two events that set the nickname to different values. Only the first event
    // of a notice is applied, so "second" must not appear in the group.
    auto info = [&](const std::string& nickname) {
        return "<events><event type=\"PGGetPersonalInfo\"><results><personal-properties><personal-property group-uri=\"" +
               kA + "\" group-nickname=\"" + nickname + "\"/></personal-properties></results></event>"
               "<event type=\"PGGetPersonalInfo\"><results><personal-properties><personal-property group-uri=\"" +
               kA + "\" group-nickname=\"second\"/></personal-properties></results></event></events>";
    };
    // These four notices must all leave the nickname empty: a channel that differs only in case,
    // the right channel with method M instead of BN, an event that carries no nickname, and a body
    // that is not XML.
    PushNotice("PGgroup", info("case"));
    PushNotice("PGGroup", info("x"), "M");
    PushNotice("PGGroup", "<events><event type=\"PGForceSubscribe\"/></events>");
    PushNotice("PGGroup", "not xml <");
    EXPECT_EQ(a->groupNickname, L"");
    // The accepted channel names are matched exactly, with a small p in PGpresence and a capital G
    // in PGGroup.
    PushNotice("PGpresence", info("first"));
    EXPECT_EQ(a->groupNickname, L"first");
    PushNotice("PGGroup", info("again"));
    EXPECT_EQ(a->groupNickname, L"again");
}

// The user and one contact each have an entry in two of the three groups. A change has to reach
// both entries, yet be reported in a single event; the third group has no entry and must not
// disturb this.
TEST_F(PGroupPresenceTest, UserAndContactChangesReachEveryLoadedEntry) {
    LoadGroups({kA, kB, kC});
    CPGroupMemberPtr selves[2];
    CPGroupMemberPtr peers[2];
    for (int i = 0; i < 2; ++i) {
        selves[i] = Impl().FindOrCreateMember(Impl().groups[i]->localId, zqsys::Utf8ToWide(kSelf));
        peers[i] = Impl().FindOrCreateMember(Impl().groups[i]->localId, zqsys::Utf8ToWide(kPeerUri));
    }
    CUser& user = *Manager().GetUserManager().GetUser();
    user.SetNickname(L"Me");
    user.m_presence.SetBasicValue(400);
    events.clear();
    // The user's nickname and presence already differ from the entries, but flag 0x1 does not
    // concern them, so nothing is reported. Flag 0x2 then copies both.
    Impl().OnUserInfoChanged(0x1);
    EXPECT_TRUE(events.empty());
    Impl().OnUserInfoChanged(0x2);
    for (const auto& self : selves) {
        EXPECT_EQ(self->profileNickname, L"Me");
        EXPECT_TRUE(self->online);
    }
    EXPECT_EQ(Impl().groups[0]->onlineMemberCount, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "members " + std::to_string(selves[0]->localId) + ":2 " + std::to_string(selves[1]->localId) + ":2");

    auto contact = std::make_shared<CContact>();
    contact->SetUri(zqsys::Utf8ToWide(kPeerUri));
    contact->SetLocalName(L"老王");
    contact->SetNickname(L"wang");
    events.clear();
    // A change of the relation leaves the member entries alone. Only a display change copies the
    // local name to displayName and the contact's nickname to profileNickname.
    Impl().OnContactsChanged({std::make_shared<CContactInfoChanged>(ContactChangeRelation, contact, false)});
    EXPECT_TRUE(events.empty());
    const ContactInfoChanges display{std::make_shared<CContactInfoChanged>(ContactChangeDisplay, contact, false)};
    Impl().OnContactsChanged(display);
    for (const auto& member : peers) {
        EXPECT_EQ(member->displayName, L"老王");
        EXPECT_EQ(member->profileNickname, L"wang");
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "members " + std::to_string(peers[0]->localId) + ":2 " + std::to_string(peers[1]->localId) + ":2");
    Impl().OnContactsChanged(display);  // nothing really changed
    EXPECT_EQ(events.size(), 1u);
}

// Runs each command through its outcomes and checks that the completion gets exactly one code.
TEST_F(PGroupPresenceTest, CommandsGiveTheirCodesOnce) {
    LoadGroups({kA});
    const CPersonalGroupPtr a = Impl().groups[0];
    CPersonalGroup settings;
    settings.SetUri(zqsys::Utf8ToWide(kA));
    // A failure code is the command's prefix followed by three digits. The prefixes are 50132 for
    // settings, 50162 for members, 50172 for presence and 50242 for topics. The digits are the
    // status, so 50132404 is a settings update answered with 404; 001 stands for an unreadable
    // answer and 002 for a time-out or a missing connection. A code ending in 200 means the answer
    // was a 200 but lacked the expected content.
    struct Row {
        const char* name;
        std::string event;
        int status;  // 0: no answer
        std::string body;
        std::function<void()> send;
        int32_t code;
    } rows[] = {
        {"update 200", "PGUpdatePersonalInfo", 200, "<results><personal-properties/></results>",
         [&] { Impl().UpdatePersonalInfo(settings, 1, Record()); }, 0},
        {"update without results", "PGUpdatePersonalInfo", 200, "", [&] { Impl().UpdatePersonalInfo(settings, 1, Record()); },
         50132200},
        {"update refused", "PGUpdatePersonalInfo", 200,
         "<results><personal-properties><personal-property group-uri=\"" + kA + "\" status-code=\"403\"/></personal-properties></results>",
         [&] { Impl().UpdatePersonalInfo(settings, 1, Record()); }, 50132403},
        {"update no group", "PGUpdatePersonalInfo", 200,
         "<results><personal-properties><personal-property group-uri=\"sip:PG9@qlp.example.cn\"/></personal-properties></results>",
         [&] { Impl().UpdatePersonalInfo(settings, 1, Record()); }, 50132404},
        {"update unreadable", "PGUpdatePersonalInfo", 200, "<results", [&] { Impl().UpdatePersonalInfo(settings, 1, Record()); },
         50132001},
        {"update 404", "PGUpdatePersonalInfo", 404, "", [&] { Impl().UpdatePersonalInfo(settings, 1, Record()); }, 50132404},
        {"topic 200", "PGGetGroupTopic", 200, "", [&] { Impl().GetGroupTopic(L"", Record()); }, 50242200},
        {"topic 404", "PGGetGroupTopic", 404, "", [&] { Impl().GetGroupTopic(L"", Record()); }, 50242404},
        {"presence 200", "PGSetPresence", 200, "<results/>", [&] { Impl().SetPresence(PersonalGroups{a}, L"0", Record()); }, 0},
        {"presence 404", "PGSetPresence", 404, "", [&] { Impl().SetPresence(PersonalGroups{a}, L"0", Record()); }, 50172404},
        {"presence unreadable", "PGSetPresence", 200, "<r", [&] { Impl().SetPresence(PersonalGroups{a}, L"0", Record()); }, 50172001},
        {"members 404", "PGGetGroupMembers", 404, "", [&] { Impl().GetGroupMembers(Record(), a); }, 50162404},
        {"members unreadable", "PGGetGroupMembers", 200, "<r", [&] { Impl().GetGroupMembers(Record(), a); }, 50162001},
        {"members without group", "PGGetGroupMembers", 200, "<results/>", [&] { Impl().GetGroupMembers(Record(), a); }, 50162200},
        {"members time-out", "PGGetGroupMembers", 0, "", [&] { Impl().GetGroupMembers(Record(), a); }, 50162002},
        {"topic time-out", "PGGetGroupTopic", 0, "", [&] { Impl().GetGroupTopic(L"", Record()); }, 50242002},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        codes.clear();
        if (row.status == 0) {
            // With the peer silent only the request's time-out can complete the command, so the
            // helper runs until a code arrives.
            peer.Silence(row.event);
            row.send();
            ASSERT_TRUE(TimeOutUntil([&] { return !codes.empty(); }));
        } else {
            peer.Answer(row.event, row.status, row.body);
            row.send();
        }
        // Also gives a wrong second completion the chance to arrive before the vector is compared.
        Settle();
        EXPECT_EQ(codes, std::vector<int32_t>{row.code});
    }

    // A package of no known kind, and the connection down.
    codes.clear();
    zqprotocol::qlp::TUplinkQlpPackage odd;
    odd.kind = 7;
    // The handlers are called directly with the odd package. An unknown kind has to end the
    // command with the code of an unreadable answer and not leave the caller waiting.
    Impl().OnUpdatePersonalInfoResponse(odd, Record());
    Impl().OnGetGroupMembersResponse(odd, {Record(), a, 0});
    EXPECT_EQ(codes, (std::vector<int32_t>{50132001, 50162001}));
    codes.clear();
    // Without a connection the commands complete inside the call, so the codes are compared
    // without a Settle and stand in call order.
    Manager().GetSapManager().SetRegistered(false);
    Impl().UpdatePersonalInfo(settings, 1, Record());
    Impl().GetGroupMembers(Record(), a);
    Impl().SetPresence(PersonalGroups{a}, L"0", Record());
    EXPECT_EQ(codes, (std::vector<int32_t>{50132002, 50162002, 50172002}));
    // The refused member request also moves the list to the failed state 6, so it does not stay at
    // 1, the state of a running request.
    EXPECT_EQ(a->memberListState, 6);
}

TEST_F(PGroupPresenceTest, SettingsAnswerUpdatesTheGroupAndTheOwnEntry) {
    LoadGroups({kA});
    const CPersonalGroupPtr a = Impl().groups[0];
    auto self = Impl().FindOrCreateMember(a->localId, zqsys::Utf8ToWide(kSelf));
    peer.Answer("PGUpdatePersonalInfo", 200,
                "<results><personal-properties><personal-property group-uri=\"" + kA +
                    "\" status-code=\"200\" group-nickname=\"小白\" sms-recv-policy=\"2\" msg-recv-policy=\"3\" client-data=\""
                    "&lt;EnableDivoConversation&gt;0&lt;/EnableDivoConversation&gt;&lt;ShowGroupTopicNotify&gt;0"
                    "&lt;/ShowGroupTopicNotify&gt;\"/></personal-properties></results>");
    // The settings sent hold nothing but the URI, so the values checked below can only come from
    // the peer's answer.
    CPersonalGroup settings;
    settings.SetUri(zqsys::Utf8ToWide(kA));
    Impl().UpdatePersonalInfo(settings, 2, Record());
    Settle();
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    EXPECT_EQ(a->groupNickname, L"小白");
    // The nickname is stored twice, in the group and as the display name of the user's own member
    // entry, and the two have to stay in step.
    EXPECT_EQ(self->displayName, L"小白");
    // An sms-recv-policy of 2 is stored as false, while msg-recv-policy keeps its number.
    EXPECT_FALSE(a->smsReceivePolicy);
    EXPECT_EQ(a->messageReceivePolicy, 3);
    EXPECT_FALSE(a->strangerConversationEnabled);
    EXPECT_FALSE(a->showTopicNotices);
}

// Starts each test after a finished login with two groups, where the first one, kept in a, is the
// group whose members are asked for.
class PGroupMemberListTest : public PGroupPresenceTest {
  protected:
    void SetUp() override {
        PGroupPresenceTest::SetUp();
        peer.Answer("PGPresence", 200);
        LoadGroups({kA, kB});
        a = Impl().groups[0];
        // Drops the login's requests so that counts such as one subscription or no invitation
        // refer to the test's own actions; the events are cleared for the same reason.
        peer.Clear();
        events.clear();
    }
    // The request is for the members of a in every case; the group parameter only chooses which
    // group the answer names. This lets a test send an answer that does not fit the request. Each
    // call also adds a code to codes.
    void Load(const std::string& major, const std::string& members, const std::string& group = kA,
              const std::string& minor = "1") {
        peer.Answer("PGGetGroupMembers", 200, Members(group, major, members, minor));
        Impl().GetGroupMembers(Record(), a);
        Settle();
        Settle();  // the subscription the answer sends has reached the peer
    }
    std::vector<int32_t> MemberIds() {
        std::vector<int32_t> ids;
        for (const auto& m : a->members) ids.push_back(m->localId);
        return ids;
    }
    CPersonalGroupPtr a;
};

// Four elements for three members: the last one repeats a URI and only adds a nickname to the
// entry already made. The line break after the first element must be skipped by the parser. The
// isblocked value "false" is read as blocked 1 and "0" as 0, so member 701 counts as blocked in
// the message test below.
const std::string kThree =
    "<member uri=\"" + kSelf + "\" nickname=\"自己\" identity=\"1\" state=\"400\"/>\n"
    "<member uri=\"sip:701@qlp.example.cn\" user-id=\"701\" nickname=\"n1\" ovtnickname=\"o1\" isblocked=\"false\" "
    "t6svcid=\"0\" state=\"0\"/>"
    "<member uri=\"" + kPeerUri + "\" isblocked=\"0\" t6svcid=\"12\" state=\"400\" identity=\"3\"/>"
    "<member uri=\"" + kPeerUri + "\" nickname=\"twice\"/>";

TEST_F(PGroupMemberListTest, NewVersionsGiveFreshMembersAndUnchangedOnesKeepThem) {
    Load("3", kThree);
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    // Member ids start at 3 with two groups loaded. They are not reused: a new list version gives
    // 6, 7 and 8 in place of 3, 4 and 5.
    EXPECT_EQ(MemberIds(), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(a->currentMemberCount, 3);
    // Two of the three members have state 400; state 0 counts as offline.
    EXPECT_EQ(a->onlineMemberCount, 2);
    EXPECT_EQ(a->memberListState, 2);
    // The nickname in the user's own member entry also becomes the group nickname.
    EXPECT_EQ(a->groupNickname, L"自己");
    const auto& m = a->members;
    EXPECT_EQ(m[0]->identity, 1);
    EXPECT_EQ(m[1]->userId, L"701");
    EXPECT_EQ(m[1]->platformNickname, L"o1");
    EXPECT_EQ(m[1]->blocked, 1);
    EXPECT_EQ(m[1]->t6svcid, 0);
    EXPECT_FALSE(m[1]->t6svcidFlag);
    EXPECT_EQ(m[2]->blocked, 0);
    EXPECT_TRUE(m[2]->t6svcidFlag);
    EXPECT_EQ(m[2]->nickname, L"twice");
    EXPECT_EQ(events.back(), "load 1 2");
    ASSERT_EQ(Subscriptions().size(), 1u);
    EXPECT_NE(Subscriptions()[0].find("member attributes=\"all\""), std::string::npos);

    // The same versions keep objects, ids and counts; the group is subscribed again.
    const auto before = a->members;
    Load("3", "");
    EXPECT_EQ(a->members, before);
    EXPECT_EQ(a->memberListState, 2);
    EXPECT_EQ(events.back(), "load 1 2");
    EXPECT_EQ(Subscriptions().size(), 2u);

    // New versions: fresh objects with fresh ids.
    Load("4", kThree);
    EXPECT_EQ(MemberIds(), (std::vector<int32_t>{6, 7, 8}));
    // The count is taken anew for the new list; adding to the old value would give 4.
    EXPECT_EQ(a->onlineMemberCount, 2);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 0}));

    // Failure: state 6, the members stay.
    peer.Answer("PGGetGroupMembers", 404);
    Impl().GetGroupMembers(Record(), a);
    // The state is 1 as soon as the request is sent and becomes 6 once the 404 has been handled.
    EXPECT_EQ(a->memberListState, 1);
    Settle();
    EXPECT_EQ(a->memberListState, 6);
    EXPECT_EQ(a->members.size(), 3u);
    EXPECT_EQ(events.back(), "load 1 6");
}

TEST_F(PGroupMemberListTest, EmptyVersionsAndAnswersForOtherGroups) {
    // With both versions empty the command succeeds with code 0, but the member in the answer is
    // not taken. The state returns to 0, no subscription follows, and the group is reported as
    // changed instead of loaded.
    Load("", "<member uri=\"sip:701@qlp.example.cn\"/>", kA, "");
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    EXPECT_TRUE(a->members.empty());
    EXPECT_EQ(a->memberListState, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"changed 1 17"}));
    EXPECT_EQ(Subscriptions().size(), 0u);

    events.clear();
    // The answer fills the group it names, so kB gets its three members, but the request was for a
    // and therefore ends with 50162200 and state 6.
    Load("3", kThree, kB);
    EXPECT_EQ(codes.back(), 50162200);
    EXPECT_EQ(a->memberListState, 6);
    EXPECT_EQ(Impl().groups[1]->members.size(), 3u);
    EXPECT_EQ(events.back(), "load 1 6");
    Load("3", kThree, "sip:PG9@qlp.example.cn");
    EXPECT_EQ(codes.back(), 50162200);
}

TEST_F(PGroupMemberListTest, HeldGroupMessagesArriveInOrderOnceTheRequestEnds) {
    // The group's conversation the start opened holds the messages.
    const CImConversationPtr conversation =
        Manager().GetConversationManager().FindDialogByTarget(zqsys::Utf8ToWide(kA));
    ASSERT_TRUE(conversation);
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    ASSERT_EQ(dialog->kind, DialogKindGroup);
    std::vector<std::wstring> received;
    // The connection is declared after the vector its handler fills, so it is released first and
    // the handler cannot run on a destroyed vector.
    boost::signals2::scoped_connection link = Impl().GroupMessageReceived.connect(
        [&](const CImDialogPtr& d, const CImMessagePtr& m) {
            EXPECT_EQ(d, dialog);
            received.push_back(m->text);
        });
    auto hold = [&](const std::wstring& text) {
        auto message = std::make_shared<CImMessage>(text, nullptr);
        dialog->pendingGroupMessages.push_back(message);
    };
    hold(L"one");
    hold(L"two");
    peer.Answer("PGGetGroupMembers", 200, Members(kA, "3", kThree));
    Impl().GetGroupMembers(Record(), a);
    // Asking for the list does not release the held messages; they wait for the answer.
    EXPECT_TRUE(received.empty());
    Settle();
    EXPECT_EQ(received, (std::vector<std::wstring>{L"one", L"two"}));
    EXPECT_TRUE(dialog->pendingGroupMessages.empty());

    // A failed request releases the held messages as well, otherwise they would stay in the
    // dialog. This differs from a message that arrives when the list has already failed, which is
    // dropped.
    hold(L"three");
    peer.Answer("PGGetGroupMembers", 500);
    Impl().GetGroupMembers(Record(), a);
    Settle();
    EXPECT_EQ(received.back(), L"three");

    // A group that takes no messages drops what was held.
    a->messageReceivePolicy = 3;
    hold(L"four");
    Impl().GetGroupMembers(Record(), a);
    Settle();
    EXPECT_EQ(received.size(), 3u);
    EXPECT_TRUE(dialog->pendingGroupMessages.empty());
}

// A group's members' messages arrive in its conversation with F the group and SO the member: delivered once the
// member list is in (the list asked for and the message held while it is not), under the member's group nickname;
// dropped for a blocked member, another group's F, a group taking no messages or a failed member list.
TEST_F(PGroupMemberListTest, GroupMessagesArriveUnderTheMembersGroupNickname) {
    const CImConversationPtr conversation =
        Manager().GetConversationManager().FindDialogByTarget(zqsys::Utf8ToWide(kA));
    ASSERT_TRUE(conversation);
    std::vector<std::wstring> received;
    boost::signals2::scoped_connection link = Impl().GroupMessageReceived.connect(
        [&](const CImDialogPtr&, const CImMessagePtr& m) {
            EXPECT_EQ(m->GetKind(), MessageTypeGroupIm);
            // Records text and sender name together, so that one comparison shows both; a message
            // without a sender would show "?".
            received.push_back(m->text + L"/" + (m->sender ? m->sender->GetDisplayName() : L"?"));
        });
    // The counter is raised before use, so the first pushed message has Q 2 and each later one a
    // higher number in the same dialog.
    int cseq = 1;
    auto push = [&](const std::string& from, const std::string& member, const std::string& text) {
        // The Call-ID has to be that of the open conversation for the message to belong to it. F
        // names the group and SO the member who wrote it.
        std::string request = "M " + kSelf + " QLP/4.0\r\nF: " + from + "\r\nI: " +
                              std::to_string(conversation->callId) + "\r\nQ: " + std::to_string(++cseq) +
                              " M\r\nSO: " + member + "\r\nL: " + std::to_string(text.size()) + "\r\n\r\n" + text;
        ASSERT_TRUE(agent->Push(request));
        Settle();
    };
    // Members not loaded: the list is asked for and the message waits for it.
    peer.Answer("PGGetGroupMembers", 200, Members(kA, "3", kThree));
    push(kA, kPeerUri, "one");
    Settle();
    EXPECT_EQ(peer.Count("PGGetGroupMembers"), 1u);
    // The name is the nickname from the repeated entry in the member list, so the message was not
    // delivered before that list was applied.
    EXPECT_EQ(received, std::vector<std::wstring>{L"one/twice"});
    push(kA, kPeerUri, "two");
    EXPECT_EQ(received.back(), L"two/twice");

    received.clear();
    push(kA, "sip:701@qlp.example.cn", "blocked member");
    push(kB, kPeerUri, "another group's F");
    a->messageReceivePolicy = 3;
    push(kA, kPeerUri, "group takes none");
    // Restores the policy, so that the failed list is the only reason left for dropping the next
    // message.
    a->messageReceivePolicy = 1;
    a->memberListState = PGroupMembersFailed;
    push(kA, kPeerUri, "failed list");
    EXPECT_TRUE(received.empty());
    // Still the single request of the first message: neither a loaded nor a failed list makes an
    // incoming message ask again.
    EXPECT_EQ(peer.Count("PGGetGroupMembers"), 1u);
}

TEST_F(PGroupMemberListTest, LookupsAndGroupMessages) {
    EXPECT_EQ(Impl().FindGroupById(0), nullptr);
    // The id of a group must not find a member.
    EXPECT_EQ(Impl().FindMemberById(a->localId), nullptr);
    const auto m = Impl().FindOrCreateMember(a->localId, L"sip:9@x");
    EXPECT_EQ(m->localId, 3);
    EXPECT_EQ(m->identity, 0);
    // A second call with the same URI returns the existing entry, while an unknown group id gives
    // null and creates nothing.
    EXPECT_EQ(Impl().FindOrCreateMember(a->localId, L"sip:9@x"), m);
    EXPECT_EQ(Impl().FindOrCreateMember(99, L"sip:9@x"), nullptr);
    EXPECT_EQ(Impl().FindOrCreateMember(a->localId, L"sip:10@x")->localId, 4);
    // Entries created this way do not change the member count of the group.
    EXPECT_EQ(a->currentMemberCount, 0);
    struct {
        const wchar_t* text;
        // Conversion skips leading blanks, accepts a sign and stops at the first character that is
        // not a digit: "12ab" gives 12, while "ab" and the empty string give 0.
        int32_t value;
    } numbers[] = {{L"007", 7}, {L" 42", 42}, {L"-3", -3}, {L"12ab", 12}, {L"", 0}, {L"ab", 0}};
    for (const auto& n : numbers) EXPECT_EQ(WStringToInt(n.text), n.value) << zqsys::WideToUtf8(n.text);

    // A group the user is only invited to gets no conversation and nothing is sent; nor for a group the list does
    // not hold.
    a->identity = 0;
    // The conversation opened by the start has to go first. Otherwise the send could use it, and
    // the check for a new one would not be reached.
    Impl().CloseGroupConversation(a);
    EXPECT_FALSE(Impl().SendGroupImMessage(a->localId, L"hello", 0));
    EXPECT_FALSE(Impl().SendGroupImMessage(99, L"hello", 0));
    Settle();
    EXPECT_EQ(peer.Count("M"), 0u);
    EXPECT_EQ(peer.Count("I"), 0u);

    // Logged out, no group conversation is opened.
    Manager().GetLoginManager().SetLoginState(0);
    // With identity 3 the group would get a conversation again, so the logged-out state is the
    // only thing that prevents it.
    a->identity = 3;
    Impl().OpenGroupConversations(Impl().groups);
    Settle();
    EXPECT_EQ(peer.Count("I"), 0u);
    // The one left is that of the second group, since the first group's was closed above.
    EXPECT_EQ(Manager().GetConversationManager().GetConversations().size(), 1u);
}

// Follows the group conversations through invitation (I), message (M) and end (B). The peer must
// accept the invitations, because a message waits until its conversation is accepted.
TEST_F(PGroupPresenceTest, GroupConversationsOpenForMembersAndCarryTheirMessages) {
    peer.Answer("PGPresence", 200);
    peer.Answer("I", 200);
    peer.Answer("M", 200);
    peer.Answer("B", 200);
    LoadGroups({kA, kB});
    CConversationManager& conversations = Manager().GetConversationManager();
    const CPersonalGroupPtr a = Impl().groups[0];
    const CPersonalGroupPtr b = Impl().groups[1];
    // The start invited each group's conversation once, to the group's address.
    auto targets = [&](const std::string& method) {
        std::vector<std::string> to;
        for (const auto& r : peer.Requests(method)) to.push_back(r.to);
        return to;
    };
    EXPECT_EQ(targets("I"), (std::vector<std::string>{kA, kB}));
    ASSERT_EQ(conversations.GetConversations().size(), 2u);

    // A member's message goes out in the open conversation.
    EXPECT_TRUE(Impl().SendGroupImMessage(a->localId, L"hello", 0));
    Settle();
    EXPECT_EQ(targets("M"), (std::vector<std::string>{kA}));
    EXPECT_EQ(peer.Requests("M")[0].body, "hello");
    // Still the two invitations of the start: an open conversation is reused.
    EXPECT_EQ(peer.Count("I"), 2u);

    // Closed, the conversation is opened again for the next message, which goes out once it is accepted.
    Impl().CloseGroupConversation(a);
    Settle();
    EXPECT_EQ(targets("B"), (std::vector<std::string>{kA}));
    EXPECT_EQ(conversations.GetConversations().size(), 1u);
    // The call already returns true while the conversation is only being opened. The two Settle
    // calls below let the invitation be accepted first and the waiting message follow.
    EXPECT_TRUE(Impl().SendGroupImMessage(a->localId, L"again", 0));
    Settle();
    Settle();
    EXPECT_EQ(targets("I"), (std::vector<std::string>{kA, kB, kA}));
    EXPECT_EQ(targets("M"), (std::vector<std::string>{kA, kA}));
    EXPECT_EQ(conversations.GetConversations().size(), 2u);

    // No conversation is opened for a group the user left the membership of, nor while signed out.
    Impl().CloseGroupConversation(b);
    b->identity = 4;
    EXPECT_FALSE(Impl().SendGroupImMessage(b->localId, L"no", 0));
    // Identity 3 is put back, so that the next refusal can only come from the login state.
    b->identity = 3;
    Manager().GetLoginManager().SetLoginState(0);
    EXPECT_FALSE(Impl().SendGroupImMessage(b->localId, L"no", 0));
    Impl().OpenGroupConversation(b);
    Settle();
    // Both totals are the same as before the refused sends: three invitations and two messages.
    EXPECT_EQ(peer.Count("I"), 3u);
    EXPECT_EQ(peer.Count("M"), 2u);
}

}  // namespace
}  // namespace zqbiz
