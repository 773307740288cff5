// The state tab and its dialog (see personal_state_setting_page.h).
#include "PersonalSetting/personal_state_setting_page.h"

#include "ContactPageParts.h"
#include "GroupPageParts.h"
#include "PersonalSetting/SettingsTabPanel.h"
#include "PersonalSetting/FieldNumber.h"
#include "PersonalSetting/StateRules.h"
#include "PersonalSetting/ThemedMsgBox.h"
#include "UiUtil.h"

using ns_quillo_ui::icontrol;

namespace {

// These ids are what find_child is asked for, so they must match the ids in the layouts. The two
// groups are looked up in different containers, the tab's page and the dialog's window.
enum : int {
    // The tab.
    kScreenSaver = 406, kFullScreen = 407, kToSms = 408, kIdle = 410, kIdleSpin = 411, kList = 414,
    kDelete = 415, kAdd = 416, kEdit = 417, kAutoReply = 419, kReply = 420, kReplyNumber = 422,
    kIdleMinutes = 30411,
    // The dialog.
    kName = 4, kOnline = 5, kBusy = 6, kAway = 7, kOk = 8, kCancel = 9,
};
constexpr int kReplyLimit = 50, kNameLimit = 64, kNameColumnWidth = 349, kIconColumnWidth = 20;
constexpr int kErrorIcon = 3;
constexpr wchar_t kTitle[] = L"Quillo企业版";

bool Ticked(icontrol* c) { return group_pages::IsSelected(c); }

}  // namespace

// ---- the dialog

personal_state_dlg::~personal_state_dlg() {
    // The tip may have closed by itself since it was shown, so its handle is tested before it is
    // destroyed.
    if (m_balloon && IsWindow(m_balloon)) DestroyWindow(m_balloon);
    // m_window is null when create failed or when on_event heard that the window had gone.
    // Otherwise the callback comes off first, so that destroying the window cannot call back into
    // an object that is being destroyed.
    if (m_window) {
        m_window->get_event_source()->remove_callback(this);
        get_factory(nullptr)->destroy_window(m_window, ns_quillo_ui::kDestroyNow);
    }
}

// Gives null without a window, container or matching child; code that uses the result directly has
// to test it first.
icontrol* personal_state_dlg::control(int id) const {
    icontrol* container = m_window ? group_pages::Container(m_window) : nullptr;
    return container ? container->find_child(id) : nullptr;
}

// Reads kind and name as the starting values, so the caller sets them before this call. Only a
// window that could not be built makes it fail.
bool personal_state_dlg::create(HWND ownerWindow, const std::wstring& installFolder) {
    const std::wstring layout = installFolder + L"/theme/config/personal_setting/personal_state_dlg.xml";
    m_window = get_factory(nullptr)->get_builder()->create_window(layout.c_str(), nullptr, ownerWindow);
    if (m_window == nullptr) return false;
    m_window->get_event_source()->add_callback(this);
    for (int id : {kOnline, kBusy, kAway, kCancel, kName, kOk}) group_pages::Bind(control(id), this);
    for (int id : {kOk, kCancel}) group_pages::SkinImageButton(control(id));
    for (int id : {kOnline, kBusy, kAway}) group_pages::SkinRadio(control(id));
    if (icontrol* edit = control(kName)) {
        edit->set_limit(kNameLimit);
        edit->set_text(name.c_str(), 1);
    }
    // ok() hands this starting name to the name check together with the list's names, because in
    // an edit those names include the row's own. It is empty for a new state.
    m_initialName = name;
    for (int id : {kOnline, kBusy, kAway}) group_pages::SetSelected(control(id), false);
    // The three buttons were cleared just before, so exactly one is ticked now. A kind other than
    // 1 or 2 falls back to online.
    group_pages::SetSelected(control(kind == 1 ? kBusy : kind == 2 ? kAway : kOnline), true);
    m_window->center();
    return true;
}

// Blocks in run_modal until the window closes. m_result starts at 2 and only ok() sets it to 1, so
// every other way of closing counts as cancelled.
bool personal_state_dlg::run() {
    if (m_window == nullptr) return false;
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    m_window->run_modal();
    return m_result == 1;
}

