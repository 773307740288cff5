// The contact requests over QLP, driven by raw-byte clients typed from the wire's forms: applications between
// two signed-in users with the notices both sides get, groups, buddies, chat friends, blacklist, invitations
// and contact records applied to the service's lists with a new version each time, presence sent to watchers,
// malformed requests refused while the link goes on, and the portrait application with the ssic cookie.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/sim/SimFixture.h"

namespace quillo::sim::test {
namespace {

// A registered raw client: the link, its sequence numbers and the notices that arrived while it waited for an
// answer.
struct Peer {
    // Connects at once, so the service must already be running on that port.
    explicit Peer(uint16_t port) : link(port) {}
    RawClient link;
    std::string kernel;  // the ssic credential
    // Send raises it before use, so the first request carries number 11.
    int cseq = 10;
    // Kept in order of arrival. Notice takes entries out, while Presence only looks at them, so it
    // can be asked repeatedly.
    std::vector<QlpWire> notices;
};

// Lets two or three signed-in users act on each other over real links. Every request goes through
// Send, which stores whatever arrives before its answer in the peer's notices; Notice and Presence
// look there first and then read on. A test can therefore ask for a notice after later requests
// without losing it.
class SimContactsTest : public SimFixture {
  protected:
    // Users A 100001 (contact 100003 only), B 100002 and C 100005, none on another's list.
    void SetUp() override {
        TSimSeed seed = DemoSeed();
        seed.users[0].contacts.erase(seed.users[0].contacts.begin());  // 100002
        seed.users[1].contacts.clear();
        seed.users[1].verification.sso = "none";
        TSimUser c;
        c.userId = "100005";
        c.sid = "900005";
        c.mobile = "13800000005";
        c.password = "demo-pass-5";
        c.profile["nickname"] = "C";
        seed.users.push_back(c);
        StartService(seed);
    }

    // Registers and subscribes to presence; the first presence batch is read.
    void SignIn(Peer& peer, const std::string& sid, const std::string& password, uint32_t userId) {
        Registration r = Register(peer.link, sid, password, userId);
        // A fatal assertion leaves only this function, not the calling test, which then goes on
        // with a peer that is not signed in.
        ASSERT_EQ(r.answer.startLine, "QLP/4.0 200 OK") << r.answer.text;
        // The credential arrives in base64, encrypted with the session key that registration
        // agreed on. The portrait requests later send it as their cookie.
        peer.kernel =
            AesDecrypt(r.sessionKey, FromBase64(XmlAttribute(r.answer.body, "credentials", "kernel")));
        QlpWire answer = Send(peer, "SUB", "PresenceV4", "<args><subscription self=\"v4default\"/></args>");
        ASSERT_EQ(answer.startLine, "QLP/4.0 200 OK");
    }

