// The user manager and the custom configuration over the real QLP stack against a scripted peer.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::ManualQlpClock;
using quillo::test::QlpTestPeer;

std::string Utf8(const std::wstring& text) { return zqsys::WideToUtf8(text); }

// The body of a received message.
std::string BodyOf(const std::string& message) {
    // Takes what follows the first blank line; a message without one gives an empty string. The 4
    // skips the two line breaks themselves.
    const size_t at = message.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : message.substr(at + 4);
}

std::string Notice(int callId, const std::string& body) {
    // Builds a BN request and puts the N header directly after its first line; the 2 steps over
    // that line's break. The header names SyncUserInfoV4 whatever events the body holds.
    std::string request = QlpTestPeer::Request("BN", callId, 1, body);
    return request.insert(request.find("\r\n") + 2, "N: SyncUserInfoV4\r\n");
}

// Fixture that runs agents against a scripted peer whose answers a test can swap while the agent
// lives. Each test creates its AgentHarness as a local, so the harness is gone before the fixture
// members that its script reads through the captured this.
class UserManagerTest : public ::testing::Test {
  protected:
    // Answers every request through the current responder (none: silence).
    QlpTestPeer::Script Script() {
        // The responder is looked up for each message, so a later Respond or Silence also affects
        // an agent that already holds this script. The mutex covers both the lookup and the call,
        // so a swap cannot happen halfway through an answer.
        return [this](const std::string& message) {
            std::lock_guard<std::mutex> lock(mutex);
            return responder ? responder(message) : QlpTestPeer::Reply{};
        };
    }
    void Respond(int code, const std::string& body = {}) {
        std::lock_guard<std::mutex> lock(mutex);
        // Captures code and body by value because the stored function outlives this call. The same
        // code and body answer every request until the next swap, including requests the agent
        // sends on its own.
        responder = [code, body](const std::string& m) {
            return QlpTestPeer::Reply{{QlpTestPeer::Answer(m, code, code == 200 ? "OK" : "Error", body)}};
        };
    }
    void Silence() {
        std::lock_guard<std::mutex> lock(mutex);
        // With no responder the script returns an empty Reply, so the request stays unanswered;
        // the timeout case depends on this.
        responder = nullptr;
    }
    CUserManager& Users(AgentHarness& agent) { return agent.Manager().GetUserManager(); }
    CConfigurationManager& Config(AgentHarness& agent) { return agent.Manager().GetConfigurationManager(); }
    // Runs op with a completion and pumps until it ran; the result code.
    int Run(const std::function<void(const AsyncCompletion&)>& op) {
        // -1 means the completion has not run yet, so op must not report -1 as a result. If the
        // pump gives up, the test is marked as failed and -1 is returned.
        int code = -1;
        op([&](const CAsyncResult& r) { code = r.code; });
        EXPECT_TRUE(AgentHarness::Pump([&] { return code != -1; }));
        return code;
    }

    // Declared before the context, so it is constructed first and destroyed last.
    ManualQlpClock clock;
    CProcessContext context;
    std::mutex mutex;
    std::function<QlpTestPeer::Reply(const std::string&)> responder;
};

