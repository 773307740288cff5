// Navigation, the start-up client-config request and the picture and SMS code requests against an HTTPS test
// server trusted through the test CA.
#include <gtest/gtest.h>
#include <qwininet.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualDeadlineClock.h"
#include "tests/support/TestTls.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/http/HttpSettings.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::HttpRecordedRequest;
using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;
using quillo::test::kEventWaitMs;
using quillo::test::ManualDeadlineClock;
using quillo::test::TestTls;

// Mixes usable values with irregular ones, and the first test checks how each is handled: an
// unknown server key, an element without text, padding around a number, a word where a number
// belongs, a repeated score level, an empty phrase, and items that are incomplete or not accepted
// from navigation. The mobile-no-dist value is XML escaped inside an attribute, so it has to be
// parsed a second time.
const char kFullAnswer[] =
    "<config>"
    "<servers version=\"1\"><qlp-proxy>127.0.0.1:1</qlp-proxy><qlp-ssl-proxy>127.0.0.1:2</qlp-ssl-proxy>"
    "<http-tunnel>https://tunnel.test/ht</http-tunnel><no-such-key>x</no-such-key></servers>"
    "<service-no version=\"2\"><sms>1061</sms><rbt/></service-no>"
    "<parameters version=\"3\"><max-buddies> 500\t</max-buddies><max-blacklist>many</max-blacklist>"
    "<score-config><level value=\"1\" score=\"10\"/><level value=\"1\" score=\"20\"/><level value=\"2\" score=\"30\"/>"
    "</score-config><password-strength>L:6</password-strength></parameters>"
    "<hints version=\"4\"><user-busy>busy {0}</user-busy><addbuddy-phrases><p>hi</p><p/><p>there</p>"
    "</addbuddy-phrases></hints>"
    "<http-applications version=\"5\"><get-personal-blog-info>a</get-personal-blog-info>"
    "<get-contact-blog-info>b</get-contact-blog-info></http-applications>"
    "<client-config version=\"6\"><item key=\"score-faq-url\" value=\"https://faq.test\"/>"
    "<item key=\"enable-addressbook\"/><item key=\"get-pwd-url\" value=\"ignored\"/>"
    "<item key=\"mobile-no-dist\" value=\"&lt;r&gt;&lt;c&gt;&lt;d s=&quot;13800000000&quot; e=&quot;13899999999&quot;/&gt;"
    "&lt;/c&gt;&lt;/r&gt;\"/></client-config>"
    "<client version=\"7\"><install-uri size=\" 123\">https://dl.test/x.cab</install-uri>"
    "<pc-live-update value=\"on\"/></client>"
    "<services version=\"8\"><service id=\"1\"/></services>"
    "</config>";

class NavigationTest : public ::testing::Test {
  protected:
    // The test CA has to be known before the first request, or the TLS handshake with the test
    // server would fail. The address is set per test because the server picks its own URL.
    void SetUp() override {
        WinInetSetExtraCaFile(TestTls::Get().CaFile());
        global().appSettings.navigatorUrl = Wide(server.Url("/nav/getsystemconfig.aspx"));
    }
    // The CA file and the HTTP settings live outside the fixture, so they are put back here to
    // keep one test from affecting the next.
    void TearDown() override {
        WinInetSetExtraCaFile("");
        zqsys::http::SetHttpSettings(zqsys::http::THttpSettings());
    }

    static std::wstring Wide(const std::string& s) { return zqsys::Utf8ToWide(s); }
    CGlobalConfiguration& global() { return context.GetGlobalConfiguration(); }
    CConfigurationManager& Config(AgentHarness& agent) { return agent.Manager().GetConfigurationManager(); }

    // Fetches from url and pumps until the completion ran; the result code.
    int Fetch(AgentHarness& agent, const std::wstring& url, const std::function<void()>& whileWaiting = {}) {
        // No result expected in these tests is negative, so -1 can stand for a completion that has
        // not run yet.
        int code = -1;
        Config(agent).AsyncFetchNavigation(url, [&](const CAsyncResult& r) { code = r.code; });
        // Runs after the request has been started and before the pump takes over, which lets a
        // test act while the exchange is still open.
        if (whileWaiting) whileWaiting();
        EXPECT_TRUE(AgentHarness::Pump([&] { return code != -1; }, kEventWaitMs));
        return code;
    }
    int Fetch(AgentHarness& agent) { return Fetch(agent, global().appSettings.navigatorUrl); }

