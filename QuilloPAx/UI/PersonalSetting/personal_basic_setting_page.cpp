// The basic tab (see personal_basic_setting_page.h).
#include "PersonalSetting/personal_basic_setting_page.h"

#include <atlimage.h>
#include <gdiplus.h>

#include <zqlib/ZqConfig.h>
#include <zqlib/ZqPassword.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "ContactPageParts.h"
#include "GroupPageParts.h"
#include "Images.h"
#include "MenuManager.h"
#include "PersonalSetting/BirthdayRules.h"
#include "PersonalSetting/FieldNumber.h"
#include "PersonalSetting/ScoreBar.h"
#include "PersonalSetting/SettingsTabPanel.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostSettings.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "StaticTables.h"
#include "UiUtil.h"
#include "groupface_page.h"

using boost::property_tree::wptree;
using ns_quillo_ui::icontrol;

namespace {

constexpr int kNicknameLimit = 64, kMoodLimit = 256, kLevelSpacing = 2, kMenuPhraseChars = 13;
constexpr unsigned kPortraitMode = 0xC005;
constexpr wchar_t kDescriptionColour[] = L"static_setting_des_color2";

// One sink serves all tabs of the process. As a function-local static it is constructed at first
// use, so set_mood_phrase_sink may be called before any tab exists.
personal_basic_setting_page::mood_phrase_sink& MoodPhraseSink() {
    static personal_basic_setting_page::mood_phrase_sink sink;
    return sink;
}

// The experience bar's face and fill, shared by the windows and loaded by the first that finds them missing.
std::unique_ptr<Gdiplus::Image> g_scoreFace, g_scoreFill;

// A picture already loaded is kept. One that cannot be read is reset to null rather than left in
// an error state, so the next create tries the file again; create itself does not fail for it.
void LoadScoreImage(std::unique_ptr<Gdiplus::Image>& image, const std::wstring& path) {
    if (image) return;
    image = std::make_unique<Gdiplus::Image>(path.c_str());
    if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) {
        ZQLOG_MESSAGE(L"the experience bar's picture %ls cannot be read", path.c_str());
        image.reset();
    }
}

// A missing key and an empty value both come back as an empty string, so callers cannot tell them
// apart.
std::wstring Get(const wptree& tree, const wchar_t* key) {
    return tree.get(wptree::path_type(key, L'.'), std::wstring());
}

// A number of the tree; a missing or malformed one is logged and leaves its field alone.
bool GetNumber(const wptree& tree, const wchar_t* key, int& out) {
    if (ParseFieldNumber(Get(tree, key), out)) return true;
    ZQLOG_MESSAGE(L"the settings tree holds no number at %ls", key);
    return false;
}

// Returns a reference into the list, or to a static empty string for an index out of range. Use it
// while the list still lives; the callers here pass it on within the same expression.
const std::wstring& ListItem(const std::vector<std::wstring>& list, int index) {
    static const std::wstring empty;
    return index >= 0 && index < static_cast<int>(list.size()) ? list[index] : empty;
}

// Reverse of ListItem, except that a text not in the list gives 0, the position of the first
// entry. An unmatched blood type or gender is therefore read back as 0.
int ListIndex(const std::vector<std::wstring>& list, const std::wstring& text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == text) return static_cast<int>(i);
    return 0;
}

// The default portraits by file and label, the first row after the installation's kind.
std::vector<std::pair<const wchar_t*, const wchar_t*>> DefaultPortraits(bool campus) {
    // The order here is the order in which change_portrait offers the portraits; it checks each
    // file first and leaves out those that are not installed.
    return {campus ? std::pair{L"Quillo_School.png", L"默认校园头像"} : std::pair{L"Quillo.png", L"默认企业头像"},
            {L"Female.jpg", L"默认女头像"}, {L"Male.jpg", L"默认男头像"}, {L"jyoy.jpg", L"加油奥运"},
            {L"Child.jpg", L"儿童"}, {L"Cartoon.jpg", L"卡通Quillo"}, {L"Pirate.jpg", L"海盗Quillo"},
            {L"Spice.jpg", L"辣妹"}, {L"Cool.jpg", L"酷哥"}, {L"Post.jpg", L"即时贴"}, {L"Business.jpg", L"商务"},
            {L"Football.jpg", L"足球"}, {L"Billiard.jpg", L"台球"}, {L"Basketball.jpg", L"篮球"},
            {L"Apple.jpg", L"苹果头"}, {L"Watermelon.jpg", L"西瓜头"}, {L"Bomb.jpg", L"炸弹"},
            {L"Heart.jpg", L"满天飞"}, {L"Baby.jpg", L"亲亲宝贝"}, {L"Coconut.jpg", L"热带椰风"},
            {L"Earth.jpg", L"玩转地球"}, {L"Stamp.jpg", L"Quillo印章"}};
}

