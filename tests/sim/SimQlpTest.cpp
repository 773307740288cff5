// The QLP service over TCP, driven by raw-byte clients: registration with the RSA-sealed digest, the
// credentials sealed with the session key, keep-alive, heartbeat, the presence subscription, deregistration,
// expiry, replacement, fault rules, and malformed streams refused while another client is served.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

#include "tests/sim/SimFixture.h"

namespace quillo::sim::test {
namespace {

// Plays the client side of the QLP link byte by byte and checks the service's answers, counters
// and registrations. The usual path is a RawClient on one of the two QLP ports, then Register,
// which goes through the 401 challenge and the authorised REGISTER; its result keeps both answers
// and the session key for later checks. Tests that need other data change a seed and call
// StartService with it before they connect. Messages are read from a link in the order they
// arrive, so an unexpected extra one upsets the check after it.
class SimQlpTest : public SimFixture {};

TEST_F(SimQlpTest, RegistersWithSealedDigestAndSealsCredentialsWithTheSessionKey) {
    RawClient link(endpoints.qlpPort);
    Registration r = Register(link, "900001", "demo-pass-1", 100001);

    EXPECT_EQ(r.challenge.startLine, "QLP/4.0 401 Unauthorized");
    const std::string w = r.challenge.headers["W"];
    EXPECT_EQ(w.rfind("Digest algorithm=\"SHA1-sess-v4\",nonce=\"", 0), 0u) << w;
    // The key: a 1024-bit modulus and the exponent; its pin is what endpoints.json names.
    const std::string key = AuthField(w, "key");
    // 128 bytes of modulus take 256 hex digits; what goes beyond that is the exponent.
    EXPECT_GT(key.size(), 256u);
    EXPECT_EQ(r.challenge.headers["Q"], "1 R");

    ASSERT_EQ(r.answer.startLine, "QLP/4.0 200 OK") << r.answer.text;
    EXPECT_EQ(r.answer.headers["X"], "600");
    EXPECT_EQ(r.answer.headers["Q"], "2 R");
    EXPECT_EQ(r.answer.headers["F"], "900001");
    const std::string& body = r.answer.body;
    EXPECT_NE(body.find("<personal version=\"1\" user-id=\"100001\" sid=\"900001\""), std::string::npos) << body;
    EXPECT_NE(body.find("<contact-list version=\"1\">"), std::string::npos);
    EXPECT_NE(body.find("<b i=\"100002\" u=\"sip:900002@example.com;p=100002\""), std::string::npos) << body;
    EXPECT_NE(body.find("<buddy-list id=\"1\" name=\"同事\"/>"), std::string::npos);
    // Every credential decrypts with the session key; the service domain's carries the kernel credential.
    const std::string kernel = AesDecrypt(r.sessionKey, FromBase64(XmlAttribute(body, "credentials", "kernel")));
    EXPECT_EQ(kernel.size(), 40u);
    // The cut body starts at this domain's element, so the lookup cannot pick up a credential of
    // another domain before it.
    const std::size_t at = body.find("<credential domain=\"example.com\"");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(AesDecrypt(r.sessionKey, FromBase64(XmlAttribute(body.substr(at), "credential", "c"))), kernel);
    EXPECT_TRUE(service->IsRegistered("100001"));
    // The first REGISTER, answered with a challenge, does not count as a registration.
    EXPECT_EQ(service->Counters().registrations, 1);
}

TEST_F(SimQlpTest, SendsPersonalDataAndContactListOnlyWhenTheClientsVersionsDiffer) {
    RawClient link(endpoints.qlpPort);
    // The client claims version 1 of both parts, the version the service holds, so neither is
    // sent. The credentials come all the same.
    Registration r = Register(link, "900001", "demo-pass-1", 100001, RegisterBody("1", "1"));
    ASSERT_EQ(r.answer.startLine, "QLP/4.0 200 OK");
    EXPECT_EQ(r.answer.body.find("<personal"), std::string::npos);
    EXPECT_EQ(r.answer.body.find("<contact-list"), std::string::npos);
    EXPECT_NE(r.answer.body.find("<credentials"), std::string::npos);
}

TEST_F(SimQlpTest, LongAttributeNamesOnOption) {
    TSimSeed seed = DemoSeed();
    // The option turns the short names b, i and u seen in the first test into buddy, user-id and
    // uri; it has to be in the seed before StartService.
    seed.service.longNames = true;
    StartService(seed);
    RawClient link(endpoints.qlpPort);
    Registration r = Register(link, "900001", "demo-pass-1", 100001);
    EXPECT_NE(r.answer.body.find("<buddy user-id=\"100002\" uri=\"sip:900002@example.com;p=100002\" local-name="),
              std::string::npos)
        << r.answer.body;
    EXPECT_NE(r.answer.body.find("<chat-friend user-id=\"100004\""), std::string::npos);
}

TEST_F(SimQlpTest, RefusesWrongDigestReusedNonceAndUnknownUser) {
    {
        RawClient link(endpoints.qlpPort);
        Registration r = Register(link, "900001", "wrong-password", 100001);
        EXPECT_EQ(r.answer.startLine, "QLP/4.0 401 Unauthorized");
        // A failed digest gets a bare 401; the missing W is what tells it from a challenge.
        EXPECT_EQ(r.answer.headers.count("W"), 0u);
        // The nonce was used: the same authorised REGISTER again gets a fresh challenge.
        link.Send(Request("R example.com QLP/4.0", {"F: 900001", "I: 1", "Q: 3 R",
                                                     "A: Digest algorithm=\"SHA1-sess-v4\",response=\"00\""},
                          RegisterBody()));
        QlpWire again;
        ASSERT_TRUE(link.ReadQlp(again));
        EXPECT_EQ(again.startLine, "QLP/4.0 401 Unauthorized");
        // Had the first nonce stayed live, the service would have judged the response 00 against
        // it; a new nonce shows it was dropped after one try.
        EXPECT_NE(AuthField(again.headers["W"], "nonce"), AuthField(r.challenge.headers["W"], "nonce"));
    }
    RawClient stranger(endpoints.qlpPort);
    // No user has the sid 955555, so the refusal comes at the first REGISTER, without a challenge.
    stranger.Send(Request("R example.com QLP/4.0", {"F: 955555", "I: 1", "Q: 1 R"}));
    QlpWire answer;
    ASSERT_TRUE(stranger.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 404 Not Found");
    EXPECT_FALSE(service->IsRegistered("100001"));
}

TEST_F(SimQlpTest, MessagesAndDivoImQueriesOnTheMainLinkNeedAKnownTarget) {
    RawClient link(endpoints.qlpPort);
    ASSERT_EQ(Register(link, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
    struct Case {
        // An empty event or target leaves its header out of the request, which is the point of the
        // second row: a message with no T.
        std::string method, event, target, answer;
    };
    // Two refusals are kept apart: 404 for a target that is missing, unknown or oneself, 480 for a
    // known contact who is not signed in.
    const Case cases[] = {
        {"M", "", "sip:900009@example.com;p=100009", "QLP/4.0 404 Not Found"},
        {"M", "", "", "QLP/4.0 404 Not Found"},
        {"M", "", "sip:900001@example.com;p=100001", "QLP/4.0 404 Not Found"},  // oneself
        // A contact who is not signed in.
        {"M", "", "sip:900002@example.com;p=100002", "QLP/4.0 480 Temporarily Unavailable"},
        {"IN", "", "sip:900002@example.com;p=100002", "QLP/4.0 480 Temporarily Unavailable"},
        {"I", "", "sip:900002@example.com;p=100002", "QLP/4.0 480 Temporarily Unavailable"},
        {"O", "DivoIM", "sip:900009@example.com;p=100009", "QLP/4.0 404 Not Found"},
        // An agreed contact may be talked to without a picture.
        {"O", "DivoIM", "sip:900002@example.com;p=100002", "QLP/4.0 200 OK"},
    };
    int call = 40;
    for (const Case& c : cases) {
        std::vector<std::string> headers = {"F: sip:900001@example.com;p=100001", "I: " + std::to_string(call++),
                                            "Q: 1 " + c.method};
        if (!c.target.empty()) headers.push_back("T: " + c.target);
        if (!c.event.empty()) headers.push_back("N: " + c.event);
        link.Send(Request(c.method + " example.com QLP/4.0", headers, c.method == "O" ? "" : "hello"));
        QlpWire answer;
        ASSERT_TRUE(link.ReadQlp(answer));
        EXPECT_EQ(answer.startLine, c.answer) << c.method << " " << c.target;
    }
}

TEST_F(SimQlpTest, AnswersBeforeRegistrationWith403AndUnknownMethodsWith501) {
    RawClient link(endpoints.qlpPort);
    // A SUB for an event the service does serve, so 403 is due to the missing registration alone.
    link.Send(Request("SUB example.com QLP/4.0", {"F: 900001", "I: 2", "Q: 1 SUB", "N: PresenceV4"}));
    QlpWire answer;
    ASSERT_TRUE(link.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 403 Forbidden");
    ASSERT_EQ(Register(link, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
    // Methods the codec knows but no handler serves yet, and methods it does not know (their bodies skipped).
    const std::pair<std::string, std::string> cases[] = {
        {"NEG", ""}, {"SUB", "NoSuchEvent"}, {"S", "Unknown"}, {"ZZ", ""}, {"NOTIFY", "PresenceV4"}, {"bye", ""}};
    int call = 10;
    for (const auto& [method, event] : cases) {
        std::vector<std::string> headers = {"F: 900001", "I: " + std::to_string(call++), "Q: 1 " + method};
        if (!event.empty()) headers.push_back("N: " + event);
        link.Send(Request(method + " example.com QLP/4.0", headers, "<args>R x QLP/4.0\r\n\r\n</args>"));
        ASSERT_TRUE(link.ReadQlp(answer));
        EXPECT_EQ(answer.startLine, "QLP/4.0 501 Not Implemented") << method << " " << event;
        // call was raised when the header was built, so the request just sent had call - 1.
        EXPECT_EQ(answer.headers["I"], std::to_string(call - 1));
        EXPECT_EQ(answer.headers["Q"], "1 " + method);
    }
    // The link is still served, and an unknown method split across writes is framed all the same.
    const std::string split = Request("XYZ example.com QLP/4.0", {"F: 900001", "I: 30", "Q: 1 XYZ"}, "0123456789");
    // The first write ends inside the start line, after XYZ exa; the second carries the rest, the
    // ten body bytes and a whole further request. The two answers show that the boundary between
    // them was found.
    link.Send(split.substr(0, 7));
    link.Send(split.substr(7) + Request("O example.com QLP/4.0", {"F: 900001", "I: 31", "Q: 1 O"}));
    ASSERT_TRUE(link.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 501 Not Implemented");
    ASSERT_TRUE(link.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 200 OK");
    EXPECT_EQ(answer.headers["I"], "31");
    // An unknown method is refused but well formed; it must not count as a parse error, which
    // would cost the link.
    EXPECT_EQ(service->Counters().qlpParseErrors, 0);
}

TEST_F(SimQlpTest, TheUserInfoCarriesScoreCapabilitiesAndTheCustomConfigurationWhenItsVersionDiffers) {
    TSimSeed seed = DemoSeed();
    TSimUser& user = seed.users[0];
    // The client's body names version 0 by default, so 7 differs and the configuration is sent.
    user.customConfigVersion = "7";
    user.customConfig = "<UserConfiguration><Settings WeatherDefault=\"false\"/></UserConfiguration>";
    user.scoreValue = 1200;
    user.scoreLevel = 3;
    user.scoreLevelScore = 80;
    user.basicCaps = "3FF";
    user.carrierCaps = {{"CMCC", "1F"}, {"HK", "7"}};
    StartService(seed);
    {
        RawClient link(endpoints.qlpPort);
        Registration r = Register(link, "900001", "demo-pass-1", 100001);
        ASSERT_EQ(r.answer.startLine, "QLP/4.0 200 OK");
        const std::string& body = r.answer.body;
        EXPECT_NE(body.find("<score value=\"1200\" level=\"3\" level-score=\"80\"/>"), std::string::npos) << body;
        EXPECT_NE(body.find("<capability-list basic-caps=\"3FF\" extended-caps=\"0\" contact-caps=\"FF\">"
                            "<contact carrier=\"CMCC\" contact-caps=\"1F\"/><contact carrier=\"HK\" contact-caps=\"7\"/>"
                            "</capability-list>"),
                  std::string::npos)
            << body;
        const std::string open = "<custom-config version=\"7\" type=\"PC\">";
        const std::size_t at = body.find(open);
        ASSERT_NE(at, std::string::npos) << body;
        const std::size_t end = body.find("</custom-config>", at);
        // The configuration travels deflated and in Base64, so the text between the tags is taken
        // out and undone in the reverse order before it is compared.
        EXPECT_EQ(RawInflate(FromBase64(body.substr(at + open.size(), end - at - open.size()))), user.customConfig);
    }
    RawClient link(endpoints.qlpPort);
    std::string current = RegisterBody();
    const std::string stale = "<custom-config version=\"0\"";
    // Turns the default body into that of a client which already holds version 7. The stale text
    // must occur in it: replace() throws on npos.
    current.replace(current.find(stale), stale.size(), "<custom-config version=\"7\"");
    Registration r = Register(link, "900001", "demo-pass-1", 100001, current);
    ASSERT_EQ(r.answer.startLine, "QLP/4.0 200 OK");
    EXPECT_EQ(r.answer.body.find("<custom-config"), std::string::npos);
    EXPECT_NE(r.answer.body.find("<score "), std::string::npos);
}

TEST_F(SimQlpTest, SubscriptionIsAnsweredThenPresenceArrivesInBatches) {
    // 450 contacts in batches of 200 make 200 + 200 + 50, three notices; the 30 online ones do not
    // matter, as entries are counted for all contacts.
    TSimSeed seed = GenerateSeed(450, 5, 30);
    seed.service.presenceBatch = 200;
    StartService(seed);
    RawClient link(endpoints.qlpPort);
    ASSERT_EQ(Register(link, "800000001", "quillo-demo", 500000001).answer.startLine, "QLP/4.0 200 OK");
    link.Send(Request("SUB example.com QLP/4.0", {"F: 800000001", "I: 3", "Q: 1 SUB", "N: PresenceV4"},
                      "<args><subscription self=\"v4default;mail-count;impresa\" "
                      "buddy=\"v4default;multi-client;PCGame;PCMusic\" version=\"\"/></args>"));
    QlpWire answer;
    ASSERT_TRUE(link.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 200 OK");
    std::size_t entries = 0;
    for (int batch = 1; batch <= 3; ++batch) {
        QlpWire notice;
        ASSERT_TRUE(link.ReadQlp(notice)) << batch;
        EXPECT_EQ(notice.startLine.rfind("BN sip:800000001@example.com;p=500000001 QLP/4.0", 0), 0u);
        EXPECT_EQ(notice.headers["N"], "PresenceV4");
        EXPECT_EQ(notice.headers["Q"], std::to_string(batch) + " BN");
        EXPECT_NE(notice.body.find("<event type=\"PresenceChanged\"><contacts>"), std::string::npos);
        std::size_t pos = 0;
        std::size_t here = 0;
        // Each hit is stepped past by one character, or find() would return the same entry for
        // ever.
        while ((pos = notice.body.find("<c id=", pos)) != std::string::npos) {
            ++here;
            ++pos;
        }
        EXPECT_EQ(here, batch < 3 ? 200u : 50u);
        entries += here;
        // The client's answer to the notice is taken quietly.
        link.Send("QLP/4.0 200 OK\r\nF: example.com\r\nI: 1\r\nQ: " + std::to_string(batch) + " BN\r\n\r\n");
    }
    EXPECT_EQ(entries, 450u);
    EXPECT_EQ(service->Counters().presenceBatches, 3);
}

TEST_F(SimQlpTest, KeepAliveRenewsHeartbeatAnswersAndASilentRegistrationExpires) {
    RawClient link(endpoints.qlpPort);
    Registration r = Register(link, "900001", "demo-pass-1", 100001);
    ASSERT_EQ(r.answer.startLine, "QLP/4.0 200 OK");
    // Moves the service's clock, not the test's: 400 s is inside the 600 s lifetime, so the
    // keep-alive finds the registration alive.
    Advance(std::chrono::seconds(400));
    link.Send(Request("R example.com QLP/4.0", {"F: 900001", "I: 1", "Q: 3 R", "N: KeepAlive"},
                      "<args><credentials domains=\"example.com\"/></args>"));
    QlpWire answer;
    ASSERT_TRUE(link.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 200 OK");
    EXPECT_EQ(answer.headers["X"], "600");
    // The renewal brings credentials again, sealed with the session key agreed at registration; no
    // new key is exchanged.
    EXPECT_EQ(AesDecrypt(r.sessionKey, FromBase64(XmlAttribute(answer.body, "credentials", "kernel"))).size(), 40u);
    link.Send(Request("O example.com QLP/4.0", {"F: 900001", "I: 9", "Q: 1 O", "N: SouthAfrica2010"}));
    ASSERT_TRUE(link.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 200 OK");

    // Renewed at 400 s: alive at 400 + 600 + 60, expired just after.
    Advance(std::chrono::seconds(660));
    // 1060 s after the start the registration lives only because of the keep-alive: without it the
    // limit would have been 600 + 60 = 660.
    EXPECT_TRUE(service->IsRegistered("100001"));
    Advance(std::chrono::seconds(1));
    EXPECT_FALSE(service->IsRegistered("100001"));
    EXPECT_TRUE(link.WaitClosed());
    EXPECT_EQ(service->Counters().expired, 1);
}

TEST_F(SimQlpTest, DeregistrationAnswersAndCloses) {
    RawClient link(endpoints.qlpPort);
    ASSERT_EQ(Register(link, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
    // X is the lifetime asked for, and 0 asks for the end. The answer must still go out before the
    // close.
    link.Send(Request("R example.com QLP/4.0", {"F: 900001", "I: 1", "Q: 3 R", "X: 0"}));
    QlpWire answer;
    ASSERT_TRUE(link.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 200 OK");
    EXPECT_TRUE(link.WaitClosed());
    EXPECT_FALSE(service->IsRegistered("100001"));
}

TEST_F(SimQlpTest, SecondRegistrationReplacesTheFirstAndUsersRegisterSideBySide) {
    RawClient first(endpoints.qlpPort);
    ASSERT_EQ(Register(first, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
    RawClient other(endpoints.qlpAltPort);
    // Signs on with the number 13800000002 instead of the sid 900002 and still becomes user
    // 100002.
    ASSERT_EQ(Register(other, "13800000002", "demo-pass-2", 100002).answer.startLine, "QLP/4.0 200 OK");
    RawClient second(endpoints.qlpAltPort);
    ASSERT_EQ(Register(second, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
    // The newcomer came through the other listener, so a user's one registration holds across
    // both.
    EXPECT_TRUE(first.WaitClosed());
    EXPECT_TRUE(service->IsRegistered("100001"));
    EXPECT_TRUE(service->IsRegistered("100002"));

    // Control: a presence push reaches the user who has the contact; a deregistration notice ends the other.
    service->PushPresence("100002", 0, "away");
    QlpWire notice;
    ASSERT_TRUE(second.ReadQlp(notice));
    EXPECT_NE(notice.body.find("<c id=\"100002\"><pr b=\"0\" d=\"away\"/></c>"), std::string::npos) << notice.body;
    service->SendDeregistered("100002");
    ASSERT_TRUE(other.ReadQlp(notice));
    EXPECT_EQ(notice.headers["N"], "registration");
    EXPECT_NE(notice.body.find("<event type=\"deregistered\"/>"), std::string::npos);
    EXPECT_FALSE(service->IsRegistered("100002"));
    service->DropLink("100001");
    EXPECT_TRUE(second.WaitClosed());
    EXPECT_FALSE(service->IsRegistered("100001"));
}

// The service's end of a registration: the notice names its kind, the registration ends and the link stays for
// the client to close.
TEST_F(SimQlpTest, RegistrationNoticesNameTheirKindAndEndTheRegistration) {
    struct Case {
        // A pointer to the member function lets one body test both notices; it is called on the
        // object held by service.
        void (CSimService::*send)(const std::string&);
        const char* type;
    };
    for (const Case& c : {Case{&CSimService::SendDeregistered, "deregistered"},
                          Case{&CSimService::SendUnsubscribed, "unsubscribed"}}) {
        SCOPED_TRACE(c.type);
        RawClient link(endpoints.qlpPort);
        ASSERT_EQ(Register(link, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
        (service.get()->*c.send)("100001");
        QlpWire notice;
        ASSERT_TRUE(link.ReadQlp(notice));
        EXPECT_EQ(notice.startLine.rfind("BN ", 0), 0u) << notice.startLine;
        EXPECT_EQ(notice.headers["N"], "registration");
        EXPECT_EQ(notice.body, std::string("<events><event type=\"") + c.type + "\"/></events>");
        EXPECT_FALSE(service->IsRegistered("100001"));
        // A second notice finds no registration and sends nothing.
        (service.get()->*c.send)("100001");
        EXPECT_FALSE(service->IsRegistered("100001"));
    }
}

TEST_F(SimQlpTest, QlpCodeDemandOnTheAuthorisedRegisterIsAnsweredWithAPictureCode) {
    TSimSeed seed = DemoSeed();
    seed.users[0].verification.qlp = true;
    StartService(seed);
    RawClient link(endpoints.qlpPort);
    Registration r = Register(link, "900001", "demo-pass-1", 100001);
    ASSERT_EQ(r.answer.startLine, "QLP/4.0 421 Verification Required");
    EXPECT_EQ(r.answer.headers["W"], "Verify algorithm=\"picc-ChangeIP\",type=\"GeneralPic\"");
    EXPECT_NE(r.answer.body.find("<reason text=\"请输入验证码\""), std::string::npos);

    RawClient web = Web();
    const HttpAnswer picture = web.Http("GET", "/nav/getpiccode.aspx?algorithm=picc-ChangeIP");
    ASSERT_EQ(picture.status, 200);
    // The picture's id goes back as chid, which ties the code to this picture.
    const std::string pid = XmlAttribute(picture.body, "pic-certificate", "id");
    // The same REGISTER again with the code: the challenge stayed live.
    const std::string plain = AuthField(r.challenge.headers["W"], "nonce") +
                              FromHex(Step2(Step1("demo-pass-1"), 100001)) + r.sessionKey;
    const std::string response = ToHex(RsaEncrypt(AuthField(r.challenge.headers["W"], "key"), plain), true);
    // Two A headers, one with the digest and one with the code. The test asks the service itself
    // for the code, as it cannot read the picture.
    link.Send(Request("R example.com QLP/4.0",
                      {"F: 900001", "I: 1", "Q: 3 R", "A: Digest algorithm=\"SHA1-sess-v4\",response=\"" + response + "\"",
                       "A: Verify algorithm=\"picc-ChangeIP\",response=\"" + service->LastPictureCode() +
                           "\",chid=\"" + pid + "\",type=\"GeneralPic\""},
                      RegisterBody()));
    QlpWire answer;
    ASSERT_TRUE(link.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 200 OK");
}

TEST_F(SimQlpTest, RegisterStatus494CarriesTheReason) {
    TSimSeed seed = DemoSeed();
    // The user's own status replaces the outcome of a right password, and the text and link travel
    // in the body's reason element.
    seed.users[0].registerStatus = 494;
    seed.users[0].reasonText = "账号已停用";
    seed.users[0].reasonUrl = "https://example.invalid/help";
    StartService(seed);
    RawClient link(endpoints.qlpPort);
    Registration r = Register(link, "900001", "demo-pass-1", 100001);
    EXPECT_EQ(r.answer.startLine, "QLP/4.0 494 Refused");
    EXPECT_EQ(XmlAttribute(r.answer.body, "reason", "text"), "账号已停用");
    EXPECT_EQ(XmlAttribute(r.answer.body, "reason", "refer-url"), "https://example.invalid/help");
}

TEST_F(SimQlpTest, FaultRulesActOnTheNamedListenerMethodAndMessage) {
    // Status on the authorised REGISTER (the second R), close on the first SUB.
    service->AddFaultRule({ESimListener::Qlp, "", "R", "", 2, TSimFaultRule::Status, 401});
    RawClient link(endpoints.qlpPort);
    Registration r = Register(link, "900001", "demo-pass-1", 100001);
    EXPECT_EQ(r.challenge.startLine, "QLP/4.0 401 Unauthorized");
    // The word Fault tells the rule's answer from the service's own 401, which says Unauthorized.
    EXPECT_EQ(r.answer.startLine, "QLP/4.0 401 Fault");
    EXPECT_FALSE(service->IsRegistered("100001"));

    // The alternative listener is untouched by a rule of the first.
    RawClient alt(endpoints.qlpAltPort);
    ASSERT_EQ(Register(alt, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
    // The number after the event picks the message: 1 is the first SUB with this event, as 2 above
    // was the second R.
    service->AddFaultRule({ESimListener::QlpAlt, "", "SUB", "PresenceV4", 1, TSimFaultRule::Close});
    alt.Send(Request("SUB example.com QLP/4.0", {"F: 900001", "I: 3", "Q: 1 SUB", "N: PresenceV4"}));
    EXPECT_TRUE(alt.WaitClosed());

    // Refuse closes the listener itself; clearing the rules opens it again on the same port.
    service->AddFaultRule({ESimListener::Qlp, "", "", "", 0, TSimFaultRule::Refuse});
    // Refuse works on the listener, not on a message, so the connect itself fails; the other port
    // goes on.
    EXPECT_FALSE(RawClient(endpoints.qlpPort).Connected());
    EXPECT_TRUE(RawClient(endpoints.qlpAltPort).Connected());
    service->ClearFaultRules();
    EXPECT_TRUE(RawClient(endpoints.qlpPort).Connected());
    // At least two, for the Status and the Close; whether the Refuse counts as well is left open.
    EXPECT_GE(service->Counters().faultsApplied, 2);
}

TEST_F(SimQlpTest, CloseAfterAnswerDropsTheLinkOnceTheChallengeIsOut) {
    // Unlike Close, this lets the answer out first: it can be read in full before the link ends.
    service->AddFaultRule({ESimListener::Qlp, "", "R", "", 1, TSimFaultRule::CloseAfterAnswer});
    RawClient link(endpoints.qlpPort);
    link.Send(Request("R example.com QLP/4.0", {"F: 900001", "I: 1", "Q: 1 R"}));
    QlpWire answer;
    ASSERT_TRUE(link.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 401 Unauthorized");
    EXPECT_TRUE(link.WaitClosed());
    // A tunnel session ends the same way: its next POST gets 405.
    service->AddFaultRule({ESimListener::Https, "", "R", "", 0, TSimFaultRule::CloseAfterAnswer});
    RawClient web = Web();
    // Both headers go with each POST of the tunnel; t=i opens the session, t=s continues it, and i
    // counts the POSTs from 1.
    const std::vector<std::string> head = {"Pragma: QLPCLNT{0AB1}", "Cookie: ssic="};
    ASSERT_EQ(web.Http("POST", "/ht/sd.aspx?t=i&i=1", "SIPP", head).status, 200);
    const HttpAnswer reply = web.Http("POST", "/ht/sd.aspx?t=s&i=2",
                                      Request("R example.com QLP/4.0", {"F: 900001", "I: 1", "Q: 1 R"}) + "SIPP", head);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.rfind("QLP/4.0 401 Unauthorized", 0), 0u);
    EXPECT_EQ(web.Http("POST", "/ht/sd.aspx?t=s&i=3", "SIPP", head).status, 405);
}

TEST_F(SimQlpTest, WithheldAndDelayedAnswers) {
    service->AddFaultRule({ESimListener::Qlp, "", "R", "", 1, TSimFaultRule::Withhold});
    RawClient link(endpoints.qlpPort);
    link.Send(Request("R example.com QLP/4.0", {"F: 900001", "I: 1", "Q: 1 R"}));
    QlpWire answer;
    // 200 ms without an answer is taken as withheld. The link stays open and is used again below,
    // so this differs from Close.
    EXPECT_FALSE(link.ReadQlp(answer, 200));
    TSimFaultRule delay{ESimListener::Qlp, "", "R", "", 0, TSimFaultRule::Delay};
    delay.delay = std::chrono::milliseconds(100);
    service->ClearFaultRules();
    service->AddFaultRule(delay);
    // Taken before the send, and only a lower bound is checked, so some extra time on a slow
    // machine does no harm.
    const auto start = std::chrono::steady_clock::now();
    link.Send(Request("R example.com QLP/4.0", {"F: 900001", "I: 1", "Q: 2 R"}));
    ASSERT_TRUE(link.ReadQlp(answer));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(answer.startLine, "QLP/4.0 401 Unauthorized");
}

TEST_F(SimQlpTest, MalformedStreamsCloseTheirLinkWhileAnotherClientIsServed) {
    RawClient good(endpoints.qlpPort);
    ASSERT_EQ(Register(good, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
    // In order: no request line, a start line without the version, a negative length, a length
    // beyond 32 bits, header bytes that are not UTF-8, and a header line without a colon.
    const std::string streams[] = {
        "GARBAGE\r\n\r\n",
        "ZZ example.com\r\n\r\n",
        "R example.com QLP/4.0\r\nL: -5\r\n\r\n",
        "R example.com QLP/4.0\r\nL: 99999999999\r\n\r\n",
        std::string("R example.com QLP/4.0\r\nF: \xff\xfe\r\n\r\n"),
        "R example.com QLP/4.0\r\nno colon here\r\n\r\n",
    };
    for (const std::string& bytes : streams) {
        RawClient bad(endpoints.qlpPort);
        bad.Send(bytes);
        EXPECT_TRUE(bad.WaitClosed()) << bytes;
    }
    good.Send(Request("O example.com QLP/4.0", {"F: 900001", "I: 9", "Q: 1 O", "N: SouthAfrica2010"}));
    QlpWire answer;
    ASSERT_TRUE(good.ReadQlp(answer));
    EXPECT_EQ(answer.startLine, "QLP/4.0 200 OK");
    EXPECT_EQ(service->Counters().qlpParseErrors, 6);
}

TEST_F(SimQlpTest, TheLogNamesRequestsButNoSecret) {
    const HttpAnswer signOn = SignOn("sid=900001&v4digest-type=1&v4digest=" + Step1("demo-pass-1"));
    ASSERT_EQ(signOn.status, 200);
    RawClient link(endpoints.qlpPort);
    Registration r = Register(link, "900001", "demo-pass-1", 100001);
    ASSERT_EQ(r.answer.startLine, "QLP/4.0 200 OK");
    RawClient tunnel = Web();
    tunnel.Http("POST", "/ht/sd.aspx?t=i&i=1", "SIPP",
                {"Pragma: QLPCLNT{0AB1}", "Cookie: ssic=" + XmlAttribute(signOn.body, "credentials", "kernel")});
    // Stopped before the file is read, so no request is still under way while the log is searched.
    service->Stop();
    std::ifstream in(s_dataDir / "sim.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // These lines prove the log was written; a search for secrets in an empty file would always
    // succeed.
    EXPECT_NE(log.find("https POST /ssiapp/signin.aspx -> 200"), std::string::npos) << log;
    EXPECT_NE(log.find("qlp tcp R -> 401"), std::string::npos);
    EXPECT_NE(log.find("qlp tcp R -> 200"), std::string::npos);
    // Not just the password: both digest steps, the credentials from sign-on and from
    // registration, the nonce and the session key as hex are looked for too.
    const std::string secrets[] = {"demo-pass-1",
                                   Step1("demo-pass-1"),
                                   Step2(Step1("demo-pass-1"), 100001),
                                   XmlAttribute(signOn.body, "credentials", "kernel"),
                                   AuthField(r.challenge.headers["W"], "nonce"),
                                   ToHex(r.sessionKey, true),
                                   XmlAttribute(r.answer.body, "credentials", "kernel")};
    for (const std::string& secret : secrets) {
        // find() reports an empty string at 0, so a value that could not be extracted would look
        // like a leak; this names the true cause.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SimQlpTest, AListenerTakesAtMost64Connections) {
    std::vector<std::unique_ptr<RawClient>> open;
    for (int i = 0; i < 64; ++i) {
        open.push_back(std::make_unique<RawClient>(endpoints.qlpPort));
        ASSERT_TRUE(open.back()->Connected());
    }
    // Each of the 64 is served; the 65th is closed at once.
    open.back()->Send(Request("R example.com QLP/4.0", {"F: 900001", "I: 1", "Q: 1 R"}));
    QlpWire answer;
    // The answer also shows that the 64th has been taken on before the 65th connects.
    ASSERT_TRUE(open.back()->ReadQlp(answer));
    RawClient extra(endpoints.qlpPort);
    // The system can complete the connect before the service looks at it, so the refusal shows as
    // a close and not as a failed connect.
    EXPECT_TRUE(extra.WaitClosed());
    EXPECT_EQ(service->Counters().refusedConnections, 1);
    open.pop_back();
    // A freed place is taken again (the close reaches the service first).
    for (int attempt = 0; attempt < 50; ++attempt) {
        // A fresh client each time, since a refused link is closed for good. 50 tries of at most
        // 200 ms bound the wait to about 10 s.
        RawClient again(endpoints.qlpPort);
        again.Send(Request("R example.com QLP/4.0", {"F: 900001", "I: 1", "Q: 1 R"}));
        if (again.ReadQlp(answer, 200)) return;
    }
    ADD_FAILURE() << "no place after a connection closed";
}

TEST_F(SimQlpTest, GoldenChallengeUnderAFixedRandomSource) {
    // The second argument fixes the random source, which makes the nonce in the expected text a
    // constant.
    StartService(DemoSeed(), true);
    RawClient link(endpoints.qlpPort);
    link.Send(Request("R example.com QLP/4.0", {"F: 900001;epid=ABC", "I: 7", "Q: 1 R", "CN: 0A1B2C3D"}));
    QlpWire answer;
    ASSERT_TRUE(link.ReadQlp(answer));
    // The key is taken from the answer itself, so the comparison below pins every byte but the
    // key; the digest check then covers that.
    const std::string key = AuthField(answer.headers["W"], "key");
    // F comes back whole, with its epid part; CN is not repeated, and this answer without a body
    // carries no L.
    EXPECT_EQ(answer.text, "QLP/4.0 401 Unauthorized\r\nF: 900001;epid=ABC\r\nI: 7\r\nQ: 1 R\r\n"
                           "W: Digest algorithm=\"SHA1-sess-v4\",nonce=\"01080F161D242B323940474E555C636A\",key=\"" +
                               key + "\"\r\n\r\n");
    // The key is the one endpoints.json pins.
    unsigned char digest[32];
    unsigned int length = 0;
    // Hashes the key's text exactly as it stands in the header, not the bytes it decodes to.
    EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(digest), length), false), endpoints.registrationKeyPin);
    const auto transcript = service->Transcript();
    ASSERT_EQ(transcript.size(), 2u);
    EXPECT_TRUE(transcript[0].incoming);
    EXPECT_EQ(transcript[1].text, answer.text);
}

}  // namespace
}  // namespace quillo::sim::test
