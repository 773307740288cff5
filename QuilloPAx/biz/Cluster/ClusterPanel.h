// ClusterPanel: what the group tree uses of the main contact panel page, which implements it and registers itself.
// Without a panel the groups UI builds no tree. UI thread only.
#pragma once

#include <windows.h>

#include <quilloui.h>

class IClusterPanel {
public:
    virtual ~IClusterPanel() = default;
    // The group tree's control.
    virtual ns_quillo_ui::itree* GetGroupTree() = 0;
    // Shows a portrait on a group row (the bitmap is copied).
    virtual void SetGroupPortrait(HTREEITEM node, HBITMAP portrait) = 0;
    // The number of groups for the groups drawer's header.
    virtual void SetGroupCount(int count) = 0;
    // Lays the drawers out again so that their headers repaint.
    virtual void RelayoutDrawer() = 0;
};

namespace ClusterPanel {

// The registered panel (not owned), or null.
IClusterPanel* Get();
void Set(IClusterPanel* panel);

}  // namespace ClusterPanel
