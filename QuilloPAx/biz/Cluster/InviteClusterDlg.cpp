/*
 * Lets the user pick contacts for a group and sends the invitations in one request. The picker
 * holds the chosen receivers; the dialog feeds it the tree and search events and hears of changes
 * through a handler, which refreshes the button, the tip and the counter. However the window ends,
 * the watch runs OnWindowGone, which has the queue let go of the dialog. The answer therefore goes
 * to a static callback that needs no dialog.
 */
#include "QuilloPAx/biz/Cluster/InviteClusterDlg.h"

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/multicontact_invitation_page.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include <zqlib/ZqPGroup.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr int kGroupLink = 4;
constexpr int kCancel = 11;
constexpr const wchar_t* kLimitText = L"您最多只能邀请32位好友 ！";

// Unlike a table of failures only, this one lists 0 too, so a success is also told to the user.
// Null means an unlisted code.
const wchar_t* InviteResultText(int32_t result) {
    static constexpr std::pair<int32_t, const wchar_t*> kTexts[] = {
        {0, L"邀请加入群的消息已经发送成功！"},
        {50182406, L"高级群处于冻结期！！"},
        {50182433, L"发起者不是群成员！！"},
        {50182434, L"成员发起邀请时，群的验证方式为“成员不能邀请自己的好友加入群”！！"},
        {50182435, L"邀请者的身份不合法！！"},
        {50182436, L"群成员数量已达上限！！"},
        {50182522, L"超过当天邀请次数！"},
    };
    return ClusterWindows::CodeText(kTexts, result);
}

void Warn(const std::wstring& text) {
    ClusterHost::ShowBox(Util::GetVisibleMainWindow(), text, CCluster::kCaption, MB_ICONWARNING | MB_OK);
}

}  // namespace

void CInviteClusterEvent::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                                   ns_quillo_ui::icontrol* control) {
    // The window's end is heard by the dialog's watch.
    if (control != nullptr) m_dialog->OnEvent(message, wparam, lparam, result, control);
}

CInviteClusterDlg::CInviteClusterDlg(int32_t groupId)
    : m_groupId(groupId),
      m_agent(Util::CoreCurrentAgent()),
      m_picker(L"ClusterDelMenu.xml", SmsReceiverPicker::Rules{false, false, kLimitText}) {
    // The handler captures this; the picker is a member, so it doesn't outlive the dialog it
    // calls.
    m_picker.SetChangedHandler([this] { OnInviteesChanged(); });
}

CInviteClusterDlg::~CInviteClusterDlg() {
    // The picker was given the page's controls in Show and has to let go of them before the page
    // is destroyed with the members.
    m_picker.Detach();
    if (m_page && m_page->get_frame()) {
        // The frame holds the sink as a raw pointer and the watch holds a handler on this dialog.
        // Both are taken off here so that neither is called on an object that is being destroyed.
        m_page->get_frame()->get_event_source()->remove_callback(m_event.get());
        m_watch.detach(m_page->get_frame());
    }
}

HWND CInviteClusterDlg::GetWindowHandle() const {
    return ClusterWindows::PageWindow(m_page ? m_page->get_frame() : nullptr);
}

void CInviteClusterDlg::Show() {
    if (m_page) {
        ClusterWindows::Raise(GetWindowHandle());
        return;
    }
    m_logout = MsgMgr::Connect(
        LOGOUT_MSG, [this](unsigned long, boost::any) { Destroy(); }, -1);
    m_event = std::make_shared<CInviteClusterEvent>(this);
    auto page = std::make_unique<multicontact_invitation_page>();
    // On failure m_page stays null, which is how ShowInviteDlg knows to take the dialog off the
    // queue again.
    if (page->create(Util::ResolveInstallPath(L"theme"),
                     Util::ResolveInstallPath(L"theme/config/multicontact_invitation/multicontact_invitation.xml"),
                     nullptr) != 0) {
        ZQLOG_WARNING(L"invite window not made");
        return;
    }
    m_page = std::move(page);
    // The window's callbacks hear every control of it (the search box's edit too).
    m_page->get_frame()->get_event_source()->add_callback(m_event.get());
    m_watch.attach(m_page->get_frame(), [this] { OnWindowGone(); });
    // Nobody is chosen yet; OnInviteesChanged turns the button on with the first receiver and off
    // with the last.
    m_page->enable_ok(false);
    // Attach hands the picker its controls, so it comes before the call that loads the tree.
    m_picker.Attach({m_page->contact_tree, &m_page->receiver_box, m_page->control_29, GetWindowHandle()});
    m_picker.LoadReceiverTree();
    FillGroupInfo();
}

void CInviteClusterDlg::FillGroupInfo() {
    if (!m_page) return;
    m_page->set_group_text(ClusterWindows::GroupText(m_agent, m_groupId));
    // The starting text for an empty choice, 0 chosen and 32 left. After each change the picker's
    // own counter text replaces it.
    m_page->set_counter_text(L"已选中[0]人，还能再邀请[32]人");
}

void CInviteClusterDlg::PreselectContacts(const std::vector<std::shared_ptr<TContactInfo>>& contacts) {
    m_picker.Preselect(contacts);
}

