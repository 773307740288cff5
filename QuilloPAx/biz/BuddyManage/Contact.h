// CContact: the root of the contacts UI. At a successful login it loads the contact controller and builds the
// main contact tree and the search tree in the main panel; at logout or a failed login it tears them down and
// closes the contact dialogs. The control shell reaches it through the contacts module (UiModules.h). The trees
// exist only while a panel is registered. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/TreeItem.h"

#include <boost/signals2/connection.hpp>

#include <memory>

class CBaseTree;
class CContactTree;
class CContactSearchTree;

class CContact {
public:
    static CContact& Instance();

    CContact();
    virtual ~CContact();
    CContact(const CContact&) = delete;
    CContact& operator=(const CContact&) = delete;

    // Connects the login-success handler (1020) and the logout handler (1040 and 1030), at the back.
    void RegisterHandlers();
    // Loads the controller and builds both trees, which fill themselves as they subscribe.
    void CreateTrees();
    // Detaches and deletes the trees that exist, then clears the controller.
    void DestroyTrees();
    // Starts the in-place rename of the item's node in the main tree (true) or the search tree.
    void BeginEdit(const TreeItem& item, bool inMainTree);
    // Collapses every root node of the main tree.
    void CollapseAllGroups();

    CContactTree* GetContactTree() const { return m_contactTree.get(); }
    CContactSearchTree* GetSearchTree() const { return m_searchTree.get(); }

private:
    void OnLogout();
    void DestroyTreesOnly();

    std::unique_ptr<CContactTree> m_contactTree;
    std::unique_ptr<CContactSearchTree> m_searchTree;
    boost::signals2::scoped_connection m_loginConnection;
    boost::signals2::scoped_connection m_logoutConnection;
    boost::signals2::scoped_connection m_failedConnection;
};
