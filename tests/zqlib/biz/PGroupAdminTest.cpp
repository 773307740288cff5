// Personal groups: the administration commands on the scripted peer (invitations with their history notice,
// settings, roles, applications, removals, dissolution and approvals of members' invitations).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/zqlib/biz/PGroupFixture.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::SmsPeer;

// Each test issues commands with Record() as completion, lets Settle() bring the answers in, and
// then compares the request bodies, the result codes, the recorded signals and the group model.
// They all start from the one group, two members and two contacts that SetUp leaves behind.
// Scripted answers are used up in the order of the calls, so the position of a code tells which
// answer caused it. Where the service refuses, the code ends in its status, as 403 does in
// 50202403.
const std::string kG = "sip:PG5005@qlp.example.cn";
const std::string kM1 = "sip:1001@qlp.example.cn;p=1";
const std::string kM2 = "sip:1002@qlp.example.cn;p=1";

// Adds a populated group to the signed-in agent. The members and the contacts share their URIs but
// carry different names (一 and 二 against A and B), so an expected body shows which of the two a
// command took a name from.
class PGroupAdminTest : public PGroupAgentTest {
  protected:
    // The base SetUp must run first because it builds the agent, and the answers must be scripted
    // before Login() triggers the requests. Events and recorded requests are cleared last, so a
    // test sees only what it caused itself.
    void SetUp() override {
        PGroupAgentTest::SetUp();
        // Sent as inviter-nickname; with an empty display name InviteFriends refuses to send.
        Manager().GetUserManager().GetUser()->SetDisplayName(L"小明");
        peer.Answer("PGPresence", 200);
        peer.Answer("PGGetGroupList", 200, "<results><group-list version=\"5\"><group uri=\"" + kG +
                                                "\" identity=\"1\"/></group-list></results>");
        Login();
        // The first round trip covers what the login sent, the second what was sent in reaction to
        // those answers. Without the list answer, groups.at(0) below would throw.
        Settle();
        Settle();
        group = Impl().groups.at(0);
        // The list answer carries no name; this one shows up in the notice's extension, "5005+G".
        group->SetName(L"G");
        for (const std::string& uri : {kM1, kM2}) {
            // The member is tied to its group by the local id; a member made with an id that no
            // group has is refused by the commands.
            auto member = std::make_shared<CPGroupMember>(group->localId);
            member->uri.Assign(zqsys::Utf8ToWide(uri));
            member->nickname = uri == kM1 ? L"一" : L"二";
            Impl().AddMember(group, member);
        }
        // One more than the two members held, so removing both ends at 1 rather than 0.
        group->currentMemberCount = 3;
        CContactCollection& contacts = Manager().GetContactManager().GetCollection();
        for (const auto& [uri, name] : {std::pair{kM1, L"A"}, std::pair{kM2, L"B"}}) {
            auto contact = std::make_shared<CContact>();
            contact->SetUri(zqsys::Utf8ToWide(uri));
            contact->SetNickname(name);
            contacts.AddContact(contact);
            invitees.push_back(contact);
        }
        // The base fixture does not record these two signals. The lambdas capture this, so the
        // scoped connections go into links, which is declared after the agent and therefore
        // released before it.
        links.emplace_back(Impl().MemberModified.connect([this](int32_t g, int32_t m, int32_t k) {
            events.push_back("member " + std::to_string(g) + " " + std::to_string(m) + " " + std::to_string(k));
        }));
        links.emplace_back(Impl().InviteFriendsFailed.connect([this](const std::vector<TPGroupInviteFailure>& list) {
            std::string text = "failed";
            for (const auto& f : list) {
                text += " " + zqsys::WideToUtf8(f.inviteeUri) + "=" + zqsys::WideToUtf8(f.statusCode) + "@" +
                        zqsys::WideToUtf8(f.groupUri);
            }
            events.push_back(text);
        }));
        events.clear();
        peer.Clear();
    }
    // Appends codes in the order of completion, which the tests compare with the order of the
    // calls.
    AsyncCompletion Record() {
        return [this](const CAsyncResult& r) { codes.push_back(r.code); };
    }
    static std::string InviteAnswer(const std::string& users) {
        return "<results><group uri=\"" + kG + "\">" + users + "</group></results>";
    }

    CPersonalGroupPtr group;
    std::vector<CContactPtr> invitees;
    std::vector<int32_t> codes;
};

