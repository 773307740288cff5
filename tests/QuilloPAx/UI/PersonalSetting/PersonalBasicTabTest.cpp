// The settings window's basic tab on the fake core through the settings store, on 15 June 2010: the fields shown
// from the store, the birthday rules on the user's edits, what OK and Apply refuse, what a save sends, and how
// the tab looks (PNG).
#include "tests/QuilloPAx/UI/PersonalSetting/SettingsWindowFixture.h"

#include <qwin32.h>

#include "Images.h"
#include "groupface_page.h"
#include "MenuManager.h"
#include "QuilloPAx/Main/util/HostSettings.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "tests/QuilloPAx/biz/MenuEntries.h"
#include "tests/support/RecordingUrlOpener.h"

namespace quillo::test {
namespace {

class PersonalBasicTab : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        window = &Open(0);
    }
    personal_basic_setting_page& tab() { return window->basic_tab(); }
    std::wstring Text(int id) { return tab().control(id)->get_text(); }
    void Fields(const std::wstring& year, const std::wstring& month, const std::wstring& day) {
        Type(tab().control(134), year);
        Type(tab().control(136), month);
        Type(tab().control(138), day);
    }

    // A new balloon of the last refusal points at the middle of that field's bottom edge.
    void ExpectBalloonUnder(int id) {
        const HWND balloon = window->last_balloon();
        ASSERT_TRUE(balloon && IsWindow(balloon));
        EXPECT_NE(balloon, lastBalloon) << "a balloon of its own";
        lastBalloon = balloon;
        RECT shown{};
        GetWindowRect(balloon, &shown);
        const RECT field = qquilloui::ScreenRect(tab().control(id));
        EXPECT_EQ(shown.top, field.bottom) << id;
        EXPECT_NEAR((shown.left + shown.right) / 2, (field.left + field.right) / 2, 1) << id;
    }

    personal_setting_page* window = nullptr;
    HWND lastBalloon = nullptr;
};

TEST_F(PersonalBasicTab, ShowsTheStoredProfile) {
    EXPECT_EQ(Text(115), L"360000001");
    EXPECT_EQ(tab().nickname_text(), L"小红");
    EXPECT_EQ(Text(134), L"1980");
    EXPECT_EQ(Text(136), L"7");
    EXPECT_EQ(Text(138), L"1");
    EXPECT_EQ(Text(30001), L"29") << "the birthday has not come yet on 15 June";
    EXPECT_EQ(Text(153), L"猴");
    EXPECT_EQ(Text(155), L"巨蟹座");
    EXPECT_EQ(Text(161), L"女");
    EXPECT_EQ(Text(163), L"A型");
    EXPECT_EQ(Text(132), L"对所有人公开");
    EXPECT_EQ(Text(1101), L"30");
    EXPECT_TRUE(tab().control(190)->is_visible()) << "level 0";
    EXPECT_TRUE(window->apply_disabled());
    ExpectMatchesReference(Grab(window->window()), "personal_setting_basic");
}

