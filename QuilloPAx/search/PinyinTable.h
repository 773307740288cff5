// PinyinTable: the process-wide map from a UTF-16 code unit to its one Mandarin reading, written as
// lower-case letters ("v" for u-umlaut after l and n) and a tone digit from 1 to 5 (5 for the neutral tone):
// "zhong1". The main object fills it once at start-up (PinyinTable::Init) before any contact item is built;
// afterwards it is only read, on the UI thread, so it takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

class PinyinTable {
public:
    using Readings = std::map<std::uint16_t, const wchar_t*>;

    // Fills the global table; later calls do nothing.
    static void Init();
    // The global table's reading of a code unit, or "" when it has none.
    static std::wstring_view LookupChar(wchar_t unit);

    // Adds the pair when the code unit has no reading yet; an existing reading stays. The syllable is not
    // copied: it must outlive the table (the filled readings are constants of the program).
    void Insert(std::uint16_t unit, const wchar_t* syllable);
    // The reading, or "" for a code unit without one. A character outside the Basic Multilingual Plane is not
    // a 16-bit code unit and never has a reading.
    std::wstring_view Lookup(wchar_t unit) const;

    std::size_t Size() const { return m_size; }
    // Every pair, in code unit order.
    Readings All() const;

private:
    friend void FillPinyinTable(PinyinTable& table);

    bool m_initialised = false;
    // For each code unit, 1 + the place of its reading in m_syllables, or 0; empty before the first Insert.
    // Two bytes a code unit rather than a tree node for each of some 27,000 readings.
    std::vector<std::uint16_t> m_places;
    std::vector<const wchar_t*> m_syllables;
    std::size_t m_size = 0;
};

// Inserts every compiled-in reading once; returns at once when the table is already filled.
void FillPinyinTable(PinyinTable& table);
