// Personal groups: creating a group on the scripted peer, the follow-ups that make it usable and its portrait,
// uploaded to the HTTP test peer once an information answer brings the upload address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/HttpTestServer.h"
#include "tests/zqlib/biz/PGroupFixture.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::HttpRecordedRequest;
using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;
using quillo::test::SmsPeer;

// Follows a new group from CreateGroup() through the completion and the entry in the list to the
// requests sent once its information request has ended. A portrait given at creation is parked in
// pendingPortraits under the group's local id until an information answer carries an upload
// address, and then goes out over HTTP. The tests withhold answers with Silence() to look at the
// states in between, and move the manual clock to force time-outs.
const std::string kNew = "sip:PG77@qlp.example.cn";

// Signs in with an empty group list, so that a group found later in the list must come from a
// create. The two vectors grow together: codes[i] and created[i] belong to the same completion.
class PGroupCreateTest : public PGroupAgentTest {
  protected:
    void SetUp() override {
        PGroupAgentTest::SetUp();
        // Expected later as the groupNickname of a created group.
        Manager().GetUserManager().GetUser()->SetNickname(L"阿明");
        peer.Answer("PGPresence", 200);
        peer.Answer("PGGetGroupList", 200, "<results><group-list version=\"5\"/></results>");
        Login();
        Settle();
        events.clear();
        peer.Clear();
    }
    CreateCompletion Record() {
        return [this](const CAsyncResult& r, const CPersonalGroupPtr& group) {
            codes.push_back(r.code);
            created.push_back(group);
        };
    }
    // What the peer received (a round trip first, so that requests sent on an answer have arrived).
    std::vector<std::string> Sent() {
        // The settling request must not show up in the result, so only events starting with "PG"
        // are kept. Requests with method "I" are listed by their target instead.
        Settle();
        std::vector<std::string> out;
        for (const auto& r : peer.Requests()) {
            if (r.event.rfind("PG", 0) == 0) out.push_back(r.event);
            if (r.method == "I") out.push_back("I " + r.to);
        }
        return out;
    }
    // The extra text is spliced in as further attributes of the group, which is how the tests add
    // the upload address.
    static std::string Info(const std::string& extra = {}) {
        return "<results><groups><group uri=\"" + kNew + "\" name=\"山\" " + extra + "/></groups></results>";
    }

    std::vector<int32_t> codes;
    std::vector<CPersonalGroupPtr> created;
};

TEST_F(PGroupCreateTest, RequestsGoOutByteForByte) {
    // Category is omitted when unset or empty and tags when empty, but introduce and bulletin are
    // sent even if empty. Searchable false becomes "2" and the default "1"; the approval type
    // passes unchanged, including -1. The ampersand in the second name must be escaped.
    PGroupCreateArgs args;
    args.name = L"山";
    args.tags = L"户外";
    args.bulletin = L"";
    args.joinApprovalType = 2;
    args.searchable = false;
    PGroups().CreateGroup(args, Record());
    PGroupCreateArgs all;
    all.name = L"水 & 山";
    all.category = L"11";
    all.tags = L"";
    all.introduce = L"hi";
    all.bulletin = L"b";
    all.joinApprovalType = -1;
    PGroups().CreateGroup(all, Record());
    PGroupCreateArgs bare;
    bare.name = L"N";
    bare.category = L"";
    bare.joinApprovalType = 3;
    PGroups().CreateGroup(bare, Record());
    Settle();
    EXPECT_EQ(Bodies("PGCreateGroup"),
              (std::vector<std::string>{
                  "<args><group name=\"山\" tags=\"户外\" introduce=\"\" join-approved-type=\"2\" enable-searched=\"2\" "
                  "/></args>",
                  "<args><group name=\"水 &amp; 山\" category=\"11\" introduce=\"hi\" bulletin=\"b\" "
                  "join-approved-type=\"-1\" enable-searched=\"1\" /></args>",
                  "<args><group name=\"N\" introduce=\"\" bulletin=\"\" join-approved-type=\"3\" enable-searched=\"1\" "
                  "/></args>"}));
}

