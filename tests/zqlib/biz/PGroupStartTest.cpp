// The personal-group model and the start after a login on the scripted peer: the exact requests, the result codes
// of the group commands, the group list with its versions and local ids, and the readers of group information and
// personal settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zqlib/biz/PGroupFixture.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

const char kGroupA[] = "sip:PG1@qlp.example.cn";
const char kGroupB[] = "sip:PG2@qlp.example.cn";

// Builds the answer with two groups, A first, which fixes their local ids as 1 and 2 in a fresh
// model. The line break between the elements is a text node that the reader has to skip.
std::string GroupList(const std::string& version) {
    return "<results><group-list version=\"" + version + "\"><group uri=\"" + kGroupA +
           "\" identity=\"1\"/>\n  <group uri=\"" + kGroupB + "\" identity=\"3\"/></group-list></results>";
}

// Each test scripts the peer first and then logs in, because the login sends the list request and
// the list answer sets off the requests for group information and personal settings. The signals
// along the way are collected as text in events; codes takes the results of commands given
// directly.
class PGroupStartTest : public PGroupAgentTest {
  protected:
    AsyncCompletion Record() {
        return [this](const CAsyncResult& r) { codes.push_back(r.code); };
    }
    // Logs in with a group list of version v and waits until the follow-ups have been answered.
    void LoadList(const std::string& version) {
        peer.Answer("PGGetGroupList", 200, GroupList(version));
        Login();
        // The first Settle covers the list request, the second the information and settings
        // requests that its answer starts.
        Settle();
        Settle();
    }
    std::vector<int32_t> codes;
};

TEST(PGroupModelTest, NewEntitiesHaveTheirInitialValues) {
    CPersonalGroup group;
    EXPECT_EQ(group.activity, L"0");
    EXPECT_EQ(group.rank, L"0");
    EXPECT_TRUE(group.searchable);
    EXPECT_EQ(group.joinApprovalType, 3);
    EXPECT_EQ(group.groupType, 1);
    EXPECT_EQ(group.identity, 1);
    EXPECT_EQ(group.GetParticipantType(), 8);
    EXPECT_TRUE(group.Uri().GetText().empty());
    EXPECT_TRUE(group.IsMember());
    // The default identity 1 counts as a member, while 0, 4 and 5 do not.
    for (uint8_t identity : {0, 4, 5}) {
        group.identity = identity;
        // The cast prints a number; a uint8_t would be streamed as a character.
        EXPECT_FALSE(group.IsMember()) << int(identity);
    }
    // The constructor's argument is the local id of the group the member belongs to, not an id for
    // the member itself.
    CPGroupMember member(7);
    EXPECT_EQ(member.t6svcid, -1);
    EXPECT_TRUE(member.t6svcidFlag);
    EXPECT_EQ(member.groupLocalId, 7);
}