TEST_F(UserManagerTest, PushedUserInfoUpdatesTheUserRaisesItsBitsAndIsCached) {
    AgentHarness agent(context, Script());
    std::vector<std::pair<int, std::thread::id>> raised;
    // The thread id is stored with the bits to check later that the signal is raised on the thread
    // that pumps, which is the test's own.
    Users(agent).OnUserInfoChanged.connect([&](uint8_t bits) { raised.emplace_back(bits, std::this_thread::get_id()); });
    ASSERT_TRUE(agent.Push(Notice(
        1, Utf8(L"<events><event type=\"SyncUserInfoV4\"><user-info><personal version=\"5\" nickname=\"新昵称\" "
                L"impresa=\"hello\" sms-online-status=\"1.2:3:4\" birth-date=\"1990-5-6\" carrier-region=\"CN.bj.01\" "
                L"user-region=\"CN.sh\" blood-type=\"x\" gender=\"1\" global-permission=\"buddy=1;contact=0\"/>"
                L"<score value=\"12\" level=\"3\" level-score=\"40\"/><services><service id=\"51\"/></services>"
                L"<capability-list basic-caps=\"1f\" contact-caps=\"ff\"><contact carrier=\"HOME\"/>"
                L"<contact carrier=\"OTHER\" contact-caps=\"3\"/><contact carrier=\"HOME\" contact-caps=\"1\"/>"
                L"</capability-list></user-info></event></events>"))));
    ASSERT_TRUE(AgentHarness::Pump([&] { return !raised.empty(); }));
    // Only the nickname and the impresa show up in the bits; the score, regions, services and
    // capabilities in the same notice change the user without adding a bit here.
    EXPECT_EQ(raised[0].first, UserInfoNickname | UserInfoImpresa);
    EXPECT_EQ(raised[0].second, std::this_thread::get_id());
    // The reference is kept across the second notice below, so it also checks that updates change
    // this user object in place.
    const CUser& user = *Users(agent).GetUser();
    EXPECT_EQ(user.GetNickname(), L"新昵称");
    EXPECT_EQ(user.m_impresa, L"hello");
    // 1.2:3:4 is days.hours:minutes:seconds: 86400 + 7200 + 180 + 4 = 93784 s, held in
    // microseconds.
    EXPECT_EQ(user.m_presence.GetSmsOnlineDuration(), 93784LL * 1000000);
    EXPECT_EQ(user.m_birthYear, 1990);
    EXPECT_EQ(user.Profile().carrierRegion.ToString(), L"CN.bj.01");
    EXPECT_EQ(user.m_bloodType, 0);  // not a number: ignored
    EXPECT_EQ(user.m_scoreValue, 12);
    EXPECT_EQ(user.GetServiceLevel(), 51);
    // Capabilities are hexadecimal: 1f is 31. The notice has no extended capabilities, and those
    // read as 0.
    EXPECT_EQ(Users(agent).GetBasicCapability(), 31);
    EXPECT_EQ(Users(agent).GetExtendedCapability(), 0);
    // The first HOME entry has no value of its own and gets the list's ff, 255; the second HOME
    // entry, with 1, does not replace it. OTHER has its own 3, which wins over the list value.
    EXPECT_EQ(Users(agent).GetContactCapability(L"HOME"), 255);
    EXPECT_EQ(Users(agent).GetContactCapability(L"OTHER"), 3);
    EXPECT_EQ(Users(agent).GetGlobalPermission().buddy, 1);
    // A new impresa also goes into the configuration's recent mood phrases, so a push touches both
    // managers.
    EXPECT_EQ(Config(agent).GetSet().user.MoodPhrases, std::vector<std::wstring>{L"hello"});
    const std::wstring cache = LoadUserDataFile(AgentHarness::kUserId, UserFileUserInfo);
    // The cache is written from the parsed values, not copied from the notice: 1.2:3:4 comes back
    // with two-digit fields as 1.02:03:04.
    EXPECT_NE(cache.find(L"sms-online-status=\"1.02:03:04\""), std::wstring::npos);
    EXPECT_NE(cache.find(L"nickname=\"新昵称\""), std::wstring::npos);

    // The same version again changes nothing; the older SyncUserInfo form applies without the check.
    ASSERT_TRUE(agent.Push(Notice(2, "<events><event type=\"SyncUserInfoV4\"><user-info><personal version=\"5\" "
                                     "nickname=\"other\"/></user-info></event><event type=\"SyncUserInfo\"><userinfo>"
                                     "<personal version=\"5\" impresa=\"again\"/></userinfo></event></events>")));
    // The notice holds two events but adds just one signal: the V4 event repeats version 5 and is
    // skipped, so the nickname "other" never arrives, while the older form is applied despite the
    // same version.
    ASSERT_TRUE(AgentHarness::Pump([&] { return raised.size() == 2; }));
    EXPECT_EQ(raised[1].first, UserInfoImpresa);
    EXPECT_EQ(user.GetNickname(), L"新昵称");
    EXPECT_EQ(Config(agent).GetSet().user.MoodPhrases, (std::vector<std::wstring>{L"again", L"hello"}));

    // A new agent of the same user starts from the cache.
    const int32_t id = context.CreateAgent();
    // The user id matches the first agent's, so both agents share one set of user data files; that
    // is what lets the second one find the cache.
    const _ZqLogonIdentity identity{AgentHarness::kSid, nullptr, 1, AgentHarness::kUri, AgentHarness::kUserId,
                                    L"digest", 400};
    ASSERT_EQ(context.InitAgent(id, identity), 0);
    CSessionPtr second;
    ASSERT_TRUE(context.FindAgent(id, second));
    CUserManager& users = *second->GetUserManager();
    // The loaded impresa is "again", which shows that the second notice was cached too, while the
    // nickname and score from the first notice were kept in the file.
    ASSERT_TRUE(users.LoadCachedUserInfo());
    EXPECT_EQ(users.GetUser()->GetNickname(), L"新昵称");
    EXPECT_EQ(users.GetUser()->m_impresa, L"again");
    EXPECT_EQ(users.GetUser()->m_presence.GetSmsOnlineDuration(), 93784LL * 1000000);
    EXPECT_EQ(users.GetUser()->m_scoreValue, 12);
    context.DeleteAgent(id);
}

