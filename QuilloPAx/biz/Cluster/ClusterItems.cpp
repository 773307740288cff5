/*
 * Copies the core's member and group records into items that outlive them. Each Update starts from
 * an empty mask and sets a bit for every tracked field whose value differs, so the stored mask
 * describes the latest update alone. Pinyin syllables are rebuilt only when their source text has
 * changed.
 */
#include "QuilloPAx/biz/Cluster/ClusterItems.h"

namespace {

// Building a wstring from a null pointer is undefined, so null becomes an empty text.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// Stores the new value and ORs the bit into the mask when it differs from the stored one.
template <class T, class U>
void Assign(T& field, const U& value, uint32_t bit, uint32_t& mask) {
    // Converted first, so the comparison is made in the type that is stored. With 5 stored, a new
    // 5 leaves the mask alone, while a 6 is stored and its bit added to those already set.
    const T converted = static_cast<T>(value);
    if (field != converted) {
        field = converted;
        mask |= bit;
    }
}

void AssignText(std::wstring& field, const wchar_t* value, uint32_t bit, uint32_t& mask) {
    Assign(field, Text(value), bit, mask);
}

}  // namespace

std::wstring TClusterInfo::GetDisplayName() const {
    const std::wstring& name = GetSortName();
    return name.empty() ? m_number : name;
}

// The first non-empty name wins: nickname, contact name, alternative nickname. The result refers
// to a field, so a later Update may change it.
const std::wstring& TClusterInfo::GetSortName() const {
    if (!m_nickname.empty()) return m_nickname;
    if (!m_contactName.empty()) return m_contactName;
    return m_altNickname;
}

// The ids, number, contact name and online state are stored without a bit. A member who only goes
// offline therefore ends with a mask of 0.
void TClusterInfo::Update(const _ZqPGroupMember& record) {
    uint32_t mask = 0;
    m_groupId = record.groupHandle;
    m_memberNumber = record.memberHandle;
    m_contactId = record.contactId;
    m_userId = Text(record.userId);
    m_number = Text(record.sid);
    m_contactName = Text(record.displayName);
    m_online = record.stateFlag == 1 ? 1 : 0;
    AssignText(m_address, record.uri, kMemberAddressChanged, mask);
    Assign(m_identity, record.identity, kMemberIdentityChanged, mask);
    AssignText(m_altNickname, record.ovtNickname, kMemberAltNicknameChanged, mask);
    AssignText(m_nickname, record.nickname, kMemberNicknameChanged, mask);
    Assign(m_serviceFlag, record.hasServiceId, kMemberServiceFlagChanged, mask);
    m_changeMask = mask;
    if (mask & kMemberNicknameChanged) m_nicknameSyllables = BuildPinyinSyllables(m_nickname);
    if (mask & kMemberAltNicknameChanged) m_altSyllables = BuildPinyinSyllables(m_altNickname);
}

// Members are not touched, which lets ReplaceGroupItem update a group in use.
void TClusterList::Update(const _ZqPGroupDetail& record) {
    uint32_t mask = 0;
    m_groupId = record.groupHandle;
    Assign(m_groupNumber, record.number, kGroupNumberChanged, mask);
    AssignText(m_address, record.uri, kGroupAddressChanged, mask);
    AssignText(m_name, record.name, kGroupNameChanged, mask);
    AssignText(m_category, record.category, kGroupCategoryChanged, mask);
    AssignText(m_tags, record.tags, kGroupTagsChanged, mask);
    AssignText(m_introduce, record.introduce, kGroupIntroduceChanged, mask);
    AssignText(m_bulletin, record.bulletin, kGroupBulletinChanged, mask);
    const Counters counters{record.portraitCrc,
                            record.currentMemberCount,
                            record.knownMemberCount,
                            record.limitMemberCount,
                            static_cast<int32_t>(record.activity),
                            static_cast<int32_t>(record.rank),
                            0};
    // The position in the array picks the bit: the portrait checksum gets the first counter bit,
    // the member limit at index 3 that bit shifted by 3. Reordering the entries would change what
    // the bits mean.
    for (size_t i = 0; i < counters.size(); ++i)
        Assign(m_counters[i], counters[i], kGroupFirstCounterChanged << i, mask);
    Assign(m_groupType, record.groupType, kGroupTypeChanged, mask);
    Assign(m_identity, record.identity, kGroupIdentityChanged, mask);
    Assign(m_joinApproval, record.validType, kGroupJoinApprovalChanged, mask);
    Assign(m_mayInvite, record.enableMemberInvited, kGroupMayInviteChanged, mask);
    Assign(m_searchable, record.searchable, kGroupSearchableChanged, mask);
    m_changeMask = mask;
    // CompareGroups reads these syllables by character position, so they must follow each change
    // of the name.
    if (mask & kGroupNameChanged) m_nameSyllables = BuildPinyinSyllables(m_name);
}
