// The basic tab of the personal information window (see personal_info_basic_page.h).
#include "personal_info_basic_page.h"

#include "ContactPageParts.h"
#include "GroupPageParts.h"
#include "QuilloPAx/Main/util/XMLProfile.h"

using ns_quillo_ui::icontrol;

namespace {

// Shows one contact's basic data in a panel and tracks the online-notice tick until it is saved.
// create builds the panel and two rich edits for mood and nickname, the setters fill them,
// on_event compares the tick with the stored setting, and save_online_notify writes it back.
// create comes first, and set_info must supply the user id before a tick is compared or saved.
// Rectangles are left, top, right, bottom, so this row is 178 wide and 24 high.
constexpr RECT kLevelRow{84, 356, 262, 380};
constexpr RECT kMoodBox{225, 278, 497, 318};
constexpr RECT kNicknameBox{225, 131, 375, 151};
constexpr COLORREF kEditBackground = RGB(240, 240, 240);
constexpr int kLevelSpacing = 6;

enum NotifyType { kNotifyNobody = 0, kNotifyEverybody = 1, kNotifyChosen = 2 };

}  // namespace

// The IsWindow test covers an edit whose creation failed or never happened, and one already
// destroyed along with its parent window.
personal_info_basic_page::~personal_info_basic_page() {
    for (CZqRichEdit* edit : {&m_mood, &m_nickname})
        if (edit->IsWindow()) edit->DestroyWindow();
}

icontrol* personal_info_basic_page::control(int id) const {
    return m_panel ? m_panel->find_child(id) : nullptr;
}

// Returns false only when the container or the panel is missing. A rich edit that cannot be made
// still counts as success, and set_info later skips it.
bool personal_info_basic_page::create(ns_quillo_ui::iwindow* frame, const std::wstring& layout_path,
                                      const RECT& rect) {
    m_frame = frame;
    icontrol* container = group_pages::Container(frame);
    if (container == nullptr) return false;
    m_panel = get_factory(nullptr)->get_builder()->create_panel(layout_path.c_str(), container);
    if (m_panel == nullptr) return false;
    m_panel->move(rect);
    m_levels.create_in_page(m_panel, kLevelRow, 1);
    if (icontrol* row = m_levels.element()) row->set_text_color(L"#6799D1");  // RGB(103,153,209)
    m_gender.create(control(kGender), nullptr, true, 12);
    for (int id : {kNumber, kGroups, kName, kProvince, kCity, kMobile})
        if (icontrol* edit = control(id)) group_pages::SetReadOnly(edit, true);
    if (icontrol* gender = control(kGender)) {
        gender->enable(false);
        group_pages::SetReadOnly(gender, true, L"combobox_bk_color2");
    }
    if (icontrol* local = control(kLocalName)) local->set_limit(64);
    for (int id : {27, 28}) group_pages::SetTextColours(control(id), L"static_setting_des_color2");
    // All these controls report to on_event, which acts only on a command from kNotify and ignores
    // the rest.
    for (int id : {kNumber, kGroups, kName, kMoodHost, kLocalName, kNotify, kProvince, kCity, kGender,
                   kMobile, kPortrait})
        group_pages::Bind(control(id), this);

    // The rich edits are real windows, created on the frame's window and then handed to
    // placeholder controls in the layout through host_window.
    const HWND parent = frame->get_hwnd();
    RECT mood = kMoodBox;
    if (m_mood.Create(parent, mood, 7)) {
        m_mood.SetReadOnly(true);
        m_mood.SetTextLimit(256, false);
        m_mood.SetSelectionFont(9, RGB(0, 0, 0));
        m_mood.SetBackgroundColor(kEditBackground);
        if (icontrol* host = control(kMoodHost)) host->host_window(m_mood.m_hWnd);
    }
    RECT nickname = kNicknameBox;
    if (!m_nickname.Create(parent, nickname, 2)) return true;
    m_nickname.SetReadOnly(true);
    m_nickname.SetSelectionFont(9, RGB(0, 0, 0));
    m_nickname.SetDefaultFont(L"宋体", 9, RGB(0, 0, 0), 0);
    m_nickname.SetBackgroundColor(kEditBackground);
    if (icontrol* host = control(kNicknameHost)) host->host_window(m_nickname.m_hWnd);
    return true;
}

