// The configuration exports on a harness agent: flags, regions, redirect addresses, number ranges and the
// custom configuration's local edits.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/zqlib.h"

namespace {

using quillo::test::AgentHarness;

class ZqConfig : public ::testing::Test {
  protected:
    // Returns the agent's live configuration by reference: what a test writes here is what the
    // exports read next. It must not be used once the agent is gone.
    zqbiz::CUserConfiguration& User(AgentHarness& agent) {
        return agent.Manager().GetConfigurationManager().GetSet().user;
    }
    quillo::test::ManualQlpClock clock;
};

TEST_F(ZqConfig, LocalFlagsChangeOnlyTheirOwnBit) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    User(agent).LongSMSSetting = true;
    User(agent).SaveMessage = false;
    User(agent).ShowLatestMessages = false;
    // The 0x2 selects the save-history flag and the last argument is its new state. Any nonzero
    // value means on, even 0x0100, whose low byte is zero. The other two flags start as one true
    // and one false, so a stray write to either would show.
    ASSERT_EQ(ZqUpdateLocalConfig(agent.id, 0x2, 0x0100), 0);
    // Preset to 9, which no flag query returns, so a 0 or 1 must have been written by the call.
    uint8_t longSms = 9, save = 9, latest = 9;
    EXPECT_EQ(ZqQueryIsUseLongSms(agent.id, &longSms), 0);
    EXPECT_EQ(ZqQueryIsSaveHistoryMessage(agent.id, &save), 0);
    EXPECT_EQ(ZqQueryIsShowLastestMessage(agent.id, &latest), 0);
    EXPECT_EQ(longSms, 1);
    EXPECT_EQ(save, 1);
    EXPECT_EQ(latest, 0);
    EXPECT_EQ(ZqQueryIsUseLongSms(agent.id, nullptr), -1);
    uint8_t unknown = 9;
    EXPECT_EQ(ZqQueryIsUseLongSms(agent.id + 5, &unknown), -2);
    // For an unknown agent the output is still written, as 0.
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(ZqUpdateLocalConfig(agent.id + 5, 1, 1), -2);
}

TEST_F(ZqConfig, WeatherRegionFallsBackToTheProfileRegion) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    zqbiz::CUser& user = *agent.Manager().GetUserManager().GetUser();
    // The two profile regions differ in their numbers, so the result shows which one was taken.
    user.MutableProfile().carrierRegion = zqbiz::TRegion{{L"CN", L"10", L"100"}};
    user.MutableProfile().userRegion = zqbiz::TRegion{{L"CN", L"20", L"200"}};
    struct Case {
        bool useDefault;
        const wchar_t* stored;
        const wchar_t* carrier;
        std::wstring expected;
    };
    // A stored text counts with three filled parts, and a dot at its end does no harm. CN.31 has
    // two parts and CN..310 an empty one, so the profile region replaces them: carrierRegion for
    // KRVN, userRegion for KRVZ. With useDefault set, even the complete CN.31.310 is passed over.
    for (const Case& c : {Case{false, L"CN.31.310.", L"KRVN", L"CN|31|310"}, Case{false, L"CN.31", L"KRVN", L"CN|10|100"},
                          Case{false, L"CN..310", L"KRVZ", L"CN|20|200"}, Case{true, L"CN.31.310", L"KRVN", L"CN|10|100"}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.stored)));
        User(agent).WeatherDefault = c.useDefault;
        User(agent).weatherRegion = c.stored;
        user.SetCarrier(c.carrier);
        _ZqWeatherRegion* region = ZqQueryWeatherRegionConfig(agent.id);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->useDefault, c.useDefault ? 1 : 0);
        // Joined with bars, so an empty or shifted part would show in the comparison.
        EXPECT_EQ(std::wstring(region->region1) + L"|" + region->region2 + L"|" + region->region3, c.expected);
        ZqFreeWeatherRegionConfig(region);
    }
}