void Fill(combo_box& box, const std::vector<std::wstring>& items) {
    box.clear(false);
    for (const std::wstring& item : items) box.add_item(item);
}

// An editor whose window was not created reads as empty, so callers need no check of their own.
std::wstring EditorText(CZqRichEdit& editor) {
    std::wstring text;
    if (editor.m_hWnd) editor.GetInputText(text);
    return text;
}

// Puts the text into the editor as message markup (shortcuts become emoticons) unless it already holds it.
void LoadEditor(CZqRichEdit& editor, const std::wstring& text) {
    // Text that is already there is not inserted again, so a reload with an unchanged value leaves
    // the editor untouched.
    if (editor.m_hWnd == nullptr || EditorText(editor) == text) return;
    CZqRichEdit::ClearWindowText(editor.m_hWnd);
    editor.InsertHtml(text, false);
}

}  // namespace

// Replaces the sink for every tab; an empty function makes sync_mood_phrase do nothing.
void personal_basic_setting_page::set_mood_phrase_sink(mood_phrase_sink sink) { MoodPhraseSink() = std::move(sink); }

// The shared GDI+ pictures are released with the tab instead of at static destruction, since GDI+
// objects must be gone before GdiplusShutdown. The next create loads them again.
personal_basic_setting_page::~personal_basic_setting_page() {
    g_scoreFace.reset();
    g_scoreFill.reset();
    // The phrase menu's handler points at this tab.
    CMenuManager::RemoveHandlers(this);
    // The tab's controls go with the settings window, which ends before the tab; the editors went with it.
    for (CZqRichEdit* editor : {&m_nickname, &m_mood})
        if (editor->m_hWnd && IsWindow(editor->m_hWnd)) editor->DestroyWindow();
}

