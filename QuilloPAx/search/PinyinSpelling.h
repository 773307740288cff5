// Pinyin spellings of names. Every searchable contact and group-member item keeps, for each of its two
// searchable names, a syllable vector built by BuildPinyinSyllables; the contact search derives the full
// spelling and the initials (and their upper-case forms) from the vectors at every search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One entry per character of a name, in order: an ASCII character followed by "1" (keeping its case), any
// other character its reading from the pinyin table, or "" when the table has none.
using PinyinSyllables = std::vector<std::wstring>;

PinyinSyllables BuildPinyinSyllables(std::wstring_view name);

// Each non-empty entry without its tone digit, concatenated: "zhangsan".
std::wstring PinyinFullSpelling(const PinyinSyllables& syllables);
// The first character of each non-empty entry, concatenated: "zs".
std::wstring PinyinInitials(const PinyinSyllables& syllables);
// The same with a to z turned into A to Z; every other character stays.
std::wstring PinyinFullSpellingUpper(const PinyinSyllables& syllables);
std::wstring PinyinInitialsUpper(const PinyinSyllables& syllables);

// The four spellings of one syllable list, for items that keep them beside their syllables so that a search
// does not derive them again for every item.
struct PinyinSpellings {
    PinyinSpellings() = default;
    explicit PinyinSpellings(const PinyinSyllables& syllables);

    std::wstring full;
    std::wstring fullUpper;
    std::wstring initials;
    std::wstring initialsUpper;
};
