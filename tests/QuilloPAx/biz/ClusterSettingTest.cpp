// The group settings window on the fake core with the real frame: one window per group, no entry for a group
// without records, what each identity saves (and the group's own "members may invite"), the portrait cut in
// memory, the creation date under a fixed clock, OK, Apply and Cancel, the answers' boxes, logout, and the three
// tabs as the user sees them.
#include "QuilloPAx/biz/Cluster/ClusterSetting.h"
#include "QuilloPAx/biz/Cluster/ClusterSettingController.h"

#include "QuilloPAx/Main/util/HostClock.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/UI/cluster_setting_page.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "tests/QuilloPAx/biz/Cluster/ClusterRecords.h"
#include "tests/QuilloPAx/biz/ClusterDialogsFixture.h"
#include "tests/support/HostClockAt.h"
#include "tests/support/ScopedEnv.h"

#include <QImage>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace quillo::test {
namespace {

// Load puts groups 10 and 11 into the fake core; 99 stays out, so opening its settings must give
// no window.
constexpr int32_t kGroup = 10, kOtherGroup = 11, kNoRecords = 99;

// Each test starts as administrator of 读书 with the clock held at one moment, so texts that depend
// on the date come out the same on every run. A test that needs another identity calls Load again
// before it opens a window, because Load replaces the records and has the group controller read
// them anew.
class ClusterSettingTest : public ClusterDialogs {
protected:
    void SetUp() override {
        ClusterDialogs::SetUp();
        RecordBoxes();
        SeedCategories();
        Load(kClusterAdmin);
        // 15 March 2024, 10:00 in Shanghai.
        tz.emplace("TZ", "Asia/Shanghai");
        // The C library takes up a changed TZ for certain only through tzset; without it, local
        // day counts could still follow the machine's own zone.
        tzset();
        SetHostClockAt(2024, 3, 15, 10);
    }
    void TearDown() override {
        // Windows go first and the pump lets their closing finish, while the groups, the fixed
        // clock and the fake core they were opened on are still in place.
        CClusterSettingController::Instance().CloseAll();
        InputScript::Pump();
        CClusterController::Instance()->Clear();
        Util::SetHostClock(nullptr);
        tz.reset();
        // The zone is read again after the variable's scope has ended, or later tests in this
        // process could keep Shanghai time.
        tzset();
        ClusterDialogs::TearDown();
    }
    // The user holds 读书 with that identity (an owner 张三 among its members) and is in 爬山.
    void Load(uint8_t identity) {
        FakeZqCore::PGroupRecord reading = GroupRecord(kGroup, 5001, L"读书", identity);
        reading.category = L"22";
        reading.introduce = L"每月一本";
        reading.bulletin = L"";
        reading.validType = 2;
        reading.enableMemberInvited = 1;
        // The third number is the weekday and the fourth the day of the month: Tuesday 5 March
        // 2024, 9:30. Against the clock's 15 March, 10:00, that makes the 10 days the basic panel
        // shows.
        reading.createTime = _ZqDateTime{2024, 3, 2, 5, 9, 30, 0, 0};
        core.pgroups = std::vector<FakeZqCore::PGroupRecord>{reading, GroupRecord(kOtherGroup, 5002, L"爬山", 3)};
        core.pgroupMembers[kGroup] = {MemberRecord(kGroup, 100, L"张三", kClusterOwner, true),
                                      MemberRecord(kGroup, 101, L"小明", identity, true)};
        // The blanks and the tab are deliberate: the saved call is expected to carry the bare name
        // 小明, so the window has to trim it.
        core.pgroupPersonal[kGroup] = {101, L"  小明\t", 1, 2};
        core.pgroupPersonal[kOtherGroup] = {201, L"", 2, 0};
        // Emptied first so that nothing from an earlier Load, such as the former identity,
        // survives into the new one.
        CClusterController::Instance()->Clear();
        CClusterController::Instance()->GroupLoadStatusChanged({0, 1});
        CClusterController::Instance()->GroupLoadStatusChanged({kGroup, 2});
    }
    // Returns null when the controller opens nothing for the group. A second call for an open
    // group gives the same page, since the controller keeps one window for each.
    cluster_setting_page* Open(int32_t group = kGroup) {
        const auto setting = CClusterSettingController::Instance().OpenSetting(group);
        if (!setting) return nullptr;
        Track(setting->GetPage()->get_window());
        return setting->GetPage();
    }
    // The prefix covers the personal, portrait and group info calls alike. Reading also empties
    // the fake core's record, so a bare Sent() discards what came before and the next one sees
    // only newer calls.
    std::vector<std::wstring> Sent() { return Calls(L"ZqUpdate"); }
    static ns_quillo_ui::icontrol* Button(cluster_setting_page* page, int id) { return page->control(id); }