// Checks the input and, when it passes, copies it to kind and name and closes the window. A
// refusal shows a balloon at the field concerned, leaves kind and name as they were and keeps the
// dialog open for another try.
bool personal_state_dlg::ok() {
    const std::wstring typed = contact_pages::TextOf(control(kName));
    auto refuse = [this](int id, const wchar_t* text) {
        // The previous tip goes first, so repeated refusals do not pile up balloons.
        if (m_balloon && IsWindow(m_balloon)) DestroyWindow(m_balloon);
        m_balloon = ShowBalloonTip(L"输入错误", text, m_window->get_hwnd(), group_pages::WindowRect(control(id)),
                                   kErrorIcon);
        return false;
    };
    // Turns the buttons into a kind: with only Busy ticked the result is 1, with none ticked it is
    // -1, which is refused below.
    const int ticked = Ticked(control(kOnline)) ? 0 : Ticked(control(kBusy)) ? 1 : Ticked(control(kAway)) ? 2 : -1;
    std::wstring refusal = CheckStateName(typed, m_initialName, owner ? owner->row_names() : std::vector<std::wstring>{});
    // The refusals have an order: a missing name, then a missing system state, then any other
    // fault of the name. The first is recognised by its exact text, so this literal must stay
    // equal to the one CheckStateName returns; otherwise a missing name would be reported only
    // after the missing state.
    if (refusal == L"必须输入状态名称！") return refuse(kName, refusal.c_str());
    if (ticked < 0) return refuse(kOnline, L"必须选择一个系统状态！");
    if (!refusal.empty()) return refuse(kName, refusal.c_str());
    name = typed;
    kind = ticked;
    // The result is stored before the close because run() reads it as soon as the modal loop ends.
    m_result = 1;
    m_window->close();
    return true;
}

void personal_state_dlg::on_event(unsigned message, WPARAM, LPARAM, int& result, icontrol* c) {
    if (c == nullptr) {
        // An event without a control concerns the window itself. Once it has gone the pointer is
        // dropped, so the destructor does not destroy it a second time.
        if (message == ns_quillo_ui::kEventWindowGone) m_window = nullptr;
        return;
    }
    if (message != ns_quillo_ui::kEventCommand) return;
    if (c->get_id() == kOk) {
        if (!ok()) result = 1;
    } else if (c->get_id() == kCancel) {
        m_result = 2;
        m_window->close();
    }
}

// ---- the tab

int personal_state_setting_page::create(ns_quillo_ui::iwindow* parent, const std::wstring& installFolder,
                                        const std::wstring& layout, const RECT& rect, modal_runner modal) {
    // The members are set only after the panel exists, so a failed create leaves m_parent and
    // m_modal empty.
    m_page = BuildTabPanel(parent, layout, rect);
    if (m_page == nullptr) return -1;
    m_parent = parent;
    m_installFolder = installFolder;
    m_modal = std::move(modal);
    for (int id : {kScreenSaver, kFullScreen, kToSms, kIdle, kIdleSpin, kList, kDelete, kAdd, kEdit, kAutoReply,
                   kReply, kReplyNumber, kIdleMinutes})
        group_pages::Bind(control(id), this);
    for (int id : {kAdd, kDelete, kEdit}) group_pages::SkinThreePartButton(control(id));
    for (int id : {kScreenSaver, kFullScreen, kToSms, kIdle, kAutoReply}) group_pages::SkinCheckBox(control(id));
    for (int id : {409, 418, 421}) group_pages::SetTextColours(control(id), L"static_setting_des_color2");
    if (icontrol* reply = control(kReply)) group_pages::SetMultiLine(reply, kReplyLimit);
    // Two characters are enough for the spin's highest value, 30.
    if (icontrol* minutes = control(kIdleMinutes)) minutes->set_limit(2);
    if (icontrol* spin = control(kIdleSpin)) spin->set_range(1, 30);
    if (ns_quillo_ui::ilist* list = control(kList) ? control(kList)->get_list() : nullptr) {
        // The order fixes the image indexes: 0 online, 1 busy, 2 away. add_row and update_row use
        // the kind itself as the image index, so the icons cannot be reordered alone.
        for (const wchar_t* icon : {L"xresource\\online.png", L"xresource\\busy.png", L"xresource\\away.png"})
            list->add_image(icon, 16, 16);
        list->insert_column(0, L"", kIconColumnWidth);
        list->insert_column(1, L"", kNameColumnWidth);
        list->set_header_height(0);  // the columns have no titles
    }
    m_replyNumber.create(control(kReplyNumber), nullptr, true, 12);
    m_replyNumber.clear(false);
    // The user sees 1 to 5 while m_replies is indexed 0 to 4; select_reply and current_reply_index
    // convert between the two.
    for (const wchar_t* number : {L"1", L"2", L"3", L"4", L"5"}) m_replyNumber.add_item(number);
    group_pages::SetReadOnly(control(kReplyNumber), true, L"combobox_bk_color1");
    // The list is still empty here, so Delete and Edit start disabled and Add enabled. The reply
    // fields stay disabled until load_away_settings or a click turns them on.
    update_buttons();
    set_auto_reply(false);
    return 0;
}

