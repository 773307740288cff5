// The groups UI's copy of the user's personal groups: TClusterList per group (its key is the group number) holding
// TClusterInfo per membership (its id is the member number). Items copy every text of the core's record they are
// updated from, note which fields changed in a change mask and keep the pinyin syllables of their names for the
// contact search. The group controller creates, updates and drops them; readers share them. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/TBaseGroupData.h"
#include "QuilloPAx/search/TBaseContactData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <zqlib/ZqPGroup.h>

// The bits of a member's change mask.
enum ClusterMemberChange : uint32_t {
    kMemberAddressChanged = 0x1,
    kMemberIdentityChanged = 0x2,
    kMemberAltNicknameChanged = 0x4,
    kMemberNicknameChanged = 0x8,
    kMemberServiceFlagChanged = 0x10,
};

// The bits of a group's change mask, one per field; the seven counters take 0x80 to 0x2000 in record order.
enum ClusterGroupChange : uint32_t {
    kGroupNumberChanged = 0x1,
    kGroupAddressChanged = 0x2,
    kGroupNameChanged = 0x4,
    kGroupCategoryChanged = 0x8,
    kGroupTagsChanged = 0x10,
    kGroupIntroduceChanged = 0x20,
    kGroupBulletinChanged = 0x40,
    kGroupFirstCounterChanged = 0x80,
    kGroupTypeChanged = 0x4000,
    kGroupIdentityChanged = 0x8000,
    kGroupJoinApprovalChanged = 0x10000,
    kGroupMayInviteChanged = 0x20000,
    kGroupSearchableChanged = 0x40000,
};

// A person's role in a group; a group item's identity (the user's) can also be applying or gone.
enum ClusterIdentity : uint8_t {
    kClusterOwner = 1,
    kClusterAdmin = 2,
    kClusterMember = 3,
    kClusterApplying = 4,
    kClusterGone = 5,
};

class TClusterInfo : public TBaseContactData {
public:
    TClusterInfo() = default;

    // Copies the record, sets the change mask to the compared fields that differ and rebuilds the syllables of a
    // changed nickname or alternative nickname.
    void Update(const _ZqPGroupMember& record);

    // The searchable item's answers: the member number, the display name, the number, the two syllable lists,
    // and group id, contact id, address, alternative nickname and service flag as the member values.
    int32_t GetId() const override { return m_memberNumber; }
    std::wstring GetNickname() const override { return GetDisplayName(); }
    uint32_t GetChangeMask() const override { return m_changeMask; }
    std::wstring GetServiceNo() const override { return m_number; }
    const PinyinSyllables* GetNicknameSyllables() const override { return &m_nicknameSyllables; }
    const PinyinSyllables* GetLocalNameSyllables() const override { return &m_altSyllables; }
    int32_t GetMemberValue() const override { return m_groupId; }
    int32_t GetMemberRole() const override { return m_contactId; }
    std::wstring GetMemberText() const override { return m_address; }
    std::wstring GetMemberSearchText() const override { return m_altNickname; }
    bool GetMemberFlag() const override { return m_serviceFlag != 0; }

