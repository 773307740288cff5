// The windows that announce invitations into a group, one per (group, inviter): shown minimised and flashing with
// a group notice, they name the inviter and the group as links; accept answers the core with
// ZqHandlePGroupInvite, refuse only closes the window. UI thread only.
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

class invite_join_cluster_page;
class CApprovalInviteClusterDlg;
using CApprovalInviteClusterEvent = CClusterDialogEvent<CApprovalInviteClusterDlg>;

class CApprovalInviteClusterDlg : public std::enable_shared_from_this<CApprovalInviteClusterDlg> {
public:
    CApprovalInviteClusterDlg(int32_t groupId, int32_t inviterId);
    ~CApprovalInviteClusterDlg();
    CApprovalInviteClusterDlg(const CApprovalInviteClusterDlg&) = delete;
    CApprovalInviteClusterDlg& operator=(const CApprovalInviteClusterDlg&) = delete;

    // Asks the core for the inviter's information (its answer refreshes the texts) and raises the open window,
    // else makes, fills and announces it.
    void Show();
    void FillInfo();
    void RefreshInfo();
    // Accept: answers the core and closes the window.
    void Accept();
    void Destroy();
    // The sentence's links (clicks), accept (4) and refuse (5).
    void OnControlEvent(unsigned message, int control);

    bool Matches(int32_t groupId, int32_t inviterId) const { return m_groupId == groupId && m_inviterId == inviterId; }
    invite_join_cluster_page* GetPage() const { return m_page.get(); }

    // The completion of ZqGetContactInfo; its context names the dialog in the registry of asynchronous contexts.
    static void OnContactInfo(_ZqAsyncArgs args);
    static void ZqAsyncCallback(_ZqAsyncArgs args);

private:
    // The two texts of the sentence.
    std::pair<std::wstring, std::wstring> Texts() const;
    void OnWindowGone();

    std::unique_ptr<invite_join_cluster_page> m_page;
    int32_t m_groupId;
    int32_t m_inviterId;
    int32_t m_agent;
    std::shared_ptr<CApprovalInviteClusterEvent> m_event;
    group_pages::window_watch m_watch;
    boost::signals2::scoped_connection m_logout;
    boost::signals2::scoped_connection m_portrait;
};

// The open invitation windows in order of arrival.
class CApprovalInviteClusterMessage : public ClusterDialogQueue<CApprovalInviteClusterDlg> {
public:
    static CApprovalInviteClusterMessage& Instance();

    // Shows the pair's window again, else opens a new one.
    void AddInvitation(int32_t groupId, int32_t inviterId);
    void AcceptInvitation(int32_t groupId, int32_t inviterId);
};
