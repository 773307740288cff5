// Single sign-on against an HTTPS test server trusted through the test CA, and the login manager's credentials.
#include <gtest/gtest.h>
#include <qwininet.h>

#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ServiceKeys.h"
#include "tests/support/TestTls.h"
#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/sys/crypto/CryptoSettings.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::HttpRecordedRequest;
using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;
using quillo::test::ServiceKeys;
using quillo::test::TestTls;

const char kFirstStage[] = "e53e230f35ee1f058832fec639bce320e95a6ebf";   // SHA-1 of "secret"
const char kSecondStage[] = "f92ee68e01371e941de6e430c3a76eee407b1e54";  // with user id 288651234

// The kernel attribute k-1 differs from the cookie value that the sign-on test sends, so that the
// test can tell which source filled which field. Two credentials are listed so that the one for
// the main domain and the one for a further host can be checked apart.
const char kSignedOn[] =
    "<results><user uri=\"sip:916098834@qlp.example.cn;p=5166\" mobile-no=\"13800000001\" user-status=\"101\" "
    "user-id=\"288651234\"><credentials kernel=\"k-1\"><credential domain=\"quillo.test\" c=\"main+c\"/>"
    "<credential domain=\"www.quillo.test\" c=\"w=2\"/></credentials></user></results>";

// Each test talks to its own HTTPS server and collects the completion codes of the step in codes.
// The agents are locals of the test bodies, so they are gone before codes, which their callbacks
// write to through this.
class SsiManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The CA file and the deployment settings are set through free functions, not on an agent,
        // so they outlast the test object. TearDown has to put both back, or the next test would
        // run with them.
        WinInetSetExtraCaFile(TestTls::Get().CaFile());
        TDeploymentSettings deployment;
        deployment.domain = L"quillo.test";
        // The semicolon list goes into the domains field of the form as one encoded value, so ";"
        // shows up as %3B and "." as %2E in the expected bodies.
        deployment.ssiDomains = L"quillo.test;www.quillo.test;im.quillo.test";
        SetDeploymentSettings(deployment);
    }
    void TearDown() override {
        WinInetSetExtraCaFile("");
        SetDeploymentSettings(TDeploymentSettings());
    }

    // An agent without user id or connection, signing in, pointed at the server.
    void Prepare(AgentHarness& agent, const std::string& path = "/ssiapp/signin.aspx") {
        // This entry is where the step takes its address from. The test with addresses that are
        // not https writes over the same entry after calling Prepare.
        agent.Manager().GetConfigurationManager().GetSet().servers.SetAt(CServersConfiguration::SsiAppSignInV2,
                                                                          zqsys::Utf8ToWide(server.Url(path)));
        // The id must start out empty so that the value checked after a sign-on can only have come
        // from the reply.
        agent.Manager().GetUserManager().GetUser()->SetUserId(L"");
        AccountRecord record;
        record.id = L"916098834";
        record.idType = 1;
        // The record holds the first-stage digest as hex text, not the password. A record without
        // internal id sends this value as v4digest with type 1.
        record.password = zqsys::Utf8ToWide(kFirstStage);
        Login(agent).SetAccount(record);
        // The state matters to Start: with a known ssic it completes without a request only while
        // signing in.
        Login(agent).SetLoginState(LoginStateSigningIn);
    }
    static CLoginManager& Login(AgentHarness& agent) { return agent.Manager().GetLoginManager(); }
    static CSsiManager& Ssi(AgentHarness& agent) { return agent.Manager().GetSsiManager(); }

    void Answer(int status, const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {}) {
        // The handler runs after Answer has returned, so status, body and headers are captured by
        // value. It stays in place for later requests too, until another handler is set.
        server.SetHandler([=](const HttpRecordedRequest&) {
            HttpScriptedReply reply = HttpScriptedReply::Body(body);
            reply.status = status;
            reply.reason = status == 200 ? "OK" : "Error";
            reply.headers = headers;
            reply.headers.emplace_back("Content-Type", "text/xml");
            return reply;
        });
    }

    // Starts the step and pumps until it completed (or the time ran out); the codes it reported.
    std::vector<int> Start(AgentHarness& agent, int expected = 1) {
        // Clearing first lets a test call Start again and see only the codes of the new step. With
        // expected 0 the first pump ends at once and only the 50 ms remain, which suits steps that
        // wait for a verification code. That second pump is also what catches a completion
        // reported twice.
        codes.clear();
        Ssi(agent).Start([this](const CAsyncResult& r) { codes.push_back(r.code); }, Login(agent).GetAccount());
        AgentHarness::Pump([&] { return codes.size() >= static_cast<size_t>(expected); }, 10000);
        AgentHarness::Pump([] { return false; }, 50);  // nothing more arrives
        return codes;
    }

    CProcessContext context;
    HttpTestServer server{{}, TestTls::Get().ServerContext()};
    std::vector<int> codes;
};

