#include "QuilloPAx/biz/Cluster/ApprovalInviteClusterDlg.h"

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/UI/invite_join_cluster_page.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include <zqlib/ZqContacts.h>
#include <atlimage.h>

#include <zqlib/ZqPGroup.h>

#include <array>
#include <utility>

namespace {

const wchar_t* AcceptResultText(int32_t result) {
    static constexpr std::pair<int32_t, const wchar_t*> kTexts[] = {
        {50022404, L"邀请加入的群组不存在！"},
        {50022409, L"邀请加入的群组人数已经达到上限！"},
        {50022434, L"已经是该群组成员！"},
        {50022437, L"您的已经达到了加入群数量的上限值！"},
        {50022438, L"你不是该群的被邀请者！"},
        {50022439, L"请求者关闭Quillo服务！"},
    };
    return ClusterWindows::CodeText(kTexts, result);
}

}  // namespace

CApprovalInviteClusterDlg::CApprovalInviteClusterDlg(int32_t groupId, int32_t inviterId)
    : m_groupId(groupId), m_inviterId(inviterId), m_agent(Util::CoreCurrentAgent()) {}

CApprovalInviteClusterDlg::~CApprovalInviteClusterDlg() = default;

void CApprovalInviteClusterDlg::Show() {
    const _ZqAsyncArgs request{m_agent, Util::AsyncContexts::Add(weak_from_this()), 0};
    if (ZqGetContactInfo(request, m_inviterId, &OnContactInfo) != 0) Util::AsyncContexts::Remove(request.context);
    if (m_page && m_page->get_window()) {
        ClusterWindows::Raise(m_page->get_hwnd());
        return;
    }
    const std::weak_ptr<CApprovalInviteClusterDlg> weak = weak_from_this();
    m_logout = MsgMgr::Connect(
        LOGOUT_MSG,
        [weak](unsigned long, boost::any) {
            if (const auto self = weak.lock()) self->Destroy();
        },
        -1);
    m_event = std::make_shared<CApprovalInviteClusterEvent>(this);
    auto page = std::make_unique<invite_join_cluster_page>();
    if (page->Create(Util::ResolveInstallPath(L"theme"),
                     Util::ResolveInstallPath(L"theme/config/invite_join_cluster.xml"), m_event.get(), false) != 0) {
        ZQLOG_WARNING(L"invitation window not made");
        return;
    }
    m_page = std::move(page);
    m_watch.attach(m_page->get_window(), [this] { OnWindowGone(); });
    FillInfo();
}

std::pair<std::wstring, std::wstring> CApprovalInviteClusterDlg::Texts() const {
    return {ClusterWindows::ContactText(m_agent, m_inviterId), ClusterWindows::GroupText(m_agent, m_groupId)};
}

void CApprovalInviteClusterDlg::FillInfo() {
    const auto [inviter, group] = Texts();
    if (!m_page) return;
    CPortraitInfo portrait;
    if (CPortraitController::Instance().ConnectGroupPortrait(
            m_groupId, &portrait,
            [this](int, const CPortraitInfo* info) {
                if (m_page && info && info->Usable()) m_page->set_portrait(static_cast<HBITMAP>(*info->image));
            },
            m_portrait) &&
        portrait.Usable())
        m_page->set_portrait(static_cast<HBITMAP>(*portrait.image));
    m_page->SetTexts(inviter, group);
    CCluster::Instance().ShowGroupNotice(m_groupId, inviter + L"邀请您加入群" + group + L"！", m_page->get_hwnd());
    ClusterWindows::ShowUnasked(m_page->get_window());
}

void CApprovalInviteClusterDlg::RefreshInfo() {
    if (!m_page) return;
    const auto [inviter, group] = Texts();
    m_page->SetTexts(inviter, group);
}

void CApprovalInviteClusterDlg::OnContactInfo(_ZqAsyncArgs args) {
    const std::shared_ptr<void> found = Util::AsyncContexts::Find(args.context);
    Util::AsyncContexts::Remove(args.context);
    // A dialog gone since the request was made finds nothing.
    if (found) static_cast<CApprovalInviteClusterDlg*>(found.get())->RefreshInfo();
}

void CApprovalInviteClusterDlg::Accept() {
    if (!m_page || !m_page->get_window()) return;
    ZqHandlePGroupInvite(_ZqAsyncArgs{m_agent, 0, 0}, m_groupId, m_inviterId, &ZqAsyncCallback);
    Destroy();
}

void CApprovalInviteClusterDlg::Destroy() {
    if (m_page) m_page->destroy();
}

void CApprovalInviteClusterDlg::OnControlEvent(unsigned message, int control) {
    if ((message == ns_quillo_ui::kEventPress || message == ns_quillo_ui::kEventLinkClick) &&
        control == invite_join_cluster_page::kSentence) {
        POINT cursor{};
        GetCursorPos(&cursor);
        const int link = m_page ? m_page->hit_test(cursor) : 0;
        if (link == 1) UiModules::Contacts().ShowPersonalInfo(m_inviterId);
        if (link == 2) ClusterWindows::OpenGroupDetail(m_agent, m_groupId);
        return;
    }
    if (message != ns_quillo_ui::kEventCommand) return;
    if (control == invite_join_cluster_page::kAccept)
        CApprovalInviteClusterMessage::Instance().AcceptInvitation(m_groupId, m_inviterId);
    else if (control == invite_join_cluster_page::kRefuse)
        CApprovalInviteClusterMessage::Instance().CloseDialog(m_groupId, m_inviterId);
}

void CApprovalInviteClusterDlg::OnWindowGone() {
    m_portrait.disconnect();
    m_page.reset();
    // The queue lets go of this dialog: nothing of it is touched after this line.
    CApprovalInviteClusterMessage::Instance().RemoveDialog(m_groupId, m_inviterId);
}

void CApprovalInviteClusterDlg::ZqAsyncCallback(_ZqAsyncArgs args) {
    ZQLOG_TRACE(L"fedback");
    ZQLOG_TRACE(L"%d", args.result);
    if (args.result == 0) return;
    if (const wchar_t* text = AcceptResultText(args.result)) {
        ClusterHost::ShowBox(Util::GetVisibleMainWindow(), text, CCluster::kCaption, MB_ICONINFORMATION | MB_OK);
        return;
    }
    ZQLOG_ERROR(L"邀请加入群错误 arg.status: %d", args.result);
    ClusterHost::ShowBox(Util::GetVisibleMainWindow(), L"邀请加入群错误,错误码：" + std::to_wstring(args.result),
                         CCluster::kCaption, MB_ICONWARNING | MB_OK);
}

CApprovalInviteClusterMessage& CApprovalInviteClusterMessage::Instance() {
    static CApprovalInviteClusterMessage queue;
    return queue;
}

void CApprovalInviteClusterMessage::AddInvitation(int32_t groupId, int32_t inviterId) {
    if (const auto open = Find(groupId, inviterId)) {
        open->Show();
        return;
    }
    auto dialog = std::make_shared<CApprovalInviteClusterDlg>(groupId, inviterId);
    Append(dialog);
    dialog->Show();
}

void CApprovalInviteClusterMessage::AcceptInvitation(int32_t groupId, int32_t inviterId) {
    if (const auto dialog = Find(groupId, inviterId)) dialog->Accept();
}
