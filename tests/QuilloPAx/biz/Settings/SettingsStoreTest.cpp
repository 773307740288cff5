// The settings store: the tree and permissions it loads, the records it sends on saving, the completions and the
// window's lifecycle, on the fake core.
#include "tests/QuilloPAx/biz/Settings/SettingsFixture.h"

#include <fstream>

namespace quillo::test {
namespace {

using boost::property_tree::wptree;

// The fallback text keeps a missing key apart from an empty value or a 0, and a missing key does
// not throw.
std::wstring Key(const wptree& tree, const wchar_t* key) {
    return tree.get(wptree::path_type(key, L'.'), std::wstring(L"<none>"));
}

TEST_F(SettingsTest, OpeningFillsTheWindowFromTheCoreAndKeepsApplyGrey) {
    core.personalDetails.carrierRegion2 = L"广东";
    // Calls ShowPage directly because Open sets the Apply flag itself, which would hide what this
    // test checks.
    Settings::Instance().ShowPage(3);
    RecordingSettingsWindow& w = window();
    // The window is created first, then filled, and shown last, so it never appears with empty
    // controls.
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"create 3", L"fill_states", L"load_basic_tab", L"load_permissions",
                                                  L"load_away_settings", L"show"}));
    // The loads above each enabled Apply in the double, so the store must disable it after the
    // last of them.
    EXPECT_TRUE(w.applyDisabled);
    EXPECT_TRUE(w.filled);
    EXPECT_EQ(w.awayLoaded, 10);
    EXPECT_EQ(w.states.size(), 1u);
    EXPECT_EQ(Key(w.tree, L"User.Nickname"), L"小红");
    EXPECT_EQ(Key(w.tree, L"Basic.Birthdate.year"), L"1980");
    EXPECT_EQ(Key(w.tree, L"Basic.IsBirthdayValid"), L"true");
    EXPECT_EQ(Key(w.tree, L"Basic.CarrierRegion.province"), L"广东");
    EXPECT_EQ(Key(w.tree, L"Score.level_score"), L"120");
    EXPECT_EQ(Key(w.tree, L"save_divo_message"), L"0");
    EXPECT_NE(w.portraitFolder.find(L"MyPortraits"), std::wstring::npos);
    EXPECT_FALSE(w.fileFolder.empty());
}

// The user is at level 3, so the store looks for level 4. The first table has it and gives 120;
// the second lacks it and gives its first entry, 500; an empty or absent table gives 0.
TEST_F(SettingsTest, LevelScoreIsTheNextLevelsThenTheFirstThenZero) {
    struct Case {
        std::optional<std::vector<std::pair<int32_t, int32_t>>> config;
        const wchar_t* expected;
    } cases[] = {
        {std::vector<std::pair<int32_t, int32_t>>{{3, 100}, {4, 120}}, L"120"},
        {std::vector<std::pair<int32_t, int32_t>>{{7, 500}, {8, 900}}, L"500"},
        {std::vector<std::pair<int32_t, int32_t>>{}, L"0"},
        {std::nullopt, L"0"},
    };
    for (const Case& c : cases) {
        core.scoreConfig = c.config;
        wptree tree;
        _ZqPersonalInfo* info = ZqQueryPersonalInfo(1);
        Settings::LoadPersonalInfo(*info, tree);
        // The caller owns the queried record. TearDown counts live records, so leaving this out
        // would fail the test there.
        ZqFreePersonalInfo(info);
        EXPECT_EQ(Key(tree, L"Score.level_score"), c.expected);
    }
}

// A negative value is replaced by the default, and a default that is negative too becomes 0.
// Birthday goes from -1 to 1, phone keeps its 3, and email goes from -1 by way of -4 to 0.
TEST_F(SettingsTest, NegativePermissionsTakeTheDefaultOrZero) {
    core.globalPermission = _ZqGlobalPermission{-1, 3, -1, 0, -1, -1, -1};
    core.defaultPermission = _ZqGlobalPermission{1, 0, -4, 0, 2, 1, 2};
    Open();
    const _ZqGlobalPermission& p = store().Permissions();
    EXPECT_EQ(std::vector<int32_t>({p.birthday, p.phone, p.email, p.business, p.ivr, p.contact, p.buddy}),
              std::vector<int32_t>({1, 3, 0, 0, 2, 1, 2}));
}