// The form is built directly, without any request. Id type 1 sends the id as sid, type 2 sends the
// mobile number as mobileno, and type 0 sends the id as mobileno. A record with an internal id
// gets digest type 2, one without gets type 1.
TEST_F(SsiManagerTest, TheFormCarriesIdentityDigestAndVerificationFieldsEncoded) {
    AgentHarness agent(context, {}, false);
    struct Case {
        int16_t idType;
        const wchar_t* internalId;
        const wchar_t* algorithm;
        const wchar_t* expected;
    } cases[] = {
        {1, L"", L"", L"domains=quillo%2Etest%3Bwww%2Equillo%2Etest%3Bim%2Equillo%2Etest&sid=a%26b%3Dc&v4digest-type=1&v4digest=d1"},
        {2, L"7", L"", L"domains=quillo%2Etest%3Bwww%2Equillo%2Etest%3Bim%2Equillo%2Etest&mobileno=138&v4digest-type=2&v4digest=d1"},
        {0, L"", L"", L"domains=quillo%2Etest%3Bwww%2Equillo%2Etest%3Bim%2Equillo%2Etest&mobileno=a%26b%3Dc&v4digest-type=1&v4digest=d1"},
        {1, L"", L"alg-1", L"domains=quillo%2Etest%3Bwww%2Equillo%2Etest%3Bim%2Equillo%2Etest&sid=a%26b%3Dc&v4digest-type=1&v4digest=d1"
                            L"&algorithm=alg%2D1&pid=p%2B1&pic=AB%26"},
    };
    // The pid and the picture code are passed in for each case, yet they appear only in the row
    // with an algorithm: without one, all three verification fields are left out. Values are
    // percent-encoded down to "-" and ".", so "p+1" becomes p%2B1 and "alg-1" becomes alg%2D1.
    for (const Case& c : cases) {
        AccountRecord record;
        record.id = L"a&b=c";
        record.mobile = L"138";
        record.idType = c.idType;
        record.internalId = c.internalId;
        record.password = L"d1";
        EXPECT_EQ(Ssi(agent).BuildSignInForm(L"p+1", L"AB&", record, c.algorithm), c.expected) << c.idType;
    }
    // Extra domains are appended to the configured ones inside the same domains value, here as
    // %3Bx%2Etest. The record has no password, and the digest field is still written, with nothing
    // after "=".
    Ssi(agent).GetImpl()->extraDomains = {L"x.test"};
    AccountRecord record;
    record.id = L"1";
    record.idType = 1;
    EXPECT_EQ(Ssi(agent).BuildSignInForm(L"", L"", record, L""),
              L"domains=quillo%2Etest%3Bwww%2Equillo%2Etest%3Bim%2Equillo%2Etest%3Bx%2Etest&sid=1&v4digest-type=1&v4digest=");
}

