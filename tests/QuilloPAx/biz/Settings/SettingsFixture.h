// The settings store's fixture: a fake core with a signed-in user (agent 1) and a full personal record, a window
// double that records what the store asks of it and answers with its fields, and message boxes recorded and
// answered OK.
#pragma once

#include <qquilloui.h>

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/Settings/Settings.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

#include <string>
#include <vector>

namespace quillo::test {

// A signed-in user (agent 1) with a full profile: 小红, born 1 July 1980, level 3 with 30 of 120 points, the
// usual permissions, one custom presence and the away settings with 10 idle minutes.
inline void SignInWithProfile(FakeZqCore& core, FakeCoreLink& link) {
    core.agents.insert(1);
    link.agent = 1;
    link.loggedIn = true;
    link.serviceId = L"360000001";
    core.personal = FakeZqCore::Personal{L"小红", L"今天真好", L"360000001", L"13900000001", 1, 0, 3};
    FakeZqCore::PersonalDetails& p = core.personalDetails;
    p.gender = 2;
    p.bloodType = 1;
    p.birthYear = 1980;
    p.birthMonth = 7;
    p.birthDay = 1;
    p.birthdayValid = 1;
    p.score = 30;
    p.levelScore = 120;
    // The contact permission starts at 1 and buddy at 2, so a test that sets either to another
    // value makes a real change.
    core.globalPermission = _ZqGlobalPermission{1, 0, 0, 0, 2, 1, 2};
    // With the user at level 3, the entry for level 4 gives the 120 points shown as the score to
    // reach. The store takes that number from this table and not from levelScore above.
    core.scoreConfig = std::vector<std::pair<int32_t, int32_t>>{{3, 100}, {4, 120}};
    core.customPresences = std::vector<std::pair<int32_t, std::wstring>>{{100, L"开会"}};
    core.awayConfig = FakeZqCore::AwayConfig{};
    core.awayConfig->awayOnIdleMinutes = 10;
}

// The load methods keep what the store passes in, and for the basic tab, the permissions and the
// custom presences the read methods return those same fields. An untouched window therefore reads
// back as unchanged, and a test makes an edit by assigning to a field.
class RecordingSettingsWindow : public settings_window {
public:
    int create(int page, const std::wstring& folder) override {
        calls.push_back(L"create " + std::to_wstring(page));
        portraitFolder = folder;
        return createResult;
    }
    void show() override { calls.push_back(L"show"); }
    void bring_to_front() override { calls.push_back(L"bring_to_front"); }
    // The release comes last, so no member is touched once the store has let go of the window it
    // owns.
    void destroy_window() override {
        calls.push_back(L"destroy_window");
        Settings::Instance().ReleaseWindow(this);
    }
    bool apply_disabled() const override { return applyDisabled; }
    void set_apply_disabled(bool disabled) override { applyDisabled = disabled; }
    void set_filled(bool value) override { filled = value; }
    void load_basic_tab(const boost::property_tree::wptree& t) override {
        calls.push_back(L"load_basic_tab");
        tree = t;
        applyDisabled = false;  // as the controls' change notices would
    }
    // Goes to a tree of its own and leaves both the edited tree and the Apply flag alone, unlike
    // load_basic_tab.
    void load_basic_displays(const boost::property_tree::wptree& t) override {
        calls.push_back(L"load_basic_displays");
        displays = t;
    }
    boost::property_tree::wptree read_basic_tab() override { return tree; }
    void load_permissions(const _ZqGlobalPermission& p) override {
        calls.push_back(L"load_permissions");
        permissions = p;
        applyDisabled = false;
    }
    // The argument is ignored: the answer is the last loaded set with whatever a test changed in
    // it.
    _ZqGlobalPermission read_permissions(const _ZqGlobalPermission&) override { return permissions; }
    void set_portrait(const std::shared_ptr<CImage>& image) override {
        calls.push_back(L"set_portrait");
        portrait = image;
        applyDisabled = false;
    }
    // Empty until a test sets portraitPath, and a save then sends no portrait request.
    std::wstring new_portrait_path() override { return portraitPath; }
    void set_file_folder(const std::wstring& folder) override {
        fileFolder = folder;
        applyDisabled = false;
    }
    std::wstring file_folder() override { return fileFolder; }
    void fill_states(const std::vector<CustomPresenceItem>& items) override {
        calls.push_back(L"fill_states");
        states = items;
        applyDisabled = false;
    }
    std::vector<CustomPresenceItem> read_states() override { return states; }
    // Not derived from states: a test that edits the list sets statesChanged itself when the store
    // should see a change.
    bool states_changed() const override { return statesChanged; }
    // Notes the idle minutes but does not fill away, so a save sends the defaults of away unless
    // the test sets them, whatever was loaded.
    void load_away_settings(const _ZqAwayStatusConfig& config) override {
        calls.push_back(L"load_away_settings");
        awayLoaded = config.awayOnIdleMinutes;
        applyDisabled = false;
    }
    AwayStatusSettings read_away_settings() override { return away; }