TEST_F(UserManagerTest, SetPersonalInfoSendsWhatChangedAndReportsEveryEnding) {
    AgentHarness agent(context, Script());
    Respond(200, "<results><userinfo><personal version=\"6\" nickname=\"Nick\"/></userinfo></results>");
    TPersonalInfoChange change;
    change.flags = 0x1;
    change.uri = AgentHarness::kUri;
    change.nickname = L"Nick";
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { Users(agent).SetPersonalInfo(change, done); }), 0);
    auto received = agent.peer.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].rfind("S 916098834 QLP/4.0\r\n", 0), 0u) << received[0];
    EXPECT_NE(received[0].find("N: SetUserInfoV4\r\n"), std::string::npos);
    // Only the nickname is in the body, because flags selects which parts of the change are sent.
    EXPECT_EQ(BodyOf(received[0]), "<args><userinfo><personal nickname=\"Nick\" /></userinfo></args>");
    EXPECT_EQ(Users(agent).GetUser()->GetNickname(), L"Nick");  // from the answer

    TPersonalInfoChange permissions;
    permissions.flags = 0x2;
    permissions.buddy = 1;
    permissions.contact = 2;
    permissions.phone = 0;  // unchanged: not sent
    Respond(403);
    // The service's status is added to a base for this operation: 20012000 + 403. The codes
    // 20012002 and 20012001 below use the same base for a missing answer and for an agent that is
    // not registered.
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { Users(agent).SetPersonalInfo(permissions, done); }), 20012403);
    EXPECT_EQ(BodyOf(agent.peer.Received().back()),
              "<args><userinfo><personal global-permission=\"buddy=1;contact=2;\" /></userinfo></args>");

    Silence();
    int code = -1;
    Users(agent).SetPersonalInfo(permissions, [&](const CAsyncResult& r) { code = r.code; });
    // The request must have reached the peer before the clock jumps, or the test would not show a
    // sent request running out of time. It is the third on this agent, after the two answered
    // ones.
    ASSERT_TRUE(agent.peer.WaitForReceived(3));
    // The condition is never true, so this pumps for its full limit and lets pending work settle
    // before time moves.
    AgentHarness::Pump([] { return false; }, 50);
    // Jumps to 91 s on the fake clock, far enough for the unanswered request to end without any
    // real waiting.
    clock.Set(91000);
    ASSERT_TRUE(AgentHarness::Pump([&] { return code != -1; }));
    EXPECT_EQ(code, 20012002);

    agent.Sap().SetRegistered(false);
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { Users(agent).SetPersonalInfo(permissions, done); }), 20012001);
    // Still three requests: without registration the call fails locally and nothing goes to the
    // peer.
    EXPECT_EQ(agent.peer.Received().size(), 3u);
}

