// schedual_sms_manager: the logic of the window that lists the user's pending scheduled SMS, 20 rows a page, with
// page links, select-all, refresh, deletion of the marked rows and the new-SMS control. List results of the
// wizard and of the group-SMS page open it; it lives as long as its window (WindowBound). Completions find it by
// the id of their context and drop results for a closed or newer window. UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <quilloui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <zqlib/ZqSms.h>

#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "WindowBound.h"

class schedual_sms_manager_page;
class schedual_sms_manager;

// One scheduled SMS as the list shows it: the core's id and the texts receivers, send time, text and type.
struct ScheduleSmsListItem {
    std::wstring id;
    std::wstring receivers, sendTime, text, type;
};
struct ScheduleSmsRow {
    ScheduleSmsListItem item;
    bool mark = false;
};

// The rows of the core's list, in its order: receivers' names joined by "; " (the user's nickname last when he is
// a receiver), the send time "yyyy-mm-dd hh:mm", the text and "普通短信" for type 0.
std::vector<ScheduleSmsListItem> BuildScheduleSmsRows(const _ZqScheduleSmsItem* entries, int32_t count);

class SSMmanagerEvent : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::imsg_holder {
public:
    explicit SSMmanagerEvent(schedual_sms_manager_page* page);
    ~SSMmanagerEvent();
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;

private:
    schedual_sms_manager_page* m_page;
};

// Hears the list's row check boxes.
class check_box_msg_handler : public ns_quillo_ui::ievent_callback {
public:
    explicit check_box_msg_handler(schedual_sms_manager_page* page) : m_page(page) {}
    ~check_box_msg_handler() = default;
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

private:
    schedual_sms_manager_page* m_page;
};

class schedual_sms_manager : public WindowBound<schedual_sms_manager> {
public:
    static constexpr int kRowsPerPage = 20;

    schedual_sms_manager();
    ~schedual_sms_manager() override;
    schedual_sms_manager(const schedual_sms_manager&) = delete;
    schedual_sms_manager& operator=(const schedual_sms_manager&) = delete;

    // Builds the window (raises it when open).
    void OpenWindow();
    // Shows the open window normally and brings it to the top.
    void Raise();
    HWND GetWindowHandle() const;
    bool IsWindowOpen() const { return m_windowOpen; }
    void SetRows(std::vector<ScheduleSmsListItem> items);
    void QueryList();
    void ShowPage(int page);
    void UpdatePages();
    void FirstPage();
    void PreviousPage();
    void NextPage();
    void LastPage();
    void ToggleSelectAll();
    void ToggleRowCheck(int listItem);
    void DeleteChecked();
    void RemoveDeletedRows();
    void OnWindowClose();
    intptr_t ContextId() const { return m_context.Id(); }

    const std::vector<ScheduleSmsRow>& Rows() const { return m_rows; }
    int CurrentPage() const { return m_currentPage; }
    int PageCount() const { return m_pageCount; }
    schedual_sms_manager_page* Page() const { return m_page.get(); }

    // A list result of the wizard or the group-SMS page: opens the window (raises the open one when raise) and
    // hands it the rows; a failure is shown over it.
    static void ShowListResult(int32_t result, const _ZqGetScheduleSmsOut& out, bool raise);
    static void ZQ_CALL OnManagerScheduleListResult(_ZqAsyncArgs args, _ZqGetScheduleSmsOut out);
    static void ZQ_CALL OnDeleteScheduleSmsResult(_ZqAsyncArgs args);

private:
    void OnLogout();
    void SetPageText();
    void EnableNavigation(bool first, bool previous, bool next, bool last);
    int ComputePageCount() const;

    std::unique_ptr<schedual_sms_manager_page> m_page;
    std::unique_ptr<check_box_msg_handler> m_checkHandler;
    std::unique_ptr<SSMmanagerEvent> m_event;
    std::vector<ScheduleSmsRow> m_rows;
    std::map<int, std::wstring> m_itemMap;
    int m_currentPage = 0;
    int m_pageCount = 1;
    std::vector<std::wstring> m_pendingDeletion;
    bool m_windowOpen = false;
    boost::signals2::scoped_connection m_logout;
    bool m_selectAll = false;
    Util::AsyncContext<schedual_sms_manager> m_context{this};
};