    // Names of the calls in the order they came. The Apply, filled and file folder setters and the
    // read methods are not noted here.
    std::vector<std::wstring> calls;
    int createResult = 0;
    bool applyDisabled = true, filled = false, statesChanged = false;
    std::wstring portraitFolder, portraitPath, fileFolder;
    boost::property_tree::wptree tree, displays;
    _ZqGlobalPermission permissions{};
    std::shared_ptr<CImage> portrait;
    std::vector<CustomPresenceItem> states;
    // Stays at -1 until the away settings have been loaded once.
    int32_t awayLoaded = -1;
    AwayStatusSettings away;
};

// The store is one instance shared by the whole program, so SetUp gives it a fresh profile and
// window maker and TearDown resets it; otherwise a window or user would carry over into the next
// test.
class SettingsTest : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        CConfigManager::CloseUserConfigForTest();
        SignInWithProfile(core, link);
        Settings::SetWindowMaker([this] {
            auto window = std::make_unique<RecordingSettingsWindow>();
            // The raw pointer is noted before ownership goes to the store. It stays in the list
            // after the window is released, so the size of made counts the windows ever opened.
            made.push_back(window.get());
            return window;
        });
        qquilloui::SetModalHook([this](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
            // Other modal layouts are left alone; they are neither noted nor answered.
            if (layout.find(L"msgbox") == std::wstring::npos) return;
            boxes.push_back(w->get_root()->find_child(4)->get_text());
            // The text is read first, because this command on child 2 answers the box.
            w->get_root()->find_child(2)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 2, 0);
        });
    }
    void TearDown() override {
        // Runs first so that the store gives up its window and user data while the fake core and
        // the doubles still exist.
        Settings::Instance().Reset(LOGOUT_MSG, boost::any());
        // The maker captures this fixture, which the store outlives.
        Settings::SetWindowMaker(nullptr);
        Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
        // Checked after the reset, so a record the store queried and did not free shows up here as
        // still live.
        EXPECT_EQ(core.liveRecords, 0);
        EXPECT_EQ(core.badFrees, 0);
        PaxUi::TearDown();
    }

    // Opens the window at the page with Apply disabled, as after opening; answers nothing. The window double.
    RecordingSettingsWindow& Open(int page = 0) {
        // With a window already open this only raises it, and made.back() is still that window.
        Settings::Instance().ShowPage(page);
        EXPECT_FALSE(made.empty());
        window().applyDisabled = true;  // as the window is after opening
        return window();
    }
    RecordingSettingsWindow& window() { return *made.back(); }
    static Settings& store() { return Settings::Instance(); }
    // Clears the recorded core lines and updates, then saves; the save's requests are left waiting.
    bool SaveAll() {
        // With the old entries gone, index 0 of the update lists is what this save sent.
        core.ClearLines();
        core.personalUpdates.clear();
        core.customConfigUpdates.clear();
        return store().Save();
    }
    // Keeps the lines that start with one of the three update calls, in the order the core noted
    // them, so the queries a save makes do not disturb the comparison.
    std::vector<std::wstring> Requests() const {
        std::vector<std::wstring> out;
        for (const auto& line : core.Lines())
            for (const wchar_t* prefix : {L"ZqSetPersonalInfo", L"ZqUpdatePortrait", L"ZqUpdateCustomConfig"})
                if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    FakeZqCore core;
    FakeCoreLink link;
    std::vector<RecordingSettingsWindow*> made;
    std::vector<std::wstring> boxes;
};

}  // namespace quillo::test