TEST_F(UserManagerTest, PresenceIsSentAsGivenAndStoredQuantised) {
    AgentHarness agent(context, Script());
    std::vector<int> raised;
    Users(agent).OnUserInfoChanged.connect([&](uint8_t bits) { raised.push_back(bits); });
    Respond(200);
    const TBasicPresence away{450, L"lunch"};
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { Users(agent).SetPresence(&away, nullptr, nullptr, done); }), 0);
    EXPECT_EQ(BodyOf(agent.peer.Received().back()),
              "<args><presence><basic value=\"450\" desc=\"lunch\" /></presence></args>");
    EXPECT_NE(agent.peer.Received().back().find("N: SetPresenceV4\r\n"), std::string::npos);
    // The exact 450 went to the service, but the user's own state holds the rounded-down step 400.
    // The description is stored unchanged.
    EXPECT_EQ(Users(agent).GetUser()->m_presence.GetBasicValue(), 400);
    EXPECT_EQ(Users(agent).GetUser()->m_presence.GetDescription(), L"lunch");
    EXPECT_EQ(raised, std::vector<int>{UserInfoPresence});

    // Game and music bodies go out only in their editions.
    std::vector<TPcGame> games(1);
    // The fields are joined with semicolons in this order, and the fifth one, 2, is written as the
    // letter p: g1;Chess;2;3;p;room.
    games[0] = {L"g1", L"Chess", 2, 3, 2, L"room"};
    const TPcMusic music{L"Song", L"Player"};
    // Games and music are both passed in each of the next two calls; the edition alone decides
    // which one is sent. Edition 2 sends the game and raises its bit, edition 3 does the same for
    // the music.
    context.GetGlobalConfiguration().clientEdition = 2;
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { Users(agent).SetPresence(nullptr, &games, &music, done); }), 0);
    EXPECT_EQ(BodyOf(agent.peer.Received().back()),
              "<args><presence><extendeds-v2><extended type=\"PCGame\"><i><gs><g>g1;Chess;2;3;p;room</g></gs></i>"
              "</extended></extendeds-v2></presence></args>");
    EXPECT_EQ(raised.back(), UserInfoPresence | UserInfoPcGame);
    context.GetGlobalConfiguration().clientEdition = 3;
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { Users(agent).SetPresence(nullptr, &games, &music, done); }), 0);
    EXPECT_EQ(BodyOf(agent.peer.Received().back()),
              "<args><presence><extendeds-v2><extended type=\"PCMusic\"><i d=\"Song\" p=\"Player\" /></extended>"
              "</extendeds-v2></presence></args>");
    EXPECT_EQ(raised.back(), UserInfoPresence | UserInfoPcMusic);

    const TBasicPresence busy{600, L""};
    Respond(486);
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { Users(agent).SetPresence(&busy, nullptr, nullptr, done); }),
              20042486);
    // A refused presence is not stored: the value is still 400 from the first call, not 600.
    EXPECT_EQ(Users(agent).GetUser()->m_presence.GetBasicValue(), 400);
    agent.Sap().SetRegistered(false);
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { Users(agent).SetPresence(&busy, nullptr, nullptr, done); }),
              20042001);
}

