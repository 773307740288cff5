/*
 * Shows the pending scheduled SMS in a manager window, page by page, and deletes the marked ones.
 * A list result is turned into display rows, sorted by send time and kept whole in m_rows;
 * ShowPage copies one page of them into the list control and rebuilds m_itemMap, which leads from
 * a control row back to an SMS id. It also clears the marks, so a selection lasts only until the
 * page is next filled. Queries and deletions are asynchronous and their callbacks find the manager
 * by context id. Deleted rows leave m_rows only after the deletion has succeeded.
 */
#include "schedual_sms_manager.h"

#include <algorithm>

#include <zqlib/ZqContacts.h>

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_manager_page.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "SmsReceiverPicker.h"
#include "SmsTexts.h"
#include "schedual_sms_controller.h"

namespace {

constexpr const wchar_t* kCaption = L"Quillo企业版";
// These four arrive as command events; the paging controls below arrive as link clicks.
constexpr int kNewSms = 205, kSelectAll = 206, kRefresh = 207, kDelete = 208;
constexpr int kFirst = 211, kPrevious = 212, kNext = 213, kLast = 214;

// Code 5 gives the text followed by "(5)". The inner parentheses are needed: without them two
// character pointers would be added, which doesn't compile.
std::wstring WithCode(const wchar_t* text, int32_t code) { return text + (L"(" + std::to_wstring(code) + L")"); }

// Tries the loaded contact first, then the mobile number of the catalogue record, then its sid. An
// empty result means none was found, and the caller leaves that receiver out.
std::wstring ReceiverName(int32_t agent, int32_t id) {
    if (auto contact = CContactController::Instance().FindContactInfo(id)) return SmsReceiverPicker::DisplayName(*contact);
    std::wstring number;
    if (_ZqContactCatalog* record = ZqQueryContactCatalog(agent, id)) {
        if (record->mobileNo && *record->mobileNo) number = record->mobileNo;
        else if (record->sid) number = record->sid;
        // The number is already copied into a string, so the record can be released here.
        ZqFreeContactCatalog(record);
    }
    return number;
}

// Gives null while there is no page or no list control, which callers test before use.
ns_quillo_ui::ilist* ListOf(schedual_sms_manager_page* page) {
    return page && page->list ? page->list->get_list() : nullptr;
}

}  // namespace

// Turns the library's entries into rows that own their strings, in the order received. Null
// entries or a count of zero or less give an empty list.
std::vector<ScheduleSmsListItem> BuildScheduleSmsRows(const _ZqScheduleSmsItem* entries, int32_t count) {
    std::vector<ScheduleSmsListItem> rows;
    if (!entries || count <= 0) return rows;
    const int32_t agent = Util::CoreCurrentAgent();
    std::wstring nickname;
    // The nickname is read at most once per call, and only if an entry is addressed to the user. A
    // separate flag is used because the nickname itself may be empty, which would otherwise cause
    // repeated reads.
    bool nicknameRead = false;
    for (int32_t i = 0; i < count; ++i) {
        const _ZqScheduleSmsItem& entry = entries[i];
        ScheduleSmsListItem row;
        // Tested because assigning a null character pointer to a string is undefined.
        if (entry.id) row.id = entry.id;
        for (int32_t r = 0; entry.receivers && r < entry.count; ++r) {
            const std::wstring name = ReceiverName(agent, entry.receivers[r]);
            // Skipped before the separator is added, so receivers A, an unknown one and B give "A;
            // B" without a gap.
            if (name.empty()) continue;
            if (!row.receivers.empty()) row.receivers += L"; ";
            row.receivers += name;
        }
        // The user isn't among the receiver ids but has a flag of its own, and is named last.
        if (entry.toSelf) {
            if (!nicknameRead) {
                nickname = SmsTexts::MyNickname(agent);
                nicknameRead = true;
            }
            if (!row.receivers.empty()) row.receivers += L"; ";
            row.receivers += nickname;
        }
        const _ZqDateTime& t = entry.sendTime;
        // The zero padding also serves SetRows, which sorts this text: "09:05" comes before
        // "10:00", while an unpadded "9:05" would come after it.
        FormatWString(row.sendTime, L"%02d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
        if (entry.text) row.text = entry.text;
        // Other types leave the field as the row was created.
        if (entry.type == 0) row.type = L"普通短信";
        rows.push_back(std::move(row));
    }
    return rows;
}

// Registration is paired with removal in the destructor, which needs the page alive; the manager
// therefore frees this object before the page.
SSMmanagerEvent::SSMmanagerEvent(schedual_sms_manager_page* page) : m_page(page) {
    if (m_page && m_page->window) m_page->window->get_root()->set_msg_holder(this);
}

SSMmanagerEvent::~SSMmanagerEvent() {
    if (m_page && m_page->window) m_page->window->get_root()->remove_msg_holder(this);
}

void SSMmanagerEvent::on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
    if (control == nullptr) {
        // The window is gone: so is its logic (this object with it; nothing is touched afterwards).
        if (message == ns_quillo_ui::kEventWindowGone && schedual_sms_manager::Find())
            schedual_sms_manager::DestroyInstance();
        return;
    }
    // Looked up for each event, so a control event that arrives after the manager has gone is
    // dropped.
    schedual_sms_manager* manager = schedual_sms_manager::Find();
    if (!manager) return;
    const int id = control->get_id();
    if (message == ns_quillo_ui::kEventCommand) {
        switch (id) {
        case kNewSms: schedual_sms_controller::OpenOrRaise(); break;
        case kSelectAll: manager->ToggleSelectAll(); break;
        case kRefresh: manager->QueryList(); break;
        case kDelete: manager->DeleteChecked(); break;
        default: break;
        }
    } else if (message == ns_quillo_ui::kEventLinkClick) {
        switch (id) {
        case kFirst: manager->FirstPage(); break;
        case kPrevious: manager->PreviousPage(); break;
        case kNext: manager->NextPage(); break;
        case kLast: manager->LastPage(); break;
        default: break;
        }
    }
}

