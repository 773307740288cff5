// ContactPanel: what the contact trees use of the main contact panel page, which implements it and registers
// itself. Without a panel the module builds no trees; the calls below then write a log line and do nothing.
// UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include <quilloui.h>

class IContactPanel {
public:
    virtual ~IContactPanel() = default;
    // The main contact tree's control and the search results' control.
    virtual ns_quillo_ui::itree* GetContactTree() = 0;
    virtual ns_quillo_ui::itree* GetSearchTree() = 0;
    // The search box calls the handler with the typed text; it answers whether anything matched. Empty: none.
    virtual void SetSearchHandler(std::function<bool(const std::wstring&)> handler) = 0;
    // The panel opens a node of the main tree through the handler as a double click would. Empty: none.
    virtual void SetOpenHandler(std::function<void(HTREEITEM)> handler) = 0;
    // The counts of the contacts drawer's header ("(online/total)").
    virtual void SetContactCounts(int online, int total) = 0;
    // Lays the drawers out again so that their headers repaint.
    virtual void RelayoutDrawer() = 0;
    // Empties the search box's text.
    virtual void ClearSearchText() = 0;
};

namespace ContactPanel {

// The registered panel (not owned), or null.
IContactPanel* Get();
void Set(IContactPanel* panel);

}  // namespace ContactPanel
