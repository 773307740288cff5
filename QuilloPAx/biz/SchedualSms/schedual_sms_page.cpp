/*
 * Drives the group-SMS window from opening to close. Control events arrive in SMEvent, which looks
 * the page up with Find() and turns them into a send, a list request or work for the receiver
 * picker. SendMsg reads text, receivers and optional time from the controls and hands the core the
 * page's context id; the static result handlers find the page again by that id and write the
 * outcome into the log box. m_messageText and m_receiversLine carry what was sent from the request
 * to its result, and m_managerRequest tells a list the user asked for from a quiet refresh. The
 * window's end event destroys the object.
 */
#include "schedual_sms_page.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostClock.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/ChatSettings.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/SchedualSms/SendTimeRule.h"
#include "QuilloPAx/UI/SchedualSms/group_sendmsg_page.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_set_send_time_page.h"
#include "QuilloPAx/UI/UiUtil.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "SmsTexts.h"
#include "schedual_sms_manager.h"

namespace {

constexpr const wchar_t* kCaption = L"Quillo企业版";
// Black is for the text that was sent, green for system lines and dark red for a schedule refused
// over its time or the unsent limit.
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGreen = RGB(95, 161, 1);
constexpr COLORREF kDarkRed = RGB(122, 30, 41);
constexpr const wchar_t* kRule = L"--------------";
// The system line with a blank after the colon, as the results write it.
const std::wstring kResultPrefix = std::wstring(SmsTexts::kSystemPrefix) + L" ";

// GetKeyState reports the key as of the message being handled; the high bit means down, while the
// low bit is only the toggle state.
bool KeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

void SMEvent::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result, ns_quillo_ui::icontrol* control) {
    if (control == nullptr) {
        // The window is gone: so is its logic (this object with it; nothing is touched afterwards).
        if (message == ns_quillo_ui::kEventWindowGone)
            if (schedual_sms_page* page = schedual_sms_page::Find()) page->OnWindowGone();
        return;
    }
    // The page is looked up anew for each event instead of being stored, so an event that arrives
    // without a page is dropped.
    schedual_sms_page* page = schedual_sms_page::Find();
    if (!page || !m_page) return;
    if (control == m_page->control_4 || control == m_page->control_16) {
        // The link (4) opens the list on its click, the button (16) on its command; a link's click is followed by
        // a command, which must not ask for the list again.
        const unsigned opens =
            control == m_page->control_4 ? ns_quillo_ui::kEventLinkClick : ns_quillo_ui::kEventCommand;
        if (message == opens) page->QueryScheduleList();
    } else if (control == m_page->send_button) {
        if (message == ns_quillo_ui::kEventCommand) {
            page->SendMsg();
            result = 1;
        }
    } else if (control == m_page->text_edit) {
        // The result turns to 1 only when the key really sent something; any other character goes
        // on with the result it came with.
        if (message == ns_quillo_ui::kEventChar && OnSendKey(wparam)) result = 1;
    } else if (control == m_page->contact_tree) {
        page->Picker().OnTreeEvent(message, wparam, lparam, result);
    } else if (m_page->search_box && control == m_page->search_box->get_edit()) {
        if (message == ns_quillo_ui::kEventTextChanged) page->Picker().SearchReceivers(control->get_text());
    }
    // SendMessageW returns only after the request is handled, so the mark OnSendKey sets around it
    // covers just that call and is cleared here at the latest.
    m_reentry = false;
}

