// The settings store around the save: completions, refills that keep unsaved edits, the Apply state, opening and
// closing the window, and the folder for received files.
#include "tests/QuilloPAx/biz/Settings/SettingsFixture.h"

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostText.h"

namespace quillo::test {
namespace {

using boost::property_tree::wptree;

// SaveAll leaves its requests waiting, and CompleteAsync then delivers a chosen result to the
// named one. This lets the test change the sign-in state or the Apply flag between sending and
// completion.
TEST_F(SettingsTest, CompletionsReportRefusalsAndAnnounceAContactPermissionChange) {
    int announced = 0;
    // Declared after the counter it captures, so it disconnects before the counter goes away.
    boost::signals2::scoped_connection listener = MsgMgr::Connect(
        PERSONAL_INFO_PERMISSION_CHANGED, [&announced](unsigned long, boost::any) { ++announced; }, 0);
    RecordingSettingsWindow& w = Open();
    // The profile has contact at 1, so this is a change, and its successful completion is
    // announced once.
    w.permissions.contact = 0;
    ASSERT_TRUE(SaveAll());
    ASSERT_TRUE(core.CompleteAsync(L"ZqSetPersonalInfo", 0));
    EXPECT_EQ(announced, 1);

    w.permissions.contact = 1;
    ASSERT_TRUE(SaveAll());
    // The user is gone before the answer arrives: the completion still runs, but the count stays
    // at 1.
    link.loggedIn = false;
    ASSERT_TRUE(core.CompleteAsync(L"ZqSetPersonalInfo", 0));
    EXPECT_EQ(announced, 1);
    link.loggedIn = true;

    // For the personal record the result code picks the text: 20012406 gets the sensitive-words
    // box, while 9 gets the general refusal.
    struct Case {
        const wchar_t* request;
        int32_t result;
        const wchar_t* box;
    } cases[] = {
        {L"ZqSetPersonalInfo", 20012406, L"您输入的内容有敏感词!"},
        {L"ZqSetPersonalInfo", 9, L"服务器拒绝了您的请求!"},
        {L"ZqUpdateCustomConfig", 9, L"更新离开设置失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Each earlier save left a custom config request waiting. Completing them until none is
        // left makes sure that the result below goes to the request of the save that follows.
        while (core.CompleteAsync(L"ZqUpdateCustomConfig", 0)) {
        }
        ASSERT_TRUE(SaveAll());
        w.applyDisabled = true;  // as a good Apply leaves it
        boxes.clear();
        ASSERT_TRUE(core.CompleteAsync(c.request, c.result));
        EXPECT_EQ(boxes, std::vector<std::wstring>{c.box});
        EXPECT_FALSE(w.applyDisabled) << "the refused edits count as unsaved again";
    }
    // Refused saves announce nothing, so the count is still the one from the first save.
    EXPECT_EQ(announced, 1);
}

// The Apply flag decides the path: while it is disabled the whole window is reloaded, and while it
// is enabled only the displays are, since a full load would overwrite what the user typed.
TEST_F(SettingsTest, ARefillKeepsUnsavedEditsAndTheApplyState) {
    RecordingSettingsWindow& w = Open();
    core.personal->nickname = L"新名字";
    core.personalDetails.score = 80;
    w.calls.clear();
    MsgMgr::Notify(USER_INFO_CHANGED_MSG, boost::any(), false);
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"load_basic_tab", L"load_permissions", L"load_away_settings"}));
    // The double enables Apply on each of these loads, so the flag is still set only because the
    // store restores it afterwards.
    EXPECT_TRUE(w.applyDisabled);

    w.applyDisabled = false;  // the user edits
    w.tree.put(wptree::path_type(L"User.Nickname", L'.'), std::wstring(L"我的编辑"));
    core.personalDetails.score = 90;
    w.calls.clear();
    MsgMgr::Notify(USER_INFO_CHANGED_MSG, boost::any(), false);
    EXPECT_EQ(w.calls, std::vector<std::wstring>{L"load_basic_displays"});
    EXPECT_FALSE(w.applyDisabled);
    EXPECT_EQ(w.tree.get<std::wstring>(wptree::path_type(L"User.Nickname", L'.')), L"我的编辑");
    EXPECT_EQ(w.displays.get<std::wstring>(wptree::path_type(L"Score.score_value", L'.')), L"90");
    // The store's own tree follows the core even while the window keeps the edit, so the two
    // differ here.
    EXPECT_EQ(store().Tree().get<std::wstring>(wptree::path_type(L"User.Nickname", L'.')), L"新名字");
    EXPECT_TRUE(w.filled);