LRESULT SSMmanagerEvent::on_msg(UINT, WPARAM, LPARAM, bool&) { return 0; }

void check_box_msg_handler::on_event(unsigned message, WPARAM wparam, LPARAM, int&, ns_quillo_ui::icontrol*) {
    // A row's check box toggled: wparam is the row.
    if (message != ns_quillo_ui::kEventListOther) return;
    if (schedual_sms_manager* manager = schedual_sms_manager::Find()) manager->ToggleRowCheck(static_cast<int>(wparam));
}

schedual_sms_manager::schedual_sms_manager() {
    m_logout = MsgMgr::Connect(LOGOUT_MSG, [this](unsigned long, const boost::any&) { OnLogout(); }, -1);
}

// Both callbacks are taken off before their objects are freed. m_event goes before the page
// because its destructor uses it; the check handler is freed once the page is gone.
schedual_sms_manager::~schedual_sms_manager() {
    m_windowOpen = false;
    if (m_page && m_page->window) {
        if (m_checkHandler && m_page->list) m_page->list->get_event_source()->remove_callback(m_checkHandler.get());
        if (m_event) m_page->window->get_event_source()->remove_callback(m_event.get());
    }
    m_event.reset();
    m_page.reset();
    m_checkHandler.reset();
}

// An existing window is only raised. Otherwise the window is shown first and the listeners are
// attached afterwards, since they need its controls.
void schedual_sms_manager::OpenWindow() {
    if (m_page && m_page->window) {
        Raise();
        return;
    }
    // A failed show leaves the page object in place, and the next attempt uses it again.
    if (!m_page) m_page = std::make_unique<schedual_sms_manager_page>();
    // Set ahead of show, so IsWindowOpen already answers true while the window is being built; a
    // failure takes it back.
    m_windowOpen = true;
    if (!m_page->show(Util::GetInstallPath() + L"\\theme\\config\\schedual_sms\\schedual_sms_manager.xml")) {
        m_windowOpen = false;
        return;
    }
    m_event = std::make_unique<SSMmanagerEvent>(m_page.get());
    // The window's callbacks hear its controls too, and its end.
    m_page->window->get_event_source()->add_callback(m_event.get());
    m_checkHandler = std::make_unique<check_box_msg_handler>(m_page.get());
    if (m_page->list) m_page->list->get_event_source()->add_callback(m_checkHandler.get());
    // Starting texts until a list arrives; SetRows then overwrites both.
    m_page->set_total(L"0");
    m_page->set_page_text(L"1/1");
    if (m_rows.empty()) EnableNavigation(false, false, false, false);
}

void schedual_sms_manager::Raise() {
    if (HWND window = GetWindowHandle()) {
        ShowWindow(window, SW_SHOWNORMAL);
        BringWindowToTop(window);
    }
}

