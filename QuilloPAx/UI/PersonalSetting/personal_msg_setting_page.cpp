// The message tab (see personal_msg_setting_page.h).
#include "PersonalSetting/personal_msg_setting_page.h"

#include <zqlib/ZqConfig.h>
#include <zqlib/ZqHistory.h>

#include "GroupPageParts.h"
#include "PersonalSetting/SettingsTabPanel.h"
#include "PersonalSetting/ThemedMsgBox.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "UiUtil.h"

using ns_quillo_ui::icontrol;

namespace {
// Drives a settings tab whose two check boxes write to the core at the click, while its folder
// edit merely holds text for the owner to read. create must come first: it builds the panel, binds
// the clickable controls to this object and ticks the boxes from the core's flags. Clicks then
// arrive in on_event, which picks a handler by control id. The toggles change flag and box first,
// then call update, and undo both when the core refuses. Dialogs go through m_modal; after a false
// from it a handler must leave the members alone.
enum : int {
    kSaveHistory = 305,
    kShowLatest = 306,
    kClearHistory = 307,
    kNote308 = 308,
    kFolder = 310,
    kBrowse = 311,
    kNote312 = 312,
};
constexpr int kSaveHistoryMask = 2, kShowLatestMask = 4;
constexpr int32_t kEveryHistory = 0x7fffffff;
constexpr int kQuestionStyle = 20;
constexpr wchar_t kTitle[] = L"Quillo企业版";

// A failed query reads as off, the same as a stored zero, since the return code must be 0 before
// the flag counts.
bool QueryFlag(int32_t (*query)(int32_t, uint8_t*)) {
    uint8_t flag = 0;
    return query(Util::CoreCurrentAgent(), &flag) == 0 && flag != 0;
}
}  // namespace

int personal_msg_setting_page::create(ns_quillo_ui::iwindow* parent, const std::wstring& /*installFolder*/,
                                      const std::wstring& layout, const RECT& rect, modal_runner modal) {
    m_page = BuildTabPanel(parent, layout, rect);
    if (m_page == nullptr) return -1;
    m_parent = parent;
    m_modal = std::move(modal);
    for (int id : {kSaveHistory, kShowLatest, kClearHistory, kBrowse}) group_pages::Bind(control(id), this);
    for (int id : {kClearHistory, kBrowse}) group_pages::SkinThreePartButton(control(id));
    for (int id : {kSaveHistory, kShowLatest}) group_pages::SkinCheckBox(control(id));
    for (int id : {kNote308, kNote312}) group_pages::SetTextColours(control(id), L"static_setting_des_color2");
    group_pages::SetReadOnly(control(kFolder), true);

    m_saveHistory = QueryFlag(ZqQueryIsSaveHistoryMessage);
    m_showLatest = QueryFlag(ZqQueryIsShowLastestMessage);
    group_pages::SetSelected(control(kSaveHistory), m_saveHistory);
    // With saving off, the box for the latest messages is greyed and left unticked, yet
    // m_showLatest keeps the core's value; the first switch to saving then ticks the box from it.
    if (m_saveHistory)
        group_pages::SetSelected(control(kShowLatest), m_showLatest);
    else if (icontrol* latest = control(kShowLatest))
        latest->enable(false);
    return 0;
}

icontrol* personal_msg_setting_page::control(int id) const { return m_page ? m_page->find_child(id) : nullptr; }

void personal_msg_setting_page::show(bool visible) {
    if (m_page) m_page->show(visible);
}

bool personal_msg_setting_page::update(int mask, uint8_t value) {
    // The value goes into the byte that matches its mask: mask 2 shifts it by 8, the other mask by
    // 16. Saving on therefore sends 0x100 with mask 2, and showing the latest on sends 0x10000
    // with mask 4.
    const int32_t values = static_cast<int32_t>(value) << (mask == kSaveHistoryMask ? 8 : 16);
    return ZqUpdateLocalConfig(Util::CoreCurrentAgent(), mask, values) == 0;
}

bool personal_msg_setting_page::toggle_save_history() {
    const bool wasSaving = m_saveHistory, wasShowing = m_showLatest;
    icontrol* latest = control(kShowLatest);
    // Flags, ticks and the enabled state change together here, so the undo is the same call with
    // the two values kept from before.
    auto showAs = [&](bool saving, bool showing) {
        m_saveHistory = saving;
        m_showLatest = showing;
        group_pages::SetSelected(control(kSaveHistory), saving);
        group_pages::SetSelected(latest, showing);
        if (latest) latest->enable(saving);
    };
    // Turning saving off drops the show flag too, so true/true becomes false/false. Turning it on
    // passes the show flag through unchanged.
    showAs(!wasSaving, wasSaving ? false : wasShowing);
    if (update(kSaveHistoryMask, m_saveHistory ? 1 : 0)) return true;
    showAs(wasSaving, wasShowing);
    return false;
}

bool personal_msg_setting_page::toggle_show_latest() {
    const bool was = m_showLatest;
    m_showLatest = !was;
    group_pages::SetSelected(control(kShowLatest), m_showLatest);
    if (update(kShowLatestMask, m_showLatest ? 1 : 0)) return true;
    m_showLatest = was;
    group_pages::SetSelected(control(kShowLatest), was);
    return false;
}

bool personal_msg_setting_page::clear_history() {
    const HWND owner = m_parent ? m_parent->get_hwnd() : nullptr;
    int answer = 0;
    // The owner handle is fetched beforehand and the answer lives on the stack, so after a false
    // result the handler can return without reading a member of an object that may be gone.
    if (!m_modal([&] { answer = ShowThemedMsgBox(owner, L"确认要删除所有联系人的历史记录吗？", kTitle, kQuestionStyle); }))
        return false;
    if (answer != 1) return false;
    if (ZqClearHistoryMessage(Util::CoreCurrentAgent(), kEveryHistory) != 0) {
        m_modal([&] { ShowThemedMsgBox(owner, L"删除历史记录失败!", kTitle, MB_ICONWARNING); });
        return false;
    }
    MsgMgr::Notify(HISTORY_CLEARED_MSG, boost::any(0), false);
    return true;
}

void personal_msg_setting_page::choose_folder() {
    std::wstring chosen;
    if (!m_modal([&] { chosen = Util::BrowseForFolder(m_parent ? m_parent->get_hwnd() : nullptr); })) return;
    // An empty path leaves the edit's text as it was.
    if (!chosen.empty()) set_folder(chosen);
}

void personal_msg_setting_page::set_folder(const std::wstring& folder) {
    // The edit puts its caret after the new text, so a long path shows its end.
    if (icontrol* edit = control(kFolder)) edit->set_text(folder.c_str(), 1);
}

std::wstring personal_msg_setting_page::folder() const {
    icontrol* edit = control(kFolder);
    return edit ? edit->get_text() : std::wstring();
}

void personal_msg_setting_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* c) {
    if (message != ns_quillo_ui::kEventCommand || c == nullptr) return;
    switch (c->get_id()) {
    case kSaveHistory: toggle_save_history(); break;
    case kShowLatest: toggle_show_latest(); break;
    case kClearHistory: clear_history(); break;
    case kBrowse: choose_folder(); break;
    default: break;
    }
}
