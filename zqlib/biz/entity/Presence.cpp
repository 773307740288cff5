/*
 * Maps presence values onto the service's fixed levels and keeps the level in line with the
 * SMS-online duration. The setters report whether something changed, and the duration setter
 * reports a moved level separately. Two text helpers turn client types and capability names into
 * numbers.
 */
#include "zqlib/biz/entity/Presence.h"

#include <utility>

#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

int32_t CPresence::Quantise(int32_t value) {
    static const int32_t kLevels[] = {-1, 0, 1, 100, 150, 300, 400, 500, 600, 800, 850};
    int32_t result = value;
    // The table must stay ascending, since the last level not above the value wins: 450 gives 400,
    // 1000 gives 850, and -5 matches none and stays.
    for (int32_t level : kLevels) {
        if (level <= value) result = level;
    }
    return result;
}

bool CPresence::SetBasicValue(int32_t value) {
    // Counted before the comparison, so a repeated value counts as an update too.
    if (m_updateCounter < 2) ++m_updateCounter;
    const int32_t quantised = Quantise(value);
    if (quantised == m_basicValue) return false;
    m_basicValue = quantised;
    return true;
}

bool CPresence::SetDescription(const std::wstring& description) {
    if (description == m_description) return false;
    m_description = description;
    return true;
}

bool CPresence::SetSmsOnlineDuration(int64_t durationUs, bool& changed) {
    if (durationUs == m_smsOnlineDuration) return false;
    // Whole seconds decide: 500000 microseconds count as 0, so level 0 falls to -1. Levels other
    // than 0 and -1 are left alone, and changed is never cleared here, so the caller must start it
    // at false.
    const int64_t seconds = durationUs / 1000000;
    if (m_basicValue == 0 && seconds <= 0) {
        m_basicValue = -1;
        changed = true;
    } else if (m_basicValue == -1 && seconds > 0) {
        m_basicValue = 0;
        changed = true;
    }
    m_smsOnlineDuration = durationUs;
    return true;
}

// Extended entries, the reference and the fields of derived classes stay.
void CPresence::Reset() {
    m_basicValue = -1;
    m_updateCounter = 0;
    m_smsOnlineDuration = 0;
    m_description.clear();
    m_rawValue = 0;
    m_tarvoValue = 0;
    m_lastValue = 1;
}

int32_t CContactPresence::ClientTypeFromText(const std::wstring& text) {
    if (text.empty()) return 0;
    static const std::pair<const wchar_t*, int32_t> kTypes[] = {
        {L"PC", 0},  {L"SMARTPHONE", 1}, {L"POCKETPC", 2}, {L"SYMBIAN", 3},   {L"J2ME", 4},   {L"WAP", 5},
        {L"WEB", 6}, {L"WV", 7},         {L"POC", 8},      {L"SYMBIANR1", 9}, {L"J2MER1", 10}};
    std::wstring upper = text;
    zqsys::ToUpper(upper);
    for (const auto& type : kTypes) {
        if (upper == type.first) return type.second;
    }
    return 1;
}

void AddCapabilityFlags(const std::wstring& names, int32_t& flags) {
    static const std::pair<const wchar_t*, int32_t> kFlags[] = {
        {L"simple-im", 0x1}, {L"im-session", 0x2}, {L"temp-group", 0x4}, {L"poc", 0x8}, {L"personal-group", 0x10}};
    std::vector<std::wstring> pieces;
    zqsys::SplitString(names, L";", pieces);
    for (std::wstring& piece : pieces) {
        zqsys::ToLower(piece);
        for (const auto& flag : kFlags) {
            // Bits are only added: "simple-im;POC" on 0 gives 0x9, and a caller wanting a fresh
            // set must pass flags as 0.
            if (piece == flag.first) flags |= flag.second;
        }
    }
}

}  // namespace zqbiz