// A save is sent even when nothing changed: the mask of 0 marks no field as edited, yet the record
// still carries the current values.
TEST_F(SettingsTest, SavingWithoutChangesSendsMaskZeroThenTheAwaySettings) {
    RecordingSettingsWindow& w = Open();
    EXPECT_TRUE(SaveAll());
    // The custom config line holds the agent, the mask 5 and the number of presences, here the one
    // from the profile.
    EXPECT_EQ(Requests(), (std::vector<std::wstring>{L"ZqSetPersonalInfo(1, 0, mask 0)", L"ZqUpdateCustomConfig(1, 5, 1)"}));
    const auto& sent = core.personalUpdates.at(0);
    EXPECT_EQ(sent.nickname, L"小红");
    EXPECT_EQ(sent.birthYear, 1980);
    EXPECT_EQ(sent.permission.buddy, 2);
    EXPECT_EQ(sent.smsOnlineHours, 0);
    // Show was the last noted call at opening, so the save neither reloaded nor closed the window.
    EXPECT_EQ(w.calls.back(), L"show");
}

// Personal fields set mask 1 and permissions set mask 2. Contact and buddy share that mask, but
// only the contact change carries the context 128. The birthday flag follows the day if it was
// edited, otherwise the month, and a year edit leaves it as it was. Month 0 with day 15 therefore
// counts as valid, while month 0 alone does not.
TEST_F(SettingsTest, EditsSendTheirMaskFlagsAndFields) {
    struct Case {
        const char* name;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> edits;
        // A value of -1 leaves the permission as loaded.
        int buddy = -1, contact = -1;
        int32_t mask;
        intptr_t context;
        int16_t year, month, day;
        uint8_t valid;
    } cases[] = {
        {"year alone keeps the valid flag", {{L"Basic.Birthdate.year", L"1981"}}, -1, -1, 1, 0, 1981, 7, 1, 1},
        {"month 0 clears it", {{L"Basic.Birthdate.month", L"0"}}, -1, -1, 1, 0, 1980, 0, 1, 0},
        {"day 0 clears it", {{L"Basic.Birthdate.day", L"0"}}, -1, -1, 1, 0, 1980, 7, 0, 0},
        {"month and day: the day decides",
         {{L"Basic.Birthdate.month", L"0"}, {L"Basic.Birthdate.day", L"15"}}, -1, -1, 1, 0, 1980, 0, 15, 1},
        {"nickname", {{L"User.Nickname", L"小明"}}, -1, -1, 1, 0, 1980, 7, 1, 1},
        {"contact alone", {}, -1, 0, 2, 128, 1980, 7, 1, 1},
        {"buddy alone", {}, 1, -1, 2, 0, 1980, 7, 1, 1},
        {"gender and blood", {{L"Basic.Gender", L"1"}, {L"Basic.Blood", L"4"}}, -1, -1, 1, 0, 1980, 7, 1, 1},
    };
    RecordingSettingsWindow& w = Open();
    // Each case starts again from these copies; otherwise the edits of one row would add to the
    // mask and fields of the next.
    const wptree loaded = w.tree;
    const _ZqGlobalPermission stored = w.permissions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.tree = loaded;
        w.permissions = stored;
        for (const auto& [key, value] : c.edits) w.tree.put(wptree::path_type(key, L'.'), std::wstring(value));
        if (c.buddy >= 0) w.permissions.buddy = c.buddy;
        if (c.contact >= 0) w.permissions.contact = c.contact;
        ASSERT_TRUE(SaveAll());
        const auto& sent = core.personalUpdates.at(0);
        EXPECT_EQ(sent.mask, c.mask);
        EXPECT_EQ(sent.context, c.context);
        EXPECT_EQ(sent.birthYear, c.year);
        EXPECT_EQ(sent.birthMonth, c.month);
        EXPECT_EQ(sent.birthDay, c.day);
        EXPECT_EQ(sent.birthdayValid, c.valid);
        // The whole permission set is sent, not just the edited value, so untouched entries must
        // hold the profile's 2 and 1.
        EXPECT_EQ(sent.permission.buddy, c.buddy >= 0 ? c.buddy : 2);
        EXPECT_EQ(sent.permission.contact, c.contact >= 0 ? c.contact : 1);
        EXPECT_EQ(sent.permission.phone, 0);
        EXPECT_EQ(sent.permission.ivr, 2);
    }
    // SaveAll clears the updates each time, so index 0 is the record of the last case, which
    // changed gender from 2 to 1 and blood type from 1 to 4.
    EXPECT_EQ(core.personalUpdates.at(0).gender, 1);
    EXPECT_EQ(core.personalUpdates.at(0).bloodType, 4);
}