    void Answer(const std::string& body, int status = 200) {
        // Body and status are captured by value because the handler stays in the server after this
        // call returns and serves each request until it is replaced.
        server.SetHandler([body, status](const HttpRecordedRequest&) {
            HttpScriptedReply reply = HttpScriptedReply::Body(body);
            reply.status = status;
            reply.reason = status == 200 ? "OK" : "Error";
            return reply;
        });
    }

    CProcessContext context;
    HttpTestServer server{{}, TestTls::Get().ServerContext()};
};

TEST_F(NavigationTest, AnAnswerFillsTheModelsAndIsSavedWithItsAddress) {
    AgentHarness agent(context, {}, false);
    Answer(kFullAnswer);
    ASSERT_EQ(Fetch(agent), 0);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("Content-Type").rfind("text/xml", 0), 0u);
    // Each section sends the version it already holds. Nothing has been loaded yet, so all of them
    // are 0, which asks for full content.
    EXPECT_EQ(requests[0].body,
              "<config><user sid=\"916098834\" /><client type=\"PC\" version=\"4.0.0\" platform=\"W6.0\" />"
              "<servers version=\"0\" /><service-no version=\"0\" /><parameters version=\"0\" /><hints version=\"0\" />"
              "<http-applications version=\"0\" /><client-config version=\"0\" /><services version=\"0\" /></config>");

    const CConfigurationSet& set = Config(agent).GetSet();
    EXPECT_EQ(set.servers.GetVersion(), L"1");
    EXPECT_EQ(set.servers.GetQlpProxy(), L"127.0.0.1:1");
    EXPECT_EQ(set.servers.GetHttpTunnel(), L"https://tunnel.test/ht");
    EXPECT_TRUE(Config(agent).HasCachedNavigation());
    EXPECT_EQ(set.serviceNo.Get(L"sms"), L"1061");
    EXPECT_EQ(set.serviceNo.Get(L"rbt"), L"12590");  // no text: unchanged
    // The padding around 500 is ignored, while the unreadable "many" on the next field leaves its
    // default of 128 in place.
    EXPECT_EQ(set.parameters.maxBuddies, 500);
    EXPECT_EQ(set.parameters.maxBlacklist, 128);
    // Level 1 appears twice, with scores 10 and 20, and the first one is kept.
    EXPECT_EQ(set.parameters.scoreConfig, (std::map<int32_t, int32_t>{{1, 10}, {2, 30}}));
    EXPECT_EQ(set.parameters.passwordStrength, L"L:6");
    EXPECT_EQ(set.hints.Get(L"user-busy"), L"busy {0}");
    EXPECT_EQ(set.hints.addbuddyPhrases, (std::vector<std::wstring>{L"hi", L"there"}));
    // The personal and the contact blog elements both write to this one slot, so "b", which comes
    // later in the document, replaces "a".
    EXPECT_EQ(set.httpApplications.At(CHttpApplicationsConfiguration::PersonalBlogInfo), L"b");
    EXPECT_EQ(set.clientConfig.GetVersion(), L"6");
    EXPECT_EQ(set.clientConfig.Get(L"score-faq-url"), L"https://faq.test");
    EXPECT_EQ(set.clientConfig.Get(L"enable-addressbook"), L"");  // an item without value changes nothing
    EXPECT_EQ(set.clientConfig.Get(L"get-pwd-url"), L"");         // not a navigation key
    EXPECT_EQ(set.client.installSize, 123);
    EXPECT_EQ(set.client.installUri, L"https://dl.test/x.cab");
    EXPECT_EQ(set.client.liveUpdate, L"on");
    EXPECT_EQ(set.services.GetVersion(), L"8");
    // mobile-no-dist also reaches the process-wide copy.
    bool operatorNumber = false;
    // The number lies between 13800000000 and 13899999999, the range given in the answer, so the
    // lookup shows that the escaped inner XML was parsed.
    EXPECT_TRUE(global().IsKrvnMobileNo(L"13812345678", operatorNumber));
    EXPECT_TRUE(operatorNumber);

    const std::wstring saved = LoadUserDataFile(AgentHarness::kUserId, UserFileConfiguration);
    // The file records which navigation address it came from. Loading compares that with the
    // current address, so the attribute has to be saved with the content.
    EXPECT_NE(saved.find(L"Navigator-Url=\"" + global().appSettings.navigatorUrl + L"\""), std::wstring::npos);
    EXPECT_NE(saved.find(L"tunnel.test"), std::wstring::npos);

    // An account signed in by mobile number asks with its number.
    AccountRecord account = agent.Manager().GetLoginManager().GetAccount();
    // With idType 2 the request identifies the user by mobile-no in place of sid.
    account.idType = 2;
    account.mobile = L"13800138000";
    agent.Manager().GetLoginManager().SetAccount(account);
    ASSERT_EQ(Fetch(agent), 0);
    EXPECT_EQ(server.Requests().back().body.rfind("<config><user mobile-no=\"13800138000\" /><client ", 0), 0u);
}

