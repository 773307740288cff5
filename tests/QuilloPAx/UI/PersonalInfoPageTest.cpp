// A contact's personal information window on its real layouts: the tabs and their look, Save (the local name
// to the service handler, the online notification to the profile only when changed), the close box, and the
// fields the contacts UI fills.
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "GroupPageParts.h"
#include "GroupPagesFixture.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "personal_info_page.h"

namespace quillo::test {
namespace {

using ns_quillo_ui::icontrol;

// Drives one contact's information window through real clicks and window messages, with the two
// callbacks handed to its constructor writing into a shared list of strings. SetUp builds the
// window for contact 501, Fill pushes sample values through its setters, and the tests then click
// tabs, Save or the notification box. Results are read from that list, from the controls, from
// screenshots and from the user configuration. Some tests call SetUp again to get a fresh window,
// and the list survives this until a test clears it.
class PersonalInfoPage : public GroupPages {
  protected:
    void SetUp() override {
        GroupPages::SetUp();
        page = std::make_unique<personal_info_page>(personal_info_events{
            [this](int32_t contact, const std::wstring& name) {
                calls.push_back("save " + std::to_string(contact) + " " +
                                QString::fromStdWString(name).toStdString());
            },
            [this](int32_t contact) { calls.push_back("gone " + std::to_string(contact)); }});
        ASSERT_TRUE(page->create(ThemeFolder() + L"/", InstallLayout("personal_info/personal_info.xml")));
        Track(page->get_window());
        page->set_contact_id(501);
    }
    void TearDown() override {
        // The page goes first because its callbacks capture this fixture. The two settings live in
        // shared configuration objects, so they are put back to off and 0 lest a later test
        // inherit them.
        page.reset();
        CUserConfig::Instance().SetOnlineNotify(L"zhang", false);
        CConfigManager::GetCurUserConfig().SetInt(L"Setting", L"OnlineNotifyType", 0, false);
        GroupPages::TearDown();
    }
    // The mode is stored before the page gets its data, so it is in place when set_info names the
    // account "zhang", the key under which the per-contact setting is kept. The default kind 0
    // leaves the local name editable.
    void Fill(int notifyType, int32_t kind = 0) {
        CConfigManager::GetCurUserConfig().SetInt(L"Setting", L"OnlineNotifyType", notifyType, false);
        page->set_title(L"个人资料 - 张三");
        page->set_level_text(L"暂无等级");
        page->set_local_name(L"老张", kind);
        page->set_info(L"未公开", L"360000002", L"三丰", L"张三", L"男", L"北京", L"海淀", L"今天很开心",
                       L"同事;朋友", L"zhang");
        page->set_birth(L"1990", L"5", L"12", L"36", L"A型", L"马", L"金牛座");
        page->set_contact(L"", L"zhang@example.com");
        page->set_work(L"示例公司", L"www.example.com", L"工程师");
    }
    icontrol* Frame(int id) { return page->control(id); }
    icontrol* Notify() { return page->basic().control(personal_info_basic_page::kNotify); }

    std::unique_ptr<personal_info_page> page;
    std::vector<std::string> calls;
};

TEST_F(PersonalInfoPage, TabsSwitchAndTwoSwitchesRestoreTheStart) {
    Fill(2);
    const QImage start = Grab(page->get_window());
    ExpectMatchesReference(start, "personal_info_basic");
    EXPECT_EQ(page->advanced().control(personal_info_advanced_page::kZodiac)->get_text(), L"马");
    // Fill passed an empty mobile number, and the page shows the "not public" text in its place.
    EXPECT_EQ(page->basic().control(personal_info_basic_page::kMobile)->get_text(), L"未公开");
    ClickOn(Frame(personal_info_page::kAdvancedTab));
    EXPECT_TRUE(page->advanced().window()->is_visible());
    EXPECT_FALSE(page->basic().window()->is_visible());
    ExpectMatchesReference(Grab(page->get_window()), "personal_info_advanced");
    ClickOn(Frame(personal_info_page::kBasicTab));
    // Compared with the first grab, not a reference file: going to the other tab and back must
    // leave no pixel changed.
    EXPECT_TRUE(Grab(page->get_window()) == start);
    EXPECT_TRUE(calls.empty());
}

TEST_F(PersonalInfoPage, SaveSendsTheLocalNameAndClosesTheCloseBoxSendsNothing) {
    Fill(2);
    icontrol* local = page->basic().control(personal_info_basic_page::kLocalName);
    local->set_text(L"张老师");
    ClickOn(Frame(personal_info_page::kSave));
    // The order matters: the name is reported before the window announces that it is gone.
    EXPECT_EQ(calls, (std::vector<std::string>{"save 501 张老师", "gone 501"}));
    EXPECT_EQ(page->get_hwnd(), nullptr);

    // SetUp does not empty the list, so the entries of the first window are dropped before the
    // second one is checked.
    calls.clear();
    SetUp();
    Fill(2);
    SendMessageW(page->get_hwnd(), WM_CLOSE, 0, 0);
    InputScript::Pump();
    EXPECT_EQ(calls, (std::vector<std::string>{"gone 501"}));
}

TEST_F(PersonalInfoPage, FixedLocalNameIsDisabledAndSentUnchanged) {
    // Set before Fill, because Fill offers another name with the fixed kind. The saved text shows
    // that this earlier one stays.
    page->basic().control(personal_info_basic_page::kLocalName)->set_text(L"原名");
    Fill(2, personal_info_basic_page::kFixedNameKind);
    EXPECT_FALSE(page->basic().control(personal_info_basic_page::kLocalName)->is_enabled());
    ClickOn(Frame(personal_info_page::kSave));
    EXPECT_EQ(calls.front(), "save 501 原名");
}

TEST_F(PersonalInfoPage, OnlineNotificationFollowsTheProfileModeAndStoresOnlyAChange) {
    // Modes 0 and 1 disable the box and show it unticked or ticked, so the click changes nothing
    // and nothing is stored. In mode 2 the box follows the stored set: {2, true, 1} starts ticked,
    // one click unticks it and Save removes the contact, while two clicks end where they began.
    struct Case {
        int type;
        bool stored;  // the contact in the per-contact set before (and storedAfter: after Save)
        int clicks;   // on the box before Save
        bool enabled, ticked, storedAfter;
    } cases[] = {
        {0, false, 1, false, false, false}, {1, false, 1, false, true, false},
        {2, false, 0, true, false, false},  {2, true, 0, true, true, true},
        {2, false, 1, true, false, true},   {2, true, 1, true, true, false},
        {2, false, 2, true, false, false},
    };
    for (const Case& c : cases) {
        SetUp();
        // Stored before Fill, since the tick is checked straight after it.
        CUserConfig::Instance().SetOnlineNotify(L"zhang", c.stored);
        Fill(c.type);
        EXPECT_EQ(Notify()->is_enabled(), c.enabled) << c.type << " " << c.clicks;
        EXPECT_EQ(group_pages::IsSelected(Notify()), c.ticked) << c.type << " " << c.clicks;
        for (int i = 0; i < c.clicks; ++i) ClickOn(Notify());
        ClickOn(Frame(personal_info_page::kSave));
        EXPECT_EQ(CUserConfig::Instance().Contacts().count(L"zhang") == 1, c.storedAfter)
            << c.type << " " << c.clicks;
    }
}

}  // namespace
}  // namespace quillo::test
