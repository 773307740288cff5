/*
 * Takes the last confirmation for deleting a group and reports the outcome after the window is
 * gone. Show blocks in the page's modal run; Delete, called from inside that run, sends the
 * request and ends it. The answer may come when the members already describe another group, so
 * each request has a record of its own, found again through its context. m_pending decides which
 * answers still count.
 */
#include "QuilloPAx/biz/Cluster/DeleteClusterDlg.h"

#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/del_cluster_dlg_page.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"

#include <zqlib/ZqPGroup.h>

#include <algorithm>

// What the answer of one delete request needs: its group and the text naming it.
struct CDeleteClusterDlg::PendingDelete {
    int32_t groupId;
    std::wstring text;
};

CDeleteClusterDlg& CDeleteClusterDlg::Instance() {
    static CDeleteClusterDlg dialog;
    return dialog;
}

CDeleteClusterDlg::CDeleteClusterDlg() = default;

CDeleteClusterDlg::~CDeleteClusterDlg() = default;

void CDeleteClusterDlg::Show(HWND parent, int32_t groupId, uint32_t number, const std::wstring& name) {
    if (m_page) return;
    // Kept from the opening, so the request goes out under the agent for which the window was
    // shown.
    m_agent = Util::CoreCurrentAgent();
    m_groupId = groupId;
    // Name Team with number 1234 gives "Team（1234）", used in the window and later in the notice.
    m_text = name + L"（" + std::to_wstring(number) + L"）";
    m_logout = MsgMgr::Connect(
        LOGOUT_MSG, [this](unsigned long, boost::any) { Close(); }, -1);
    m_event = std::make_shared<CDeleteClusterEvent>(this);
    m_page = std::make_unique<del_cluster_dlg_page>();
    if (m_page->Create(parent, Util::ResolveInstallPath(L"theme"),
                       Util::ResolveInstallPath(L"theme/config/del_cluster_dlg.xml"), m_event.get(), m_text) < 0)
        ZQLOG_WARNING(L"delete-group window not made");
    // The modal run is over: the window is gone.
    m_page.reset();
}

void CDeleteClusterDlg::Delete() {
    if (!m_page || !m_page->get_window()) return;
    // A copy, because the next Show overwrites m_groupId and m_text while this request may still
    // be waiting.
    auto pending = std::make_shared<PendingDelete>(PendingDelete{m_groupId, m_text});
    // Has to precede the send: an immediate refusal runs the callback inside this method, and it
    // would ignore a record that isn't in the set.
    m_pending.insert(pending);
    const _ZqAsyncArgs args{m_agent, Util::AsyncContexts::Add(pending), 0};
    // A request the core refuses at once reports its failure as its answer would.
    if (const int32_t refused = ZqDeletePGroup(args, m_groupId, &ZqAsyncCallback); refused != 0)
        ZqAsyncCallback(_ZqAsyncArgs{args.agent, args.context, refused});
    Close();
}

void CDeleteClusterDlg::Close() {
    // Only ends the window. The page is still running its modal Create under Show, which frees it
    // once that returns; a reset here would delete it in the middle of its own call.
    if (m_page) m_page->destroy();
}

void CDeleteClusterDlg::OnControlEvent(unsigned message, int control) {
    if (message != ns_quillo_ui::kEventCommand) return;
    if (control == 5) Delete();
    if (control == 6) Close();
}

void CDeleteClusterDlg::ZqAsyncCallback(_ZqAsyncArgs args) {
    CDeleteClusterDlg& self = Instance();
    // Fetched before the context is removed; the shared pointer keeps the record alive for the
    // comparison below.
    const std::shared_ptr<void> found = Util::AsyncContexts::Find(args.context);
    Util::AsyncContexts::Remove(args.context);
    const auto pending = std::find_if(self.m_pending.begin(), self.m_pending.end(),
                                      [&](const std::shared_ptr<PendingDelete>& p) { return p.get() == found.get(); });
    // A request forgotten at logout finds nothing.
    if (!found || pending == self.m_pending.end()) return;
    // Copied out first, since erasing the entry invalidates the iterator.
    const PendingDelete request = **pending;
    self.m_pending.erase(pending);
    if (args.result != 0) {
        ClusterHost::ShowBox(Util::GetVisibleMainWindow(), L"删除群失败！！", CCluster::kCaption,
                             MB_ICONWARNING | MB_OK);
        return;
    }
    const std::wstring text = L"群" + request.text + L"已经成功删除！";
    CCluster::Instance().ShowGroupNotice(request.groupId, text, ClusterHost::ShowNotice(text, CCluster::kCaption));
}