TEST_F(NavigationTest, TheFreshAnswerWinsOverTheCacheAndCacheOnlyElementsStay) {
    AgentHarness agent(context, {}, false);
    Answer(kFullAnswer);
    ASSERT_EQ(Fetch(agent), 0);
    // This answer leaves out http-tunnel and most sections. What it contains replaces the stored
    // values, and the tunnel address from the first answer has to survive.
    Answer("<config><servers version=\"9\"><qlp-proxy>10.1.1.1:8080</qlp-proxy>"
           "<qlp-ssl-proxy>10.1.1.1:443</qlp-ssl-proxy></servers></config>");
    ASSERT_EQ(Fetch(agent), 0);
    const CConfigurationSet& set = Config(agent).GetSet();
    EXPECT_EQ(set.servers.GetQlpProxy(), L"10.1.1.1:8080");
    EXPECT_EQ(set.servers.GetVersion(), L"9");
    EXPECT_EQ(set.servers.GetHttpTunnel(), L"https://tunnel.test/ht");
    const std::wstring saved = LoadUserDataFile(AgentHarness::kUserId, UserFileConfiguration);
    EXPECT_NE(saved.find(L"10.1.1.1:8080"), std::wstring::npos);
    EXPECT_EQ(saved.find(L"127.0.0.1:1<"), std::wstring::npos);

    // A new agent starts from the saved copy.
    ASSERT_TRUE(Config(agent).ResetConfiguration());
    // The reset empties the models in memory, so the values read after the load below can only
    // come from the saved file.
    EXPECT_FALSE(Config(agent).HasCachedNavigation());
    ASSERT_TRUE(Config(agent).LoadUserNavigation());
    EXPECT_EQ(Config(agent).GetSet().servers.GetQlpProxy(), L"10.1.1.1:8080");
    // A copy of another navigation service is dropped.
    global().appSettings.navigatorUrl = L"https://nav.other.test/n";
    ASSERT_TRUE(Config(agent).ResetConfiguration());
    // A mismatched address is not an error: the load still returns true, but nothing is taken over
    // and the file is emptied.
    ASSERT_TRUE(Config(agent).LoadUserNavigation());
    EXPECT_FALSE(Config(agent).HasCachedNavigation());
    EXPECT_TRUE(LoadUserDataFile(AgentHarness::kUserId, UserFileConfiguration).empty());
}

