/*
 * Drives the scheduled-SMS wizard from opening to its end. Two listener objects take the window's
 * events, look the controller up at that moment and hand the work over; the picker holds the
 * receivers, while the page holds the text, the time and the current step. A send gathers these
 * into one request, and its result returns to a static callback that finds the controller by
 * context id and then acts on the option noted before the send. Message boxes and the time dialog
 * run loops of their own in which the wizard can end, so its destruction is sometimes put off or
 * posted.
 */
#include "schedual_sms_controller.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_main_page.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "SmsTexts.h"
#include "schedual_sms_manager.h"

namespace {

constexpr const wchar_t* kCaption = L"Quillo企业版";
// Compared with the id of the control an event comes from, to pick out the receiver tree's events.
constexpr int kTreeId = 104;

}  // namespace

// Registers this object with the frame's root and the destructor takes it off again, so the page
// has to outlive this object.
WizardEvent::WizardEvent(schedual_sms_main_page* page) : m_page(page) {
    if (m_page && m_page->frame) m_page->frame->get_root()->set_msg_holder(this);
}

WizardEvent::~WizardEvent() {
    if (m_page && m_page->frame) m_page->frame->get_root()->remove_msg_holder(this);
}

void WizardEvent::on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
    // An event without a control concerns the window itself; the only one acted on is its end.
    if (control == nullptr) {
        if (message == ns_quillo_ui::kEventWindowGone)
            if (schedual_sms_controller* controller = schedual_sms_controller::Find()) controller->OnWizardGone();
        return;
    }
    if (message != ns_quillo_ui::kEventCommand) return;
    schedual_sms_controller* controller = schedual_sms_controller::Find();
    if (!controller) return;
    if (control == m_page->list_button) controller->QueryScheduleList();
    // Enter presses Next as the frame's default control, so both come here, after the page has moved on.
    else if (control == m_page->next_button) controller->OnWizardNext();
}

// Only the time dialog's message is acted on; the return value is 0 in each case.
LRESULT WizardEvent::on_msg(UINT message, WPARAM, LPARAM, bool&) {
    if (m_page == nullptr || message != schedual_sms_time_err_dlg_page::kOtherChoiceMessage) return 0;
    // The time dialog's other choice: the list, and the range label brought up to date.
    if (schedual_sms_controller* controller = schedual_sms_controller::Find()) {
        // A refused query shows a box, and the wizard may close in its loop. This object would go
        // with it, so the lookup on the next line comes before m_page is read.
        controller->QueryScheduleList();
        if (schedual_sms_controller::Find() == controller && m_page->time_page) m_page->time_page->set_range_label();
    }
    return 0;
}

// The search box is recognised by its edit control and the tree by its id; events from other
// controls fall through without effect.
void SelectEvent::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                           ns_quillo_ui::icontrol* control) {
    schedual_sms_controller* controller = schedual_sms_controller::Find();
    if (!controller || !control || !m_page) return;
    if (message == ns_quillo_ui::kEventTextChanged && m_page->search_box && control == m_page->search_box->get_edit()) {
        controller->Picker().SearchReceivers(control->get_text());
    } else if (control->get_id() == kTreeId) {
        if (message == ns_quillo_ui::kEventTreeClick)
            ZQLOG_TRACE(L"check tree check box %d", lparam != 0 ? 1 : 0);
        controller->Picker().OnTreeEvent(message, wparam, lparam, result);
    }
}

// Both handlers capture this. The picker is a member and m_logout is a scoped connection, so
// neither outlives the controller.
schedual_sms_controller::schedual_sms_controller() {
    m_picker.SetChangedHandler([this] { OnReceiversChanged(); });
    m_logout = MsgMgr::Connect(LOGOUT_MSG, [this](unsigned long, const boost::any&) { OnLogout(); }, -1);
}