// The panel comes first because control() looks the fields up inside it. The lists are filled
// before the birthday fields are bound to this handler, so filling them cannot start the birthday
// rules. On -1 neither the parent nor the callbacks have been stored, and control() answers null
// for every id.
int personal_basic_setting_page::create(ns_quillo_ui::iwindow* parent, const std::wstring& installFolder,
                                        const std::wstring& layout, const RECT& rect,
                                        const std::wstring& portraitFolder, std::function<bool()> filled,
                                        modal_runner modal) {
    const std::wstring pictures = Util::GetThemeDefaultFolder() + L"/xresource/";
    LoadScoreImage(g_scoreFace, pictures + L"setting_des_score.png");
    LoadScoreImage(g_scoreFill, pictures + L"setting_cur_score.png");
    m_page = BuildTabPanel(parent, layout, rect);
    if (m_page == nullptr) return -1;
    m_parent = parent;
    m_installFolder = installFolder;
    m_portraitFolder = portraitFolder;
    m_filled = std::move(filled);
    m_modal = std::move(modal);

    for (int id : {kServiceNumber, kZodiac, kStarSign, kProvince, kCity})
        group_pages::SetReadOnly(control(id), true);
    // Four characters for the year and two for the age; the latter matches the spin's range of 1
    // to 99.
    if (icontrol* year = control(kYear)) year->set_limit(4);
    if (icontrol* age = control(kAge)) age->set_limit(2);
    if (icontrol* spin = control(kAgeSpin)) spin->set_range(1, 99);
    m_monthBox.create(control(kMonth), nullptr, true, 12);
    m_dayBox.create(control(kDay), nullptr, true, 12);
    m_genderBox.create(control(kGender), nullptr, false, 12);
    m_bloodBox.create(control(kBlood), nullptr, false, 12);
    m_visibilityBox.create(control(kVisibility), nullptr, false, 12);
    for (int id : {kMonth, kDay, kGender, kBlood, kVisibility})
        group_pages::SetReadOnly(control(id), true, L"edit_bk_color1");
    Fill(m_monthBox, GetMonthList());
    Fill(m_genderBox, GetGenderList());
    Fill(m_bloodBox, GetBloodTypeList());
    Fill(m_visibilityBox, GetVisibilityList());
    std::vector<std::wstring> days;
    // All days from 0 to 31 are offered until a month is known; fill_days then swaps in that
    // month's own list. Picking 0 makes on_day_changed empty the month.
    for (int d = 0; d <= 31; ++d) days.push_back(std::to_wstring(d));
    fill_days(days);
    group_pages::SkinThreePartButton(control(kChangePortrait));
    group_pages::SkinThreePartButton(control(kSyncMood));
    for (int id : {113, 142, 164}) group_pages::SetTextColours(control(id), kDescriptionColour);
    if (icontrol* score = control(kScore)) score->set_tooltip(L"具体积分使用方法，请点击登录网站后查询");
    if (icontrol* bar = control(kScoreBar)) bar->set_painter(this);
    if (icontrol* noLevel = control(kNoLevel)) noLevel->show(false);
    RECT levels{};
    // The strip control serves as a placeholder: its rectangle gives the place of the icons that
    // load puts there. Without the control the rectangle stays empty.
    if (icontrol* strip = control(kLevelIcons)) strip->get_rect(levels);
    m_levels.create_in_page(m_page, levels, kLevelIcons);
    // Gender, blood type and visibility are not bound, as on_event has no rule for them; their
    // values are only picked up by read and read_visibility.
    for (int id : {kPortrait, kChangePortrait, kMoodMenu, kSyncMood, kLevelIcons, kScoreBar, kYear, kMonth, kDay, kAge,
                   kAgeSpin})
        group_pages::Bind(control(id), this);

    // The editors are native children of the settings window over their areas.
    const HWND frame = parent->get_hwnd();
    // Each editor is created as a child of the frame at its layout control's rectangle, and its
    // handle is then given to that control through host_window. When creation fails, m_hWnd stays
    // null and the editor helpers treat the field as empty.
    for (auto [editor, id, limit] : {std::tuple{&m_nickname, kNickname, kNicknameLimit},
                                     std::tuple{&m_mood, kMood, kMoodLimit}}) {
        RECT area = group_pages::WindowRect(control(id));
        if (editor->Create(frame, area, 7)) {
            if (icontrol* host = control(id)) host->host_window(editor->m_hWnd);
        }
        editor->SetTextLimit(limit, false);
        if (editor->m_hWnd) editor->SetSelectionFont(9, RGB(0, 0, 0));
    }
    return 0;
}

// Null before create has succeeded and for an id the layout lacks, which is why callers test the
// result before using it.
icontrol* personal_basic_setting_page::control(int id) const { return m_page ? m_page->find_child(id) : nullptr; }

void personal_basic_setting_page::show(bool visible) {
    if (m_page) m_page->show(visible);
}

std::tm personal_basic_setting_page::today() const {
    std::tm now{};
    Util::GetLocalTimeNow(&now);
    return now;
}

// Passes m_setting as the depth counter, so on_event drops the text change this write causes. Any
// dependent field must therefore be updated explicitly by the caller.
void personal_basic_setting_page::set_field(int id, const std::wstring& text) {
    SetFieldQuietly(control(id), text, m_setting);
}

// Refilling the box may disturb the field's text, so the shown day is saved first and put back
// afterwards, with the depth raised over both steps to keep the day handler silent. The day is
// restored even when the new list lacks it; clamping is left to on_month_changed.
void personal_basic_setting_page::fill_days(const std::vector<std::wstring>& days) {
    ++m_setting;
    const std::wstring shown = control(kDay) ? control(kDay)->get_text() : std::wstring();
    Fill(m_dayBox, days);
    set_field(kDay, shown);
    --m_setting;
}

