// Personal groups: the service's group notices on the scripted peer, one per type with its model changes and its
// signals in order, and a table of malformed ones that change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/zqlib/biz/PGroupFixture.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

const std::string kA = "sip:PG1@qlp.example.cn";
const std::string kNew = "sip:PG77@qlp.example.cn";
const std::string kSelf = "sip:916098834@qlp.example.cn;p=5166";
const std::string kM1 = "sip:1001@qlp.example.cn;p=1";
const std::string kM2 = "sip:1002@qlp.example.cn;p=1";
const std::string kOut = "sip:1003@qlp.example.cn;p=1";

std::string Event(const std::string& type, const std::string& inner, const std::string& attributes = {}) {
    return "<events><event type=\"" + type + "\"" + attributes + ">" + inner + "</event></events>";
}

class PGroupNoticesTest : public PGroupAgentTest {
  protected:
    void SetUp() override {
        PGroupAgentTest::SetUp();
        peer.Answer("PGPresence", 200);
        peer.Answer("PGGetGroupList", 200, "<results><group-list version=\"5\"><group uri=\"" + kA +
                                                "\" identity=\"1\"/></group-list></results>");
        Login();
        Settle();
        Settle();
        group = Impl().groups.at(0);
        group->SetName(L"G");
        for (const std::string& uri : {kM1, kM2}) {
            auto member = std::make_shared<CPGroupMember>(group->localId);
            member->uri.Assign(zqsys::Utf8ToWide(uri));
            member->userId = uri == kM1 ? L"1001" : L"1002";
            member->identity = PGroupIdentityMember;
            Impl().AddMember(group, member);
        }
        CPGroupManagerImpl::SetMemberOnline(*group, *group->members[0], true);
        group->currentMemberCount = 3;
        CPGroupManagerImpl& impl = Impl();
        links.emplace_back(impl.MemberModified.connect([this](int32_t g, int32_t m, int32_t k) {
            events.push_back("member " + std::to_string(g) + " " + std::to_string(m) + " " + std::to_string(k));
        }));
        links.emplace_back(impl.JoinPending.connect([this](int32_t g) { events.push_back("pending " + std::to_string(g)); }));
        links.emplace_back(impl.InviteReceived.connect([this](const TPGroupInviteArgs& a) {
            events.push_back("invite " + std::to_string(a.groupId) + " " + std::to_string(a.inviterContactId));
        }));
        links.emplace_back(impl.ApproveResultReceived.connect([this](const TPGroupApproveResultArgs& a) {
            events.push_back("approved " + std::to_string(a.groupId) + " " + std::to_string(a.result) + " " +
                             zqsys::WideToUtf8(a.approverNickname) + " " + zqsys::WideToUtf8(a.note));
        }));
        links.emplace_back(impl.ApplicationReceived.connect([this](const TPGroupApplicationArgs& a) {
            events.push_back("application " + std::to_string(a.groupId) + " " + std::to_string(a.memberId) + " " +
                             zqsys::WideToUtf8(a.note));
        }));
        links.emplace_back(impl.MemberDestroyed.connect([this](const TPGroupMemberDestroyedArgs& a) {
            events.push_back("destroyed " + std::to_string(a.groupId) + " " + std::to_string(a.memberId) + " " +
                             std::to_string(a.beginTime.year) + "-" + std::to_string(a.beginTime.hour) + " " +
                             std::to_string(a.destroyTime.year) + "-" + std::to_string(a.destroyTime.hour) + " " +
                             std::to_string(a.reason));
        }));
        links.emplace_back(impl.MemberRelived.connect([this](int32_t g, int32_t m) {
            events.push_back("relived " + std::to_string(g) + " " + std::to_string(m));
        }));
        links.emplace_back(impl.TopicNotice.connect([this](int32_t g) { events.push_back("topic " + std::to_string(g)); }));
        links.emplace_back(impl.ApproveInviteJoinRequested.connect([this](const TPGroupApproveInviteJoinArgs& a) {
            std::string text = "approve? " + std::to_string(a.groupId) + " " + std::to_string(a.inviterId) + " " +
                               std::to_string(a.count) + " " + std::to_string(a.advice) + " " + zqsys::WideToUtf8(a.remark);
            for (int32_t id : a.contactIds) text += " " + std::to_string(id);
            events.push_back(text);
        }));
        links.emplace_back(impl.ApproveInviteJoinResult.connect([this](const TPGroupApproveInviteJoinResultArgs& a) {
            events.push_back("approve-result " + std::to_string(a.groupId) + " " + std::to_string(a.result) + " " +
                             zqsys::WideToUtf8(a.note));
        }));
        links.emplace_back(impl.InviteJoinResult.connect([this](const TPGroupInviteJoinResultArgs& a) {
            events.push_back("invite-result " + std::to_string(a.groupId) + " " + std::to_string(a.memberId));
        }));
        events.clear();
        peer.Clear();
    }
    void Push(const std::string& body, const std::string& channel = "PGGroup") {
        std::string request = quillo::test::QlpTestPeer::Request("BN", ++callId, 1, body);
        request.insert(request.find("\r\n") + 2, "N: " + channel + "\r\n");
        ASSERT_TRUE(agent->Push(request));
        Settle();
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    // What the peer received (a round trip first, so that requests sent on an answer have arrived).
    std::vector<std::string> Sent() {
        Settle();
        std::vector<std::string> out;
        for (const auto& r : peer.Requests()) {
            if (r.event.rfind("PG", 0) == 0) out.push_back(r.event);
            if (r.method == "I" || r.method == "B") out.push_back(r.method);
        }
        peer.Clear();
        return out;
    }
    std::string Id(int32_t id) { return std::to_string(id); }

    CPersonalGroupPtr group;
    int callId = 900;
};

TEST_F(PGroupNoticesTest, InvitationsApplicationsAndTheirOutcomes) {
    PGroupNoticeRecorder& history = RecordNotices();
    // An invitation from a stranger for a group the user does not hold: the group enters with identity 0.
    const int32_t next = Impl().nextLocalId;
    Push(Event("InviteJoinGroup", "<invite inviter-uri=\"" + kOut + "\" inviter-nickname=\"路人\" group-uri=\"" + kNew +
                                      "\" group-name=\"新\" group-current-member-count=\"4\" group-valid-type=\"2\"/>"));
    const CContactPtr inviter = Manager().GetContactManager().GetCollection().FindOrCreateContact(zqsys::Utf8ToWide(kOut));
    ASSERT_TRUE(inviter);
    EXPECT_EQ(inviter->GetNickname(), L"路人");
    EXPECT_EQ(inviter->GetLocalName(), L"");
    EXPECT_EQ(Take(), std::vector<std::string>{"invite " + Id(next) + " " + Id(inviter->m_contactId)});
    const CPersonalGroupPtr invited = Impl().GetGroupByUri(zqsys::Utf8ToWide(kNew));
    ASSERT_TRUE(invited);
    EXPECT_EQ(invited->identity, PGroupIdentityInvited);
    EXPECT_EQ(invited->portraitCrc, 1);
    EXPECT_EQ(invited->currentMemberCount, 4);
    EXPECT_EQ(invited->joinApprovalType, 2);
    ASSERT_EQ(history.saved.size(), 1u);
    EXPECT_EQ(history.saved[0]->text, L"接收到(路人)邀请您加入(77)组的请求");
    EXPECT_EQ(history.saved[0]->extension, L"77+新");
    EXPECT_EQ(history.saved[0]->sender, inviter);
    // An invitation into a group the user belongs to is dropped.
    Push(Event("InviteJoinGroup", "<invite inviter-uri=\"" + kOut + "\" group-uri=\"" + kA + "\"/>"));
    EXPECT_TRUE(Take().empty());
    // An invitation from a blacklisted inviter: no group, no signal, no notice, and its nickname is not taken.
    const std::string blocked = "sip:1004@qlp.example.cn;p=1";
    auto entry = std::make_shared<CBlockContact>();
    entry->uri = zqsys::Utf8ToWide(blocked);
    entry->userId = L"1004";
    Manager().GetContactManager().GetCollection().AddBlocked(entry);
    const int32_t afterInvite = Impl().nextLocalId;
    Push(Event("InviteJoinGroup", "<invite inviter-uri=\"" + blocked + "\" inviter-nickname=\"坏\" group-uri=\"sip:PG78@qlp.example.cn\" "
                                      "group-name=\"黑\"/>"));
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(Impl().GetGroupByUri(L"sip:PG78@qlp.example.cn"));
    EXPECT_EQ(Impl().nextLocalId, afterInvite);
    EXPECT_EQ(history.saved.size(), 1u);
    if (const CContactPtr bad = Manager().GetContactManager().GetCollection().FindOrCreateContact(zqsys::Utf8ToWide(blocked))) {
        EXPECT_NE(bad->GetNickname(), L"坏");
    }

    // The user's own application: refused, then approved.
    Push(Event("ApproveResult", "<authorize group-uri=\"" + kNew + "\" approve-result=\"2\" approver-nickname=\"主\"/>"));
    EXPECT_EQ(invited->identity, PGroupIdentityRefused);
    EXPECT_EQ(Take(), (std::vector<std::string>{"changed " + Id(next) + " 32", "approved " + Id(next) + " 2 主 "}));
    Sent();
    Push(Event("ApproveResult", "<authorize group-uri=\"" + kNew + "\" approve-result=\"1\" approve-note=\"欢迎\"/>"));
    EXPECT_EQ(invited->identity, PGroupIdentityMember);
    EXPECT_EQ(Take(), std::vector<std::string>{"approved " + Id(next) + " 1  欢迎"});
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PGGetGroupInfo", "I", "PGPresence", "PGSetPresence"}));
}

TEST_F(PGroupNoticesTest, MembersComeAndGo) {
    // Two applications from one person: one record, its nickname updated.
    const int32_t applicant = Impl().nextLocalId;
    Push(Event("ApplyGroup", "<group uri=\"" + kA + "\"><user uri=\"" + kOut + "\" nickname=\"甲\" note=\"hi\"/></group>"));
    Push(Event("ApplyGroup", "<group uri=\"" + kA + "\"><user uri=\"" + kOut + "\" nickname=\"乙\" note=\"again\"/></group>"));
    EXPECT_EQ(Take(), (std::vector<std::string>{"application 1 " + Id(applicant) + " hi",
                                                "application 1 " + Id(applicant) + " again"}));
    ASSERT_EQ(group->members.size(), 3u);
    EXPECT_EQ(group->members[2]->nickname, L"乙");
    EXPECT_EQ(group->currentMemberCount, 3);
    // The applicant joins: a new record replaces the application's.
    Push(Event("JoinGroup", "<group uri=\"" + kA + "\" member-uri=\"" + kOut +
                                "\" member-nickname=\"丙\" member-list-major-version=\"9\"/>"));
    EXPECT_EQ(Take(), std::vector<std::string>{"member 1 " + Id(applicant + 1) + " 1"});
    ASSERT_EQ(group->members.size(), 3u);
    EXPECT_EQ(group->members[2]->identity, PGroupIdentityMember);
    EXPECT_EQ(group->members[2]->platformNickname, L"丙");
    EXPECT_EQ(group->currentMemberCount, 4);
    EXPECT_EQ(group->memberListMajorVersion, L"9");
    // An offline member leaves: only the member count drops; an unknown one is reported with id 0.
    const int32_t two = group->members[1]->localId;
    Push(Event("ExitGroup", "<group uri=\"" + kA + "\" exit-member-uri=\"" + kM2 + "\" member-list-major-version=\"10\"/>"));
    Push(Event("ExitGroup", "<group uri=\"" + kA + "\" exit-member-uri=\"sip:5@x\"/>"));
    EXPECT_EQ(Take(), (std::vector<std::string>{"member 1 " + Id(two) + " 2", "member 1 0 2"}));
    EXPECT_EQ(group->currentMemberCount, 3);
    EXPECT_EQ(group->onlineMemberCount, 1);
    // An online member is removed: both counts drop, never below 0.
    group->currentMemberCount = 0;
    const int32_t one = group->members[0]->localId;
    Push(Event("DeleteMember", "<member group-uri=\"" + kA + "\" uri=\"" + kM1 + "\"/>"));
    EXPECT_EQ(Take(), std::vector<std::string>{"member 1 " + Id(one) + " 3"});
    EXPECT_EQ(group->currentMemberCount, 0);
    EXPECT_EQ(group->onlineMemberCount, 0);
    // Presence, address and role changes.
    const CPGroupMemberPtr last = group->members.back();
    Push(Event("PresenceChanged", "<group uri=\"" + kA + "\" bulletin=\"b\"><member uri=\"" + kOut +
                                      "\" state=\"400\"/><member uri=\"sip:5@x\" state=\"400\"/></group>",
               ""),
         "PGpresence");
    EXPECT_EQ(Take(), (std::vector<std::string>{"changed 1 17", "members " + Id(last->localId) + ":8"}));
    EXPECT_EQ(group->onlineMemberCount, 1);
    EXPECT_EQ(group->bulletin, L"b");
    last->userId = L"1003";
    Push(Event("MemberUriChanged", "<group uri=\"" + kA + "\" user-id=\"1003\" new-uri=\"sip:1003@qlp.example.cn;p=2\"/>"));
    EXPECT_EQ(last->uri.GetText(), L"sip:1003@qlp.example.cn;p=2");
    Push(Event("PermissionChanged", "<group uri=\"" + kA + "\"><member uri=\"" + kSelf +
                                        "\" identity=\"2\"/><member uri=\"sip:1003@qlp.example.cn;p=2\" identity=\"2\"/>"
                                        "<member uri=\"" + kM2 + "\" identity=\"x\"/></group>"));
    EXPECT_EQ(group->identity, PGroupIdentityAdmin);
    EXPECT_EQ(Take(), (std::vector<std::string>{"members " + Id(last->localId) + ":2", "members " + Id(last->localId) + ":1"}));
    EXPECT_EQ(last->identity, PGroupIdentityAdmin);
}

TEST_F(PGroupNoticesTest, TheUserJoinsIsRemovedAndGroupsAreDissolved) {
    // A pending join for a held group: JoinPending only, and its information is asked for.
    Push(Event("JoinGroup", "<group uri=\"" + kA + "\" member-uri=\"" + kSelf + "\" identity=\"4\"/>"));
    EXPECT_EQ(Take(), std::vector<std::string>{"pending 1"});
    EXPECT_EQ(group->identity, PGroupIdentityApplying);  // the notice's word, not a membership
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PGGetPersonalInfo", "PGGetGroupInfo"}));
    // Joined a new group: added, opened, reported and subscribed; an identity off the scale counts as a member.
    const int32_t next = Impl().nextLocalId;
    Push(Event("JoinGroup", "<group uri=\"" + kNew + "\" name=\"新\" member-uri=\"" + kSelf + "\" identity=\"9\"/>"));
    const CPersonalGroupPtr joined = Impl().GetGroupByUri(zqsys::Utf8ToWide(kNew));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->identity, PGroupIdentityMember);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PGGetPersonalInfo", "PGGetGroupInfo", "PGPresence"}));
    Push(Event("JoinGroup", "<group uri=\"" + kNew + "\" member-uri=\"" + kSelf + "\" identity=\"2\"/>"));
    EXPECT_EQ(joined->identity, PGroupIdentityAdmin);
    EXPECT_EQ(Take(), std::vector<std::string>{"changed " + Id(next) + " 32"});
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PGGetPersonalInfo", "PGGetGroupInfo", "I", "PGSetPresence", "PGPresence"}));

