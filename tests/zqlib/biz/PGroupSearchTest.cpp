// Personal groups: the category tree from the category service (the HTTP test peer), the group search and the
// answer to an invitation on the scripted peer.
#include <gtest/gtest.h>

#include <wininet.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/zqlib/biz/PGroupFixture.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/web/WebRequestFactory.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::HttpRecordedRequest;
using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;
using quillo::test::SmsPeer;

// Kept as UTF-8 because it is pasted into the expected request bodies; calls into the model widen
// it with Utf8ToWide.
const std::string kGroup = "sip:PG1@qlp.example.cn";

// Outcomes reach these tests by two routes: signals arrive as text in events, and completions
// append to codes and results. A category load answers to nobody and shows up only as an event,
// while searches and invitation answers are judged by their completions. Searches and invitations
// share codes, so a test clears it before a new phase.
class PGroupSearchTest : public PGroupAgentTest {
  protected:
    void SetUp() override {
        PGroupAgentTest::SetUp();
        // An empty list, so a login brings in no groups. This is also the answer the checks on
        // Impl().groups start from: whatever appeared there would have to come from the search.
        peer.Answer("PGGetGroupList", 200, "<results><group-list version=\"1\"/></results>");
        SetCategoryAddress(zqsys::Utf8ToWide(server.Url("/cat")));
        // The name goes out as invitee-nickname when an invitation is answered, and an empty one
        // makes that call fail at once.
        Manager().GetUserManager().GetUser()->SetDisplayName(L"小明");
    }
    // Writes the address straight into the configuration that the category fetch reads. An empty
    // address is a legal value and makes the fetch log a line instead of sending.
    void SetCategoryAddress(const std::wstring& url) {
        Manager().GetConfigurationManager().GetSet().servers.SetAt(CServersConfiguration::GroupCategory, url);
    }
    // Counts one event text rather than comparing the whole vector, because a login also puts the
    // group list's own load events there.
    size_t CategoryLoads() const { return std::count(events.begin(), events.end(), "load 0 5"); }
    // Stores the code and the result in step, for failures too, so results[i] belongs to codes[i]
    // as long as no Record() completion and no clear has come between.
    SearchCompletion RecordSearch() {
        return [this](const CAsyncResult& r, const PGroupSearchResult& found) {
            codes.push_back(r.code);
            results.push_back(found);
        };
    }
    AsyncCompletion Record() {
        return [this](const CAsyncResult& r) { codes.push_back(r.code); };
    }

    HttpTestServer server;
    std::vector<int32_t> codes;
    std::vector<PGroupSearchResult> results;
};

