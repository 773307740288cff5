// A deterministic generator of message histories for the history tests and benchmarks: the same seed and size
// give the same records on every machine.
// - Bodies average about 60 characters: 30% Chinese text from GB2312's 3,755 level-1 characters drawn by a
// Zipf
//   law (so a few characters are very common), the rest ASCII words in mixed case; a small share carries "%",
//   "_",
//   "/", characters outside the BMP, Latin-1 and Cyrillic letters in both cases.
// - 300 partners (a Zipf share of the traffic, so one is much heavier than the rest), 20 personal groups
//   ("sip:PG<n>@pg.example", numbers chosen so that one is a prefix of another) and the user himself (own
//   SMS).
// - Every record kind: chats, SMS, file transfers, add-buddy records, group invitations, group messages,
// system
//   messages (a few cleared to Status 3); some messages have several receivers, some come out of time order
//   and many share a second.
#pragma once

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace quillo::test {

struct GeneratedParty {
    std::wstring uri;
    std::wstring name;
    int32_t type = 1;  // 8: a personal group
};

struct GeneratedMessage {
    std::wstring id;
    std::wstring body;
    int sender = 0;              // index into HistoryGenerator::parties
    std::vector<int> receivers;  // indexes into parties
    int32_t kind = 1;
    int32_t status = 0;
    std::wstring time;  // local "YYYY-MM-DD hh:mm:ss"
};

class HistoryGenerator {
  public:
    static constexpr int kPartners = 300;
    static constexpr int kGroups = 20;
    static constexpr int kSelf = 0;  // parties[0] is the user

    HistoryGenerator(uint32_t seed, const std::wstring& selfUri) : m_random(seed) {
        parties.push_back({selfUri, L"Me", 1});
        for (int i = 0; i < kPartners; ++i) {
            parties.push_back(
                {L"sip:" + std::to_wstring(700000 + i * 7) + L"@example.com;p=" + std::to_wstring(i),
                 L"Partner " + std::to_wstring(i), 1});
        }
        for (int g = 0; g < kGroups; ++g) {
            // 12, 123, 1234 ... and others: numbers that are prefixes of each other.
            const std::wstring number = g < 4 ? std::wstring(L"1234").substr(0, static_cast<size_t>(g) + 1)
                                              : std::to_wstring(5000 + g * 37);
            parties.push_back({L"sip:PG" + number + L"@pg.example", L"Group " + number, 8});
        }
        LoadChinese();
        for (int k = 1; k <= kPartners; ++k) m_partnerWeights.push_back(1.0 / k);
        std::vector<double> charWeights;
        for (size_t k = 1; k <= m_chinese.size(); ++k) charWeights.push_back(1.0 / static_cast<double>(k));
        m_rank = std::discrete_distribution<size_t>(charWeights.begin(), charWeights.end());
    }

    // The heaviest partner (most messages).
    int HeaviestPartner() const { return 1; }
    int Group(int g) const { return 1 + kPartners + g; }

    std::vector<GeneratedMessage> Generate(int count) {
        std::vector<GeneratedMessage> messages;
        messages.reserve(static_cast<size_t>(count));
        std::discrete_distribution<int> partner(m_partnerWeights.begin(), m_partnerWeights.end());
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int64_t clock = 0;
        for (int i = 0; i < count; ++i) {
            GeneratedMessage m;
            m.id = L"gen-" + std::to_wstring(m_seedTag) + L"-" + std::to_wstring(m_next++);
            const double roll = unit(m_random);
            const int other = 1 + partner(m_random);
            const bool outgoing = unit(m_random) < 0.5;
            if (roll < 0.62) {  // chat
                m.kind = 1;
                m.sender = outgoing ? kSelf : other;
                m.receivers = {outgoing ? other : kSelf};
                const int extra = 1 + partner(m_random);
                if (unit(m_random) < 0.03 && extra != m.receivers[0]) m.receivers.push_back(extra);
            } else if (roll < 0.72) {  // SMS, some to himself
                m.kind = unit(m_random) < 0.5 ? 6 : 4;
                const bool own = unit(m_random) < 0.3;
                m.sender = own || outgoing ? kSelf : other;
                m.receivers = {own ? kSelf : (outgoing ? other : kSelf)};
            } else if (roll < 0.86) {  // group message
                m.kind = 0xF000;
                m.sender = outgoing ? kSelf : other;
                m.receivers = {Group(static_cast<int>(unit(m_random) * kGroups) % kGroups)};
            } else if (roll < 0.90) {  // file transfer
                m.kind = 0x10 << static_cast<int>(unit(m_random) * 4);
                m.sender = outgoing ? kSelf : other;
                m.receivers = {outgoing ? other : kSelf};
            } else if (roll < 0.93) {  // add-buddy records
                m.kind = unit(m_random) < 0.5 ? 0x100 : 0x200;
                m.sender = other;
                m.receivers = {kSelf};
            } else if (roll < 0.95) {  // group invitation
                m.kind = 0x8000;
                m.sender = other;
                m.receivers = {kSelf, Group(static_cast<int>(unit(m_random) * kGroups) % kGroups)};
            } else {  // system message
                m.kind = 0x10000;
                m.sender = other;
                m.receivers = {kSelf};
                if (unit(m_random) < 0.1) m.status = 3;
            }
            if (m.status == 0 && unit(m_random) < 0.3) m.status = 1 + static_cast<int>(unit(m_random) * 2);
            m.body = Body(unit);
            // Mostly forward in time, often within the same second, sometimes back.
            const double step = unit(m_random);
            if (step < 0.4) {
            } else if (step < 0.96) {
                clock += 1 + static_cast<int64_t>(unit(m_random) * 120);
            } else {
                clock -= static_cast<int64_t>(unit(m_random) * 600);
            }
            m.time = FormatTime(clock);
            messages.push_back(std::move(m));
        }
        return messages;
    }

    std::vector<GeneratedParty> parties;
    // Every GB2312 level-1 character, in code order.
    const std::vector<wchar_t>& Chinese() const { return m_chinese; }
    // A character by the same Zipf law as the bodies (rank 0 is the most common).
    wchar_t ChineseByRank(size_t rank) const { return m_chinese[rank % m_chinese.size()]; }
    std::mt19937& Random() { return m_random; }

  private:
    void LoadChinese() {
        iconv_t cd = iconv_open("WCHAR_T", "GB2312");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        for (int row = 0xB0; row <= 0xD7; ++row) {
            for (int col = 0xA1; col <= 0xFE; ++col) {
                if (row == 0xD7 && col > 0xF9) break;
                char in[2] = {static_cast<char>(row), static_cast<char>(col)};
                wchar_t out[2] = {};
                char* inp = in;
                size_t inLeft = 2;
                char* outp = reinterpret_cast<char*>(out);
                size_t outLeft = sizeof out;
                if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) &&
                    outLeft == sizeof(wchar_t)) {
                    m_chinese.push_back(out[0]);
                }
            }
        }
        iconv_close(cd);
    }

    std::wstring Word(std::uniform_real_distribution<double>& unit) {
        static const wchar_t* const kWords[] = {
            L"hello",  L"meeting", L"tomorrow", L"report", L"the",      L"and",    L"call",  L"please",
            L"thanks", L"ok",      L"project",  L"budget", L"lunch",    L"file",   L"send",  L"review",
            L"draft",  L"quick",   L"at",       L"is",     L"deadline", L"office", L"price", L"order",
            L"status", L"update",  L"client",   L"server", L"note",     L"ab"};
        std::wstring word = kWords[static_cast<size_t>(unit(m_random) * 30) % 30];
        const double caseRoll = unit(m_random);
        if (caseRoll < 0.2) {
            word[0] = static_cast<wchar_t>(word[0] - L'a' + L'A');
        } else if (caseRoll < 0.25) {
            for (wchar_t& c : word) c = static_cast<wchar_t>(c - L'a' + L'A');
        } else if (caseRoll < 0.3) {
            for (size_t k = 0; k < word.size(); k += 2) word[k] = static_cast<wchar_t>(word[k] - L'a' + L'A');
        }
        return word;
    }

    std::wstring Body(std::uniform_real_distribution<double>& unit) {
        static const wchar_t* const kSpecials[] = {L"50%",        L"a_b",        L"10/20", L"%_/",
                                                   L"\U0001F600", L"\U00020B9F", L"Café",  L"CAFÉ",
                                                   L"Привет",     L"ПРИВЕТ",     L"ÄÖÜ",   L"äöü"};
        std::wstring body;
        const bool chinese = unit(m_random) < 0.3 && !m_chinese.empty();
        const size_t length = 20 + static_cast<size_t>(unit(m_random) * 80);
        while (body.size() < length) {
            if (chinese) {
                body += m_chinese[m_rank(m_random)];
                if (unit(m_random) < 0.04) body += L" " + Word(unit) + L" ";
            } else {
                if (!body.empty()) body += L' ';
                body += Word(unit);
            }
            if (unit(m_random) < 0.01) body += kSpecials[static_cast<size_t>(unit(m_random) * 12) % 12];
        }
        return body;
    }

    // Seconds from 2024-01-01 00:00:00 (wrapping days past 28 into the next month) as local time text.
    static std::wstring FormatTime(int64_t clock) {
        clock = std::max<int64_t>(clock + 86400, 0);
        const int64_t day = clock / 86400;
        const int64_t rest = clock % 86400;
        wchar_t text[32];
        std::swprintf(text, 32, L"%04d-%02d-%02d %02d:%02d:%02d", 2024 + static_cast<int>(day / 336),
                      1 + static_cast<int>(day / 28 % 12), 1 + static_cast<int>(day % 28),
                      static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                      static_cast<int>(rest % 60));
        return text;
    }

    std::mt19937 m_random;
    uint32_t m_seedTag = 0;
    int64_t m_next = 0;
    std::vector<wchar_t> m_chinese;
    std::vector<double> m_partnerWeights;
    std::discrete_distribution<size_t> m_rank;  // a Chinese character's rank, built once
};

}  // namespace quillo::test