void CInviteClusterDlg::OnInviteesChanged() {
    if (!m_page || !m_page->get_frame()) return;
    const bool chosen = !m_picker.Receivers().empty();
    m_page->enable_ok(chosen);
    // With the tip enabled the layout follows each change. With it disabled, only an empty choice
    // gets here, which hides the tip and puts the box back in its usual place.
    if (m_page->notice_enabled || !chosen) {
        if (m_page->notice_panel) m_page->notice_panel->show(chosen);
        // The place below the tip runs from 10 to 310 and from 416 to 516, so the box is 300 wide
        // and 100 high there.
        RECT box = chosen ? kBoxBelowTipRect : multicontact_invitation_page::kReceiverRect;
        if (m_page->receiver_box.IsWindow())
            m_page->receiver_box.SetWindowPos(nullptr, &box, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_page->set_counter_text(m_picker.CounterText());
}

void CInviteClusterDlg::OnEvent(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                                ns_quillo_ui::icontrol* control) {
    if (!m_page) return;
    // The tests go from the particular to the general: the tree gets each of its messages, the
    // search edit only its text changes, and the remaining controls are told apart by id or
    // pointer.
    if (control == m_page->contact_tree) {
        m_picker.OnTreeEvent(message, wparam, lparam, result);
    } else if (m_page->search_box && control == m_page->search_box->get_edit()) {
        if (message == ns_quillo_ui::kEventTextChanged) m_picker.SearchReceivers(control->get_text());
    } else if (control->get_id() == kGroupLink) {
        if (message == ns_quillo_ui::kEventLinkClick) OpenGroupSetting();
    } else if (message == ns_quillo_ui::kEventCommand) {
        if (control == m_page->ok_button) Invite();
        else if (control->get_id() == kCancel) CInviteClusterMessage::Instance().CloseDialog(m_groupId);
    }
}

// The settings window refuses a group without a record by itself.
void CInviteClusterDlg::OpenGroupSetting() { CCluster::Instance().ShowGroupSettings(m_groupId); }

void CInviteClusterDlg::Invite() {
    // The button is off without receivers, but the list is tested here as well, since the method
    // can be called from outside.
    std::vector<int32_t> ids = m_picker.ReceiverIds();
    if (ids.empty()) {
        Warn(L"您至少要选择一个联系人！");
        return;
    }
    std::sort(ids.begin(), ids.end());
    const int32_t started = ZqInviteFriends(_ZqAsyncArgs{Util::CoreCurrentAgent(), 0, 0}, ids.data(),
                                            static_cast<uint32_t>(ids.size()), m_groupId, L"", &ZqAsyncCallback);
    if (started != 0) ZQLOG_WARNING(L"invitation into group %d not sent: %d", m_groupId, started);
    // The answer comes later, over the main window; this window goes now.
    Destroy();
}

void CInviteClusterDlg::Destroy() {
    // m_page is kept: the window's end reaches OnWindowGone through the watch, and the page goes
    // with the dialog when the queue drops it.
    if (m_page) m_page->destroy_window();
}

void CInviteClusterDlg::OnWindowGone() {
    // Both steps touch members, so they must come before RemoveDialog, which can release the last
    // reference and destroy this object.
    m_picker.Detach();
    m_logout.disconnect();
    // The queue lets go of this dialog: nothing of it is touched after this line.
    CInviteClusterMessage::Instance().RemoveDialog(m_groupId);
}

void CInviteClusterDlg::ZqAsyncCallback(_ZqAsyncArgs args) {
    // Listed codes, success among them, come as information. Any other is logged and shown with
    // its number, so 5 ends the warning with "错误码：5".
    if (const wchar_t* text = InviteResultText(args.result)) {
        ClusterHost::ShowBox(Util::GetVisibleMainWindow(), text, CCluster::kCaption, MB_ICONINFORMATION | MB_OK);
        return;
    }
    ZQLOG_ERROR(L"邀请加入群错误 arg.status: %d", args.result);
    Warn(L"邀请加入群错误,错误码：" + std::to_wstring(args.result));
}

CInviteClusterMessage& CInviteClusterMessage::Instance() {
    static CInviteClusterMessage queue;
    return queue;
}

void CInviteClusterMessage::ShowInviteDlg(int32_t groupId) {
    // These dialogs are told apart by group alone: Matches ignores the second key, so 0 is passed
    // for it throughout.
    if (const auto open = Find(groupId, 0)) {
        open->Show();
        return;
    }
    auto dialog = std::make_shared<CInviteClusterDlg>(groupId);
    // Queued before it is shown, so that the removal by group finds it if the window ends early.
    // The local pointer keeps the object alive for the test of its page after Show, even if the
    // queue has already dropped it.
    Append(dialog);
    dialog->Show();
    if (!dialog->GetPage()) RemoveDialog(groupId);
}

void CInviteClusterMessage::PreselectContacts(int32_t groupId,
                                              const std::vector<std::shared_ptr<TContactInfo>>& contacts) {
    // Without a window for the group the contacts are dropped; nothing is opened here.
    if (const auto dialog = Find(groupId, 0)) dialog->PreselectContacts(contacts);
}

HWND CInviteClusterMessage::GetWindowHandle(int32_t groupId) const {
    const auto dialog = Find(groupId, 0);
    return dialog ? dialog->GetWindowHandle() : nullptr;
}