icontrol* personal_state_setting_page::control(int id) const { return m_page ? m_page->find_child(id) : nullptr; }

void personal_state_setting_page::show(bool visible) {
    if (m_page) m_page->show(visible);
}

// Passes m_setting along, the counter that makes on_event ignore text changes while it is above 0,
// so the tab's own writes are not taken for typing.
void personal_state_setting_page::set_field(int id, const std::wstring& text) {
    SetFieldQuietly(control(id), text, m_setting);
}

// Counts m_kinds, not the rows of the control. The two run in parallel, so code that adds or
// removes a row must change both at the same position.
int personal_state_setting_page::row_count() const { return static_cast<int>(m_kinds.size()); }

// Appends a row and returns its index, or -1 when there is no list or the insertion fails. A kind
// other than 1 or 2 is stored as 0. kMaxRows is not looked at here; update_buttons applies it to
// the Add button.
int personal_state_setting_page::add_row(int kind, const std::wstring& name, bool select) {
    ns_quillo_ui::ilist* list = control(kList) ? control(kList)->get_list() : nullptr;
    if (list == nullptr) return -1;
    const int image = kind == 1 || kind == 2 ? kind : 0;
    const int row = list->insert_row(list->get_row_count(), 0);
    if (row < 0) return -1;
    list->set_cell(row, 0, L"", image);
    list->set_cell(row, 1, name.c_str(), -1);
    // Uses the index the list returned, which keeps m_kinds in step with the rows.
    m_kinds.insert(m_kinds.begin() + row, image);
    if (select) list->select(row);
    control(kList)->redraw();
    return row;
}

// Overwrites a row in place and selects it. An index outside 0 to row_count() - 1 changes nothing
// and returns false.
bool personal_state_setting_page::update_row(int row, int kind, const std::wstring& name) {
    ns_quillo_ui::ilist* list = control(kList) ? control(kList)->get_list() : nullptr;
    if (list == nullptr || row < 0 || row >= row_count()) return false;
    const int image = kind == 1 || kind == 2 ? kind : 0;
    list->set_cell(row, 0, L"", image);
    list->set_cell(row, 1, name.c_str(), -1);
    m_kinds[row] = image;
    list->select(row);
    control(kList)->redraw();
    return true;
}

// An index out of range, including the -1 of an empty selection, gives a default item; edit_state
// relies on its empty text to stop.
CustomPresenceItem personal_state_setting_page::get_row(int row) const {
    ns_quillo_ui::ilist* list = control(kList) ? control(kList)->get_list() : nullptr;
    if (list == nullptr || row < 0 || row >= row_count()) return {};
    return {m_kinds[row], list->get_cell_text(row, 1)};
}

std::vector<std::wstring> personal_state_setting_page::row_names() const {
    std::vector<std::wstring> names;
    for (int row = 0; row < row_count(); ++row) names.push_back(get_row(row).text);
    return names;
}

// The comparison is exact, so names that differ only in case count as different.
bool personal_state_setting_page::name_is_free(const std::wstring& name) const {
    for (const std::wstring& taken : row_names())
        if (taken == name) return false;
    return true;
}

void personal_state_setting_page::mark_changed() {
    // From now on fill_states leaves a list that has rows alone.
    m_changed = true;
    // A changed list is an unsaved edit of the window, as any value change of its controls is.
    if (m_parent) SendMessageW(m_parent->get_hwnd(), ns_quillo_ui::kMsgValueChanged, kList, 0);
}

// Has to run after each change of the selection or the number of rows. With four rows Add is still
// enabled, with five it is not.
void personal_state_setting_page::update_buttons() {
    ns_quillo_ui::ilist* list = control(kList) ? control(kList)->get_list() : nullptr;
    const bool selected = list && list->get_selected() >= 0;
    for (int id : {kDelete, kEdit})
        if (icontrol* button = control(id)) button->enable(selected);
    if (icontrol* add = control(kAdd)) add->enable(row_count() < kMaxRows);
}

