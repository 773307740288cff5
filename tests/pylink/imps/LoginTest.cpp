/*
 * Follows the agent from its first HTTP request to logout against a scripted host. The gd request
 * brings the account data, the pd request uses that data to get a server address, and the login
 * then opens a stream over TCP or HTTP and authenticates on it. Expected cipher and digest values
 * are computed by helpers here, so the agent's own encryption is compared with OpenSSL. Most tests
 * depend on order: an answer counts only while its request is outstanding, and later requests
 * reuse the fields that earlier answers filled.
 */
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_crypto.h"
#include "pylink/imps/imps_machine.h"
#include "pylink/imps/imps_settings.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using pylink_test::ScriptedHost;

// Triple DES (three keys from the first 24 key bytes) in CBC from the configured vector with PKCS #5 padding,
// computed straight with OpenSSL, in upper-case hexadecimal.
std::string ReferenceCipherHex(const std::string& key, const std::string& text) {
    // OpenSSL takes 24 raw bytes from the key pointer without checking a length, so the key must
    // hold at least that many. A 32-character MD5 text qualifies, and its first 24 characters
    // serve as key bytes.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       imps_settings_get()->des3_iv);
    // Padding adds 1 to 8 bytes, so 16 spare ones are enough. The six bytes of "secret" become one
    // block of 8, which is 16 hexadecimal digits.
    std::vector<unsigned char> out(text.size() + 16);
    int n1 = 0, n2 = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n1, reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
    // Writes the padded last block behind the n1 bytes already there, so the full length is n1 +
    // n2.
    EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    std::string hex;
    char byte[3];
    for (int i = 0; i < n1 + n2; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", out[static_cast<size_t>(i)]);
        hex += byte;
    }
    return hex;
}

std::string Md5Hex(const std::string& s) {
    // 32 digits and the terminating zero.
    char hex[33];
    imps_md5_hex(s.data(), static_cast<int>(s.size()), hex);
    return hex;
}

class Navigation : public ::testing::Test {
protected:
    // No sign-in takes place here: navigation comes before the login and needs only the dispatcher
    // address, the client texts and the domain.
    void SetUp() override {
        a = host.agent();
        imps_set_dispatcher(a, "nav.example.net", 8080);
        imps_agent_set_dispatch_args(a, "QuilloUA/4", "4.0.1", "pc");
        imps_set_v4_domain(a, "example.net");
    }
    ScriptedHost host;
    imps_agent* a = nullptr;
};