    int32_t GetMemberNumber() const { return m_memberNumber; }
    // The first non-empty of nickname, contact name, alternative nickname and number.
    std::wstring GetDisplayName() const;
    // The name members are ordered by: the first non-empty of nickname, contact name, alternative nickname.
    const std::wstring& GetSortName() const;
    std::wstring GetNumber() const { return m_number; }
    const PinyinSyllables& GetAlternativeSyllables() const { return m_altSyllables; }
    int32_t GetGroupId() const { return m_groupId; }
    int32_t GetContactId() const { return m_contactId; }
    std::wstring GetAddress() const { return m_address; }
    std::wstring GetAlternativeNickname() const { return m_altNickname; }
    bool GetServiceFlag() const { return m_serviceFlag != 0; }
    const std::wstring& GetUserId() const { return m_userId; }
    const std::wstring& GetNicknameText() const { return m_nickname; }
    const std::wstring& GetContactName() const { return m_contactName; }
    bool IsOnline() const { return m_online != 0; }
    uint8_t GetIdentity() const { return m_identity; }

private:
    int32_t m_groupId = 0;
    int32_t m_memberNumber = 0;
    int32_t m_contactId = 0;
    std::wstring m_userId;
    std::wstring m_number;
    std::wstring m_address;
    std::wstring m_nickname;
    std::wstring m_contactName;
    std::wstring m_altNickname;
    uint8_t m_serviceFlag = 0;
    uint8_t m_online = 0;
    uint8_t m_identity = 0;
    PinyinSyllables m_nicknameSyllables;
    PinyinSyllables m_altSyllables;
    uint32_t m_changeMask = 0;
};

using TClusterInfoPtr = std::shared_ptr<TClusterInfo>;

class TClusterList : public TBaseGroupData {
public:
    // Portrait crc, member count, online member count, member limit, activity, rank and a word the core leaves 0.
    using Counters = std::array<int32_t, 7>;

    TClusterList() = default;

    // Copies the record, sets the change mask to the fields that differ (the group id is copied without
    // comparison) and rebuilds the name's syllables when the name changed.
    void Update(const _ZqPGroupDetail& record);

    Members* GetMembers() override { return &m_members; }
    // The group number: the key the controller finds groups by.
    int32_t GetId() const override { return m_groupNumber; }
    const std::wstring* GetName() const override { return &m_name; }
    int32_t GetOnlineCount() const override { return m_onlineCount; }
    void ResetOnlineCount() override { m_onlineCount = 0; }
    void IncOnlineCount() override { ++m_onlineCount; }
    void DecOnlineCount() override { --m_onlineCount; }

    Members& GetMemberList() { return m_members; }
    const Members& GetMemberList() const { return m_members; }
    int32_t GetGroupNumber() const { return m_groupNumber; }
    int32_t GetGroupId() const { return m_groupId; }
    // The setters change the text alone, neither the mask nor the syllables.
    void SetCategory(const std::wstring& category) { m_category = category; }
    void SetBulletin(const std::wstring& bulletin) { m_bulletin = bulletin; }
    void SetIntroduce(const std::wstring& introduce) { m_introduce = introduce; }
    std::wstring GetAddress() const { return m_address; }
    std::wstring GetCategory() const { return m_category; }
    std::wstring GetBulletin() const { return m_bulletin; }
    std::wstring GetIntroduce() const { return m_introduce; }
    const std::wstring& GetTags() const { return m_tags; }
    const Counters& GetCounters() const { return m_counters; }
    uint8_t GetGroupType() const { return m_groupType; }
    uint8_t GetIdentity() const { return m_identity; }
    uint8_t GetJoinApproval() const { return m_joinApproval; }
    uint8_t GetMayInvite() const { return m_mayInvite; }
    uint8_t GetSearchable() const { return m_searchable; }
    const PinyinSyllables& GetNameSyllables() const { return m_nameSyllables; }
    uint32_t GetChangeMask() const { return m_changeMask; }

private:
    int32_t m_groupId = 0;
    int32_t m_groupNumber = 0;
    std::wstring m_address;
    std::wstring m_name;
    std::wstring m_category;
    std::wstring m_tags;
    std::wstring m_introduce;
    std::wstring m_bulletin;
    Counters m_counters{};
    uint8_t m_groupType = 0;
    uint8_t m_identity = 0;
    uint8_t m_joinApproval = 0;
    uint8_t m_mayInvite = 0;
    uint8_t m_searchable = 0;
    Members m_members;
    int32_t m_onlineCount = 0;
    PinyinSyllables m_nameSyllables;
    uint32_t m_changeMask = 0;
};

using TClusterListPtr = std::shared_ptr<TClusterList>;
