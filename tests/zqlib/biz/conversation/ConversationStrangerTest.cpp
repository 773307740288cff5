// Stranger conversations (the DivoIM queries and the service's DivoIM requests), capability OPTIONS and the two
// reports.
#include "tests/zqlib/biz/conversation/ConversationFixture.h"

#include <qwininet.h>
#include <wininet.h>

#include "tests/support/HttpTestServer.h"
#include "tests/support/TestTls.h"
#include "zqlib/biz/config/ConfigurationManager.h"

#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/protocol/qlp/QlpStreamParser.h"
#include "zqlib/protocol/web/WebRequestFactory.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

// Adds to the conversation fixture a nickname, which goes out in the SN header, and a record of
// the result code carried by each dialog status change.
class ConversationStrangerTest : public ConversationTest {
  protected:
    static constexpr const char* kOwn = "sip:916098834@qlp.example.cn;p=5166";

    void SetUp() override {
        // The base has to run first: it builds the agent whose user and signals are used in the
        // next lines.
        ConversationTest::SetUp();
        agent->Manager().GetUserManager().GetUser()->SetNickname(L"Me");
        links.emplace_back(Conversations().OnDialogStatusChanged.connect(
            [this](const CImDialogPtr&, const TDialogStatusChangedArgs& a) { codes.push_back(a.code); }));
    }
    // Builds an OPTIONS request as the service would push it. Q stays 1 O, so callers tell their
    // requests apart by the call id; the extra headers follow in the order given.
    static std::string Options(const std::string& from, int callId, const std::vector<std::string>& extra) {
        std::vector<std::string> headers = {"F: " + from, "I: " + std::to_string(callId), "Q: 1 O"};
        headers.insert(headers.end(), extra.begin(), extra.end());
        return ChatPeer::Request("O", "sip:916098834@qlp.example.cn", headers);
    }
    // Responses begin with the protocol version, so this is the number of answers the client has
    // sent on the main connection.
    size_t Answers() const { return main.Count("QLP/4.0"); }

    std::vector<int32_t> codes;
};