    // Removed from a held group: the host hears it while the group is still listed.
    bool listedWhileTold = false;
    boost::signals2::scoped_connection probe = Impl().GroupModified.connect(
        [&](int32_t id, int32_t) { listedWhileTold = Impl().FindGroupById(id) != nullptr; });
    Push(Event("DeleteMember", "<member group-uri=\"" + kNew + "\" uri=\"" + kSelf + "\"/>"));
    EXPECT_TRUE(listedWhileTold);
    EXPECT_EQ(Take(), std::vector<std::string>{"modified " + Id(next) + " 4"});
    EXPECT_FALSE(Impl().GetGroupByUri(zqsys::Utf8ToWide(kNew)));
    // Removed from a group not held: a short-lived group carries the id.
    Push(Event("DeleteMember", "<member group-uri=\"sip:PG8@qlp.example.cn\" group-name=\"x\" uri=\"" + kSelf + "\"/>"));
    EXPECT_EQ(Take(), std::vector<std::string>{"modified " + Id(next + 1) + " 4"});
    EXPECT_EQ(Impl().groups.size(), 1u);

    // A group the user dissolved: the notice is consumed; a second one names a short-lived group.
    Impl().deletedGroupUris.push_back(zqsys::Utf8ToWide(kNew));
    Push(Event("GroupDeleted", "<group uri=\"" + kNew + "\"/>"));
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(Impl().deletedGroupUris.empty());
    Push(Event("GroupDeleted", "<group uri=\"" + kNew + "\"/>"));
    EXPECT_EQ(Take(), std::vector<std::string>{"modified " + Id(next + 2) + " 2"});
    Push(Event("GroupDeleted", "<group uri=\"" + kA + "\"/>"));
    EXPECT_EQ(Take(), std::vector<std::string>{"modified 1 2"});
    EXPECT_TRUE(Impl().groups.empty());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PGPresence", "PGPresence"}));
}