TEST_F(NavigationTest, AnAnswerBeforeTheUserIdIsKnownWaitsForSavePending) {
    AgentHarness agent(context, {}, false);
    CLoginManager& login = agent.Manager().GetLoginManager();
    AccountRecord account = login.GetAccount();
    // The id is cleared in both the account record and the user object, so that neither can supply
    // a name for the file.
    account.internalId.clear();
    login.SetAccount(account);
    login.SetLoginState(LoginStateSigningIn);
    CUser& user = *agent.Manager().GetUserManager().GetUser();
    user.SetUserId(L"");
    Answer(kFullAnswer);
    // The fetch itself succeeds and fills the models; only the saving is put off until an id is
    // known.
    ASSERT_EQ(Fetch(agent), 0);
    EXPECT_TRUE(LoadUserDataFile(AgentHarness::kUserId, UserFileConfiguration).empty());
    EXPECT_FALSE(Config(agent).SavePendingNavigation());  // still no user id

    user.SetUserId(AgentHarness::kUserId);
    // Setting the id does not write anything by itself. The held answer reaches the file only
    // through this call, which also returns true when nothing is waiting.
    ASSERT_TRUE(Config(agent).SavePendingNavigation());
    EXPECT_NE(LoadUserDataFile(AgentHarness::kUserId, UserFileConfiguration).find(L"tunnel.test"),
              std::wstring::npos);
    EXPECT_TRUE(Config(agent).SavePendingNavigation());  // nothing left
}

TEST_F(NavigationTest, FailuresGiveTheirCodesAndTheCandidateIsTriedOnce) {
    AgentHarness agent(context, {}, false);
    struct Case {
        const char* name;
        HttpScriptedReply reply;
        int code;
    };
    HttpScriptedReply error = HttpScriptedReply::Body("");
    error.status = 503;
    // A bad status is added to a base, 11011000 + 503 = 11011503, while an unreadable answer ends
    // in 001 and a timeout in 002. An answer that parses but names no proxies has its own code,
    // 11013002. The password text in the second row is there for the log check in the loop.
    const Case cases[] = {
        {"status", error, 11011503},
        {"not xml", HttpScriptedReply::Body("not xml password=hunter2"), 11011001},
        {"no proxies", HttpScriptedReply::Body("<config><servers version=\"1\"><http-tunnel>t</http-tunnel></servers>"
                                               "</config>"),
         11013002},
        {"silence", HttpScriptedReply::Stall(), 11011002},
    };
    ManualDeadlineClock deadlines;
    for (const Case& c : cases) {
        quillo::test::LogCapture log;
        server.SetHandler([&c](const HttpRecordedRequest&) { return c.reply; });
        // The silent server holds the request until the deadline clock passes the exchange's deadline.
        const size_t before = server.Requests().size();
        auto expire = [&] {
            // The request must have reached the server before time moves on, so that the exchange
            // is open and its deadline already set.
            ASSERT_TRUE(AgentHarness::Pump([&] { return server.Requests().size() > before; }, kEventWaitMs));
            deadlines.Advance(zqsys::http::GetHttpSettings().exchangeDeadline + std::chrono::seconds(1));
        };
        // Only the stalled reply needs the clock moved; the other rows finish by themselves and
        // pass an empty function.
        const std::function<void()> whileWaiting = c.reply.stall ? std::function<void()>(expire) : nullptr;
        EXPECT_EQ(Fetch(agent, global().appSettings.navigatorUrl, whileWaiting), c.code) << c.name;
        // The answer's content must not show up in the log, not even when it can't be parsed.
        EXPECT_EQ(log.Finish().find(L"hunter2"), std::wstring::npos) << c.name;
    }
    EXPECT_EQ(Config(agent).GetSet().servers.GetHttpTunnel(), L"t");  // applied although incomplete

    // No answer at all.
    const std::wstring refused = L"https://127.0.0.1:" + std::to_wstring(quillo::test::UnusedLoopbackPort()) + L"/nav";
    EXPECT_EQ(Fetch(agent, refused), 11013001);

    // A failure of the primary address with a candidate: exactly one more request, to the candidate.
    Answer(kFullAnswer);
    const size_t before = server.Requests().size();
    global().appSettings.navigatorUrl = refused;
    global().appSettings.navigatorUrlCandidateIp = Wide(server.Url("/candidate"));
    EXPECT_EQ(Fetch(agent), 0);
    const auto requests = server.Requests();
    // The primary address points at the dead port and never reaches this server, so the one extra
    // request counted here is the candidate's.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, "/candidate");
    // A failing candidate is not retried.
    global().appSettings.navigatorUrlCandidateIp = refused + L"2";
    EXPECT_EQ(Fetch(agent), 11013001);
}