TEST_F(ConversationStrangerTest, AbilityQueryHasItsExactBytesAndItsResultCodes) {
    // The X value of the answer becomes the dialog's expires, checked as 90 below.
    main.Answer("O", "DivoIM", 200, {"X: 90"});
    const CImConversationPtr conversation = Conversations().OpenStrangerConversation(L"sip:900777@qlp.example.cn");
    ASSERT_TRUE(conversation);
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    ASSERT_TRUE(Pump([&] { return dialog->status == DialogEstablished; }));
    EXPECT_EQ(dialog->stranger, 1);
    EXPECT_EQ(dialog->expires, 90);
    EXPECT_EQ(main.Requests("O").at(0), std::string("O ") + kOwn + " QLP/4.0\r\nF: " + kOwn + "\r\nI: " +
                                            std::to_string(dialog->GetCallId()) +
                                            "\r\nQ: 1 O\r\nT: sip:900777@qlp.example.cn\r\nN: DivoIM\r\nSO: " + kOwn +
                                            "\r\nSN: Me\r\n\r\n");
    // The same address again sends nothing.
    EXPECT_EQ(Conversations().OpenStrangerConversation(L"sip:900777@qlp.example.cn"), conversation);
    // Time for a second query to arrive, so that the count of 1 shows the existing conversation
    // was reused without asking again.
    Settle();
    EXPECT_EQ(main.Count("O"), 1u);

    struct Case {
        int answer;  // 0: no answer
        int32_t code;
        int32_t status;
    };
    // A 200 gives code 0. Other answers are added to 30172000, so 202 gives 30172202 and leaves
    // the dialog setting up, while 403 gives 30172403 and closes it. No answer at all gives
    // 30172002 and closes it too.
    const std::vector<Case> cases = {
        {200, 0, DialogEstablished}, {202, 30172202, DialogSettingUp}, {403, 30172403, DialogClosed},
        {0, 30172002, DialogClosed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // One dialog serves all the cases, so the state that the last one left is put back before
        // the next query.
        dialog->status = DialogIdle;
        if (c.answer) {
            main.Answer("O", "DivoIM", c.answer);
        } else {
            main.Silence("O", "DivoIM");
        }
        // No case expects -1, so it marks a callback that has not run yet; 0 could not, being the
        // success code.
        int32_t completed = -1;
        Conversations().GetStrangerConversationAbility(dialog, [&](const CAsyncResult& r) { completed = r.code; });
        if (!c.answer) {
            // The query must be on its way before the clock jumps, or its time-out would be
            // counted from the later time.
            Settle();
            clock.Set(clock.Now() + 91'000);
        }
        ASSERT_TRUE(Pump([&] { return completed != -1; }, 8000));
        EXPECT_EQ(completed, c.code);
        EXPECT_EQ(dialog->status, c.status);
        // The status event has to carry the same code as the callback, so listeners and the caller
        // learn the same result.
        EXPECT_EQ(codes.back(), c.code);
    }
}

TEST_F(ConversationStrangerTest, PictureAnswerCarriesTheCodeAndRefusesQuotes) {
    main.Answer("O", "DivoIM", 202);
    const CImDialogPtr dialog = Conversations().OpenStrangerConversation(L"sip:900778@qlp.example.cn")->GetFirstDialog();
    ASSERT_TRUE(Pump([&] { return dialog->status == DialogSettingUp; }));
    int32_t completed = -1;
    Conversations().ValidateStrangerConversation([&](const CAsyncResult& r) { completed = r.code; }, L"ch-1", dialog,
                                                 L"k7p2");
    ASSERT_TRUE(Pump([&] { return completed != -1; }));
    // The answer's status is added to a base of its own here: 30162000 and 202 give 30162202. The
    // 202 that kept the query's dialog setting up closes it at this step.
    EXPECT_EQ(completed, 30162202);
    EXPECT_EQ(dialog->status, DialogClosed);
    // Index 0 is the ability query that opened the conversation. The picture answer follows it in
    // the same sequence, hence 2 O.
    const std::string answer = main.Requests("O").at(1);
    EXPECT_EQ(ChatPeer::Header(answer, "A"), "DivoIM algorithm=\"picc\",chid=\"ch-1\",response=\"k7p2\"");
    EXPECT_EQ(ChatPeer::Header(answer, "Q"), "2 O");

    // A quote in the typed code or the challenge id never reaches the header.
    dialog->status = DialogSettingUp;
    // Pasted in as it is, the first typed code would end the quoted response value and add a
    // parameter x to the header. The second pair tries the same through the challenge id.
    for (const auto& [challenge, typed] : std::vector<std::pair<std::wstring, std::wstring>>{
             {L"ch-1", L"a\",x=\"y"}, {L"ch\"", L"k7p2"}}) {
        completed = -1;
        Conversations().ValidateStrangerConversation([&](const CAsyncResult& r) { completed = r.code; }, challenge,
                                                     dialog, typed);
        // Checked without a Pump: the refusal calls back before ValidateStrangerConversation
        // returns. The unchanged count of 2 below confirms that no request left.
        EXPECT_EQ(completed, 30162001);
    }
    Settle();
    EXPECT_EQ(main.Count("O"), 2u);
    EXPECT_EQ(dialog->status, DialogClosed);
}

TEST_F(ConversationStrangerTest, TheServicesDivoImRequestsNeedItsAuthorization) {
    main.Answer("O", "DivoIM", 200);
    const std::string stranger = "sip:900779@qlp.example.cn";
    // Unauthorized: nothing changes and nothing is answered.
    PushMain(Options(stranger, 80, {"N: DivoIM", "SO: sip:relay@qlp.example.cn"}));
    // An A header is not enough by itself; auth has to be "server", as in the request that is
    // accepted next.
    PushMain(Options(stranger, 81, {"N: DivoIM", "A: DivoIM auth=\"client\""}));
    Settle();
    EXPECT_TRUE(Conversations().GetConversations().empty());
    EXPECT_EQ(Answers(), 0u);

    // Authorized, its event in capitals: a stranger conversation, established, with the relay's source.
    PushMain(Options(stranger, 82, {"N: DIVOIM", "A: DivoIM auth=\"server\"", "SO: sip:relay@qlp.example.cn",
                                    "SN: Dan", "X: 300"}));
    ASSERT_TRUE(Pump([&] { return Answers() == 1; }));
    ASSERT_EQ(Conversations().GetConversations().size(), 1u);
    const CImDialogPtr dialog = Conversations().GetConversations()[0]->GetFirstDialog();
    EXPECT_EQ(dialog->stranger, 1);
    EXPECT_EQ(dialog->status, DialogEstablished);
    EXPECT_EQ(dialog->source, L"sip:relay@qlp.example.cn");
    EXPECT_EQ(dialog->expires, 300);
    // The protocol layer drops received SN lines, so the wire's nickname never arrives.
    EXPECT_EQ(dialog->participants.at(0)->GetNickname(), L"");
    const std::string answer = main.Requests("QLP/4.0").at(0);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "QLP/4.0 200 OK");
    // The first answer belongs to call 82, which confirms that calls 80 and 81 were passed over
    // and not merely answered late.
    EXPECT_EQ(ChatPeer::Header(answer, "I"), "82");

    // Messages to the stranger carry the relay's source and the user's nickname.
    Conversations().SendImMessage(dialog, L"hello", 0, 0);
    // The source that the service gave is kept in the dialog and sent back as SO, in place of the
    // user's own address that the ability query carries.
    ASSERT_TRUE(Pump([&] { return main.Count("M") == 1; }));
    const std::string message = main.Requests("M").at(0);
    EXPECT_EQ(ChatPeer::Header(message, "SO"), "sip:relay@qlp.example.cn");
    EXPECT_EQ(ChatPeer::Header(message, "SN"), "Me");
    EXPECT_NE(message.find("\r\nN: DivoIM\r\n"), std::string::npos);

    // From a confirmed buddy the conversation is an ordinary one.
    PushMain(Options("sip:900002@qlp.example.cn;p=100002", 83, {"N: DivoIM", "A: DivoIM auth=\"server\""}));
    ASSERT_TRUE(Pump([&] { return Answers() == 2; }));
    ASSERT_EQ(Conversations().GetConversations().size(), 2u);
    EXPECT_EQ(Conversations().GetConversations()[1]->GetFirstDialog()->stranger, 0);

    // A request that does carry a source nickname names the new stranger with it.
    std::vector<std::shared_ptr<zqprotocol::qlp::CQlpRequest>> parsed;
    // The request is parsed from text and the nickname headers are added afterwards, since the
    // parser would drop them. It then goes straight to OnOptions, past the connection. Of the two
    // nicknames the first one, Eve, is used.
    zqprotocol::qlp::CQlpStreamParser parser;
    parser.OnRequest.connect([&](const auto& r) { parsed.push_back(r); });
    const std::string bytes =
        Options("sip:900780@qlp.example.cn", 84, {"N: DivoIM", "A: DivoIM auth=\"server\""});
    parser.Feed(bytes.data(), bytes.size());
    ASSERT_EQ(parsed.size(), 1u);
    parsed[0]->AddHeader(new zqprotocol::qlp::CQlpSourceNicknameHeader(L"Eve"));
    parsed[0]->AddHeader(new zqprotocol::qlp::CQlpSourceNicknameHeader(L"Second"));
    Impl().OnOptions(*parsed[0]);
    ASSERT_EQ(Conversations().GetConversations().size(), 3u);
    const CImDialogPtr named = Conversations().GetConversations()[2]->GetFirstDialog();
    EXPECT_EQ(named->stranger, 1);
    EXPECT_EQ(named->participants.at(0)->GetNickname(), L"Eve");
}

TEST_F(ConversationStrangerTest, CapabilityOptionsAreAnsweredWithWhatWasOffered) {
    // A chat bob opened on the main connection.
    PushMain(ChatPeer::Request("I", "sip:916098834@qlp.example.cn",
                               {"F: sip:900002@qlp.example.cn;p=100002", "I: 90", "Q: 1 I", "K: text/html-fragment"},
                               " s=session m=message "));
    ASSERT_TRUE(Pump([&] { return Answers() == 1; }));
    // The INVITE's call id finds the dialog. Its html offer has already set richText to 1, so the
    // first case below has a value to change.
    const CImDialogPtr dialog = Conversations().FindConversationByCallId(90)->GetFirstDialog();
    EXPECT_EQ(dialog->richText, 1);
    struct Case {
        std::vector<std::string> offered;
        bool answered;
        int32_t richText;
        // An empty string marks the file offer, whose answer is checked by its body and not by K
        // lines.
        std::string answer;  // the K lines of the answer
    };
    // The order of the cases matters: plain text sets richText to 0, html sets it back to 1, and
    // the file offer must leave that 1 alone. The second case also shows that the answer has its
    // own order, html, plain, multiparty, and does not repeat the order of the offer.
    const std::vector<Case> cases = {
        {{"K: text/plain"}, true, 0, "K: text/plain\r\n"},
        {{"K: multiparty", "K: text/html-fragment", "K: text/plain"},
         true,
         1,
         "K: text/html-fragment\r\nK: text/plain\r\nK: multiparty\r\n"},
        // A file offer is the file-share manager's: it answers with its own body, the dialog's text kind unchanged.
        {{"K: ShareContent", "K: text/plain"}, true, 1, ""},
    };
    // The INVITE used 1. The value is raised as the request is built, so the answer is compared
    // with cseq - 1.
    int cseq = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const size_t before = Answers();
        std::vector<std::string> headers = {"F: sip:900002@qlp.example.cn;p=100002", "I: 90",
                                            "Q: " + std::to_string(cseq++) + " O"};
        headers.insert(headers.end(), c.offered.begin(), c.offered.end());
        PushMain(ChatPeer::Request("O", "sip:916098834@qlp.example.cn", headers));
        Settle();
        ASSERT_EQ(Answers(), before + (c.answered ? 1 : 0));
        EXPECT_EQ(dialog->richText, c.richText);
        if (!c.answered) continue;
        const std::string answer = main.Requests("QLP/4.0").back();
        if (c.answer.empty()) {
            EXPECT_NE(answer.find("<share-content "), std::string::npos) << answer;
            continue;
        }
        EXPECT_EQ(answer, "QLP/4.0 200 OK\r\nF: sip:900002@qlp.example.cn;p=100002\r\nI: 90\r\nQ: " +
                              std::to_string(cseq - 1) + " O\r\n" + c.answer + "\r\n");
    }
}

