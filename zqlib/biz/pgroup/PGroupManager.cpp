/*
 * Keeps the in-memory model of personal groups: entering groups and members, finding them by
 * linear search, and emptying everything at teardown. Groups and members take their local ids from
 * one shared counter, which is what lets a member be found by id alone, without naming its group.
 * Login state and the current user are read through the owner on each call and not cached here.
 */
#include "zqlib/biz/pgroup/PGroupManager.h"

#include <algorithm>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/user/UserManager.h"

namespace zqbiz {

// Explicit instantiation emits the base template's members in this source file, where both classes
// are complete.
template class biz_manager_base<CPGroupManager, CPGroupManagerImpl>;

// The function-local static is built on first use, so the returned reference stays valid after the
// call.
const AsyncCompletion& PGroupNoopCompletion() {
    static const AsyncCompletion noop = [](const CAsyncResult&) {};
    return noop;
}

void CPGroupManagerImpl::AddGroup(const CPersonalGroupPtr& group) {
    if (!group) return;
    // Id 0 means unassigned; starting from 1, a first group gets 1 and its first member 2.
    if (group->localId == 0) group->localId = TakeLocalId();
    groups.push_back(group);
}

void CPGroupManagerImpl::AddMember(const CPersonalGroupPtr& group, const CPGroupMemberPtr& member) {
    if (!group || !member) return;
    if (member->localId == 0) member->localId = TakeLocalId();
    group->members.push_back(member);
}

void CPGroupManagerImpl::ClearGroups() {
    for (const CPersonalGroupPtr& group : groups) {
        // A group object still held elsewhere is left empty and marked not loaded.
        group->members.clear();
        group->memberListState = PGroupMembersNotLoaded;
    }
    groups.clear();
}

CPersonalGroupPtr CPGroupManagerImpl::FindGroupById(int32_t localId) const {
    for (const CPersonalGroupPtr& group : groups) {
        if (group->localId == localId) return group;
    }
    return nullptr;
}

// On a miss the output argument stays untouched; GetGroupByUri relies on this to return an empty
// pointer.
bool CPGroupManagerImpl::FindGroupByUri(const std::wstring& uri, CPersonalGroupPtr& group) const {
    for (const CPersonalGroupPtr& candidate : groups) {
        if (candidate->Uri().GetText() == uri) {
            group = candidate;
            return true;
        }
    }
    return false;
}

CPersonalGroupPtr CPGroupManagerImpl::GetGroupByUri(const std::wstring& uri) const {
    CPersonalGroupPtr group;
    FindGroupByUri(uri, group);
    return group;
}

CPGroupMemberPtr CPGroupManagerImpl::FindMemberById(int32_t localId) const {
    for (const CPersonalGroupPtr& group : groups) {
        if (CPGroupMemberPtr member = group->FindMemberById(localId)) return member;
    }
    return nullptr;
}

const std::shared_ptr<CUser>& CPGroupManagerImpl::GetCurrentUser() const {
    return m_owner->GetAccountManager()->GetUserManager().GetUser();
}

bool CPGroupManagerImpl::IsLoggedIn() const {
    const CLoginManager* login = m_owner->GetLoginManager();
    // Without a login manager the user counts as signed out.
    return login && login->GetLoginState() == LoginStateSignedIn;
}

void CPGroupManagerImpl::Uninitialize() {
    ClearGroups();
    categories.clear();
    topics.clear();
    recommendedGroups.clear();
    subscriptionCallId = 0;
    subscriptionCSeq = 1;
    keepAliveArmed = false;
    categoriesVersion.clear();
    groupListVersion.clear();
    topicListVersion.clear();
    loadStatus = PGroupLoadNone;
    topicMaxCount = 0;
    if (m_owner->GetAccountManager()) RemoveLoginTimers();
    requestLink.disconnect();
    loginLink.disconnect();
    userLink.disconnect();
    contactsLink.disconnect();
}

void CPGroupManager::SetMemberBlock(const CPGroupMemberPtr& member) {
    if (!member) return;
    member->blocked = member->blocked ? 0 : 1;
    // The entry lives on the stack, so slots must copy what they keep; member 7 is reported as {7,
    // 4}.
    const TPGroupMemberChange entry{member->localId, 4};
    m_impl->MembersChanged(&entry, 1);
}

void CPGroupManager::UpgradeGroup(const CPersonalGroupPtr&, const AsyncCompletion& completion) {
    if (!completion) return;
    CAsyncResult result;
    result.code = -1;
    completion(result);
}

}  // namespace zqbiz
