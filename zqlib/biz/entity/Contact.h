// CContact: one entry of the contact list, held by the contact collection: kind, presence, relation and service
// state, buddy-list ids. Host thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "zqlib/biz/entity/Person.h"
#include "zqlib/biz/entity/Presence.h"

namespace zqbiz {

class CContact : public CPerson {
  public:
    enum : int32_t { KindBuddy = 2, KindChatFriend = 3, KindRobot = 5, KindStranger = 6 };

    // The local name when set, else the display name.
    std::wstring GetDisplayName() const override { return m_localName.empty() ? m_displayName : m_localName; }
    virtual int GetKind() const { return m_kind; }

    bool SetKind(int32_t kind) { return Set(m_kind, kind); }
    // Stores the raw value and the presence the contact's kind and service state give for it.
    bool SetBasicPresence(int32_t value);
    // The ids ascending, joined by ";".
    std::wstring GetBuddyListIds() const;
    // Ids from a ";"-separated text (a piece that is no number gives 0); an empty text gives {0}.
    void SetBuddyListIds(const std::wstring& text);
    bool SetBuddyListIds(const std::set<int32_t>& ids) { return Set(m_buddyListIds, ids); }
    const std::set<int32_t>& GetBuddyListIdSet() const { return m_buddyListIds; }
    bool SetLastChatTime(int64_t time) { return Set(m_lastChatTime, time); }
    bool SetContactFrequency(double frequency) { return Set(m_contactFrequency, frequency); }

    bool IsServiceReachable() const;
    bool IsOnline() const;
    bool IsRobotOrAutoReply() const;

    CContactPresence& GetPresence() { return m_presence; }
    const CContactPresence& GetPresence() const { return m_presence; }

    int32_t m_contactId = 0;
    int32_t m_blacklistId = 0;
    int32_t m_kind = 0;
    CContactPresence m_presence;
    int32_t m_relationStatus = 0;
    int32_t m_onlineNotify = 0;
    std::set<int32_t> m_buddyListIds;
    double m_contactFrequency = 0;
    int64_t m_lastChatTime = 0;
    int32_t m_scoreLevel = 0;
    int32_t m_basicServiceStatus = 1;
    std::wstring m_contactText;
    uint8_t m_ivrEnabled = 0;
    std::wstring m_tarvoReadVersion;
    std::wstring m_permissionValues;
    int32_t m_contactValue = 0;
    std::wstring m_multiClient;
};

using CContactPtr = std::shared_ptr<CContact>;

}  // namespace zqbiz
