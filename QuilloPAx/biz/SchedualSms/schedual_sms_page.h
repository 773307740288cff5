// schedual_sms_page: the logic of the group-SMS window: receivers (SmsReceiverPicker), one ZqSendSms for all of
// them now or a ZqSetScheduleSms at a chosen time, each result written into the output box, and the scheduled-SMS
// manager opened from its two links. It lives as long as its window (WindowBound); completions find it by the id of
// their context and drop results for a closed or newer window. Sending leaves the receivers as they are; only a
// successful send empties the text. UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <quilloui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zqlib/ZqSms.h>

#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "SmsReceiverPicker.h"
#include "WindowBound.h"

class group_sendmsg_page;
class TContactInfo;

class SMEvent : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::imsg_holder {
public:
    explicit SMEvent(group_sendmsg_page* page) : m_page(page) {}
    ~SMEvent() = default;
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;

private:
    // The send key of the text box; 1 when it sent.
    int OnSendKey(WPARAM key);

    group_sendmsg_page* m_page;
    bool m_reentry = false;
};

class schedual_sms_page : public WindowBound<schedual_sms_page> {
public:
    // The request the page sends to a receiver's window for Ctrl+Enter.
    static constexpr UINT kRequestMessage = 11026;

    schedual_sms_page();
    ~schedual_sms_page() override;
    schedual_sms_page(const schedual_sms_page&) = delete;
    schedual_sms_page& operator=(const schedual_sms_page&) = delete;

    // What the callers do: raise the open page, or open it with these receivers (or the user himself).
    static void OpenOrRaise(const std::vector<std::shared_ptr<TContactInfo>>& receivers, bool myself);

    bool IsOpen() const { return m_open; }
    bool Show();
    void AddReceivers(const std::vector<std::shared_ptr<TContactInfo>>& contacts);
    void CheckMyself();
    HWND GetWindowHandle() const;
    // 0 when a request went out, 1 when nothing was sent.
    int SendMsg();
    bool QueryScheduleList();
    void OnWindowGone();

    group_sendmsg_page* Page() const { return m_page.get(); }
    SmsReceiverPicker& Picker() { return m_picker; }
    const std::wstring& ReceiversLine() const { return m_receiversLine; }
    intptr_t ContextId() const { return m_context.Id(); }

    static void ZQ_CALL OnGroupSmsResult(_ZqAsyncArgs args, _ZqSendSmsOut out);
    static void ZQ_CALL OnGroupScheduleSmsResult(_ZqAsyncArgs args, _ZqSetScheduleSmsOut out);
    static void ZQ_CALL OnPageScheduleListResult(_ZqAsyncArgs args, _ZqGetScheduleSmsOut out);

private:
    void OnReceiversChanged();
    void OnLogout();
    // Appends text to the output box in 9 points and that colour.
    void Output(const std::wstring& text, COLORREF colour);
    // The sent text, the rule and a system line in its colour.
    void OutputWithText(const std::wstring& line, COLORREF colour);
    void ClearInput();
    void RefreshManager();

    std::unique_ptr<SMEvent> m_event;
    std::unique_ptr<group_sendmsg_page> m_page;
    SmsReceiverPicker m_picker{L"SchedualSmsDelMenu.xml"};
    std::wstring m_messageText;
    std::wstring m_receiversLine;
    bool m_open = false;
    boost::signals2::scoped_connection m_logout;
    bool m_managerRequest = true;
    Util::AsyncContext<schedual_sms_page> m_context{this};
};