TEST_F(UserManagerTest, CustomConfigurationIsUploadedAppliedAndLegacyContentUploadedOnce) {
    AgentHarness agent(context, Script());
    CConfigurationManager& config = Config(agent);
    // A copy, so the edits below leave the live configuration alone until AsyncUpdateUserConfig is
    // given them.
    CUserConfiguration settings = config.GetSet().user;
    // The ampersand and the non-ASCII letters check that the value is escaped as XML and sent as
    // UTF-8.
    settings.weatherRegion = L"北&京";
    settings.MoodPhrases = {L"busy"};
    settings.AutoReplies = {L"a", L"b", L"c", L"d", L"e"};

    // Unchanged settings, not forced: stored locally, nothing sent.
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { config.AsyncUpdateUserConfig(config.GetSet().user, done, false); }),
              0);
    // An unforced update with equal settings still completes with 0, though the peer saw no
    // request.
    EXPECT_TRUE(agent.peer.Received().empty());

    // The answer deliberately differs from the uploaded settings, so the checks below can tell
    // values taken from the answer from values that were merely sent.
    Respond(200, Utf8(L"<results><userinfo><custom-config version=\"21\">" + EncodeCustomConfig(
                          L"<UserConfiguration><AwayOnIdleMinutes>42</AwayOnIdleMinutes></UserConfiguration>") +
                      L"</custom-config><configs><config name=\"weather-city\">-1</config></configs></userinfo>"
                      L"</results>"));
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { config.AsyncUpdateUserConfig(settings, done, true); }), 0);
    auto received = agent.peer.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].rfind("S 916098834 QLP/4.0\r\nF: sip:916098834@qlp.example.cn;p=5166\r\n", 0), 0u)
        << received[0];
    const std::string body = BodyOf(received[0]);
    const std::string prefix = Utf8(L"<args><userinfo><configs><config name=\"weather-region\">北&amp;京</config>"
                                    L"</configs><config /><custom-config type=\"PC\">");
    // The text around the encoded block is compared literally, and the block itself is cut out
    // between the prefix and the closing tags.
    ASSERT_EQ(body.rfind(prefix, 0), 0u) << body;
    const size_t end = body.find("</custom-config></userinfo></args>");
    ASSERT_NE(end, std::string::npos);
    std::string inflated;
    // Compares the decoded content with what WriteUserConfig makes of the same settings, so the
    // test does not depend on the exact bytes of the encoding.
    ASSERT_TRUE(DecodeCustomConfig(zqsys::Utf8ToWide(body.substr(prefix.size(), end - prefix.size())), inflated));
    zqsys::xml::CXmlDocument expected;
    WriteUserConfig(settings, expected);
    EXPECT_EQ(zqsys::Utf8ToWide(inflated), expected.ToString());
    // The answer's custom configuration and configs are applied and saved.
    EXPECT_EQ(config.GetSet().user.GetVersion(), L"21");
    EXPECT_EQ(config.GetSet().user.AwayOnIdleMinutes, 42);
    // A weather-city of -1 selects the default weather; a real city number, such as 101 in the
    // registration test, clears the flag.
    EXPECT_TRUE(config.GetSet().user.WeatherDefault);
    EXPECT_NE(LoadUserDataFile(AgentHarness::kUserId, UserFileSetting).find(L"<AwayOnIdleMinutes>42<"),
              std::wstring::npos);

    // A legacy answer is applied, saved in the current form and uploaded once, also when the service echoes the
    // legacy form again.
    const std::wstring legacy = EncodeCustomConfig(
        L"<ConversationSetting><EnterToSend>false</EnterToSend></ConversationSetting><MoodPhrases><string>old"
        L"</string></MoodPhrases>");
    // This answer also goes to the follow-up upload, so that upload gets the legacy form back and
    // would start another one if the manager did not limit itself to one.
    Respond(200, Utf8(L"<results><userinfo><custom-config version=\"22\">" + legacy +
                      L"</custom-config></userinfo></results>"));
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { config.AsyncUpdateUserConfig(settings, done, true); }), 0);
    // The agent's third request is the automatic upload: the first came from the earlier update
    // and the second from the forced update just made.
    ASSERT_TRUE(agent.peer.WaitForReceived(3));
    // Keeps pumping after the third request so that an unwanted fourth would have time to show up
    // before the count is checked.
    AgentHarness::Pump([] { return false; }, 300);
    EXPECT_EQ(agent.peer.Received().size(), 3u);
    EXPECT_FALSE(config.GetSet().user.EnterToSend);
    // The legacy list replaces the one in the settings: "busy" was uploaded, but only "old"
    // remains.
    EXPECT_EQ(config.GetSet().user.MoodPhrases, std::vector<std::wstring>{L"old"});
    const std::wstring saved = LoadUserDataFile(AgentHarness::kUserId, UserFileSetting);
    EXPECT_NE(saved.find(L"<UserConfiguration version=\"22\">"), std::wstring::npos) << saved;

    // Failures.
    Respond(500);
    // Built like the other codes, 11022000 + 500. A 200 answer whose body cannot be parsed fails
    // as well, with 11022001.
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { config.AsyncUpdateUserConfig(settings, done, true); }), 11022500);
    Respond(200, "not xml");
    EXPECT_EQ(Run([&](const AsyncCompletion& done) { config.AsyncUpdateUserConfig(settings, done, true); }), 11022001);
}