TEST_F(NavigationTest, TheStartUpRequestFillsTheGlobalClientConfig) {
    // The start-up request runs without an agent and uses the global request factory, which
    // therefore has to exist before the first fetch and is stopped at the end of the test.
    ASSERT_TRUE(global().InitGlobalWebRequestFactory());
    auto fetch = [&] {
        int code = -1;
        global().AsyncFetchClientConfig([&](const CAsyncResult& r) { code = r.code; });
        EXPECT_TRUE(AgentHarness::Pump([&] { return code != -1; }, 10000));
        return code;
    };
    // Text that isn't XML, a missing client-config and a wrong root element all end in one code.
    // So does the HTTP 500 below: here the status is not added to the code as it is for
    // navigation.
    for (const char* broken : {"nope", "<config/>", "<other><client-config/></other>"}) {
        Answer(broken);
        EXPECT_EQ(fetch(), 11012001) << broken;
    }
    Answer("x", 500);
    EXPECT_EQ(fetch(), 11012001);
    EXPECT_FALSE(global().clientConfigAvailable);

    Answer("<config><client-config version=\"3\"><item key=\"get-pwd-url\" value=\"https://pwd.test\"/>"
           "<item key=\"mobile-no-dist\" value=\"&lt;r&gt;&lt;c&gt;&lt;d s=&quot;15000000000&quot; "
           "e=&quot;15099999999&quot;/&gt;&lt;/c&gt;&lt;/r&gt;\"/></client-config></config>");
    EXPECT_EQ(fetch(), 0);
    const auto requests = server.Requests();
    // No user element is sent, because at start-up there is no account yet to identify.
    EXPECT_EQ(requests.back().body,
              "<config><client type=\"PC\" version=\"4.0.0\" platform=\"W6.0\" /><client-config version=\"0\" />"
              "</config>");
    // The start-up answer may set this key, although the same key is ignored when it arrives in a
    // navigation answer.
    EXPECT_EQ(global().clientConfig.Get(L"get-pwd-url"), L"https://pwd.test");
    EXPECT_EQ(global().clientConfig.GetVersion(), L"3");
    bool operatorNumber = false;
    EXPECT_TRUE(global().IsKrvnMobileNo(L"15000000001", operatorNumber));
    EXPECT_TRUE(operatorNumber);
    global().Stop();
}

