// The security tab inside a host window: the radio buttons and the check box show the stored permissions, read
// back only what the user changed, and the tab as users see it (PNG).
#include "PersonalSetting/personal_safe_setting_page.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"

namespace quillo::test {
namespace {

class SafeSettingPage : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        host = Make(Window("", 420, 479));
        ASSERT_TRUE(host);
        const std::wstring layout =
            (installDir / "theme" / "config" / "personal_setting" / "personal_safe_setting.xml").wstring();
        ASSERT_EQ(tab.create(host, installDir.wstring(), layout, RECT{0, 0, 420, 479}), 0);
        Show(host);
    }
    bool Ticked(int id) { return (tab.control(id)->get_state() & 1) != 0; }

    ns_quillo_ui::iwindow* host = nullptr;
    personal_safe_setting_page tab;
};

TEST_F(SafeSettingPage, ShowsStoredValuesAndReadsBackOnlyChanges) {
    struct Case {
        int32_t buddy, contact;
        std::vector<int> clicks;
        int ticked;  // the radio ticked after the clicks
        bool contactTicked;
        int32_t readBuddy, readContact;
    } cases[] = {
        {1, 0, {}, 205, true, 1, 0},          {0, 1, {}, 207, false, 0, 1},
        {2, 1, {}, 206, false, 2, 1},         {5, 3, {}, 206, false, 5, 3},
        {5, 3, {205}, 205, false, 1, 3},      {1, 1, {207}, 207, false, 0, 1},
        {0, 0, {209}, 207, false, 0, 1},      {2, 3, {209}, 206, true, 2, 0},
        {3, 1, {205, 206}, 206, false, 3, 1},  // back to what was shown: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buddy << "/" << c.contact << " clicks " << c.clicks.size());
        tab.load(c.buddy, c.contact);
        for (int id : c.clicks) Click(tab.control(id));
        InputScript::Pump();
        for (int id : {205, 206, 207}) EXPECT_EQ(Ticked(id), id == c.ticked) << id;
        EXPECT_EQ(Ticked(209), c.contactTicked);
        int32_t buddy = -9, contact = -9;
        tab.read(buddy, contact);
        EXPECT_EQ(buddy, c.readBuddy);
        EXPECT_EQ(contact, c.readContact);
    }
}

TEST_F(SafeSettingPage, LooksAsUsersSeeIt) {
    tab.load(2, 0);
    const QImage shot = Grab(host);
    PixelProbe(shot).Save("personal_safe_setting");
    EXPECT_GT(PixelProbe(shot).CountOther(QRect(16, 14, 200, 20), qRgb(255, 255, 255), 16), 0) << "heading drawn";
}

}  // namespace
}  // namespace quillo::test