TEST_F(PersonalBasicTab, BirthdayFieldsFollowTheUsersEdits) {
    struct Case {
        const wchar_t *year, *month, *day;  // typed in this order (null: left alone)
        const wchar_t *shownYear, *shownMonth, *shownDay, *age;
    } cases[] = {
        {L"1980", L"6", L"1", L"1980", L"6", L"1", L"30"},
        {L"1980", L"1", L"31", L"1980", L"1", L"31", L"30"},
        {nullptr, L"2", nullptr, L"1980", L"2", L"1", L"30"},      // 31 February becomes the 1st
        {nullptr, L"1", L"29", L"1980", L"1", L"29", L"30"},
        {nullptr, L"2", nullptr, L"1980", L"2", L"29", L"30"},     // a leap year keeps the 29th
        {L"1981", L"1", L"29", L"1981", L"1", L"29", L"29"},
        {nullptr, L"2", nullptr, L"1981", L"2", L"1", L"29"},      // not in a common year
        {nullptr, L"", nullptr, L"1981", L"", L"", L"29"},         // month and day are cleared together
        {nullptr, nullptr, L"5", L"1981", L"1", L"5", L"29"},
        {nullptr, nullptr, L"", L"1981", L"", L"", L"29"},
        {L"", nullptr, nullptr, L"", L"", L"", L""},                // no year: no age
        {L"2010", nullptr, nullptr, L"2010", L"", L"", L""},        // age 0 shows nothing
        {L"19x0", nullptr, nullptr, L"19x0", L"", L"", L""},        // a malformed number stops the handler
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.year ? c.year : L"-") << "/" << (c.month ? c.month : L"-") << "/"
                                        << (c.day ? c.day : L"-"));
        if (c.year) Type(tab().control(134), c.year);
        if (c.month) Type(tab().control(136), c.month);
        if (c.day) Type(tab().control(138), c.day);
        EXPECT_EQ(Text(134), c.shownYear);
        EXPECT_EQ(Text(136), c.shownMonth);
        EXPECT_EQ(Text(138), c.shownDay);
        EXPECT_EQ(Text(30001), c.age);
    }
    // The age sets the year for the birthday's month and day, but not while the window fills its tabs.
    Fields(L"1980", L"7", L"1");
    window->set_filled(false);
    Type(tab().control(30001), L"30");
    EXPECT_EQ(Text(134), L"1980");
    window->set_filled(true);
    Type(tab().control(30001), L"30");
    EXPECT_EQ(Text(134), L"1979");
    Type(tab().control(30001), L"");
    EXPECT_EQ(Text(134), L"");
}

TEST_F(PersonalBasicTab, TheSignsShowTheCoresAnswersAndNothingOutsideTheirLists) {
    struct Case {
        int32_t lunar, horoscope;
        const wchar_t *zodiac, *sign;
    } cases[] = {{1, 1, L"鼠", L"白羊座"}, {12, 12, L"猪", L"双鱼座"}, {0, 0, L"未知", L"未知"}, {13, -1, L"", L""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lunar << "/" << c.horoscope);
        core.lunar = c.lunar;
        core.horoscope = c.horoscope;
        Type(tab().control(134), L"1980");
        EXPECT_EQ(Text(153), c.zodiac);
        EXPECT_EQ(Text(155), c.sign);
    }
}