TEST_F(UserManagerTest, RegistrationResultsApplyConfigsAndQuotas) {
    AgentHarness agent(context, Script(), false);
    CConfigurationManager& config = Config(agent);
    zqsys::xml::CXmlDocument document;
    document.Parse(L"<results><user-info><configs><config name=\"weather-city\">101</config>"
                   L"<config name=\"weather-region\">R</config><config name=\"multi-client\">1</config>"
                   L"<config name=\"private-presence\">a;;b</config><config name=\"directsms-rec\">x</config>"
                   L"</configs><quotas><quota-limit><limit name=\"max-buddies\" value=\"600\"/>"
                   L"<limit name=\"max-joingroup-count\" value=\"-1\"/><limit name=\"max-blacklist\" value=\"9\"/>"
                   L"</quota-limit><quota-frequency><frequency name=\"send-sms\" day-limit=\"50\" day-count=\"-3\" "
                   L"month-count=\"7\"/></quota-frequency></quotas></user-info></results>");
    // Calls the apply step directly on the root element, so no request or answer takes part in
    // this test.
    config.ApplyUserInfoResults(document.FirstChildElement());
    const CConfigurationSet& set = config.GetSet();
    EXPECT_FALSE(set.user.WeatherDefault);
    EXPECT_EQ(set.user.CityID, 101);
    EXPECT_EQ(set.user.weatherRegion, L"R");
    EXPECT_EQ(set.user.multiClient, 1);
    // The list is split at semicolons and the empty item between them is dropped.
    EXPECT_EQ(set.user.privatePresences, (std::vector<std::wstring>{L"a", L"b"}));
    // "x" is not a number, and the setting reads -1.
    EXPECT_EQ(set.user.directSmsReceive, -1);
    EXPECT_EQ(set.parameters.maxBuddies, 600);
    // Quota values are not taken blindly: -1 leaves this limit at 2 and the 9 for the blacklist
    // leaves 128, whereas the 600 buddies above are accepted.
    EXPECT_EQ(set.parameters.maxJoingroupCount, 2);
    EXPECT_EQ(set.parameters.maxBlacklist, 128);
    EXPECT_EQ(set.parameters.smsDayLimit, 50);
    EXPECT_EQ(set.parameters.smsDayCount, 0);  // negative: kept
    EXPECT_EQ(set.parameters.smsMonthCount, 7);
    EXPECT_EQ(set.parameters.smsMonthLimit, 0);  // absent counts as 0
}

