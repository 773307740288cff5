/*
 * Confirms a deletion, starts it in the core and reports how it ended. SetKind must come before
 * SetItem, which picks the id by kind, and Show then leads to onOk. The completion may arrive
 * after the dialog object is gone, so it works from a static table of pending requests, keyed by
 * the context number sent with the call, and touches no member.
 */
#include "QuilloPAx/biz/Delete/DeleteNoticeDlg.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/LogFormat.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/BuddyManage/BaseTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTreeEvent.h"

#include <zqlib/ZqContacts.h>

#include <map>

namespace {

constexpr int32_t kGroupRefused = 5;
constexpr size_t kTextLimit = 255;

struct Pending {
    int kind;
    int32_t id;
};

std::map<intptr_t, Pending>& PendingTable() {
    static std::map<intptr_t, Pending> table;
    return table;
}

intptr_t AddPending(int kind, int32_t id) {
    static intptr_t next = 0;
    // Keys count up from 1 and are not reused, so a late completion cannot be taken for a newer
    // request.
    PendingTable()[++next] = {kind, id};
    return next;
}

std::wstring FailureText(int kind, int32_t code) {
    return Util::logfmt::FormatChecked(kTextLimit,
                                       kind == CDeleteNoticeDlg::kContact ? L"从组中删除联系人失败! errorid = %d"
                                                                          : L"删除组失败! errorid = %d",
                                       code);
}

}  // namespace

CDeleteNoticeDlg::CDeleteNoticeDlg() : m_agent(Util::CoreCurrentAgent()) {}

CDeleteNoticeDlg::~CDeleteNoticeDlg() = default;

void CDeleteNoticeDlg::SetKind(int kind, HWND owner) {
    m_kind = kind;
    if (kind == kContact || kind == kGroup) {
        m_layoutPath = Util::GetInstallPath() + L"\\theme\\config\\msgbox.xml";
        m_themePath = Util::GetInstallPath() + L"\\theme\\";
        m_box = std::make_unique<msgbox_dlg>(m_themePath, m_layoutPath);
    }
    m_owner = owner;
}

// A node that lacks the wanted pointer leaves the id at its earlier value, which is -1 on a new
// object.
void CDeleteNoticeDlg::SetItem(const TreeItem& item) {
    if (m_kind == kGroup && item.group) m_groupId = item.group->GetId();
    if (m_kind == kContact && item.contact) m_contactId = item.contact->GetId();
}

void CDeleteNoticeDlg::DestroyBox() { m_box.reset(); }

void CDeleteNoticeDlg::Show() {
    // Starts as a non-OK answer; the deletion goes ahead on 1 alone.
    int answer = 2;
    if (m_kind == kContact) {
        answer = Util::CZqMsgBoxController::Instance().ShowDelContactMsgBox();
    } else if (m_kind == kGroup) {
        answer = ShowOkCancelMessageBox(Util::GetVisibleMainWindow(), L"确认删除该组吗？", L"Quillo企业版");
    } else {
        ShowInfoMessageBox(Util::GetVisibleMainWindow(), L"输入参数有错误!", L"Error");
        return;
    }
    if (answer == 1) onOk();
}

HWND CDeleteNoticeDlg::ErrorOwner() const {
    ns_quillo_ui::iwindow* window = m_box ? m_box->get_window() : nullptr;
    return window ? window->get_hwnd() : nullptr;
}

void CDeleteNoticeDlg::onOk() {
    if (m_kind != kContact && m_kind != kGroup) return;
    const bool group = m_kind == kGroup;
    const int32_t id = group ? m_groupId : m_contactId;
    // Registered before the core is called, so the completion finds its entry however early it
    // comes.
    const intptr_t entry = AddPending(m_kind, id);
    const _ZqAsyncArgs args{m_agent, entry, 0};
    int32_t started = 0;
    if (group) {
        ZQLOG_MESSAGE(L"delete group ，id：%d ", id);
        started = ZqDelContactGroup(args, id, 0, &CDeleteNoticeDlg::OnDeleteCompleted);
    } else {
        ZQLOG_MESSAGE(L"delete contact ，id：%d ", id);
        started = ZqDelContact(args, id, &CDeleteNoticeDlg::OnDeleteCompleted);
    }
    if (started == 0) return;
    // A refused start never completes: its entry goes now and the user sees why.
    PendingTable().erase(entry);
    // This code gets its own wording and applies to groups only; the same number for a contact
    // falls through to the general text with the code in it.
    if (group && started == kGroupRefused)
        ShowInfoMessageBox(ErrorOwner(), L"不允许删除“我的好友”组！", L"提示");
    else
        ShowInfoMessageBox(group ? ErrorOwner() : Util::GetVisibleMainWindow(), FailureText(m_kind, started), L"提示");
}

void CDeleteNoticeDlg::OnDeleteCompleted(_ZqAsyncArgs args) {
    const auto it = PendingTable().find(args.context);
    // An unknown context is dropped without a box, which also makes a second completion for the
    // same entry harmless.
    if (it == PendingTable().end()) return;
    // Copied and erased before anything is announced: the notification's handlers or the box's
    // message loop may start or finish other deletions and change the table.
    const Pending pending = it->second;
    PendingTable().erase(it);
    // Only a contact's success is announced from here; a group's success passes both tests and
    // ends silently.
    if (pending.kind == kContact && args.result == 0) {
        MsgMgr::Notify(DELETE_NOTICE_DONE_MSG, boost::any(static_cast<int>(pending.id)), false);
        return;
    }
    if (args.result != 0) ShowInfoMessageBox(Util::GetVisibleMainWindow(), FailureText(pending.kind, args.result), L"提示");
}

size_t CDeleteNoticeDlg::PendingCount() { return PendingTable().size(); }
