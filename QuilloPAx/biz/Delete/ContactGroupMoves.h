// Copying, moving and removing a contact between contact groups from a contact tree's menu. The entry gives the
// contact and the group it is shown under; the core makes the change and reports it later through its contact
// events. A failure, also a start the core refuses, shows a warning box. UI thread only.
#pragma once

#include <cstdint>

struct TreeItem;

void CopyContactToGroup(const TreeItem& entry, int32_t targetGroup);
void MoveContactToGroup(const TreeItem& entry, int32_t targetGroup);
// Removes the contact from groupId (the menu passes the entry's own group).
void DeleteContactFromGroup(const TreeItem& entry, int32_t groupId);
