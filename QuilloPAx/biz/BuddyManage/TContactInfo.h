// TContactInfo: the contacts UI's copy of one contact, filled from the core's contact record by Update and
// shared by the contact controller, the trees, the search and the chat windows. It never calls the core.
// UI thread only.
#pragma once

#include "QuilloPAx/search/TBaseContactData.h"

#include "zqlib/ZqContacts.h"

#include <cstdint>
#include <string>
#include <vector>

class TContactInfo final : public TBaseContactData {
public:
    // The bits of GetChangeMask: which fields the last Update changed.
    enum ChangeBit : uint32_t {
        kServiceNoChanged = 0x1,
        kUserIdChanged = 0x2,
        kLocalNameChanged = 0x4,
        kNicknameChanged = 0x8,
        kMobileNoChanged = 0x10,
        kKindChanged = 0x20,
        kImpresaChanged = 0x40,
        kDeviceTypeChanged = 0x80,
        kPresenceChanged = 0x100,
        kPresenceDescChanged = 0x200,
        kBlockedChanged = 0x400,
        kLevelChanged = 0x800,
        kServiceFlagChanged = 0x1000,
        kRelationStatusChanged = 0x2000,
        kImEnabledChanged = 0x8000,
        kCarrierChanged = 0x10000,
        kCarrierStatusChanged = 0x20000,
        kBasicPresenceChanged = 0x40000,
        kSmsReachableChanged = 0x80000,
    };

    TContactInfo() = default;

    // Copies the record, sets the change mask to the fields that differ from the held ones, rebuilds the group
    // ids and the syllables (and spellings) of a changed nickname or local name, and clears the came-online flag.
    void Update(const _ZqContactCatalog& record);

    int32_t GetId() const override { return m_id; }
    std::wstring GetNickname() const override { return m_nickname; }
    uint32_t GetChangeMask() const override { return m_changeMask; }
    std::wstring GetServiceNo() const override { return m_serviceNo; }
    std::wstring GetUserIdText() const override { return m_userId; }
    std::wstring GetLocalName() const override { return m_localName; }
    std::wstring GetMobileNo() const override { return m_mobileNo; }
    std::wstring GetImpresa() const override { return m_impresa; }
    int32_t IsBlocked() const override { return m_blocked; }
    const std::vector<int32_t>* GetGroupIds() const override { return &m_groupIds; }
    const PinyinSyllables* GetNicknameSyllables() const override { return &m_nicknameSyllables; }
    const PinyinSyllables* GetLocalNameSyllables() const override { return &m_localNameSyllables; }
    const PinyinSpellings* GetNicknameSpellings() const override { return &m_nicknameSpellings; }
    const PinyinSpellings* GetLocalNameSpellings() const override { return &m_localNameSpellings; }

    // The texts without a copy, for the orders that read them at every comparison.
    const std::wstring& serviceNo() const { return m_serviceNo; }
    const std::wstring& userId() const { return m_userId; }
    const std::wstring& localName() const { return m_localName; }
    const std::wstring& mobileNo() const { return m_mobileNo; }
    // The local name when the user gave one, else the nickname.
    const std::wstring& GetDisplayName() const { return m_localName.empty() ? m_nickname : m_localName; }
    // 2 list buddy, 3 chat friend, 5 a contact with a special address type; the core's other kinds as sent.
    int32_t GetKind() const { return m_kind; }
    // 0 PC, 1 to 4 mobile clients, higher values other clients.
    int32_t GetDeviceType() const { return m_deviceType; }
    // -2 before the first update, -1 SMS online, 0 offline, 100 to 850 the service's values.
    int32_t GetPresence() const { return m_presence; }
    int32_t GetBasicPresence() const { return m_basicPresence; }
    const std::wstring& GetPresenceDesc() const { return m_presenceDesc; }
    uint8_t GetImEnabled() const { return m_imEnabled; }
    uint8_t GetCarrier() const { return m_carrier; }
    uint8_t GetCarrierStatus() const { return m_carrierStatus; }
    int32_t GetLevel() const { return m_level; }
    uint8_t GetServiceFlag() const { return m_serviceFlag; }
    uint8_t GetSmsReachable() const { return m_smsReachable; }
    // 0 request pending, 1 confirmed, 2 refused by the other side.
    int32_t GetRelationStatus() const { return m_relationStatus; }
    // Set by the controller when the last update brought the contact online.
    bool GetCameOnline() const { return m_cameOnline != 0; }
    void SetCameOnline(bool cameOnline) { m_cameOnline = cameOnline ? 1 : 0; }

private:
    std::vector<int32_t> m_groupIds;
    int32_t m_id = 0;
    std::wstring m_serviceNo;
    std::wstring m_userId;
    std::wstring m_localName;
    std::wstring m_nickname;
    std::wstring m_mobileNo;
    int32_t m_kind = 0;
    std::wstring m_impresa;
    int32_t m_deviceType = 0;
    int32_t m_presence = -2;
    int32_t m_basicPresence = 0;
    std::wstring m_presenceDesc;
    int32_t m_blocked = 0;
    uint8_t m_imEnabled = 0;
    uint8_t m_carrier = 0;
    uint8_t m_carrierStatus = 0;
    int32_t m_level = 0;
    uint8_t m_serviceFlag = 0;
    uint8_t m_smsReachable = 0;
    PinyinSyllables m_nicknameSyllables;
    PinyinSyllables m_localNameSyllables;
    PinyinSpellings m_nicknameSpellings;
    PinyinSpellings m_localNameSpellings;
    int32_t m_relationStatus = 0;
    uint32_t m_changeMask = 0;
    uint8_t m_cameOnline = 0;
};