HWND schedual_sms_manager::GetWindowHandle() const {
    if (!m_page || !m_page->window) return nullptr;
    HWND window = m_page->window->get_hwnd();
    return IsWindow(window) ? window : nullptr;
}

// Rounds up: if a page held 10 rows, 21 rows would give (21 + 9) / 10 = 3 pages, 20 would give 2,
// and an empty list gives 0.
int schedual_sms_manager::ComputePageCount() const {
    return static_cast<int>((m_rows.size() + kRowsPerPage - 1) / kRowsPerPage);
}

void schedual_sms_manager::EnableNavigation(bool first, bool previous, bool next, bool last) {
    if (!m_page) return;
    const std::pair<ns_quillo_ui::icontrol*, bool> links[] = {
        {m_page->control_211, first}, {m_page->control_212, previous}, {m_page->control_213, next},
        {m_page->control_214, last}};
    for (const auto& [control, enabled] : links)
        if (control) control->enable(enabled);
}

// m_currentPage counts from 0 and the text from 1, so index 0 of three pages reads "1/3".
void schedual_sms_manager::SetPageText() {
    if (!m_page) return;
    // An empty list has no page to count: "0/0", as after a list result.
    if (m_pageCount == 0) m_page->set_page_text(L"0/0");
    else m_page->set_page_text(std::to_wstring(m_currentPage + 1) + L"/" + std::to_wstring(m_pageCount));
}

// Replaces the whole list, drops all marks and goes back to the first page. The page count is
// computed before FirstPage, which uses it for the links and the page text.
void schedual_sms_manager::SetRows(std::vector<ScheduleSmsListItem> items) {
    // Comparing the text orders by time because its fields run from year to minute at fixed width.
    std::sort(items.begin(), items.end(),
              [](const ScheduleSmsListItem& a, const ScheduleSmsListItem& b) { return a.sendTime < b.sendTime; });
    m_rows.clear();
    for (auto& item : items) m_rows.push_back({std::move(item), false});
    m_pageCount = ComputePageCount();
    FirstPage();
    if (m_page) m_page->set_total(std::to_wstring(m_rows.size()));
}

// Fills the list control with one page, stopping early at the end of m_rows. The map is rebuilt
// each time, because the same control row stands for another SMS on another page.
void schedual_sms_manager::ShowPage(int page) {
    m_itemMap.clear();
    ns_quillo_ui::ilist* list = ListOf(m_page.get());
    if (list) list->remove_all_rows();
    for (size_t i = static_cast<size_t>(std::max(page, 0)) * kRowsPerPage;
         i < m_rows.size() && i < static_cast<size_t>(page + 1) * kRowsPerPage; ++i) {
        const ScheduleSmsListItem& item = m_rows[i].item;
        const int row = m_page ? m_page->add_row(item.receivers, item.sendTime, item.text) : -1;
        // A row that could not be added has no entry, so a check event can't be matched to the
        // wrong SMS.
        if (row >= 0) m_itemMap[row] = item.id;
    }
    // The control's rows have just been rebuilt, so the marks of all pages start from off again; a
    // deletion thus can't include rows marked on a page no longer on view.
    for (ScheduleSmsRow& row : m_rows) row.mark = false;
    if (m_page && m_page->list) m_page->list->redraw();
}

// Brings the view in line after rows were removed, staying on the current page where it still
// exists.
void schedual_sms_manager::UpdatePages() {
    m_pageCount = ComputePageCount();
    if (m_page && m_page->list) m_page->list->redraw();
    // Deleting all rows of the last of three pages leaves a count of 2, so index 2 becomes 1. With
    // no pages left the index is not changed.
    if (m_currentPage >= m_pageCount && m_pageCount != 0) m_currentPage = m_pageCount - 1;
    ShowPage(m_currentPage);
    // A page in the middle needs no branch: it was in the middle before the removal too, with all
    // four links enabled.
    if (m_pageCount <= 1) EnableNavigation(false, false, false, false);
    else if (m_currentPage == 0) EnableNavigation(false, false, true, true);
    else if (m_currentPage == m_pageCount - 1) EnableNavigation(true, true, false, false);
    if (m_page) m_page->set_total(std::to_wstring(m_rows.size()));
    SetPageText();
}