TEST_F(PGroupCreateTest, ACreatedGroupEntersTheListAtOnceAndBecomesUsableAfterItsInformation) {
    Manager().GetUserManager().GetUser()->m_presence.SetBasicValue(1);
    // One answer for each of the first four creates: complete, without a group element, with an
    // empty body, and refused.
    peer.Answer("PGCreateGroup",
                {SmsPeer::Row{200, "<results><group-list-version value=\"6\"/><group uri=\"" + kNew + "\"/></results>"},
                 SmsPeer::Row{200, "<results><group-list-version value=\"7\"/></results>"}, SmsPeer::Row{200, ""},
                 SmsPeer::Row{403, ""}});
    // Holds the follow-up back, so that the state between the create answer and the information
    // can be examined.
    peer.Silence("PGGetGroupInfo");
    PGroupCreateArgs args;
    args.name = L"新群";
    // Read before the call, because the new group takes this id.
    const int32_t id = Impl().nextLocalId;
    PGroups().CreateGroup(args, Record());
    Settle();
    ASSERT_EQ(codes, std::vector<int32_t>{0});
    ASSERT_TRUE(created[0]);
    EXPECT_EQ(created[0]->Uri().GetText(), zqsys::Utf8ToWide(kNew));
    EXPECT_EQ(created[0]->GetName(), L"新群");
    EXPECT_EQ(created[0]->groupNickname, L"阿明");
    EXPECT_EQ(created[0]->localId, id);
    ASSERT_EQ(Impl().groups.size(), 1u);
    // The list and the completion must share one object, so that later updates reach the caller's
    // copy as well.
    EXPECT_EQ(Impl().groups[0], created[0]);
    EXPECT_EQ(Impl().groupListVersion, L"6");
    // Until the information is answered nothing else goes out.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PGCreateGroup", "PGGetGroupInfo"}));
    EXPECT_TRUE(events.empty());
    // The information request is never answered; its time-out must release the remaining
    // follow-ups too, so a group becomes usable even then.
    ASSERT_TRUE(TimeOutUntil([&] { return !events.empty(); }));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PGCreateGroup", "PGGetGroupInfo", "PGGetPersonalInfo", "I " + kNew,
                                                "PGPresence", "PGSetPresence"}));
    EXPECT_EQ(events, std::vector<std::string>{"modified " + std::to_string(id) + " 5"});
    EXPECT_NE(Bodies("PGSetPresence").at(0).find("value=\"0\""), std::string::npos);

    // Without a group element: code 0, a group with an empty URI outside the list and no follow-ups; without
    // results or refused: no group.
    peer.Clear();
    for (int i = 0; i < 3; ++i) PGroups().CreateGroup(args, Record());
    Settle();
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 0, 50062403}));
    ASSERT_TRUE(created[1]);
    EXPECT_EQ(created[1]->Uri().GetText(), L"");
    EXPECT_EQ(created[1]->localId, 0);
    EXPECT_FALSE(created[2]);
    EXPECT_FALSE(created[3]);
    EXPECT_EQ(Impl().groups.size(), 1u);
    // The list version is taken over even though the answer brought no group.
    EXPECT_EQ(Impl().groupListVersion, L"7");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PGCreateGroup", "PGCreateGroup", "PGCreateGroup"}));

    // No answer in time.
    peer.Silence("PGCreateGroup");
    PGroups().CreateGroup(args, Record());
    ASSERT_TRUE(TimeOutUntil([&] { return codes.size() == 5; }));
    EXPECT_EQ(codes.back(), 50062002);
    EXPECT_FALSE(created.back());
}

