/*
 * Derives a contact's stored presence from the raw service value, its kind and its service state,
 * and turns its buddy-list ids into text and back. SetBasicPresence keeps both the raw value and
 * the quantised level, because the online test reads the level and the auto-reply test the raw
 * value.
 */
#include "zqlib/biz/entity/Contact.h"

#include <vector>

#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

namespace {
constexpr int64_t kYearOfSmsOnlineUs = 365LL * 24 * 3600 * 1000000;
}

bool CContact::SetBasicPresence(int32_t v) {
    CContactPresence& p = m_presence;
    const int32_t old = p.m_basicValue;
    p.m_rawValue = v;
    const int32_t k = m_kind;
    const int32_t s = m_basicServiceStatus;
    int32_t x;
    if (k == KindStranger || (k == KindBuddy && s == 0)) {
        x = -1;
    } else if (k == KindChatFriend) {
        x = v > 0 ? 400 : 0;
    } else if (s != 0) {
        x = v;
    } else {
        // Without basic service, a contact of the remaining kinds gets an SMS-online duration of
        // one year; being positive, it keeps the v == 0 case below from applying.
        x = 0;
        if (p.m_smsOnlineDuration != kYearOfSmsOnlineUs) {
            if (p.m_basicValue == -1) p.m_basicValue = 0;
            p.m_smsOnlineDuration = kYearOfSmsOnlineUs;
        }
    }
    // These raw values win over the kind: even a stranger with 499 ends at 400.
    if (v == 499) {
        x = 400;
    } else if (v == 1) {
        x = -1;
    } else if (v == 0 && p.m_smsOnlineDuration / 1000000 <= 0) {
        x = IsKrvnCarrier(*this) ? -1 : 0;
    }
    // A drop from 100..999 to 0 or -1 leaves the counter at 2 after the next line, whatever it was
    // before.
    if (old >= 100 && old <= 999 && (x == 0 || x == -1)) p.m_updateCounter = 1;
    if (p.m_updateCounter < 2) ++p.m_updateCounter;
    p.m_basicValue = CPresence::Quantise(x);
    return p.m_basicValue != old;
}

std::wstring CContact::GetBuddyListIds() const {
    std::wstring text;
    for (int32_t id : m_buddyListIds) {
        if (!text.empty()) text += L";";
        text += std::to_wstring(id);
    }
    zqsys::TrimString(text, L" \t");
    return text;
}

void CContact::SetBuddyListIds(const std::wstring& text) {
    m_buddyListIds.clear();
    if (text.empty()) {
        m_buddyListIds.insert(0);
        return;
    }
    std::vector<std::wstring> pieces;
    zqsys::SplitString(text, L";", pieces);
    for (const std::wstring& piece : pieces) m_buddyListIds.insert(zqsys::WStringToInt(piece));
}

bool CContact::IsServiceReachable() const {
    return m_basicServiceStatus != 0 && m_relationStatus == 1 && m_kind != KindChatFriend && m_kind != KindStranger;
}

bool CContact::IsOnline() const {
    const int32_t b = m_presence.m_basicValue;
    return b >= 100 && b <= 999 && m_kind != 4 && IsServiceReachable();
}

bool CContact::IsRobotOrAutoReply() const {
    // 499 is stored as level 400, so only the raw value still tells it apart.
    return m_uri->GetType() == COvtUri::TypeRobot || m_presence.m_rawValue == 499;
}

}  // namespace zqbiz
