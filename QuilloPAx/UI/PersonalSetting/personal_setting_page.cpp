// The personal settings window's frame (see personal_setting_page.h).
#include "PersonalSetting/personal_setting_page.h"

#include <algorithm>
#include <cwctype>

#include "ContactPageParts.h"
#include "PersonalSetting/BirthdayRules.h"
#include "PersonalSetting/FieldNumber.h"
#include "PersonalSetting/SettingsTabText.h"
#include "PersonalSetting/ThemedMsgBox.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "RichEdit/ZqRichEdit.h"
#include "UiUtil.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/biz/Settings/Settings.h"

using ns_quillo_ui::icontrol;

namespace {

// Runs a settings frame: create loads the window, hooks its end, looks up the frame's controls and
// then builds four tabs into it, after which calls that fill or read settings are passed on to the
// tabs. Value-change messages enable Apply; OK and Apply run validate and then save, which hands
// over to the Settings singleton. Dialogs and saves run inside run_modal, because the window can
// be closed and the object released while such a loop is still on the stack. window_gone cuts the
// ties to a window once, whether the window or the object ends first.
constexpr int kErrorIcon = 3;
constexpr int kWarningStyle = 16;

std::wstring Layout(const std::wstring& install, const wchar_t* name) {
    return install + L"/theme/config/personal_setting/" + name;
}

}  // namespace

personal_setting_page::~personal_setting_page() {
    if (m_window) {
        ns_quillo_ui::iwindow* window = m_window;
        // Detaching the watch before the destruction keeps the window's end from calling
        // ReleaseWindow on an object already in its destructor; the local copy is needed because
        // window_gone clears m_window.
        window_gone();
        get_factory(nullptr)->destroy_window(window, ns_quillo_ui::kDestroyNow);
    }
}

icontrol* personal_setting_page::control(int id) const {
    // The array is indexed by the control id itself, with 1113 slots of which create fills six, so
    // the id of a tab's own control, such as 205, gives null.
    return id >= 0 && id <= kFramePanel ? m_controls[id] : nullptr;
}

int personal_setting_page::create(int page, const std::wstring& portraitFolder) {
    m_installFolder = Util::GetInstallPath();
    ns_quillo_ui::ifactory* factory = get_factory(nullptr);
    m_window = factory->get_builder()->create_window(Layout(m_installFolder, L"personal_setting.xml").c_str(),
                                                     nullptr, nullptr);
    // A failure further down also returns -1 but leaves m_window set, so the destructor is what
    // destroys the half-built window.
    if (m_window == nullptr) return -1;
    const HWND frame = m_window->get_hwnd();
    SetWindowLongW(frame, GWL_STYLE, GetWindowLongW(frame, GWL_STYLE) | WS_CAPTION | WS_SYSMENU);
    icontrol* container = group_pages::Container(m_window);
    container->set_msg_holder(this);
    // The window's end, however it came, is the object's last act: the store lets go of it.
    m_watch.attach(m_window, [this] {
        window_gone();
        Settings::Instance().ReleaseWindow(this);
    });
    for (int id : {kHeader, kOk, kCancel, kApply, kTabList, kFramePanel}) {
        m_controls[id] = container->find_child(id);
        group_pages::Bind(m_controls[id], this);
    }

    if (m_basicTab.create(m_window, m_installFolder, Layout(m_installFolder, L"personal_basic_setting.xml"),
                          kTabRect, portraitFolder, [this] { return m_filled; },
                          [this](const std::function<void()>& loop) { return run_modal(loop); }) != 0)
        return -1;
    if (m_securityTab.create(m_window, m_installFolder, Layout(m_installFolder, L"personal_safe_setting.xml"),
                             kTabRect) != 0)
        return -1;
    if (m_messageTab.create(m_window, m_installFolder, Layout(m_installFolder, L"personal_msg_setting.xml"),
                            kTabRect, [this](const std::function<void()>& loop) { return run_modal(loop); }) != 0)
        return -1;

    if (m_stateTab.create(m_window, m_installFolder, Layout(m_installFolder, L"personal_state_setting.xml"),
                          kTabRect, [this](const std::function<void()>& loop) { return run_modal(loop); }) != 0)
        return -1;

    if (ns_quillo_ui::idrawer* drawer = m_controls[kHeader] ? m_controls[kHeader]->get_drawer() : nullptr) {
        drawer->set_section_images(0, L"xresource\\settingbg_on.png", L"xresource\\settingbg_down.png",
                                   L"xresource\\settingbg_down.png", nullptr);
        if (icontrol* section = drawer->get_section(0)) section->set_text_color(L"drawer_setting_btn_text_color1");
        drawer->set_header_height(26);
    }
    if (icontrol* tabs = m_controls[kTabList]) {
        tabs->set_style(kTabRowHeight);
        tabs->set_state_images(L"xresource\\settingbg_normal.png", L"xresource\\settingbg_normal.png",
                               L"xresource\\settingbg_sel.png", L"xresource\\settingbg_normal.png");
        tabs->set_painter(this);
        // A page outside 0 to 3 opens tab 0; the list's selection here and show_tab below apply
        // the same rule, so that they agree.
        tabs->set_value(page >= 0 && page < kTabCount ? page : 0);
    }
    for (int id : {kOk, kCancel, kApply}) group_pages::SkinImageButton(m_controls[id]);
    if (icontrol* panel = m_controls[kFramePanel]) panel->set_bk_color(L"control_set_framerect_color4");
    show_tab(page >= 0 && page < kTabCount ? page : 0);
    // Comes last, so a value-change message that arrives during the setup cannot leave Apply
    // enabled.
    set_apply_disabled(true);
    return 0;
}