// AddGroup and AddMember draw from the same counter, so the ids run a = 1, b = 2, m1 = 3. A number
// therefore names either a group or a member, never both.
TEST_F(PGroupStartTest, GroupsAndMembersShareOneCounterAndLookupsFindExactly) {
    auto a = std::make_shared<CPersonalGroup>(L"sip:PG1@qlp.example.cn", L"A");
    auto b = std::make_shared<CPersonalGroup>(L"sip:PG2@qlp.example.cn", L"B");
    PGroups().AddGroup(a);
    PGroups().AddGroup(b);
    // Built after b was added, because b has its local id, 2, only from then on.
    auto m1 = std::make_shared<CPGroupMember>(b->localId);
    m1->uri.Assign(L"sip:100@qlp.example.cn;p=1");
    m1->userId = L"u100";
    Impl().AddMember(b, m1);
    EXPECT_EQ(a->localId, 1);
    EXPECT_EQ(b->localId, 2);
    EXPECT_EQ(m1->localId, 3);
    EXPECT_EQ(PGroups().FindGroupById(2), b);
    EXPECT_EQ(PGroups().FindGroupByUri(L"sip:PG2@qlp.example.cn"), b);
    // The lookup compares the address exactly, including the case of the scheme, so "SIP:" finds
    // nothing.
    EXPECT_EQ(PGroups().FindGroupByUri(L"SIP:PG2@qlp.example.cn"), nullptr);
    EXPECT_EQ(PGroups().FindMemberById(3), m1);
    EXPECT_EQ(PGroups().FindMemberById(99), nullptr);
    EXPECT_EQ(b->FindMemberByUri(L"sip:100@qlp.example.cn;p=1"), m1);
    // The number is the part of the address between "sip:" and "@", here 100.
    EXPECT_EQ(b->FindMemberByNumber(L"100"), m1);
    EXPECT_EQ(b->FindMemberByUserId(L"u100"), m1);
    b->RemoveMember(nullptr);
    // This member names group 2 as m1 does but is another object and was never added. It must not
    // take m1 with it.
    b->RemoveMember(std::make_shared<CPGroupMember>(2));
    EXPECT_EQ(b->members.size(), 1u);

    PGroups().SetMemberBlock(m1);
    // Repeated on purpose: every call with a member raises its signal even though blocked stays 0,
    // and a null member raises none.
    PGroups().SetMemberBlock(m1);
    PGroups().SetMemberBlock(nullptr);
    EXPECT_EQ(m1->blocked, 0);
    // An exact comparison, so it also shows that adding the groups and the member raised no event.
    EXPECT_EQ(events, (std::vector<std::string>{"members 3:4", "members 3:4"}));

    int calls = 0;
    PGroups().UpgradeGroup(a, [&](const CAsyncResult& r) {
        ++calls;
        EXPECT_EQ(r.code, -1);
    });
    // Checked before Settle: the completion has to run once within the call.
    EXPECT_EQ(calls, 1);
    Settle();
    EXPECT_EQ(peer.Count(), 1u);  // only the settling request went out
}