TEST_F(UserManagerTest, MalformedUserInfoLeavesFieldsAndOwnPresenceRaisesItsBits) {
    AgentHarness agent(context, Script(), false);
    CUserManager& users = Users(agent);
    const CUser& user = *users.GetUser();
    // 8.64e18 microseconds, just under the signed 64-bit maximum of about 9.22e18.
    const int64_t longest = 100000000LL * 86400 * 1000000;  // still fits in 64 bits of microseconds
    // The rows run in order against one user, so an expected value is often the one left by an
    // earlier row. A rejected duration or capability keeps the old value, while a malformed birth
    // date resets the year to 0. For example, row two still expects 5 s and 0x1f from row one, but
    // its year falls from 2001 to 0.
    struct Case {
        const wchar_t* attributes;
        int64_t smsMicros;
        int birthYear;
        const wchar_t* basicCaps;
        int basicCapability;
    } cases[] = {
        {L"sms-online-status=\"0.0:0:5\" birth-date=\"2001-2-3\"", 5000000, 2001, L"1f", 0x1f},
        {L"sms-online-status=\"-1.2:3:4\" birth-date=\"1990-5\"", 5000000, 0, L"zz", 0x1f},
        {L"sms-online-status=\"99999999999.0:0:0\" birth-date=\"a-b-c\"", 5000000, 0, L"123456789", 0x1f},
        {L"sms-online-status=\"100000000.0:0:0\" birth-date=\"1-1-1-1\"", longest, 0, L"-1", 0x1f},
        {L"sms-online-status=\"2147483647.23:59:59\" birth-date=\"70000-1-1\"", longest, 0, L"7fffffff", 0x7fffffff},
        {L"sms-online-status=\"1.2:3\"", longest, 0, L"0x10", 0x10},
    };
    int version = 10;
    for (const Case& c : cases) {
        zqsys::xml::CXmlDocument document;
        // The version rises with each row, starting at 11, so no row is skipped as already known.
        document.Parse(L"<user-info><personal version=\"" + std::to_wstring(++version) + L"\" " + c.attributes +
                       L"/><capability-list basic-caps=\"" + c.basicCaps + L"\"/></user-info>");
        users.ApplyUserInfo(document.FirstChildElement(), false);
        // Negative days, a missing seconds part and day counts too large for 64 bits are all
        // refused; 100000000 days is accepted and stays until the end.
        EXPECT_EQ(user.m_presence.GetSmsOnlineDuration(), c.smsMicros) << c.attributes;
        EXPECT_EQ(user.m_birthYear, c.birthYear) << c.attributes;
        // "zz", "-1" and the nine-digit value are ignored, while 7fffffff is accepted as the
        // largest positive 32-bit value and a 0x prefix is allowed.
        EXPECT_EQ(users.GetBasicCapability(), c.basicCapability) << c.basicCaps;
    }

    std::vector<int> raised;
    users.OnUserInfoChanged.connect([&](uint8_t bits) { raised.push_back(bits); });
    zqsys::xml::CXmlDocument entry;
    entry.Parse(L"<c><p n=\"Nick\" p=\"77\" i=\"one\"/><pr b=\"450\" d=\"out\"/></c>");
    users.ApplyOwnPresence(entry.FirstChildElement());
    // One entry that changes four things raises a single signal with all four bits combined.
    EXPECT_EQ(raised.back(), UserInfoNickname | UserInfoPortrait | UserInfoImpresa | UserInfoPresence);
    EXPECT_EQ(user.m_presence.GetBasicValue(), 400);
    // Applying the same entry again raises nothing. The entry's 450 was stored as 400, so the
    // comparison must allow for that rounding.
    users.ApplyOwnPresence(entry.FirstChildElement());
    EXPECT_EQ(raised.size(), 1u);  // nothing changed
    // The recent impresas: moved to the front, at most five.
    for (const wchar_t* impresa : {L"two", L"three", L"four", L"five", L"six", L"three"}) {
        // The document is reused, so the previous entry is cleared before the next one is parsed.
        entry.Clear();
        entry.Parse(std::wstring(L"<c><p i=\"") + impresa + L"\"/></c>");
        users.ApplyOwnPresence(entry.FirstChildElement());
    }
    // "one" came from the first entry. After "six" the list is six, five, four, three, two, with
    // "one" pushed out; the repeated "three" then moves to the front instead of appearing twice.
    EXPECT_EQ(Config(agent).GetSet().user.MoodPhrases,
              (std::vector<std::wstring>{L"three", L"six", L"five", L"four", L"two"}));
    // Going offline changes only the presence: the value drops to 0, the description is emptied
    // and the presence bit alone is raised.
    users.SetOfflinePresence();
    EXPECT_EQ(raised.back(), UserInfoPresence);
    EXPECT_EQ(user.m_presence.GetBasicValue(), 0);
    EXPECT_EQ(user.m_presence.GetDescription(), L"");
}

}  // namespace
}  // namespace zqbiz