int SMEvent::OnSendKey(WPARAM key) {
    // Enter arrives as carriage return (13, equal to VK_RETURN), but Ctrl+Enter produces a line
    // feed (10) as its character, so both must count as the send key.
    const bool enter = key == VK_RETURN || key == L'\n';
    if (!enter) return 0;
    const int none = ChatSettings::kSendMsgHotKeyDefault;
    // The setting is read at each Enter, so a change of the hot key applies from the next key on
    // without reopening the window.
    const int hotKey =
        CConfigManager::GetCurUserConfig().GetInt(ChatSettings::kConversationSection, ChatSettings::kSendMsgHotKey, &none);
    const bool control = KeyDown(VK_CONTROL);
    schedual_sms_page* page = schedual_sms_page::Find();
    if (!page) return 0;
    if (hotKey == ChatSettings::kHotKeyCtrlEnter) {
        // Ctrl+Enter sends; a plain Enter is a new line.
        if (!control) return 0;
        page->SendMsg();
        return 1;
    }
    // Any other value sends on Enter, as the chat editor reads the setting; a key that comes back while the
    // Ctrl+Enter request below is under way sends nothing.
    if (m_reentry) return 0;
    page->SendMsg();
    if (control && KeyDown(VK_RETURN)) {
        m_reentry = true;
        if (schedual_sms_page* still = schedual_sms_page::Find())
            if (HWND window = still->GetWindowHandle()) SendMessageW(window, schedual_sms_page::kRequestMessage, 13, 0);
    }
    return 1;
}

// Takes no part in message handling: the handled flag stays as the caller set it.
LRESULT SMEvent::on_msg(UINT, WPARAM, LPARAM, bool&) { return 0; }

schedual_sms_page::schedual_sms_page() {
    // The picker is a member, so the captured pointer cannot outlive the page through it. The
    // handler can run before a window exists, which OnReceiversChanged allows for.
    m_picker.SetChangedHandler([this] { OnReceiversChanged(); });
    m_logout = MsgMgr::Connect(LOGOUT_MSG, [this](unsigned long, const boost::any&) { OnLogout(); }, -1);
}

// Takes the raw SMEvent pointer out of the window's callback and message-holder lists before the
// object is freed; otherwise the window would keep calling into deleted memory. The page object,
// which SMEvent points to, goes last.
schedual_sms_page::~schedual_sms_page() {
    m_picker.Detach();
    if (m_page && m_page->window && m_event) {
        m_page->window->get_event_source()->remove_callback(m_event.get());
        m_page->window->get_root()->remove_msg_holder(m_event.get());
    }
    m_event.reset();
    m_page.reset();
}

// An open page is only raised and its text box focused: the receivers and the myself flag given by
// the caller are not added to it.
void schedual_sms_page::OpenOrRaise(const std::vector<std::shared_ptr<TContactInfo>>& receivers, bool myself) {
    if (schedual_sms_page* open = Find(); open && open->IsOpen()) {
        if (HWND window = open->GetWindowHandle()) {
            ShowWindow(window, SW_SHOWNORMAL);
            BringWindowToTop(window);
        }
        if (open->m_page->text_edit) open->m_page->text_edit->set_focus();
        return;
    }
    schedual_sms_page* page = Instance();
    if (!page->Show()) {
        // A page whose window could not be built is removed at once, so that the next call starts
        // with a new one.
        DestroyInstance();
        return;
    }
    // Receivers can be set only after Show, which resets the picker and loads its tree.
    page->AddReceivers(receivers);
    if (myself) page->CheckMyself();
}

// Builds the window in a fixed order: the controls must exist before the picker is attached to
// them, and the picker must be attached before its tree is loaded. m_open is set last, so a failed
// create leaves the page marked as not open.
bool schedual_sms_page::Show() {
    m_picker.Reset();
    const std::wstring theme = Util::GetInstallPath() + L"\\theme\\";
    if (!m_page) m_page = std::make_unique<group_sendmsg_page>();
    if (m_page->create(theme, theme + L"config\\group_sendmsg.xml") != 0) return false;
    m_picker.Attach({m_page->contact_tree, &m_page->receiver_box, nullptr, m_page->window->get_hwnd()});
    m_event = std::make_unique<SMEvent>(m_page.get());
    m_page->window->get_root()->set_msg_holder(m_event.get());
    // The window's callbacks hear its controls too (after the page's own), and its end.
    m_page->window->get_event_source()->add_callback(m_event.get());
    m_picker.LoadReceiverTree();
    OnReceiversChanged();
    m_open = true;
    return true;
}