// The depth stays raised throughout, so no field written here starts a birthday rule. Each number
// group is checked on its own: a malformed score leaves the bar as it was but does not stop the
// level or the birthday from loading.
void personal_basic_setting_page::load(const wptree& tree, bool displaysOnly) {
    ++m_setting;
    set_field(kServiceNumber, Get(tree, L"User.Sid"));
    const Util::RegionNames region = Util::GetRegionNames(
        Get(tree, L"Basic.CarrierRegion.nation"), Get(tree, L"Basic.CarrierRegion.province"),
        Get(tree, L"Basic.CarrierRegion.city"));
    set_field(kProvince, region.province);
    set_field(kCity, region.city);
    int value = 0, maximum = 0;
    // Both numbers must parse before either member changes, so the bar never pairs a new value
    // with an old maximum.
    if (GetNumber(tree, L"Score.exp_value", value) && GetNumber(tree, L"Score.level_score", maximum)) {
        m_scoreValue = value;
        m_scoreMaximum = maximum;
        if (icontrol* bar = control(kScoreBar)) {
            bar->set_tooltip(ScoreTipText(value, maximum).c_str());
            bar->redraw();
        }
    }
    if (GetNumber(tree, L"Score.score_value", value)) set_field(kScore, std::to_wstring(value));
    if (GetNumber(tree, L"Score.exp_level", value)) {
        std::vector<HICON> icons;
        // Level 0 fetches no icons: the strip receives an empty list and the kNoLevel control is
        // shown in its place.
        if (value != 0 && GetImages()) GetImages()->GetLevelIcons(value, icons);
        std::vector<INT_PTR> handles;
        for (HICON icon : icons) handles.push_back(reinterpret_cast<INT_PTR>(icon));
        // Has to precede the binding below, which goes through the controls the strip holds after
        // this call.
        m_levels.show_icons(handles, kLevelSpacing);
        // A click on an icon opens the levels' help page.
        for (icontrol* icon : m_levels.icon_controls()) group_pages::Bind(icon, this);
        if (icontrol* noLevel = control(kNoLevel)) noLevel->show(value == 0);
    }
    if (!displaysOnly) {
        // Skipped for displaysOnly, because writing these fields would overwrite edits the user
        // has not saved yet.
        LoadEditor(m_nickname, Get(tree, L"User.Nickname"));
        LoadEditor(m_mood, Get(tree, L"User.Impresa"));
        int year = 0, month = 0, day = 0;
        if (GetNumber(tree, L"Basic.Birthdate.year", year) && GetNumber(tree, L"Basic.Birthdate.month", month) &&
            GetNumber(tree, L"Basic.Birthdate.day", day)) {
            // 1900 and a stored 0 both mean no year.
            set_field(kYear, year == 1900 || year == 0 ? L"" : std::to_wstring(year));
            // Anything but the exact text "true" leaves month and day blank, and read() then
            // returns 0 for both.
            const bool valid = Get(tree, L"Basic.IsBirthdayValid") == L"true";
            if (valid && month >= 1 && month <= 12) fill_days(GetDayListForMonth(month, year));
            set_field(kMonth, valid ? std::to_wstring(month) : L"");
            set_field(kDay, valid ? std::to_wstring(day) : L"");
            update_signs(year == 0 ? 1900 : year, month, day);
            update_age(year == 0 ? 1900 : year, month, day);
        }
        // The stored numbers are positions in these lists, and read() looks the texts up in the
        // same lists. Reordering a list would change the meaning of values already stored.
        if (GetNumber(tree, L"Basic.Blood", value)) set_field(kBlood, ListItem(GetBloodTypeList(), value));
        if (GetNumber(tree, L"Basic.Gender", value)) set_field(kGender, ListItem(GetGenderList(), value));
    }
    --m_setting;
}