void personal_setting_page::show() {
    if (m_window == nullptr) return;
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
}

void personal_setting_page::bring_to_front() {
    if (m_window == nullptr) return;
    if (IsIconic(m_window->get_hwnd())) ShowWindow(m_window->get_hwnd(), SW_RESTORE);
    BringWindowToTop(m_window->get_hwnd());
}

void personal_setting_page::destroy_window() {
    // The end reaches the watch, which may delete this object: nothing of it is touched after.
    if (m_window) get_factory(nullptr)->destroy_window(m_window, ns_quillo_ui::kDestroyNow);
}

void personal_setting_page::window_gone() {
    // A second call stops here, which lets the watch and the destructor both call it.
    if (m_window == nullptr) return;
    if (icontrol* container = group_pages::Container(m_window)) container->remove_msg_holder(this);
    for (int id : {kHeader, kOk, kCancel, kApply, kTabList, kFramePanel}) {
        group_pages::Unbind(m_controls[id], this);
        m_controls[id] = nullptr;
    }
    m_watch.detach(m_window);
    m_window = nullptr;
}

// Answers whether the object takes over its own deletion. With no loop running it returns false
// and leaves that to the caller; otherwise it marks itself, and run_modal deletes it once the
// depth is back at 0.
bool personal_setting_page::deletes_itself() {
    if (m_modalDepth == 0) return false;
    m_orphaned = true;
    return true;
}

bool personal_setting_page::run_modal(const std::function<void()>& loop) {
    ++m_modalDepth;
    loop();
    --m_modalDepth;
    if (m_window != nullptr && !m_orphaned) return true;
    // Loops can nest: when the inner of two returns, the depth is 1 and the object stays for the
    // outer handler; the outer one brings it to 0 and deletes. After that just the literal false
    // is returned, since no member exists any more.
    if (m_orphaned && m_modalDepth == 0) delete this;
    return false;
}

bool personal_setting_page::apply_disabled() const {
    icontrol* apply = m_controls[kApply];
    return apply == nullptr || !apply->is_enabled();
}

