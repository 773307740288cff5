// User exports on a harness agent: the profile over the web, SMS codes with the navigation they need, the cached
// sign-in, the SMS-online hours and a remembered account's portrait file.
#include <gtest/gtest.h>
#include <qwininet.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/support/TestTls.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace {

using quillo::test::AgentHarness;
using quillo::test::HttpRecordedRequest;
using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;
using quillo::test::TestTls;

// Drives the user exports against an AgentHarness and, where they go over the web, a local HTTPS
// server whose handler scripts the replies. Such an export answers twice: its return value says
// whether the call was accepted, and the outcome comes later through Record, which appends it to
// g_done. WaitDone pumps until g_done holds a given total, so the totals grow within one test. The
// handler and the addresses must be set before the export is called, because they decide where the
// request goes and what it gets.
std::vector<_ZqAsyncArgs> g_done;
void Record(_ZqAsyncArgs args) { g_done.push_back(args); }

// Makes body comparisons independent of the case of percent escapes, so %3D and %3d count as
// equal. The lambda takes unsigned char because std::tolower is undefined for negative values
// other than EOF.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

class ZqUserExports : public ::testing::Test {
  protected:
    // g_done is global and outlives the fixture, so completions of an earlier test would be
    // counted here. The CA file has to be in place before the first https request, as the server
    // uses the TLS context of the same TestTls.
    void SetUp() override {
        g_done.clear();
        WinInetSetExtraCaFile(TestTls::Get().CaFile());
    }
    // Both settings are process-wide. A navigator address left behind would point later tests at a
    // server that ends with this fixture.
    void TearDown() override {
        WinInetSetExtraCaFile("");
        zqbiz::GetGlobalContext().GetGlobalConfiguration().appSettings.navigatorUrl.clear();
    }
    // The count is a total since SetUp, not the number of new completions: after WaitDone(1), the
    // next wait is WaitDone(2).
    static bool WaitDone(size_t count) {
        return AgentHarness::Pump([count] { return g_done.size() >= count; }, 10000);
    }
    std::wstring Url(const std::string& path) const { return zqsys::Utf8ToWide(server.Url(path)); }

    quillo::test::ManualQlpClock clock;
    HttpTestServer server{{}, TestTls::Get().ServerContext()};
};

TEST_F(ZqUserExports, AProfileChangeOverTheWebSendsWhatTheRecordChanges) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    agent.Manager().GetLoginManager().SetSessionCredential(L"ssic-secret");
    zqbiz::CHttpApplicationsConfiguration& apps = agent.Manager().GetConfigurationManager().GetSet().httpApplications;
    apps.SetAt(zqbiz::CHttpApplicationsConfiguration::SetPersonalInfo, Url("/p"));
    server.SetHandler([](const HttpRecordedRequest&) {
        return HttpScriptedReply::Body("<results><personal version=\"3\" nickname=\"Web\"/></results>");
    });

    _ZqPersonalInfo* info = ZqQueryPersonalInfo(agent.id);
    ASSERT_NE(info, nullptr);
    // This copy is shallow: texts not replaced below still point into the record behind info, so
    // info may be freed only after the export has returned.
    _ZqPersonalInfo changed = *info;
    changed.nickname = L"Web";
    changed.jobTitle = L"Engineer";
    ASSERT_EQ(ZqNavUpdatePersonalInfo(_ZqAsyncArgs{agent.id, 7, -1}, changed, Record), 0);
    ZqFreePersonalInfo(info);  // the export keeps copies of what it sends
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(g_done[0].agent, agent.id);
    EXPECT_EQ(g_done[0].context, 7);
    EXPECT_EQ(g_done[0].result, 0);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Cookie"), "ssic=ssic-secret");
    EXPECT_NE(requests[0].body.find("nickname=\"Web\""), std::string::npos) << requests[0].body;
    EXPECT_NE(requests[0].body.find("\"Engineer\""), std::string::npos) << requests[0].body;
    EXPECT_EQ(agent.Manager().GetUserManager().GetUser()->GetNickname(), L"Web");

    // An address that is not https gets nothing: the completion says so.
    const _ZqPersonalInfo plain{};
    // The same server is now named with plain http. The call is still accepted with 0; the refusal
    // shows only in the completion, and the request count stays at 1.
    apps.SetAt(zqbiz::CHttpApplicationsConfiguration::SetPersonalInfo,
               L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/p");
    ASSERT_EQ(ZqNavUpdatePersonalInfo(_ZqAsyncArgs{agent.id, 8, -1}, plain, Record), 0);
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(g_done[1].context, 8);
    EXPECT_EQ(g_done[1].result, 20021001);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(ZqNavUpdatePersonalInfo(_ZqAsyncArgs{agent.id + 9, 9, -1}, plain, Record), -2);
    // The condition is never true, so this pumps for the full time and gives a stray completion
    // the chance to arrive. The call refused with -2 must not produce one, hence still 2.
    AgentHarness::Pump([] { return false; }, 50);
    EXPECT_EQ(g_done.size(), 2u);
}

