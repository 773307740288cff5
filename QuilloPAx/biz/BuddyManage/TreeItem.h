// TreeItem: the record a contact tree attaches to each node (the node's item data). The tree owns one per node
// and frees it with its node; whoever needs a node past the current call (a selection, a menu, an edit, a
// hovered row) keeps a copy, which shares the node's contact and group items but never the node.
#pragma once

#include "QuilloPAx/biz/BuddyManage/TBaseGroupData.h"
#include "QuilloPAx/biz/BuddyManage/TreeItemData.h"
#include "QuilloPAx/search/TBaseContactData.h"

struct TreeItem {
    enum Kind : int { kContact = 0, kGroup = 1 };

    TreeItemData data;  // what the tree control draws; its kind byte follows kind
    int kind = kContact;
    TBaseContactDataPtr contact;  // empty for a group node
    TBaseGroupDataPtr group;      // the group node's own group, or the group a contact node sits under
};
