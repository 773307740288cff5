// The web half over raw HTTP and HTTPS: navigation, the connection test, single sign-on with its digests and
// verification, picture and SMS codes, the tunnel, and malformed heads, forms and bodies refused while another
// client is served.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tests/sim/SimFixture.h"

namespace quillo::sim::test {
namespace {

// Adds nothing to SimFixture; it only gives these tests a suite name of their own. Web, SignOn,
// StartService, the service and its endpoints all come from the base.
class SimWebTest : public SimFixture {};

// Asks for every section at version 0, and the navigation test expects version 1 back for the
// sections it looks at. The keep-alive test also sends this body and takes its Content-Length from
// it.
const char kNavigationBody[] =
    "<config><user mobile-no=\"13800000001\"/><client type=\"PC\" version=\"4.0.0\" platform=\"W6.0\"/>"
    "<servers version=\"0\"/><service-no version=\"0\"/><parameters version=\"0\"/><hints version=\"0\"/>"
    "<http-applications version=\"0\"/><client-config version=\"0\"/><services version=\"0\"/></config>";

// The identity goes in verbatim as a ready key=value pair and nothing is percent-encoded, so a
// caller can pass "sid=900001" or "mobileno=13800000001". The three domains in the list are the
// ones the golden answer returns one credential each for, in this order.
std::string Form(const std::string& identity, const std::string& type, const std::string& digest) {
    return "domains=example.com;example.net;example.org&" + identity + "&v4digest-type=" + type +
           "&v4digest=" + digest;
}

TEST_F(SimWebTest, NavigationPointsAtTheListenersOverBothSchemesAndTakesSeedOverrides) {
    // The same answer is expected whichever scheme the request came by: the sign-on and tunnel
    // addresses are https even when the client asked over plain HTTP.
    for (bool tls : {true, false}) {
        RawClient web = Web(tls);
        ASSERT_TRUE(web.Connected());
        const HttpAnswer answer = web.Http("POST", "/nav/getsystemconfig.aspx", kNavigationBody,
                                           {"Content-Type: text/xml"});
        ASSERT_EQ(answer.status, 200);
        const std::string& body = answer.body;
        EXPECT_NE(body.find("<qlp-proxy>127.0.0.1:" + std::to_string(endpoints.qlpPort) + "</qlp-proxy>"),
                  std::string::npos);
        EXPECT_NE(body.find("<qlp-ssl-proxy>127.0.0.1:" + std::to_string(endpoints.qlpAltPort) + "</qlp-ssl-proxy>"),
                  std::string::npos);
        const std::string web443 = "https://127.0.0.1:" + std::to_string(endpoints.httpsPort);
        EXPECT_NE(body.find("<ssi-app-sign-in-v2>" + web443 + "/ssiapp/signin.aspx</ssi-app-sign-in-v2>"),
                  std::string::npos);
        EXPECT_NE(body.find("<http-tunnel>" + web443 + "/ht/sd.aspx</http-tunnel>"), std::string::npos);
        EXPECT_NE(body.find("<service-no version=\"1\">"), std::string::npos);
        // With the demo seed the section is present but has no items. The seed set up further down
        // puts one item in it.
        EXPECT_NE(body.find("<client-config version=\"1\"></client-config>"), std::string::npos);
    }
    // The overrides reach the service only through StartService, so the client is created after
    // that call and not reused from the loop above.
    TSimSeed seed = DemoSeed();
    seed.service.servers["qlp-proxy"] = "127.0.0.1:1";
    seed.service.clientConfig["mobile-no-dist"] = "<c><d s=\"1\"/></c>";
    StartService(seed);
    RawClient web = Web();
    const HttpAnswer answer = web.Http("POST", "/nav/getsystemconfig.aspx",
                                       "<config><servers version=\"0\"/><client-config version=\"0\"/></config>");
    EXPECT_NE(answer.body.find("<qlp-proxy>127.0.0.1:1</qlp-proxy>"), std::string::npos);
    // The seed holds raw XML, but the answer carries it as an attribute value, so its markup must
    // come back escaped: <c> becomes &lt;c&gt; and each quote becomes &quot;. Unescaped, it would
    // break the surrounding document.
    EXPECT_NE(answer.body.find("<client-config version=\"1\"><item key=\"mobile-no-dist\" "
                               "value=\"&lt;c&gt;&lt;d s=&quot;1&quot;/&gt;&lt;/c&gt;\"/></client-config>"),
              std::string::npos)
        << answer.body;
    // The request named only servers and client-config, and a section that was not asked for must
    // be left out of the answer.
    EXPECT_EQ(answer.body.find("<service-no"), std::string::npos);
    EXPECT_EQ(web.Http("GET", "/test").status, 200);
}

TEST_F(SimWebTest, SignOnChecksBothDigestStages) {
    // The first-stage digest is made from the password. The second stage below is made from this
    // digest and the numeric user id, so step1 is kept for both.
    const std::string step1 = Step1("demo-pass-1");
    HttpAnswer answer = SignOn(Form("sid=900001", "1", step1));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(XmlAttribute(answer.body, "user", "user-id"), "100001");
    // The address joins both identifiers: the sid 900001 stands before the domain and the user id
    // 100001 after "p=".
    EXPECT_EQ(XmlAttribute(answer.body, "user", "uri"), "sip:900001@example.com;p=100001");
    EXPECT_EQ(XmlAttribute(answer.body, "user", "mobile-no"), "13800000001");
    const std::string kernel = XmlAttribute(answer.body, "credentials", "kernel");
    EXPECT_EQ(kernel.size(), 40u);
    // The cookie carries the same kernel value as the body. Header names are looked up in lower
    // case.
    EXPECT_EQ(answer.headers["set-cookie"], "ssic=" + kernel + "; Path=/; Secure; HttpOnly");
    EXPECT_NE(answer.body.find("<credential domain=\"example.net\" c=\""), std::string::npos);

    // The second stage, by mobile number; upper-case hex is the same digest.
    std::string step2 = Step2(step1, 100001);
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char may hold.
    for (char& c : step2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(SignOn(Form("mobileno=13800000001", "2", step2)).status, 200);

    // The statuses separate three kinds of refusal: 401 for a known user with a digest that does
    // not match, 404 for an identity that no user has, and 400 for a form that is itself
    // unacceptable, such as digest type 3 or two identities at once.
    const struct {
        std::string form;
        int status;
    } cases[] = {
        {Form("sid=900001", "1", Step1("wrong")), 401},
        {Form("sid=900001", "2", step1), 401},                   // a first stage sent as the second
        {Form("sid=999999", "1", step1), 404},
        {Form("mobileno=13999999999", "1", step1), 404},
        {Form("sid=900001", "3", step1), 400},
        {"sid=900001&v4digest-type=1", 400},                      // no digest
        {"sid=900001&mobileno=1&v4digest-type=1&v4digest=1", 400},  // two identities
        {"sid=%zz&v4digest-type=1&v4digest=1", 400},              // a bad escape
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SignOn(c.form).status, c.status) << c.form;
    }
    // Sign-on is served over HTTPS only.
    RawClient plain = Web(false);
    // This form got 200 over HTTPS at the top of the test, so the scheme alone accounts for the
    // 403.
    EXPECT_EQ(plain.Http("POST", "/ssiapp/signin.aspx", Form("sid=900001", "1", step1)).status, 403);
}

TEST_F(SimWebTest, SignOnVerificationTakesTheServicesCodeOnceAndDemandsAgainOnAWrongOne) {
    // The digest is right for this user, so the 421 answers below come from the verification step
    // and not from the password check. The same form is reused throughout with the picture fields
    // appended.
    const std::string form = Form("sid=900002", "1", Step1("demo-pass-2"));
    HttpAnswer answer = SignOn(form);
    ASSERT_EQ(answer.status, 421);
    EXPECT_EQ(XmlAttribute(answer.body, "verification", "algorithm"), "picc-ChangeIP");
    EXPECT_EQ(XmlAttribute(answer.body, "verification", "type"), "GeneralPic");

    RawClient web = Web();
    const HttpAnswer picture = web.Http("GET", "/nav/getpiccode.aspx?algorithm=picc-ChangeIP");
    ASSERT_EQ(picture.status, 200);
    const std::string pid = XmlAttribute(picture.body, "pic-certificate", "id");
    const std::string bmp = FromBase64(XmlAttribute(picture.body, "pic-certificate", "pic"));
    // "BM" is the two-byte signature that opens a BMP file, so this checks both the Base64
    // decoding and the image format.
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // The test does not read the image; it asks the service for the code of the picture it issued
    // last. The call therefore has to come before another picture is fetched.
    const std::string code = service->LastPictureCode();
    ASSERT_EQ(code.size(), 4u);

    // Picks a four-digit answer that is sure to differ: "0000" normally, or "1111" if the real
    // code happens to be "0000".
    const std::string wrong = code == "0000" ? "1111" : "0000";
    EXPECT_EQ(SignOn(form + "&algorithm=picc-ChangeIP&pid=" + pid + "&pic=" + wrong).status, 421);
    // The picture was spent by the wrong answer: a new one is needed.
    EXPECT_EQ(SignOn(form + "&algorithm=picc-ChangeIP&pid=" + pid + "&pic=" + code).status, 421);
    // This picture is left unanswered. The id in pid2 and the code from LastPictureCode both
    // belong to the one fetched next, so the two still match.
    web.Http("GET", "/nav/getpiccode.aspx?algorithm=picc-ChangeIP");
    const std::string pid2 = XmlAttribute(web.Http("GET", "/nav/getpiccode.aspx?algorithm=picc-ChangeIP").body,
                                          "pic-certificate", "id");
    // The id and the code are both right here; only the algorithm differs from the one the picture
    // was issued for, and that is enough for a new demand.
    EXPECT_EQ(SignOn(form + "&algorithm=other&pid=" + pid2 + "&pic=" + service->LastPictureCode()).status, 421);
    const HttpAnswer p3 = web.Http("GET", "/nav/getpiccode.aspx?algorithm=picc-ChangeIP");
    const std::string pid3 = XmlAttribute(p3.body, "pic-certificate", "id");
    EXPECT_EQ(SignOn(form + "&algorithm=picc-ChangeIP&pid=" + pid3 + "&pic=" + service->LastPictureCode()).status,
              200);

    // A picture older than its lifetime is refused.
    const HttpAnswer p4 = web.Http("GET", "/nav/getpiccode.aspx?algorithm=picc-ChangeIP");
    const std::string pid4 = XmlAttribute(p4.body, "pic-certificate", "id");
    // The code is saved before time moves on, so the sign-on below sends a matching id and code
    // and the picture's age is the only reason left to refuse it.
    const std::string code4 = service->LastPictureCode();
    Advance(std::chrono::seconds(301));
    EXPECT_EQ(SignOn(form + "&algorithm=picc-ChangeIP&pid=" + pid4 + "&pic=" + code4).status, 421);
}

TEST_F(SimWebTest, GoldenSignOnAnswerUnderAFixedRandomSource) {
    // The true argument selects the fixed random source, which makes the generated credentials
    // repeatable.
    StartService(DemoSeed(), true);
    const HttpAnswer answer = SignOn(Form("sid=900001", "1", Step1("demo-pass-1")));
    ASSERT_EQ(answer.status, 200);
    // The fixed source yields bytes that rise by 7: 01, 08, 0F and so on to 86, twenty bytes in
    // all. The example.net credential continues at 8D and wraps from FD to 04, and example.org
    // continues at 19. The expected text thus also fixes the order of the draws: an extra draw
    // before or between them would shift the later values.
    const std::string kernel = "01080F161D242B323940474E555C636A71787F86";
    EXPECT_EQ(answer.headers.at("set-cookie"), "ssic=" + kernel + "; Path=/; Secure; HttpOnly");
    // Compares the whole body, so a change in attribute order, spacing or credential order fails
    // here even if the XML means the same. The example.com credential repeats the kernel and takes
    // no random bytes of its own.
    EXPECT_EQ(answer.body,
              "<results><user uri=\"sip:900001@example.com;p=100001\" mobile-no=\"13800000001\" "
              "user-status=\"101\" user-id=\"100001\"><credentials kernel=\"" + kernel + "\">"
              "<credential domain=\"example.com\" c=\"" + kernel + "\"/>"
              "<credential domain=\"example.net\" c=\"8D949BA2A9B0B7BEC5CCD3DAE1E8EFF6FD040B12\"/>"
              "<credential domain=\"example.org\" c=\"1920272E353C434A51585F666D747B828990979E\"/>"
              "</credentials></user></results>");
}

TEST_F(SimWebTest, VerificationDemandOf420OnPolicy) {
    TSimSeed seed = DemoSeed();
    // The policy is set on the user who signs on without verification in the other tests. The
    // digest below is correct, so the 420, in place of the 421 that user 900002 gets, comes from
    // this setting.
    seed.users[0].verification.sso = "picture-420";
    StartService(seed);
    EXPECT_EQ(SignOn(Form("sid=900001", "1", Step1("demo-pass-1"))).status, 420);
}

TEST_F(SimWebTest, SmsCodeNeedsASolvedPictureCode) {
    RawClient web = Web();
    const HttpAnswer picture = web.Http("GET", "/nav/getpiccode.aspx?algorithm=picc-SMS");
    const std::string pid = XmlAttribute(picture.body, "pic-certificate", "id");
    const std::string code = service->LastPictureCode();
    // The answer sent is a single character, while the sign-on test shows that codes have four, so
    // it cannot match.
    HttpAnswer answer = web.Http("POST", "/nav/applysubservice.aspx",
                                 "PicCertSessionId=" + pid + "&PicCertCode=" + (code == "0000" ? "1" : "0") +
                                     "&MobileNo=13800000001");
    EXPECT_EQ(answer.status, 401);
    // The body repeats the HTTP status as a negative number.
    EXPECT_EQ(XmlAttribute(answer.body, "error", "code"), "-401");
    web.Http("GET", "/nav/getpiccode.aspx?algorithm=picc-SMS");
    const std::string pid2 = XmlAttribute(web.Http("GET", "/nav/getpiccode.aspx?algorithm=picc-SMS").body,
                                          "pic-certificate", "id");
    // The first picture was used up by the wrong attempt, so this one sends the id and code of a
    // freshly fetched picture.
    answer = web.Http("POST", "/nav/applysubservice.aspx",
                      "PicCertSessionId=" + pid2 + "&PicCertCode=" + service->LastPictureCode() +
                          "&MobileNo=13800000001");
    EXPECT_EQ(answer.status, 200);
    // Without an algorithm parameter no picture is issued.
    EXPECT_EQ(web.Http("GET", "/nav/getpiccode.aspx").status, 400);
}

TEST_F(SimWebTest, MalformedHeadsAndBodiesAreRefusedWhileAnotherClientIsServed) {
    // This connection is opened before the bad requests and used again after them, so the last
    // check shows that an existing client, not just a new one, is still served.
    RawClient keeper = Web(false);
    ASSERT_EQ(keeper.Http("GET", "/test").status, 200);
    // Some cases sit at a boundary. 1048577 is 1024 * 1024 + 1, one byte over 1 MiB, and gets 413
    // although no body follows, so the length in the head is enough to refuse it. "<conf" is
    // exactly the announced 5 bytes, so that request is complete and its 400 is about the XML, not
    // about missing data.
    const struct {
        std::string bytes;
        int status;
    } cases[] = {
        {"GET /test\r\n\r\n", 400},
        {"GET test HTTP/1.1\r\n\r\n", 400},
        {"GET /test HTTP/2.0\r\n\r\n", 400},
        {"GET /test HTTP/1.1\r\nNo-Colon\r\n\r\n", 400},
        {"GET /test HTTP/1.1\r\n Folded: x\r\n\r\n", 400},
        {"POST /test HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"POST /test HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST /test HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"POST /test HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", 413},
        {"GET /test HTTP/1.1\r\nX: " + std::string(17000, 'a') + "\r\n\r\n", 431},
        {"GET /nowhere HTTP/1.1\r\n\r\n", 404},
        {"POST /nav/getsystemconfig.aspx HTTP/1.1\r\nContent-Length: 5\r\n\r\n<conf", 400},
        {"GET /nav/getsystemconfig.aspx HTTP/1.1\r\n\r\n", 405},
    };
    for (const auto& c : cases) {
        // Each case gets its own connection, so bytes left over from one refused request cannot be
        // read as the start of the next.
        RawClient bad = Web(false);
        bad.Send(c.bytes);
        HttpAnswer answer;
        // Only the first 60 bytes are printed, which keeps the 17000-character header out of a
        // failure message.
        ASSERT_TRUE(bad.ReadHttp(answer)) << c.bytes.substr(0, 60);
        EXPECT_EQ(answer.status, c.status) << c.bytes.substr(0, 60);
    }
    EXPECT_EQ(keeper.Http("GET", "/test").status, 200);
}

TEST_F(SimWebTest, KeepAliveAndExpectContinue) {
    RawClient web = Web(false);
    // Only the head is sent at first. The body must wait until the interim 100 has been read,
    // otherwise the test would not show that the service answers the Expect header before it has
    // the body.
    web.Send("POST /nav/getsystemconfig.aspx HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
             std::to_string(std::string(kNavigationBody).size()) + "\r\n\r\n");
    HttpAnswer interim;
    ASSERT_TRUE(web.ReadHttp(interim));
    EXPECT_EQ(interim.status, 100);
    web.Send(kNavigationBody);
    HttpAnswer answer;
    ASSERT_TRUE(web.ReadHttp(answer));
    EXPECT_EQ(answer.status, 200);
    // The same connection serves the next request; Connection: close ends it after the answer.
    EXPECT_EQ(web.Http("GET", "/test", {}, {"Connection: close"}).status, 200);
    // The earlier requests left the connection open, so the close seen here follows from the
    // Connection header of the last one.
    EXPECT_TRUE(web.WaitClosed());
}

TEST_F(SimWebTest, TheWeatherApplicationAnswersALiveCredentialOverHttpsAndRecordsTheRegion) {
    // The kernel from this sign-on is the credential that the weather requests pass as the c
    // parameter.
    const HttpAnswer signOn = SignOn(Form("sid=900001", "1", Step1("demo-pass-1")));
    ASSERT_EQ(signOn.status, 200);
    const std::string kernel = XmlAttribute(signOn.body, "credentials", "kernel");
    const std::string path = "/gws/GetWeatherInfo.aspx";
    // In the first case the region is percent-encoded UTF-8 followed by %26x%3D1, which decodes to
    // "&x=1". The query must be split at "&" before it is decoded, or the region would be cut
    // short and a stray x parameter would appear.
    const struct {
        bool tls;
        std::string method;
        std::string query;
        int status;
    } cases[] = {
        {true, "GET", "?Region=%E5%8C%97%E4%BA%AC%26x%3D1&c=" + kernel, 200},
        {false, "GET", "?Region=x&c=" + kernel, 403},  // the credential travels over TLS only
        {true, "POST", "?Region=x&c=" + kernel, 405},
        {true, "GET", "?c=" + kernel, 400},
        {true, "GET", "?Region=x", 400},
        {true, "GET", "?Region=x&c=" + std::string(40, '0'), 401},
    };
    for (const auto& c : cases) {
        RawClient web = Web(c.tls);
        EXPECT_EQ(web.Http(c.method, path + c.query).status, c.status) << c.method << " " << c.query;
    }
    // Exactly one region is recorded, in decoded form. The refused requests with Region=x must
    // leave no trace.
    EXPECT_EQ(service->WeatherRegions(), std::vector<std::string>{"北京&x=1"});
    // The text set here is expected back unchanged, including its non-ASCII characters.
    service->SetWeather("<weather-info><weather><description>雪</description></weather></weather-info>");
    const HttpAnswer set = Web().Http("GET", path + "?Region=y&c=" + kernel);
    EXPECT_EQ(set.body, "<weather-info><weather><description>雪</description></weather></weather-info>");
}

TEST_F(SimWebTest, NoticesAndEndpointPushesNeedALiveRegistration) {
    // User 100001 can sign on but has not registered in this test, so there is nowhere to deliver
    // to. An unregistered user and an unknown one both give false.
    EXPECT_FALSE(service->PushSystemMessage("100001", "<msg id=\"1\"/>"));
    EXPECT_FALSE(service->PushEndpoints("100001", "pc-1", {{"pc-1", "PC", "1F"}}));
    EXPECT_FALSE(service->PushSystemMessage("no-such-user", "<msg id=\"1\"/>"));
}

TEST_F(SimWebTest, WebFaultRules) {
    // The 1 is how many times the rule applies: the first sign-on gets 500, and the same form sent
    // again gets its normal 200.
    service->AddFaultRule({ESimListener::Https, "/ssiapp/signin.aspx", "", "", 1, TSimFaultRule::Status, 500});
    EXPECT_EQ(SignOn(Form("sid=900001", "1", Step1("demo-pass-1"))).status, 500);
    EXPECT_EQ(SignOn(Form("sid=900001", "1", Step1("demo-pass-1"))).status, 200);
    service->AddFaultRule({ESimListener::Http, "/test", "", "", 1, TSimFaultRule::CloseAfterAnswer});
    RawClient once = Web(false);
    // With CloseAfterAnswer the full answer must still arrive before the connection ends, so the
    // status is checked first and the close after it.
    EXPECT_EQ(once.Http("GET", "/test").status, 200);
    EXPECT_TRUE(once.WaitClosed());
    service->AddFaultRule({ESimListener::Http, "", "", "", 0, TSimFaultRule::Close});
    RawClient plain = Web(false);
    // Uses Send, not Http, because the Close rule ends the connection and there is no answer to
    // wait for.
    plain.Send("GET /test HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(plain.WaitClosed());
    service->AddFaultRule({ESimListener::Https, "", "", "", 0, TSimFaultRule::Refuse});
    // Refuse takes effect earlier than Close: the client does not get as far as being connected,
    // so no request is sent.
    EXPECT_FALSE(Web(true).Connected());
}

// The tunnel: sessions by the Pragma marker and GUID, bodies of QLP messages and "SIPP", answers and pushes in
// the replies, the same QLP service as over TCP.
class SimTunnelTest : public SimFixture {
  protected:
    HttpAnswer Post(RawClient& web, const std::string& type, const std::string& guid, const std::string& body,
                    const std::string& ssic = {}) {
        return web.Http("POST", "/ht/sd.aspx?t=" + type + "&i=1", body,
                        {"User-Agent: OVT2.0/PC 4.0.0", "Cookie: ssic=" + ssic, "Pragma: QLPCLNT" + guid,
                         "Content-Type: application/oct-stream"});
    }
};

TEST_F(SimTunnelTest, RegistersThroughTheTunnelAndCarriesPushesInReplies) {
    RawClient web = Web();
    const std::string guid = "{7D3A1F52-94C6-4E0B-8A2D-5F1C6B9E0A47}";
    HttpAnswer answer = Post(web, "i", guid, "SIPP");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "SIPP");
    // The first registration request carries no credentials; its answer brings the challenge that
    // the second one has to solve.
    answer = Post(web, "s", guid, Request("R example.com QLP/4.0", {"F: 900001", "I: 1", "Q: 1 R"}) + "SIPP");
    ASSERT_EQ(answer.status, 200);
    // Cuts off the four characters of the closing "SIPP" so that only the QLP answer is split.
    auto messages = SplitQlp(answer.body.substr(0, answer.body.size() - 4));
    ASSERT_EQ(messages.size(), 1u);
    const std::string w = messages[0].headers["W"];
    const std::string key(32, 'k');
    // The W header supplies the RSA key and the nonce. The encrypted text is the nonce, then the
    // raw bytes of the second-stage digest, then the client's 32-character key. The digest must go
    // through FromHex first, as the bytes are joined and not their hex form.
    const std::string response =
        ToHex(RsaEncrypt(AuthField(w, "key"), AuthField(w, "nonce") + FromHex(Step2(Step1("demo-pass-1"), 100001)) + key),
              true);
    answer = Post(web, "s", guid,
                  Request("R example.com QLP/4.0",
                          {"F: 900001", "I: 1", "Q: 2 R",
                           "A: Digest algorithm=\"SHA1-sess-v4\",response=\"" + response + "\""},
                          RegisterBody()) +
                      Request("SUB example.com QLP/4.0", {"F: 900001", "I: 2", "Q: 1 SUB", "N: PresenceV4"}) +
                      "SIPP");
    ASSERT_EQ(answer.status, 200);
    messages = SplitQlp(answer.body);
    ASSERT_EQ(messages.size(), 3u);  // 200 REGISTER, 200 SUB, one presence batch
    EXPECT_EQ(messages[0].startLine, "QLP/4.0 200 OK");
    EXPECT_EQ(messages[1].headers["Q"], "1 SUB");
    EXPECT_EQ(messages[2].headers["N"], "PresenceV4");
    EXPECT_TRUE(service->IsRegistered("100001"));

    // The service cannot send into the tunnel unasked, so the notice waits for the next post. A
    // body of just "SIPP" is enough to collect it.
    service->SendDeregistered("100001");
    answer = Post(web, "s", guid, "SIPP");
    messages = SplitQlp(answer.body);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].headers["N"], "registration");

