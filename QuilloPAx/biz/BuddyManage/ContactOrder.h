// The orders of the contact list: groups by name, contacts by sort class, device, display name and numbers.
// Names compare character class by character class (other ASCII, digits, letters, then everything else),
// Chinese characters by their pinyin readings. Both are strict weak orders. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/TBaseGroupData.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"

#include <cstdint>

// The presence classes of ContactSortClass: 1 SMS online, 2 online, 3 busy-like, 4 away-like, 5 any other.
int32_t PresenceClass(int32_t presence);

// The contact's place in the list: online buddies (1) first, then online chat friends (2), busy-like (3) and
// away-like (4) buddies, SMS-online buddies (5), confirmed mobile-only friends (6), offline buddies (7), and
// pending, refused and non-messaging entries after them.
int32_t ContactSortClass(const TContactInfo& item);

// True when group a goes before group b: by name, then the shorter name, then the smaller id.
bool CompareGroups(const TBaseGroupData& a, const TBaseGroupData& b);
bool CompareGroups(const TBaseGroupDataPtr& a, const TBaseGroupDataPtr& b);

// True when contact a goes before contact b: by sort class, device type, display name, then a present and
// smaller mobile number, service number and user id.
bool CompareContacts(const TContactInfo& a, const TContactInfo& b);
// The same over shared items; an item that is not a contact (or none) goes after every contact.
bool CompareContacts(const TBaseContactDataPtr& a, const TBaseContactDataPtr& b);