TEST(ConversationReports, BodiesAreEncodedAndEscaped) {
    TContactReport contact;
    contact.sourceUri = L"sip:900777@qlp.example.cn";
    contact.content = L"广告 a&b";
    contact.description = L"x=y";
    contact.ss = L"ss1";
    // The type bits become a list of positions counted from 1: 0x01 gives 1 and 0x04 gives 3, so
    // the body has "1,3" with its comma encoded as %2C. With no bit set the Type field stays in
    // place, empty.
    contact.types = 0x01 | 0x04;
    EXPECT_EQ(ContactReportBody(contact),
              L"SourceUri=sip%3A900777%40qlp%2Eexample%2Ecn&Content=%E5%B9%BF%E5%91%8A%20a%26b&Type=1%2C3&SS=ss1"
              L"&Desc=x%3Dy");
    contact.types = 0;
    EXPECT_NE(ContactReportBody(contact).find(L"&Type=&SS="), std::wstring::npos);

    // The link report is XML, so its values are escaped as entities, and the & inside the address
    // becomes &amp;. The contact report is a form body and uses percent encoding of the UTF-8
    // bytes instead, dots included.
    TUrlReport url{L"sip:900777@qlp.example.cn", L"1", L"see <this> & that", L"http://x.example/?a=1&b=2"};
    EXPECT_EQ(UrlReportBody(url), L"<args><touri>sip:900777@qlp.example.cn</touri><tousertype>1</tousertype>"
                                  L"<msg>see &lt;this&gt; &amp; that</msg><url>http://x.example/?a=1&amp;b=2</url></args>");
}

