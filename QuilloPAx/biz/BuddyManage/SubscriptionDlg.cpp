/*
 * Keeps one invitation window per requester and sends the user's decision to the core. OnRequest
 * creates or raises the window, Open fills it and connects it to portrait and group changes, and
 * Accept, Ignore or OnPageGone ends it. Each of these three takes the dialog out of the registry
 * before doing anything else, so whichever comes first answers and the others find nothing. Reply
 * has to run while the page still exists, since choice, local name and group are read from it.
 */
#include "QuilloPAx/biz/BuddyManage/SubscriptionDlg.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/Add/AddGroupDlg.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "QuilloPAx/biz/BuddyManage/PersonController.h"

#include <zqlib/ZqContacts.h>

namespace {

constexpr int kRequestNotice = 1001;

using Registry = std::map<int32_t, std::shared_ptr<CSubscriptionDlg>>;

Registry& Requests() {
    static Registry requests;
    return requests;
}

// Takes the requester's dialog out of the registry (null when none).
std::shared_ptr<CSubscriptionDlg> TakeOut(int32_t requester) {
    const auto it = Requests().find(requester);
    if (it == Requests().end()) return nullptr;
    std::shared_ptr<CSubscriptionDlg> dialog = std::move(it->second);
    Requests().erase(it);
    return dialog;
}

// For core calls whose outcome is not used here.
void ZQ_CALL Ignored(_ZqAsyncArgs) {}

}  // namespace

// The texts are copied, with null becoming empty, so the dialog does not depend on the request
// after this.
CSubscriptionDlg::CSubscriptionDlg(const _ZqAddBuddyApplicationArgs& request)
    : m_agent(Util::CoreCurrentAgent()),
      m_requester(request.contactId),
      m_number(request.number ? request.number : L""),
      m_name(request.desc ? request.desc : L""),
      m_phraseId(request.phraseId),
      m_typeFlag(request.typeOne != 0) {}

CSubscriptionDlg::~CSubscriptionDlg() = default;

size_t CSubscriptionDlg::OpenCount() { return Requests().size(); }

void CSubscriptionDlg::OnRequest(const _ZqAddBuddyApplicationArgs& request) {
    // Indexing creates an empty entry for a new requester. A repeated request with its window open
    // only raises it and keeps the first request's data.
    std::shared_ptr<CSubscriptionDlg>& entry = Requests()[request.contactId];
    if (entry && entry->m_page) {
        entry->m_page->bring_to_top();
    } else {
        entry.reset(new CSubscriptionDlg(request));
        // Erasing leaves no entry without a window. The reference entry is invalid afterwards and
        // must not be used below.
        if (!entry->Open()) Requests().erase(request.contactId);
    }
    // The notice appears for every request, also when the window was only raised or failed to
    // open.
    ContactHost::PopupLadderWindow(kRequestNotice, request.desc ? request.desc : L"", L"Quillo企业版",
                                   ContactHost::NoticePortrait(request.contactId),
                                   request.number ? request.number : L"");
}

bool CSubscriptionDlg::Open() {
    m_page = ContactPages::Make<ISubscriptionPage>();
    if (!m_page) return false;
    if (!m_page->create(Util::GetInstallPath() + L"\\theme\\",
                        Util::GetInstallPath() + L"\\theme\\config\\subscription_page.xml")) {
        m_page.reset();
        return false;
    }
    m_page->set_request(m_requester, m_typeFlag);
    const int32_t requester = m_requester;
    m_groupAdded = MsgMgr::Connect(
        CONTACT_GROUP_ADDED_MSG,
        [requester](unsigned long, boost::any value) {
            // The pointer form of any_cast gives null for another type instead of throwing. The
            // new group's name becomes the selected one.
            const auto* name = boost::any_cast<std::wstring>(&value);
            const auto it = Requests().find(requester);
            if (name && it != Requests().end() && it->second->m_page) it->second->FillGroups(*name);
        },
        -1);
    FillPage();
    m_page->show();
    return true;
}

void CSubscriptionDlg::FillPage() {
    m_page->set_introduce(L"你好，我是" + m_name + L"，想要加你为Quillo好友，方便咱们联系。", m_name);
    m_page->set_title(L"来自" + m_name + L"的邀请函");
    FillGroups(std::wstring());
    CPortraitInfo info;
    const int32_t requester = m_requester;
    CPortraitController::Instance().ConnectContactPortrait(
        requester, &info,
        [this, requester](int id, const CPortraitInfo* changed) {
            // The connection can outlast the page for a moment, so m_page is tested with the id
            // and the picture.
            if (id != requester || !m_page || !changed || !changed->Usable()) return;
            m_portrait = changed->image;
            m_page->set_portrait(m_portrait);
        },
        m_portraitChanged);
    m_portrait = info.image;
    m_page->set_portrait(m_portrait);
    ZqGetContactInfo(_ZqAsyncArgs{m_agent, m_requester, 0}, m_requester, &Ignored);
}