// Two logins show which versions are remembered. The first asks with bare elements. The second
// repeats list version 5 and, for group A, attributes-version 9, which only A was given by the
// information answer; group B therefore goes out without a version both times.
TEST_F(PGroupStartTest, RequestsGoOutByteForByte) {
    peer.Answer("PGGetGroupList", 200, GroupList("5"));
    peer.Answer("PGGetGroupInfo", 200,
                std::string("<results><groups><group uri=\"") + kGroupA + "\" attributes-version=\"9\"/></groups></results>");
    peer.Answer("PGGetPersonalInfo", 200, "<results/>");
    Login();
    Settle();
    Settle();
    Login();
    Settle();
    Settle();
    const std::string user = "sip:916098834@qlp.example.cn;p=5166";
    // Rebuilds the whole message. The L header is the length of the body in bytes:
    // "<args><group-list /></args>" gives 27. The call id differs from message to message, so "#"
    // stands in its place here and WithoutCallId does the same to the message sent.
    auto message = [&](const std::string& event, const std::string& body) {
        return "S " + user + " QLP/4.0\r\nF: " + user + "\r\nI: #\r\nQ: 1 S\r\nN: " + event + "\r\nL: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string groups = std::string("<group uri=\"") + kGroupA + "\" attributes-version=\"9\" /><group uri=\"" + kGroupB + "\" />";
    struct Row {
        std::string event;
        size_t index;
        std::string body;
    } rows[] = {
        {"PGGetGroupList", 0, "<args><group-list /></args>"},
        {"PGGetGroupList", 1, "<args><group-list version=\"5\" /></args>"},
        {"PGGetGroupInfo", 0, std::string("<args><groups attributes=\"all\"><group uri=\"") + kGroupA + "\" /><group uri=\"" + kGroupB + "\" /></groups></args>"},
        {"PGGetGroupInfo", 1, "<args><groups attributes=\"all\">" + groups + "</groups></args>"},
        {"PGGetPersonalInfo", 0, std::string("<args><personal-properties attributes=\"all\"><personal-property group-uri=\"") + kGroupA +
                                     "\" /><personal-property group-uri=\"" + kGroupB + "\" /></personal-properties></args>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event + " " + std::to_string(row.index));
        const auto sent = peer.Requests(row.event);
        // Has to stop the test here, since the next line indexes into the vector.
        ASSERT_GT(sent.size(), row.index);
        EXPECT_EQ(quillo::test::SmsPeer::WithoutCallId(sent[row.index].message), message(row.event, row.body));
    }
}

TEST_F(PGroupStartTest, NothingIsSentWithoutTheFeatureBit) {
    // The agent from the set-up must go first, because the features are fixed when an agent is
    // started. Start(0) then brings up a new one with no bit set, on the same peer.
    agent.reset();
    links.clear();
    Start(0);
    peer.Answer("PGGetGroupList", 200, GroupList("5"));
    Login();
    Settle();
    // The one request is the settling request, so the login asked for neither the list nor
    // anything after it.
    EXPECT_EQ(peer.Count(), 1u);
    EXPECT_TRUE(events.empty());
}

// Three logins against lists of version 5, 5 and 6. An unchanged version must leave the group
// objects, their ids and their members as they are, while a new version replaces the groups and
// gives out new ids.
TEST_F(PGroupStartTest, LoginLoadsTheListThenInfoAndSettingsAndKeepsIdsWhileTheVersionStays) {
    peer.Answer("PGGetGroupInfo", 200,
                std::string("<results><groups><group uri=\"") + kGroupA + "\" name=\"A\" portrait-crc=\"7\"/><group uri=\"" +
                    kGroupB + "\" name=\"B\"/></groups></results>");
    peer.Answer("PGGetPersonalInfo", 200,
                std::string("<results><personal-properties><personal-property group-uri=\"") + kGroupB +
                    "\" group-nickname=\"Bee\" sms-recv-policy=\"2\" msg-recv-policy=\"3\"/></personal-properties></results>");
    LoadList("5");
    EXPECT_EQ(GroupIds(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Impl().loadStatus, 1);
    // The first number after "changed" is the local id, so 1 is group A and 2 is group B.
    EXPECT_EQ(events, (std::vector<std::string>{"load 0 1", "load 0 1", "changed 1 17", "changed 1 25", "changed 2 17",
                                                 "changed 2 17", "changed 2 17"}));
    const CPersonalGroupPtr b = Impl().groups[1];
    EXPECT_EQ(b->GetName(), L"B");
    EXPECT_EQ(b->identity, 3);
    EXPECT_EQ(b->groupNickname, L"Bee");
    // The two policies are stored differently: the SMS policy becomes a flag, and 2 reads as
    // false, while the message policy keeps its number 3.
    EXPECT_FALSE(b->smsReceivePolicy);
    EXPECT_EQ(b->messageReceivePolicy, 3);
    EXPECT_EQ(Impl().groups[0]->portraitCrc, 7);

    // A member added by hand makes it visible whether the next login keeps the group object. It
    // takes id 3, the next after the two groups.
    auto member = std::make_shared<CPGroupMember>(b->localId);
    Impl().AddMember(b, member);
    EXPECT_EQ(member->localId, 3);
    events.clear();
    LoadList("5");
    EXPECT_EQ(GroupIds(), (std::vector<int32_t>{1, 2}));
    // Compares pointers: the very same object has to be there, not an equal one.
    EXPECT_EQ(Impl().groups[1], b);
    EXPECT_EQ(b->members.size(), 1u);
    EXPECT_EQ(events[0], "load 0 1");
    EXPECT_EQ(events[1], "load 0 1");
    // One request for each login: the unchanged list version does not save the information
    // request.
    EXPECT_EQ(peer.Count("PGGetGroupInfo"), 2u);

    LoadList("6");
    // Ids 1 to 3 are used up by the two old groups and the member, and the counter does not start
    // again, so the new groups get 4 and 5.
    EXPECT_EQ(GroupIds(), (std::vector<int32_t>{4, 5}));
    // The local pointer keeps the old group B alive after the model has dropped it. The dropped
    // object must have lost its members and its list state.
    EXPECT_TRUE(b->members.empty());
    EXPECT_EQ(b->memberListState, 0);
}

// An empty body with status 200 is a valid answer with no groups: status 1 and two load events.
// Every failure gives status 6 and a single event, whether it is a refusal, an unreadable body or
// no answer at all.
TEST_F(PGroupStartTest, GroupListOutcomesSetTheLoadStatus) {
    struct Row {
        const char* name;
        int status;  // 0: no answer
        std::string body;
        int32_t loadStatus;
        std::vector<std::string> events;
    } rows[] = {
        {"empty 200", 200, "", 1, {"load 0 1", "load 0 1"}},
        {"404", 404, "", 6, {"load 0 6"}},
        {"unreadable 200", 200, "<results><group-list", 6, {"load 0 6"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        // Each row starts from status 0 and the same presence value, so what an earlier row left
        // behind cannot satisfy the checks.
        Impl().loadStatus = 0;
        Manager().GetUserManager().GetUser()->m_presence.SetBasicValue(400);
        peer.Answer("PGGetGroupList", row.status, row.body);
        Login();
        Settle();
        EXPECT_EQ(Impl().loadStatus, row.loadStatus);
        EXPECT_EQ(events, row.events);
        // With no groups in the model there is nothing to ask information about, after the valid
        // empty list as well as after a failure.
        EXPECT_EQ(peer.Count("PGGetGroupInfo"), 0u);
    }
    events.clear();
    peer.Silence("PGGetGroupList");
    // Set to the value of a good load, so that the 6 expected below can come only from the
    // time-out.
    Impl().loadStatus = 1;
    Login();
    ASSERT_TRUE(TimeOutUntil([&] { return !events.empty(); }));
    // Gives a second event the chance to appear before the list is compared with exactly one.
    Settle();
    EXPECT_EQ(events, (std::vector<std::string>{"load 0 6"}));
    EXPECT_EQ(Impl().loadStatus, 6);
}

// Comparing the whole vector with one element also proves that the completion ran once.
// Information commands use 50032000 as base, so a 404 gives 50032404 and an unreadable 200 gives
// 50032001; personal settings have their own base, seen below in 50142002.
TEST_F(PGroupStartTest, GroupCommandsGiveTheirCodesOnce) {
    LoadList("5");
    struct Row {
        const char* name;
        int status;
        std::string body;
        int32_t code;
    } rows[] = {
        {"200", 200, "<results/>", 0},
        {"404", 404, "", 50032404},
        {"unreadable 200", 200, "<results", 50032001},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        codes.clear();
        peer.Answer("PGGetGroupInfo", row.status, row.body);
        Impl().GetGroupInfo(Impl().groups[0], Record());
        Settle();
        EXPECT_EQ(codes, std::vector<int32_t>{row.code});
    }
    codes.clear();
    peer.Silence("PGGetPersonalInfo");
    Impl().GetPersonalInfo(Impl().groups, Record());
    ASSERT_TRUE(TimeOutUntil([&] { return !codes.empty(); }));
    Settle();
    EXPECT_EQ(codes, std::vector<int32_t>{50142002});

    codes.clear();
    // Comes last, because from here on no command can be sent.
    Manager().GetSapManager().SetRegistered(false);
    Impl().GetGroupInfo(Impl().groups, Record());
    // No Settle before this: without a registration the completion runs inside the call, with the
    // same ending, 2, as a time-out.
    EXPECT_EQ(codes, std::vector<int32_t>{50032002});
}

// Calls the readers directly on parsed documents, with no request behind them. A group the model
// does not know is skipped, and the groups after it must still be read.
TEST_F(PGroupStartTest, InfoReadersApplyEveryKnownGroupAndTheirAttributeRules) {
    LoadList("5");
    events.clear();
    // The unknown group stands first for that reason. The attributes of group B mix good values
    // with awkward ones: an empty rank, a group type that is no number, and client data that is
    // itself escaped XML.
    const std::string answer =
        "<groups>\n<group uri=\"sip:PG9@qlp.example.cn\" name=\"stranger\"/>\n"
        "<group uri=\"" + std::string(kGroupB) + "\" attributes-version=\"3\" category=\"270\" rank=\"\" hot=\"12\" "
        "searchable=\"1\" enable-searched=\"2\" valid-type=\"2\" current-member-count=\"40\" limit-member-count=\"100\" "
        "group-type=\"x\" client-data=\"&lt;EnableDivoConversation&gt;0&lt;/EnableDivoConversation&gt;&lt;ShowGroupTopicNotify&gt;0&lt;/ShowGroupTopicNotify&gt;\"/>"
        "</groups>";
    zqsys::xml::CXmlDocument document;
    document.Parse(zqsys::Utf8ToWide(answer));
    EXPECT_TRUE(Impl().ParseGroupInfoResults(document.FirstChildElement()));
    const CPersonalGroupPtr b = Impl().groups[1];
    EXPECT_EQ(b->GetVersion(), L"3");
    // The category is not stored as sent: 270 is turned into 271.
    EXPECT_EQ(b->category, L"271");
    // An empty rank falls back to "0".
    EXPECT_EQ(b->rank, L"0");
    EXPECT_EQ(b->activity, L"12");
    EXPECT_FALSE(b->searchable);
    EXPECT_EQ(b->joinApprovalType, 2);
    EXPECT_EQ(b->currentMemberCount, 40);
    EXPECT_EQ(b->memberLimit, 100);
    // The text "x" cannot be read as a number, so the group type keeps its initial value 1.
    EXPECT_EQ(b->groupType, 1);
    // Both flags come from the elements inside the client data, where the text 0 means false.
    EXPECT_FALSE(b->strangerConversationEnabled);
    EXPECT_FALSE(b->showTopicNotices);
    EXPECT_EQ(events, (std::vector<std::string>{"changed 2 17", "changed 2 17"}));
    // Reading the same answer a second time returns false, where the first reading returned true.
    EXPECT_FALSE(Impl().ParseGroupInfoResults(document.FirstChildElement()));

    // A client-data text that does not parse leaves the flags; a rank attribute that is absent keeps the rank.
    zqsys::xml::CXmlDocument second;
    // The client data unescapes to "<Enable", an element that is never closed.
    second.Parse(zqsys::Utf8ToWide("<r><personal-properties><personal-property group-uri=\"sip:PG9@qlp.example.cn\"/>"
                                   "<personal-property group-uri=\"" + std::string(kGroupB) +
                                   "\" client-data=\"&lt;Enable\"/></personal-properties></r>"));
    events.clear();
    Impl().ParsePersonalInfoResults(second.FirstChildElement());
    // The false is the one set by the first document. The signal is still raised, once, for the
    // known group.
    EXPECT_FALSE(b->strangerConversationEnabled);
    EXPECT_EQ(events, (std::vector<std::string>{"changed 2 17"}));

    // A search result outside the model is read without a signal.
    auto outside = std::make_shared<CPersonalGroup>();
    // Passes the first group element itself, not the list around it. The event count checked below
    // is still the 1 left from the step before.
    Impl().ParseGroupAttributes(outside, document.FirstChildElement()->FirstChildElement(), false);
    EXPECT_EQ(outside->GetName(), L"stranger");
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace zqbiz