TEST_F(ZqConfig, RedirectAddressesCarryTheCredentialOnlyOverHttps) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    zqbiz::CConfigurationSet& set = agent.Manager().GetConfigurationManager().GetSet();
    // The space and the slash have to be escaped in a query string, giving a%20b%2Fc below.
    agent.Manager().GetLoginManager().SetSessionCredential(L"a b/c");
    zqbiz::CUser& user = *agent.Manager().GetUserManager().GetUser();
    user.SetCarrier(L"KRVN");
    // The address ends in id=, and the number from the call is appended directly to it, followed
    // by the credential.
    set.clientConfig.SetByKey(L"info-redirect-url", L"https://www.example.com/r.aspx?id=");
    _ZqSingleText* url = ZqQuerySsiRedirectUrl(agent.id, 1030);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(std::wstring(url->text), L"https://www.example.com/r.aspx?id=1030&c=a%20b%2Fc");
    ZqFreeSsiRedirectUrl(url);
    user.SetCarrier(L"KRVZ");
    // The address has not changed since the successful call, so the carrier alone turns the answer
    // into null.
    EXPECT_EQ(ZqQuerySsiRedirectUrl(agent.id, 1030), nullptr);
    set.clientConfig.SetByKey(L"info-redirect-url", L"http://www.example.com/r.aspx?id=");
    EXPECT_EQ(ZqQuerySsiRedirectUrl(agent.id, 7), nullptr);
    EXPECT_EQ(ZqQuerySsiRedirectUrl(agent.id + 5, 7), nullptr);
}

TEST_F(ZqConfig, OperatorNumbersCompareByCodeUnit) {
    zqbiz::CGlobalConfiguration& global = zqbiz::GetGlobalContext().GetGlobalConfiguration();
    uint8_t result = 9;
    // Relies on no ranges having been set in the process-wide configuration yet.
    EXPECT_EQ(ZqIsKrvnMobileNo(L"13412345678", &result), 1);  // ranges unknown: untouched
    EXPECT_EQ(result, 9);
    // The bounds are compared as text. 15012345678 sorts after 150 and before 151, so it is
    // inside, while 15200000000 sorts after 151. The ten-digit 1341234567 would sort inside the
    // first range but is still refused, so the length counts as well.
    global.SetMobileNoDist(L"<r><c><d s=\"13400000000\" e=\"13499999999\"/><d s=\"150\" e=\"151\"/></c></r>");
    struct Case {
        const wchar_t* number;
        uint8_t expected;
    };
    for (const Case& c : {Case{L"13412345678", 1}, Case{L"13512345678", 0}, Case{L"1341234567", 0},
                          Case{L"15012345678", 1}, Case{L"15200000000", 0}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.number)));
        // Reset for every number, so that an answer left from the previous one cannot pass.
        result = 9;
        EXPECT_EQ(ZqIsKrvnMobileNo(c.number, &result), 0);
        EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(ZqIsKrvnMobileNo(L"13412345678", nullptr), -1);
    global.SetMobileNoDist(L"<r><c><d s=");  // malformed: no operator number
    result = 9;
    // The broken text replaces the earlier ranges. The call now returns 0 with a result of 0,
    // unlike the 1 given before any ranges were set.
    EXPECT_EQ(ZqIsKrvnMobileNo(L"13412345678", &result), 0);
    EXPECT_EQ(result, 0);
}