// Relies on an up-to-date m_pageCount. The forward links are enabled only from two pages on, and
// an empty list reads "0/0".
void schedual_sms_manager::FirstPage() {
    EnableNavigation(false, false, m_pageCount > 1, m_pageCount > 1);
    m_currentPage = 0;
    ShowPage(0);
    if (!m_page) return;
    if (m_pageCount == 0) m_page->set_page_text(L"0/0");
    else m_page->set_page_text(L"1/" + std::to_wstring(m_pageCount));
}

void schedual_sms_manager::PreviousPage() {
    if (m_currentPage <= 0) return;
    --m_currentPage;
    // Reaching the first page goes through FirstPage, which disables the backward links; in
    // between, all four stay enabled.
    if (m_currentPage == 0) {
        FirstPage();
        return;
    }
    ShowPage(m_currentPage);
    if (m_currentPage < m_pageCount - 1) EnableNavigation(true, true, true, true);
    SetPageText();
}

void schedual_sms_manager::NextPage() {
    if (m_currentPage + 1 >= m_pageCount) return;
    ++m_currentPage;
    // With three pages, going on from index 1 gives 2, the last one, so LastPage takes over and
    // disables the forward links.
    if (m_currentPage == m_pageCount - 1) {
        LastPage();
        return;
    }
    ShowPage(m_currentPage);
    if (m_currentPage > 0) EnableNavigation(true, true, true, true);
    SetPageText();
}

void schedual_sms_manager::LastPage() {
    if (m_pageCount <= 1) EnableNavigation(false, false, false, false);
    else EnableNavigation(true, true, false, false);
    // An empty list would give -1; the index is kept at 0.
    m_currentPage = std::max(m_pageCount - 1, 0);
    ShowPage(m_currentPage);
    SetPageText();
}

// Goes from the control row to the SMS id and from there to the entry in m_rows, as the two
// positions differ on later pages. A row without a map entry is ignored.
void schedual_sms_manager::ToggleRowCheck(int listItem) {
    const auto found = m_itemMap.find(listItem);
    if (found == m_itemMap.end()) return;
    for (ScheduleSmsRow& row : m_rows)
        if (row.item.id == found->second) {
            // Flipping is enough to follow the check box, since ShowPage starts both the box and
            // the mark from off.
            row.mark = !row.mark;
            return;
        }
}

void schedual_sms_manager::ToggleSelectAll() {
    // Comes first because it clears all marks; the selection set below then covers only the page
    // on view.
    ShowPage(m_currentPage);
    m_selectAll = !m_selectAll;
    // The same range as in ShowPage: if a page held 10 rows, page index 1 would cover entries 10
    // to 19.
    for (size_t i = static_cast<size_t>(m_currentPage) * kRowsPerPage;
         i < m_rows.size() && i < static_cast<size_t>(m_currentPage + 1) * kRowsPerPage; ++i)
        m_rows[i].mark = m_selectAll;
    // The marks decide what is deleted; this brings the check boxes in column 0 into line with
    // them.
    if (ns_quillo_ui::ilist* list = ListOf(m_page.get()))
        for (int row = 0; row < list->get_row_count(); ++row) list->set_cell_check(row, 0, m_selectAll ? 1 : 0);
    if (m_page && m_page->list) m_page->list->redraw();
}

// Needs at least one mark and a confirmation, then requests the deletion by id. The rows stay on
// view until the result arrives.
void schedual_sms_manager::DeleteChecked() {
    HWND owner = GetWindowHandle();
    if (std::none_of(m_rows.begin(), m_rows.end(), [](const ScheduleSmsRow& r) { return r.mark; })) {
        ShowWarningMsgBox(owner, L"请选择要删除的定时短信", kCaption);
        return;
    }
    // 1 is IDOK; any other answer leaves everything as it was.
    if (Util::CZqMsgBoxController::Instance().ShowMsgBox(owner, L"是否确认删除定时短信", kCaption,
                                                           MB_OKCANCEL | MB_ICONQUESTION) != 1)
        return;
    // The box ran a loop: the window (and this object) may be gone.
    if (schedual_sms_manager::Find() != this) return;
    // One slot for each row, left empty where the row isn't marked. These copies outlast this
    // call, and OnDeleteScheduleSmsResult uses them to remove the rows.
    m_pendingDeletion.assign(m_rows.size(), std::wstring());
    std::vector<const wchar_t*> ids;
    for (size_t j = 0; j < m_rows.size(); ++j)
        if (m_rows[j].mark) m_pendingDeletion[j] = m_rows[j].item.id;
    // The pointers lead into m_pendingDeletion, not into m_rows, and are taken once its strings
    // are final. Empty slots are not sent.
    for (const std::wstring& id : m_pendingDeletion)
        if (!id.empty()) ids.push_back(id.c_str());
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), m_context.Id(), 0};
    const int32_t result = ZqDeleteScheduleSms(args, static_cast<int32_t>(ids.size()), ids.data(),
                                               &schedual_sms_manager::OnDeleteScheduleSmsResult);
    if (result != 0) ShowWarningMsgBox(GetWindowHandle(), WithCode(L"删除定时短信失败", result), kCaption);
}

