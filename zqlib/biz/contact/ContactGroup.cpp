/*
 * Walks the groups from front to back, so the earliest added match wins; removal compares ids
 * rather than pointers, and a miss gives false or an empty pointer.
 */
#include "zqlib/biz/contact/ContactGroup.h"

namespace zqbiz {

bool CContactGroupCollection::RemoveGroup(const CContactGroupPtr& group) {
    if (!group) return false;
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if ((*it)->id == group->id) {
            // Returning at once matters: erase invalidates the iterator.
            m_groups.erase(it);
            return true;
        }
    }
    return false;
}

CContactGroupPtr CContactGroupCollection::FindGroup(int32_t id) const {
    for (const CContactGroupPtr& group : m_groups) {
        if (group->id == id) return group;
    }
    return {};
}

CContactGroupPtr CContactGroupCollection::FindGroupByName(const std::wstring& name) const {
    for (const CContactGroupPtr& group : m_groups) {
        if (group->name == name) return group;
    }
    return {};
}

}  // namespace zqbiz