void personal_info_basic_page::set_portrait(const std::shared_ptr<CImage>& image) {
    contact_pages::SetPicture(control(kPortrait), image, ns_quillo_ui::kImageStretchedFill);
}

// Passes the icons on in the given order as integer handles, with a spacing of 6. This method
// destroys none of them.
void personal_info_basic_page::set_level_icons(const std::vector<HICON>& icons) {
    std::vector<INT_PTR> handles;
    for (HICON icon : icons) handles.push_back(reinterpret_cast<INT_PTR>(icon));
    m_levels.show_icons(handles, kLevelSpacing);
}

void personal_info_basic_page::set_level_text(const std::wstring& text) {
    m_levels.set_text(text);
}

// For kind 3 the box is disabled and its text left as it was, so the text argument is ignored. The
// notice box is ticked in either case; a later set_info replaces that tick when the notification
// type is 0, 1 or 2, so the order of the two calls matters.
void personal_info_basic_page::set_local_name(const std::wstring& text, int32_t kind) {
    if (icontrol* local = control(kLocalName)) {
        local->enable(kind != kFixedNameKind);
        if (kind != kFixedNameKind) local->set_text(text.c_str(), 1);
    }
    group_pages::SetSelected(control(kNotify), true);
}

void personal_info_basic_page::set_info(const std::wstring& mobile, const std::wstring& number,
                                        const std::wstring& nickname, const std::wstring& name,
                                        const std::wstring& gender, const std::wstring& province,
                                        const std::wstring& city, const std::wstring& mood,
                                        const std::wstring& groups, const std::wstring& userId) {
    const std::pair<int, const std::wstring*> texts[] = {
        {kMobile, &mobile},     {kNumber, &number}, {kName, &name},    {kGender, &gender},
        {kProvince, &province}, {kCity, &city},     {kGroups, &groups}};
    for (const auto& [id, text] : texts) group_pages::SetLine(control(id), *text);
    // Text is appended, so each edit is emptied first; otherwise a second call would leave the
    // previous contact's nickname and mood in front of the new ones.
    for (CZqRichEdit* edit : {&m_nickname, &m_mood}) {
        if (!edit->IsWindow()) continue;
        CZqRichEdit::ClearWindowText(edit->m_hWnd);
        if (edit == &m_nickname) edit->SetDefaultFont(L"宋体", 9, RGB(0, 0, 0), 0);
        edit->AppendTextWithEmoticons(edit == &m_nickname ? nickname : mood, nullptr);
    }
    if (m_frame) m_frame->redraw();
    // Stored before the notice settings are read, because the lookup below, on_event and
    // save_online_notify all use this id.
    m_userId = userId;

    const int none = kNotifyNobody;
    const int type = CConfigManager::GetCurUserConfig().GetInt(L"Setting", L"OnlineNotifyType", &none);
    icontrol* notify = control(kNotify);
    if (notify == nullptr) return;
    // The global setting overrides the contact's own: type 0 shows a locked empty box, type 1 a
    // locked ticked one. Only type 2 unlocks the box and shows the contact's stored choice;
    // another value leaves the box unchanged.
    if (type == kNotifyNobody || type == kNotifyEverybody) {
        notify->enable(false);
        group_pages::SetSelected(notify, type == kNotifyEverybody);
    } else if (type == kNotifyChosen) {
        notify->enable(true);
        group_pages::SetSelected(notify, CUserConfig::Instance().NeedOnlineNotify(m_userId));
    }
}

std::wstring personal_info_basic_page::local_name() const {
    return contact_pages::TextOf(control(kLocalName));
}

// Writes nothing unless the tick differed from the stored choice at the last click. The flag is
// not cleared here, so a second call writes the current tick again.
void personal_info_basic_page::save_online_notify() {
    if (m_notifyChanged)
        CUserConfig::Instance().SetOnlineNotify(m_userId, group_pages::IsSelected(control(kNotify)));
}

// The null test comes first because control() returns null for a missing box, which a null sender
// would otherwise match.
void personal_info_basic_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* c) {
    if (c == nullptr || c != control(kNotify) || message != ns_quillo_ui::kEventCommand) return;
    // Comparing with the stored value, not counting clicks, lets a change be undone: with false
    // stored, ticking sets the flag and unticking clears it, so nothing is saved.
    const bool stored = CUserConfig::Instance().NeedOnlineNotify(m_userId);
    m_notifyChanged = stored != group_pages::IsSelected(c);
}