    EXPECT_EQ(Post(web, "d", guid, "").status, 200);
    EXPECT_EQ(Post(web, "s", guid, "SIPP").status, 405);
    // The session has already been ended, yet the count is 1: it counts sessions opened, not
    // sessions alive, and the refused post after "d" did not add one.
    EXPECT_EQ(service->Counters().tunnelSessions, 1);
}

TEST_F(SimTunnelTest, RefusesBadRequestsAndEndsIdleSessions) {
    RawClient web = Web();
    const std::string guid = "0123-abcd";
    EXPECT_EQ(Post(web, "s", "never-announced", "SIPP").status, 400);  // not a GUID
    // This id is well formed, being hex digits and a hyphen, but no "i" post announced it. Hence
    // 405 for an unknown session, where the malformed id above gets 400.
    EXPECT_EQ(Post(web, "s", "feed-0001", "SIPP").status, 405);
    ASSERT_EQ(Post(web, "i", guid, "SIPP").status, 200);
    // This refusal and the ones after it leave the session alive, which the later 200 on the same
    // GUID depends on.
    EXPECT_EQ(Post(web, "s", guid, "no marker").status, 400);
    EXPECT_EQ(Post(web, "x", guid, "SIPP").status, 400);
    EXPECT_EQ(web.Http("POST", "/ht/sd.aspx?t=s", "SIPP", {"Pragma: other" + guid}).status, 400);
    EXPECT_EQ(Post(web, "s", guid, "SIPP", "not-a-live-credential").status, 401);
    // A live credential from the sign-on is accepted.
    const HttpAnswer signOn = SignOn(Form("sid=900001", "1", Step1("demo-pass-1")));
    EXPECT_EQ(Post(web, "s", guid, "SIPP", XmlAttribute(signOn.body, "credentials", "kernel")).status, 200);
    // A malformed QLP body ends the session.
    EXPECT_EQ(Post(web, "s", guid, "GARBAGE\r\n\r\nSIPP").status, 400);
    // The 405 shows that the session is gone, unlike after the earlier refusals.
    EXPECT_EQ(Post(web, "s", guid, "SIPP").status, 405);

    // A GUID whose session has ended can be announced again.
    ASSERT_EQ(Post(web, "i", guid, "SIPP").status, 200);
    // No post arrives during these 121 seconds, so the session expires and the next post is
    // answered as for one that was not announced.
    Advance(std::chrono::seconds(121));
    EXPECT_EQ(Post(web, "s", guid, "SIPP").status, 405);
}

}  // namespace
}  // namespace quillo::sim::test