// Matches by id and not by position, because a refresh may have replaced or reordered m_rows since
// the request. An id no longer in the list is passed over.
void schedual_sms_manager::RemoveDeletedRows() {
    for (const std::wstring& id : m_pendingDeletion) {
        if (id.empty()) continue;
        const auto found =
            std::find_if(m_rows.begin(), m_rows.end(), [&](const ScheduleSmsRow& r) { return r.item.id == id; });
        if (found != m_rows.end()) m_rows.erase(found);
    }
    m_pendingDeletion.clear();
}

// Only starts the query; the new rows come through OnManagerScheduleListResult.
void schedual_sms_manager::QueryList() {
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), m_context.Id(), 0};
    const int32_t result = ZqGetScheduleSms(args, &schedual_sms_manager::OnManagerScheduleListResult);
    if (result != 0) {
        ShowWarningMsgBox(GetWindowHandle(), WithCode(L"获取定时短信列表失败", result), kCaption);
        // The box ran a loop in which the window, and this object with it, may have gone.
        if (schedual_sms_manager::Find() != this) return;
    }
    // Until the result arrives the current rows are shown again, with their marks cleared.
    ShowPage(m_currentPage);
}

void schedual_sms_manager::OnWindowClose() {
    // The window closes by its own handling; its end destroys this object.
}

void schedual_sms_manager::OnLogout() {
    if (!m_page || !m_page->window) return;
    ns_quillo_ui::iwindow* window = m_page->window;
    // Ending the window ends this object (its end event); nothing is touched afterwards.
    m_page->factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

// Also serves lists requested by the wizard, so it creates the manager and opens its window if
// needed, even to report a failure. The entries are read only when the result is 0; on failure the
// rows already held stay.
void schedual_sms_manager::ShowListResult(int32_t result, const _ZqGetScheduleSmsOut& out, bool raise) {
    std::vector<ScheduleSmsListItem> rows;
    if (result == 0) rows = BuildScheduleSmsRows(out.items, out.count);
    schedual_sms_manager* manager = Instance();
    // A newly opened window needs no raising, so raise matters only for one that was open already.
    if (!manager->IsWindowOpen()) manager->OpenWindow();
    else if (raise) manager->Raise();
    if (result == 0) manager->SetRows(std::move(rows));
    else ShowWarningMsgBox(manager->GetWindowHandle(), WithCode(L"获取定时短信列表失败", result), kCaption);
}

void ZQ_CALL schedual_sms_manager::OnManagerScheduleListResult(_ZqAsyncArgs args, _ZqGetScheduleSmsOut out) {
    schedual_sms_manager* manager = Util::AsyncContext<schedual_sms_manager>::Find(args.context);
    if (!manager) return;
    if (args.result != 0) {
        ShowWarningMsgBox(manager->GetWindowHandle(), WithCode(L"获取定时短信列表失败", args.result), kCaption);
        return;
    }
    // Unlike ShowListResult this doesn't open a window: the query came from the manager itself,
    // and a result for a closed one was dropped above.
    manager->SetRows(BuildScheduleSmsRows(out.items, out.count));
}

void ZQ_CALL schedual_sms_manager::OnDeleteScheduleSmsResult(_ZqAsyncArgs args) {
    schedual_sms_manager* manager = Util::AsyncContext<schedual_sms_manager>::Find(args.context);
    if (!manager) return;
    // On failure nothing is removed, so the list still shows the SMS that remain scheduled.
    if (args.result != 0) {
        ShowWarningMsgBox(manager->GetWindowHandle(), WithCode(L"删除定时短信失败", args.result), kCaption);
        return;
    }
    // The rows have to go first, because UpdatePages counts the pages from what is left.
    manager->RemoveDeletedRows();
    manager->UpdatePages();
}
