// Permissions as key=value lists: the user's global permissions and a contact's permissions. Their parsing lives
// with the managers that read them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zqbiz {

class CPermission {
  public:
    virtual ~CPermission() = default;
    std::map<std::wstring, std::wstring> m_values;
};

// The user's global permissions as the user manager parses them from the permission text.
class CGlobalPermission : public CPermission {
  public:
    int32_t birthday = 1, phone = 0, email = 0, business = 0, ivr = 2, contact = 1, buddy = 2, unnamed = 1;
};
// A contact's permissions, each -1 while not set.
class CContactPermission : public CPermission {
  public:
    int32_t birthday = -1, phone = -1, email = -1, business = -1, ivr = -1, contact = -1, identity = -1, presence = -1;
};

}  // namespace zqbiz