TEST_F(PersonalBasicTab, OkAndApplyRefuseInputThatCannotBeSaved) {
    struct Case {
        const wchar_t* nickname;
        const wchar_t *year, *month, *day;
        int refusedAt;  // the field the balloon points at; 0: saved
    } cases[] = {
        {L" \t ", L"1980", L"7", L"1", 125},
        {L"小明", L"2010", L"7", L"1", 141},  // age 0
        {L"小明", L"1910", L"7", L"1", 141},  // age 100
        {L"小明", L"1980", L"2", L"29", 0},   // a leap year's 29 February
        {L"小明", L"", L"", L"", 0},          // no birthday: saved as 1900
        {L"  小红 ", L"1980", L"7", L"1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        CZqRichEdit::ClearWindowText(tab().nickname_editor().m_hWnd);
        tab().nickname_editor().InsertHtml(c.nickname, false);
        Fields(c.year, c.month, c.day);
        core.personalUpdates.clear();
        window->set_apply_disabled(false);
        window->on_apply();
        InputScript::Pump();
        const bool saved = c.refusedAt == 0;
        EXPECT_EQ(core.personalUpdates.size(), saved ? 1u : 0u);
        EXPECT_EQ(window->apply_disabled(), saved);
        if (!saved) ExpectBalloonUnder(c.refusedAt);
    }
    ASSERT_FALSE(core.personalUpdates.empty());
    EXPECT_EQ(core.personalUpdates.back().nickname, L"小红") << "trimmed of its blanks";

    // A year typed after 29 February leaves the day in place; a year without that day is refused.
    Fields(L"1980", L"2", L"29");
    Type(tab().control(134), L"1981");
    EXPECT_EQ(Text(138), L"29");
    core.personalUpdates.clear();
    window->on_apply();
    InputScript::Pump();
    EXPECT_TRUE(core.personalUpdates.empty());
    ExpectBalloonUnder(138);
    EXPECT_FALSE(window->apply_disabled());
    // OK refuses it the same way and the window stays open.
    window->on_ok();
    InputScript::Pump();
    EXPECT_TRUE(core.personalUpdates.empty());
    EXPECT_EQ(Current(), window);
}

TEST_F(PersonalBasicTab, TheChooserClosedWithoutAChoiceChangesNothingAndALogoutUnderItEndsTheWindow) {
    int opened = 0;
    onDialog = [&](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
        if (layout.find(L"groupface") == std::wstring::npos) return;
        ++opened;
        w->close();
    };
    Click(tab().control(119));
    InputScript::Pump();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(window->apply_disabled());
    EXPECT_EQ(window->new_portrait_path(), L"");

    onDialog = [&](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
        if (layout.find(L"groupface") == std::wstring::npos) return;
        const HWND chooser = w->get_hwnd();
        Settings::Instance().Reset(LOGOUT_MSG, boost::any());
        if (IsWindow(chooser)) w->close();  // unless it went with its owner
    };
    Click(tab().control(119));
    InputScript::Pump();
    EXPECT_EQ(Current(), nullptr) << "the window went, and its object after the chooser returned";
    EXPECT_TRUE(Settings::Instance().Tree().empty());
}

// The chooser's default rows by the installation, and a second opening showing the portrait chosen in the first.
TEST_F(PersonalBasicTab, TheChooserLeadsWithTheCampusPortraitWhereInstalledAndShowsTheLastChoiceAgain) {
    namespace fs = std::filesystem;
    // An installation like the build's with the campus picture added: its files linked, its folders made.
    const fs::path campus = dir / "campus";
    fs::create_directories(campus);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(installDir)) {
        const fs::path copy = campus / fs::relative(entry.path(), installDir);
        if (entry.is_directory())
            fs::create_directories(copy);
        else
            fs::create_symlink(entry.path(), copy);
    }
    fs::copy_file(installDir / "face" / "Portraits" / "Quillo.png", campus / "face" / "Portraits" / "Quillo_School.png");
    struct Row {
        std::wstring name, path;
    };
    std::vector<Row> rows;
    QImage preview;  // the chooser's preview as it opened
    // What a test does in the open chooser before it is cancelled (unless the step closed it).
    std::function<void(ns_quillo_ui::iwindow*, const std::function<QImage()>&)> step;
    onDialog = [&](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
        if (layout.find(L"groupface") == std::wstring::npos) return;
        ns_quillo_ui::itree* tree = w->get_root()->find_child(4)->get_tree();
        rows.clear();
        for (HTREEITEM node = tree->get_root_item(); node; node = tree->get_next_sibling(node)) {
            const auto* row = reinterpret_cast<const groupface_page::row*>(tree->get_item_data(node));
            rows.push_back({tree->get_item_text(node), row ? row->path : L""});
        }
        const std::function<QImage()> shown = [this, w] {
            POINT origin{0, 0};
            ClientToScreen(w->get_hwnd(), &origin);
            const RECT r = qquilloui::ScreenRect(w->get_root()->find_child(3));
            return Grab(w).convertToFormat(QImage::Format_RGB32).copy(
                QRect(r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top));
        };
        preview = shown();
        const HWND chooser = w->get_hwnd();
        if (step) step(w, shown);
        if (IsWindow(chooser)) w->get_root()->find_child(9)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 9, 0);
    };
    struct Case {
        fs::path install;
        std::wstring first, file;
    } cases[] = {{installDir, L"默认企业头像", L"Quillo.png"}, {campus, L"默认校园头像", L"Quillo_School.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.install.string());
        Util::SetInstallPath(c.install.wstring());
        Click(tab().control(119));
        InputScript::Pump();
        ASSERT_EQ(rows.size(), 24u) << "the heading, 22 defaults, the custom heading";
        EXPECT_EQ(rows[0].name, L"系统默认头像");
        EXPECT_EQ(rows[1].name, c.first);
        EXPECT_EQ(fs::path(rows[1].path).filename().wstring(), c.file);
        EXPECT_EQ(rows[2].name, L"默认女头像");
        EXPECT_EQ(rows[22].name, L"Quillo印章");
        EXPECT_EQ(rows[23].name, L"自定义头像");
    }
    Util::SetInstallPath(installDir.wstring());
    EXPECT_TRUE(window->apply_disabled()) << "nothing chosen";

    // The first opening: the stored portrait shows until the user clicks the female portrait and presses OK.
    const std::wstring femalePath = (installDir / "face" / "Portraits" / "Female.jpg").wstring();
    QImage stored, female;
    step = [&](ns_quillo_ui::iwindow* w, const std::function<QImage()>& shown) {
        stored = preview;
        ns_quillo_ui::itree* tree = w->get_root()->find_child(4)->get_tree();
        HTREEITEM node = tree->get_root_item();
        for (int n = 0; n < 2 && node; ++n) node = tree->get_next_sibling(node);
        ASSERT_TRUE(node);
        ASSERT_EQ(tree->get_item_text(node), L"默认女头像");
        RECT row{};
        ASSERT_TRUE(tree->get_item_rect(node, &row));
        POINT at{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
        ClientToScreen(w->get_hwnd(), &at);
        input.Click(at.x, at.y);
        InputScript::Pump();
        female = shown();
        w->get_root()->find_child(8)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 8, 0);
    };
    Click(tab().control(119));
    InputScript::Pump();
    EXPECT_EQ(window->new_portrait_path(), femalePath);
    EXPECT_FALSE(window->apply_disabled()) << "a chosen portrait is an unsaved edit";
    ASSERT_FALSE(female.isNull());
    EXPECT_NE(female, stored) << "the click previews the female portrait";
    // The second opening shows it as current before any click; cancelling keeps it.
    step = nullptr;
    Click(tab().control(119));
    InputScript::Pump();
    EXPECT_EQ(preview, female);
    EXPECT_EQ(window->new_portrait_path(), femalePath);
}

