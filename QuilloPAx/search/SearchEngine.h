// CSearchEngine: finds the items of a controller whose names or numbers contain what the user typed, also
// typed as the pinyin spelling or the initials of a Chinese name, and returns them in the owning list's
// order. A subclass supplies the items to search (GetSource) and the order (GetComparator). The results
// belong to the engine and stay valid until its next search; the shared items stay alive until then.
// UI thread only.
#pragma once

#include "QuilloPAx/Main/util/SignalSlot.h"
#include "QuilloPAx/search/TBaseContactData.h"

#include <functional>
#include <string_view>
#include <vector>

class CSearchEngine {
public:
    using Comparator = std::function<bool(const TBaseContactDataPtr&, const TBaseContactDataPtr&)>;

    CSearchEngine() = default;
    CSearchEngine(const CSearchEngine&) = delete;
    CSearchEngine& operator=(const CSearchEngine&) = delete;
    virtual ~CSearchEngine();

    virtual const ContactItemMap& GetSource() const = 0;
    // The "less than" predicate that orders the matches.
    virtual Comparator GetComparator() const = 0;

    // Replaces the matches with the matching items of the source in the source's order, unsorted; a group id
    // of -1 takes every group. The ids stay as they are.
    void Search(std::wstring_view key, const ContactItemMap& source, int32_t groupId);
    // Sorts the matches with the comparator and rebuilds the ids from them: {0, id, 0} per match.
    void Sort();
    // Searches GetSource() and sorts; returns the sorted matches.
    const std::vector<TBaseContactDataPtr>& SearchInGroup(std::wstring_view key, int32_t groupId);
    // SearchInGroup over every group; returns the sorted ids.
    const std::vector<IContactSubscriber::contact_chg>& SearchAll(std::wstring_view key);

    const std::vector<IContactSubscriber::contact_chg>& ids() const { return m_ids; }
    const std::vector<TBaseContactDataPtr>& matches() const { return m_matches; }

    // Whether one item matches a key: case-sensitive substrings of its names, of the full spellings and
    // initials of its two syllable lists (each also upper-cased), then of its numbers. An empty key matches.
    static bool Matches(const TBaseContactData& item, std::wstring_view key);

private:
    std::vector<IContactSubscriber::contact_chg> m_ids;
    std::vector<TBaseContactDataPtr> m_matches;
};
