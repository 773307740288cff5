#include "QuilloPAx/search/PinyinTable.h"

#include "QuilloPAx/search/PinyinReadings.h"

#include <algorithm>

namespace {

PinyinTable g_table;

}  // namespace

void PinyinTable::Init() { FillPinyinTable(g_table); }

std::wstring_view PinyinTable::LookupChar(wchar_t unit) { return g_table.Lookup(unit); }

void PinyinTable::Insert(std::uint16_t unit, const wchar_t* syllable) {
    if (m_places.empty()) {
        m_places.assign(0x10000, 0);
    }
    if (m_places[unit] != 0) {
        return;
    }
    // The filling inserts the units of one syllable in a row, so the last syllable is the usual match.
    auto place = m_syllables.empty() || m_syllables.back() != syllable
                     ? std::find(m_syllables.begin(), m_syllables.end(), syllable)
                     : m_syllables.end() - 1;
    if (place == m_syllables.end()) {
        if (m_syllables.size() >= 0xFFFF) {
            return;  // a place must fit in two bytes; the compiled-in readings have some 1,400 syllables
        }
        place = m_syllables.insert(place, syllable);
    }
    m_places[unit] = static_cast<std::uint16_t>(place - m_syllables.begin() + 1);
    ++m_size;
}

std::wstring_view PinyinTable::Lookup(wchar_t unit) const {
    // wchar_t is 32 bits here: a wider value must not wrap onto the code unit of its low half.
    const auto value = static_cast<std::uint32_t>(unit);
    if (value > 0xFFFF || m_places.empty()) {
        return {};
    }
    const std::uint16_t place = m_places[value];
    return place == 0 ? std::wstring_view{} : std::wstring_view{m_syllables[place - 1]};
}

PinyinTable::Readings PinyinTable::All() const {
    Readings all;
    for (std::size_t unit = 0; unit < m_places.size(); ++unit) {
        if (m_places[unit] != 0) {
            all.emplace_hint(all.end(), static_cast<std::uint16_t>(unit), m_syllables[m_places[unit] - 1]);
        }
    }
    return all;
}

void FillPinyinTable(PinyinTable& table) {
    if (table.m_initialised) {
        return;
    }
    table.m_initialised = true;
    const auto units = PinyinReadingUnits();
    for (const PinyinReadingRun& run : PinyinReadingRuns()) {
        for (const std::uint16_t unit : units.subspan(run.first, run.count)) {
            table.Insert(unit, run.syllable);
        }
    }
}