// The order matters. The picker lets go of the controls while they exist, and the frame forgets
// the wizard listener before that is freed. The listener's own destructor still needs the page, so
// it goes before the page. The select listener goes last, because the page was given a pointer to
// it.
schedual_sms_controller::~schedual_sms_controller() {
    m_picker.Detach();
    if (m_mainPage && m_mainPage->frame && m_wizardEvent)
        m_mainPage->frame->get_event_source()->remove_callback(m_wizardEvent.get());
    m_wizardEvent.reset();
    m_mainPage.reset();
    m_selectEvent.reset();
}

// With a wizard already open the contacts are ignored and the receivers chosen there stay as they
// are. Otherwise a controller is created, shown, filled with the tree and then given the contacts.
void schedual_sms_controller::OpenOrRaise(const std::vector<std::shared_ptr<TContactInfo>>& contacts) {
    if (schedual_sms_controller* open = Find(); open && open->m_wizardOpen) {
        if (HWND window = open->WizardWindow()) {
            ShowWindow(window, SW_SHOWNORMAL);
            BringWindowToTop(window);
        }
        return;
    }
    schedual_sms_controller* controller = Instance();
    // A wizard that could not be built leaves no controller behind; otherwise its open flag would
    // make later calls try to raise a window that isn't there.
    if (!controller->ShowWizard()) {
        DestroyInstance();
        return;
    }
    controller->LoadReceiverTree();
    controller->PreselectContacts(contacts);
}

// Gives null once the window is gone, even while the page object still exists, so callers can use
// it as the test for a living window.
HWND schedual_sms_controller::WizardWindow() const {
    if (!m_mainPage || !m_mainPage->frame) return nullptr;
    HWND window = m_mainPage->frame->get_hwnd();
    return IsWindow(window) ? window : nullptr;
}

// Returns true when the page reports 0. The listeners are attached whenever a frame exists, even
// if the build reported an error, and the destructor takes them off again. The open flag is not
// set back: it ends with the object.
bool schedual_sms_controller::ShowWizard() {
    m_wizardOpen = true;
    const std::wstring theme = Util::GetInstallPath() + L"\\theme\\";
    m_mainPage = std::make_unique<schedual_sms_main_page>();
    const int built = m_mainPage->create(theme, theme + L"config\\schedual_sms\\schedual_sms.xml");
    // The listeners are made after the page is built, since they register with its frame and
    // receiver page.
    if (!m_wizardEvent && m_mainPage->frame) {
        m_wizardEvent = std::make_unique<WizardEvent>(m_mainPage.get());
        if (schedual_sms_select_page* select = m_mainPage->select_page.get()) {
            m_selectEvent = std::make_unique<SelectEvent>(select);
            select->bind_select_event(m_selectEvent.get());
            m_picker.Attach({select->contact_tree, &select->receiver_box, select->no_result_area,
                             m_mainPage->frame->get_hwnd()});
        }
        // The frame's callbacks hear its buttons after the page's own handlers (and only once), and its end.
        m_mainPage->frame->get_event_source()->add_callback(m_wizardEvent.get());
    }
    return built == 0;
}

void schedual_sms_controller::LoadReceiverTree() { m_picker.LoadReceiverTree(); }

void schedual_sms_controller::PreselectContacts(const std::vector<std::shared_ptr<TContactInfo>>& contacts) {
    m_picker.Preselect(contacts);
}

// Called by the picker on a change of receivers. The counter is refreshed on any step, but Next is
// touched only on step 1, because on later steps its state depends on other input.
void schedual_sms_controller::OnReceiversChanged() {
    if (!m_mainPage) return;
    if (m_mainPage->step == 1 && m_mainPage->next_button) m_mainPage->next_button->enable(!m_picker.Empty());
    if (schedual_sms_select_page* select = m_mainPage->select_page.get())
        if (select->counter_label) select->counter_label->set_text(m_picker.CounterText().c_str(), 1);
}