TEST_F(SsiManagerTest, ASignOnFillsIdentityCredentialsAndTheSecondStageDigest) {
    AgentHarness agent(context, {}, false);
    Prepare(agent);
    // The cookie carries the same kind of value as the kernel attribute in the body but with other
    // text, which decides the checks on both further down.
    Answer(200, kSignedOn, {{"Set-Cookie", "ssic=cookie-kernel; Path=/"}});
    EXPECT_EQ(Start(agent), std::vector<int>{0});

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(requests[0].body, std::string("domains=quillo%2Etest%3Bwww%2Equillo%2Etest%3Bim%2Equillo%2Etest&sid=916098834"
                                            "&v4digest-type=1&v4digest=") + kFirstStage);

    const AccountRecord& record = Login(agent).GetAccount();
    EXPECT_EQ(record.internalId, L"288651234");
    // The sign-on replaces the first-stage digest in the record by the second-stage one, computed
    // with the user id from the reply. Together with the internal id this is what turns the next
    // request into digest type 2.
    EXPECT_EQ(record.password, zqsys::Utf8ToWide(kSecondStage));
    EXPECT_EQ(record.mobile, L"13800000001");
    EXPECT_EQ(record.uri, L"sip:916098834@qlp.example.cn;p=5166");
    const CUser& user = *agent.Manager().GetUserManager().GetUser();
    EXPECT_EQ(user.GetUserId(), L"288651234");
    EXPECT_EQ(user.GetMobileNo(), L"13800000001");
    EXPECT_EQ(Login(agent).GetKernelCredential(), L"cookie-kernel");  // the cookie wins over the attribute
    // The attribute is kept here even though the cookie won for the login manager, so the two
    // values can differ after one sign-on.
    EXPECT_EQ(Ssi(agent).GetImpl()->ssic, L"k-1");
    // This is the credential listed for the deployment's own domain, quillo.test.
    EXPECT_EQ(Ssi(agent).GetSsicCookie(), L"main+c");
    EXPECT_EQ(Login(agent).GetCredentials().at(L"www.quillo.test"), L"w=2");

    // Known ssic while signing in: done at once, nothing sent.
    EXPECT_EQ(Start(agent), std::vector<int>{0});
    EXPECT_EQ(server.Requests().size(), 1u);
    // Signing in again (after a sign-out) sends the second-stage digest.
    Login(agent).SetLoginState(LoginStateOffline);
    // The ssic is still known, but the state is no longer signing in, so the shortcut does not
    // apply and a second request goes out.
    Start(agent);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_NE(server.Requests()[1].body.find(std::string("&v4digest-type=2&v4digest=") + kSecondStage),
              std::string::npos);
}

// An HTTP error ends the step with 10011000 plus the status, so 401 gives 10011401. A 200 whose
// body yields no usable user gives 10011001 instead. The id 4294967296 is 2^32, one more than 32
// bits hold, and is refused just like "12x". A 420 or 421 waits for a code only if its
// verification element is complete; the row without an algorithm ends at once.
TEST_F(SsiManagerTest, FailuresEndTheStepOnceWithTheirCodes) {
    struct Case {
        int status;
        std::string body;
        int code;
    } cases[] = {
        {401, "", 10011401},
        {404, "", 10011404},
        {421, "<results/>", 10011421},  // a demand without a usable verification element
        {420, "<results><verification type=\"p\"/></results>", 10011420},
        {200, "<results/>", 10011001},
        {200, "<results><user user-id=\"12x\"/></results>", 10011001},
        {200, "<results><user user-id=\"4294967296\"/></results>", 10011001},
        {200, "<results><user uri=\"not a uri\"/></results>", 10011001},
        {500, "", 10011500},
    };
    for (const Case& c : cases) {
        // Each case gets a new agent so that no state of an earlier step, such as a known ssic,
        // can change the outcome.
        AgentHarness agent(context, {}, false);
        Prepare(agent);
        Answer(c.status, c.body);
        EXPECT_EQ(Start(agent), std::vector<int>{c.code}) << c.status << " " << c.body;
        // A failed step must leave no part of an identity behind. An internal id left here would
        // make the next form claim a second-stage digest.
        EXPECT_TRUE(Login(agent).GetAccount().internalId.empty());
    }
}

TEST_F(SsiManagerTest, AnAddressThatIsNotHttpsSendsNothing) {
    for (const std::string address : {std::string(), std::string("http://127.0.0.1:1/ssiapp/signin.aspx")}) {
        AgentHarness agent(context, {}, false);
        Prepare(agent);
        // This replaces the server's address that Prepare has just stored. The step then ends with
        // the same code as a 200 reply without a usable user.
        agent.Manager().GetConfigurationManager().GetSet().servers.SetAt(CServersConfiguration::SsiAppSignInV2,
                                                                          zqsys::Utf8ToWide(address));
        EXPECT_EQ(Start(agent), std::vector<int>{10011001});
    }
    EXPECT_TRUE(server.Requests().empty());
}