TEST_F(PGroupCreateTest, TheConnectionGoingDownWhileACreateWaitsCompletesItOnceWithNoGroup) {
    peer.Silence("PGCreateGroup");
    PGroupCreateArgs args;
    args.name = L"N";
    // Gives pendingPortraits something to hold, so the check that it ends up empty means
    // something.
    args.portrait = "P";
    const int32_t next = Impl().nextLocalId;
    PGroups().CreateGroup(args, Record());
    // Waits until the peer holds the request; closing the connection earlier would not catch a
    // create that is waiting for its answer.
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("PGCreateGroup") == 1; }));
    EXPECT_TRUE(codes.empty());
    agent->peer.CloseConnection();
    // The closed connection may complete the create directly or leave it to the time-out; both
    // ways must end in the same code, with no group and no local id used up.
    ASSERT_TRUE(agent->Pump([&] { return !codes.empty(); }) || TimeOutUntil([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int32_t>{50062002});
    EXPECT_FALSE(created.at(0));
    EXPECT_TRUE(Impl().groups.empty());
    EXPECT_EQ(Impl().nextLocalId, next);
    EXPECT_TRUE(Impl().pendingPortraits.empty());
    EXPECT_TRUE(events.empty());
    // Later time-outs call nothing a second time.
    clock.Set(clock.Now() + 400'000);
    // The condition never holds, so the loop runs for the full limit and a second completion would
    // have its chance to appear.
    agent->Pump([] { return false; }, 200);
    EXPECT_EQ(codes.size(), 1u);
}

TEST_F(PGroupCreateTest, APortraitWaitsForTheUploadAddressAndGoesUpOnce) {
    HttpTestServer server;
    server.SetHandler([](const HttpRecordedRequest&) { return HttpScriptedReply::Body("4321"); });
    const std::string upload = "set-group-portrait-hds=\"" + server.Url("/gset") + "\"";
    peer.Answer("PGCreateGroup", 200, "<results><group uri=\"" + kNew + "\"/></results>");
    // The create's own follow-up uses up the first answer, which has no address, so the portrait
    // stays parked. The two requests in the loop below both receive the address, and only the
    // first of them may upload.
    peer.Answer("PGGetGroupInfo", {SmsPeer::Row{200, Info()}, SmsPeer::Row{200, Info(upload)},
                                   SmsPeer::Row{200, Info(upload)}});
    PGroupCreateArgs args;
    args.name = L"山";
    args.portrait = "JPEG-BYTES";
    PGroups().CreateGroup(args, Record());
    Settle();
    Settle();
    ASSERT_EQ(Impl().groups.size(), 1u);
    const CPersonalGroupPtr group = Impl().groups[0];
    EXPECT_EQ(Impl().pendingPortraits.count(group->localId), 1u);
    EXPECT_TRUE(server.Requests().empty());
    for (int i = 0; i < 2; ++i) {
        Impl().GetGroupInfo(group, PGroupNoopCompletion());
        Settle();
    }
    // The upload travels on a connection of its own, which Settle() does not wait for. The
    // Settle() after it gives a second upload time to show up before the count is checked again.
    ASSERT_TRUE(agent->Pump([&] { return server.Requests().size() == 1; }));
    Settle();
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "POST");
    // The group URI is percent-encoded in lower-case hex, dots included: ":" becomes %3a, "@"
    // becomes %40 and "." becomes %2e.
    EXPECT_EQ(server.Requests()[0].target, "/gset?group-uri=sip%3aPG77%40qlp%2eexample%2ecn");
    EXPECT_EQ(server.Requests()[0].body, "JPEG-BYTES");
    EXPECT_TRUE(Impl().pendingPortraits.empty());
}

TEST_F(PGroupCreateTest, AnUploadAddressInTheFirstInformationUploadsAtOnce) {
    HttpTestServer server;
    server.SetHandler([](const HttpRecordedRequest&) { return HttpScriptedReply::Body("4321"); });
    peer.Answer("PGCreateGroup", 200, "<results><group uri=\"" + kNew + "\"/></results>");
    // The address is already in the answer to the create's own follow-up, so no further
    // GetGroupInfo() call is needed.
    peer.Answer("PGGetGroupInfo", 200, Info("set-group-portrait-hds=\"" + server.Url("/gset") + "\""));
    PGroupCreateArgs args;
    args.name = L"山";
    args.portrait = "JPEG-BYTES";
    PGroups().CreateGroup(args, Record());
    ASSERT_TRUE(agent->Pump([&] { return server.Requests().size() == 1; }));
    Settle();
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(Impl().pendingPortraits.empty());
}

}  // namespace
}  // namespace zqbiz
