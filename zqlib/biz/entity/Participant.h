// CParticipant: a party of a conversation or a message: its service user-id, its address and the name shown.
// Persons, the signed-in user and contacts derive from it. Host thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zqlib/biz/entity/BizVersion.h"
#include "zqlib/biz/entity/OvtUri.h"

namespace zqbiz {

// Participant types: 1 the signed-in user, 0 a reset person; 8 marks a personal group.
using EParticipantType = int32_t;

class CParticipant : public CBizVersion {
  public:
    CParticipant() : m_uri(std::make_shared<COvtUri>()) {}

    // The user-id when known, else the address text.
    virtual std::wstring GetIdentityText() const { return m_userId.empty() ? m_uri->GetText() : m_userId; }
    // The user-id when known, else the address's number.
    virtual std::wstring GetIdNumber() const { return m_userId.empty() ? m_uri->GetNumber() : m_userId; }
    virtual std::wstring GetDisplayName() const { return m_displayName; }
    // The name shown until the next update of the participant's own names (a member's name in a group).
    void SetDisplayName(const std::wstring& name) { m_displayName = name; }
    virtual EParticipantType& GetParticipantType() { return m_participantType; }
    // A shared copy of the address.
    virtual COvtUriPtr GetUri() const { return std::make_shared<COvtUri>(*m_uri); }

    const std::wstring& GetUserId() const { return m_userId; }
    bool SetUserId(const std::wstring& userId) {
        if (userId == m_userId) return false;
        m_userId = userId;
        return true;
    }
    // The address itself (not a copy), for reading.
    const COvtUri& Uri() const { return *m_uri; }

  protected:
    int64_t m_value64 = 0;
    std::wstring m_displayName;
    EParticipantType m_participantType = 0;
    std::wstring m_userId;
    COvtUriPtr m_uri;
};

using CParticipantPtr = std::shared_ptr<CParticipant>;

}  // namespace zqbiz
