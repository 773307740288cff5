// CClusterTreeEvent: the event sink of the group tree. A click deselects a pending or gone group; a right click
// shows the blank, group, member or self menu of the selection (none for several nodes or a member the core no
// longer knows); a double click or the activate key joins a pending group again, opens a group's chat, the user's
// own settings or a chat with a member; a finished label edit sends the user's new nickname in that group.
// Commands go to the groups UI's root with copies of the selected nodes. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/BaseTree.h"
#include "QuilloPAx/biz/Cluster/ClusterTreeMenu.h"

#include <zqlib/ZqTypes.h>

class CClusterTreeEvent : public CBaseTree::EventSink {
public:
    CClusterTreeEvent();
    ~CClusterTreeEvent() override;

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    // Keeps the tree and creates the menus' owner.
    void Attach(CBaseTree* tree) override;
    void Detach() override;

    // The result of a nickname change.
    static void OnNicknameResult(_ZqAsyncArgs args);

    const TreeSelection& GetSelection() const { return m_selection; }
    CClusterTreeMenu& GetMenu() { return m_menu; }

private:
    void TakeSelection();
    void OnClick(HTREEITEM node);
    void ShowContextMenu();
    void OpenNode(HTREEITEM node);
    void OnEndEdit(const wchar_t* label);
    void Run(int command);

    CBaseTree* m_tree = nullptr;
    TreeSelection m_selection;
    CClusterTreeMenu m_menu;
};