TEST(ConversationReports, AnswersBecomeResultCodes) {
    using zqprotocol::web::THttpResponseResult;
    auto answer = [](int32_t resultCode, int32_t status, const std::wstring& text, uint32_t error = 0) {
        THttpResponseResult r;
        r.resultCode = resultCode;
        r.status = status;
        r.text = text;
        r.errorCode = error;
        return r;
    };
    struct Case {
        const char* name;
        THttpResponseResult result;
        int32_t contact;
        int32_t url;
    };
    // A contact report keeps the reason: 403 gives 30191403, an error code of -506 loses its sign
    // and gives 30191506, and an HTTP 500 without a body gives 30191500. An unreadable result
    // gives 30191001, a time-out 30191002 and other failures 1. A link report knows just 0 for
    // accepted and 1 for the rest.
    const std::vector<Case> cases = {
        {"accepted", answer(0, 200, L"<results status-code=\"200\" />"), 0, 0},
        {"refused", answer(0, 200, L"<results status-code=\"403\" />"), 30191403, 1},
        {"no results", answer(0, 200, L"<other />"), 30191001, 1},
        {"not XML", answer(0, 200, L"oops <"), 30191001, 1},
        {"time-out", answer(3, 0, L"", ERROR_INTERNET_TIMEOUT), 30191002, 1},
        {"HTTP 500 with -506", answer(2, 500, L"<results><error code=\"-506\" /></results>"), 30191506, 1},
        {"HTTP 500", answer(2, 500, L""), 30191500, 1},
        {"failed", answer(3, 0, L"", 12029), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContactReportCode(c.result), c.contact);
        EXPECT_EQ(UrlReportCode(c.result), c.url);
    }
}

