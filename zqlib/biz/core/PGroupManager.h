// CPGroupManager: the stand-in of the personal-group manager until personal groups are built. It holds the
// groups a caller entered (each a participant of kind 8 with its address) and finds them by address, which is all
// that the SMS to a group needs. Host thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/Participant.h"

namespace zqbiz {

// Participant kind of a personal group.
inline constexpr EParticipantType kParticipantPersonalGroup = 8;

class CPersonalGroup : public CParticipant {
  public:
    CPersonalGroup(const std::wstring& uri, const std::wstring& name) {
        m_uri->Assign(uri);
        m_displayName = name;
        m_participantType = kParticipantPersonalGroup;
    }
};

using CPersonalGroupPtr = std::shared_ptr<CPersonalGroup>;

class CPGroupManager;

class CPGroupManagerImpl : public biz_manager_impl_base<CPGroupManager> {
  public:
    std::map<std::wstring, CPersonalGroupPtr> groups;  // by address text
};

class CPGroupManager : public biz_manager_base<CPGroupManager, CPGroupManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    // The group with exactly that address; empty when none.
    CPersonalGroupPtr FindGroupByUri(const std::wstring& uri) const {
        const auto it = m_impl->groups.find(uri);
        return it == m_impl->groups.end() ? nullptr : it->second;
    }
    void AddGroup(const CPersonalGroupPtr& group) { m_impl->groups[group->Uri().GetText()] = group; }
};

}  // namespace zqbiz
