/*
 * Collects a mobile number and the user's own name and hands them to ZqInviteUser. Show creates
 * and fills the page, OnOK sends the invitation, and Close or OnPageGone gives the page up through
 * ContactPages::ReleaseLater. OwnNameForRequests also supplies the name for the add-contact
 * window.
 */
#include "QuilloPAx/biz/Add/InviteFriendDlg.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "QuilloPAx/biz/BuddyManage/ContactTreeEvent.h"
#include "QuilloPAx/biz/BuddyManage/StripAmpersands.h"

#include <zqlib/ZqContacts.h>
#include <zqlib/ZqLogon.h>

namespace {

constexpr size_t kOwnNameWidth = 10;

// The answer to an invitation is dropped; only the result of starting it, checked in OnOK, reaches
// the user.
void ZQ_CALL Invited(_ZqAsyncArgs, _ZqReasonResult) {}

}  // namespace

// Both names are copied and cut before the record is freed. Missing fields count as empty, and
// without a record the result is empty, which OnOK then refuses until the user types a name.
std::wstring OwnNameForRequests(int32_t agent) {
    _ZqPersonalInfo* info = ZqQueryPersonalInfo(agent);
    if (!info) return {};
    const std::wstring name = TruncateToWidth(info->name ? info->name : L"", kOwnNameWidth);
    const std::wstring nickname = TruncateToWidth(info->nickname ? info->nickname : L"", kOwnNameWidth);
    ZqFreePersonalInfo(info);
    return name.empty() ? nickname : name;
}

CInviteFriendDlg& CInviteFriendDlg::Instance() {
    static CInviteFriendDlg dialog;
    return dialog;
}

HWND CInviteFriendDlg::PageWindow() const { return m_page ? m_page->get_hwnd() : nullptr; }

void CInviteFriendDlg::Show(const std::wstring& mobileNumber) {
    if (m_page) {
        m_page->bring_to_top();
        return;
    }
    m_page = ContactPages::Make<IInviteFriendPage>();
    if (!m_page) return;
    if (!m_page->create(Util::GetInstallPath() + L"\\theme\\",
                        Util::GetInstallPath() + L"\\theme\\config\\invitefriend.xml")) {
        // Left in place, the failed page would make the next Show try to raise it instead of
        // creating a new one.
        m_page.reset();
        return;
    }
    m_number = mobileNumber;
    m_page->set_mobile_number(mobileNumber);
    m_page->set_my_name(OwnNameForRequests(Util::CoreCurrentAgent()));
}

void CInviteFriendDlg::OnOK(const std::wstring& number, const std::wstring& name) {
    m_number = number;
    if (name.empty()) {
        ShowInfoMessageBox(PageWindow(), L"请输入您的名称", L"Quillo企业版");
        return;
    }
    // An empty number never reaches the core. The -5 is only compared with 0, so it leads to the
    // same box as a refused start.
    const int32_t started = number.empty() ? -5
                                           : ZqInviteUser(_ZqAsyncArgs{Util::CoreCurrentAgent(), 0, 0},
                                                          number.c_str(), name.c_str(), 0, &Invited);
    if (started != 0) {
        ShowInfoMessageBox(PageWindow(), L"错误的手机号码。", L"Quillo企业版");
        return;
    }
    Close();
}

void CInviteFriendDlg::Close() {
    if (!m_page) return;
    // Moved out first, so an OnPageGone during close() finds m_page null and doesn't release the
    // page twice.
    std::shared_ptr<IInviteFriendPage> page(std::move(m_page));
    page->close();
    ContactPages::ReleaseLater(page);
}

void CInviteFriendDlg::OnPageGone() {
    // The page may be inside its own event callback.
    if (m_page) ContactPages::ReleaseLater(std::shared_ptr<IInviteFriendPage>(std::move(m_page)));
}
