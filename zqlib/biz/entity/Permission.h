// Permissions as key=value lists: the user's global permissions and a contact's permissions. Their parsing lives
// with the managers that read them.
#pragma once

#include <map>
#include <string>

namespace zqbiz {

class CPermission {
  public:
    virtual ~CPermission() = default;
    std::map<std::wstring, std::wstring> m_values;
};

class CGlobalPermission : public CPermission {};
class CContactPermission : public CPermission {};

}  // namespace zqbiz