// Builds a fresh tree under the same paths that load reads, so the two can be compared key by key.
// The birthday texts are copied as typed without parsing, unlike in read_birthday.
wptree personal_basic_setting_page::read() {
    wptree tree;
    auto put = [&tree](const wchar_t* key, const std::wstring& value) {
        tree.put(wptree::path_type(key, L'.'), value);
    };
    put(L"User.Nickname", TrimChars(EditorText(m_nickname), L" \t"));
    put(L"User.Impresa", TrimChars(EditorText(m_mood), L" \t"));
    // An empty year is 1900 (no year), an empty month or day 0; anything else is left to the store's check.
    for (auto [key, id, empty] : {std::tuple{L"Basic.Birthdate.year", kYear, L"1900"},
                                  std::tuple{L"Basic.Birthdate.month", kMonth, L"0"},
                                  std::tuple{L"Basic.Birthdate.day", kDay, L"0"}}) {
        const std::wstring text = control(id) ? control(id)->get_text() : std::wstring();
        put(key, text.empty() ? empty : text);
    }
    put(L"Basic.Blood", std::to_wstring(ListIndex(GetBloodTypeList(), contact_pages::TextOf(control(kBlood)))));
    put(L"Basic.Gender", std::to_wstring(ListIndex(GetGenderList(), contact_pages::TextOf(control(kGender)))));
    return tree;
}

// A value outside the list blanks the field, which read_visibility then reports as 0.
void personal_basic_setting_page::load_visibility(int32_t value) {
    set_field(kVisibility, ListItem(GetVisibilityList(), value));
}

// Compares the label itself, so the text here must stay identical to the entry in
// GetVisibilityList; any other text, an empty field included, gives 0.
int32_t personal_basic_setting_page::read_visibility() const {
    return contact_pages::TextOf(control(kVisibility)) == L"对所有人公开" ? 1 : 0;
}

// Sharing ownership keeps the image alive for change_portrait, which hands its bitmap to the
// chooser. The paths of a chosen file are not touched, so new_portrait_path still names an earlier
// choice.
void personal_basic_setting_page::set_portrait(const std::shared_ptr<ATL::CImage>& image) {
    m_portrait = image;
    contact_pages::SetPicture(control(kPortrait), image, kPortraitMode);
}

std::wstring personal_basic_setting_page::nickname_text() { return EditorText(m_nickname); }

bool personal_basic_setting_page::read_birthday(int& year, int& month, int& day) {
    const std::wstring texts[3] = {contact_pages::TextOf(control(kYear)), contact_pages::TextOf(control(kMonth)),
                                   contact_pages::TextOf(control(kDay))};
    const int empty[3] = {1900, 0, 0};
    int* out[3] = {&year, &month, &day};
    for (int i = 0; i < 3; ++i) {
        if (texts[i].empty()) {
            *out[i] = empty[i];
        } else if (!ParseFieldNumber(texts[i], *out[i])) {
            return false;
        }
    }
    return true;
}

// An age of 0 or above 99 empties the field. The age is written quietly, so on_age_changed does
// not run and rewrite the birth year from it.
void personal_basic_setting_page::update_age(int year, int month, int day) {
    const int age = AgeOn(today(), year, month, day);
    set_field(kAge, age == 0 || age > 99 ? L"" : std::to_wstring(age));
    // Keeps the spin in step with the field, so the next arrow click starts from the shown age.
    // Outside 1 to 99 it stays at its last value.
    if (icontrol* spin = control(kAgeSpin); spin && age >= 1 && age <= 99) spin->set_value(age);
}

// Both library results are used as zero-based positions in the name lists; one outside its list
// empties the field. The date fields are 16 bits wide, which a four-digit year fits.
void personal_basic_setting_page::update_signs(int year, int month, int day) {
    const _ZqDate date{static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day)};
    set_field(kZodiac, ListItem(GetZodiacList(), ZuComputeLunar(date)));
    set_field(kStarSign, ListItem(GetStarSignList(), ZuComputeHoroscope(date)));
}

// on_event calls this with the depth already raised, so the writes below start no further handler.
// A text that does not parse leaves all the dependent fields as they are.
void personal_basic_setting_page::on_year_changed() {
    int year = 0, month = 0, day = 0;
    if (!read_birthday(year, month, day)) return;
    // February offers the 29th only in a leap year.
    if (month == 2) fill_days(GetDayListForMonth(month, year));
    update_age(year, month, day);
    update_signs(year, month, day);
}

