/*
 * Turns a name into one syllable string per character and joins these into a full spelling or
 * initials, optionally in upper case. Each syllable is expected to end in one extra character,
 * which the full spelling drops.
 */
#include "QuilloPAx/search/PinyinSpelling.h"

#include "QuilloPAx/search/PinyinTable.h"

namespace {

// Changes only a to z, whatever the locale; other characters pass through.
std::wstring AsciiUpper(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return text;
}

}  // namespace

PinyinSyllables BuildPinyinSyllables(std::wstring_view name) {
    PinyinSyllables syllables;
    syllables.reserve(name.size());
    for (const wchar_t c : name) {
        // The added 1 fills the place of that last character: "a" is stored as "a1" and spelled
        // "a" again.
        if (c >= 0 && c < 128) {
            syllables.push_back({c, L'1'});
        } else {
            syllables.emplace_back(PinyinTable::LookupChar(c));
        }
    }
    return syllables;
}

std::wstring PinyinFullSpelling(const PinyinSyllables& syllables) {
    std::wstring spelling;
    for (const std::wstring& s : syllables) {
        if (!s.empty()) {
            spelling.append(s, 0, s.size() - 1);
        }
    }
    return spelling;
}

std::wstring PinyinInitials(const PinyinSyllables& syllables) {
    std::wstring initials;
    for (const std::wstring& s : syllables) {
        if (!s.empty()) {
            initials.push_back(s.front());
        }
    }
    return initials;
}

std::wstring PinyinFullSpellingUpper(const PinyinSyllables& syllables) {
    return AsciiUpper(PinyinFullSpelling(syllables));
}

std::wstring PinyinInitialsUpper(const PinyinSyllables& syllables) {
    return AsciiUpper(PinyinInitials(syllables));
}

// The upper-case members copy finished ones, so the class must declare full before fullUpper and
// initials before initialsUpper.
PinyinSpellings::PinyinSpellings(const PinyinSyllables& syllables)
    : full(PinyinFullSpelling(syllables)),
      fullUpper(AsciiUpper(full)),
      initials(PinyinInitials(syllables)),
      initialsUpper(AsciiUpper(initials)) {}