void personal_setting_page::set_apply_disabled(bool disabled) {
    if (icontrol* apply = m_controls[kApply]) apply->enable(!disabled);
}

void personal_setting_page::show_tab(int tab) {
    m_basicTab.show(tab == 0);
    m_securityTab.show(tab == 1);
    m_messageTab.show(tab == 2);
    m_stateTab.show(tab == 3);
    if (m_window) InvalidateRect(m_window->get_hwnd(), nullptr, TRUE);
}

void personal_setting_page::load_basic_tab(const boost::property_tree::wptree& tree) { m_basicTab.load(tree, false); }
void personal_setting_page::load_basic_displays(const boost::property_tree::wptree& tree) {
    m_basicTab.load(tree, true);
}
boost::property_tree::wptree personal_setting_page::read_basic_tab() { return m_basicTab.read(); }

void personal_setting_page::load_permissions(const _ZqGlobalPermission& permissions) {
    m_storedVisibility = permissions.birthday;
    m_basicTab.load_visibility(permissions.birthday);
    // Read back from the control, as the shown value may differ from the stored one;
    // read_permissions compares with this to detect a change by the user.
    m_loadedVisibility = m_basicTab.read_visibility();
    m_securityTab.load(permissions.buddy, permissions.contact);
}

_ZqGlobalPermission personal_setting_page::read_permissions(const _ZqGlobalPermission& stored) {
    // Starting from the stored set keeps the fields this window does not handle. Birthday, buddy
    // and contact are overwritten, and an unchanged one takes the value from the last load, not
    // from the argument.
    _ZqGlobalPermission chosen = stored;
    const int32_t visibility = m_basicTab.read_visibility();
    chosen.birthday = visibility != m_loadedVisibility ? visibility : m_storedVisibility;
    m_securityTab.read(chosen.buddy, chosen.contact);
    return chosen;
}

void personal_setting_page::set_portrait(const std::shared_ptr<CImage>& image) { m_basicTab.set_portrait(image); }
std::wstring personal_setting_page::new_portrait_path() { return m_basicTab.new_portrait_path(); }

void personal_setting_page::fill_states(const std::vector<CustomPresenceItem>& items) { m_stateTab.fill_states(items); }
std::vector<CustomPresenceItem> personal_setting_page::read_states() { return m_stateTab.read_states(); }
bool personal_setting_page::states_changed() const { return m_stateTab.changed(); }
void personal_setting_page::load_away_settings(const _ZqAwayStatusConfig& config) {
    m_stateTab.load_away_settings(config);
}
AwayStatusSettings personal_setting_page::read_away_settings() { return m_stateTab.read_away_settings(); }

bool personal_setting_page::refuse(int id, const wchar_t* text) {
    if (m_balloon && IsWindow(m_balloon)) DestroyWindow(m_balloon);
    const RECT at = group_pages::WindowRect(m_basicTab.control(id));
    m_balloon = ShowBalloonTip(L"输入错误", text, m_window->get_hwnd(), at, kErrorIcon);
    return false;
}