void personal_basic_setting_page::on_month_changed() {
    int year = 0, month = 0, day = 0;
    if (!read_birthday(year, month, day)) return;
    if (month != 0) {
        fill_days(GetDayListForMonth(month, year));
        // Every month has at least 28 days, so only a larger day can be too long for the new month
        // and needs ClampDay. A day of 15 stays as it is, while an empty day becomes 1.
        if (day > 28) {
            day = ClampDay(year, month, day);
            set_field(kDay, day == 0 ? L"1" : std::to_wstring(day));
        } else if (day == 0) {
            set_field(kDay, L"1");
        }
    } else {
        // Without a month the day is emptied too, so the pair goes blank together; on_day_changed
        // does the same in the other direction.
        set_field(kDay, L"");
    }
    update_age(year, month, day);
    update_signs(year, month, day);
}

void personal_basic_setting_page::on_day_changed() {
    int year = 0, month = 0, day = 0;
    if (!read_birthday(year, month, day)) return;
    // Mirrors the month's rule: an empty or 0 day empties the month, and a day picked while no
    // month is set selects January.
    if (day == 0)
        set_field(kMonth, L"");
    else if (month == 0)
        set_field(kMonth, L"1");
    update_age(year, month, day);
    update_signs(year, month, day);
}

void personal_basic_setting_page::on_age_changed() {
    // While the window is still filling its tabs, an age change must not overwrite the birth year
    // just loaded.
    if (m_filled && !m_filled()) return;
    const std::wstring ageText = contact_pages::TextOf(control(kAge));
    if (ageText.empty()) {
        // Clearing the age removes only the year; month and day keep their texts.
        set_field(kYear, L"");
        return;
    }
    int year = 0, month = 0, day = 0, age = 0;
    if (!read_birthday(year, month, day) || !ParseFieldNumber(ageText, age)) return;
    if (icontrol* spin = control(kAgeSpin); spin && age >= 1 && age <= 99) spin->set_value(age);
    const int born = BirthYearForAge(today(), age, month, day);
    // Written quietly, so on_year_changed does not run and replace the age the user just typed.
    // That is also why the signs have to be updated here.
    set_field(kYear, std::to_wstring(born));
    update_signs(born, month, day);
}

void personal_basic_setting_page::change_portrait() {
    groupface_page chooser;
    // The installation's default portraits; the campus picture, where installed, leads in place of the company one.
    const bool campus = std::filesystem::exists(Util::ResolveInstallPath(L"face/Portraits/Quillo_School.png"));
    for (const auto& [file, label] : DefaultPortraits(campus)) {
        const std::wstring path = Util::ResolveInstallPath(std::wstring(L"face/Portraits/") + file);
        if (std::filesystem::exists(path)) chooser.add_system_portrait(path, label);
    }
    chooser.set_custom_folder(m_portraitFolder);
    // A file chosen earlier takes precedence: the loaded image's bitmap is passed only while no
    // file has been chosen. The CImage keeps ownership of the bitmap, so it must outlive the
    // chooser's use of it.
    const HBITMAP current = m_chosenPortrait.empty() && m_portrait ? static_cast<HBITMAP>(*m_portrait) : nullptr;
    chooser.set_current(m_chosenPortrait, current);
    chooser.set_custom_portraits(m_customPortraits);
    chooser.set_title(L"我的头像");
    chooser.set_headings(L"系统默认头像", L"自定义头像");
    const HWND owner = m_parent ? m_parent->get_hwnd() : nullptr;
    // False means the settings window went away during the loop, and this tab may have gone with
    // it, so no member may be touched after that.
    if (!m_modal([&] { chooser.run(owner, m_installFolder, Util::ResolveInstallPath(L"theme/config/groupface.xml")); }))
        return;
    // Kept in the tab so that the next opening of the chooser offers the same custom portraits
    // again.
    m_customPortraits = chooser.get_custom_portraits();
    const std::wstring& selected = chooser.get_selected_path();
    // An empty selection, or the file already shown, is no change: the picture stays and the
    // window is not told of an edit.
    if (!selected.empty() && selected != m_shownPortrait) {
        m_chosenPortrait = m_shownPortrait = selected;
        if (icontrol* portrait = control(kPortrait)) portrait->set_image(selected.c_str(), kPortraitMode);
        // A chosen portrait is an unsaved edit of the window.
        if (m_parent) SendMessageW(m_parent->get_hwnd(), ns_quillo_ui::kMsgValueChanged, kPortrait, 0);
    }
    if (icontrol* portrait = control(kPortrait)) portrait->redraw();
}

