// Presence of the signed-in user (CUserPresence) and of a contact (CContactPresence): the basic value, quantised
// to the service's levels, the SMS-online duration and the description. Host thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zqbiz {

// One game or music entry of the presence.
struct TExtendedPresence {
    std::wstring kind;
    std::wstring value;
};

// A ring-back tone record.
struct TRingBackTone {
    std::wstring id;    // tone-code
    std::wstring name;  // tone-name
    std::wstring info, singer, prelistenUrl, spName;
    std::wstring validDay, updateTime;
    int32_t downloadTime = 0;
    double price = 0;
    uint8_t valid = 0;
};

class CPresence {
  public:
    virtual ~CPresence() = default;

    // The largest level of -1, 0, 1, 100, 150, 300, 400, 500, 600, 800, 850 not above the value; a value below -1
    // stays as it is.
    static int32_t Quantise(int32_t value);

    // Counts the update (up to 2), quantises and stores the value; true when the stored value changed.
    bool SetBasicValue(int32_t value);
    bool SetDescription(const std::wstring& description);
    // Stores a changed duration (microseconds); moves the basic value between 0 and -1 when the duration ends or
    // begins (then changed is set). False when the duration is unchanged.
    bool SetSmsOnlineDuration(int64_t durationUs, bool& changed);
    void Reset();

    int32_t GetBasicValue() const { return m_basicValue; }
    int64_t GetSmsOnlineDuration() const { return m_smsOnlineDuration; }
    const std::wstring& GetDescription() const { return m_description; }
    int32_t GetRawValue() const { return m_rawValue; }
    int32_t GetUpdateCounter() const { return m_updateCounter; }

    int32_t m_basicValue = -1;
    std::vector<TExtendedPresence> m_extended;
    std::shared_ptr<void> m_reference;
    int64_t m_smsOnlineDuration = 0;
    std::wstring m_description;
    int32_t m_rawValue = 0;
    int32_t m_updateCounter = 0;
    int32_t m_tarvoValue = 0;
    int32_t m_lastValue = 1;
};

// A game of the PC game presence.
struct TPcGame {
    std::wstring gameId, text1;
    int32_t value1 = 0, value2 = 0;
    int32_t mode = 0;  // 1 "s", 2 "p", 3 "w", else "t"
    std::wstring text2;
};

// The PC music presence.
struct TPcMusic {
    std::wstring d, p;
};

class CUserPresence : public CPresence {
  public:
    TRingBackTone m_ringBackTone;
    std::vector<TPcGame> m_games;
    std::shared_ptr<TPcMusic> m_music;  // PCmusicPresence; null until music was set
    std::wstring m_detailText1, m_detailText2;
    int64_t m_detailValue1 = 0, m_detailValue2 = 0;
};

class CContactPresence : public CPresence {
  public:
    // 0 "PC", 1 "SMARTPHONE" and any other non-empty text, 2 "POCKETPC", 3 "SYMBIAN", 4 "J2ME", 5 "WAP", 6 "WEB",
    // 7 "WV", 8 "POC", 9 "SYMBIANR1", 10 "J2MER1"; empty text 0. Compared upper-cased.
    static int32_t ClientTypeFromText(const std::wstring& text);

    TRingBackTone m_ringBackTone;
    int32_t m_clientType = 0;
    std::wstring m_impresa;
    int32_t m_capabilities = 0;
    std::vector<TPcGame> m_games;
    std::shared_ptr<TPcMusic> m_music;  // null until music was set
};

// Capability bits of a ";"-separated list of names ("simple-im" 0x1, "im-session" 0x2, "temp-group" 0x4, "poc"
// 0x8, "personal-group" 0x10; compared lower-cased), ORed into flags; unknown names add nothing.
void AddCapabilityFlags(const std::wstring& names, int32_t& flags);

}  // namespace zqbiz
