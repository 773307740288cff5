// Contact groups (buddy lists): CContactGroup and the agent's store of them. Id 0 is not a group but the
// ungrouped state of a contact; id -1 is the chat-friends group. Host thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/entity/BizVersion.h"

namespace zqbiz {

class CContactGroup {
  public:
    CContactGroup() = default;
    CContactGroup(int32_t groupId, std::wstring groupName) : id(groupId), name(std::move(groupName)) {}
    int32_t id = 0;
    std::wstring name;
};
using CContactGroupPtr = std::shared_ptr<CContactGroup>;

// The groups in the order they were added; the version is the buddy-lists version the group operations store.
class CContactGroupCollection : public CBizVersion {
  public:
    void AddGroup(const CContactGroupPtr& group) { m_groups.push_back(group); }
    // Removes the first group with the given group's id.
    bool RemoveGroup(const CContactGroupPtr& group);
    CContactGroupPtr FindGroup(int32_t id) const;
    // Exact, case-sensitive comparison.
    CContactGroupPtr FindGroupByName(const std::wstring& name) const;
    const std::vector<CContactGroupPtr>& GetGroups() const { return m_groups; }

  private:
    std::vector<CContactGroupPtr> m_groups;
};

}  // namespace zqbiz