TEST_F(ConversationStrangerTest, AContactReportWithoutItsApplicationFailsAtOnce) {
    int32_t completed = -1;
    Conversations().InformContact([&](const CAsyncResult& r) { completed = r.code; }, TContactReport{});
    // There is no Pump before this check, so the callback must have run inside InformContact
    // itself.
    EXPECT_EQ(completed, 30191001);
}

TEST_F(ConversationStrangerTest, ReportsCarryTheSessionCookieOnlyOverTls) {
    agent->Manager().GetLoginManager().SetSessionCredential(L"ssic-secret");
    // Lets the client accept the certificate of the local TLS server; without it the https cases
    // could not connect. The setting is not tied to this agent, so it is cleared at the end of the
    // test.
    WinInetSetExtraCaFile(TestTls::Get().CaFile());
    const auto accept = [](const HttpRecordedRequest&) {
        return HttpScriptedReply::Body("<results status-code=\"200\" />");
    };
    HttpTestServer plain(accept);
    HttpTestServer tls(accept, TestTls::Get().ServerContext());
    CHttpApplicationsConfiguration& apps = agent->Manager().GetConfigurationManager().GetSet().httpApplications;
    struct Case {
        const char* name;
        HttpTestServer* server;
        bool contact;
        int32_t code;  // a plain address fails the report at once, sending nothing
    };
    const Case cases[] = {
        {"contact report, http", &plain, true, 1},
        {"link report, http", &plain, false, 1},
        {"contact report, https", &tls, true, 0},
        {"link report, https", &tls, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = c.server->Requests().size();
        // Both entries point at the server of the current case, so whichever report is sent
        // reaches the server whose requests are counted.
        apps.SetAt(33, zqsys::Utf8ToWide(c.server->Url("/inform")));
        apps.SetAt(34, zqsys::Utf8ToWide(c.server->Url("/complain/")));
        // A list and not a single value, so that a callback that runs twice fails the comparison
        // with one code.
        std::vector<int32_t> completed;
        auto record = [&](const CAsyncResult& r) { completed.push_back(r.code); };
        if (c.contact) {
            Conversations().InformContact(record, TContactReport{L"sip:900777@qlp.example.cn", L"x", L"y", L"z", 1});
        } else {
            Conversations().InformUrl(record, TUrlReport{L"sip:900777@qlp.example.cn", L"1", L"m", L"http://x/"});
        }
        ASSERT_TRUE(Pump([&] { return !completed.empty(); }, 10000));
        // Keeps the loop going for another 50 ms after the first callback, long enough to catch a
        // second callback or a request sent after the failure was reported.
        Pump([] { return false; }, 50);
        EXPECT_EQ(completed, std::vector<int32_t>{c.code});
        const std::vector<HttpRecordedRequest> requests = c.server->Requests();
        // The servers are shared by two cases each, so the count is taken relative to the start of
        // the case: one more request over https, none over plain http.
        ASSERT_EQ(requests.size(), before + (c.code == 0 ? 1 : 0));
        if (c.code == 0) {
            EXPECT_EQ(requests.back().Header("Cookie"), "ssic=ssic-secret");
        }
    }
    WinInetSetExtraCaFile("");
}

}  // namespace
}  // namespace quillo::test
