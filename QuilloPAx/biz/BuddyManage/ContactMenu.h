// CContactMenu: the context menus of the contact trees. Show loads the menu file of the selection's kind through
// the menu manager, greys what the selection cannot do and adds the run-time items (the groups to move or copy a
// contact to, the personal groups to invite into); the chosen command becomes an action code that goes to the
// main object's menu handler with the selection and a group id. The selection is held as copies, so a core
// event handled while the menu is open cannot leave it pointing at a freed node. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/BaseTree.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

class CBaseController;
class CMenuManager;

class CContactMenu {
public:
    // The menu kinds, by selection.
    enum Kind : int {
        kContact = 0,   // one contact that is neither a stranger nor blocked
        kGroup = 1,     // one group node
        kStranger = 2,  // one stranger
        kNothing = 3,   // nothing selected
        kBlocked = 4,   // one blocked contact
        kSeveral = 5,   // several contacts
    };
    // The group id of a command that names none.
    static constexpr int kNoGroup = -1002;
    // The longest personal-group name an invite item shows whole; longer ones are cut and get "...".
    static constexpr size_t kInviteNameChars = 18;

    CContactMenu();
    ~CContactMenu();
    CContactMenu(const CContactMenu&) = delete;
    CContactMenu& operator=(const CContactMenu&) = delete;

    // The owner window (the tree control's), the controller whose groups the move and copy items list, and the
    // main contact tree (its expanded groups decide the fold item). Loads the contact menu once; answers 1.
    int Init(HWND owner, CBaseController* controller, CBaseTree* mainTree);
    // Forgets the menu manager, the controller and the tree (the event sink detaches).
    void Clear();
    // Builds the menu of the kind for the selection; the caller then calls TrackAtCursor.
    void Show(int kind, const TreeSelection& selection, int searchTreeFlag, int32_t statusBits);
    void TrackAtCursor();
    // The command handler of every menu key: forwards to the instance that receives commands.
    static void OnCommand(const std::wstring& id);

    // The action code of a command id and its group id: a table entry (group -1002), or MOVE, COPY or INVITE
    // followed by a group id. False for an unknown id or a malformed or out-of-range number after the prefix.
    bool ParseCommand(const std::wstring& id, int& code, int& groupId) const;
    // "name/group id" to the invite item's text and group id; false when the id part is not a number.
    static bool ParseInviteTitle(const std::wstring& title, std::wstring& text, int& groupId);

    const std::wstring& GetKey() const { return m_key; }
    const TreeSelection& GetSelection() const { return m_selection; }

private:
    void FillCommandTable();
    void Load(const wchar_t* file);
    void Grey(std::initializer_list<const wchar_t*> ids, size_t menuIndex = 0);
    void BuildGroupMenu();
    void BuildContactMenu(int32_t code);
    void BuildSeveralMenu(int32_t bits);
    void BuildGroupSubmenus();
    void BuildInviteSubmenu();
    void Command(const std::wstring& id);

    CMenuManager* m_manager = nullptr;
    CBaseController* m_controller = nullptr;
    CBaseTree* m_mainTree = nullptr;
    HWND m_owner = nullptr;
    std::map<std::wstring, int> m_commands;
    std::wstring m_key;
    int m_searchTreeFlag = 0;
    TreeSelection m_selection;
};