HWND schedual_sms_page::GetWindowHandle() const {
    if (!m_page || !m_page->window) return nullptr;
    HWND window = m_page->window->get_hwnd();
    // A handle whose window is already destroyed is reported as null, so callers need only one
    // test.
    return IsWindow(window) ? window : nullptr;
}

void schedual_sms_page::AddReceivers(const std::vector<std::shared_ptr<TContactInfo>>& contacts) {
    m_picker.Preselect(contacts);
}

void schedual_sms_page::CheckMyself() { m_picker.CheckMyself(); }

void schedual_sms_page::OnReceiversChanged() {
    if (!m_page || !m_page->window) return;
    const bool chosen = !m_picker.Empty();
    // Without receivers the notice is hidden and the box takes its full place, whatever
    // notice_enabled says. With receivers and the notice enabled, the panel shows and the box
    // moves below it. With receivers and the notice disabled, the layout stays as it is.
    if (m_page->notice_enabled || !chosen) {
        if (m_page->notice_panel) m_page->notice_panel->show(chosen);
        RECT box = chosen ? group_sendmsg_page::kReceiverBelowNoticeRect : group_sendmsg_page::kReceiverRect;
        if (m_page->receiver_box.IsWindow())
            m_page->receiver_box.SetWindowPos(nullptr, &box, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The receivers' count stands in the caption above the box.
    if (m_page->control_6) m_page->control_6->set_text(m_picker.CounterText().c_str(), 1);
}

void schedual_sms_page::Output(const std::wstring& text, COLORREF colour) {
    if (!m_page || !m_page->log_box.IsWindow()) return;
    CZqRichEdit& box = m_page->log_box;
    const LONG end = box.GetTextLengthEx();
    // Collapsing the selection at the end comes first: ReplaceSel would otherwise overwrite
    // whatever the user has selected. The font is set on that empty selection, so it applies to
    // the inserted text only.
    box.SetSel(end, end);
    box.SetSelectionFont(9, colour);
    box.ReplaceSel(text.c_str(), FALSE);
}

// Prints m_messageText, the copy taken when sending, rather than the editor's present content,
// which the user may have changed before the result came.
void schedual_sms_page::OutputWithText(const std::wstring& line, COLORREF colour) {
    Output(m_messageText + L"\n" + kRule + L"\n", kBlack);
    Output(line, colour);
}

void schedual_sms_page::ClearInput() {
    if (m_page && m_page->text_edit) m_page->text_edit->set_text(L"", 1);
}

int schedual_sms_page::SendMsg() {
    if (!m_page || !m_page->window) return 1;
    // The copy is kept in a member because the result handlers print it long after this call has
    // returned.
    m_messageText = m_page->text_edit ? m_page->text_edit->get_text() : std::wstring();
    if (m_picker.Empty()) {
        ShowWarningMsgBox(GetWindowHandle(), L"您至少要选择一个联系人！", kCaption);
        return 1;
    }
    const std::vector<int32_t> ids = m_picker.ReceiverIds();
    const std::wstring names = m_picker.JoinedNames(L";");
    m_receiversLine = names;
    const int32_t agent = Util::CoreCurrentAgent();
    // The context id, not a pointer, goes with the request, so a result that arrives after the
    // page is gone finds nothing.
    const _ZqAsyncArgs args{agent, m_context.Id(), 0};
    const bool scheduled =
        m_page->schedule_check && (m_page->schedule_check->get_state() & ns_quillo_ui::kStateSelected) != 0;
    if (!scheduled) {
        // The user himself is not in the id list but is passed as a separate flag; a count of 0
        // goes with a null array.
        const int32_t result = ZqSendSms(args, static_cast<int32_t>(ids.size()), ids.empty() ? nullptr : ids.data(),
                                         m_messageText.c_str(), m_picker.Myself() ? 1 : 0,
                                         &schedual_sms_page::OnGroupSmsResult);
        if (result != 0) Output(std::wstring(SmsTexts::kSystemPrefix) + L"发送短信失败\n", kGreen);
        m_page->log_box.ScrollToEnd();
        return 0;
    }

    SchedualSmsTime::Fields chosen;
    const bool dated = GetPickerDate(m_page->date_picker, &chosen);
    // A missing box gives -1, which the check below refuses together with other negative values.
    chosen.hour = m_page->hour_box.edit() ? SchedualSmsTime::ReadNumber(m_page->hour_box.edit()->get_text(), 0, 23) : -1;
    chosen.minute =
        m_page->minute_box.edit() ? SchedualSmsTime::ReadNumber(m_page->minute_box.edit()->get_text(), 0, 59) : -1;
    chosen.second = 0;
    // The line is written before the time is checked, and cleared again if the time is refused.
    // Numbers are not padded: hour 9 and minute 5 read "9时5分".
    FormatWString(m_receiversLine, L"将于%d年%d月%d日%d时%d分发送给 ", chosen.year, chosen.month, chosen.day,
                  chosen.hour, chosen.minute);
    m_receiversLine += names;
    // The tests run from left to right, so Check compares with the present time only when date,
    // hour and minute were all read. Only the Earlier verdict stops here; a time the core finds
    // out of range comes back from the request as kTimeRange.
    if (!dated || chosen.hour < 0 || chosen.minute < 0 || chosen.year < 1900 ||
        SchedualSmsTime::Check(chosen, SchedualSmsTime::LocalFields(Util::HostNow())) ==
            SchedualSmsTime::Verdict::Earlier) {
        if (ns_quillo_ui::icontrol* hour = m_page->hour_box.edit()) {
            const RECT box = ClientRectOf(hour);
            // The balloon points at a strip 20 wide and 15 high at the left of the hour box: with
            // left 100 and top 40 it is 105, 40, 125, 55.
            ShowBalloonTip(L"请注意", L"您不能设置比当前更早的时间发送定时短信请重新设定。", GetWindowHandle(),
                           RECT{box.left + 5, box.top, box.left + 25, box.top + 15}, 3);
        }
        m_receiversLine.clear();
        return 1;
    }
    if (m_picker.Myself()) m_receiversLine += L";" + SmsTexts::MyNickname(agent);
    // The list refresh that follows this request's result must not raise an open manager window;
    // QueryScheduleList sets the flag back to true.
    m_managerRequest = false;
    const _ZqScheduleSms sms = SmsTexts::ScheduleRequest(ids, m_messageText, chosen, m_picker.Myself());
    const int32_t result = ZqSetScheduleSms(args, sms, &schedual_sms_page::OnGroupScheduleSmsResult);
    // 0 only means that the request was accepted. The success line is written by
    // OnGroupScheduleSmsResult, so m_receiversLine must survive until then, and is cleared here
    // only on failure.
    if (result == 0) {
        ZQLOG_MESSAGE(L"定时短信发送成功");
    } else if (result == SmsTexts::kTimeRange) {
        ZQLOG_MESSAGE(L"定时短信发送失败");
        OutputWithText(std::wstring(SmsTexts::kSystemPrefix) + SmsTexts::kRangeText + L"\n", kDarkRed);
        m_receiversLine.clear();
    } else {
        Output(std::wstring(SmsTexts::kSystemPrefix) + L"发送短信失败\n", kGreen);
        m_receiversLine.clear();
    }
    m_page->log_box.ScrollToEnd();
    return 0;
}

bool schedual_sms_page::QueryScheduleList() {
    m_managerRequest = true;
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), m_context.Id(), 0};
    const int32_t result = ZqGetScheduleSms(args, &schedual_sms_page::OnPageScheduleListResult);
    if (result != 0)
        ShowWarningMsgBox(GetWindowHandle(), L"获取定时短信列表失败(" + std::to_wstring(result) + L")", kCaption);
    return result == 0;
}

