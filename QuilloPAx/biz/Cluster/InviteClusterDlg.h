// The windows in which a member invites contacts into a personal group, one per group: a check-box tree of the
// contacts that can be invited with a search, the receivers box and a counter (at most 32 invitees); OK sends
// them all in one ZqInviteFriends and closes the window, the answer comes as a box over the main window. Opened
// from the group tree, the main object and the group chat. UI thread only.
#pragma once

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "QuilloPAx/UI/GroupPageParts.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"
#include "QuilloPAx/biz/SchedualSms/SmsReceiverPicker.h"

#include <zqlib/ZqTypes.h>

class multicontact_invitation_page;
class TContactInfo;
class CInviteClusterDlg;

// The event sink of an invite window: the tree's, the search box's and the buttons' events go to its dialog.
class CInviteClusterEvent : public ns_quillo_ui::ievent_callback {
public:
    explicit CInviteClusterEvent(CInviteClusterDlg* dialog) : m_dialog(dialog) {}
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

private:
    CInviteClusterDlg* m_dialog;
};

class CInviteClusterDlg {
public:
    static constexpr RECT kBoxBelowTipRect{10, 416, 310, 516};

    explicit CInviteClusterDlg(int32_t groupId);
    ~CInviteClusterDlg();
    CInviteClusterDlg(const CInviteClusterDlg&) = delete;
    CInviteClusterDlg& operator=(const CInviteClusterDlg&) = delete;

    // Raises the open window, else makes it with the tree filled and the group named.
    void Show();
    void FillGroupInfo();
    // Ticks the contacts as clicks would, under the limit.
    void PreselectContacts(const std::vector<std::shared_ptr<TContactInfo>>& contacts);
    // Sends the invitees (ids ascending) and closes the window; none: a warning, the window stays.
    void Invite();
    void OpenGroupSetting();
    void Destroy();
    void OnEvent(unsigned message, WPARAM wparam, LPARAM lparam, int& result, ns_quillo_ui::icontrol* control);

    bool Matches(int32_t groupId, int32_t) const { return m_groupId == groupId; }
    multicontact_invitation_page* GetPage() const { return m_page.get(); }
    HWND GetWindowHandle() const;
    SmsReceiverPicker& Picker() { return m_picker; }

    static void ZqAsyncCallback(_ZqAsyncArgs args);

private:
    // OK, the tip, the receivers box's place and the counter after a change of the invitees.
    void OnInviteesChanged();
    void OnWindowGone();

    int32_t m_groupId;
    int32_t m_agent;
    SmsReceiverPicker m_picker;
    std::unique_ptr<multicontact_invitation_page> m_page;
    std::shared_ptr<CInviteClusterEvent> m_event;
    group_pages::window_watch m_watch;
    boost::signals2::scoped_connection m_logout;
};

// The open invite windows in opening order, at most one per group.
class CInviteClusterMessage : public ClusterDialogQueue<CInviteClusterDlg> {
public:
    static CInviteClusterMessage& Instance();

    // Raises the group's window, else opens one.
    void ShowInviteDlg(int32_t groupId);
    void PreselectContacts(int32_t groupId, const std::vector<std::shared_ptr<TContactInfo>>& contacts);
    void CloseDialog(int32_t groupId) { ClusterDialogQueue::CloseDialog(groupId, 0); }
    void RemoveDialog(int32_t groupId) { ClusterDialogQueue::RemoveDialog(groupId, 0); }
    HWND GetWindowHandle(int32_t groupId) const;
};
