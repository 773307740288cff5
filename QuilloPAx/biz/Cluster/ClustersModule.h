// The groups UI's module for the control shell (UiModules.h): the core's group events go to the group controller,
// then to the module root (notices); the group chats belong to the group chat controller, which the module makes
// at start-up. Making the module also gives the contacts UI the titles of the groups the user may invite into.
// UI thread only.
#pragma once

#include "QuilloPAx/Main/UiModules.h"

UiModules::IGroupsModule& ClustersModule();