// Asks for a new list only while the manager window is open, and leaves m_managerRequest as the
// last request set it.
void schedual_sms_page::RefreshManager() {
    if (schedual_sms_manager* manager = schedual_sms_manager::Find(); manager && manager->IsWindowOpen()) {
        const _ZqAsyncArgs args{Util::CoreCurrentAgent(), m_context.Id(), 0};
        ZqGetScheduleSms(args, &schedual_sms_page::OnPageScheduleListResult);
    }
}

void schedual_sms_page::OnWindowGone() {
    m_open = false;
    // This deletes the object the method runs on, so nothing may follow it.
    DestroyInstance();
}

void schedual_sms_page::OnLogout() {
    // Posting returns at once, so the page is not destroyed while its own logout slot is still
    // running.
    if (HWND window = GetWindowHandle()) PostMessageW(window, WM_CLOSE, 0, 0);
}

void ZQ_CALL schedual_sms_page::OnGroupSmsResult(_ZqAsyncArgs args, _ZqSendSmsOut out) {
    schedual_sms_page* page = Util::AsyncContext<schedual_sms_page>::Find(args.context);
    if (!page) return;
    std::wstring name;
    // The name is searched among the receivers chosen now; one removed since sending leaves it
    // empty.
    for (const auto& receiver : page->m_picker.Receivers())
        if (receiver.id == out.receiver) name = receiver.name;
    const std::wstring line = kResultPrefix + SmsTexts::SendResultText(args.result, out.kind, name) + L"\n";
    if (args.result == 0) {
        page->ClearInput();
        page->OutputWithText(line, kGreen);
    } else {
        page->Output(line, kGreen);
    }
    if (page->m_page) page->m_page->log_box.ScrollToEnd();
}

