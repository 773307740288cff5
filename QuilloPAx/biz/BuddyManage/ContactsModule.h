// The contacts UI's module for the control shell (UiModules.h): the core's contact events go to the contact
// controller, the shell's calls to the module root. RegisterUiModules registers it with the host callables the
// main object fills. UI thread only.
#pragma once

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"

// The module, with the host's menu handler, container event and notices taken from host (its other callables
// keep what their owners set).
UiModules::IContactsModule& ContactsModule(const ContactHost& host);

// The picture a notice about a contact shows: the contact's portrait from the portrait cache; null for none.
std::shared_ptr<Gdiplus::Image> ContactNoticePortrait(int32_t contactId);