// Names and m_groupIds are refilled together, as Reply uses the page's index into the names to
// find the id.
void CSubscriptionDlg::FillGroups(const std::wstring& selectName) {
    std::vector<std::wstring> names;
    // Only the group of id 0 would be preselected, and no user group has that id.
    const int index = ContactPages::GroupChoices(0, selectName, names, m_groupIds);
    m_page->set_groups(names, index);
}

// Choice 1 accepts and 2 refuses; anything else, or ok being false, sends ignore. The page is read
// only for choices 1 and 2, which need a page to arise.
void CSubscriptionDlg::Reply(bool ok) {
    const int choice = ok && m_page ? m_page->choice() : 0;
    int32_t decision = kIgnore;
    std::wstring localName;
    int32_t groupId = 0;
    bool block = false;
    if (choice == 1) {
        decision = kAccept;
        localName = m_page->local_name();
        const int index = m_page->group_index();
        // No selection or an index past the list leaves group id 0.
        if (index >= 0 && static_cast<size_t>(index) < m_groupIds.size()) groupId = m_groupIds[static_cast<size_t>(index)];
    } else if (choice == 2) {
        decision = kRefuse;
        block = m_page->block_selected();
    }
    // Two independent bits: blocking, which only a refusal can set, and the type flag of the
    // request.
    const int32_t options = (block ? ZQ_CONTACT_REQUEST_HIDE : 0) | (m_typeFlag ? ZQ_CONTACT_REQUEST_EXPOSE : 0);
    const _ZqAsyncArgs args{m_agent, m_requester, 0};
    ZqHandleContactRequest(args, decision, m_requester, localName.c_str(), groupId, options, &Ignored);
    // Refusing and blocking are separate calls to the core, so a blocked requester is first
    // refused.
    if (decision == kRefuse && block) ZqBlockContact(args, m_requester, L"", &Ignored);
}

void CSubscriptionDlg::ForgetPage() {
    m_groupAdded.disconnect();
    m_portraitChanged.disconnect();
    m_groupIds.clear();
    // The page may be inside its own event callback.
    if (m_page) ContactPages::ReleaseLater(std::shared_ptr<ISubscriptionPage>(std::move(m_page)));
}

void CSubscriptionDlg::ClosePage() {
    if (!m_page) return;
    // Moving the page out first makes m_page null, so handlers that run during close see no page.
    // ForgetPage then only disconnects and clears the group ids, and the local pointer carries the
    // page to its delayed release.
    std::shared_ptr<ISubscriptionPage> page(std::move(m_page));
    ForgetPage();
    page->close();
    ContactPages::ReleaseLater(page);
}

void CSubscriptionDlg::Accept(int32_t requester) {
    // Must come first: if closing the page leads to OnPageGone, that finds no entry and no second
    // answer goes out.
    const std::shared_ptr<CSubscriptionDlg> dialog = TakeOut(requester);
    if (!dialog) return;
    dialog->Reply(true);
    dialog->ClosePage();
}

void CSubscriptionDlg::Ignore(int32_t requester) {
    const std::shared_ptr<CSubscriptionDlg> dialog = TakeOut(requester);
    if (!dialog) return;
    dialog->Reply(false);
    dialog->ClosePage();
}

void CSubscriptionDlg::OnPageGone(int32_t requester) {
    const std::shared_ptr<CSubscriptionDlg> dialog = TakeOut(requester);
    if (!dialog) return;
    dialog->Reply(false);
    // The window has already ended, so the page is only let go and not closed again.
    dialog->ForgetPage();
}

// Sends no answer to any requester. The registry is emptied before the pages close, so callbacks
// cannot change the map being walked.
void CSubscriptionDlg::CloseAll() {
    Registry open;
    open.swap(Requests());
    for (auto& [requester, dialog] : open)
        if (dialog) dialog->ClosePage();
}

void CSubscriptionDlg::OpenAddGroup(int32_t requester) {
    const auto it = Requests().find(requester);
    // With the dialog or its page gone, the group dialog opens without a parent.
    const HWND parent = it != Requests().end() && it->second->m_page ? it->second->m_page->get_hwnd() : nullptr;
    CAddGroupDlg::Open(parent);
}

void CSubscriptionDlg::OpenRequesterInfo(int32_t requester) {
    CPersonController::Instance().GetOrCreatePersonal(requester);
}