TEST_F(ZqConfig, WebAddressesByType) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    zqbiz::CGlobalConfiguration& global = zqbiz::GetGlobalContext().GetGlobalConfiguration();
    global.clientConfig.SetByKey(L"get-pwd-url", L"https://www.example.com/pwd");
    // The part in square brackets is a placeholder that the per-user query has to replace.
    global.clientConfig.SetByKey(L"update-pwd-url", L"https://www.example.com/upd?c=[c:example.com]");
    agent.Manager().GetLoginManager().SetSessionCredential(L"cred");
    _ZqSingleText* url = ZqQueryWebUrl(1);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(std::wstring(url->text), L"https://www.example.com/pwd");
    ZqFreeWebUrl(url);
    // No address for this type means null, so there is nothing to free.
    EXPECT_EQ(ZqQueryWebUrl(2), nullptr);
    url = ZqQueryWebUserUrl(agent.id, 1);
    ASSERT_NE(url, nullptr);
    // Checks that the placeholder is gone without fixing what took its place.
    EXPECT_EQ(std::wstring(url->text).find(L"[c:"), std::wstring::npos);
    ZqFreeWebUserUrl(url);
    EXPECT_EQ(ZqQueryWebUserUrl(agent.id, 5), nullptr);
}

TEST_F(ZqConfig, CustomConfigurationNeedsItsRegionTexts) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    const _ZqAwayStatusConfig away{};
    // The 0x2 marks the region as changed, which requires all three texts; here the second is
    // null.
    EXPECT_EQ(ZqUpdateCustomConfig(_ZqAsyncArgs{agent.id, 0, 0}, 0x2, 0, L"a", nullptr, L"c", away, 0, nullptr, nullptr),
              -5);
    // With nothing marked as changed, the null texts are no error, and the unknown agent decides
    // the result.
    EXPECT_EQ(ZqUpdateCustomConfig(_ZqAsyncArgs{agent.id + 5, 0, 0}, 0, 0, nullptr, nullptr, nullptr, away, 0, nullptr,
                                   nullptr),
              -2);
}

TEST_F(ZqConfig, QueriesCopyTheConfiguration) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    zqbiz::CConfigurationSet& set = agent.Manager().GetConfigurationManager().GetSet();
    // Given with level 2 first, but the query returns the entries ordered by level, so items[1] is
    // level 2 with score 50.
    set.parameters.scoreConfig = {{2, 50}, {1, 10}};
    set.user.CustomerPresences = {{600, L"开会"}};
    set.user.MoodPhrases = {L"一", L"二"};
    set.user.AutoReplies = {L"r1", L"r2", L"r3", L"r4", L"r5", L"r6"};
    _ZqScoreConfig* score = ZqQueryScoreConfig(agent.id);
    ASSERT_NE(score, nullptr);
    ASSERT_EQ(score->count, 2);
    EXPECT_EQ(score->items[0].level, 1);
    EXPECT_EQ(score->items[1].score, 50);
    ZqFreeScoreConfig(score);
    _ZqCustomPresenceConfig* presences = ZqQueryCustomPresenceConfig(agent.id);
    ASSERT_NE(presences, nullptr);
    ASSERT_EQ(presences->count, 1);
    EXPECT_EQ(presences->items[0].value, 600);
    // Emptied while the result is still held: the text read next must be the result's own copy and
    // not a pointer into the configuration.
    set.user.CustomerPresences.clear();
    EXPECT_EQ(std::wstring(presences->items[0].desc), L"开会");
    ZqFreeCustomPresenceConfig(presences);
    _ZqImpresaListConfig* phrases = ZqQueryImpresaListConfig(agent.id);
    ASSERT_NE(phrases, nullptr);
    ASSERT_EQ(phrases->count, 2);
    EXPECT_EQ(std::wstring(phrases->items[1]), L"二");
    ZqFreeImpresaListConfig(phrases);
    _ZqAwayStatusConfig* away = ZqQueryAwaystautsConfig(agent.id);
    ASSERT_NE(away, nullptr);
    // Index 4 is the fifth reply, so the order of the stored texts is kept.
    EXPECT_EQ(std::wstring(away->autoReplies[4]), L"r5");
    ZqFreeAwaystautsConfig(away);
    EXPECT_EQ(ZqQueryScoreConfig(agent.id + 5), nullptr);
}

}  // namespace