    // Sends a request on the peer's link and reads until its answer; notices that come first are kept.
    QlpWire Send(Peer& peer, const std::string& method, const std::string& event, const std::string& body) {
        // The answer is recognised by its Q header, which repeats number and method, for example
        // "11 S". A new number for each request keeps a late answer from being taken for the next
        // one.
        const int cseq = ++peer.cseq;
        peer.link.Send(
            Request(method + " example.com QLP/4.0",
                    {"F: 900001", "I: 7", "Q: " + std::to_string(cseq) + " " + method, "N: " + event}, body));
        // The bound of 50 ends the search even if unrelated messages keep coming.
        for (int i = 0; i < 50; ++i) {
            QlpWire message;
            if (!peer.link.ReadQlp(message)) break;
            if (message.startLine.rfind("QLP/4.0 ", 0) == 0 &&
                message.headers["Q"] == std::to_string(cseq) + " " + method) {
                return message;
            }
            peer.notices.push_back(message);
        }
        // The empty message has an empty start line, so a caller's comparison with a status line
        // fails and reports it.
        return {};
    }
    // Adds the args element around the body. Tests of malformed requests call Send directly to
    // control the whole text.
    QlpWire Contact(Peer& peer, const std::string& event, const std::string& body) {
        return Send(peer, "S", event, "<args>" + body + "</args>");
    }
    // The next notice with the event header, from those kept or from the link.
    QlpWire Notice(Peer& peer, const std::string& event) {
        // The oldest match is taken and removed, so a second call finds the next notice of that
        // event.
        for (auto it = peer.notices.begin(); it != peer.notices.end(); ++it) {
            // Looking up with [] adds an empty entry when N is missing, so the messages cannot be
            // const here.
            if (it->headers["N"] == event) {
                QlpWire found = *it;
                peer.notices.erase(it);
                return found;
            }
        }
        for (int i = 0; i < 50; ++i) {
            QlpWire message;
            if (!peer.link.ReadQlp(message)) break;
            if (message.startLine.rfind("BN ", 0) == 0 && message.headers["N"] == event) return message;
            peer.notices.push_back(message);
        }
        // An empty message means that nothing fitting came before the time-out, the close or the
        // bound; callers see that from its empty text.
        return {};
    }
    // The basic presence the notices last gave for a user id ("" when none), read until it is expected; an empty
    // expected value waits only briefly for notices that should not come.
    std::string Presence(Peer& peer, const std::string& userId, const std::string& expected) {
        // Goes through all kept notices and lets later ones replace earlier ones: after 400 and
        // then 0 the answer is "0".
        auto last = [&] {
            std::string value;
            for (QlpWire& notice : peer.notices) {
                const std::size_t at = notice.body.find("<c id=\"" + userId + "\">");
                if (notice.headers["N"] != "PresenceV4" || at == std::string::npos) continue;
                // The search starts at the user's own c element, so the pr element of somebody
                // listed earlier in the same batch is not taken.
                value = XmlAttribute(notice.body.substr(at), "pr", "b");
            }
            return value;
        };
        QlpWire message;
        // The 300 ms begin again with each message, so this ends after a silence of that length.
        // In the other case the loop stops as soon as the expected value is the latest one,
        // without reading when it already is.
        if (expected.empty()) {
            while (peer.link.ReadQlp(message, 300)) peer.notices.push_back(message);
            return last();
        }
        while (last() != expected && peer.link.ReadQlp(message, kEventWaitMs)) peer.notices.push_back(message);
        return last();
    }
    // For an answer with <contacts version="2"> this gives "2".
    static std::string ListVersion(const QlpWire& answer) {
        return XmlAttribute(answer.body, "contacts", "version");
    }
    // The contact list a fresh registration of the user gets.
    std::string RegisteredList(const std::string& sid, const std::string& password, uint32_t userId) {
        // Registers over a link of its own, so the text shows what the service has stored and not
        // what an earlier answer claimed. Tests call it last.
        RawClient link(endpoints.qlpPort);
        Registration r = Register(link, sid, password, userId);
        const std::size_t at = r.answer.body.find("<contact-list");
        // Runs from the element to the end of the body, so a caller can compare the beginning of
        // the list as well as search in it.
        return at == std::string::npos ? std::string() : r.answer.body.substr(at);
    }
};

// Follows one application through its whole course: A applies, B is told, B agrees, both lists
// change and presence starts to flow. A's list goes to version 2 with the application and to 3
// with B's consent.
TEST_F(SimContactsTest, AnApplicationAcceptedPutsBothOnEachOthersListAndShowsTheirPresence) {
    Peer a(endpoints.qlpPort), b(endpoints.qlpPort);
    SignIn(a, "900001", "demo-pass-1", 100001);
    SignIn(b, "900002", "demo-pass-2", 100002);

    QlpWire added =
        Contact(a, "AddBuddyV4",
                "<contacts><buddies><buddy uri=\"sip:900002@example.com\" desc=\"hello\" "
                "addbuddy-phrase-id=\"0\" buddy-lists=\"1\" local-name=\"Red\"/></buddies></contacts>");
    ASSERT_EQ(added.startLine, "QLP/4.0 200 OK") << added.text;
    EXPECT_EQ(ListVersion(added), "2");
    // The request named B by sid alone; the answer adds the p part and the user id. In these tests
    // relation-status is 0 while the application waits, 1 once it is accepted and 2 once it is
    // refused.
    EXPECT_NE(added.body.find(
                  "<buddy uri=\"sip:900002@example.com;p=100002\" user-id=\"100002\" local-name=\"Red\" "
                  "buddy-lists=\"1\" status-code=\"200\" basic-service-status=\"1\" "
                  "relation-status=\"0\""),
              std::string::npos)
        << added.body;
    // Not agreed yet: no presence of B for A.
    EXPECT_EQ(Presence(a, "100002", ""), "");

    QlpWire application = Notice(b, "contact");
    ASSERT_FALSE(application.text.empty());
    EXPECT_NE(application.body.find("<event type=\"AddBuddyApplication\"><application "
                                    "uri=\"sip:900001@example.com;p=100001\" desc=\"hello\""),
              std::string::npos)
        << application.body;
    EXPECT_NE(application.body.find("user-id=\"100001\""), std::string::npos);

    // The application is answered by user id, without an address; result 1 accepts it. The answer
    // then carries A's full address and relation-status 1.
    QlpWire accepted =
        Contact(b, "HandleContactRequestV4",
                "<contacts><buddies><buddy user-id=\"100001\" result=\"1\" buddy-lists=\"1\" "
                "local-name=\"Ming\" expose-mobile-no=\"1\" expose-name=\"1\"/></buddies></contacts>");
    ASSERT_EQ(accepted.startLine, "QLP/4.0 200 OK") << accepted.text;
    EXPECT_NE(
        accepted.body.find("<buddy user-id=\"100001\" uri=\"sip:900001@example.com;p=100001\" result=\"1\" "
                           "local-name=\"Ming\" buddy-lists=\"1\" relation-status=\"1\""),
        std::string::npos)
        << accepted.body;

    // A hears that B agreed, B that A joined the list; each sees the other online.
    QlpWire syncA = Notice(a, "SyncUserInfoV4");
    EXPECT_NE(syncA.body.find("<event type=\"SyncUserInfo\"><user-info><contact-list version=\"3\"><buddies>"
                              "<buddy action=\"update\" user-id=\"100002\" relation-status=\"1\"/>"),
              std::string::npos)
        << syncA.body;
    // A already had an entry for B, which was updated. B had none for A, so here the action is
    // "add" and the address comes with it.
    QlpWire syncB = Notice(b, "SyncUserInfoV4");
    EXPECT_NE(
        syncB.body.find("<buddy action=\"add\" user-id=\"100001\" uri=\"sip:900001@example.com;p=100001\""),
        std::string::npos)
        << syncB.body;
    // Holds whether the presence came before or after the notices read above, because Notice keeps
    // what it passes over.
    EXPECT_EQ(Presence(a, "100002", "400"), "400");
    EXPECT_EQ(Presence(b, "100001", "400"), "400");

    // B goes away and comes back: A sees both.
    b.link.Send(Request("R example.com QLP/4.0", {"F: 900002", "I: 1", "Q: 9 R", "X: 0"}));
    EXPECT_TRUE(b.link.WaitClosed());
    // This 0 must be seen before B returns: Presence goes by the latest value, and the old 400
    // would otherwise satisfy the check after the new sign-in at once.
    EXPECT_EQ(Presence(a, "100002", "0"), "0");
    // The service has closed the first link, so B needs a new connection and a new registration.
    Peer again(endpoints.qlpPort);
    SignIn(again, "900002", "demo-pass-2", 100002);
    EXPECT_EQ(Presence(a, "100002", "400"), "400");

    // Both lists hold the pair with the new versions.
    EXPECT_NE(RegisteredList("900001", "demo-pass-1", 100001)
                  .find("i=\"100002\" u=\"sip:900002@example.com;p=100002\" "
                        "n=\"Red\" l=\"1\" f=\"0\" r=\"1\""),
              std::string::npos);
}

// Covers an answer for which no application exists, which gets 404, and then a real refusal, which
// changes the entry's status on A's side but brings no presence.
TEST_F(SimContactsTest, ARefusedApplicationTellsTheApplicantAndAnAnswerWithoutApplicationIsRefused) {
    Peer a(endpoints.qlpPort), b(endpoints.qlpPort);
    SignIn(a, "900001", "demo-pass-1", 100001);
    SignIn(b, "900002", "demo-pass-2", 100002);
    // No application waits yet.
    EXPECT_EQ(Contact(b, "HandleContactRequestV4",
                      "<contacts><buddies><buddy user-id=\"100001\" result=\"1\"/></buddies></contacts>")
                  .startLine,
              "QLP/4.0 404 Not Found");
    // This application names B by mobile number; the service has to find the same user behind it.
    ASSERT_EQ(
        Contact(a, "AddBuddyV4", "<contacts><buddies><buddy uri=\"tel:13800000002\"/></buddies></contacts>")
            .startLine,
        "QLP/4.0 200 OK");
    // Result 0 refuses the application.
    QlpWire refused =
        Contact(b, "HandleContactRequestV4",
                "<contacts><buddies><buddy user-id=\"100001\" result=\"0\" accept-instant-message=\"0\" "
                "expose-basic-presence=\"0\"/></buddies></contacts>");
    ASSERT_EQ(refused.startLine, "QLP/4.0 200 OK");
    EXPECT_NE(refused.body.find("result=\"0\" relation-status=\"2\""), std::string::npos) << refused.body;
    EXPECT_NE(Notice(a, "SyncUserInfoV4").body.find("user-id=\"100002\" relation-status=\"2\""),
              std::string::npos);
    // An empty expectation makes Presence listen until 300 ms pass in silence, so a presence sent
    // by mistake would be caught.
    EXPECT_EQ(Presence(a, "100002", ""), "");
}

// Applications to B and C are made while neither is signed in, so they have to be kept until each
// registers. C then blocks A, and a further application must not reach C.
TEST_F(SimContactsTest, AnApplicationToASignedOutUserArrivesWhenItSignsInAndNotWhenItBlockedTheApplicant) {
    Peer a(endpoints.qlpPort);
    SignIn(a, "900001", "demo-pass-1", 100001);
    // One address has the p part and the other does not; both forms must find their user.
    for (const char* uri : {"sip:900002@example.com;p=100002", "sip:900005@example.com"}) {
        ASSERT_EQ(Contact(a, "AddBuddyV4",
                          std::string("<contacts><buddies><buddy uri=\"") + uri + "\"/></buddies></contacts>")
                      .startLine,
                  "QLP/4.0 200 OK");
    }
    Peer b(endpoints.qlpPort);
    SignIn(b, "900002", "demo-pass-2", 100002);
    EXPECT_NE(Notice(b, "contact").body.find("user-id=\"100001\""), std::string::npos);

    // C blocks A, then A applies again: C hears nothing.
    Peer c(endpoints.qlpPort);
    SignIn(c, "900005", "demo-pass-5", 100005);
    // Takes the stored application off the link first, since the last check expects the link to be
    // silent.
    EXPECT_FALSE(Notice(c, "contact").text.empty());
    ASSERT_EQ(
        Contact(c, "AddToBlacklist",
                "<contacts><blacklist><blocked uri=\"sip:900001@example.com;p=100001\" local-name=\"\"/>"
                "</blacklist></contacts>")
            .startLine,
        "QLP/4.0 200 OK");
    // A still gets 200 OK, so the answer does not tell an applicant about being blocked.
    ASSERT_EQ(Contact(a, "AddBuddyV4",
                      "<contacts><buddies><buddy uri=\"sip:900005@example.com\"/></buddies></contacts>")
                  .startLine,
              "QLP/4.0 200 OK");
    QlpWire message;
    // Reads the link directly, and the short limit is used because silence is the expected
    // outcome.
    EXPECT_FALSE(c.link.ReadQlp(message, 300)) << message.text;
}

// Each successful change raises the list version by one: creating gives 2, moving 3, renaming 4,
// emptying 5 and deleting 6. The refused deletion in between uses up no number.
TEST_F(SimContactsTest, GroupsAreMadeRenamedAndDeletedOnlyWhenEmptyWithANewVersionEachTime) {
    Peer a(endpoints.qlpPort);
    SignIn(a, "900001", "demo-pass-1", 100001);
    QlpWire made = Contact(a, "CreateBuddyList",
                           "<contacts><buddy-lists><buddy-list name=\"家人\"/></buddy-lists></contacts>");
    ASSERT_EQ(made.startLine, "QLP/4.0 200 OK");
    // Groups 1 and 2 exist already, so the new one gets id 3.
    EXPECT_EQ(made.body,
              "<results><contacts version=\"2\"><buddy-lists><buddy-list id=\"3\" name=\"家人\"/>"
              "</buddy-lists></contacts></results>");
    // 100003 moves from group 2 into the new group.
    QlpWire moved = Contact(a, "SetContactInfoV4",
                            "<contacts><contact user-id=\"100003\" buddy-lists=\"3\"/></contacts>");
    ASSERT_EQ(moved.startLine, "QLP/4.0 200 OK");
    // Here the list version stands in contact-list-version, not in version as in the group
    // answers, so ListVersion would not read it.
    EXPECT_EQ(moved.body,
              "<results><contacts contact-list-version=\"3\"><contact user-id=\"100003\" "
              "buddy-lists=\"3\"/></contacts></results>");
    QlpWire renamed =
        Contact(a, "SetBuddyListInfo",
                "<contacts><buddy-lists><buddy-list id=\"3\" name=\"Family\"/></buddy-lists></contacts>");
    EXPECT_EQ(renamed.body,
              "<results><contacts version=\"4\"><buddy-lists><buddy-list id=\"3\" name=\"Family\"/>"
              "</buddy-lists></contacts></results>");
    // Contact 100003 is still in group 3, which is why the deletion is forbidden.
    EXPECT_EQ(Contact(a, "DeleteBuddyList",
                      "<contacts><buddy-lists><buddy-list id=\"3\"/></buddy-lists></contacts>")
                  .startLine,
              "QLP/4.0 403 Forbidden");
    // An empty buddy-lists value takes the contact out of its groups without removing the contact,
    // and so leaves group 3 empty.
    ASSERT_EQ(
        Contact(a, "SetContactInfoV4", "<contacts><contact user-id=\"100003\" buddy-lists=\"\"/></contacts>")
            .startLine,
        "QLP/4.0 200 OK");
    QlpWire deleted = Contact(a, "DeleteBuddyList",
                              "<contacts><buddy-lists><buddy-list id=\"3\"/></buddy-lists></contacts>");
    EXPECT_EQ(deleted.body,
              "<results><contacts version=\"6\"><buddy-lists><buddy-list id=\"3\"/></buddy-lists>"
              "</contacts></results>");
    // The group is gone now, so the same request gets 404 where it got 403 while the group was in
    // use.
    EXPECT_EQ(Contact(a, "DeleteBuddyList",
                      "<contacts><buddy-lists><buddy-list id=\"3\"/></buddy-lists></contacts>")
                  .startLine,
              "QLP/4.0 404 Not Found");
    const std::string list = RegisteredList("900001", "demo-pass-1", 100001);
    // rfind with position 0 matches only at the start, so the version and the two original groups
    // must come first and in this order.
    EXPECT_EQ(list.rfind("<contact-list version=\"6\"><buddy-lists><buddy-list id=\"1\" name=\"同事\"/>"
                         "<buddy-list id=\"2\" name=\"朋友\"/></buddy-lists>",
                         0),
              0u)
        << list;
}

// Sends a table of requests over one link and compares status and a piece of each answer. The
// final registration then shows that the changes were stored.
TEST_F(SimContactsTest, ContactRecordsBuddiesChatFriendsBlacklistAndInvitations) {
    Peer a(endpoints.qlpPort);
    SignIn(a, "900001", "demo-pass-1", 100001);
    struct Case {
        const char* event;
        const char* body;
        const char* status;
        // An empty string is found in every body, so rows that expect an error check only the
        // status.
        const char* expected;  // a piece of the answer body
    };
    // The order matters, because rows build on earlier ones: the first removal of 100005 from the
    // blacklist succeeds and the same request again gets 404. A request with several entries can
    // be 200 OK as a whole while each entry carries a status-code of its own, as in the AddBuddyV4
    // row.
    const Case cases[] = {
        {"GetContactInfoV4", "<contact uri=\"sip:900002@example.com;p=100002\" user-id=\"100002\"/>",
         "200 OK",
         "<contact uri=\"sip:900002@example.com;p=100002\" user-id=\"100002\" version=\"1\" sid=\"900002\" "
         "nickname=\"小红\" portrait-crc=\"0\" basic-service-status=\"1\"/>"},
        // A look-up by mobile number is answered under that address.
        {"GetContactInfoV4", "<contact uri=\"tel:13800000002\"/>", "200 OK",
         "<contact uri=\"tel:13800000002\" user-id=\"100002\""},
        {"GetContactInfoV4", "<contact uri=\"sip:977777@example.com\"/>", "404 Not Found", ""},
        {"SetContactInfoV4",
         "<contacts><contact user-id=\"100003\" local-name=\"Lee L\" online-notify=\"1\" "
         "permission=\"presence=1\"/></contacts>",
         "200 OK",
         "<contact user-id=\"100003\" local-name=\"Lee L\" online-notify=\"1\" "
         "permission-values=\"presence=1\"/>"},
        {"SetContactInfoV4", "<contacts><contact user-id=\"100009\" local-name=\"x\"/></contacts>",
         "404 Not Found", ""},
        {"SetContactInfoV4", "<contacts><contact user-id=\"100003\" buddy-lists=\"77\"/></contacts>",
         "400 Bad Request", ""},
        {"AddChatFriend",
         "<contacts><chat-friends><chat-friend uri=\"sip:900005@example.com\"/></chat-friends></contacts>",
         "200 OK", "<chat-friend uri=\"sip:900005@example.com;p=100005\" user-id=\"100005\"/>"},
        {"DeleteChatFriendV4",
         "<contacts><chat-friends><chat-friend user-id=\"100004\"/></chat-friends></contacts>", "200 OK",
         "<chat-friend user-id=\"100004\"/>"},
        {"DeleteChatFriendV4",
         "<contacts><chat-friends><chat-friend user-id=\"100004\"/></chat-friends></contacts>",
         "404 Not Found", ""},
        {"AddToBlacklist",
         "<contacts><blacklist><blocked uri=\"sip:900005@example.com\" "
         "local-name=\"C\"/></blacklist></contacts>",
         "200 OK", "<blocked uri=\"sip:900005@example.com;p=100005\" user-id=\"100005\" local-name=\"C\"/>"},
        {"RemoveFromBlacklistV4", "<contacts><blacklist><blocked user-id=\"100005\"/></blacklist></contacts>",
         "200 OK", "<blocked user-id=\"100005\"/>"},
        {"RemoveFromBlacklistV4", "<contacts><blacklist><blocked user-id=\"100005\"/></blacklist></contacts>",
         "404 Not Found", ""},
        {"DeleteBuddyV4", "<contacts><buddies><buddy user-id=\"100003\"/></buddies></contacts>", "200 OK",
         "<buddy user-id=\"100003\"/>"},
        {"DeleteBuddyV4", "<contacts><buddies><buddy user-id=\"100003\"/></buddies></contacts>",
         "404 Not Found", ""},
        {"AddBuddyV4",
         "<contacts><buddies><buddy uri=\"sip:977777@example.com\"/><buddy uri=\"tel:13800000001\"/>"
         "</buddies></contacts>",
         "200 OK",
         "<buddy uri=\"sip:977777@example.com\" status-code=\"404\"/><buddy uri=\"tel:13800000001\" "
         "status-code=\"400\"/>"},
        {"InviteUserV4", "<contacts invite-desc=\"come\"><contact uri=\"tel:13900000000\"/></contacts>",
         "200 OK", "<contact uri=\"tel:13900000000\" status-code=\"200\"/>"},
        {"InviteUserV4", "<contacts><contact email=\"lee@example.org\"/></contacts>", "200 OK",
         "<contact email=\"lee@example.org\" status-code=\"200\"/>"},
        {"InviteUserV4", "<contacts><contact/></contacts>", "400 Bad Request", ""},
    };
    for (const Case& c : cases) {
        // Names the request in a failure message, since all rows share the same checks.
        SCOPED_TRACE(std::string(c.event) + " " + c.body);
        QlpWire answer = Contact(a, c.event, c.body);
        EXPECT_EQ(answer.startLine, std::string("QLP/4.0 ") + c.status);
        EXPECT_NE(answer.body.find(c.expected), std::string::npos) << answer.body;
    }
    // The changes are in the list the next registration gets.
    const std::string list = RegisteredList("900001", "demo-pass-1", 100001);
    EXPECT_EQ(list.find("i=\"100003\""), std::string::npos) << list;
    // 100004 was deleted above and 100005 added, so 100005 must directly follow the opening of the
    // chat friends.
    EXPECT_NE(list.find("<chat-friends><c i=\"100005\""), std::string::npos) << list;
    // C was added and removed again, so the stored blacklist has to be empty.
    EXPECT_NE(list.find("<blacklist></blacklist>"), std::string::npos) << list;
}

// Each request has one thing wrong and must get a 400 without ending the link, which the good
// request after the loop confirms.
TEST_F(SimContactsTest, MalformedContactRequestsAreRefusedAndTheLinkGoesOn) {
    Peer a(endpoints.qlpPort);
    SignIn(a, "900001", "demo-pass-1", 100001);
    std::string many;
    // Makes 101 entries, from tel:13900001000 to tel:13900001100. Every number has the usual 11
    // digits, so what is wrong is how many there are.
    for (int i = 0; i < 101; ++i) many += "<buddy uri=\"tel:1390000" + std::to_string(1000 + i) + "\"/>";
    // The bodies hold their own args element because they go through Send. Among them are a result
    // outside the known values, a word and a negative number where a count or flag belongs, an
    // empty group name, an id too large for 32 bits, A's own address for the blacklist, broken XML
    // and no body at all.
    const std::pair<std::string, std::string> cases[] = {
        {"AddBuddyV4", "<args/>"},
        {"AddBuddyV4", "<args><contacts><buddies>" + many + "</buddies></contacts></args>"},
        {"HandleContactRequestV4",
         "<args><contacts><buddies><buddy user-id=\"100002\" result=\"7\"/></buddies>"
         "</contacts></args>"},
        {"SetContactInfoV4",
         "<args><contacts><contact user-id=\"100003\" online-notify=\"yes\"/></contacts></args>"},
        {"SetContactInfoV4",
         "<args><contacts><contact user-id=\"100003\" tarvo-read-version=\"-1\"/></contacts></args>"},
        {"CreateBuddyList",
         "<args><contacts><buddy-lists><buddy-list name=\"\"/></buddy-lists></contacts></args>"},
        {"SetBuddyListInfo",
         "<args><contacts><buddy-lists><buddy-list id=\"99999999999\" name=\"n\"/></buddy-lists>"
         "</contacts></args>"},
        {"AddToBlacklist",
         "<args><contacts><blacklist><blocked uri=\"sip:900001@example.com;p=100001\"/></blacklist>"
         "</contacts></args>"},
        {"DeleteBuddyV4", "not xml <"},
        {"GetContactInfoV4", ""},
        {"SetPresenceV4", "<args><presence><basic value=\"4x\"/></presence></args>"},
    };
    for (const auto& [event, body] : cases) {
        // The body is cut to 200 characters because the one with 101 entries would flood the
        // message.
        SCOPED_TRACE(event + " " + body.substr(0, 200));
        QlpWire answer = Send(a, "S", event, body);
        // The first 11 characters are protocol and code, so the wording after the code is left
        // open.
        EXPECT_EQ(answer.startLine.substr(0, 11), "QLP/4.0 400") << answer.text;
    }
    // Sent on the same link as all the refused requests: a closed link or a lost message boundary
    // would show here.
    EXPECT_EQ(Contact(a, "GetContactInfoV4",
                      "<contact user-id=\"100003\" uri=\"sip:900003@example.com;p=100003\"/>")
                  .startLine,
              "QLP/4.0 200 OK");
    // Before registration every contact request is refused.
    Peer stranger(endpoints.qlpPort);
    // This peer has only connected, so the well-formed request is refused for lack of a
    // registration.
    EXPECT_EQ(Contact(stranger, "CreateBuddyList",
                      "<contacts><buddy-lists><buddy-list name=\"x\"/></buddy-lists></contacts>")
                  .startLine,
              "QLP/4.0 403 Forbidden");
}

// B's presence is followed from A's side through four states: 400 after sign-in, 100 as published,
// 0 while A is blocked, and 100 again. Each value differs from the one before, so an older notice
// cannot satisfy the next check.
TEST_F(SimContactsTest, ABlockedWatcherLosesThePresenceAndAPublishedPresenceReachesWatchers) {
    TSimSeed seed = DemoSeed();
    seed.users[1].verification.sso = "none";
    // Replaces the service that SetUp started. The peers are created only afterwards, so that they
    // connect to this one.
    StartService(seed);  // A and B on each other's lists
    Peer a(endpoints.qlpPort), b(endpoints.qlpPort);
    SignIn(a, "900001", "demo-pass-1", 100001);
    SignIn(b, "900002", "demo-pass-2", 100002);
    EXPECT_EQ(Presence(a, "100002", "400"), "400");
    ASSERT_EQ(Contact(b, "SetPresenceV4", "<presence><basic value=\"100\" desc=\"\"/></presence>").startLine,
              "QLP/4.0 200 OK");
    EXPECT_EQ(Presence(a, "100002", "100"), "100");
    ASSERT_EQ(
        Contact(b, "AddToBlacklist",
                "<contacts><blacklist><blocked uri=\"sip:900001@example.com;p=100001\" local-name=\"\"/>"
                "</blacklist></contacts>")
            .startLine,
        "QLP/4.0 200 OK");
    // B is still signed in; for the blocked A it looks as if B had left.
    EXPECT_EQ(Presence(a, "100002", "0"), "0");
    ASSERT_EQ(Contact(b, "RemoveFromBlacklistV4",
                      "<contacts><blacklist><blocked user-id=\"100001\"/></blacklist></contacts>")
                  .startLine,
              "QLP/4.0 200 OK");
    // After the block ends A gets the value B published, not the 400 of the sign-in.
    EXPECT_EQ(Presence(a, "100002", "100"), "100");
}

// Stores a portrait for B over HTTP, with the credential from B's QLP sign-in as the cookie, then
// checks that A hears the new checksum over QLP and can fetch the same bytes.
TEST_F(SimContactsTest, PortraitsNeedTheSsicCookieAndTheirChecksumReachesWatchers) {
    TSimSeed seed = DemoSeed();
    seed.users[1].verification.sso = "none";
    StartService(seed);
    Peer a(endpoints.qlpPort), b(endpoints.qlpPort);
    SignIn(a, "900001", "demo-pass-1", 100001);
    SignIn(b, "900002", "demo-pass-2", 100002);
    // Four bytes that open a JPEG file and 3000 of filling, 3004 in all; the content only has to
    // come back unchanged.
    const std::string image = std::string("\xff\xd8\xff\xe0", 4) + std::string(3000, 'j');

    EXPECT_EQ(Web().Http("POST", "/hds/setportrait.aspx", image, {"Content-Type: image/jpeg"}).status, 401);
    // A made-up credential is refused with the same status as a missing one.
    EXPECT_EQ(Web()
                  .Http("POST", "/hds/setportrait.aspx", image,
                        {"Content-Type: image/jpeg", "Cookie: ssic=0123456789"})
                  .status,
              401);
    HttpAnswer stored = Web().Http("POST", "/hds/setportrait.aspx", image,
                                   {"Content-Type: image/jpeg", "Cookie: ssic=" + b.kernel});
    ASSERT_EQ(stored.status, 200);
    const std::string crc = stored.body;
    EXPECT_FALSE(crc.empty());
    // The digits are checked first, because std::stoll would throw on text that is not a number.
    ASSERT_EQ(crc.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_LE(std::stoll(crc), 2147483647LL);  // clients keep it as a signed 32-bit number

    // A watcher hears the new checksum.
    const std::string entry = "<c id=\"100002\"><p v=\"0\" n=\"小红\" i=\"忙碌中\" p=\"" + crc + "\"";
    // Looks for an entry with exactly this checksum, so earlier presence batches for B do not
    // count. Notices already kept are searched too, before the link is read.
    auto heard = [&] {
        return std::any_of(a.notices.begin(), a.notices.end(),
                           [&](const QlpWire& n) { return n.body.find(entry) != std::string::npos; });
    };
    QlpWire message;
    while (!heard() && a.link.ReadQlp(message, kEventWaitMs)) a.notices.push_back(message);
    EXPECT_TRUE(heard());

    const std::string target = "/hds/getportrait.aspx?Uri=sip%3A900002%40example.com%3Bp%3D100002&Size=120";
    // A asks for B's portrait with A's own credential, so the cookie only has to belong to a
    // signed-in user, not to the portrait's owner.
    HttpAnswer image2 = Web().Http("GET", target, {}, {"Cookie: ssic=" + a.kernel});
    EXPECT_EQ(image2.status, 200);
    EXPECT_EQ(image2.body, image);
    // ReadHttp stores header names in lower case, so the look-up has to use that form.
    EXPECT_EQ(image2.headers["content-type"], "image/jpeg");
    // The credential in the address instead of the cookie is not looked at.
    EXPECT_EQ(Web().Http("GET", target + "&c=" + a.kernel).status, 401);
    // No portrait was stored for A: the address is understood, but there is nothing to send.
    EXPECT_EQ(Web()
                  .Http("GET", "/hds/getportrait.aspx?Uri=sip%3A900001%40example.com&Size=120", {},
                        {"Cookie: ssic=" + a.kernel})
                  .status,
              404);
    // Leaving out the Uri is an error in the request, so it gets 400 and not 404.
    EXPECT_EQ(Web().Http("GET", "/hds/getportrait.aspx?Size=120", {}, {"Cookie: ssic=" + a.kernel}).status,
              400);
    // The cookie is valid here, so the 400 comes from the empty image.
    EXPECT_EQ(Web().Http("POST", "/hds/setportrait.aspx", {}, {"Cookie: ssic=" + b.kernel}).status, 400);
}

// The configuration must give full addresses with the port the service really listens on, which is
// why the expected text is built from endpoints.httpsPort.
TEST_F(SimContactsTest, NavigationNamesThePortraitApplication) {
    HttpAnswer answer =
        Web().Http("POST", "/nav/getsystemconfig.aspx", "<config><http-applications version=\"0\"/></config>",
                   {"Content-Type: text/xml"});
    ASSERT_EQ(answer.status, 200);
    const std::string base = "https://127.0.0.1:" + std::to_string(endpoints.httpsPort);
    EXPECT_NE(
        answer.body.find("<get-portrait>" + base + "/hds/getportrait.aspx</get-portrait><set-portrait>" +
                         base + "/hds/setportrait.aspx</set-portrait>"),
        std::string::npos)
        << answer.body;
}

}  // namespace
}  // namespace quillo::sim::test