    // Optional so that SetUp can start the scope and TearDown can end it at a chosen point, before
    // the second tzset.
    std::optional<ScopedEnv> tz;
};

TEST_F(ClusterSettingTest, OneWindowPerGroupAndNoEntryWithoutRecords) {
    cluster_setting_page* page = Open();
    ASSERT_TRUE(page);
    HWND window = page->get_window()->get_hwnd();
    // Minimised first, so the next Open has to restore the existing window as well as return its
    // page.
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_EQ(Open(), page);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(CClusterSettingController::Instance().Count(), 1u);

    // Without records nothing shows and nothing is kept: a later open tries again.
    EXPECT_EQ(Open(kNoRecords), nullptr);
    EXPECT_EQ(CClusterSettingController::Instance().Count(), 1u);

    // The basic panel as filled.
    EXPECT_EQ(page->basic()->control(207)->get_text(), L"5001");
    // The owner's name comes from the member records; the signed-in user here is 小明, an
    // administrator.
    EXPECT_EQ(page->basic()->control(208)->get_text(), L"张三");
    EXPECT_EQ(page->basic()->control(214)->get_text(), L"创建于2024年3月5日,已存在10天");
    EXPECT_EQ(core.liveRecords, 0);
    EXPECT_EQ(core.badFrees, 0);
}

TEST_F(ClusterSettingTest, TheAgeCountsWholeLocalDaysAndNeverGoesBelowZero) {
    const struct {
        _ZqDateTime created;
        const wchar_t* age;
    } cases[] = {
        {{2024, 3, 2, 5, 0, 0, 0, 0}, L"10天"},
        {{2024, 3, 5, 15, 0, 0, 0, 0}, L"0天"},   // created today
        {{2024, 3, 5, 20, 0, 0, 0, 0}, L"0天"},   // a date after now
        {{2023, 3, 3, 15, 0, 0, 0, 0}, L"366天"},  // across 29 February
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created.day);
        // Midnight of the 5th to 10:00 on the 15th is ten days and ten hours, and gives 10. From
        // 15 March 2023 to 15 March 2024 is 366, as the leap day counts.
        EXPECT_EQ(CClusterSetting::FormatAgeInDays(c.created), c.age);
    }
    EXPECT_EQ(CClusterSetting::FormatCreateDate({2024, 3, 2, 5, 0, 0, 0, 0}), L"创建于2024年3月5日");
}

TEST_F(ClusterSettingTest, EachIdentitySavesWhatItMayAndKeepsTheGroupsInviteChoice) {
    const struct {
        uint8_t identity;
        // Whether a picture is chosen before Apply. The member chooses one too, yet no portrait
        // call is expected; only the owner's is sent.
        bool portrait;
        // The calls in the order they must go out: personal info, then portrait, then group info.
        std::vector<std::wstring> sent;
    } cases[] = {
        {kClusterMember, true, {L"ZqUpdatePGroupPersonalInfo(1, 10, 0, \"小明\", 1, 2)"}},
        {kClusterAdmin,
         false,
         {L"ZqUpdatePGroupPersonalInfo(1, 10, 0, \"小明\", 1, 2)",
          L"ZqUpdatePGroupInfo(1, 10, \"读书\", \"22\", null, \"每月一本\", null, 65794)"}},
        {kClusterOwner,
         true,
         {L"ZqUpdatePGroupPersonalInfo(1, 10, 0, \"小明\", 1, 2)", L"ZqUpdatePGPortrait(1, 10, 58)",
          L"ZqUpdatePGroupInfo(1, 10, \"读书\", \"22\", null, \"每月一本\", null, 65794)"}},
    };
    const std::wstring picture = ThirdsPicture(3, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.identity));
        Load(c.identity);
        cluster_setting_page* page = Open();
        ASSERT_TRUE(page);
        if (c.portrait) page->basic()->set_portrait_path(picture);
        // Drops any update calls made so far, so the comparison below holds only what Apply sends.
        Sent();
        Button(page, 107)->enable(true);  // as after a change
        ClickOn(Button(page, 107));       // Apply: the window stays
        std::vector<std::wstring> sent = Sent();
        // The portrait's length depends on the encoder: compare its call up to the length.
        for (std::wstring& line : sent)
            if (line.rfind(L"ZqUpdatePGPortrait", 0) == 0) line = L"ZqUpdatePGPortrait(1, 10, 58)";
        EXPECT_EQ(sent, c.sent);
        ASSERT_TRUE(CClusterSettingController::Instance().Find(kGroup));
        // The window must go before the next identity is loaded, or Open would return the page
        // built for the previous one.
        CClusterSettingController::Instance().CloseAll();
        InputScript::Pump();
    }
}