void personal_state_setting_page::fill_states(const std::vector<CustomPresenceItem>& items) {
    // The user's own changes stay until the window saves them.
    if (m_changed && row_count() > 0) return;
    // The control and m_kinds are emptied together, since add_row then fills both from index 0.
    if (ns_quillo_ui::ilist* list = control(kList) ? control(kList)->get_list() : nullptr) list->remove_all_rows();
    m_kinds.clear();
    for (const CustomPresenceItem& item : items) add_row(item.kind, item.text, false);
    update_buttons();
    m_changed = false;
}

std::vector<CustomPresenceItem> personal_state_setting_page::read_states() const {
    std::vector<CustomPresenceItem> items;
    for (int row = 0; row < row_count(); ++row) items.push_back(get_row(row));
    return items;
}

// Writes kind and name back only after a confirmation; on a false return they keep the caller's
// values. gone becomes true only when the settings window ended during the modal loop.
bool personal_state_setting_page::run_dialog(int& kind, std::wstring& name, bool& gone) {
    personal_state_dlg dialog;
    dialog.kind = kind;
    dialog.name = name;
    dialog.owner = this;
    if (!dialog.create(m_page ? m_page->get_hwnd() : nullptr, m_installFolder)) return false;
    bool confirmed = false;
    gone = !m_modal([&] { confirmed = dialog.run(); });
    // When gone is set, this object may no longer exist, so neither this method nor its callers
    // touch a member after that.
    if (gone || !confirmed) return false;
    kind = dialog.kind;
    name = dialog.name;
    return true;
}

// The dialog opens with online ticked and an empty name. The new row is selected, so
// update_buttons enables Edit and Delete, and after the fifth row it disables Add.
void personal_state_setting_page::add_state() {
    int kind = 0;
    std::wstring name;
    bool gone = false;
    if (!run_dialog(kind, name, gone) || name.empty()) return;
    add_row(kind, name, true);
    mark_changed();
    update_buttons();
}

void personal_state_setting_page::edit_state() {
    ns_quillo_ui::ilist* list = control(kList) ? control(kList)->get_list() : nullptr;
    const int row = list ? list->get_selected() : -1;
    CustomPresenceItem item = get_row(row);
    // Without a selection row is -1 and the item is empty, which ends the edit here.
    if (item.text.empty()) return;
    bool gone = false;
    if (!run_dialog(item.kind, item.text, gone)) return;
    // The row keeps its place and the count is the same, so the buttons need no update.
    update_row(row, item.kind, item.text);
    mark_changed();
}

void personal_state_setting_page::delete_state() {
    ns_quillo_ui::ilist* list = control(kList) ? control(kList)->get_list() : nullptr;
    const int row = list ? list->get_selected() : -1;
    if (row < 0) return;
    int answer = 0;
    const HWND owner = m_parent ? m_parent->get_hwnd() : nullptr;
    // The question runs through m_modal like the dialog does. If that returns false the window
    // went meanwhile, and list and row, taken before the question, must not be used.
    if (!m_modal([&] { answer = ShowThemedMsgBox(owner, L"是否要删除自定义状态？", kTitle, 20); })) return;
    if (answer != 1) return;
    // The row and its kind are removed at the same index; otherwise the later rows would show one
    // kind and report another.
    list->remove_row(row);
    m_kinds.erase(m_kinds.begin() + row);
    update_buttons();
    control(kList)->redraw();
    mark_changed();
}

bool personal_state_setting_page::auto_reply_on() const { return Ticked(control(kAutoReply)); }

std::wstring personal_state_setting_page::shown_reply() const { return contact_pages::TextOf(control(kReply)); }

// Ticks or clears the box and enables its dependent fields to match, so it serves both loading and
// a click on the box.
void personal_state_setting_page::set_auto_reply(bool on) {
    group_pages::SetSelected(control(kAutoReply), on);
    for (int id : {kReplyNumber, kReply})
        if (icontrol* c = control(id)) c->enable(on);
}

void personal_state_setting_page::set_idle(bool on) {
    group_pages::SetSelected(control(kIdle), on);
    for (int id : {kIdleMinutes, kIdleSpin})
        if (icontrol* c = control(id)) c->enable(on);
}