// The phrase menu's handler goes with the tab, and only its own: another user of the key keeps its handler.
TEST_F(PersonalBasicTab, ThePhraseMenusHandlerGoesWithTheTab) {
    CMenuManager& menus = CMenuManager::Instance();
    const std::wstring key = L"notxmlmenu";  // the key of every menu built in code
    std::vector<std::wstring> heard;
    qwin32::SetMenuTrackHandler([](HMENU, UINT, POINT, HWND) -> UINT { return 0; });
    Click(tab().control(127));  // the tab's handler is registered under the menu's key
    InputScript::Pump();
    window->destroy_window();
    InputScript::Pump();
    ASSERT_EQ(Current(), nullptr);
    PickUnder(key);  // reaches no handler of the gone tab

    window = &Open(0);
    qwin32::SetMenuTrackHandler([](HMENU, UINT, POINT, HWND) -> UINT { return 0; });
    Click(tab().control(127));
    InputScript::Pump();
    // Another window registers its own handler under the same key before the tab goes.
    menus.SetHandler(key, [&](const std::wstring& id) { heard.push_back(id); });
    window->destroy_window();
    InputScript::Pump();
    PickUnder(key);
    EXPECT_EQ(heard, std::vector<std::wstring>{L"ID_OTHER"});
    menus.SetHandler(key, nullptr);
}