    w.applyDisabled = true;
    Settings::RefreshCustomPresences();
    EXPECT_TRUE(w.applyDisabled);
}

TEST_F(SettingsTest, ASecondOpeningRaisesTheWindowAndKeepsItsTab) {
    RecordingSettingsWindow& w = Open(2);
    w.calls.clear();
    // The requested page 0 is ignored for an open window: there is no second create and no reload.
    store().ShowPage(0);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(w.calls, std::vector<std::wstring>{L"bring_to_front"});
}

TEST_F(SettingsTest, LogoutClosesTheWindowAndForgetsTheUser) {
    RecordingSettingsWindow& w = Open();
    w.tree.clear();
    // The store gives up the window during this call, so w must not be used from here on; the
    // checks go through the store instead.
    MsgMgr::Notify(LOGOUT_MSG, boost::any(), false);
    EXPECT_EQ(store().Window(), nullptr);
    EXPECT_TRUE(store().Tree().empty());
    // The profile had buddy at 2, so 0 shows that the permissions were cleared as well.
    EXPECT_EQ(store().Permissions().buddy, 0);
    core.ClearLines();
    MsgMgr::Notify(USER_INFO_CHANGED_MSG, boost::any(), false);
    EXPECT_EQ(core.Count(L"ZqQueryPersonalInfo"), 0u) << "the user-info connection went with the logout";

    link.loggedIn = false;
    store().ShowPage(0);
    // The sign-in check comes before the window is made, so the box appears and made does not
    // grow.
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"需要先登录"});
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(SettingsTest, TheWindowsEndReleasesItAndANewOneOpensAtTheRequestedTab) {
    Open(1);
    settings_window* first = store().Window();
    // A pointer that is not the open window's, here null, releases nothing.
    store().ReleaseWindow(nullptr);
    EXPECT_EQ(store().Window(), first);
    store().ReleaseWindow(first);
    EXPECT_EQ(store().Window(), nullptr);
    Open(3);
    EXPECT_EQ(window().calls.front(), L"create 3");
}

TEST_F(SettingsTest, TheDefaultFolderForReceivedFilesIsMadeAndNotStored) {
    struct Case {
        const wchar_t* sid;
        const wchar_t* tail;
    } cases[] = {{L"360000001", L"/AxQuilloFiles/360000001"}, {L"../x", L"/AxQuilloFiles"}, {L"", L"/AxQuilloFiles"}};
    // The test's private home has no documents folder yet: it is made there, never at the filesystem's root.
    const std::wstring documents = Util::Utf8ToWide(std::string(std::getenv("HOME")) + "/Documents");
    // Removing the folder makes the first call build the whole path again, parents included.
    std::filesystem::remove_all(documents);
    for (const Case& c : cases) {
        // The service id names a subfolder: 360000001 gets its own, while an empty id or ../x
        // falls back to the shared parent folder.
        link.serviceId = c.sid;
        const std::wstring folder = Settings::GetFileTransferPath();
        EXPECT_EQ(folder, documents + c.tail);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        // The default is worked out from the current id on each call. Had it been stored, the next
        // case would get the folder of the previous id.
        EXPECT_EQ(CConfigManager::GetCurUserConfig().GetString(L"Settings", L"FileTransferPath", L"<none>"),
                  L"<none>");
    }
    // A folder set explicitly wins over the default and is returned unchanged, without the service
    // id added.
    Settings::SetFileTransferPath((dir / "inbox").wstring());
    EXPECT_EQ(Settings::GetFileTransferPath(), (dir / "inbox").wstring());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "inbox"));
}

}  // namespace
}  // namespace quillo::test