TEST_F(PGroupSearchTest, TheCategoryTreeIsFetchedAtLoginWithTwoLevels) {
    // Installed before the login, since the login itself starts the fetch. The answer holds two
    // things the reader has to pass over: category 121 on a third level and loose text between two
    // elements.
    server.SetHandler([](const HttpRecordedRequest&) {
        return HttpScriptedReply::Body(
            "<results><group-category version=\"7\">"
            "<category id=\"1\" value=\"同学\"><category id=\"11\" value=\"小学\"/>"
            "<category id=\"12\" value=\"中学\"><category id=\"121\" value=\"too deep\"/></category>"
            "text<category id=\"13\" value=\"大学\"/></category>"
            "<category id=\"2\" value=\"同事\"/></group-category></results>");
    });
    Login();
    // Waits for the load event and not for the request, because the tree can be read only once the
    // answer has been parsed.
    ASSERT_TRUE(agent->Pump([&] { return CategoryLoads() == 1; }));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/cat?T=PGCategory&p1=Imps&p2=L");
    EXPECT_EQ(Impl().categoriesVersion, L"7");
    ASSERT_EQ(Impl().categories.size(), 2u);
    const CPGroupCategoryPtr first = Impl().categories[0];
    EXPECT_EQ(first->id, L"1");
    EXPECT_EQ(first->value, L"同学");
    // The link to the parent is weak, so lock() gives null for a top category and the owning
    // parent for a child.
    EXPECT_EQ(first->parent.lock(), nullptr);
    ASSERT_EQ(first->children.size(), 3u);
    // The index shows that the text node took no place: children 11, 12 and 13 sit at 0, 1 and 2.
    EXPECT_EQ(first->children[2]->id, L"13");
    for (const auto& child : first->children) {
        EXPECT_EQ(child->parent.lock(), first);
        // For child 12 this proves the depth limit, because the answer did give it the child 121.
        EXPECT_TRUE(child->children.empty());
    }
    EXPECT_EQ(Impl().categories[1]->value, L"同事");
    EXPECT_TRUE(Impl().categories[1]->children.empty());

    // A time-out and a failure are logged and keep the tree; so does an answer without the tree.
    quillo::test::LogCapture log;
    ASSERT_TRUE(log.Started());
    // The two bad outcomes are handed directly to the response handler, so no real time-out has to
    // pass and the server's request count stays at 1.
    zqprotocol::web::THttpResponseResult timeout;
    timeout.resultCode = zqprotocol::web::HttpResultFailed;
    timeout.errorCode = ERROR_INTERNET_TIMEOUT;
    Impl().OnGetGroupCategorysResponse(timeout);
    zqprotocol::web::THttpResponseResult refused;
    refused.resultCode = zqprotocol::web::HttpResultHttpError;
    refused.status = 500;
    Impl().OnGetGroupCategorysResponse(refused);
    // Well-formed XML without a group-category element: it must not be taken for an empty tree.
    server.SetHandler([](const HttpRecordedRequest&) { return HttpScriptedReply::Body("<results/>"); });
    Impl().GetGroupCategorys();
    // This outcome raises no load event, so the request count is the thing to wait for; Settle
    // then gives the answer time to be handled.
    ASSERT_TRUE(agent->Pump([&] { return server.Requests().size() == 2; }));
    Settle();
    // Without an address nothing is asked.
    SetCategoryAddress(L"");
    Impl().GetGroupCategorys();
    // Collected before the checks, after the last step that logs. The first two texts looked for
    // mean "communication timed out" and "communication failed".
    const std::wstring logged = log.Finish();
    EXPECT_NE(logged.find(L"通信超时"), std::wstring::npos);
    EXPECT_NE(logged.find(L"通信失败"), std::wstring::npos);
    EXPECT_NE(logged.find(L"Url is Empty"), std::wstring::npos);
    // Still the tree of the first fetch, two top categories with three children under the first,
    // after two failures, one answer without a tree and one call without an address.
    EXPECT_EQ(Impl().categories.size(), 2u);
    EXPECT_EQ(Impl().categories[0]->children.size(), 3u);
    EXPECT_EQ(CategoryLoads(), 1u);
    EXPECT_EQ(server.Requests().size(), 2u);
}

// The order of attributes is part of what is checked: category, then page-no, then keywords,
// whatever the order of the arguments. Empty strings and page 0 leave their attribute out
// altogether.
TEST_F(PGroupSearchTest, RequestsGoOutByteForByte) {
    Impl().SearchGroupById(12345, RecordSearch());
    // The second argument appears nowhere in the expected body, so it has no influence on the
    // request.
    Impl().SearchGroup(L"1", L"not sent", L"", 0, RecordSearch());
    Impl().SearchGroup(L"1", L"", L"abc", 2, RecordSearch());
    // Markup characters in the keywords must come out as entities: "<&>" is sent as
    // "&lt;&amp;&gt;", while the Chinese text stays as plain UTF-8.
    Impl().SearchGroup(L"", L"", L"爬山 <&>", 0, RecordSearch());
    Impl().SearchGroup(L"", L"", L"", 3, RecordSearch());
    // The form without a flag has to send action 1; the next call passes false and has to send
    // action 2.
    PGroups().HandleGroupInvite(zqsys::Utf8ToWide(kGroup), Record());
    Impl().HandleInviteJoinGroup(zqsys::Utf8ToWide(kGroup), false, Record());
    // The calls above only start their requests; the peer's record may be read after this.
    Settle();
    const std::string fields = "<result-fields attributes=\"all\" /></args>";
    EXPECT_EQ(Bodies("PGSearchGroup"),
              (std::vector<std::string>{"<args><group sid=\"12345\" />" + fields,
                                        "<args><condition category=\"1\" />" + fields,
                                        "<args><condition category=\"1\" page-no=\"2\" keywords=\"abc\" />" + fields,
                                        "<args><condition keywords=\"爬山 &lt;&amp;&gt;\" />" + fields,
                                        "<args><condition page-no=\"3\" />" + fields}));
    EXPECT_EQ(Bodies("PGHandleInviteJoinGroup"),
              (std::vector<std::string>{
                  "<args><handle group-uri=\"" + kGroup + "\" invitee-nickname=\"小明\" action=\"1\" /></args>",
                  "<args><handle group-uri=\"" + kGroup + "\" invitee-nickname=\"小明\" action=\"2\" /></args>"}));
    const auto sent = peer.Requests("PGSearchGroup");
    EXPECT_EQ(sent.at(0).method, "S");

    // Without a display name the answer is refused at once and nothing goes out.
    Manager().GetUserManager().GetUser()->SetDisplayName(L"");
    codes.clear();
    Impl().HandleInviteJoinGroup(zqsys::Utf8ToWide(kGroup), true, Record());
    // Compared before Settle, which proves that the completion ran inside the call itself.
    EXPECT_EQ(codes, std::vector<int32_t>{50022012});
    Settle();
    // The two are the answers sent earlier in this test, so the refused one added nothing.
    EXPECT_EQ(peer.Count("PGHandleInviteJoinGroup"), 2u);
}