TEST_F(PersonalBasicTab, ThePhraseMenuOffersTheKeptPhrasesAndTheMoodPhraseGoesToTheContainer) {
    const std::wstring thirteen = L"一二三四五六七八九十一二三", fourteen = thirteen + L"四";
    core.moodPhrases = std::vector<std::wstring>{thirteen, fourteen, L"好 :)"};
    struct Shown {
        std::vector<std::wstring> texts;
        bool clearGreyed = false;
    };
    std::vector<Shown> menus;
    int choose = -1;  // the position chosen; -1 dismisses the menu
    qwin32::SetMenuTrackHandler([&](HMENU menu, UINT, POINT, HWND) -> UINT {
        Shown shown;
        UINT chosen = 0;
        for (int n = 0; n < GetMenuItemCount(menu); ++n) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_DATA | MIIM_ID | MIIM_STATE;
            GetMenuItemInfoW(menu, n, TRUE, &info);
            const auto* item = reinterpret_cast<const MenuItemInfo*>(info.dwItemData);
            shown.texts.push_back(item ? item->text : L"?");
            if (item && item->id == L"ID_QUILLO_MOODPHRASE_CLEAR") shown.clearGreyed = (info.fState & MFS_GRAYED) != 0;
            if (n == choose) chosen = info.wID;
        }
        menus.push_back(shown);
        return chosen;
    });
    std::vector<std::wstring> synced;
    personal_basic_setting_page::set_mood_phrase_sink([&](const std::wstring& phrase) { synced.push_back(phrase); });
    auto mood = [&] {
        std::wstring text;
        tab().mood_editor().GetInputText(text);
        return text;
    };
    const std::vector<std::wstring> texts{thirteen, thirteen + L"...", L"好 :)", L"", L"清除心情短语"};
    struct Step {
        int choose;
        bool clearGreyed;
        std::wstring mood;  // afterwards
    } steps[] = {
        {4, false, L""},      // the stored phrase is cleared
        {1, true, fourteen},  // nothing to clear; the whole phrase replaces the editor's content
        {2, false, L"好 :)"},
        {-1, false, L"好 :)"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.choose);
        choose = step.choose;
        Click(tab().control(127));
        InputScript::Pump();
        ASSERT_FALSE(menus.empty());
        EXPECT_EQ(menus.back().texts, texts);
        EXPECT_EQ(menus.back().clearGreyed, step.clearGreyed);
        EXPECT_EQ(mood(), step.mood);
    }
    EXPECT_FALSE(window->apply_disabled()) << "a chosen phrase is an edit to save";
    Click(tab().control(120));
    InputScript::Pump();
    EXPECT_EQ(synced, std::vector<std::wstring>{L"好 :)"}) << "with the emoticon as its shortcut";
    // Each opening maps its own phrases: a command of an earlier menu no longer names one.
    core.moodPhrases = std::vector<std::wstring>{L"新的"};
    Click(tab().control(127));
    InputScript::Pump();
    tab().on_mood_phrase_command(L"ID_QUILLO_MOODPHRASE_2");
    EXPECT_EQ(mood(), L"好 :)");
    tab().on_mood_phrase_command(L"ID_QUILLO_MOODPHRASE_0");
    EXPECT_EQ(mood(), L"新的");
    EXPECT_EQ(core.liveRecords, 0) << "every phrase list was freed";
    qwin32::SetMenuTrackHandler(nullptr);
    personal_basic_setting_page::set_mood_phrase_sink(nullptr);
}

TEST_F(PersonalBasicTab, ALogoutUnderThePhraseMenuEndsTheWindowAndTheChosenPhraseGoesNowhere) {
    core.moodPhrases = std::vector<std::wstring>{L"开会中"};
    int shown = 0;
    qwin32::SetMenuTrackHandler([&](HMENU menu, UINT, POINT, HWND) -> UINT {
        ++shown;
        Settings::Instance().Reset(LOGOUT_MSG, boost::any());
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID;
        GetMenuItemInfoW(menu, 0, TRUE, &info);
        return info.wID;  // the user picks the phrase as the window goes
    });
    Click(tab().control(127));
    InputScript::Pump();
    qwin32::SetMenuTrackHandler(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Current(), nullptr) << "the window went, and its object after the menu returned";
    EXPECT_TRUE(Settings::Instance().Tree().empty());
    EXPECT_EQ(core.liveRecords, 0);
}

