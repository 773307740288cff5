// CUser: the signed-in user, one per agent, held by the user manager. Host thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zqlib/biz/entity/Person.h"
#include "zqlib/biz/entity/Presence.h"

namespace zqbiz {

struct TScore {
    std::wstring text1, text2;
    int64_t value = 0;
};

class CUser : public CPerson {
  public:
    CUser() { m_participantType = 1; }

    int64_t m_userValue64 = 0;
    CUserPresence m_presence;
    TScore m_score;
    int32_t m_emailBindingStatus = 0;
    std::wstring m_userEmailBindingAlias;
    int32_t m_levelScore = 0, m_level = 0, m_scoreValue = 0;
    int64_t m_userValue64b = 0;
    std::wstring m_impresa;
    int32_t m_setPwdQuestion = 0;
    std::wstring m_globalPermission;  // key=value pairs separated by ";"
    uint8_t m_saveDivoMsg = 0;
};

using CUserPtr = std::shared_ptr<CUser>;

}  // namespace zqbiz
