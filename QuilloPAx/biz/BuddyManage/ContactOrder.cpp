/*
 * Orders groups and contacts for sorting by going through a chain of keys and stopping at the
 * first that differs. Both CompareContacts and CompareGroups hand names to CompareNames, which
 * asks a callback for pinyin readings; groups look each character up in the pinyin table, while
 * contacts use syllables already stored with them. A contact's first key is ContactSortClass,
 * which folds kind, messaging, relation and presence into one number where smaller goes first. The
 * pointer overloads settle missing items and then use the reference versions.
 */
#include "QuilloPAx/biz/BuddyManage/ContactOrder.h"

#include "QuilloPAx/search/PinyinTable.h"

#include <algorithm>
#include <string_view>

namespace {

// 1 other ASCII, 2 digit, 3 letter, 4 anything from 128 up.
int CharClass(wchar_t c) {
    // The class numbers are themselves the sort order, so "_x" goes before "1x", "1x" before "ax",
    // and all three before a name that starts with a Chinese character.
    if (c < 0 || c >= 128) {
        return 4;
    }
    if (c >= L'0' && c <= L'9') {
        return 2;
    }
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) {
        return 3;
    }
    return 1;
}

// Scans two names for the first position that decides: -1 when a goes first, 1 when b does, 0 when none
// within the shorter length. `syllable(side, i)` gives a character's reading at position i.
template <typename Syllable>
int CompareNames(std::wstring_view a, std::wstring_view b, Syllable syllable) {
    const size_t shorter = std::min(a.size(), b.size());
    for (size_t i = 0; i < shorter; ++i) {
        if (a[i] == b[i]) {
            continue;
        }
        const int ca = CharClass(a[i]);
        const int cb = CharClass(b[i]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        // Within one ASCII class the character codes decide, so case matters: "B" (66) goes before
        // "a" (97).
        if (ca != 4) {
            return a[i] < b[i] ? -1 : 1;
        }
        // Different characters with the same reading do not decide; the scan moves on, and the
        // caller's later keys break the tie.
        const std::wstring_view sa = syllable(0, i);
        const std::wstring_view sb = syllable(1, i);
        // An empty reading sorts before any other, which ordinal comparison gives as well.
        if (const int c = sa.compare(sb); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

// -1, 0 or 1 for the numbers rule: a present number before a missing one, then the smaller.
int CompareNumbers(const std::wstring& a, const std::wstring& b) {
    // The numbers are compared as text, character by character, so "10" goes before "9". Two
    // missing numbers are equal and leave the decision to the next key.
    if (a.empty() != b.empty()) {
        return a.empty() ? 1 : -1;
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// A syllable list shorter than the name gives empty readings for the rest, so the index never runs
// past its end.
std::wstring_view SyllableAt(const PinyinSyllables& syllables, size_t i) {
    return i < syllables.size() ? std::wstring_view(syllables[i]) : std::wstring_view();
}

}  // namespace

// The result is always 1 to 5, which ContactSortClass relies on when it indexes a table with it.
int32_t PresenceClass(int32_t presence) {
    switch (presence) {
    case -1: return 1;
    case 150: case 400: return 2;
    case 300: case 600: case 800: return 3;
    case 100: case 500: case 850: return 4;
    default: return 5;
    }
}

int32_t ContactSortClass(const TContactInfo& item) {
    const int32_t kind = item.GetKind();
    const uint8_t messaging = item.GetImEnabled();
    const bool hasMobile = !item.mobileNo().empty();
    const int32_t relation = item.GetRelationStatus();
    const int32_t presence = PresenceClass(item.GetPresence());
    // This test must precede the next one, which also accepts kind 2 and would give these contacts
    // 13 whatever their relation.
    if (kind == 2 && messaging == 0 && hasMobile) {
        return relation == 0 ? 10 : relation == 1 ? 6 : 12;
    }
    if (kind == 2 || kind == 5) {
        if (messaging != 1) {
            // Without a mobile number the contact shares class 7 with the offline buddies; with
            // one it goes to 13.
            return hasMobile ? 13 : 7;
        }
        if (relation == 0) {
            return 9;
        }
        if (relation != 1) {
            return 11;
        }
        // Indexed by presence class, with slot 0 as filler because the classes start at 1.
        // Presence 400 is class 2 and gives 1, the front of the list; presence 100 is class 4 and
        // gives 4.
        static constexpr int32_t kByPresence[] = {0, 5, 1, 3, 4, 7};
        return kByPresence[presence];
    }
    if (messaging != 1) {
        return 14;
    }
    // Contacts of the other kinds with messaging on: 100 is larger than every other class, so
    // presence classes 3 and 4 go to the very end, behind even the 14 above.
    return presence == 2 ? 2 : (presence == 3 || presence == 4) ? 100 : 8;
}

bool CompareGroups(const TBaseGroupData& a, const TBaseGroupData& b) {
    const std::wstring& na = *a.GetName();
    const std::wstring& nb = *b.GetName();
    const int c = CompareNames(na, nb, [&](int side, size_t i) {
        return PinyinTable::LookupChar(side == 0 ? na[i] : nb[i]);
    });
    if (c != 0) {
        return c < 0;
    }
    if (na.size() != nb.size()) {
        return na.size() < nb.size();
    }
    // The id keeps groups with equal names in a fixed order; only groups with the same id compare
    // as equal.
    return a.GetId() < b.GetId();
}

bool CompareGroups(const TBaseGroupDataPtr& a, const TBaseGroupDataPtr& b) {
    if (!a || !b) {
        // A missing group goes last. Two missing ones answer false both ways, as a sort needs for
        // equal items.
        return a && !b;
    }
    return CompareGroups(*a, *b);
}

bool CompareContacts(const TContactInfo& a, const TContactInfo& b) {
    if (const int32_t ka = ContactSortClass(a), kb = ContactSortClass(b); ka != kb) {
        return ka < kb;
    }
    if (a.GetDeviceType() != b.GetDeviceType()) {
        return a.GetDeviceType() < b.GetDeviceType();
    }
    const std::wstring& na = a.GetDisplayName();
    const std::wstring& nb = b.GetDisplayName();
    // Equal names skip the readings and go straight to the numbers. Names that differ but tie in
    // readings and length get there too.
    if (na != nb) {
        // The readings are the stored syllables of whichever name is displayed.
        const PinyinSyllables& sa = a.localName().empty() ? *a.GetNicknameSyllables() : *a.GetLocalNameSyllables();
        const PinyinSyllables& sb = b.localName().empty() ? *b.GetNicknameSyllables() : *b.GetLocalNameSyllables();
        const int c = CompareNames(na, nb, [&](int side, size_t i) { return SyllableAt(side == 0 ? sa : sb, i); });
        if (c != 0) {
            return c < 0;
        }
        if (na.size() != nb.size()) {
            return na.size() < nb.size();
        }
    }
    if (const int c = CompareNumbers(a.mobileNo(), b.mobileNo()); c != 0) {
        return c < 0;
    }
    if (const int c = CompareNumbers(a.serviceNo(), b.serviceNo()); c != 0) {
        return c < 0;
    }
    return a.userId() < b.userId();
}

bool CompareContacts(const TBaseContactDataPtr& a, const TBaseContactDataPtr& b) {
    // The cast of a null pointer gives null, so an empty item and one of another type are treated
    // alike.
    const auto* ca = dynamic_cast<const TContactInfo*>(a.get());
    const auto* cb = dynamic_cast<const TContactInfo*>(b.get());
    if (!ca || !cb) {
        return ca && !cb;
    }
    return CompareContacts(*ca, *cb);
}