void ZQ_CALL schedual_sms_page::OnGroupScheduleSmsResult(_ZqAsyncArgs args, _ZqSetScheduleSmsOut out) {
    schedual_sms_page* page = Util::AsyncContext<schedual_sms_page>::Find(args.context);
    if (!page) return;
    if (args.result == 0) {
        // m_receiversLine still holds the line SendMsg built, with time, names and the user's
        // nickname if chosen; an exclamation mark ends it.
        page->OutputWithText(kResultPrefix + page->m_receiversLine + L"!\n", kGreen);
        page->ClearInput();
    } else if (args.result == SmsTexts::kScheduleRefused && out.kind == 4) {
        page->OutputWithText(kResultPrefix + SmsTexts::kUnsentLimitText + L"\n", kDarkRed);
        page->Output(L"\n", kBlack);
    } else if (args.result == SmsTexts::kScheduleRefused && out.kind == 6) {
        // The text stays in the editor, so that the SMS can be sent again at another time.
        page->OutputWithText(std::wstring(SmsTexts::kSystemPrefix) + SmsTexts::kRangeText + L"\n ", kDarkRed);
    } else {
        page->Output(kResultPrefix + SmsTexts::ScheduleResultText(args.result, out.kind) + L"\n", kBlack);
    }
    // Every branch is done with the line here. The refresh below runs after refusals as well as
    // successes.
    page->m_receiversLine.clear();
    if (page->m_page) page->m_page->log_box.ScrollToEnd();
    page->RefreshManager();
}

void ZQ_CALL schedual_sms_page::OnPageScheduleListResult(_ZqAsyncArgs args, _ZqGetScheduleSmsOut out) {
    schedual_sms_page* page = Util::AsyncContext<schedual_sms_page>::Find(args.context);
    if (!page) return;
    schedual_sms_manager::ShowListResult(args.result, out, page->m_managerRequest);
}