TEST_F(ZqUserExports, AnSmsCodeFetchesTheNavigationFirstWhenNoneIsCached) {
    // The SMS address appears only in this document, so the export can't reach /sms before it has
    // read the navigation.
    const std::string navigation =
        "<config><servers version=\"1\"><qlp-proxy>127.0.0.1:1</qlp-proxy><qlp-ssl-proxy>127.0.0.1:2</qlp-ssl-proxy>"
        "<http-tunnel>https://tunnel.test/ht</http-tunnel><apply-sub-service>" +
        server.Url("/sms") + "</apply-sub-service></servers></config>";
    // The text is captured by value because the server, a fixture member, outlives this local.
    // With position 0, rfind tests for a prefix: /nav gets the navigation, any other target an
    // empty body.
    server.SetHandler([navigation](const HttpRecordedRequest& r) {
        return HttpScriptedReply::Body(r.target.rfind("/nav", 0) == 0 ? navigation : std::string());
    });
    zqbiz::GetGlobalContext().GetGlobalConfiguration().appSettings.navigatorUrl = Url("/nav");
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);

    ASSERT_EQ(ZqNavGetSmsCode(_ZqAsyncArgs{agent.id, 5, -1}, _ZqPicCodeInput{L"id&1", L"x=y"}, L"138 001", Record), 0);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(g_done[0].context, 5);
    EXPECT_EQ(g_done[0].result, 0);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target.rfind("/nav", 0), 0u);
    EXPECT_EQ(requests[1].target, "/sms");
    // Form encoding keeps separators inside values apart from the real ones: "id&1" becomes
    // id%261, "x=y" becomes x%3dy, and the space in "138 001" becomes a plus.
    EXPECT_EQ(Lower(requests[1].body), "piccertsessionid=id%261&piccertcode=x%3dy&mobileno=138+001");

    // The navigation is cached now; null texts go as empty ones.
    ASSERT_EQ(ZqNavGetSmsCode(_ZqAsyncArgs{agent.id, 6, -1}, _ZqPicCodeInput{nullptr, nullptr}, nullptr, Record), 0);
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(g_done[1].result, 0);
    requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].target, "/sms");
    EXPECT_EQ(Lower(requests[2].body), "piccertsessionid=&piccertcode=&mobileno=");
    EXPECT_EQ(ZqNavGetSmsCode(_ZqAsyncArgs{agent.id + 9, 1, -1}, _ZqPicCodeInput{L"a", L"b"}, L"1", Record), -2);
}

TEST_F(ZqUserExports, AnSmsCodeWithoutNavigationFailsThroughItsCompletion) {
    server.SetHandler([](const HttpRecordedRequest&) {
        HttpScriptedReply reply = HttpScriptedReply::Body("");
        reply.status = 500;
        reply.reason = "Error";
        return reply;
    });
    zqbiz::GetGlobalContext().GetGlobalConfiguration().appSettings.navigatorUrl = Url("/nav");
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    // Accepted with 0 although the navigation will fail with status 500; that failure reaches the
    // caller only as a nonzero result in the completion.
    ASSERT_EQ(ZqNavGetSmsCode(_ZqAsyncArgs{agent.id, 3, -1}, _ZqPicCodeInput{L"a", L"b"}, L"1", Record), 0);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(g_done[0].context, 3);
    EXPECT_NE(g_done[0].result, 0);
    EXPECT_EQ(server.Requests().size(), 1u) << "no SMS request without the navigation";
}