void personal_basic_setting_page::show_mood_phrase_menu() {
    POINT at{0, 0};
    // Read before the phrases are queried, so the menu opens where the pointer was at the click
    // even if the query takes a while.
    GetCursorPos(&at);
    m_phraseCommands.clear();
    std::vector<std::wstring> phrases;
    if (_ZqImpresaListConfig* list = ZqQueryImpresaListConfig(Util::CoreCurrentAgent())) {
        // A null entry still takes a place as an empty phrase. The strings are copied because the
        // library's list is freed right after the loop.
        for (int32_t n = 0; list->items && n < list->count; ++n)
            phrases.push_back(list->items[n] ? list->items[n] : L"");
        ZqFreeImpresaListConfig(list);
    }
    CMenuManager& menus = CMenuManager::Instance();
    std::vector<MenuItemInfo*> items;
    auto add = [&](std::wstring text, int kind, std::wstring command) {
        auto* item = new MenuItemInfo;
        item->text = std::move(text);
        item->kind = kind;
        item->commandId = menus.NewCommandId();
        item->id = std::move(command);
        items.push_back(item);
    };
    for (size_t n = 0; n < phrases.size(); ++n) {
        // The command ends in the phrase's position: the first is ID_QUILLO_MOODPHRASE_0.
        // Positions are valid only for this menu, as the map is cleared each time it is built.
        const std::wstring command = kMoodCommandPrefix + std::to_wstring(n);
        const std::wstring& phrase = phrases[n];
        // A phrase of 13 characters is shown whole; one of 14 shows its first 13 followed by
        // "...". The map below keeps the full text for the handler.
        add(phrase.size() > kMenuPhraseChars ? phrase.substr(0, kMenuPhraseChars) + L"..." : phrase, 1, command);
        m_phraseCommands[command] = phrase;
    }
    add(L"", 0, L"");
    add(L"清除心情短语", 1, kMoodClearCommand);
    const std::wstring key = menus.BuildMenu(items);
    menus.EnableItem(kMoodClearCommand, !EditorText(m_mood).empty());
    // The lambda captures this, so the handler is registered under the same pointer that the
    // destructor passes to RemoveHandlers.
    menus.SetHandler(key, [this](const std::wstring& command) { on_mood_phrase_command(command); }, this);
    const HWND owner = m_parent ? m_parent->get_hwnd() : nullptr;
    // The result can be ignored here because nothing of the tab is used after the loop, unlike in
    // change_portrait.
    m_modal([&] { menus.TrackMenu(key, owner, at.x, at.y); });
}

// The clear command shares the phrases' prefix but is never a key of the map, whose keys all end
// in a number, so the lookup can safely come first. A phrase replaces the whole text instead of
// being added to it.
void personal_basic_setting_page::on_mood_phrase_command(const std::wstring& command) {
    if (m_mood.m_hWnd == nullptr) return;
    const auto phrase = m_phraseCommands.find(command);
    if (phrase != m_phraseCommands.end()) {
        CZqRichEdit::ClearWindowText(m_mood.m_hWnd);
        m_mood.InsertHtml(phrase->second, false);
    } else if (command == kMoodClearCommand && !EditorText(m_mood).empty()) {
        CZqRichEdit::ClearWindowText(m_mood.m_hWnd);
    }
}

// Sends the text as the editor holds it; unlike read(), it does not trim blanks and tabs.
void personal_basic_setting_page::sync_mood_phrase() {
    if (MoodPhraseSink()) MoodPhraseSink()(EditorText(m_mood));
}

void personal_basic_setting_page::open_help_page() {
    Util::OpenUrlInBrowser(Util::GetHostSettings().levelHelpUrl, SW_SHOWNORMAL);
}

