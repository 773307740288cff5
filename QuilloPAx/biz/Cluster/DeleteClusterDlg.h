// CDeleteClusterDlg: the second step of deleting a group the user owns: a modal window whose delete button works
// only while its confirmation is ticked; delete sends ZqDeletePGroup and closes the window, and the answer comes
// later as a warning or as a notice naming the group of that request. One window at a time. UI thread only.
#pragma once

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "QuilloPAx/biz/Cluster/ClusterDialogEvent.h"

#include <zqlib/ZqTypes.h>

class del_cluster_dlg_page;
class CDeleteClusterDlg;
using CDeleteClusterEvent = CClusterDialogEvent<CDeleteClusterDlg>;

class CDeleteClusterDlg {
public:
    static CDeleteClusterDlg& Instance();

    CDeleteClusterDlg();
    ~CDeleteClusterDlg();
    CDeleteClusterDlg(const CDeleteClusterDlg&) = delete;
    CDeleteClusterDlg& operator=(const CDeleteClusterDlg&) = delete;

    // Runs the window over parent until it closes; nothing while one is open.
    void Show(HWND parent, int32_t groupId, uint32_t number, const std::wstring& name);
    // The delete button: sends the request and closes the window.
    void Delete();
    void Close();
    // Delete (5) and cancel (6).
    void OnControlEvent(unsigned message, int control);

    del_cluster_dlg_page* GetPage() const { return m_page.get(); }
    // Requests sent and not answered yet.
    size_t PendingCount() const { return m_pending.size(); }
    // Forgets the requests in flight (logout): their answers then show nothing.
    void ForgetRequests() { m_pending.clear(); }

    static void ZqAsyncCallback(_ZqAsyncArgs args);

private:
    struct PendingDelete;

    int32_t m_agent = 0;
    int32_t m_groupId = 0;
    std::wstring m_text;
    std::shared_ptr<CDeleteClusterEvent> m_event;
    std::unique_ptr<del_cluster_dlg_page> m_page;
    std::set<std::shared_ptr<PendingDelete>> m_pending;
    boost::signals2::scoped_connection m_logout;
};
