#include "QuilloPAx/search/PinyinTable.h"

#include "QuilloPAx/search/PinyinReadings.h"

namespace {

PinyinTable g_table;

}  // namespace

void PinyinTable::Init() { FillPinyinTable(g_table); }

std::wstring_view PinyinTable::LookupChar(wchar_t unit) { return g_table.Lookup(unit); }

void PinyinTable::Insert(std::uint16_t unit, const wchar_t* syllable) { m_readings.emplace(unit, syllable); }

std::wstring_view PinyinTable::Lookup(wchar_t unit) const {
    // wchar_t is 32 bits here: a wider value must not wrap onto the code unit of its low half.
    const auto value = static_cast<std::uint32_t>(unit);
    if (value > 0xFFFF) {
        return {};
    }
    const auto found = m_readings.find(static_cast<std::uint16_t>(value));
    return found == m_readings.end() ? std::wstring_view{} : std::wstring_view{found->second};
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
