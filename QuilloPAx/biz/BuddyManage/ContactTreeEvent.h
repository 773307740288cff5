// CContactTreeEvent: the event sink of a contact tree (the main tree or the search tree). It turns the tree
// control's events into the tip card, the context menus, opening a chat, in-place renames and drags. Whatever it
// keeps past one event (the selection, the hovered row) are copies of the nodes' records, so a node re-placed by
// a core event meanwhile is never reached. CContactTipsEvent hears the tip card's button, link and mouse leave.
// The message-box functions are the contacts UI's, also used elsewhere. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/BaseTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactMenu.h"
#include "QuilloPAx/biz/BuddyManage/ContactTips.h"

#include <windows.h>

#include <zqlib/ZqTypes.h>

#include <memory>
#include <optional>
#include <string>

// A themed box with the information icon and OK (style 0x40).
void ShowInfoMessageBox(HWND parent, std::wstring text, std::wstring caption);
// The same with OK and Cancel (style 0x41); 1 for OK.
int ShowOkCancelMessageBox(HWND parent, std::wstring text, std::wstring caption);

class CContactTreeEvent : public CBaseTree::EventSink {
public:
    // The tree events handled.
    static constexpr unsigned kRightClick = ns_quillo_ui::kEventTreeRightClick;
    static constexpr unsigned kDoubleClick = ns_quillo_ui::kEventTreeDoubleClick;
    static constexpr unsigned kMouseMove = ns_quillo_ui::kEventTreeHover;
    static constexpr unsigned kMouseLeave = ns_quillo_ui::kEventTreeLeave;
    static constexpr unsigned kEndEdit = ns_quillo_ui::kEventTreeEditEnd;
    static constexpr unsigned kBeginDrag = ns_quillo_ui::kEventTreeDrag;
    static constexpr unsigned kActivate = ns_quillo_ui::kEventTreeActivate;
    // The tip card's distance to the left of the tree, and its hide delay after the mouse leaves the tree.
    static constexpr int kTipOffset = 240;
    static constexpr unsigned kLeaveHideDelayMs = 100;

    CContactTreeEvent();
    ~CContactTreeEvent() override;

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    // Keeps the tree, prepares its menus and tip card, and gives the panel its open handler.
    void Attach(CBaseTree* tree) override;
    // Closes the tip card, stops the hide timer and forgets the tree, the menus and every record.
    void Detach() override;

    // Opens a contact node as a double click does (the panel's open handler).
    void OnItemActivate(HTREEITEM node);

    // The results of the asynchronous renames.
    static void OnUpdateContactGroupCallback(_ZqAsyncArgs args);
    static void OnSetContactInfoCallback(_ZqAsyncArgs args);

    const TreeSelection& GetSelection() const { return m_selection; }
    IContactTips* GetTips() const { return m_tips.get(); }
    CContactMenu& GetMenu() { return m_menu; }

private:
    bool IsMainTree() const;
    void TakeSelection();
    void ShowContextMenu();
    void OnHover(HTREEITEM node);
    void OnLeave();
    void OnTreeEndEdit(const wchar_t* label);
    void OnBeginDrag(HTREEITEM node, int* allow);
    void OnKeyActivate(HTREEITEM node);
    void KillHideTimer();

    CBaseTree* m_tree = nullptr;
    TreeSelection m_selection;
    std::optional<TreeItem> m_hovered;
    HTREEITEM m_lastHovered = nullptr;
    CContactMenu m_menu;
    std::unique_ptr<IContactTips> m_tips;
    unsigned m_hideTimer = 0;
    // Held weakly by the open handler and the hide timer, so that neither reaches a sink that is gone.
    std::shared_ptr<CContactTreeEvent*> m_self;
};

class CContactTipsEvent : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::imsg_holder {
public:
    // The card's information button and its links.
    static constexpr unsigned kButtonEvent = 3075;
    static constexpr unsigned kLinkEvent = 3273;

    CContactTipsEvent() = default;
    virtual ~CContactTipsEvent() = default;

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
    void Attach(IContactTips* tips) { m_tips = tips; }
    void Detach() { m_tips = nullptr; }

private:
    IContactTips* m_tips = nullptr;
};