// A number must be plain decimal digits, with an optional minus sign, and fit 32 signed bits.
// Signs like +5, leading spaces and hex are refused although common parsers take them. 4294967296
// is 2 to the power of 32 and would wrap to 0, and -2147483649 is one below the lowest value. The
// stored value is then sent with mask 0.
TEST_F(SettingsTest, MalformedOrMissingNumbersCountAsUnchanged) {
    RecordingSettingsWindow& w = Open();
    const wptree loaded = w.tree;
    for (const wchar_t* text : {L"", L"abc", L"12a", L"+5", L" 7", L"0x10", L"-", L"4294967296", L"-2147483649", L"12345678901"}) {
        SCOPED_TRACE(std::wstring(L"\"") + text + L"\"");
        w.tree = loaded;
        for (const wchar_t* key : {L"Basic.Birthdate.year", L"Basic.Birthdate.month", L"Basic.Gender"})
            w.tree.put(wptree::path_type(key, L'.'), std::wstring(text));
        ASSERT_TRUE(SaveAll());
        EXPECT_EQ(core.personalUpdates.at(0).mask, 0);
        EXPECT_EQ(core.personalUpdates.at(0).birthYear, 1980);
    }
    w.tree = loaded;
    // A key that is absent altogether is treated like a malformed one: the blood type 1 from the
    // core is sent.
    w.tree.get_child(L"Basic").erase(L"Blood");
    ASSERT_TRUE(SaveAll());
    EXPECT_EQ(core.personalUpdates.at(0).mask, 0);
    EXPECT_EQ(core.personalUpdates.at(0).bloodType, 1);
}

// Ids map to a kind on loading and to a fixed id on saving: 100 to 2 and back, 600 to 1 and back.
// The id 450 becomes kind 0, which is saved as 400, so the original number does not survive a
// round trip.
TEST_F(SettingsTest, CustomPresencesMapBothWaysAndTheListIsSentOnlyWhenRead) {
    core.customPresences = std::vector<std::pair<int32_t, std::wstring>>{{100, L"开会"}, {600, L"忙"}, {450, L"在"}};
    RecordingSettingsWindow& w = Open();
    ASSERT_EQ(w.states.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>({w.states[0].kind, w.states[1].kind, w.states[2].kind}),
              std::vector<int32_t>({2, 1, 0}));
    w.away.awayOnIdle = 1;
    w.away.awayOnIdleMinutes = 45;
    w.away.autoReplyIndex = 2;
    w.away.autoReplies[2] = L"马上回来";
    ASSERT_TRUE(SaveAll());
    const auto& sent = core.customConfigUpdates.at(0);
    EXPECT_EQ(sent.mask, 5);
    EXPECT_EQ(sent.presences, (std::vector<std::pair<int32_t, std::wstring>>{{100, L"开会"}, {600, L"忙"}, {400, L"在"}}));
    EXPECT_EQ(sent.away.awayOnIdleMinutes, 45);
    EXPECT_EQ(sent.away.autoReplies.at(2), L"马上回来");
    EXPECT_EQ(sent.useProfileRegion, 0);
    EXPECT_FALSE(sent.regionTexts);

    // The core did give a list, so emptying it is sent as a list of 0 entries with the same mask
    // 5, even though statesChanged is not set.
    w.states.clear();
    ASSERT_TRUE(SaveAll());
    EXPECT_EQ(Requests().back(), L"ZqUpdateCustomConfig(1, 5, 0)");
}

