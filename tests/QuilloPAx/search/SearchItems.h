// Searchable items for the search engine's tests, fuzz target and benchmark: an item with every searchable
// text settable, an engine over a map of them ordered by id, and the matching rule written out step by step
// over the texts themselves, to hold the engine against.
#pragma once

#include "QuilloPAx/search/PinyinSpelling.h"
#include "QuilloPAx/search/SearchEngine.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace searchtest {

struct ItemTexts {
    int32_t id = 0;
    std::wstring nickname{};
    std::wstring localName{};
    std::wstring extraName{};
    std::wstring mobileNo{};
    std::wstring serviceNo{};
    int32_t groupId = -1;
};

// Keeps its spellings beside its syllables when asked to, as contact items do; otherwise the search derives them.
class SearchItem : public TBaseContactData {
public:
    SearchItem(ItemTexts texts, bool keepSpellings)
        : m_texts(std::move(texts)),
          m_nicknameSyllables(BuildPinyinSyllables(m_texts.nickname)),
          m_localNameSyllables(BuildPinyinSyllables(m_texts.localName)),
          m_nicknameSpellings(m_nicknameSyllables),
          m_localNameSpellings(m_localNameSyllables),
          m_keepSpellings(keepSpellings) {}

    int32_t GetId() const override { return m_texts.id; }
    std::wstring GetNickname() const override { return m_texts.nickname; }
    std::wstring GetLocalName() const override { return m_texts.localName; }
    std::wstring GetMemberSearchText() const override { return m_texts.extraName; }
    std::wstring GetMobileNo() const override { return m_texts.mobileNo; }
    std::wstring GetServiceNo() const override { return m_texts.serviceNo; }
    int32_t GetMemberValue() const override { return m_texts.groupId; }
    const PinyinSyllables* GetNicknameSyllables() const override { return &m_nicknameSyllables; }
    const PinyinSyllables* GetLocalNameSyllables() const override { return &m_localNameSyllables; }
    const PinyinSpellings* GetNicknameSpellings() const override {
        return m_keepSpellings ? &m_nicknameSpellings : nullptr;
    }
    const PinyinSpellings* GetLocalNameSpellings() const override {
        return m_keepSpellings ? &m_localNameSpellings : nullptr;
    }

    const ItemTexts& texts() const { return m_texts; }

private:
    ItemTexts m_texts;
    PinyinSyllables m_nicknameSyllables;
    PinyinSyllables m_localNameSyllables;
    PinyinSpellings m_nicknameSpellings;
    PinyinSpellings m_localNameSpellings;
    bool m_keepSpellings;
};

// Orders by id descending, so that the sorted result differs from the map's order.
class SearchItemEngine : public CSearchEngine {
public:
    ContactItemMap items;

    const ContactItemMap& GetSource() const override { return items; }
    Comparator GetComparator() const override {
        return [](const TBaseContactDataPtr& a, const TBaseContactDataPtr& b) { return a->GetId() > b->GetId(); };
    }

    void Add(ItemTexts texts, bool keepSpellings = true) {
        const int32_t id = texts.id;
        items[id] = std::make_shared<SearchItem>(std::move(texts), keepSpellings);
    }
};

// The matching rule step by step: direct texts, full spellings, initials, numbers; then the group filter.
inline bool ReferenceMatches(const ItemTexts& item, std::wstring_view key, int32_t groupId) {
    if (groupId != -1 && item.groupId != groupId) {
        return false;
    }
    const auto has = [key](const std::wstring& text) { return text.find(key) != std::wstring::npos; };
    if (has(item.localName) || has(item.nickname) || has(item.extraName)) {
        return true;
    }
    const PinyinSyllables names[] = {BuildPinyinSyllables(item.nickname), BuildPinyinSyllables(item.localName)};
    for (const PinyinSyllables& s : names) {
        if (has(PinyinFullSpelling(s)) || has(PinyinFullSpellingUpper(s))) {
            return true;
        }
    }
    for (const PinyinSyllables& s : names) {
        if (has(PinyinInitials(s)) || has(PinyinInitialsUpper(s))) {
            return true;
        }
    }
    return has(item.mobileNo) || has(item.serviceNo);
}

}  // namespace searchtest