void personal_basic_setting_page::open_score_help_page() {
    Util::OpenUrlInBrowser(Util::GetHostSettings().scoreHelpUrl, SW_SHOWNORMAL);
}

void personal_basic_setting_page::on_event(unsigned message, WPARAM wparam, LPARAM, int& result, icontrol* c) {
    if (c == nullptr) return;
    const int id = c->get_id();
    if (message == ns_quillo_ui::kEventPress) {
        const auto& icons = m_levels.icon_controls();
        // Level icons are recognised by pointer, because the strip supplies these controls itself.
        // A press on any other control is ignored here.
        if (std::find(icons.begin(), icons.end(), c) != icons.end()) open_help_page();
        return;
    }
    if (message == ns_quillo_ui::kEventProgressClick && id == kScoreBar) {
        open_score_help_page();
        return;
    }
    if (message == ns_quillo_ui::kEventCommand && id == kMoodMenu) {
        show_mood_phrase_menu();
        return;
    }
    if (message == ns_quillo_ui::kEventCommand && id == kSyncMood) {
        sync_mood_phrase();
        return;
    }
    if (message == ns_quillo_ui::kEventChar && (id == kYear || id == kAge)) {
        // The high bit of GetKeyState means Ctrl is down, which the filter needs to judge control
        // characters. A result of 1 rejects the character.
        if (!contact_pages::NumberCharAllowed(wparam, (GetKeyState(VK_CONTROL) & 0x8000) != 0)) result = 1;
        return;
    }
    if (message == ns_quillo_ui::kEventTextChanged) {
        // Drops the changes caused by load, set_field and the handlers themselves. The counter,
        // unlike a flag, stays above 0 until the outermost of several nested updates has ended.
        if (m_setting > 0) return;
        ++m_setting;  // what the handlers write runs no handler
        switch (id) {
        case kYear: on_year_changed(); break;
        case kMonth: on_month_changed(); break;
        case kDay: on_day_changed(); break;
        case kAge: on_age_changed(); break;
        default: break;
        }
        --m_setting;
        return;
    }
    if ((message == ns_quillo_ui::kEventCommand && id == kChangePortrait) ||
        (message == ns_quillo_ui::kEventPictureClick && id == kPortrait)) {
        change_portrait();
        return;
    }
    if (message == ns_quillo_ui::kEventCommand && id == kAgeSpin) {
        // The arrows step the age field.
        if (m_setting > 0) return;
        // The quiet write starts no text handler, so the age rule is called directly, with the
        // depth raised just as the text-change branch does it.
        set_field(kAge, std::to_wstring(c->get_value()));
        ++m_setting;
        on_age_changed();
        --m_setting;
    }
}

// The painter draws only for a control named "progress"; the name comes from the layout and must
// stay the same there.
void personal_basic_setting_page::on_paint(HDC dc, const RECT& rect, icontrol* c) {
    if (c == nullptr || c->get_name() != "progress") return;
    // The face, the filled part by the ratio (none for an empty score configuration) and "value/maximum".
    DrawImageBar(g_scoreFace.get(), dc, rect);
    // The fill starts 2 pixels inside the bar, but its right edge is measured from the outer left
    // over the full width. With left 10, width 200 and ratio 0.5 it runs from 12 to 110; at ratio
    // 0.005 the right edge is 11, left of the start, and nothing is drawn.
    RECT fill{rect.left + 2, rect.top + 2, rect.left, rect.bottom - 2};
    fill.right = rect.left + static_cast<LONG>((rect.right - rect.left) * ScoreFillRatio(m_scoreValue, m_scoreMaximum));
    if (fill.right > fill.left) DrawImageBar(g_scoreFill.get(), dc, fill);
    const std::wstring text = ScoreBarText(m_scoreValue, m_scoreMaximum);
    RECT area = rect;
    SetBkMode(dc, TRANSPARENT);
    const COLORREF previous = SetTextColor(dc, GetThemeColor("text_progress_color"));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    // The device context belongs to the caller, so its earlier text colour is put back.
    SetTextColor(dc, previous);
}
