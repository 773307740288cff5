/*
 * Turns short texts into small integers, giving a default where a text does not fit. The date,
 * temperature and plain number readers share one digit scanner, ReadInt, which moves the caller's
 * position only on success, so a reader can check and step over separators between calls. Outputs
 * get their defaults first: a date is stored only once all three fields pass, while temperatures
 * are stored one by one as they are read.
 */
#include "zqlib/api/EventReaders.h"

#include <vector>

namespace zqapi {

namespace {

// An optionally signed decimal of at most nine digits starting at pos; pos moves past it.
bool ReadInt(const std::wstring& text, size_t& pos, int32_t& out) {
    size_t at = pos;
    // The last test also steps over the sign: for "+5" it yields false, yet at already stands on
    // the 5.
    const bool negative = at < text.size() && (text[at] == L'-' || text[at] == L'+') && text[at++] == L'-';
    int64_t value = 0;
    size_t digits = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        // Nine digits stay below 2^31, so the cast at the end cannot overflow. Leading zeros count
        // too: "0000000001" is refused.
        if (++digits > 9) return false;
        value = value * 10 + (text[at++] - L'0');
    }
    if (digits == 0) return false;
    out = static_cast<int32_t>(negative ? -value : value);
    pos = at;
    return true;
}

}  // namespace

void ReadWeatherDate(const std::wstring& text, int16_t& year, int16_t& month, int16_t& day) {
    year = month = day = 0;
    size_t pos = 0;
    int32_t fields[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= text.size() || (text[pos] != L'-' && text[pos] != L'/' && text[pos] != L'.')) return;
            ++pos;
        }
        // ReadInt would take a sign, so without this test "2024-+5-1" would pass as a date.
        if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+')) return;
        if (!ReadInt(text, pos, fields[i])) return;
    }
    if (fields[0] < 1 || fields[0] > 9999 || fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31) return;
    year = static_cast<int16_t>(fields[0]);
    month = static_cast<int16_t>(fields[1]);
    day = static_cast<int16_t>(fields[2]);
}

void ReadTemperatures(const std::wstring& text, int32_t& first, int32_t& second) {
    first = second = 0;
    size_t pos = 0;
    int32_t* outs[2] = {&first, &second};
    // "-3℃~5℃" gives -3, skips to the "~", then gives 5. If the second number cannot be read, the
    // first one stays.
    for (int i = 0; i < 2 && pos < text.size(); ++i) {
        if (i > 0) {
            // One separator between the two values.
            if (text[pos] != L'~' && text[pos] != L',' && text[pos] != L'/' && text[pos] != L';') return;
            ++pos;
        }
        int32_t value = 0;
        if (!ReadInt(text, pos, value)) return;
        *outs[i] = value;
        // A unit after a value ("5℃") is skipped.
        while (pos < text.size() && text[pos] != L'~' && text[pos] != L',' && text[pos] != L'/' && text[pos] != L';') {
            ++pos;
        }
    }
}

int16_t ReadShortNumber(const std::wstring& text) {
    size_t pos = 0;
    int32_t value = 0;
    if (!ReadInt(text, pos, value) || pos != text.size() || value < INT16_MIN || value > INT16_MAX) return 0;
    return static_cast<int16_t>(value);
}

int32_t ReadGameNumber(const std::wstring& text) {
    size_t pos = 0;
    int32_t value = 0;
    return ReadInt(text, pos, value) && pos == text.size() ? value : 0;
}

int32_t StyleSize(int32_t value) { return value >= 1 && value <= 10000 ? value : 400; }

uint8_t MultiClientFlags(const std::wstring& text) {
    uint8_t flags = 0;
    size_t start = 0;
    // An empty text makes one pass with an empty part that matches nothing; start then becomes 1
    // and ends the loop. "PC;PCMusic" gives 1 | 4 = 5.
    while (start <= text.size()) {
        size_t end = text.find(L';', start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring part = text.substr(start, end - start);
        if (part == L"PC") flags |= 1;
        if (part == L"PCGame") flags |= 2;
        if (part == L"PCMusic") flags |= 4;
        start = end + 1;
    }
    return flags;
}

}  // namespace zqapi
