// Login on the fake core: the identity and digest it hands the core, refusals, the agents it deletes and when,
// and the logout flow with each way a session ends announced once.
#include "ShellTest.h"

namespace quillo::test {
namespace {

using Lines_ = std::vector<std::wstring>;

// The tests call Login directly, play the core's answers with Logon(agent, old state, new state),
// and compare the log that both sides write to.
class LoginTest : public ShellTest {};

TEST_F(LoginTest, TheUserIdDecidesTheIdentityWordsAndTheCallsComeInOrder) {
    struct Case {
        const wchar_t* id;
        bool mobile;
    };
    // An id counts as a mobile number when it has eleven digits and starts with 1. The second id
    // is one digit short and the third starts with 2, so both go in as sid.
    for (const Case& c : {Case{L"13800000000", true}, Case{L"1380000000", false}, Case{L"23800000000", false}}) {
        core().ClearLines();
        // DoLogin() returns false even though the sign-in has started; the non-zero agent is what
        // shows that it did. True is the answer when a user is already in.
        EXPECT_FALSE(Login::Instance().DoLogin(c.id, L"secret"));
        const int32_t agent = Login::Instance().GetAgent();
        ASSERT_NE(agent, 0);
        const FakeZqCore::Identity& identity = core().identities[agent];
        EXPECT_EQ(identity.mobile, c.mobile ? c.id : L"") << c.id;
        EXPECT_EQ(identity.sid, c.mobile ? L"" : c.id) << c.id;
        EXPECT_EQ(identity.idType, c.mobile ? 2 : 1) << c.id;
        EXPECT_EQ(identity.presence, 400);
        EXPECT_EQ(identity.password, FakeZqCore::Digest(L"secret"));
        const std::wstring a = std::to_wstring(agent);
        Lines_ expected{L"Contacts.DestroyTrees", L"Groups.Clear", L"ZuEncryptPasswordV4(\"\", 50)"};
        // No pass completes its sign-in, so the next one deletes the agent left behind. The first
        // pass has none to delete; the second creates agent 2 and deletes agent 1.
        if (agent > 1) expected.push_back(L"ZqDeleteAgent(" + std::to_wstring(agent - 1) + L")");
        // Both handler tables are registered before ZqLogon, so the first logon event already
        // finds its handler.
        for (const std::wstring& line : {std::wstring(L"ZqCreateAgent"), L"ZqAgentInit(" + a + L")",
                                         L"ZqRegisterEventHandlers(" + a + L")",
                                         L"ZqRegisterPGroupEventHandlers(" + a + L")", L"ZqLogon(" + a + L", 1, null)"})
            expected.push_back(line);
        EXPECT_EQ(Lines(), expected) << c.id;
        // The tables registered are the main object's, with the null slots left null.
        ASSERT_TRUE(core().Session(agent));
        EXPECT_EQ(core().Session(agent)->OnLogonStatusChanged,
                  CQuilloMain::Instance().GetEventHandlers().OnLogonStatusChanged);
        EXPECT_EQ(core().Session(agent)->OnFileToPhone, nullptr);
        EXPECT_EQ(core().PGroup(agent)->OnPGroupNotice, nullptr);
    }
}

TEST_F(LoginTest, OnlyFortyHexadecimalDigitsPassAsTheDigest) {
    const std::wstring hex40 = L"0123456789abcdefABCDEF0123456789abcdef01";
    struct Case {
        std::wstring password;
        bool digested;
    };
    // The cases change one condition at a time: 39 characters, 40 hexadecimal digits in mixed
    // case, 40 characters ending in g, and 41 digits. Only the second is taken as a finished
    // digest and passed on unchanged.
    const Case cases[] = {{std::wstring(39, L'x'), true},
                          {hex40, false},
                          {std::wstring(39, L'a') + L"g", true},
                          {hex40 + L"0", true}};
    for (const Case& c : cases) {
        Login::Instance().DoLogin(L"13800000000", c.password);
        const FakeZqCore::Identity& identity = core().identities[Login::Instance().GetAgent()];
        EXPECT_EQ(identity.password, c.digested ? FakeZqCore::Digest(c.password) : c.password) << c.password.size();
    }
}

TEST_F(LoginTest, EmptyTextsAndASecondLoginDoNothing) {
    EXPECT_FALSE(Login::Instance().DoLogin(L"", L"secret"));
    EXPECT_FALSE(Login::Instance().DoLogin(L"13800000000", L""));
    // The refusal comes before any work: not even the contact trees and groups are cleared.
    EXPECT_EQ(Lines(), Lines_{});
    SignIn();
    EXPECT_TRUE(Login::Instance().IsLoggedIn());
    // With a user already in, the answer is true and the new id and password are ignored.
    EXPECT_TRUE(Login::Instance().DoLogin(L"13900000000", L"other"));
    EXPECT_EQ(Lines(), Lines_{});
}

TEST_F(LoginTest, AFailedLogonLeavesItsAgentForTheNextLoginToDelete) {
    Login::Instance().DoLogin(L"13800000000", L"secret");
    // The arguments are the agent, the state it leaves and the state it enters. The notification
    // lists them the other way round, so 4 to 0 is announced as (0, 4).
    Logon(1, 4, 0);  // from a state other than logging on: LOGIN_FAILED_MSG at once
    EXPECT_EQ(core().Count(L"Notify 1030 (0, 4)"), 1u);
    EXPECT_EQ(core().Count(L"Fire_OnUserStateChange(0)"), 1u);
    EXPECT_EQ(core().Count(L"MainPanel.ShowLoginPanel"), 1u);
    // The failed agent stays alive in the core until the next login removes it.
    EXPECT_TRUE(core().agents.count(1));
    core().ClearLines();
    Login::Instance().DoLogin(L"13800000000", L"secret");
    const Lines_& lines = Lines();
    // Stops the test here if the log is too short for the indexing below.
    ASSERT_GE(lines.size(), 5u);
    // Index 3, because the two clearing lines and the password encryption come first.
    EXPECT_EQ(lines[3], L"ZqDeleteAgent(1)");
    EXPECT_EQ(lines[4], L"ZqCreateAgent");
}

TEST_F(LoginTest, ALogoutDeletesTheAgentOnceTheCoreReportsItOfflineAndAnnouncesItOnce) {
    const int32_t agent = SignIn();
    Login::Instance().Logout();
    // Login forgets the session and the agent at once, without waiting for the core to finish.
    EXPECT_FALSE(Login::Instance().IsLoggedIn());
    EXPECT_EQ(Login::Instance().GetAgent(), 0);
    Logon(agent, 4, 8);
    Logon(agent, 8, 0);
    EXPECT_EQ(core().Count(L"ZqDeleteAgent"), 0u);  // never inside the agent's own event
    Settle();
    // Both notifications come before the deletion, and the container and the login panel hear of
    // the end last.
    EXPECT_EQ(Lines(), (Lines_{L"ZqLogout(1)", L"Notify 1041 (0, 8)", L"Notify 1040 (0, 8)", L"ZqDeleteAgent(1)",
                               L"Fire_OnUserStateChange(2)", L"MainPanel.ShowLoginPanel"}));
    // A second logout is refused; the next login finds no agent to delete.
    Login::Instance().Logout();
    core().ClearLines();
    Login::Instance().DoLogin(L"13800000000", L"secret");
    // The agent went with the logout, so this login starts with nothing to clean up.
    EXPECT_EQ(core().Count(L"ZqDeleteAgent"), 0u);
    EXPECT_EQ(core().Count(L"ZqLogout"), 0u);
}

TEST_F(LoginTest, AnAgentStillLoggingOutIsDeletedOnlyAfterTheCoreReportsItOffline) {
    const int32_t agent = SignIn();
    Login::Instance().Logout();
    // The logout is announced before the core has finished it (as a container's logout of type 1 does).
    ASSERT_TRUE(Login::Instance().ClaimPreLogout(agent));
    // Sent by hand, as the core has reported nothing yet. The claim above marks this logout as
    // announced, which keeps the core's later report from announcing it again.
    MsgMgr::Notify(PRE_LOGOUT_MSG, MsgValue::LogonState(4, 0), false);
    Settle();
    EXPECT_EQ(core().Count(L"Fire_OnUserStateChange(2)"), 1u);
    // The user has been told, but the agent has to live on because the core is still working with
    // it.
    EXPECT_EQ(core().Count(L"ZqDeleteAgent"), 0u);
    Logon(agent, 4, 8);
    Logon(agent, 8, 0);  // the end of the logout: no second announcement
    EXPECT_EQ(core().Count(L"Notify 1041"), 1u);
    // Even after the offline report the deletion waits for the next loop turn, since the report
    // arrives inside the agent's own event.
    EXPECT_EQ(core().Count(L"ZqDeleteAgent"), 0u);
    Settle();
    EXPECT_EQ(core().Count(L"ZqDeleteAgent(1)"), 1u);
    EXPECT_EQ(core().Count(L"Fire_OnUserStateChange(2)"), 1u);
    EXPECT_FALSE(core().agents.count(agent));
}

TEST_F(LoginTest, EachWayASessionEndsIsAnnouncedOnce) {
    struct Case {
        const char* name;
        std::vector<_ZqLogonStatusChangedArgs> events;
    };
    // The link drop ends in state 16 and never reaches 0. The deregistration reaches 0 twice, from
    // 4 and again from 8, and must still count as one end.
    const Case cases[] = {
        {"link drop", {{4, 16, 1, 0, nullptr, nullptr}}},
        {"deregistration", {{4, 0, 2, 0, nullptr, nullptr}, {8, 0, 0, 0, nullptr, nullptr}}},
    };
    for (const Case& c : cases) {
        const int32_t agent = SignIn();
        // The events go straight to the registered handler, because the cases need fields beyond
        // the two states.
        for (const auto& e : c.events) GCallBackAdapterTable(agent).OnLogonStatusChanged(agent, e);
        Settle();
        EXPECT_EQ(core().Count(L"Notify 1041"), 1u) << c.name;
        EXPECT_EQ(core().Count(L"Notify 1040"), 1u) << c.name;
        EXPECT_EQ(core().Count(L"Fire_OnUserStateChange(2)"), 1u) << c.name;
        EXPECT_FALSE(Login::Instance().IsLoggedIn()) << c.name;
    }
}

TEST_F(LoginTest, CancelLogonAndPresenceReachTheCore) {
    Login::Instance().DoLogin(L"13800000000", L"secret");
    // -2 is the answer while the core has no presence to give.
    EXPECT_EQ(Login::Instance().GetPresence(), -2);
    core().presence = std::make_pair(400, std::wstring(L"在线"));
    EXPECT_EQ(Login::Instance().GetPresence(), 400);
    // The record the core handed out for the reading has been given back.
    EXPECT_EQ(core().liveRecords, 0);
    core().ClearLines();
    Login::Instance().CancelLogon();
    // Unlike a logout, a cancel deletes the agent within the same call; no loop turn is needed.
    EXPECT_EQ(Lines(), (Lines_{L"ZqLogonCancel(1)", L"ZqDeleteAgent(1)"}));
    EXPECT_EQ(Login::Instance().GetAgent(), 0);
}

}  // namespace
}  // namespace quillo::test