TEST_F(Navigation, GdRequestBytes) {
    EXPECT_EQ(imps_agent_jsnd_gd_dispatch(a, "123456", "13800138000", "secret", "1", "13800138000"), 0);
    ASSERT_EQ(host.sent.size(), 1u);  // sent at once, outside the queue
    // The key is the MD5 text of the fid.
    const std::string key = Md5Hex("123456");
    // A phone number was passed as well, but with a fid present the body has no mp line. The last
    // argument of the call goes into the X-Up-Calling-Line-ID header instead.
    const std::string body = "type=1\r\nfid=123456\r\ndomains=example.net\r\nv4digest-type=1\r\nv4pwd=" +
                             ReferenceCipherHex(key, "secret") + "\r\n";
    EXPECT_EQ(host.sent[0], "POST /gdisp.xml? HTTP/1.1\r\nHost: nav.example.net:8080\r\n"
                            "X-Online-Host: nav.example.net:8080\r\nUA: QuilloUA/4\r\nAccept: text/plain\r\n"
                            "Version: 4.0.1\r\nX-Up-Calling-Line-ID: 13800138000\r\nContent-length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body);
    // The request is now outstanding; kind 0 marks it as gd, where a pd request reports kind 1.
    EXPECT_EQ(a->awaiting_dispatch, 1u);
    EXPECT_EQ(a->dispatch_kind, 0);

    host.sent.clear();
    imps_set_http_proxy_authorization(a, "Proxy-Authorization: Basic eA==");
    // The proxy setting puts the absolute address into the request line and adds its header. With
    // null for fid, number and password the lines for them are left out, and the domain and digest
    // lines go too. What remains is type=2 and a line end, 8 bytes.
    imps_agent_jsnd_gd_dispatch(a, nullptr, nullptr, nullptr, "2", nullptr);
    EXPECT_EQ(host.sent.at(0), "POST http://nav.example.net:8080/gdisp.xml? HTTP/1.1\r\nHost: nav.example.net:8080\r\n"
                               "X-Online-Host: nav.example.net:8080\r\nProxy-Authorization: Basic eA==\r\n"
                               "UA: QuilloUA/4\r\nAccept: text/plain\r\nVersion: 4.0.1\r\nContent-length: 8\r\n\r\n"
                               "type=2\r\n");
}

TEST_F(Navigation, GdRequestPrefersTheStoredDigestAndBypassesCompression) {
    // Compression is switched on, yet the request must leave as readable text.
    imps_use_tcp_lzw_compression(a, true);
    imps_set_md5_pass(a, "DIGEST");
    // The stored digest is encrypted in place of the password argument. Without a fid the phone
    // number takes its place, both as the mp line and as the text from which the key is made.
    imps_agent_jsnd_gd_dispatch(a, nullptr, "13800138000", "ignored", "1", nullptr);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_NE(host.sent[0].find("\r\n\r\ntype=1\r\nmp=13800138000\r\ndomains=example.net\r\nv4digest-type=1\r\nv4pwd=" +
                                ReferenceCipherHex(Md5Hex("13800138000"), "DIGEST") + "\r\n"),
              std::string::npos);
}

// One answer with login, config, service, system, upgrade and error branches, so a single feed
// supplies the values for the getters below.
const char kGdAnswer[] =
    "<results result='200'><login><jid>123456@krvn</jid><fid>123456</fid><mp>13800138000</mp>"
    "<ptype>1</ptype><l>7</l><pl>9</pl><sso>COOKIE</sso><auth>TOKEN</auth><personal>1</personal></login>"
    "<config><ssiurl>https://sso.example.net/</ssiurl><eid>E1</eid><corp_pmt>3</corp_pmt><pd>pd.example.net:81</pd>"
    "<setportraiturl>http://p/set</setportraiturl></config>"
    "<service><quillo status='2' firsttime='1'><regnotice>reg</regnotice>"
    "<unregurl>http://unreg.example.net/x/y</unregurl></quillo></service>"
    "<system><notice>n0</notice><notice>n1</notice></system>"
    "<upgrade force='1'><url>http://up</url><notice>u0</notice><ver>5</ver></upgrade>"
    "<error code='404'>gone</error><regurl>http://reg</regurl></results>";

TEST_F(Navigation, GdAnswerFillsTheAgentAndTheGetters) {
    // The request has to go first, because the answer is matched to the outstanding dispatch and
    // clears awaiting_dispatch.
    imps_agent_jsnd_gd_dispatch(a, "123456", nullptr, "pw", "1", nullptr);
    host.Feed(pylink_test::HttpAnswer(kGdAnswer));
    ASSERT_EQ(host.dispatches.size(), 1u);
    EXPECT_EQ(host.dispatches[0].kind, 0);
    EXPECT_EQ(host.dispatches[0].result, 200);
    EXPECT_EQ(host.dispatches[0].ip, "");
    EXPECT_EQ(a->awaiting_dispatch, 0u);
    EXPECT_STREQ(a->jid, "123456@krvn");
    EXPECT_STREQ(a->fid, "123456");
    EXPECT_STREQ(a->mp, "13800138000");
    EXPECT_STREQ(a->self_pool, "7");
    EXPECT_STREQ(a->pe_self_pool, "9");
    EXPECT_STREQ(a->ssic, "COOKIE");
    EXPECT_STREQ(a->auth_token, "TOKEN");
    EXPECT_STREQ(a->eid, "E1");
    EXPECT_EQ(a->personal, 1);
    EXPECT_EQ(a->corp_pmt, 3);
    EXPECT_EQ(imps_get_dispatched_quillo_status(a), 2);
    EXPECT_EQ(imps_get_dispatched_quillo_firsttime(a), 1);
    EXPECT_STREQ(imps_get_dispatched_reg_info(a), "reg");
    EXPECT_STREQ(imps_get_dispatched_system_notice(a, 1), "n1");
    // Notices are counted from 0, so index 2 is one past the last and gives null.
    EXPECT_EQ(imps_get_dispatched_system_notice(a, 2), nullptr);
    EXPECT_STREQ(imps_get_dispatched_upgrade_info(a), "u0");
    EXPECT_STREQ(imps_get_dispatched_upgrade_url(a), "http://up");
    EXPECT_STREQ(imps_get_dispatched_upgrade_value(a, "ver"), "5");
    EXPECT_EQ(imps_get_dispatched_upgrade(a), 1);
    EXPECT_STREQ(imps_get_xcfg_setportrait(a), "http://p/set");
    EXPECT_EQ(imps_get_dispatched_need_register(a), 0);
    int code = 0;
    char url[8];
    EXPECT_STREQ(imps_get_dispatched_error(a, &code, url, sizeof url), "gone");
    EXPECT_EQ(code, 404);
    EXPECT_STREQ(url, "http://");  // cut to the caller's buffer

    char request[512];
    // Builds the request in the caller's buffer and sends nothing. The request line keeps the
    // whole address while the Host header carries only the host name.
    const int n = imps_get_unreg_quillo_reuest(a, "1", "pw", request, sizeof request);
    ASSERT_GT(n, 0);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(std::string(request).rfind("POST http://unreg.example.net/x/y HTTP/1.1\r\nHost: unreg.example.net\r\n", 0),
              0u);
    // A buffer of 20 bytes is too small, and the result is 0 rather than the length of a cut
    // request.
    EXPECT_EQ(imps_get_unreg_quillo_reuest(a, "1", "pw", request, 20), 0);

    // The pd request uses the configured pd host and the cookie.
    host.sent.clear();
    // The fields in this body and the cookie come from the answer parsed above, so this part
    // cannot run without it.
    imps_pd_dispatch(a, "1");
    const std::string body = "type=1\r\njid=123456@krvn\r\nfid=123456\r\nmp=13800138000\r\neid=E1\r\nl=7\r\n";
    EXPECT_EQ(host.sent.at(0), "POST /pdisp.xml? HTTP/1.1\r\nHost: pd.example.net:81\r\nX-Online-Host: pd.example.net:81\r\n"
                               "UA: QuilloUA/4\r\nAccept: text/plain\r\nVersion: 4.0.1\r\nCookie: ssic=COOKIE\r\n"
                               "Content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(Navigation, PdAnswersAndFailures) {
    const struct {
        std::string answer;
        int result;
        const char* ip;
        uint16_t port;
    } cases[] = {
        {pylink_test::HttpAnswer("ip=10.0.0.1:8080"), -1, "10.0.0.1", 8080},
        {pylink_test::HttpAnswer("ip=server.name"), -1, "0.0.0.0", 0},
        {pylink_test::HttpAnswer("ip=:77"), -1, "0.0.0.0", 77},
        {pylink_test::HttpAnswer("ip=" + std::string(60, 'h') + ":5"), -1, "0.0.0.0", 5},
        {pylink_test::HttpAnswer("no ip"), -1, "0.0.0.0", 0},
        {pylink_test::HttpAnswer("ip=1.2.3.4:5", "", "404 Not Found"), -1, "0.0.0.0", 0},
    };
    for (const auto& c : cases) {
        host.dispatches.clear();
        // Each answer completes one request, so every row needs a new one.
        imps_pd_dispatch(a, "1");
        host.Feed(c.answer);
        ASSERT_EQ(host.dispatches.size(), 1u) << c.answer;
        EXPECT_EQ(host.dispatches[0].kind, 1);
        EXPECT_EQ(host.dispatches[0].result, c.result);
        EXPECT_EQ(host.dispatches[0].ip, c.ip) << c.answer;
        EXPECT_EQ(host.dispatches[0].port, c.port) << c.answer;
        // The address is also stored as the server to connect to, and a failed answer overwrites
        // the former one with 0.0.0.0.
        EXPECT_STREQ(a->server_host, c.ip);
    }
    host.dispatches.clear();
    // A leftover jid, set to show that a failed gd answer clears it.
    imps_str_set(&a->jid, "x@krvn");
    imps_agent_jsnd_gd_dispatch(a, "1", nullptr, nullptr, "1", nullptr);
    host.Feed(pylink_test::HttpAnswer("<a/>", "", "404 Not Found"));
    ASSERT_EQ(host.dispatches.size(), 1u);
    EXPECT_EQ(host.dispatches[0].result, -1);
    EXPECT_EQ(host.dispatches[0].ip, "0.0.0.0");
    EXPECT_EQ(a->jid, nullptr);
    imps_agent_jsnd_gd_dispatch(a, "1", nullptr, nullptr, "1", nullptr);
    // An answer with status 200 but without the login data also counts as a failure and leaves a
    // line in the debug output.
    host.Feed(pylink_test::HttpAnswer("<a>no sso</a>"));
    EXPECT_EQ(host.dispatches.back().result, -1);
    EXPECT_TRUE(host.DebugContains("no LR/CF or sso tag or ip attr"));
}

TEST(NavigationDigest, SaltedSha1Digest) {
    // 8 salt digits, 40 digest digits and the terminating zero.
    char out[49];
    imps_calc_md5pass("0A0B0C0D", "pw", out);
    imps_sha1* sha = imps_sha1_new();
    imps_sha1_hash(sha, "pw", 2, 1);
    // The second hash runs over 24 bytes: the 4 salt bytes that 0A0B0C0D stands for, then the 20
    // bytes of the password's own SHA-1 digest.
    uint8_t buf[24] = {0x0A, 0x0B, 0x0C, 0x0D};
    std::memcpy(buf + 4, imps_sha1_digest(sha), 20);
    // The same object computes the second hash, so the first digest is copied out before the
    // reset.
    imps_sha1_reset(sha);
    imps_sha1_hash(sha, buf, 24, 1);
    char inner[41];
    imps_sha1_print(sha, inner);
    imps_sha1_delete(sha);
    EXPECT_EQ(std::string(out), std::string("0A0B0C0D") + inner);
    // Salts that are one digit short, one digit long or not hexadecimal still yield a result of
    // the full 48 characters.
    for (const char* salt : {"0A0B0C0", "0A0B0C0D0", "0A0B0C0Z"}) {
        imps_calc_md5pass(salt, "pw", out);
        EXPECT_EQ(std::strlen(out), 48u);
    }
}

// A TCP login with server authorisation: stream header out, the server's header with the key seed in, the
// authentication request with id and id2 out, its answer in.
TEST(Login, TcpLoginReachesTheAuthenticatedState) {
    // Fixes the text from which the machine id is made, so that id2 does not depend on the
    // computer running the test.
    pylink_test::UseFixedMachineText("DISKSERIAL MODEL");
    ScriptedHost host;
    imps_agent* a = host.agent();
    imps_agent_set_domain_name(a, "krvn");
    imps_agent_set_dispatch_args(a, "UA", "4.0.1", "pc");
    imps_agent_set_client_source(a, "oem1");
    imps_str_set(&a->jid, "123456@krvn");
    imps_str_set(&a->fid, "123456");
    imps_str_set(&a->auth_token, "TOKEN");
    a->device = 3;
    imps_use_server_authorization(a, true);
    // With server authorisation on, only the stream header leaves now and the result is 0. The
    // authentication request has to wait for the key seed in the server's header.
    EXPECT_EQ(imps_login(a, "pw", 1), 0);
    EXPECT_EQ(host.TakeSent(),
              "<?xml version='1.0'?><stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
              "xmlns='jabber:client' to='krvn'>");
    EXPECT_STREQ(a->login_name, "123456");

    const std::string seed = "2ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // Fed in small pieces, so the header is split in the middle of tags and attribute values.
    host.FeedEvery("<?xml version='1.0'?><stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                   "xmlns='jabber:client' id='" + seed + "' clientip='9.9.9.9'>",
                   7);
    std::string picked;
    // Picks characters of the seed by the configured table, with index 0 being the leading 2. The
    // MD5 text of the picked characters is the client key.
    for (uint8_t index : imps_settings_get()->key_table2) {
        picked += seed[index];
    }
    const std::string key = Md5Hex(picked);
    EXPECT_STREQ(a->client_key, key.c_str());
    char id2[33];
    ASSERT_EQ(imps_machine_id(id2, sizeof id2), 1);
    // The client key doubles as the id of the request, so the answer must carry the same value to
    // be accepted.
    EXPECT_EQ(host.TakeSent(), "<iq type='set' to='krvn' id='" + key + "' id2='" + id2 +
                                   "'><query xmlns='jabber:iq:auth'><username>123456</username><auth>TOKEN</auth>"
                                   "<resource>krvn</resource><version>4.0.1</version><device>3</device>"
                                   "<oemtag>oem1</oemtag></query></iq>");
    EXPECT_EQ(a->auth_pending, 1u);

    // An iq with another id is not the answer; ours is.
    host.Feed("<iq type='result' id='other'/>");
    EXPECT_EQ(a->auth_pending, 1u);
    host.Feed("<iq type='result' id='" + key + "'/>");
    EXPECT_EQ(a->auth_pending, 0u);
    EXPECT_EQ(a->authenticated, 1);
    // The key must not appear in the debug output.
    EXPECT_FALSE(host.DebugContains(key));
    // Takes the fixed machine text away again, so tests that run later in this process do not
    // inherit it.
    imps_machine_set_sources(nullptr);
}

TEST(Login, WithoutServerAuthorisationTheRequestLeavesAtOnceWithItsOwnId) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    imps_agent_set_domain_name(a, "krvn");
    // Without server authorisation there is no seed to wait for: header and authentication request
    // go out together, and the result is positive instead of 0.
    EXPECT_GT(imps_login(a, "pw", 1), 0);
    const std::string sent = host.TakeSent();
    const size_t at = sent.find("<iq type='set' to='krvn' id='auth_");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(sent.find("<username>"), std::string::npos);  // no jid: no username
    EXPECT_EQ(sent.find("<auth>"), std::string::npos);
    EXPECT_EQ(sent.find("<eid>"), std::string::npos);
    EXPECT_EQ(sent.find("<oemtag>"), std::string::npos);
    // Copied into a string, since the next login on this agent gives the field a new value.
    const std::string id = a->auth_request_id;
    host.Feed("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>"
              "<iq type='error' id='" + id + "'/>");
    // The id is the right one, but an error does not complete the authentication, so the result
    // fed next is still accepted.
    EXPECT_EQ(a->auth_pending, 1u);  // error stanzas go to the error handler
    host.Feed("<iq type='result' id='" + id + "'/>");
    EXPECT_EQ(a->authenticated, 1);

    // A second login on the same record starts over.
    EXPECT_GT(imps_login(a, "pw", 1), 0);
    // The earlier success must not carry over: the agent is unauthenticated again and waits for a
    // new answer.
    EXPECT_EQ(a->authenticated, 0);
    EXPECT_EQ(a->auth_pending, 1u);
    // The second login reads a new stream, so the server's header has to come once more.
    host.Feed("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>");
    EXPECT_EQ(a->stream_open, 1);
    host.Feed("</stream:stream>");
    EXPECT_EQ(a->stream_open, 0);
    ASSERT_FALSE(host.status_changes.empty());
    EXPECT_EQ(host.status_changes.back(), (std::vector<int>{0, 0, 1}));
}

TEST(Login, HttpLoginOpensTheStreamThroughTheQueue) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    imps_use_http_transport(a, true);
    imps_set_remote_addr(a, "10.0.0.1", 8080);
    imps_agent_set_domain_name(a, "krvn");
    imps_agent_set_dispatch_args(a, "QuilloUA/4", "4.0.1", "pc");
    imps_str_set(&a->fid, "123456");
    imps_str_set(&a->ssic, "COOKIE");
    // The result is 0 because the stream request is only queued; nothing leaves before the tick.
    EXPECT_EQ(imps_login(a, "pw", 1), 0);
    EXPECT_TRUE(host.sent.empty());
    host.Tick();
    const std::string body =
        "<?xml version='1.0'?><stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
        "xmlns='jabber:client' to='krvn'>";
    // Ties the literal 116 in the expected header to the real length of the body.
    ASSERT_EQ(body.size(), 116u);
    EXPECT_EQ(host.TakeSent(), "POST /openstream.xml?fid=123456 HTTP/1.1\r\nHost: 10.0.0.1:8080\r\n"
                               "User-Agent: QuilloUA/4\r\nX-Online-Host: 10.0.0.1:8080\r\nContent-Type: text/xml\r\n"
                               "Cookie: ssic=COOKIE\r\nContent-Length: 116\r\n\r\n" + body);
    // The answer supplies the session id SID1. The authentication request needs it in its address
    // and therefore goes out only afterwards, as sequence 1.
    host.Feed(pylink_test::HttpAnswer("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                                      "xmlns='jabber:client' sid='SID1'>"));
    host.Tick();
    const std::string auth = host.TakeSent();
    EXPECT_EQ(auth.rfind("POST /imps.xml?sid=SID1&sequence=1&fid=123456 HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(auth.find("<query xmlns='jabber:iq:auth'>"), std::string::npos);

    // Logout sends the two closing requests at once.
    host.Feed(pylink_test::HttpAnswer(""));
    EXPECT_GT(imps_logout(a), 0);
    // Both requests leave without a tick. The presence follows the authentication as sequence 2,
    // so the end of the stream is sequence 3.
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_NE(host.sent[0].find("Content-Length: 30\r\n\r\n<presence type='unavailable'/>"), std::string::npos);
    EXPECT_NE(host.sent[1].find("&sequence=3&"), std::string::npos);
    EXPECT_NE(host.sent[1].find("Content-Length: 16\r\n\r\n</stream:stream>"), std::string::npos);

    ScriptedHost fresh;
    imps_use_http_transport(fresh.agent(), true);
    EXPECT_EQ(imps_logout(fresh.agent()), 0);  // no session yet: nothing to close
    EXPECT_TRUE(fresh.sent.empty());
}

TEST(Login, PasswordChangeCountsOnlyOurAnswerAndKeepsThePasswordOutOfTheNotification) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    imps_agent_set_domain_name(a, "krvn");
    imps_str_set(&a->jid, "123456@krvn");
    imps_str_set(&a->fid, "123456");
    imps_str_set(&a->eid, "E1");
    imps_str_set(&a->self_pool, "7");
    // The login stores the old password, which the checks below use to see when the change takes
    // effect.
    imps_login(a, "old", 1);
    host.Feed("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>");
    host.sent.clear();
    EXPECT_GT(imps_set_my_password(a, "new", "old"), 0);
    const std::string request = host.TakeSent();
    uint8_t key[16];
    imps_md5_ctx ctx;
    imps_md5_init(&ctx);
    // The raw MD5 digest of user, domain and old password is the key material; the text is 15
    // bytes long: 6 + 1 + 4 + 1 + 3.
    imps_md5_update(&ctx, "123456:krvn:old", 15);
    imps_md5_final(&ctx, key);
    char key_hex[33];
    imps_hex_bytes(key_hex, key, 16);
    // Built with an explicit length because a raw digest may contain zero bytes. Triple DES needs
    // 24 bytes, so the first 8 are repeated after the 16.
    const std::string key24(reinterpret_cast<const char*>(key), 16);
    // The encrypted text is the key in hexadecimal, a colon and the new password, so the receiver
    // can check the key it used.
    const std::string value = ReferenceCipherHex(key24 + key24.substr(0, 8), std::string(key_hex) + ":new");
    const std::string id = a->password_request_id;
    EXPECT_EQ(request, "<iq type='set' id='" + id + "' from='123456@krvn' to='reginterface.krvn' eid='E1' fl='7'>"
                       "<query xmlns='jabber:iq:password'><password>" + value + "</password></query></iq>");

    // An iq with another id changes nothing and notifies nobody, although it has the right form.
    host.Feed("<iq type='set' id='forged'><query xmlns='jabber:iq:password'><password>x</password></query></iq>");
    EXPECT_STREQ(a->password, "old");
    EXPECT_TRUE(host.notifications.empty());
    // The x in the answer is not taken over: the stored password becomes the one from the request,
    // and the notification carries empty text.
    host.Feed("<iq type='set' id='" + id + "'><query xmlns='jabber:iq:password'><password>x</password></query></iq>");
    EXPECT_STREQ(a->password, "new");
    ASSERT_EQ(host.notifications.size(), 1u);
    EXPECT_EQ(host.notifications[0], (std::pair<int, std::string>{IMPS_NOTIFY_PWD_CHANGED, ""}));
}

TEST(Login, CoreNotificationsAndServerTime) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    imps_login(a, "pw", 1);
    host.Feed("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>");
    // The login left an authentication request open. Clearing it by hand lets the results below
    // reach an agent that waits for no login answer.
    a->auth_pending = 0;
    host.sent.clear();
    imps_get_server_time(a);
    EXPECT_EQ(host.TakeSent(), "<iq type='get'><query xmlns='jabber:iq:servertime'/></iq>");
    // Four results go in and three notifications come out, since the server time without a nowtime
    // child is not reported.
    host.Feed("<iq type='result'><query xmlns='jabber:iq:servertime'><nowtime>20240101</nowtime></query></iq>"
              "<iq type='result'><query xmlns='jabber:iq:servertime'/></iq>"
              "<iq type='result'><query xmlns='jabber:iq:outcall'/></iq>"
              "<iq type='result' from='ecard.imps'><num>42</num></iq>");
    EXPECT_EQ(host.notifications, (std::vector<std::pair<int, std::string>>{
                                      {IMPS_NOTIFY_SERVER_TIME, "20240101"},
                                      {IMPS_NOTIFY_OUT_CALL, ""},
                                      {IMPS_NOTIFY_PHONEBOOK_BACKUP, "42"}}));
}

TEST(AgentRecord, SettersAndStatus) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    // With a null host neither argument is kept: the host stays null, and the port becomes 2246
    // instead of 1.
    imps_set_dispatcher(a, nullptr, 1);
    EXPECT_EQ(a->dispatcher_host, nullptr);
    EXPECT_EQ(a->dispatcher_port, 2246u);
    imps_set_msg_display_color(a, "#FF00FF");
    EXPECT_STREQ(a->msg_color, "#FF00FF");
    // A colour of 16 characters is too long. It is not cut, and it also clears the colour set
    // before.
    imps_set_msg_display_color(a, "0123456789ABCDEF");
    EXPECT_EQ(a->msg_color, nullptr);
    imps_set_msg_display_style(a, "");
    EXPECT_EQ(a->msg_style, nullptr);
    // Long host names are kept whole rather than cut into fixed fields.
    const std::string host_name(100, 'h');
    imps_set_remote_addr(a, host_name.c_str(), 1);
    EXPECT_EQ(std::string(a->server_host), host_name);
    imps_agent_set_status(a, 2, 5);
    EXPECT_EQ(imps_agent_get_status(a, 2), 5);
    // The current status is reported as a change of service 0, next to the change of service 2
    // made above.
    imps_agent_set_current_status(a, 3);
    EXPECT_EQ(host.status_changes, (std::vector<std::vector<int>>{{2, 5, 1}, {0, 3, 2}}));
    a->device = 9;
    EXPECT_EQ(imps_agent_get_status(a, 3), 9);  // the device byte is the status byte of service 3
    // Destroying null must do nothing; the test passes if the call returns.
    imps_agent_destroy(nullptr);
}

}  // namespace
