#include "QuilloPAx/biz/Cluster/ApprovalClusterDlg.h"

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/UI/request_join_cluster_dlg_page.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include <atlimage.h>

#include <zqlib/ZqPGroup.h>

#include <array>
#include <utility>

namespace {

const wchar_t* VerdictText(int32_t result) {
    static constexpr std::pair<int32_t, const wchar_t*> kTexts[] = {
        {50212403, L"群组被禁用！"},
        {50212404, L"此用户可能已经退出了该群！"},
        {50212406, L"高级群处于冻结期！"},
        {50212409, L"群组成员数量达到上限！"},
        {50212410, L"申请用户关闭服务或销户！"},
        {50212431, L"审批者不是管理员！"},
        {50212432, L"申请已经被审批！"},
    };
    return ClusterWindows::CodeText(kTexts, result);
}

}  // namespace

CApprovalClusterDlg::CApprovalClusterDlg(int32_t groupId, int32_t applicantId, const std::wstring& note)
    : m_groupId(groupId), m_agent(Util::CoreCurrentAgent()), m_applicantId(applicantId), m_note(note) {}

CApprovalClusterDlg::~CApprovalClusterDlg() = default;

void CApprovalClusterDlg::Show() {
    if (m_page && m_page->get_window()) {
        ClusterWindows::Raise(m_page->get_hwnd());
        return;
    }
    const std::weak_ptr<CApprovalClusterDlg> weak = weak_from_this();
    m_logout = MsgMgr::Connect(
        LOGOUT_MSG,
        [weak](unsigned long, boost::any) {
            if (const auto self = weak.lock()) self->Destroy();
        },
        -1);
    m_event = std::make_shared<CApprovalClusterEvent>(this);
    auto page = std::make_unique<request_join_cluster_dlg_page>();
    if (page->Create(Util::ResolveInstallPath(L"theme"),
                     Util::ResolveInstallPath(L"theme/config/request_join_cluster_dlg.xml"), m_event.get(),
                     false) != 0) {
        ZQLOG_WARNING(L"join request window not made");
        return;
    }
    m_page = std::move(page);
    m_watch.attach(m_page->get_window(), [this] { OnWindowGone(); });
    FillInfo();
}

void CApprovalClusterDlg::FillInfo() {
    m_contact = ZqFindOrCreateContactByPGMember(m_agent, m_applicantId);
    const std::wstring applicant = ClusterWindows::ContactText(m_agent, m_contact);
    const std::wstring group = ClusterWindows::GroupText(m_agent, m_groupId);
    if (!m_page) return;
    CPortraitInfo portrait;
    if (CPortraitController::Instance().ConnectContactPortrait(
            m_contact, &portrait,
            [this](int, const CPortraitInfo* info) {
                if (m_page && info && info->Usable()) m_page->set_portrait(static_cast<HBITMAP>(*info->image));
            },
            m_portrait) &&
        portrait.Usable())
        m_page->set_portrait(static_cast<HBITMAP>(*portrait.image));
    m_page->SetTexts(applicant, group, applicant, m_note);
    m_page->SetAccept(true);
    ClusterWindows::ShowUnasked(m_page->get_window());
    CCluster::Instance().ShowGroupNotice(m_groupId, L"Quillo用户" + applicant + L"申请加入群" + group,
                                         m_page->get_hwnd());
}

void CApprovalClusterDlg::SubmitDecision() {
    if (!m_page || !m_page->get_window()) return;
    const int32_t decision = m_page->GetDecision();
    const _ZqAsyncArgs args{m_agent, 0, 0};
    if (const int32_t refused =
            ZqHandlePGroupJoin(args, m_groupId, m_applicantId, decision, 0, &CApprovalClusterDlg::ZqAsyncCallback);
        refused != 0)
        ClusterHost::ShowBox(nullptr, refused == -15 ? L"此用户可能已经退出了该群！" : L"管理员审批用户失败！",
                             CCluster::kCaption, MB_ICONINFORMATION | MB_OK);
    Destroy();
}

void CApprovalClusterDlg::Destroy() {
    if (m_page) m_page->destroy();
}

void CApprovalClusterDlg::OnControlEvent(unsigned message, int control) {
    const bool textClick = message == ns_quillo_ui::kEventPress || message == ns_quillo_ui::kEventLinkClick;
    if (textClick && (control == request_join_cluster_dlg_page::kSentence ||
                      control == request_join_cluster_dlg_page::kLabel)) {
        POINT cursor{};
        GetCursorPos(&cursor);
        const int link = control == request_join_cluster_dlg_page::kLabel ? 1 : m_page ? m_page->hit_test(cursor) : 0;
        if (link == 1) UiModules::Contacts().ShowPersonalInfo(m_contact);
        if (link == 2) ClusterWindows::OpenGroupDetail(m_agent, m_groupId);
        return;
    }
    if (message != ns_quillo_ui::kEventCommand) return;
    if (control == request_join_cluster_dlg_page::kOk)
        CApprovalClusterMessage::Instance().HandleApplication(m_groupId, m_applicantId);
    else if (control == request_join_cluster_dlg_page::kClose)
        CApprovalClusterMessage::Instance().CloseDialog(m_groupId, m_applicantId);
}

void CApprovalClusterDlg::OnWindowGone() {
    m_portrait.disconnect();
    m_page.reset();
    // The queue lets go of this dialog: nothing of it is touched after this line.
    CApprovalClusterMessage::Instance().RemoveDialog(m_groupId, m_applicantId);
}

void CApprovalClusterDlg::ZqAsyncCallback(_ZqAsyncArgs args) {
    ZQLOG_TRACE(L"fedback");
    if (args.result == 0) return;
    if (const wchar_t* text = VerdictText(args.result)) {
        ClusterHost::ShowBox(Util::GetVisibleMainWindow(), text, CCluster::kCaption, MB_ICONINFORMATION | MB_OK);
        return;
    }
    ClusterHost::ShowBox(Util::GetVisibleMainWindow(), L"审批加入群错误！！", CCluster::kCaption,
                         MB_ICONWARNING | MB_OK);
}

CApprovalClusterMessage& CApprovalClusterMessage::Instance() {
    static CApprovalClusterMessage queue;
    return queue;
}

void CApprovalClusterMessage::AddApplication(int32_t groupId, int32_t applicantId, const std::wstring& note) {
    if (const auto open = Find(groupId, applicantId)) {
        open->Show();
        return;
    }
    auto dialog = std::make_shared<CApprovalClusterDlg>(groupId, applicantId, note);
    Append(dialog);
    dialog->Show();
}

void CApprovalClusterMessage::HandleApplication(int32_t groupId, int32_t applicantId) {
    if (const auto dialog = Find(groupId, applicantId)) dialog->SubmitDecision();
}