bool personal_setting_page::validate() {
    if (m_window == nullptr) return false;
    const std::wstring nickname = m_basicTab.nickname_text();
    // all_of is true for an empty range, so an empty nickname is refused together with one made of
    // spaces.
    if (std::all_of(nickname.begin(), nickname.end(), [](wchar_t c) { return iswspace(c) != 0; }))
        return refuse(personal_basic_setting_page::kNickname, L"昵称不能为空!");
    const std::wstring yearText = contact_pages::TextOf(m_basicTab.control(personal_basic_setting_page::kYear));
    // An empty year skips the age check and goes into the date check as 1900.
    int year = 1900;
    if (!yearText.empty()) {
        std::tm now{};
        Util::GetLocalTimeNow(&now);
        // Ages count calendar years, and text that is no number is taken as year 0. In 2024, 1925
        // gives 99 and passes, while 1924 gives 100, 2024 gives 0 and letters give 2024, all three
        // refused.
        const int age = now.tm_year + 1900 - (ParseFieldNumber(yearText, year) ? year : 0);
        if (age < 1 || age > 99) return refuse(personal_basic_setting_page::kAgeSpin, L"年龄应该在1-99之间");
    }
    // A date that does not exist (29 February of a common year) is refused rather than stored.
    int month = 0, day = 0;
    // An empty month or day stays 0 and IsValidBirthDate decides about it; text that does not
    // parse is refused before that call.
    const std::wstring monthText = contact_pages::TextOf(m_basicTab.control(personal_basic_setting_page::kMonth));
    const std::wstring dayText = contact_pages::TextOf(m_basicTab.control(personal_basic_setting_page::kDay));
    if ((!monthText.empty() && !ParseFieldNumber(monthText, month)) || (!dayText.empty() && !ParseFieldNumber(dayText, day)) ||
        !IsValidBirthDate(year, month, day))
        return refuse(personal_basic_setting_page::kDay, L"出生日期无效");
    if (m_stateTab.auto_reply_on() && TrimChars(m_stateTab.shown_reply(), L" \t\r\n").empty()) {
        const HWND owner = m_window->get_hwnd();
        // Both outcomes end in a false return and the handle is captured by value, so nothing here
        // reads the object after the loop. Callers must likewise return at once on false.
        run_modal([owner] { ShowThemedMsgBox(owner, L"请填写自动回复的内容", L"Quillo企业版", kWarningStyle); });
        return false;
    }
    return true;
}

bool personal_setting_page::save() {
    // A refusal's box runs a modal loop: the window may end under it.
    bool saved = false;
    return run_modal([&saved] { saved = Settings::Instance().Save(); }) && saved;
}

// The result says that the input passed the checks, not that it was stored.
bool personal_setting_page::on_apply() {
    if (!validate()) return false;
    // Grey only after a save that succeeded: a refused one leaves the edits marked as unsaved.
    if (save()) set_apply_disabled(true);
    return true;
}

bool personal_setting_page::on_ok() {
    if (!validate()) return false;
    // With Apply disabled, save is skipped and the window closes; after a failed save it stays
    // open. destroy_window may end the object, so nothing of it is used after this line.
    if (apply_disabled() || save()) destroy_window();
    return true;
}

void personal_setting_page::on_event(unsigned message, WPARAM wparam, LPARAM, int&, icontrol* c) {
    // Frame controls that were not found are null in the array and would match a null sender.
    if (c == nullptr) return;
    if (c == m_controls[kTabList] && message == ns_quillo_ui::kEventTabChanged) {
        show_tab(static_cast<int>(wparam));
        return;
    }
    if (message != ns_quillo_ui::kEventCommand) return;
    if (c == m_controls[kApply])
        on_apply();
    else if (c == m_controls[kOk])
        on_ok();
    else if (c == m_controls[kCancel])
        destroy_window();
}

LRESULT personal_setting_page::on_msg(UINT message, WPARAM, LPARAM, bool&) {
    // Every value change in the window, and the editors' own notice, mark the edits as unsaved.
    if ((message == ns_quillo_ui::kMsgValueChanged || message == CZqRichEdit::kShortTextChanged) && m_controls[kApply])
        set_apply_disabled(false);
    return 0;
}

void personal_setting_page::on_paint(HDC dc, const RECT& rect, icontrol* c) {
    if (c == nullptr || c != m_controls[kTabList]) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetThemeColor("tab_selected_text_color1"));
    const int selected = c->get_value();
    for (int i = 0; i < c->get_item_count(); ++i) {
        // Rows have the height given to the list in create: with rect.top at 10, row 2 spans 66 to
        // 94.
        const int top = rect.top + i * kTabRowHeight;
        DrawSettingsTabText(dc, rect.left, top, rect.right, top + kTabRowHeight, c->get_item_text(i),
                            i == selected ? 2 : 0);
    }
}