TEST_F(PGroupNoticesTest, ApprovalsAccountsTopicsAndResults) {
    setenv("TZ", "UTC", 1);
    tzset();
    const int32_t next = Impl().nextLocalId;
    Push(Event("ApproveInviteJoin", "<group uri=\"" + kA + "\" inviter-uri=\"" + kM1 + "\" inviter-remark=\"朋友\">"
                                    "<user uri=\"" + kOut + "\" nickname=\"丁\"/><user uri=\"" + kM2 + "\" nickname=\"戊\"/></group>"));
    CContactCollection& contacts = Manager().GetContactManager().GetCollection();
    const CContactPtr d = contacts.FindOrCreateContact(zqsys::Utf8ToWide(kOut));
    const CContactPtr e = contacts.FindOrCreateContact(zqsys::Utf8ToWide(kM2));
    ASSERT_TRUE(d && e);
    EXPECT_EQ(d->GetNickname(), L"丁");
    EXPECT_EQ(Take(), std::vector<std::string>{"approve? 1 " + Id(group->members[0]->localId) + " 2 0 朋友 " +
                                               Id(d->m_contactId) + " " + Id(e->m_contactId)});
    EXPECT_EQ(Impl().nextLocalId, next);  // the inviter was a member already
    Push(Event("ApproveInviteJoinResult", "<group group-uri=\"" + kA + "\" approve-result=\"yes\" approve-note=\"n\"/>"));
    Push(Event("InviteJoinResult", "<group group-uri=\"" + kA + "\" invitee-uri=\"" + kOut + "\" invitee-nickname=\"丁\"/>"));
    EXPECT_EQ(Take(), (std::vector<std::string>{"approve-result 1 0 n", "invite-result 1 " + Id(next)}));
    EXPECT_EQ(group->members.size(), 3u);
    EXPECT_EQ(group->members[2]->identity, PGroupIdentityInvited);
    EXPECT_EQ(group->currentMemberCount, 3);

    // Accounts: destroyed with reason 1 (an online member), reason 2, the user's own; revived.
    Push(Event("MemberDestroyed", "<group uri=\"" + kA + "\" member-uri=\"" + kM1 +
                                      "\" reason=\"1\" begin-time=\"2026-3-1 8:00:00\" destroy-time=\"2026-3-31 9:00:00\"/>"));
    Push(Event("MemberDestroyed", "<group uri=\"" + kA + "\" member-uri=\"sip:5@x\" reason=\"2\" destroy-time=\"2027-1-1\"/>"));
    Push(Event("MemberDestroyed", "<group uri=\"" + kA + "\" member-uri=\"" + kSelf + "\" reason=\"1\"/>"));
    EXPECT_EQ(Take(), (std::vector<std::string>{"destroyed 1 " + Id(group->members[0]->localId) + " 2026-8 2026-9 1",
                                                "destroyed 1 0 1601-0 2026-9 2"}));
    EXPECT_EQ(group->onlineMemberCount, 0);
    // The user's element and an unknown group are skipped; the owner's revival resets the destroy time.
    group->members[1]->identity = PGroupIdentityOwner;
    Push(Event("MemberRelive", "<group uri=\"" + kA + "\" member-uri=\"" + kSelf + "\"/><group uri=\"sip:PG9@x\" member-uri=\"" +
                                   kM1 + "\"/><group uri=\"" + kA + "\" member-uri=\"" + kM2 + "\"/><group uri=\"" + kA +
                                   "\" member-uri=\"sip:6@x\"/>"));
    EXPECT_EQ(Take(), (std::vector<std::string>{"relived 1 " + Id(group->members[1]->localId), "relived 1 " + Id(next + 1)}));
    EXPECT_EQ(group->destroyTime.GetCount(), 0);

    // Topics: one notice per topic element; an unknown group is skipped.
    Push(Event("GroupTopic", "<group uri=\"sip:PG9@x\"><t id=\"0\"/></group><group uri=\"" + kA + "\"><t id=\"1\" title=\"a\" "
                             "recommend-type=\"1\"/><t id=\"1\" title=\"b\"/><t id=\"2\" del=\"1\"/></group>",
               " max-count=\"7\""));
    EXPECT_EQ(Take(), (std::vector<std::string>{"topic 1", "topic 1", "topic 1"}));
    EXPECT_EQ(Impl().topicMaxCount, 7);
    ASSERT_EQ(group->recommendedTopics.count(L"1"), 1u);
    EXPECT_EQ(group->recommendedTopics[L"1"]->title, L"a");
    EXPECT_EQ(group->otherTopics[L"1"]->title, L"b");
    EXPECT_EQ(group->otherTopics.size(), 1u);

    // Subscription results and pushed information.
    Push(Event("SubscribeResult", "<results><subscription><groups><group uri=\"sip:PG9@x\" status-code=\"404\"/><group uri=\"" +
                                      kA + "\" status-code=\"403\"/></groups></subscription></results>"));
    EXPECT_EQ(group->statusCode, L"403");
    Push(Event("PGGetGroupInfo", "<results><groups><group uri=\"" + kA + "\" name=\"改名\"/></groups></results>"));
    EXPECT_EQ(group->GetName(), L"改名");
    EXPECT_EQ(Take(), (std::vector<std::string>{"changed 1 17", "changed 1 17"}));  // attributes, then settings
    unsetenv("TZ");
    tzset();
}