TEST_F(PersonalBasicTab, TheExperienceBarFillsByItsScoreAndItAndTheLevelsOpenTheirHelpPages) {
    RecordingUrlOpener opener(dir / "opener");
    const std::wstring browser = Util::GetHostSettings().browserOpener;
    Util::GetHostSettings().browserOpener = Util::Utf8ToWide(opener.Path());
    CreateImages();
    core.personal->level = 3;
    Settings::Instance().OnUserInfoChanged(USER_INFO_CHANGED_MSG, boost::any());
    InputScript::Pump();
    ASSERT_FALSE(tab().levels().icon_controls().empty());
    Click(tab().levels().icon_controls().front());
    EXPECT_EQ(opener.TakeArguments(), std::vector<std::string>{"https://www.example.com/help/level.html"});
    Click(tab().control(124));
    EXPECT_EQ(opener.TakeArguments(), std::vector<std::string>{"https://www.example.com/help/score.html"});

    // 30 of 120 fills a quarter of the bar; an empty score configuration leaves it empty.
    auto bar = [&] {
        POINT origin{0, 0};
        ClientToScreen(window->window()->get_hwnd(), &origin);
        const RECT r = qquilloui::ScreenRect(tab().control(124));
        return QRect(r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top);
    };
    const auto filled = [](QRgb c) { return qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40; };
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> config;
        int32_t value;
        bool nearLeft, pastQuarter;
    } cases[] = {{{{4, 120}}, 30, true, false}, {{}, 0, false, false}};
    for (const Case& c : cases) {
        core.scoreConfig = c.config;
        core.personalDetails.levelScore = c.value;
        Settings::Instance().OnUserInfoChanged(USER_INFO_CHANGED_MSG, boost::any());
        const QRect r = bar();
        const PixelProbe picture(Grab(window->window()));
        EXPECT_EQ(filled(picture.At(r.left() + 10, r.top() + 8)), c.nearLeft) << c.value;
        EXPECT_EQ(filled(picture.At(r.left() + r.width() / 4 + 10, r.top() + 8)), c.pastQuarter) << c.value;
        EXPECT_FALSE(filled(picture.At(r.left() + 160, r.top() + 8))) << c.value;
        if (HasFailure()) picture.Save("personal_setting_score_" + std::to_string(c.value));
    }
    DestroyImages();
    Util::GetHostSettings().browserOpener = browser;
}

// The window drawn with the box font, so that the experience bar compares exactly with its references.
class PersonalBasicTabBoxFont : public PersonalBasicTab {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        UseBoxFont();
        window = &Open(0);
    }
};

TEST_F(PersonalBasicTabBoxFont, TheExperienceBarCentresItsScoreAndDrawsOnlyInsideItself) {
    POINT origin{0, 0};
    ClientToScreen(window->window()->get_hwnd(), &origin);
    const RECT screen = qquilloui::ScreenRect(tab().control(124));
    const QRect bar(screen.left - origin.x, screen.top - origin.y, screen.right - screen.left,
                    screen.bottom - screen.top);
    const QRect around = bar.adjusted(-10, -10, 10, 10);
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> config;
        int32_t value;
        const char* name;
        const wchar_t* tip;
    } cases[] = {{{}, 0, "0_0", L"您当前经验值为0分，离升级还有0分"},
                 {{{1, 120}}, 30, "30_120", L"您当前经验值为30分，离升级还有90分"},
                 {{{1, 120}}, 2, "2_120", L"您当前经验值为2分，离升级还有118分"},
                 {{{1, 120}}, 11, "11_120", L"您当前经验值为11分，离升级还有109分"}};
    QImage empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.scoreConfig = c.config;
        core.personalDetails.levelScore = c.value;
        Settings::Instance().OnUserInfoChanged(USER_INFO_CHANGED_MSG, boost::any());
        InputScript::Pump();
        const QImage picture = Grab(window->window()).convertToFormat(QImage::Format_RGB32).copy(around);
        ExpectMatchesReference(picture, std::string("personal_setting_score_") + c.name);
        EXPECT_EQ(tab().control(124)->get_tooltip(), c.tip);
        // The text in black, centred in the bar.
        QRect ink;
        for (int y = 0; y < bar.height(); ++y)
            for (int x = 0; x < bar.width(); ++x)
                if ((picture.pixel(10 + x, 10 + y) & 0xFFFFFFu) == 0) ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_NEAR(ink.center().x(), bar.width() / 2, 1);
        EXPECT_NEAR(ink.center().y(), bar.height() / 2, 1);
        // Around the bar nothing differs from the empty bar's picture (the first), however little the fill.
        if (empty.isNull()) empty = picture;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (!QRect(10, 10, bar.width(), bar.height()).contains(x, y)) {
                    ASSERT_EQ(picture.pixel(x, y), empty.pixel(x, y)) << x << "," << y;
                }
    }
}

}  // namespace
}  // namespace quillo::test