TEST_F(SettingsTest, AListTheCoreNeverGaveIsKeptUnlessTheUserChangedIt) {
    // Cleared before opening, so the window starts without a list and its empty state does not
    // mean that the user has none.
    core.customPresences.reset();
    RecordingSettingsWindow& w = Open();
    EXPECT_TRUE(w.states.empty());
    ASSERT_TRUE(SaveAll());
    // Mask 1 leaves out the presences. Sending the empty list with mask 5 would wipe entries that
    // were merely not read.
    EXPECT_EQ(core.customConfigUpdates.at(0).mask, 1);
    w.states = {{1, L"出差"}};
    // The user's own change lifts that restraint: the list goes out with mask 5, and kind 1
    // becomes id 600.
    w.statesChanged = true;
    ASSERT_TRUE(SaveAll());
    EXPECT_EQ(core.customConfigUpdates.at(0).mask, 5);
    EXPECT_EQ(core.customConfigUpdates.at(0).presences.at(0).first, 600);
}

TEST_F(SettingsTest, ANewPortraitIsUploadedByteForByte) {
    RecordingSettingsWindow& w = Open();
    const std::filesystem::path file = dir / "face.png";
    // The length is given because the data holds a zero byte, where a plain literal would end: 8
    // bytes of PNG signature and 3 more make 11.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\1\2", 11);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // save reads it. Binary mode keeps the line-end bytes unchanged.
    std::ofstream(file, std::ios::binary) << bytes;
    w.portraitPath = file.wstring();
    ASSERT_TRUE(SaveAll());
    // The portrait goes out after the personal record and before the away settings.
    EXPECT_EQ(Requests(), (std::vector<std::wstring>{L"ZqSetPersonalInfo(1, 0, mask 0)", L"ZqUpdatePortrait(1, 11)",
                                                     L"ZqUpdateCustomConfig(1, 5, 1)"}));
    EXPECT_EQ(core.uploadedPortraits.at(0), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The expected requests show how far a save gets. A failed query sends nothing, and a refused
// personal record ends the save after that one request. An unreadable portrait skips its upload,
// but the away settings are still sent and the save reports failure.
TEST_F(SettingsTest, RefusalsShowTheirBoxAndStopTheLaterSteps) {
    struct Case {
        const char* name;
        std::function<void()> script;
        std::vector<std::wstring> requests;
        const wchar_t* box;
    } cases[] = {
        {"refused at once", [this] { core.SetResult("ZqSetPersonalInfo", -2); },
         {L"ZqSetPersonalInfo(1, 0, mask 0)"}, L"更新用户资料失败!"},
        {"sensitive words", [this] { core.SetResult("ZqSetPersonalInfo", 20012406); },
         {L"ZqSetPersonalInfo(1, 0, mask 0)"}, L"您输入的内容有敏感词!"},
        {"permission query fails", [this] { core.globalPermission.reset(); }, {},
         L"更新用户资料失败!"},
        {"no personal record", [this] { core.personal.reset(); }, {}, L"更新用户资料失败!"},
        {"unreadable portrait", [this] { window().portraitPath = (dir / "none.png").wstring(); },
         {L"ZqSetPersonalInfo(1, 0, mask 0)", L"ZqUpdateCustomConfig(1, 5, 1)"}, L"更新头像失败"},
        {"away settings refused", [this] { core.SetResult("ZqUpdateCustomConfig", -2); },
         {L"ZqSetPersonalInfo(1, 0, mask 0)", L"ZqUpdateCustomConfig(1, 5, 1)"}, L"更新离开设置失败!"},
    };
    // Two scripts remove these records from the core, so copies are put back before each case.
    const FakeZqCore::Personal personal = *core.personal;
    const _ZqGlobalPermission permission = *core.globalPermission;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.personal = personal;
        core.globalPermission = permission;
        core.SetResult("ZqSetPersonalInfo", 0);
        core.SetResult("ZqUpdateCustomConfig", 0);
        Open();
        // Runs after opening, so the window is filled from a complete profile and only the save
        // meets the failure; the portrait case also needs an open window to set its path on.
        c.script();
        boxes.clear();
        EXPECT_FALSE(SaveAll());
        EXPECT_EQ(Requests(), c.requests);
        EXPECT_EQ(boxes, std::vector<std::wstring>{c.box});
        // A refused save leaves the window open, so the user's input is not lost.
        EXPECT_NE(store().Window(), nullptr);
        // Gives up the window so that the next Open makes a new double, without the portrait path
        // of an earlier case.
        store().Reset(LOGOUT_MSG, boost::any());
    }
}

}  // namespace
}  // namespace quillo::test
