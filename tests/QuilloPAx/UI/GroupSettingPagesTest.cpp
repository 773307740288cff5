// The group settings frame and its three panels, and the create-group window's two steps: tabs, the role and
// SMS tables, the name check, the apply button, the sub-category code of the named category, the agreement
// file.
#include <fstream>

#include "GroupPagesFixture.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "cluster_setting_page.h"
#include "creategroup_page.h"

namespace quillo::test {
namespace {

using ns_quillo_ui::icontrol;

// Base of the tests below. Open builds a settings page from the installed layout and shows it,
// then Fill gives its three panels known values, which the tests read back or change through
// control ids.
class GroupSettingPages : public GroupPages {
  protected:
    // An ASSERT macro needs a function that returns void and leaves only that function. A failed
    // create is therefore recorded here while the calling test goes on.
    void Open(cluster_setting_page& page, ns_quillo_ui::ievent_callback* dialog = nullptr) {
        ASSERT_EQ(page.create(ThemeFolder(), InstallLayout("cluster_setting/cluster_setting.xml"), dialog),
                  0);
        Show(Track(page.get_window()), 0, 0);
    }
    // The role goes to both the basic and the ext panel, which lock their own controls by it. The
    // 3 and the true given to the ext panel are what get_verification and get_searchable return
    // later.
    static void Fill(cluster_setting_page& page, int role) {
        page.basic()->set_values(L"10001", L"张三", L"产品讨论", L"周五下午三点开会。", L"小李",
                                 L"创建于2026-03-01", role, false);
        page.ext()->set_values(L"行业", L"IT", L"讨论新产品的功能。", true, 3, role);
        page.sms()->set_values(1, 2);
    }
};

TEST_F(GroupSettingPages, TabsShowTheirPanelAndIndexThreeHidesAll) {
    cluster_setting_page page;
    Open(page);
    Fill(page, 1);
    // Filling the panels from code does not count as a change, so the apply button is still closed
    // after Fill.
    EXPECT_FALSE(page.control(107)->is_enabled());
    const char* names[3] = {"group_settings_basic", "group_settings_ext", "group_settings_sms"};
    // Index 3 has no panel, so i == index holds for none of the three and each must be hidden. It
    // also has no tab value to set and no reference picture, hence the two checks for index < 3.
    for (int index = 0; index <= 3; ++index) {
        icontrol* tabs = page.control(108);
        if (index < 3) tabs->set_value(index);
        // The event is fired by hand with the index in both parameters, so the panel switch does
        // not depend on set_value raising it.
        tabs->get_event_source()->fire(ns_quillo_ui::kEventTabChanged, index, index);
        InputScript::Pump();
        const bool shown[3] = {page.basic()->get_frame()->is_visible(), page.ext()->get_frame()->is_visible(),
                               page.sms()->get_frame()->is_visible()};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(shown[i], i == index) << index << " " << i;
        if (index < 3) ExpectMatchesReference(Grab(page.get_window()), names[index]);
    }
}

TEST_F(GroupSettingPages, OnlyOwnersAndAdministratorsEditAndTheSmsChoicesReadBack) {
    struct RoleCase {
        int role;
        bool editable;
    };
    // Roles 1 and 2 may edit and role 3 may not. Each role gets a new page, so no lock is carried
    // over from the role before.
    for (const RoleCase c : {RoleCase{1, true}, RoleCase{2, true}, RoleCase{3, false}}) {
        cluster_setting_page page;
        Open(page);
        Fill(page, c.role);
        auto* basic = page.basic();
        auto* ext = page.ext();
        // The texts 209 and 212 are locked by the read-only state bit, while 211 and the ext
        // panel's controls are disabled outright. That is why two kinds of check are needed.
        EXPECT_EQ(!(basic->control(209)->get_state() & ns_quillo_ui::kStateReadOnly), c.editable) << c.role;
        EXPECT_EQ(!(basic->control(212)->get_state() & ns_quillo_ui::kStateReadOnly), c.editable);
        EXPECT_EQ(basic->control(211)->is_enabled(), c.editable);
        // Control 216 does not follow the role. It follows the last argument of set_values, which
        // Fill passes as false; the call with true further down disables it.
        EXPECT_TRUE(basic->control(216)->is_enabled());
        for (int id : {306, 307, 310, 311, 312, 314})
            EXPECT_EQ(ext->control(id)->is_enabled(), c.editable) << id;
        // The getters return what was filled in for role 3 as well, so locking a control does not
        // lose its value.
        EXPECT_EQ(page.get_verification(), 3);
        EXPECT_TRUE(page.get_searchable());
        EXPECT_EQ(page.get_name(), L"产品讨论");
    }
    cluster_setting_page page;
    Open(page);
    page.basic()->set_values(L"1", L"o", L"n", L"", L"", L"", 3, true);
    EXPECT_FALSE(page.basic()->control(216)->is_enabled());
    page.ext()->set_values(L"", L"", L"", false, 0, 1);  // 0 leaves the verification as it was
    EXPECT_EQ(page.get_verification(), 3);
    page.ext()->set_values(L"", L"", L"", false, 2, 1);
    EXPECT_EQ(page.get_verification(), 2);
    EXPECT_FALSE(page.get_searchable());

    struct SmsCase {
        int first, second;
        int readFirst, readSecond;
        bool firstEnabled, secondEnabled;
    };
    // A value of 0 disables its group of controls and reads back as 1. A second value out of
    // range, such as 7 in {2, 7}, also reads back as 1 but leaves its controls enabled.
    const SmsCase cases[] = {{1, 1, 1, 1, true, true},
                             {2, 3, 2, 3, true, true},
                             {1, 2, 1, 2, true, true},
                             {0, 0, 1, 1, false, false},
                             {2, 7, 2, 1, true, true}};
    for (const SmsCase& c : cases) {
        // A new page for each pair keeps a choice made by the previous pair from passing as the
        // result of this one.
        cluster_setting_page fresh;
        Open(fresh);
        auto* sms = fresh.sms();
        sms->set_values(c.first, c.second);
        EXPECT_EQ(sms->get_first(), c.readFirst) << c.first << "," << c.second;
        EXPECT_EQ(sms->get_second(), c.readSecond) << c.first << "," << c.second;
        // Controls 404 and 405 follow the first value, 407 to 409 the second.
        for (int id : {404, 405}) EXPECT_EQ(sms->control(id)->is_enabled(), c.firstEnabled);
        for (int id : {407, 408, 409}) EXPECT_EQ(sms->control(id)->is_enabled(), c.secondEnabled);
    }
}

TEST_F(GroupSettingPages, ApplyOpensOnAChangeAndChecksTheName) {
    cluster_setting_page page;
    auto& dialog = Rec("dialog");
    Open(page, &dialog);
    Fill(page, 1);
    // The button is closed explicitly, so that finding it enabled after the typing can only be the
    // effect of the typing.
    page.control(107)->enable(false);
    HWND hwnd = page.get_window()->get_hwnd();
    // A change in any panel reaches the frame as message 3873 and opens the apply button.
    Type(page.basic()->control(216), L"李");
    EXPECT_TRUE(page.control(107)->is_enabled());

    // Blanks and tabs alone count as an empty name, because the name is trimmed before it is
    // checked.
    page.basic()->control(209)->set_text(L" \t \t");
    // Emptying the log here leaves the coming click as the one source of the entries compared
    // below.
    log.Take();
    ClickOn(page.control(107));
    // The dialog is told of the click even though the page refuses the name, so hearing message
    // 273 does not mean that the values were accepted.
    EXPECT_EQ(Events(273), std::vector<std::string>{"dialog 273 107 0 107"});
    EXPECT_EQ(BalloonText(page.last_balloon(), hwnd), L"群名称不能为空！");
    // After a refusal the button stays open, so the user can correct the name and press it again.
    EXPECT_TRUE(page.control(107)->is_enabled());
    CloseBalloon(page.last_balloon());

    page.basic()->control(209)->set_text(L"  新名字\t");
    page.ext()->control(308)->set_text(L" 简介 ");
    page.basic()->control(212)->set_text(L"\t公告");
    ClickOn(page.control(107));
    // An accepted apply closes the button until the next change.
    EXPECT_FALSE(page.control(107)->is_enabled());
    // The getters trim blanks and tabs at both ends, for the name as well as for the introduction
    // and the bulletin.
    EXPECT_EQ(page.get_name(), L"新名字");
    EXPECT_EQ(page.get_introduction(), L"简介");
    EXPECT_EQ(page.get_bulletin(), L"公告");
}

TEST_F(GroupSettingPages, TheSubCategoryCodeComesFromTheNamedCategory) {
    // Both categories have a sub-category 其他, with codes 102 and 202, so a search by the
    // sub-category's name alone would return a wrong code. The list is handed over by address and
    // declared before the page, so it outlives the page.
    const std::vector<cluster_category> categories = {
        {L"行业", {{L"101", L"IT"}, {L"102", L"其他"}}},
        {L"娱乐", {{L"201", L"体育"}, {L"202", L"其他"}}},
    };
    cluster_setting_page page;
    Open(page);
    auto* ext = page.ext();
    ext->set_values(L"行业", L"IT", L"", true, 1, 1);
    ext->fill_categories(&categories);
    EXPECT_EQ(ext->control(307)->get_text(), L"IT");
    struct Case {
        const wchar_t* category;
        const wchar_t* sub;
        const wchar_t* code;
    };
    // The code is looked up inside the named category. 行业 with 体育 gives an empty code because 体育
    // belongs to 娱乐, and the unknown category 旅游 gives an empty code too.
    for (const Case c :
         {Case{L"行业", L"其他", L"102"}, Case{L"娱乐", L"其他", L"202"}, Case{L"娱乐", L"体育", L"201"},
          Case{L"行业", L"体育", L""}, Case{L"旅游", L"其他", L""}}) {
        ext->control(306)->set_text(c.category);
        ext->control(307)->set_text(c.sub);
        EXPECT_EQ(page.get_sub_category_code(), c.code) << RecordingCallback::Utf8(c.category);
    }
    // Choosing a category refills the sub-categories with its own.
    ext->control(306)->get_event_source()->fire(ns_quillo_ui::kEventTextChanged, 0,
                                                reinterpret_cast<LPARAM>(L"娱乐"));
    // The last case left 旅游 in 306 and 其他 in 307. The new category therefore comes from the
    // event's text parameter, and 体育 is the first entry of its list.
    EXPECT_EQ(ext->control(307)->get_text(), L"体育");
}

TEST_F(GroupSettingPages, CreateGroupShowsTheAgreementThenTheForm) {
    creategroup_page page;
    auto& dialog = Rec("dialog");
    ASSERT_EQ(page.create(ThemeFolder(), InstallLayout("create_group/creategroup.xml"), &dialog,
                          (dir / "custom").wstring()),
              0);
    Show(Track(page.get_window()), 0, 0);
    EXPECT_NE(page.control(500)->get_text().find(L"群服务协议"), std::wstring::npos);
    EXPECT_TRUE(page.control(108)->is_visible());
    EXPECT_FALSE(page.control(23)->is_visible());
    EXPECT_FALSE(page.control(19)->is_visible());
    ExpectMatchesReference(Grab(page.get_window()), "creategroup_step1");

    log.Take();
    // Button 106 leads from the agreement to the form: the agreement's controls are hidden and the
    // form's are shown in the same window.
    ClickOn(page.control(106));
    EXPECT_TRUE(Events(273).empty());  // the agreement's buttons report to the page only
    EXPECT_FALSE(page.control(108)->is_visible());
    EXPECT_TRUE(page.control(23)->is_visible());
    EXPECT_FALSE(page.control(106)->is_visible());
    EXPECT_TRUE(page.is_option16_ticked());
    EXPECT_TRUE(page.is_check_ticked());
    // The second argument is the zero-based index of the entry to select: 0 picks 行业 here, and 1
    // picks 金融 below.
    page.fill_category1({L"行业", L"娱乐"}, 0);
    page.fill_category2({L"IT", L"金融"}, 1);
    EXPECT_EQ(page.get_category1_text(), L"行业");
    EXPECT_EQ(page.get_category2_text(), L"金融");
    ExpectMatchesReference(Grab(page.get_window()), "creategroup_step2");

    Type(page.control(7), L" \t ");
    ClickOn(page.control(19));
    EXPECT_EQ(BalloonText(page.last_balloon(), page.get_window()->get_hwnd()), L"群名称不能为空！");
    CloseBalloon(page.last_balloon());
    page.control(7)->set_text(L"  读书会 ");
    page.control(14)->set_text(L"\t每月读一本书 ");
    // As on the settings page, the text keeps its outer blanks in the control and loses them in
    // the getter.
    EXPECT_EQ(page.get_name(), L"读书会");
    EXPECT_EQ(page.get_description(), L"每月读一本书");
    // Options 16 and 17 exclude each other, so ticking 17 by a click clears 16.
    ClickOn(page.control(17));
    EXPECT_TRUE(page.is_option17_ticked());
    EXPECT_FALSE(page.is_option16_ticked());
    page.set_check(false);
    EXPECT_FALSE(page.is_check_ticked());
    page.set_option16(true);
    EXPECT_TRUE(page.is_option16_ticked());
    ClickOn(page.control(20));
    ClickOn(page.control(107));  // hidden: nothing
    // Neither click ends the page. The window stays until close() is called, after which
    // get_window returns null.
    EXPECT_NE(page.get_window(), nullptr);
    page.close();
    EXPECT_EQ(page.get_window(), nullptr);
}

TEST_F(GroupSettingPages, TheAgreementIsReadInCodePage936UpToOneMebibyte) {
    const auto small = dir / "agreement.txt";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before ReadAgreement opens it.
    std::ofstream(small, std::ios::binary) << "\xC8\xBA\xB7\xFE\xCE\xF1 ok";  // 群服务 in code page 936
    EXPECT_EQ(creategroup_page::ReadAgreement(small.wstring()), L"群服务 ok");
    const auto big = dir / "big.txt";
    // One byte over the limit is enough for an empty result: a file that is too large is refused
    // whole, not cut at the limit. A missing file gives the same empty text.
    std::ofstream(big, std::ios::binary) << std::string(creategroup_page::kMaxAgreementBytes + 1, 'a');
    EXPECT_EQ(creategroup_page::ReadAgreement(big.wstring()), L"");
    EXPECT_EQ(creategroup_page::ReadAgreement((dir / "missing.txt").wstring()), L"");
}

}  // namespace
}  // namespace quillo::test