TEST_F(ClusterSettingTest, PortraitsAreCutToTheirCentredSquareWithinFortyAndOneHundredTwenty) {
    cluster_setting_page* page = Open();
    ASSERT_TRUE(page);
    CClusterSettingEvent* event = CClusterSettingController::Instance().Find(kGroup)->GetEvent();
    const struct {
        // The side is the shorter edge held between 40 and 120: 30 is raised to 40, 500 is lowered
        // to 120, and 80 stays.
        int width, height, side;
    } cases[] = {{30, 300, 40}, {1000, 500, 120}, {80, 90, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(event->SavePortait(ThirdsPicture(c.width, c.height)));
        QImage sent;
        ASSERT_TRUE(sent.loadFromData(core.updatedPortrait.data(), static_cast<int>(core.updatedPortrait.size()), "BMP"));
        EXPECT_EQ(sent.size(), QSize(c.side, c.side));
        // The centred square of 1000x500 spans x 250 to 750, so its middle falls in the green
        // third (500 * 3 / 1000 = 1). The tolerance leaves room for colours blended by scaling.
        EXPECT_EQ(core.updatedPortrait, event->UploadedPortrait());
        // The middle of the picture stays in the middle.
        EXPECT_TRUE(PixelProbe::Near(sent.pixel(c.side / 2, c.side / 2), qRgb(0, 255, 0), 60));
    }
    // A picture that cannot be read is reported as a failure to the caller.
    EXPECT_FALSE(event->SavePortait(L"/no/such/picture.png"));
    EXPECT_TRUE(event->SavePortait(L""));
}

TEST_F(ClusterSettingTest, OkSavesAndClosesCancelOnlyClosesAndAnswersShowTheirBoxes) {
    cluster_setting_page* page = Open();
    ASSERT_TRUE(page);
    Sent();
    ClickOn(Button(page, 106));
    InputScript::Pump();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(CClusterSettingController::Instance().Count(), 0u);

    page = Open();
    ASSERT_TRUE(page);
    Sent();
    ClickOn(Button(page, 105));
    InputScript::Pump();
    // An administrator with no new picture sends two calls, the personal info and the group info.
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_EQ(CClusterSettingController::Instance().Count(), 0u);

    // The window is already closed when the answers arrive. Success of the personal info adds no
    // box, a known error shows its own text, and an unknown code such as 12345 is printed in a
    // general warning.
    EXPECT_TRUE(core.CompleteAsync(L"ZqUpdatePGroupPersonalInfo", 0));
    EXPECT_TRUE(core.CompleteAsync(L"ZqUpdatePGroupInfo", 50192403));
    CClusterSettingEvent::ZqAsyncCallback(_ZqAsyncArgs{1, 0, 12345});
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"64 用户不是管理员！", L"48 设置群错误,错误码：12345"}));
}

TEST_F(ClusterSettingTest, LogoutClosesEveryWindow) {
    ASSERT_TRUE(Open(kGroup));
    ASSERT_TRUE(Open(kOtherGroup));
    MsgMgr::Notify(LOGOUT_MSG, boost::any(), false);
    InputScript::Pump();
    EXPECT_EQ(CClusterSettingController::Instance().Count(), 0u);
    // Logout closes the windows but leaves the controller usable: a later open works again.
    EXPECT_EQ(Open(kGroup) != nullptr, true);
}

TEST_F(ClusterSettingTest, TheThreeTabsAsAnAdministratorSeesThem) {
    cluster_setting_page* page = Open();
    ASSERT_TRUE(page);
    const char* names[] = {"cluster_setting_basic", "cluster_setting_ext", "cluster_setting_sms"};
    // The panel index follows the order of the names. The fixed clock also keeps the age on the
    // basic tab equal to its reference picture.
    for (int index = 0; index < 3; ++index) {
        page->switch_panel(index);
        ExpectMatchesReference(Grab(page->get_window()), names[index]);
    }
}

}  // namespace
}  // namespace quillo::test
