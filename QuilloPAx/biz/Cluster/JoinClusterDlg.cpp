/*
 * Shows the card of one group and sends the user's application to join it. Show keeps the group's
 * uri and name for Apply, builds the page and has FillInfo write the card into it. Apply sends the
 * request and closes the window, so the answer is handled by a static callback, which is silent on
 * success. The portrait may come after the window is shown; its connection is cut on both ways
 * out, Close and OnWindowGone.
 */
#include "QuilloPAx/biz/Cluster/JoinClusterDlg.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/UI/group_search_join_page.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include <zqlib/ZqPGroup.h>

#include <atlimage.h>

#include <array>
#include <utility>

namespace {

constexpr int kCancelButton = 16, kJoinButton = 18;

// Success isn't listed because the callback returns before asking. Null marks a code without a
// text, which is then reported by number.
const wchar_t* JoinResultText(int32_t result) {
    static constexpr std::pair<int32_t, const wchar_t*> kTexts[] = {
        {50082403, L"群组状态是禁用状态！"},
        {50082404, L"要申请的群组不存在！！"},
        {50082406, L"高级群处于冻结期！"},
        {50082409, L"您已经达到了加入群数量的上限值！"},
        {50082461, L"您已经是该群组成员！"},
        {50082520, L"您要加入的群组人数已经达到上限！"},
        {50082521, L"该群设置为拒绝所有加入申请，您不能加入！"},
        {50082522, L"超过当天重新申请次数！"},
    };
    return ClusterWindows::CodeText(kTexts, result);
}

}  // namespace

CJoinClusterDlg& CJoinClusterDlg::Instance() {
    static CJoinClusterDlg dialog;
    return dialog;
}

CJoinClusterDlg::CJoinClusterDlg() = default;

CJoinClusterDlg::~CJoinClusterDlg() = default;

std::wstring CJoinClusterDlg::PolicyNote(uint8_t policy) { return L"注: " + Util::GetJoinPolicyText(policy); }

void CJoinClusterDlg::Show(const JoinClusterInfo& info) {
    if (m_page) {
        HWND window = ClusterWindows::PageWindow(m_page->get_window());
        // The uri tells whether the open card is for the same group. Raising also needs a window
        // handle; without one even the same card is closed and built anew.
        if (info.uri == m_uri && window) {
            ClusterWindows::Raise(window);
            return;
        }
        // Another group's card replaces the open window.
        Close();
    }
    m_logout = MsgMgr::Connect(
        LOGOUT_MSG, [this](unsigned long, boost::any) { Close(); }, -1);
    // The page receives the raw pointer only, so the sink is kept here. It is replaced only after
    // an open page has been closed above.
    m_event = std::make_shared<CJoinClusterEvent>(this);
    // Copied from info, because Apply runs later, from the button, when the caller's struct may be
    // gone.
    m_portraitUrl = info.portraitUrl;
    m_uri = info.uri;
    m_groupId = info.groupId;
    m_name = info.name;
    // The message edit shows for the policies that ask for verification.
    const bool verify = info.policy != 1 && info.policy != 2;
    auto page = std::make_unique<group_search_join_page>();
    if (page->create(Util::ResolveInstallPath(L"theme"),
                     Util::ResolveInstallPath(L"theme/config/group_search/group_search_join.xml"), m_event.get(),
                     info.owner, verify) != 0) {
        ZQLOG_WARNING(L"join window not made");
        return;
    }
    m_page = std::move(page);
    // Set only once m_page holds the page, because OnWindowGone clears that member.
    m_watch.attach(m_page->get_window(), [this] { OnWindowGone(); });
    FillInfo(info);
    // Shown after FillInfo, so the window doesn't appear with an empty card.
    m_page->get_window()->show(SW_SHOW, ns_quillo_ui::kShowActivate);
}

void CJoinClusterDlg::FillInfo(const JoinClusterInfo& info) {
    // A portrait returned at once is set directly. Otherwise the handler sets it when the bitmap
    // arrives, and it tests m_page because the window may have gone by then. m_portrait is passed
    // along so that Close can cut the handler off.
    if (const std::shared_ptr<CImage> portrait = ClusterWindows::GroupPortrait(
            info.uri, info.portraitUrl, info.groupId,
            [this](HBITMAP arrived) {
                if (m_page) m_page->set_portrait(arrived);
            },
            m_portrait))
        m_page->set_portrait(static_cast<HBITMAP>(*portrait));
    const std::wstring category = ClusterWindows::CategoryText(info.category);
    m_page->set_name(info.name);
    m_page->set_number(info.number);
    m_page->set_category(category);
    m_page->set_member_count(info.memberCount);
    m_page->set_note(info.note);
    m_page->set_introduction(info.introduce);
    m_page->set_caption(L"申请加入群 -" + info.name);
}

void CJoinClusterDlg::Apply() {
    // Without a uri there is no group to name in the request, so nothing is sent and the window
    // stays.
    if (!m_page || m_uri.empty()) return;
    // Read while the page exists, as Close below destroys it. The local string also has to outlive
    // the call, which gets a pointer to its text.
    const std::wstring message = m_page->get_verification();
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), 0, 0};
    if (const int32_t refused = ZqApplyJoinPGroup(args, m_uri.c_str(), message.c_str(), m_name.c_str(),
                                                  &ZqAsyncCallback);
        refused != 0)
        ZqAsyncCallback(_ZqAsyncArgs{args.agent, 0, refused});
    // Closes whether the request was taken or refused. A refusal has by then been reported by the
    // callback, called directly above.
    Close();
}

void CJoinClusterDlg::Close() {
    // Done before the test of the page, so the portrait handler is cut off even when no window is
    // open.
    m_portrait.disconnect();
    if (!m_page) return;
    // Moving the page out makes the dialog count as closed at once, and detaching the watch keeps
    // OnWindowGone from running for a window that is closed here.
    std::unique_ptr<group_search_join_page> page = std::move(m_page);
    m_watch.detach(page->get_window());
    page->close();
}

void CJoinClusterDlg::OnControlEvent(unsigned message, int control) {
    if (message != ns_quillo_ui::kEventCommand) return;
    if (control == kCancelButton) Close();
    if (control == kJoinButton) Apply();
}

void CJoinClusterDlg::OnWindowGone() {
    // The window ended by itself: the portrait handler is cut off before the page it would write
    // to is freed.
    m_portrait.disconnect();
    m_page.reset();
}

void CJoinClusterDlg::ZqAsyncCallback(_ZqAsyncArgs args) {
    if (args.result == 0) return;
    // Code 50082461, for example, has a text and is shown as information. An unlisted code is
    // logged and comes as a warning that carries the number.
    if (const wchar_t* text = JoinResultText(args.result)) {
        ClusterHost::ShowBox(nullptr, text, CCluster::kCaption, MB_ICONINFORMATION | MB_OK);
        return;
    }
    ZQLOG_ERROR(L"申请加入群错误 arg.status: %d", args.result);
    ClusterHost::ShowBox(Util::GetVisibleMainWindow(), L"申请加入群错误,错误码：" + std::to_wstring(args.result),
                         CCluster::kCaption, MB_ICONWARNING | MB_OK);
}