TEST_F(PGroupNoticesTest, MalformedNoticesChangeNothing) {
    const std::string unknown = "sip:PG9@qlp.example.cn";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"PGGroup", Event("InviteJoinGroup", "")},
        {"PGGroup", Event("ApproveResult", "")},
        {"PGGroup", Event("ApproveResult", "<authorize group-uri=\"" + kA + "\" approve-result=\"x\"/>")},
        {"PGGroup", Event("ApproveResult", "<authorize group-uri=\"" + unknown + "\" approve-result=\"1\"/>")},
        {"PGGroup", Event("ApplyGroup", "<group uri=\"" + kA + "\"/>")},
        {"PGGroup", Event("ApplyGroup", "<group uri=\"" + unknown + "\"><user uri=\"" + kOut + "\"/></group>")},
        {"PGGroup", Event("JoinGroup", "<group uri=\"" + kA + "\" member-uri=\"" + kOut + "\" identity=\"two\"/>")},
        {"PGGroup", Event("JoinGroup", "<group uri=\"" + unknown + "\" member-uri=\"" + kOut + "\"/>")},
        {"PGGroup", Event("JoinGroup", "<group uri=\"" + kA + "\" member-uri=\"" + kM1 + "\"/>")},
        {"PGGroup", Event("ExitGroup", "<group uri=\"" + unknown + "\" exit-member-uri=\"" + kM1 + "\"/>")},
        {"PGGroup", Event("DeleteMember", "<group group-uri=\"" + kA + "\" uri=\"" + kM1 + "\"/>")},
        {"PGGroup", Event("DeleteMember", "<member group-uri=\"" + unknown + "\" uri=\"" + kM1 + "\"/>")},
        {"PGGroup", Event("GroupDeleted", "<member uri=\"" + kA + "\"/>")},
        {"PGGroup", Event("MemberUriChanged", "<group uri=\"" + kA + "\" user-id=\"9999\" new-uri=\"sip:1@x\"/>")},
        {"PGGroup", Event("MemberDestroyed", "<group uri=\"" + kA + "\" member-uri=\"" + kM1 + "\" reason=\"one\"/>")},
        {"PGGroup", Event("MemberDestroyed", "<group uri=\"" + unknown + "\" member-uri=\"" + kM1 + "\"/>")},
        {"PGGroup", Event("ApproveInviteJoin", "<group uri=\"" + unknown + "\" inviter-uri=\"" + kM1 +
                                                   "\"><user uri=\"" + kOut + "\"/></group>")},
        {"PGGroup", Event("ApproveInviteJoinResult", "<group group-uri=\"" + unknown + "\" approve-result=\"1\"/>")},
        {"PGGroup", Event("InviteJoinResult", "<group group-uri=\"" + unknown + "\" invitee-uri=\"" + kOut + "\"/>")},
        {"PGGroup", Event("NoSuchType", "<group uri=\"" + kA + "\"/>")},
        {"PGGroup", "<events><event><group uri=\"" + kA + "\"/></event></events>"},
        {"PGGroup", "not xml <"},
        {"pggroup", Event("GroupDeleted", "<group uri=\"" + kA + "\"/>")},
        {"PGPresence", Event("GroupDeleted", "<group uri=\"" + kA + "\"/>")},
    };
    for (const auto& [channel, body] : rows) {
        SCOPED_TRACE(body);
        const int32_t next = Impl().nextLocalId;
        Push(body, channel);
        EXPECT_TRUE(Take().empty());
        EXPECT_EQ(Impl().nextLocalId, next);
        ASSERT_EQ(Impl().groups.size(), 1u);
        EXPECT_EQ(group->members.size(), 2u);
        EXPECT_EQ(group->identity, PGroupIdentityOwner);
        EXPECT_EQ(group->currentMemberCount, 3);
        EXPECT_EQ(group->onlineMemberCount, 1);
    }
}

}  // namespace
}  // namespace zqbiz
