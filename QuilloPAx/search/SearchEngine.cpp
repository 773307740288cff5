/*
 * Runs a scan, sort and publish sequence over a map of shared items. Matches decides on one item,
 * Search collects the hits in map order, and Sort orders them and rebuilds the id list from the
 * result. SearchInGroup and SearchAll run these steps in that order, so the ids agree with the
 * matches afterwards; Search called alone leaves the ids of the search before.
 */
#include "QuilloPAx/search/SearchEngine.h"

#include <algorithm>

namespace {

bool Contains(std::wstring_view text, std::wstring_view key) {
    return text.find(key) != std::wstring_view::npos;
}

}  // namespace

CSearchEngine::~CSearchEngine() = default;

bool CSearchEngine::Matches(const TBaseContactData& item, std::wstring_view key) {
    if (Contains(item.GetLocalName(), key) || Contains(item.GetNickname(), key) ||
        Contains(item.GetMemberSearchText(), key)) {
        return true;
    }
    PinyinSpellings derived[2];
    // Spellings an item doesn't keep are built into derived, which must outlive both loops below
    // because the pointers refer to it. With syllables "zhang1" and "san1", "angs" matches the
    // full spelling and "ZS" the upper-case initials, but "Zhang" matches neither form.
    const PinyinSpellings* spellings[2] = {item.GetNicknameSpellings(), item.GetLocalNameSpellings()};
    if (!spellings[0]) {
        derived[0] = PinyinSpellings(*item.GetNicknameSyllables());
        spellings[0] = &derived[0];
    }
    if (!spellings[1]) {
        derived[1] = PinyinSpellings(*item.GetLocalNameSyllables());
        spellings[1] = &derived[1];
    }
    for (const PinyinSpellings* s : spellings) {
        if (Contains(s->full, key) || Contains(s->fullUpper, key)) {
            return true;
        }
    }
    for (const PinyinSpellings* s : spellings) {
        if (Contains(s->initials, key) || Contains(s->initialsUpper, key)) {
            return true;
        }
    }
    return Contains(item.GetMobileNo(), key) || Contains(item.GetServiceNo(), key);
}

void CSearchEngine::Search(std::wstring_view key, const ContactItemMap& source, int32_t groupId) {
    m_matches.clear();
    for (const auto& [itemKey, item] : source) {
        // Contacts keep the base member value of -1, so a search for one particular group passes
        // over them.
        if (item && (groupId == -1 || item->GetMemberValue() == groupId) && Matches(*item, key)) {
            m_matches.push_back(item);
        }
    }
}

void CSearchEngine::Sort() {
    m_ids.clear();
    // An empty comparator leaves the matches in the source's key order.
    if (const Comparator less = GetComparator()) {
        std::sort(m_matches.begin(), m_matches.end(), less);
    }
    m_ids.reserve(m_matches.size());
    for (const TBaseContactDataPtr& match : m_matches) {
        m_ids.push_back({0, match->GetId(), 0});
    }
}

const std::vector<TBaseContactDataPtr>& CSearchEngine::SearchInGroup(std::wstring_view key, int32_t groupId) {
    m_ids.clear();
    m_matches.clear();
    Search(key, GetSource(), groupId);
    Sort();
    return m_matches;
}

const std::vector<IContactSubscriber::contact_chg>& CSearchEngine::SearchAll(std::wstring_view key) {
    SearchInGroup(key, -1);
    return m_ids;
}