// A refused search gives 50042000 plus the status, so 404 becomes 50042404. An invitation has its
// own base, so 403 becomes 50022403. Small endings mark outcomes without a usable answer: 1 for a
// body that cannot be read and 2 for no answer in time.
TEST_F(PGroupSearchTest, SearchAndInvitationAnswersGiveTheirCodes) {
    quillo::test::LogCapture log;
    ASSERT_TRUE(log.Started());
    // The rows are used up in order, one for each request, so the four searches below meet a full
    // answer, an empty one, a 404 and unreadable text.
    peer.Answer("PGSearchGroup",
                {SmsPeer::Row{200,
                              "<results><groups group-count=\"2\"><group uri=\"sip:PG7@qlp.example.cn\" name=\"山\" "
                              "portrait-crc=\"9\" current-member-count=\"4\"/>text<group uri=\"sip:PG8@qlp.example.cn\" "
                              "name=\"水\"/></groups></results>"},
                 SmsPeer::Row{200, "<results/>"}, SmsPeer::Row{404, ""}, SmsPeer::Row{200, "not xml"}});
    for (int i = 0; i < 4; ++i) Impl().SearchGroupById(7, RecordSearch());
    Settle();
    ASSERT_EQ(codes, (std::vector<int32_t>{0, 0, 50042404, 50042001}));
    // Refers into results, so it must not be used once a later search has appended to that vector.
    const PGroupSearchResult& found = results[0];
    // The answer has no page size, and a missing one reads as 0.
    EXPECT_EQ(found.pageSize, 0);
    EXPECT_EQ(found.groupCount, 2);
    ASSERT_EQ(found.groups.size(), 2u);
    EXPECT_EQ(found.groups[0]->GetName(), L"山");
    EXPECT_EQ(found.groups[0]->currentMemberCount, 4);
    EXPECT_EQ(found.groups[1]->Uri().GetText(), L"sip:PG8@qlp.example.cn");
    for (const CPersonalGroupPtr& group : found.groups) {
        // The first group came with portrait-crc 9 and the second with none, yet both must hold 1:
        // the attribute of a search answer is not taken over. The local id 0 shows that neither
        // was added to the model, which hands out ids from 1.
        EXPECT_EQ(group->portraitCrc, 1);
        EXPECT_EQ(group->localId, 0);
    }
    EXPECT_TRUE(Impl().groups.empty());
    for (size_t i = 1; i < results.size(); ++i) EXPECT_TRUE(results[i].groups.empty());
    // Entry 2 belongs to the 404. A failed search still passes a result to its completion, with no
    // groups and a count of 0.
    EXPECT_EQ(results[2].groupCount, 0);

    // Invitation answers: the 200 body is not read.
    codes.clear();
    // The same unreadable body that made a search end in 50042001 counts as success here.
    peer.Answer("PGHandleInviteJoinGroup", {SmsPeer::Row{200, "not xml"}, SmsPeer::Row{403, ""}});
    Impl().HandleInviteJoinGroup(zqsys::Utf8ToWide(kGroup), true, Record());
    Impl().HandleInviteJoinGroup(zqsys::Utf8ToWide(kGroup), true, Record());
    Settle();
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 50022403}));
    EXPECT_TRUE(Impl().groups.empty());

    // No answer in time.
    codes.clear();
    peer.Silence("PGSearchGroup");
    peer.Silence("PGHandleInviteJoinGroup");
    Impl().SearchGroupById(7, RecordSearch());
    Impl().HandleInviteJoinGroup(zqsys::Utf8ToWide(kGroup), false, Record());
    ASSERT_TRUE(TimeOutUntil([&] { return codes.size() == 2; }));
    // The two time-outs may come in either order, so the codes are sorted before they are
    // compared.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int32_t>{50022002, 50042002}));
    const std::wstring logged = log.Finish();
    EXPECT_NE(logged.find(L"调用失败"), std::wstring::npos);
    EXPECT_NE(logged.find(L"通信超时或失败"), std::wstring::npos);
}

}  // namespace
}  // namespace zqbiz