// Two receivers A and B plus the user give "A;B;nickname"; the user alone gives just the nickname,
// without a leading separator.
std::wstring schedual_sms_controller::BuildReceiverNames() const {
    std::wstring names = m_picker.JoinedNames(L";");
    if (m_picker.Myself()) {
        if (!names.empty()) names += L";";
        names += SmsTexts::MyNickname(Util::CoreCurrentAgent());
    }
    return names;
}

// The page has already moved on, so step is the page now on view and each case fills in that page.
// The send, if requested, comes last.
void schedual_sms_controller::OnWizardNext() {
    // The window ended inside the dialog that this Next ran. Deleting here also settles the posted
    // clean-up, which then no longer finds the context id.
    if (m_gonePending) {
        DestroyInstance();
        return;
    }
    schedual_sms_main_page* page = m_mainPage.get();
    if (!page || !page->frame) return;
    switch (page->step) {
    case 2:
        if (page->input_page->receivers_edit) page->input_page->receivers_edit->set_text(BuildReceiverNames().c_str(), 1);
        // The text may remain from an earlier visit to this step, so Next follows what the edit
        // holds now.
        if (page->next_button && page->input_page->text_edit)
            page->next_button->enable(!page->input_page->text_edit->get_text().empty());
        break;
    case 3: page->time_page->set_range_label(); break;
    case 4:
        if (page->op_page->time_label) {
            // Month, day, hour and minute are padded to two digits, so minute 7 appears as 07; the
            // seconds are a fixed 00.
            const SchedualSmsTime::Fields f = page->time_page->chosen_time();
            std::wstring summary;
            FormatWString(summary, L"%d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, 0);
            page->op_page->time_label->set_text(summary.c_str(), 1);
        }
        break;
    default: break;
    }
    if (!page->send_requested) return;
    // Noted before the send, because the result arrives later and the follow-up should match what
    // was chosen for this send.
    m_sentOption = page->op_page->choice();
    SendScheduleSms();
}

// Collects the receivers, text and time and starts the request. A non-zero return means it was
// refused at once; a later failure comes to OnSetScheduleSmsResult.
void schedual_sms_controller::SendScheduleSms() {
    schedual_sms_main_page* page = m_mainPage.get();
    if (!page) return;
    // Read when a list arrives: true leaves an open manager window where it is, false brings it to
    // the front.
    m_sentByWizard = true;
    const std::wstring text = page->input_page->text_edit ? page->input_page->text_edit->get_text() : std::wstring();
    const std::vector<int32_t> ids = m_picker.ReceiverIds();
    const _ZqScheduleSms sms =
        SmsTexts::ScheduleRequest(ids, text, page->time_page->chosen_time(), m_picker.Myself());
    // The context id travels with the request instead of a pointer, so a result for a deleted
    // controller finds nothing.
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), m_context.Id(), 0};
    const int32_t result = ZqSetScheduleSms(args, sms, &schedual_sms_controller::OnSetScheduleSmsResult);
    if (result != 0) ShowResultBox(SmsTexts::ScheduleResultText(result, 0));
}

void schedual_sms_controller::ShowResultBox(const std::wstring& text) {
    ShowWarningMsgBox(WizardWindow(), text, kCaption);
}

// Empties receivers and text for another SMS; the chosen time is not touched here.
void schedual_sms_controller::ClearForNextSms() {
    schedual_sms_main_page* page = m_mainPage.get();
    if (!page || !page->frame) return;
    m_picker.Reset();
    // Set directly, so the label reads 0 chosen and 32 left whether or not the picker's reset
    // reports a change.
    if (schedual_sms_select_page* select = page->select_page.get())
        if (select->counter_label) select->counter_label->set_text(L"已选择[0]人，还能再邀请[32]人", 1);
    if (page->input_page->text_edit) page->input_page->text_edit->set_text(L"", 1);
    if (page->input_page->receivers_edit) page->input_page->receivers_edit->set_text(L"", 1);
}