TEST_F(ZqUserExports, TheCachedSignInNeedsTheRememberedAccountWithItsPasswordAndTheCaches) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    EXPECT_EQ(ZqLoadUserCache(agent.id + 9), -2);
    EXPECT_EQ(ZqLoadUserCache(agent.id), 2) << "not remembered";
    // Saved without auto logon but with the password, which the last step of this test needs for
    // its comparison.
    ASSERT_EQ(ZqSaveAccountsPersistence(agent.id, 0, 1), 0);
    EXPECT_EQ(ZqLoadUserCache(agent.id), 2) << "remembered, but nothing cached";
    zqbiz::CLoginManager& login = agent.Manager().GetLoginManager();
    zqbiz::AccountRecord account = login.GetAccount();
    // Only the agent's own account changes, so it no longer matches the remembered one. Nothing is
    // cached here either, yet the answer is 1 and not 2: the password is compared before missing
    // caches are reported.
    account.password = L"another digest";
    login.SetAccount(account);
    EXPECT_EQ(ZqLoadUserCache(agent.id), 1) << "another password";
}

TEST_F(ZqUserExports, TheSmsOnlineDurationIsGivenInWholeHours) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    // A reference to the live field, so each assignment in the loop is what the next query reads.
    // The field holds microseconds.
    int64_t& duration = agent.Manager().GetUserManager().GetUser()->m_presence.m_smsOnlineDuration;
    struct Case {
        int64_t seconds;
        int32_t hours;
    };
    // Part hours are dropped: 27000 seconds are 7.5 hours and give 7. A negative duration gives 0.
    // The last case is about 2562 million hours, more than int32_t holds, and is capped at
    // INT32_MAX; dividing INT64_MAX first keeps the multiplication below from overflowing.
    for (const Case& c : {Case{0, 0}, Case{3599, 0}, Case{3600, 1}, Case{7 * 3600 + 1800, 7}, Case{90 * 86400, 2160},
                          Case{-3600, 0}, Case{INT64_MAX / 1000000, INT32_MAX}}) {
        SCOPED_TRACE(c.seconds);
        duration = c.seconds * 1000000;
        EXPECT_EQ(ZqQuerySmsPresence(agent.id), c.hours);
    }
    EXPECT_EQ(ZqQuerySmsPresence(agent.id + 9), 0);
}

TEST_F(ZqUserExports, ARememberedAccountsPortraitComesFromItsFile) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    ASSERT_EQ(ZqSaveAccountsPersistence(agent.id, 0, 1), 0);
    EXPECT_EQ(ZqQueryAccountPortrait(AgentHarness::kSid), nullptr) << "no portrait file yet";
    // The explicit length is needed because the data contains zero bytes; without it the string
    // would end after the first seven bytes.
    const std::string image("GIF89a\x01\x00\x01\x00\x00\xff\x00,", 13);
    ASSERT_TRUE(zqbiz::WritePortraitFile(AgentHarness::kUserId, AgentHarness::kUserId, image, 0x1234567));
    // The file was written under the user id while the query takes the sid, so the account has to
    // be remembered first.
    _ZqAccountPortrait* portrait = ZqQueryAccountPortrait(AgentHarness::kSid);
    ASSERT_NE(portrait, nullptr);
    EXPECT_EQ(portrait->crc, 0x1234567);
    ASSERT_EQ(portrait->size, static_cast<int32_t>(image.size()));
    EXPECT_EQ(std::memcmp(portrait->image, image.data(), image.size()), 0);
    ZqFreeAccountPortrait(portrait);
    EXPECT_EQ(ZqQueryAccountPortrait(L"unknown"), nullptr);
    EXPECT_EQ(ZqQueryAccountPortrait(nullptr), nullptr);
}

}  // namespace