// The first reply demands a verification, the test answers through SendSignIn, and the second
// reply completes the step through the callback that was given to Start.
TEST_F(SsiManagerTest, AVerificationDemandWaitsForTheCodeAndCompletesOnce) {
    AgentHarness agent(context, {}, false);
    Prepare(agent);
    std::vector<TLoginWeakPasswordEventArgs> demands;
    Ssi(agent).OnVerification.connect([&](const TLoginWeakPasswordEventArgs& a) { demands.push_back(a); });
    server.SetHandler([](const HttpRecordedRequest& request) {
        HttpScriptedReply reply;
        // The form carries pic only together with an algorithm, so its absence marks the first
        // request and its presence the repeated one.
        if (request.body.find("&pic=") == std::string::npos) {
            reply.status = 421;
            reply.body = "<results><verification algorithm=\"picc-A\" type=\"GeneralPic\" text=\"t\" tips=\"tip\"/>"
                         "</results>";
        } else {
            reply.body = kSignedOn;
        }
        reply.headers.emplace_back("Content-Type", "text/xml");
        return reply;
    });
    EXPECT_TRUE(Start(agent, 0).empty());
    ASSERT_TRUE(AgentHarness::Pump([&] { return !demands.empty(); }, 10000));
    EXPECT_EQ(demands[0].id, 1);
    EXPECT_EQ(demands[0].algorithm, L"picc-A");
    EXPECT_EQ(demands[0].type, L"GeneralPic");
    EXPECT_EQ(demands[0].tips, L"tip");
    // This flag tells the two demand statuses apart: 0 after a 421 as here, 1 after a 420 as in
    // the next test.
    EXPECT_EQ(demands[0].status420, 0);
    EXPECT_TRUE(codes.empty());

    // The algorithm has to be handed back from the demand, since a form built without it would
    // leave out the pid and the code.
    Ssi(agent).SendSignIn(L"pid-9", L"1234", Login(agent).GetAccount(), demands[0].algorithm);
    ASSERT_TRUE(AgentHarness::Pump([&] { return !codes.empty(); }, 10000));
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_NE(server.Requests().back().body.find("&algorithm=picc%2DA&pid=pid%2D9&pic=1234"), std::string::npos);
    Ssi(agent).CancelVerification();  // the step is over: nothing more
    AgentHarness::Pump([] { return false; }, 50);
    EXPECT_EQ(codes, std::vector<int>{0});
}

TEST_F(SsiManagerTest, CancellingAVerificationEndsTheStepWithItsStatus) {
    AgentHarness agent(context, {}, false);
    Prepare(agent);
    Answer(420, "<results><verification algorithm=\"a\" type=\"t\"/></results>");
    int demands = 0;
    Ssi(agent).OnVerification.connect([&](const TLoginWeakPasswordEventArgs& a) {
        ++demands;
        EXPECT_EQ(a.status420, 1);
    });
    Start(agent, 0);
    ASSERT_TRUE(AgentHarness::Pump([&] { return demands == 1; }, 10000));
    Ssi(agent).CancelVerification();
    // The second call finds the step already ended and must not report again. The codes are
    // compared without another pump, so the completion has to be reported by the time the call
    // returns.
    Ssi(agent).CancelVerification();
    EXPECT_EQ(codes, std::vector<int>{10011420});
}

// Input that cannot be used gives an empty string, not a digest of something else. The id must be
// digits alone and fit 32 bits: a sign, a leading blank, a trailing letter and 4294967296 are all
// refused.
TEST_F(SsiManagerTest, SecondStageDigestNeedsADecimalUserIdAndAHexDigest) {
    EXPECT_EQ(CSsiManager::SecondStageDigest(L"288651234", zqsys::Utf8ToWide(kFirstStage)),
              zqsys::Utf8ToWide(kSecondStage));
    for (const wchar_t* id : {L"", L"-1", L" 1", L"4294967296", L"1a"}) {
        EXPECT_EQ(CSsiManager::SecondStageDigest(id, zqsys::Utf8ToWide(kFirstStage)), L"") << id;
    }
    EXPECT_EQ(CSsiManager::SecondStageDigest(L"1", L"xyz"), L"");
    EXPECT_EQ(CSsiManager::SecondStageDigest(L"1", L""), L"");
}