// Shows one reply and its number: index 2 shows m_replies[2] and the number 3. The text shown
// before needs no saving, as on_event stores it while it is typed.
void personal_state_setting_page::select_reply(int index) {
    index = ClampReplyIndex(index);
    set_field(kReply, m_replies[index]);
    set_field(kReplyNumber, std::to_wstring(index + 1));
}

int personal_state_setting_page::current_reply_index() const {
    int number = 0;
    const std::wstring text = contact_pages::TextOf(control(kReplyNumber));
    // The field shows index + 1, so "3" gives 2. Text that is no number gives the first reply.
    return ParseFieldNumber(text, number) ? ClampReplyIndex(number - 1) : 0;
}

void personal_state_setting_page::load_away_settings(const _ZqAwayStatusConfig& config) {
    // While the counter is raised, on_event drops the text changes these updates cause. Leaving
    // the method before the decrement would make the tab ignore the user's typing from then on.
    ++m_setting;
    set_field(kIdleMinutes, std::to_wstring(config.awayOnIdleMinutes));
    if (icontrol* spin = control(kIdleSpin)) spin->set_value(config.awayOnIdleMinutes);
    set_idle(config.awayOnIdle != 0);
    group_pages::SetSelected(control(kScreenSaver), config.awayOnScreenSaver != 0);
    group_pages::SetSelected(control(kFullScreen), config.busyOnFullScreen != 0);
    group_pages::SetSelected(control(kToSms), config.messageToSms != 0);
    set_auto_reply(config.autoReplyEnabled != 0);
    // The texts are copied before select_reply, which shows one of them. A null text becomes an
    // empty one.
    for (size_t i = 0; i < m_replies.size(); ++i) m_replies[i] = config.autoReplies[i] ? config.autoReplies[i] : L"";
    select_reply(config.autoReplyIndex);
    --m_setting;
}

AwayStatusSettings personal_state_setting_page::read_away_settings() const {
    AwayStatusSettings settings;
    settings.awayOnIdle = Ticked(control(kIdle)) ? 1 : 0;
    settings.awayOnIdleMinutes = IdleMinutesValue(contact_pages::TextOf(control(kIdleMinutes)));
    settings.awayOnScreenSaver = Ticked(control(kScreenSaver)) ? 1 : 0;
    settings.busyOnFullScreen = Ticked(control(kFullScreen)) ? 1 : 0;
    settings.messageToSms = Ticked(control(kToSms)) ? 1 : 0;
    settings.autoReplyEnabled = Ticked(control(kAutoReply)) ? 1 : 0;
    settings.autoReplyIndex = current_reply_index();
    // The texts come from m_replies, not from the edit, which shows just one of the five.
    settings.autoReplies = m_replies;
    return settings;
}

void personal_state_setting_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* c) {
    if (c == nullptr) return;
    const int id = c->get_id();
    if (message == ns_quillo_ui::kEventTextChanged) {
        if (m_setting > 0) return;
        if (id == kReplyNumber) {
            // Another number was picked, so its text replaces the one shown.
            select_reply(current_reply_index());
        } else if (id == kReply) {
            // Every change goes straight into the slot of the chosen number, so switching replies
            // or reading the settings finds the latest text.
            m_replies[current_reply_index()] = contact_pages::TextOf(c);
        } else if (id == kIdleMinutes) {
            const std::wstring text = IdleMinutesText(contact_pages::TextOf(c));
            // The adjusted text is written back quietly, so it does not enter this branch again;
            // the spin then follows, so that its arrows go on from the typed value.
            set_field(kIdleMinutes, text);
            int minutes = 0;
            if (icontrol* spin = control(kIdleSpin); spin && ParseFieldNumber(text, minutes)) spin->set_value(minutes);
        }
        return;
    }
    if (message == ns_quillo_ui::kEventListCurrent && id == kList) {
        update_buttons();
        return;
    }
    if (message != ns_quillo_ui::kEventCommand) return;
    switch (id) {
    case kAdd: add_state(); break;
    case kEdit: edit_state(); break;
    case kDelete: delete_state(); break;
    case kAutoReply: set_auto_reply(Ticked(c)); break;
    case kIdle: set_idle(Ticked(c)); break;
    case kIdleSpin:
        // The arrows step the minutes field.
        set_field(kIdleMinutes, std::to_wstring(c->get_value()));
        break;
    default: break;
    }
}
