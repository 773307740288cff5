/*
 * Asks for a group name in a modal window and has the core create the group. Open blocks inside
 * Show while the page runs; onOK and onCancel are called during that time and only ask the page to
 * close, after which Show drops the page and Open the instance. The answer may arrive after that,
 * so pending names are kept in Requests, outside the instance, and OnAddGroupCompleted is static.
 */
#include "QuilloPAx/biz/Add/AddGroupDlg.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/LogFormat.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "QuilloPAx/biz/BuddyManage/ContactTreeEvent.h"
#include "QuilloPAx/biz/BuddyManage/TrimSpaces.h"

#include <zqlib/ZqContacts.h>

#include <map>
#include <string>

namespace {

constexpr int32_t kDuplicateName = 1;
constexpr int32_t kNameTooLong = 3;
constexpr int32_t kTooManyGroups = 22212000 + 520;

// A pointer in place of a plain static object, so the instance can be deleted and made anew.
std::unique_ptr<CAddGroupDlg>& Slot() {
    static std::unique_ptr<CAddGroupDlg> slot;
    return slot;
}

// The names of the requests in flight, by context.
std::map<intptr_t, std::wstring>& Requests() {
    static std::map<intptr_t, std::wstring> requests;
    return requests;
}

void Warn(HWND owner, const std::wstring& text) { ShowInfoMessageBox(owner, text, L"警告"); }

}  // namespace

CAddGroupDlg::CAddGroupDlg() : m_agent(Util::CoreCurrentAgent()) {}

CAddGroupDlg::~CAddGroupDlg() = default;

CAddGroupDlg& CAddGroupDlg::Instance() {
    if (!Slot()) Slot().reset(new CAddGroupDlg());
    return *Slot();
}

bool CAddGroupDlg::Exists() { return Slot() != nullptr; }

void CAddGroupDlg::Destroy() {
    if (!Slot()) return;
    Slot()->onCancel();
    Slot().reset();
}

// The first call stays in Show until the window closes and then deletes the instance. A nested
// call must return without Destroy, because the outer Show is still running on that same object.
void CAddGroupDlg::Open(HWND parent) {
    if (Exists() && Instance().IsShowing()) {
        Instance().Show(parent);
        return;
    }
    Instance().Show(parent);
    Destroy();
}

void CAddGroupDlg::CloseAtLogout() {
    if (!Exists()) return;
    // While the window shows, Show is on the stack, so the instance may only be told to close; the
    // waiting Open deletes it.
    if (Instance().IsShowing())
        Instance().onCancel();
    else
        Destroy();
}

HWND CAddGroupDlg::PageWindow() const { return m_page ? m_page->get_hwnd() : nullptr; }

void CAddGroupDlg::Show(HWND parent) {
    if (m_page) {
        m_page->bring_to_top();
        return;
    }
    m_page = ContactPages::Make<IAddGroupPage>();
    if (!m_page) return;
    m_agent = Util::CoreCurrentAgent();
    // Set before create, as the page's events and any nested Open run inside that call.
    m_showing = true;
    const std::wstring theme = Util::GetInstallPath() + L"\\theme\\";
    // Modal: returns once the window has closed.
    m_page->create(parent, theme, Util::GetInstallPath() + L"\\theme\\config\\addgroup.xml");
    m_showing = false;
    m_page.reset();
}

void CAddGroupDlg::onOK() {
    if (!m_page) return;
    std::wstring name = m_page->name_text();
    TrimRightSpaces(name);
    TrimLeftSpaces(name);
    if (name.empty()) {
        Warn(PageWindow(), L"请输入组名称。");
        return;
    }
    // Compared after trimming, so spaces around a default group's name don't get it through.
    if (name == L"陌生人" || name == L"联系人" || name == L"黑名单") {
        Warn(PageWindow(), L"不能添加和系统默认组名称相同的组。");
        return;
    }
    // Static, so contexts stay unique across instances and a late answer finds the name of its own
    // request.
    static intptr_t next = 0;
    const intptr_t context = ++next;
    // Entered before the call so the completion can find it; a request that didn't start is taken
    // out again, since nothing else would remove it.
    Requests()[context] = name;
    const int32_t started =
        ZqAddContactGroup(_ZqAsyncArgs{m_agent, context, 0}, name.c_str(), &CAddGroupDlg::OnAddGroupCompleted);
    if (started != 0) Requests().erase(context);
    if (started == kNameTooLong) {
        Warn(PageWindow(), L"组名长度超过限制。");
        return;
    }
    if (started == kDuplicateName) {
        Warn(PageWindow(), L"已有相同名称的组。");
        return;
    }
    if (started != 0) {
        // Nothing was sent and no answer will come: the window stays.
        Warn(PageWindow(), Util::logfmt::FormatChecked(255, L"errorid = %d", started));
        return;
    }
    onCancel();
}

void CAddGroupDlg::onCancel() {
    if (m_page) m_page->close();
}

void CAddGroupDlg::OnPageGone() { ZQLOG_TRACE(L"add-group window gone"); }

void CAddGroupDlg::OnAddGroupCompleted(_ZqAsyncArgs args) {
    const auto it = Requests().find(args.context);
    if (it == Requests().end()) return;
    // Copied because erasing the entry destroys the string it refers to.
    const std::wstring name = it->second;
    Requests().erase(it);
    if (args.result == 0) {
        MsgMgr::Notify(CONTACT_GROUP_ADDED_MSG, boost::any(name), false);
        return;
    }
    // The window has often closed by now; the box then has no owner.
    const HWND owner = Exists() ? Instance().PageWindow() : nullptr;
    if (args.result == kTooManyGroups)
        Warn(owner, L"已达到最大组数。");
    else
        Warn(owner, Util::logfmt::FormatChecked(255, L"errorid = %d", args.result));
}

size_t CAddGroupDlg::PendingCount() { return Requests().size(); }