TEST_F(PGroupAdminTest, RequestsGoOutByteForByte) {
    // The same remark is passed twice, but it goes out as inviter-remark only after the identity
    // has been changed to PGroupIdentityMember; with the identity 1 from the list it is left out.
    PGroups().InviteFriends(L"来玩", Record(), invitees, group);
    group->identity = PGroupIdentityMember;
    PGroups().InviteFriends(L"来玩", Record(), {invitees[0]}, group);
    // The record names its group by URI only. With name and category unset both attributes are
    // omitted, whereas the empty introduce is sent as an empty attribute.
    CPersonalGroup record;
    record.SetUri(zqsys::Utf8ToWide(kG));
    record.introduce = L"";
    record.bulletin = L"公告";
    // The flags are mapped for the wire: searchable false becomes "2", an approval type of 0
    // becomes valid-type "3", and membersMayInvite 0 becomes "2". The second update shows the
    // other side: true becomes "1", while 2 and 1 go out as they are.
    record.searchable = false;
    record.joinApprovalType = 0;
    record.membersMayInvite = 0;
    Impl().UpdateGroupInfo(Record(), record);
    record.SetName(L"新名");
    record.category = L"12";
    record.joinApprovalType = 2;
    record.membersMayInvite = 1;
    record.searchable = true;
    Impl().UpdateGroupInfo(Record(), record);
    PGroups().SetMemberPermission(L"2", Record(), group->members[0]);
    PGroups().HandleGroupJoin(zqsys::Utf8ToWide(kG), zqsys::Utf8ToWide(kM2), L"1", Record());
    PGroups().DeleteGroupMember(Record(), group->members[1]);
    PGroups().DeleteGroup(Record(), group);
    // The id 99999 belongs to no contact and is skipped, and the users keep the order of the ids,
    // B before A. With a count of 1 the second approval reads only the first id and so names B
    // alone.
    const int32_t contactIds[] = {invitees[1]->m_contactId, 99999, invitees[0]->m_contactId};
    PGroups().ApproveInviteJoin(Record(), group->localId, group->members[0]->localId, contactIds, 3, 1, L"");
    PGroups().ApproveInviteJoin(Record(), group->localId, group->members[0]->localId, contactIds, 1, 2, L"备注");
    Settle();
    // Left open after the uri attribute, so the rows can go on with either more attributes or the
    // end of the tag.
    const std::string g = "<args><group uri=\"" + kG + "\"";
    struct Row {
        std::string event;
        std::vector<std::string> bodies;
    } rows[] = {
        {"PGInviteJoinGroup",
         {g + " inviter-nickname=\"小明\"><user uri=\"" + kM1 + "\" nickname=\"A\" /><user uri=\"" + kM2 +
              "\" nickname=\"B\" /></group></args>",
          g + " inviter-nickname=\"小明\" inviter-remark=\"来玩\"><user uri=\"" + kM1 + "\" nickname=\"A\" /></group></args>"}},
        {"PGUpdateGroupInfo",
         {g + " introduce=\"\" bulletin=\"公告\" enable-searched=\"2\" valid-type=\"3\" enable-member-invited=\"2\" /></args>",
          g + " name=\"新名\" category=\"12\" introduce=\"\" bulletin=\"公告\" enable-searched=\"1\" valid-type=\"2\" "
              "enable-member-invited=\"1\" /></args>"}},
        {"PGSetMemberPermission", {g + "><member uri=\"" + kM1 + "\" permission=\"2\" /></group></args>"}},
        {"PGHandleApplication",
         {"<args><authorizes><authorize group-uri=\"" + kG + "\" apply-user-uri=\"" + kM2 +
          "\" approve-advice=\"1\" /></authorizes></args>"}},
        {"PGDeleteGroupMember", {g + "><member uri=\"" + kM2 + "\" /></group></args>"}},
        {"PGDeleteGroup", {g + " /></args>"}},
        {"PGApproveInviteJoin",
         {"<args><authorize approve-advice=\"1\" /><group uri=\"" + kG + "\" inviter-uri=\"" + kM1 +
              "\" inviter-nickname=\"一\" inviter-remark=\"\"><user uri=\"" + kM2 + "\" nickname=\"B\" /><user uri=\"" +
              kM1 + "\" nickname=\"A\" /></group></args>",
          "<args><authorize approve-advice=\"2\" /><group uri=\"" + kG + "\" inviter-uri=\"" + kM1 +
              "\" inviter-nickname=\"一\" inviter-remark=\"备注\"><user uri=\"" + kM2 + "\" nickname=\"B\" /></group></args>"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        EXPECT_EQ(Bodies(row.event), row.bodies);
    }

    // Ids that do not resolve and an empty own name: refused at once, nothing sent.
    peer.Clear();
    codes.clear();
    // Carries the URI of a real member but a group id that does not exist, so the refusals below
    // show that the group is looked up by id.
    auto stranger = std::make_shared<CPGroupMember>(999);
    stranger->uri.Assign(zqsys::Utf8ToWide(kM1));
    PGroups().SetMemberPermission(L"2", Record(), stranger);
    PGroups().DeleteGroupMember(Record(), stranger);
    PGroups().DeleteGroupMember(Record(), nullptr);
    PGroups().ApproveInviteJoin(Record(), 999, group->members[0]->localId, contactIds, 1, 1, L"");
    PGroups().ApproveInviteJoin(Record(), group->localId, 999, contactIds, 1, 1, L"");
    PGroups().DeleteGroup(Record(), nullptr);
    Manager().GetUserManager().GetUser()->SetDisplayName(L"");
    PGroups().InviteFriends(L"", Record(), invitees, group);
    // Compared before Settle(), so the refusals must complete inside the calls themselves. The
    // seven codes stand in call order; the last belongs to the empty display name and has a base
    // of its own.
    EXPECT_EQ(codes, (std::vector<int32_t>{50202404, 50222404, 50222404, 50262404, 50262404, 50232404, 50022012}));
    Settle();
    EXPECT_EQ(peer.Count("S"), 1u);  // only the settling request
    EXPECT_TRUE(events.empty());
}

TEST_F(PGroupAdminTest, AnInvitationNoticeNamesTheInviteesTheServiceTook) {
    // Must replace the history before the first invitation, or the notices would not be recorded
    // here.
    PGroupNoticeRecorder& history = RecordNotices();
    // The five rows answer the five identical invitations below in turn. The second names only the
    // first invitee, yet the notice must list both: an invitee the answer leaves out counts as
    // taken. The same holds for B in the third row.
    peer.Answer("PGInviteJoinGroup",
                {SmsPeer::Row{403, ""}, SmsPeer::Row{200, InviteAnswer("<user uri=\"" + kM1 + "\" status-code=\"200\"/>")},
                 SmsPeer::Row{200, InviteAnswer("<user uri=\"" + kM1 + "\" status-code=\"486\"/>")},
                 SmsPeer::Row{200, InviteAnswer("<user uri=\"" + kM1 + "\" status-code=\"486\"/><user uri=\"" + kM2 +
                                                "\" status-code=\"403\"/>")},
                 SmsPeer::Row{200, "<results/>"}});
    for (int i = 0; i < 5; ++i) PGroups().InviteFriends(L"", Record(), invitees, group);
    Settle();
    // Refused: no notice; all taken: both named; one failed: B named and the failure raised; all failed: the first
    // failing status, no notice; no group in the answer: B + 200.
    EXPECT_EQ(codes, (std::vector<int32_t>{50182403, 0, 0, 50182486, 50182200}));
    // Partial failure still completes with 0, so the signal is the only place where the caller
    // learns who was refused.
    EXPECT_EQ(events, (std::vector<std::string>{"failed " + kM1 + "=486@" + kG,
                                                "failed " + kM1 + "=486@" + kG + " " + kM2 + "=403@" + kG}));
    ASSERT_EQ(history.saved.size(), 2u);
    const CMessagePtr both = history.saved[0];
    EXPECT_EQ(both->kind, MessageTypeGroupInvitation);
    EXPECT_EQ(both->text, L"邀请(A(1001)、B(1002))加入群5005");
    EXPECT_EQ(both->extension, L"5005+G");
    ASSERT_EQ(both->participants.size(), 2u);
    // Pointer equality: the notice holds the contact objects that were passed in, not copies of
    // them.
    EXPECT_EQ(both->participants[0], invitees[0]);
    EXPECT_EQ(both->sender, Manager().GetUserManager().GetUser());
    // The message id is the hex MD5 of the UTF-8 text followed by the formatted local time.
    // Building the stamp from the message's own time keeps the check independent of when the test
    // runs.
    const std::wstring stamp = zqsys::FormatDateTime(zqsys::GetLocalTime(zqsys::TimeValue(both->time)), 3);
    EXPECT_EQ(both->messageId, zqsys::BytesToHex(zqsys::Md5(zqsys::WideToUtf8(both->text + stamp)), 1));
    EXPECT_EQ(history.saved[1]->text, L"邀请(B(1002))加入群5005");
}

TEST_F(PGroupAdminTest, AnswersChangeTheModelOnlyWhenTheServiceAgreed) {
    const CPGroupMemberPtr one = group->members[0];
    const CPGroupMemberPtr two = group->members[1];
    // Needed by the removal part below: this member counts as online and the other one does not.
    CPGroupManagerImpl::SetMemberOnline(*group, *two, true);
    const std::string gOpen = "<results><group uri=\"" + kG + "\">";
    // The second answer agrees without repeating the permission and must still complete with 0 and
    // raise a change; the refusal raises none.
    peer.Answer("PGSetMemberPermission",
                {SmsPeer::Row{200, gOpen + "<member uri=\"" + kM1 + "\" permission=\"2\"/></group></results>"},
                 SmsPeer::Row{200, gOpen + "<member uri=\"" + kM1 + "\"/></group></results>"}, SmsPeer::Row{403, ""}});
    for (int i = 0; i < 3; ++i) PGroups().SetMemberPermission(L"2", Record(), one);
    Settle();
    EXPECT_EQ(one->identity, 2);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 50202403}));
    const std::string change = "members " + std::to_string(one->localId) + ":1";
    EXPECT_EQ(events, (std::vector<std::string>{change, change}));

    codes.clear();
    events.clear();
    // Status 200 alone is not success. An empty body gives 50212200, results without an authorize
    // element give 50212000, and otherwise the element's own status decides: 200 gives 0 and 409
    // gives 50212409.
    peer.Answer("PGHandleApplication",
                {SmsPeer::Row{200, ""}, SmsPeer::Row{200, "<results/>"},
                 SmsPeer::Row{200, "<results><authorizes><authorize status-code=\"200\"/></authorizes></results>"},
                 SmsPeer::Row{200, "<results><authorizes><authorize status-code=\"409\"/></authorizes></results>"}});
    for (int i = 0; i < 4; ++i) PGroups().HandleGroupJoin(zqsys::Utf8ToWide(kG), zqsys::Utf8ToWide(kM2), L"1", Record());
    Settle();
    EXPECT_EQ(codes, (std::vector<int32_t>{50212200, 50212000, 0, 50212409}));

    // Removing an online member lowers both counts, an offline one only the member count.
    codes.clear();
    auto removed = [&](const std::string& uri, const std::string& status) {
        return SmsPeer::Row{200, gOpen + "<member uri=\"" + uri + "\" status-code=\"" + status + "\"/></group></results>"};
    };
    // The first three answers go to the loop, where only the third removes the online member: the
    // count falls from 3 to 2. The fourth serves the later call for the offline member, which
    // takes the count from 2 to 1 and leaves the online count at 0.
    peer.Answer("PGDeleteGroupMember", {SmsPeer::Row{200, ""}, removed(kM2, "404"), removed(kM2, "200"),
                                        removed(kM1, "200")});
    for (int i = 0; i < 3; ++i) PGroups().DeleteGroupMember(Record(), two);
    Settle();
    EXPECT_EQ(codes, (std::vector<int32_t>{50222200, 50222404, 0}));
    EXPECT_EQ(group->currentMemberCount, 2);
    EXPECT_EQ(group->onlineMemberCount, 0);
    EXPECT_EQ(group->members.size(), 1u);
    PGroups().DeleteGroupMember(Record(), one);
    Settle();
    EXPECT_EQ(group->currentMemberCount, 1);
    EXPECT_EQ(group->onlineMemberCount, 0);
    EXPECT_TRUE(group->members.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"member 1 " + std::to_string(two->localId) + " 3",
                                                "member 1 " + std::to_string(one->localId) + " 3"}));

    // An update applies the answer's attributes to the held group.
    codes.clear();
    events.clear();
    peer.Answer("PGUpdateGroupInfo", 200, "<results><group uri=\"" + kG + "\" name=\"新名\" bulletin=\"b\"/></results>");
    // Holds nothing but the URI, so the new name and bulletin found in the group afterwards can
    // only come from the answer.
    CPersonalGroup record;
    record.SetUri(zqsys::Utf8ToWide(kG));
    Impl().UpdateGroupInfo(Record(), record);
    Settle();
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    EXPECT_EQ(group->GetName(), L"新名");
    EXPECT_EQ(group->bulletin, L"b");
    EXPECT_EQ(events, std::vector<std::string>{"changed 1 17"});

    // Dissolving: refused changes nothing; agreed removes the group, ends its subscription and remembers its URI.
    codes.clear();
    events.clear();
    // Also resets the request count, so that the PGPresence counted at the end is the one sent by
    // the agreed dissolution.
    peer.Clear();
    peer.Answer("PGDeleteGroup", {SmsPeer::Row{403, ""}, SmsPeer::Row{200, "<results><group uri=\"" + kG + "\"/></results>"}});
    PGroups().DeleteGroup(Record(), group);
    Settle();
    EXPECT_EQ(Impl().groups.size(), 1u);
    PGroups().DeleteGroup(Record(), group);
    // The request that ends the subscription is sent only once the answer has been handled, so it
    // takes a second round trip to see it arrive.
    Settle();
    Settle();
    EXPECT_EQ(codes, (std::vector<int32_t>{50232403, 0}));
    EXPECT_TRUE(Impl().groups.empty());
    EXPECT_EQ(events, std::vector<std::string>{"modified 1 3"});
    EXPECT_EQ(Impl().deletedGroupUris, std::vector<std::wstring>{zqsys::Utf8ToWide(kG)});
    EXPECT_EQ(peer.Count("PGPresence"), 1u);
}

}  // namespace
}  // namespace zqbiz
