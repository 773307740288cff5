/*
 * Ties the contact trees to the login state. Login success loads the controller and then builds
 * and attaches both trees; logout and failed login share one path that removes the trees, clears
 * the controller and runs the logout closers. Calls on a tree that does not exist do nothing.
 */
#include "QuilloPAx/biz/BuddyManage/Contact.h"

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/BuddyManage/ContactPanel.h"
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTreeEvent.h"

namespace {

std::unique_ptr<CBaseTree::EventSink> MakeSink() { return std::make_unique<CContactTreeEvent>(); }

}  // namespace

CContact& CContact::Instance() {
    static CContact contact;
    return contact;
}

// Defined here, where the tree types are complete, as the unique_ptr members need.
CContact::CContact() = default;

CContact::~CContact() = default;

void CContact::RegisterHandlers() {
    m_loginConnection = MsgMgr::Connect(
        LOGIN_SUCCESS_MSG, [this](unsigned long, boost::any) { CreateTrees(); }, -1);
    m_logoutConnection = MsgMgr::Connect(
        LOGOUT_MSG, [this](unsigned long, boost::any) { OnLogout(); }, -1);
    m_failedConnection = MsgMgr::Connect(
        LOGIN_FAILED_MSG, [this](unsigned long, boost::any) { OnLogout(); }, -1);
}

void CContact::CreateTrees() {
    CContactController& controller = CContactController::Instance();
    // Loaded even without a panel, so contact lookups work with no trees.
    controller.Load();
    if (!ContactPanel::Get()) {
        ZQLOG_TRACE(L"no contact panel: no contact trees");
        return;
    }
    // A repeated login replaces the old trees; DestroyTrees would also clear the contacts just
    // loaded.
    DestroyTreesOnly();
    m_contactTree = std::make_unique<CContactTree>(&MakeSink);
    m_searchTree = std::make_unique<CContactSearchTree>(&MakeSink);
    m_contactTree->Attach(&controller);
    m_searchTree->Attach(&controller);
}

void CContact::DestroyTreesOnly() {
    if (m_contactTree) {
        m_contactTree->Detach();
        m_contactTree.reset();
    }
    if (m_searchTree) {
        m_searchTree->Detach();
        m_searchTree.reset();
    }
}

// The trees detach first, so they no longer listen when the controller is cleared.
void CContact::DestroyTrees() {
    DestroyTreesOnly();
    CContactController::Instance().Clear();
}

void CContact::OnLogout() {
    ContactHost::GroupsReloadFlag() = true;
    DestroyTrees();
    ContactHost::RunLogoutClosers();
}

void CContact::BeginEdit(const TreeItem& item, bool inMainTree) {
    // The cast gives both branches one pointer type.
    CBaseTree* tree = inMainTree ? static_cast<CBaseTree*>(m_contactTree.get()) : m_searchTree.get();
    if (tree) tree->BeginEdit(item);
}

void CContact::CollapseAllGroups() {
    if (m_contactTree) m_contactTree->CollapseAll();
}
