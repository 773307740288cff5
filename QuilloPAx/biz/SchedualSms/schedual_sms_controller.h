// schedual_sms_controller: the logic of the scheduled-SMS wizard: receivers (SmsReceiverPicker), text, send time
// and what follows the send; it sends with ZqSetScheduleSms, reports every refusal and failure in a box over the
// wizard and hands the pending list to the scheduled-SMS manager. It lives as long as the wizard window
// (WindowBound); completions find it by the id of their context and drop results for a closed or newer wizard. A
// failed send keeps the receivers and the text, so that they can be corrected and sent again. UI thread only.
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

class schedual_sms_main_page;
class schedual_sms_select_page;
class TContactInfo;

// Hears the wizard's buttons (after the page has moved on), its end and its messages.
class WizardEvent : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::imsg_holder {
public:
    explicit WizardEvent(schedual_sms_main_page* page);
    ~WizardEvent();
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;

private:
    schedual_sms_main_page* m_page;
};

// Hears the receiver page: the search text and the tree.
class SelectEvent : public ns_quillo_ui::ievent_callback {
public:
    explicit SelectEvent(schedual_sms_select_page* page) : m_page(page) {}
    ~SelectEvent() = default;
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

private:
    schedual_sms_select_page* m_page;
};

class schedual_sms_controller : public WindowBound<schedual_sms_controller> {
public:
    schedual_sms_controller();
    ~schedual_sms_controller() override;
    schedual_sms_controller(const schedual_sms_controller&) = delete;
    schedual_sms_controller& operator=(const schedual_sms_controller&) = delete;

    // What the callers do: raise the open wizard, or open it with these contacts chosen (those it can send to).
    static void OpenOrRaise(const std::vector<std::shared_ptr<TContactInfo>>& contacts = {});

    bool ShowWizard();
    void LoadReceiverTree();
    void PreselectContacts(const std::vector<std::shared_ptr<TContactInfo>>& contacts);
    void QueryScheduleList();
    void OnWizardNext();
    void SendScheduleSms();
    void OnLogout();
    // The wizard window's end; deferred while its time dialog runs.
    void OnWizardGone();

    bool IsWizardOpen() const { return m_wizardOpen; }
    HWND WizardWindow() const;
    schedual_sms_main_page* MainPage() const { return m_mainPage.get(); }
    SmsReceiverPicker& Picker() { return m_picker; }
    intptr_t ContextId() const { return m_context.Id(); }
    // The receivers line of the text page: the names joined by ";", the user's nickname last.
    std::wstring BuildReceiverNames() const;

    static void ZQ_CALL OnSetScheduleSmsResult(_ZqAsyncArgs args, _ZqSetScheduleSmsOut out);
    static void ZQ_CALL OnWizardScheduleListResult(_ZqAsyncArgs args, _ZqGetScheduleSmsOut out);

private:
    void OnReceiversChanged();
    void ShowResultBox(const std::wstring& text);
    void ClearForNextSms();
    void CloseWizard();

    std::unique_ptr<WizardEvent> m_wizardEvent;
    std::unique_ptr<schedual_sms_main_page> m_mainPage;
    std::unique_ptr<SelectEvent> m_selectEvent;
    SmsReceiverPicker m_picker{L"SchedualSmsWizardDelMenu.xml"};
    bool m_wizardOpen = false;
    boost::signals2::scoped_connection m_logout;
    bool m_sentByWizard = false;
    // The option of the last send (0 another, 1 the list, 2 close), acted on when its result arrives.
    int m_sentOption = -1;
    bool m_closeAfterList = false;
    bool m_gonePending = false;
    Util::AsyncContext<schedual_sms_controller> m_context{this};
};
