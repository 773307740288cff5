// CClusterTreeMenu: the context menus of the group tree. Build loads the menu file of the selection's kind through
// the menu manager and removes or greys what the user's role in the group does not allow; the chosen command
// becomes its index in the command table and goes with the selection to the groups UI's command handler. The
// selection is held as copies (kind and shared items), so a core event handled while the menu is open never
// leaves it pointing at a freed node. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/BaseTree.h"

#include <windows.h>

#include <functional>
#include <string>

class CMenuManager;

class CClusterTreeMenu {
public:
    enum Kind : int { kGroupMenu = 0, kMemberMenu = 1, kSelfMenu = 2, kBlankMenu = 3 };
    // The index of a command id absent from the table.
    static constexpr int kUnknownCommand = 19;

    // Where chosen commands go: (index, selection).
    using CommandHandler = std::function<void(int, const TreeSelection&)>;

    CClusterTreeMenu();
    ~CClusterTreeMenu();
    CClusterTreeMenu(const CClusterTreeMenu&) = delete;
    CClusterTreeMenu& operator=(const CClusterTreeMenu&) = delete;

    // The menus' owner window; loads the group menu. False without an owner (the tree then has no menus).
    bool Create(HWND owner, CommandHandler handler);
    void Destroy();
    // Loads the kind's file and applies the role rules for the one selected node (none for the blank menu).
    void Build(int kind, const TreeSelection& selection);
    // Shows the menu built last at the cursor; the chosen command reaches the handler with these nodes.
    void Track(const TreeSelection& selection);

    static int CommandIndex(const std::wstring& id);
    const std::wstring& GetKey() const { return m_key; }
    bool IsCreated() const { return m_owner != nullptr; }

private:
    static void OnCommand(const std::wstring& id);
    void Load(const wchar_t* file);
    void ApplyGroupRules(const TreeItem& item);
    void ApplyMemberRules(const TreeItem& item);

    CMenuManager* m_manager = nullptr;
    HWND m_owner = nullptr;
    std::wstring m_key;
    TreeSelection m_selection;
    CommandHandler m_handler;
};
