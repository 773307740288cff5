// The windows that announce applications to join a group the user administers, one per (group, applicant): shown
// minimised and flashing with a group notice, they name the applicant and the group as links, show the note, and
// send the user's accept or refuse once with ZqHandlePGroupJoin; the answer comes back in a box. UI thread only.
#pragma once

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "QuilloPAx/UI/GroupPageParts.h"
#include "QuilloPAx/biz/Cluster/ClusterDialogEvent.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include <zqlib/ZqTypes.h>

class request_join_cluster_dlg_page;
class CApprovalClusterDlg;
using CApprovalClusterEvent = CClusterDialogEvent<CApprovalClusterDlg>;

class CApprovalClusterDlg : public std::enable_shared_from_this<CApprovalClusterDlg> {
public:
    CApprovalClusterDlg(int32_t groupId, int32_t applicantId, const std::wstring& note);
    ~CApprovalClusterDlg();
    CApprovalClusterDlg(const CApprovalClusterDlg&) = delete;
    CApprovalClusterDlg& operator=(const CApprovalClusterDlg&) = delete;

    // Raises the open window, else makes, fills and announces it.
    void Show();
    void FillInfo();
    // OK: sends the radios' decision and closes the window.
    void SubmitDecision();
    // Destroys the window without answering.
    void Destroy();
    // The sentence's links and the applicant label (clicks), OK (12) and close (13).
    void OnControlEvent(unsigned message, int control);

    bool Matches(int32_t groupId, int32_t applicantId) const {
        return m_groupId == groupId && m_applicantId == applicantId;
    }
    request_join_cluster_dlg_page* GetPage() const { return m_page.get(); }
    int32_t GetContact() const { return m_contact; }
    const std::wstring& GetNote() const { return m_note; }

    static void ZqAsyncCallback(_ZqAsyncArgs args);

private:
    void OnWindowGone();

    std::unique_ptr<request_join_cluster_dlg_page> m_page;
    int32_t m_contact = 0;
    int32_t m_groupId;
    int32_t m_agent;
    int32_t m_applicantId;
    std::wstring m_note;
    std::shared_ptr<CApprovalClusterEvent> m_event;
    group_pages::window_watch m_watch;
    boost::signals2::scoped_connection m_logout;
    boost::signals2::scoped_connection m_portrait;
};

// The open application windows in order of arrival.
class CApprovalClusterMessage : public ClusterDialogQueue<CApprovalClusterDlg> {
public:
    static CApprovalClusterMessage& Instance();

    // Raises the pair's window (its first note kept), else opens a new one.
    void AddApplication(int32_t groupId, int32_t applicantId, const std::wstring& note);
    void HandleApplication(int32_t groupId, int32_t applicantId);
};