// Posted, not sent: the window closes on a later turn of the message loop, so the controller isn't
// deleted under the callback that asked for it.
void schedual_sms_controller::CloseWizard() {
    if (HWND window = WizardWindow()) PostMessageW(window, WM_CLOSE, 0, 0);
}

// Clearing the flag first makes the arriving list raise the manager window, as the user asked to
// see it.
void schedual_sms_controller::QueryScheduleList() {
    m_sentByWizard = false;
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), m_context.Id(), 0};
    const int32_t result = ZqGetScheduleSms(args, &schedual_sms_controller::OnWizardScheduleListResult);
    if (result != 0)
        ShowResultBox(L"获取定时短信列表失败(" + std::to_wstring(result) + L")");
}

void schedual_sms_controller::OnLogout() {
    if (!m_mainPage || !m_mainPage->frame) return;
    // Ending the frame ends this object (its end event), at once or after the time dialog's loop.
    m_mainPage->close();
}

void schedual_sms_controller::OnWizardGone() {
    if (m_mainPage && m_mainPage->in_modal()) {
        // The page goes after the dialog's loop has returned: at the end of the Next that ran it, or on the next
        // turn of the message loop.
        m_gonePending = true;
        // The id is captured instead of this, because OnWizardNext may delete the object before
        // the signal runs. The lookup also keeps a newer wizard from being destroyed in its place.
        const intptr_t id = m_context.Id();
        MsgMgr::PostSignal([id] {
            if (Util::AsyncContext<schedual_sms_controller>::Find(id)) DestroyInstance();
        });
        return;
    }
    // Deletes this object and the listener that called it, so both return without touching a
    // member.
    DestroyInstance();
}

void ZQ_CALL schedual_sms_controller::OnSetScheduleSmsResult(_ZqAsyncArgs args, _ZqSetScheduleSmsOut out) {
    schedual_sms_controller* controller = Util::AsyncContext<schedual_sms_controller>::Find(args.context);
    if (!controller) return;
    if (args.result != 0) {
        // The choice and the text stay, so that the SMS can be corrected and sent again.
        controller->ShowResultBox(SmsTexts::ScheduleResultText(args.result, out.kind));
        return;
    }
    // An open manager window gets a fresh list that includes the new SMS. The sent flag is still
    // set, so this refresh alone does not raise the window.
    if (schedual_sms_manager* manager = schedual_sms_manager::Find(); manager && manager->IsWindowOpen()) {
        const _ZqAsyncArgs list{Util::CoreCurrentAgent(), controller->m_context.Id(), 0};
        ZqGetScheduleSms(list, &schedual_sms_controller::OnWizardScheduleListResult);
    }
    // With the window gone there is nothing left to clear or close.
    if (!controller->WizardWindow()) return;
    switch (controller->m_sentOption) {
    case 0: controller->ClearForNextSms(); break;
    // The close waits for the list: closing first would end this context, and the list result
    // would be dropped.
    case 1:
        controller->QueryScheduleList();
        controller->m_closeAfterList = true;
        break;
    case 2: controller->CloseWizard(); break;
    default: break;
    }
}

// Hands success and failure alike to the manager, then carries out a waiting close in both cases,
// so a failed list doesn't keep the wizard open.
void ZQ_CALL schedual_sms_controller::OnWizardScheduleListResult(_ZqAsyncArgs args, _ZqGetScheduleSmsOut out) {
    schedual_sms_controller* controller = Util::AsyncContext<schedual_sms_controller>::Find(args.context);
    if (!controller) return;
    schedual_sms_manager::ShowListResult(args.result, out, !controller->m_sentByWizard);
    // A failure's box ran a loop: the wizard may be gone.
    controller = Util::AsyncContext<schedual_sms_controller>::Find(args.context);
    if (controller && controller->m_closeAfterList) {
        controller->m_closeAfterList = false;
        controller->CloseWizard();
    }
}
