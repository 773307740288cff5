// TBaseContactData: the base of every searchable item, the contact items of the contact controller and the
// member items of the group controller. The contact search and the trees read items only through these
// operations; an item class overrides the ones it answers, the others keep the base answers given here.
// Items are shared (controller maps, group member lists, tree nodes, search results). UI thread only.
#pragma once

#include "QuilloPAx/search/PinyinSpelling.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TBaseContactData {
public:
    TBaseContactData() = default;
    TBaseContactData(const TBaseContactData&) = delete;
    TBaseContactData& operator=(const TBaseContactData&) = delete;
    virtual ~TBaseContactData();

    virtual int32_t GetId() const { return -1; }
    virtual std::wstring GetNickname() const { return {}; }
    // The bits of the last update.
    virtual uint32_t GetChangeMask() const { return 0; }
    virtual std::wstring GetServiceNo() const { return {}; }
    virtual std::wstring GetUserIdText() const { return {}; }
    virtual std::wstring GetLocalName() const { return {}; }
    virtual std::wstring GetMobileNo() const { return {}; }
    virtual std::wstring GetImpresa() const { return {}; }
    // Non-zero when the item is on the user's block list.
    virtual int32_t IsBlocked() const { return 0; }
    // Lists owned by the item, valid while it lives; the base answers one empty list shared by all.
    virtual const std::vector<int32_t>* GetGroupIds() const;
    virtual const PinyinSyllables* GetNicknameSyllables() const;
    virtual const PinyinSyllables* GetLocalNameSyllables() const;
    // Answered by group members only; contacts keep these defaults, which the search and the trees rely on.
    // GetMemberValue is the member's group id.
    virtual int32_t GetMemberValue() const { return -1; }
    virtual int32_t GetMemberRole() const { return -1; }
    virtual std::wstring GetMemberText() const { return {}; }
    virtual std::wstring GetMemberSearchText() const { return {}; }
    virtual bool GetMemberFlag() const { return false; }
    // The spellings of the two syllable lists when the item keeps them up to date with the lists; null when
    // it does not, and the search derives them from the lists.
    virtual const PinyinSpellings* GetNicknameSpellings() const { return nullptr; }
    virtual const PinyinSpellings* GetLocalNameSpellings() const { return nullptr; }
};

using TBaseContactDataPtr = std::shared_ptr<TBaseContactData>;
// A controller's items by key (the contact or member id); the map's order is the search's scan order.
using ContactItemMap = std::map<int32_t, TBaseContactDataPtr>;
