// The main object on the fake core: start-up and shut-down in their order, the logout types, the resource folder
// and the machine identity kept in key.dat. Each test runs in a process of its own (the main object is one per
// process).
#include <sys/stat.h>

#include <boost/tuple/tuple.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "ShellTest.h"

namespace quillo::test {
namespace {

using Lines_ = std::vector<std::wstring>;

class MainObjectTest : public ShellTest {
protected:
    CQuilloMain& Main() { return CQuilloMain::Instance(); }
    // Starts the main object as the control does, with the recording modules in place of the pages.
    void Start() {
        Main().PreCreate(&events);
        modules.Register();
        control = CreateWindowExW(0, L"QuilloRecordingWindow", L"", 0, 0, 0, 300, 640, nullptr, nullptr, nullptr,
                                  nullptr);
        Main().Create(control);
    }
    static std::filesystem::path KeyFile() {
        return std::filesystem::path(Util::GetCommonAppDataFolder()) / "Quillo" / "key.dat";
    }
    HWND control = nullptr;
};

TEST_F(MainObjectTest, CreateInitialisesTheCoreAndWiresTheModulesInOrder) {
    for (bool panel : {true, false}) {
        core().ClearLines();
        modules.createResult = panel;
        Start();
        Lines_ expected{L"ZqInit", L"RichText.CreateImages", L"Fire_GetSkinPath()",
                        L"MainPanel.Create(\"\", \"" + Util::GetModuleFolder() + L"\")"};
        if (panel) {
            for (const wchar_t* line : {L"Contacts.RegisterHandlers", L"Groups.ConnectSignals", L"Conversations.Start",
                                        L"Groups.StartChat"})
                expected.push_back(line);
        }
        if (!panel) expected.erase(expected.begin() + 2);  // the folder is resolved once
        EXPECT_EQ(Lines(), expected) << panel;
        EXPECT_EQ(Main().GetMainWnd(), control);
        EXPECT_EQ(MsgMgr::Instance().GetWindow(), control);
    }
    ASSERT_TRUE(core().init);
    const FakeZqCore::InitArgs& init = *core().init;
    const std::wstring module = Util::GetModuleFolder() + L"/";
    const std::wstring data = Util::GetBaseDataFolder() + L"/";
    EXPECT_EQ(init.texts, (Lines_{module + L"Client.config", module + L"ClientFixed.config", data,
                                  CQuilloMain::GetMachineId(), data + L"ZqLog/", L""}));
    EXPECT_EQ(init.levelMask, 255);
    EXPECT_EQ(init.logCount, 20);
    EXPECT_EQ(init.loggerType, 1);
    EXPECT_FALSE(init.logFunction);
    EXPECT_EQ(init.features, 0x2010001u);
    ASSERT_TRUE(init.hook);
    // The hook wakes the message manager, which hands the core its queue on the UI thread.
    core().ClearLines();
    init.hook(0x8001, 0, 0);
    Settle();
    EXPECT_EQ(core().Count(L"ZqProcessMessage(32769, 0, 0)"), 1u);
}

// A user who is in is logged out and the agent deleted once the core reports the logout done, or after a short
// wait when the service never answers; an agent whose sign-in got no answer is deleted at once. Their teardown
// runs before the core is cleaned, and only the end of a logout is heard meanwhile.
TEST_F(MainObjectTest, UninitializeClosesEverythingAndLogsOutOnlyAUserWhoIsIn) {
    Start();
    enum User { kNone, kSignedIn, kServiceSilent, kSigningIn };
    for (User user : {kNone, kSignedIn, kServiceSilent, kSigningIn}) {
        int32_t agent = 0;
        if (user == kSignedIn || user == kServiceSilent) agent = SignIn();
        if (user == kSigningIn) {
            Login::Instance().DoLogin(L"13800000000", L"secret");
            agent = Login::Instance().GetAgent();
        }
        const std::wstring id = std::to_wstring(agent);
        core().onProcessMessage = [&](int32_t) {
            if (user != kSignedIn || !core().Session(agent)) return;  // the service answers once
            Logon(agent, 8, 4, 0, 0, L"closing");  // not the end yet; nothing else is heard
            Logon(agent, 8, 0);
        };
        core().ClearLines();
        Main().Uninitialize();
        Lines_ expected{L"Conversations.CloseAllDialogs", L"Groups.CloseAllChatDialogs", L"Contacts.DestroyTrees",
                        L"Groups.Clear"};
        if (user == kSignedIn || user == kServiceSilent) expected.push_back(L"ZqLogout(" + id + L")");
        expected.push_back(L"RichText.DeleteImages");
        if (user != kNone) {
            expected.push_back(L"ZqRegisterEventHandlers(" + id + L")");
            expected.push_back(L"ZqRegisterPGroupEventHandlers(" + id + L")");
        }
        Lines_ lines = Lines();
        if (user == kServiceSilent) {
            // The wait drains the core's queue until it gives up.
            const auto drains = std::count(lines.begin(), lines.end(), L"ZqProcessMessage(32769, 0, 0)");
            EXPECT_GT(drains, 2);
            lines.erase(std::remove(lines.begin(), lines.end(), L"ZqProcessMessage(32769, 0, 0)"), lines.end());
        } else if (user == kSignedIn) {
            expected.push_back(L"ZqProcessMessage(32769, 0, 0)");
        }
        if (user != kNone) {
            expected.push_back(L"ZqDeleteAgent(" + id + L")");
            if (user != kServiceSilent) expected.push_back(L"ZqProcessMessage(32769, 0, 0)");
        }
        expected.push_back(L"ZqClean");
        EXPECT_EQ(lines, expected) << user;
        EXPECT_EQ(Login::Instance().GetAgent(), 0);
        EXPECT_FALSE(Login::Instance().IsLoggedIn());
        core().onProcessMessage = nullptr;
    }
}

TEST_F(MainObjectTest, ALogoutOfTypeOneEndsTheSessionInTheCoreAndIsAnnouncedOnce) {
    Start();
    const int32_t agent = SignIn();
    notifications.clear();
    // The main object's handler of the announcement runs before the login object's, which posts LOGOUT_MSG.
    size_t pendingBeforeLogin = 0;
    core().onLine = [&](const std::wstring& line) {
        if (line == L"Groups.CloseDeleteDialog") pendingBeforeLogin = MsgMgr::Instance().PendingCount();
    };
    const size_t pending = MsgMgr::Instance().PendingCount();
    Main().Logout(1, L"");
    core().onLine = nullptr;
    EXPECT_EQ(pendingBeforeLogin, pending);
    EXPECT_EQ(MsgMgr::Instance().PendingCount(), pending + 1);
    EXPECT_EQ(Lines(), (Lines_{L"Contacts.CloseSelectionFrames", L"Conversations.CloseAllDialogs",
                               L"Groups.CloseAllChatDialogs", L"ZqLogout(1)", L"Contacts.CloseSelectionFrames",
                               L"Groups.CloseJoinDialog", L"Groups.CloseDeleteDialog"}));
    core().ClearLines();
    Settle();
    EXPECT_EQ(Lines(), (Lines_{L"Fire_OnUserStateChange(2)", L"MainPanel.ShowLoginPanel"}));
    core().ClearLines();
    Logon(agent, 4, 8);
    Logon(agent, 8, 0);
    Settle();
    EXPECT_EQ(Lines(), Lines_{L"ZqDeleteAgent(1)"});
}

TEST_F(MainObjectTest, ALogoutOfTypeTwoWaitsForTheCore) {
    Start();
    const int32_t agent = SignIn();
    Main().Logout(2, L"");
    EXPECT_EQ(core().Count(L"ZqLogout(1)"), 1u);
    EXPECT_EQ(core().Count(L"Notify 1041"), 0u);
    Logon(agent, 8, 0);
    Settle();
    EXPECT_EQ(core().Count(L"Notify 1041"), 1u);
    EXPECT_EQ(core().Count(L"Fire_OnUserStateChange(2)"), 1u);
    EXPECT_EQ(core().Count(L"ZqDeleteAgent(1)"), 1u);
}

TEST_F(MainObjectTest, LoginUsesTheStoredTextsAndASecondControlIsRefused) {
    Start();
    Main().SetLoginInfo(L"13800000000", L"secret");
    EXPECT_FALSE(Main().Login());
    EXPECT_EQ(core().identities[1].mobile, L"13800000000");
    RecordingEventsProxy other;
    EXPECT_EQ(Main().PreCreate(&other), 1);
    EXPECT_EQ(&Main().GetEventsProxy(), &events);
    Main().WithdrawEventsProxy(&events);
    EXPECT_NE(&Main().GetEventsProxy(), &events);  // no stale proxy after the control's final release
    EXPECT_EQ(Main().PreCreate(&other), 0);
    Main().WithdrawEventsProxy(&other);
}

TEST_F(MainObjectTest, TheContainersSkinFolderLosesItsTrailingSeparatorAndIsAskedOnce) {
    events.answerSkinPath = true;
    events.skinPath = L"/opt/skins/blue\\";
    Main().PreCreate(&events);
    EXPECT_EQ(Main().GetInstallPath(), L"/opt/skins/blue");
    EXPECT_EQ(Main().GetInstallPath(), L"/opt/skins/blue");
    EXPECT_EQ(core().Count(L"Fire_GetSkinPath"), 1u);
    EXPECT_EQ(Util::GetInstallPath(), L"/opt/skins/blue");
}

TEST_F(MainObjectTest, WithoutAnAnswerTheControlsOwnFolderServes) {
    Main().PreCreate(&events);
    EXPECT_EQ(Main().GetInstallPath(), Util::GetModuleFolder());
    EXPECT_EQ(core().Count(L"Fire_GetSkinPath"), 1u);
}

TEST_F(MainObjectTest, ALocalSkinFolderIsUsedAsWrittenWithoutAskingTheContainer) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("localskin-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Util::SetInstallPath(folder.wstring());
    CXMLProfile profile;
    profile.SetString(L"LocalConfig", L"SkinPath", L"/opt/skins/red/", false);
    ASSERT_TRUE(profile.Save((folder / "LocalConfig.xml").wstring()));
    events.answerSkinPath = true;
    events.skinPath = L"/elsewhere";
    Main().PreCreate(&events);
    EXPECT_EQ(Main().GetInstallPath(), L"/opt/skins/red/");
    EXPECT_EQ(core().Count(L"Fire_GetSkinPath"), 0u);
    std::filesystem::remove_all(folder);
}

TEST_F(MainObjectTest, TheMachineIdentityIsMadeOnceKeptPrivateAndReplacedWhenUnusable) {
    std::filesystem::remove_all(KeyFile().parent_path());
    const std::wstring made = CQuilloMain::GetMachineId();
    EXPECT_EQ(made.size(), 36u);
    struct stat st {};
    ASSERT_EQ(stat(KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(CQuilloMain::GetMachineId(), made);
    for (const std::string& garbage : {std::string(65, 'a'), std::string("ab\x01" "cd"), std::string("\xe4\xbd\xa0"),
                                       std::string("  \n")}) {
        std::ofstream(KeyFile(), std::ios::binary | std::ios::trunc) << garbage;
        const std::wstring id = CQuilloMain::GetMachineId();
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(CQuilloMain::GetMachineId(), id);
    }
    std::ofstream(KeyFile(), std::ios::binary | std::ios::trunc) << "  machine-7\nrest";
    EXPECT_EQ(CQuilloMain::GetMachineId(), L"machine-7");
    // A key file that cannot be written: an identity for this run all the same.
    std::filesystem::remove(KeyFile());
    std::filesystem::create_directory(KeyFile());
    const std::wstring first = CQuilloMain::GetMachineId();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_NE(CQuilloMain::GetMachineId(), first);
    std::filesystem::remove(KeyFile());
}

TEST_F(MainObjectTest, TheContainersSmallOperationsReachTheirTargets) {
    Start();
    core().ClearLines();
    Main().Initialize(0, L"");
    EXPECT_EQ(Lines(), Lines_{L"MainPanel.ShowLoginPanel"});
    std::vector<boost::tuple<int, std::wstring>> actions;
    boost::signals2::scoped_connection c = MsgMgr::Connect(LADDER_WINDOW_ACTION_MSG, [&](unsigned long, boost::any v) {
        actions.push_back(boost::any_cast<boost::tuple<int, std::wstring>>(v));
    }, -1);
    Main().OnLadderWindowAction(1001, L"4097");
    EXPECT_TRUE(actions.empty());  // a turn of the loop later
    Settle();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].get<0>(), 1001);
    EXPECT_EQ(actions[0].get<1>(), L"4097");
    EXPECT_FALSE(Main().HasWindowsOpened());
    Show(Make(Window("")));
    EXPECT_FALSE(Main().HasWindowsOpened());
    Show(Make(Window(""), nullptr, "second.xml"));
    EXPECT_TRUE(Main().HasWindowsOpened());
    EXPECT_EQ(Main().GetComMoodPhrase(), L"");
    EXPECT_FALSE(Main().FindContact(L"13800000000"));
}

}  // namespace
}  // namespace quillo::test
