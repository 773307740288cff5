/*
 * Applies one core contact record to the held copy and works out what changed. Update passes
 * nearly every field through a ChangeCollector, which writes just the differing values and gathers
 * their bits in m_changeMask; the group ids are rebuilt each time, and the pinyin data follows the
 * name bits, so those steps must come after the comparisons.
 */
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"

#include "QuilloPAx/biz/BuddyManage/TBaseGroupData.h"

#include <algorithm>

namespace {

// Copies a value into a field and sets the bit when it differs; a null text counts as empty.
class ChangeCollector {
public:
    explicit ChangeCollector(uint32_t& mask) : m_mask(mask) {}

    // A null and an empty text compare equal, so switching between them sets no bit.
    void Text(std::wstring& field, const wchar_t* value, uint32_t bit) {
        const std::wstring_view text = value ? std::wstring_view(value) : std::wstring_view();
        if (field != text) {
            field.assign(text);
            m_mask |= bit;
        }
    }

    // The cast comes before the comparison, so a value too wide for the field is compared as it
    // would be stored: 257 against a uint8_t holding 1 is no change.
    template <typename T, typename V>
    void Value(T& field, V value, uint32_t bit) {
        if (field != static_cast<T>(value)) {
            field = static_cast<T>(value);
            m_mask |= bit;
        }
    }

private:
    uint32_t& m_mask;
};

}  // namespace

void TContactInfo::Update(const _ZqContactCatalog& record) {
    m_cameOnline = 0;
    // The mask restarts at zero, so bits of an earlier update are lost unless read before this
    // call.
    m_changeMask = 0;
    ChangeCollector c(m_changeMask);
    c.Text(m_serviceNo, record.sid, kServiceNoChanged);
    c.Text(m_userId, record.userId, kUserIdChanged);
    c.Text(m_localName, record.localName, kLocalNameChanged);
    c.Text(m_nickname, record.nickname, kNicknameChanged);
    c.Text(m_mobileNo, record.mobileNo, kMobileNoChanged);
    c.Value(m_kind, record.relationKind, kKindChanged);
    c.Text(m_impresa, record.impresa, kImpresaChanged);
    c.Value(m_deviceType, record.clientType, kDeviceTypeChanged);
    // The held presence starts at -2, so a first record with presence 0 still sets
    // kPresenceChanged.
    c.Value(m_presence, record.presence, kPresenceChanged);
    c.Value(m_basicPresence, record.basicPresence, kBasicPresenceChanged);
    c.Text(m_presenceDesc, record.presenceDesc, kPresenceDescChanged);
    // Reduced to 0 or 1 first: moving from one nonzero blacklist id to another is no change.
    c.Value(m_blocked, record.blacklistId != 0 ? 1 : 0, kBlockedChanged);
    c.Value(m_imEnabled, record.basicServiceStatus, kImEnabledChanged);
    c.Value(m_carrier, record.carrier, kCarrierChanged);
    c.Value(m_carrierStatus, record.carrierStatus, kCarrierStatusChanged);
    c.Value(m_level, record.scoreLevel, kLevelChanged);
    c.Value(m_serviceFlag, record.hasServiceCode, kServiceFlagChanged);
    c.Value(m_smsReachable, record.smsOffline, kSmsReachableChanged);
    c.Value(m_relationStatus, record.relationStatus, kRelationStatusChanged);
    // Neither the id nor the group list has a change bit.
    m_id = record.contactId;

    // No groups: ungrouped; a list starting with -1: not on the contact list, a stranger; a lone 0: no group.
    // A null list or a negative count from the core counts as no groups.
    m_groupIds.clear();
    if (record.groupIds && record.groupCount > 0) {
        if (record.groupIds[0] == -1) {
            m_groupIds.push_back(kStrangerGroupId);
        } else if (!(record.groupCount == 1 && record.groupIds[0] == 0)) {
            m_groupIds.assign(record.groupIds, record.groupIds + record.groupCount);
        }
    }
    // A 0 among real groups is dropped: {5, 0, 7} becomes {5, 7}.
    if (const auto zero = std::find(m_groupIds.begin(), m_groupIds.end(), 0); zero != m_groupIds.end()) {
        m_groupIds.erase(zero);
    }

    // The spellings are built from the syllables, so the syllables are assigned first.
    if (m_changeMask & kNicknameChanged) {
        m_nicknameSyllables = BuildPinyinSyllables(m_nickname);
        m_nicknameSpellings = PinyinSpellings(m_nicknameSyllables);
    }
    if (m_changeMask & kLocalNameChanged) {
        m_localNameSyllables = BuildPinyinSyllables(m_localName);
        m_localNameSpellings = PinyinSpellings(m_localNameSyllables);
    }
}