TEST_F(SsiManagerTest, CredentialTokensAreFilledOnlyForTheirOwnHosts) {
    AgentHarness agent(context, {}, false);
    Login(agent).GetImpl()->credentials = {{L"quillo.test", L"a b&c"}, {L"www.quillo.test", L"w"}};
    struct Case {
        const wchar_t* url;
        const wchar_t* expected;
    } cases[] = {
        {L"https://quillo.test/x?c=[c:quillo.test]", L"https://quillo.test/x?c=a+b%26c"},
        {L"https://API.Quillo.Test:8443/x?c=[c:quillo.test]", L"https://API.Quillo.Test:8443/x?c=a+b%26c"},
        {L"https://www.quillo.test/?a=[c:www.quillo.test]&b=[c:quillo.test]", L"https://www.quillo.test/?a=w&b=a+b%26c"},
        {L"https://evilquillo.test/?c=[c:quillo.test]", L"https://evilquillo.test/?c=[c:quillo.test]"},
        {L"https://quillo.test.evil.example/?c=[c:quillo.test]", L"https://quillo.test.evil.example/?c=[c:quillo.test]"},
        {L"https://quillo.test@evil.example/?c=[c:quillo.test]", L"https://quillo.test@evil.example/?c=[c:quillo.test]"},
        {L"https://quillo.test/?c=[c:other.test]", L"https://quillo.test/?c=[c:other.test]"},
        {L"https://quillo.test/plain", L"https://quillo.test/plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(Login(agent).FillCredentialTokens(c.url), c.expected) << c.url;
}

TEST_F(SsiManagerTest, EncryptedCredentialsAreTakenAndTamperedOnesDropped) {
    AgentHarness agent(context, {}, false);
    const std::string key(32, '\x5a');
    const std::string iv = zqsys::HexToBytes(zqsys::crypto::GetCryptoSettings().credentialIvHex);
    // Values are encrypted first and then written as Base64, so they fit into an XML attribute.
    // The key is the one later stored as the session key, and the IV comes from the same settings
    // that the program uses.
    auto seal = [&](const std::string& plain) {
        return zqsys::Base64Encode(ServiceKeys::AesEncrypt(key, iv, plain));
    };
    std::string tampered = zqsys::Base64Decode(seal("wrong"));
    // The change is made on the decoded bytes so that the result is again valid Base64, and only
    // the decryption can notice it.
    tampered[tampered.size() - 1] ^= 0x55;
    const std::string text = "<credentials kernel=\"" + seal("kern") + "\"><credential domain=\"quillo.test\" c=\"" +
                             seal("main") + "\"/><credential domain=\"www.quillo.test\" c=\"" +
                             zqsys::Base64Encode(tampered) + "\"/><credential domain=\"x\"/></credentials>";
    zqsys::xml::CXmlDocument document;
    document.Parse(zqsys::Utf8ToWide(text));

    // Without a session key nothing decrypts.
    Login(agent).ParseCredentials(document.FirstChildElement(), true);
    EXPECT_TRUE(Login(agent).GetCredentials().empty());
    EXPECT_TRUE(Login(agent).GetKernelCredential().empty());

    agent.Sap().GetImpl()->sessionKey = key;
    Login(agent).ParseCredentials(document.FirstChildElement(), true);
    EXPECT_EQ(Login(agent).GetKernelCredential(), L"kern");
    EXPECT_EQ(Ssi(agent).GetImpl()->ssic, L"kern");
    EXPECT_EQ(Login(agent).GetCredentials(), (std::map<std::wstring, std::wstring>{{L"quillo.test", L"main"}}));
}

}  // namespace
}  // namespace zqbiz