TEST_F(NavigationTest, PictureAndSmsCodes) {
    AgentHarness agent(context, {}, false);
    CAccountManager& manager = agent.Manager();
    CServersConfiguration& servers = Config(agent).GetSet().servers;

    // No address: at once, nothing sent.
    int code = -1;
    // Without an address the completion runs inside the call, which is why the code can be checked
    // without pumping.
    manager.NavGetPicCode(L"a", [&](const CAsyncGetPicCodeResult& r) { code = r.code; });
    EXPECT_EQ(code, 25031001);
    manager.NavGetSmsCode(L"s", L"c", L"m", [&](const CAsyncResult& r) { code = r.code; });
    EXPECT_EQ(code, 25041001);
    EXPECT_TRUE(server.Requests().empty());

    servers.SetByKey(L"get-pic-code", Wide(server.Url("/pic")));
    servers.SetByKey(L"apply-sub-service", Wide(server.Url("/sms")));
    // An empty picture counts as a failure, with the same code as a missing address, while an
    // answer without the certificate element gives plain 1. Unreadable text ends in 001, and a bad
    // status is added to its base: 25021000 + 500 = 25021500.
    struct PicCase {
        int status;
        const char* body;
        int code;
        const wchar_t* picture;
    } pics[] = {
        {200, "<results><pic-certificate id=\"77\" pic=\"iVBOR\"/></results>", 0, L"iVBOR"},
        {200, "<results><pic-certificate id=\"77\" pic=\"\"/></results>", 25031001, L""},
        {200, "<results/>", 1, L""},
        {200, "garbage", 25021001, L""},
        {500, "", 25021500, L""},
    };
    for (const PicCase& c : pics) {
        Answer(c.body, c.status);
        CAsyncGetPicCodeResult seen;
        seen.code = -1;
        manager.NavGetPicCode(L"a b&c=d", [&](const CAsyncGetPicCodeResult& r) { seen = r; });
        ASSERT_TRUE(AgentHarness::Pump([&] { return seen.code != -1; }, 10000));
        EXPECT_EQ(seen.code, c.code) << c.body;
        EXPECT_EQ(seen.picture, c.picture);
        if (c.code == 0) {
            EXPECT_EQ(seen.sessionId, L"77");
        }
    }
    std::string target = server.Requests().back().target;
    // Hex digits in percent escapes may be upper or lower case, so the target is lowered before
    // the comparison. The space has to become "+", "&" becomes "%26" and "=" becomes "%3d", or the
    // argument would split into several parameters.
    for (char& c : target) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(target, "/pic?algorithm=a+b%26c%3dd");

    // For a 403 the error code in the body wins over the status, with its sign dropped: -401 gives
    // 25041000 + 401 = 25041401. Without a body the status is used, and the 400 row keeps its
    // status despite the -7 in its body.
    struct SmsCase {
        int status;
        const char* body;
        int code;
    } sms[] = {
        {200, "", 0},
        {403, "<results><error code=\"-401\"/></results>", 25041401},
        {403, "", 25041403},
        {400, "<results><error code=\"-7\"/></results>", 25041400},
    };
    for (const SmsCase& c : sms) {
        Answer(c.body, c.status);
        code = -1;
        manager.NavGetSmsCode(L"id&1", L"x=y", L"138 001", [&](const CAsyncResult& r) { code = r.code; });
        ASSERT_TRUE(AgentHarness::Pump([&] { return code != -1; }, 10000));
        EXPECT_EQ(code, c.code) << c.body;
    }
    const auto last = server.Requests().back();
    EXPECT_EQ(last.method, "POST");
    std::string body = last.body;
    for (char& c : body) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each of the three values contains a character that has a meaning in form data, so a field
    // left unescaped would change the body.
    EXPECT_EQ(body, "piccertsessionid=id%261&piccertcode=x%3dy&mobileno=138+001");
    EXPECT_EQ(last.Header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

TEST_F(NavigationTest, PersonalInfoOverTheWebSendsTheCredentialOnlyOverHttps) {
    AgentHarness agent(context, {}, false);
    agent.Manager().GetLoginManager().SetSessionCredential(L"ssic-secret");
    CUserManager& users = agent.Manager().GetUserManager();
    CHttpApplicationsConfiguration& apps = Config(agent).GetSet().httpApplications;
    // The edit is made on a copy. The account's own user must keep its old nickname until the
    // server has confirmed the change.
    CUser values(*users.GetUser());
    values.SetNickname(L"Web");
    auto update = [&] {
        int code = -1;
        users.UpdatePersonalInfoOverWeb(values, [&](const CAsyncResult& r) { code = r.code; });
        EXPECT_TRUE(AgentHarness::Pump([&] { return code != -1; }, 10000));
        return code;
    };
    // A missing address and a plain http address are both refused with the same code before
    // anything is sent, so the credential cannot travel unencrypted.
    for (const std::wstring& url : {std::wstring(), L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/p"}) {
        apps.SetAt(CHttpApplicationsConfiguration::SetPersonalInfo, url);
        EXPECT_EQ(update(), 20021001);
    }
    EXPECT_TRUE(server.Requests().empty());

    apps.SetAt(CHttpApplicationsConfiguration::SetPersonalInfo, Wide(server.Url("/p")));
    Answer("<results><personal version=\"3\" nickname=\"Web\"/></results>");
    EXPECT_EQ(update(), 0);
    const auto sent = server.Requests().back();
    EXPECT_EQ(sent.Header("Cookie"), "ssic=ssic-secret");
    // Although the copy holds the complete user, only the changed nickname is sent.
    EXPECT_EQ(sent.body, "<args><userinfo><personal nickname=\"Web\" /></userinfo></args>");
    EXPECT_EQ(users.GetUser()->GetNickname(), L"Web");
    Answer("", 502);
    // The status is added to the base, 20011000 + 502 = 20011502, while a successful answer with
    // the wrong root element ends in 001.
    EXPECT_EQ(update(), 20011502);
    Answer("<other/>");
    EXPECT_EQ(update(), 20011001);
}

}  // namespace
}  // namespace zqbiz
