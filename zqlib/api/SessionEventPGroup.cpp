// The event controller's adapters of the personal-group table.
#include <string>
#include <vector>

#include "zqlib/api/SessionEventAdapters.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"

namespace zqapi {

namespace {

// The personal group of a group dialog: the one whose address the dialog targets.
zqbiz::CPersonalGroupPtr GroupOfDialog(zqbiz::CAccountManager& manager, const zqbiz::CImDialogPtr& dialog) {
    if (!dialog) return nullptr;
    const std::wstring target = dialog->targetUri.empty() ? dialog->GetTargetUri() : dialog->targetUri;
    return manager.GetPGroupManager().FindGroupByUri(target);
}

// A list status as the host knows it: a failed group list is still the group list (1), a failed member list
// still that group's member list (2); only the member list carries its group.
_ZqPGroupLoadStatusArgs LoadStatusArgs(int32_t group, int32_t status) {
    if (status == zqbiz::PGroupLoadFailed) status = group != 0 ? zqbiz::PGroupLoadMemberList : zqbiz::PGroupLoadGroupList;
    return _ZqPGroupLoadStatusArgs{status == zqbiz::PGroupLoadMemberList ? group : 0, status};
}

}  // namespace

void CSessionEventController::GroupMessageSendFailed(zqbiz::CAccountManager& manager, const zqbiz::CImDialogPtr& dialog,
                                                     const zqbiz::CImMessagePtr& message, const std::wstring& reason) {
    if (!m_pgroup.OnPGroupMessageSendFailed || !message) return;
    const zqbiz::CPersonalGroupPtr group = GroupOfDialog(manager, dialog);
    if (!group) return;
    Converted();
    const _ZqPGroupMessageSendFailedArgs args{group->localId, LocalTimeOf(*message), reason.c_str(),
                                              message->text.c_str(), message->kind};
    Call(m_pgroup.OnPGroupMessageSendFailed, args);
}

void CSessionEventController::ConnectPGroup(zqbiz::CAccountManager& manager) {
    using namespace zqbiz;
    CPGroupManagerImpl& groups = *manager.GetPGroupManager().GetImpl();
    // Slot 0: a list finished loading.
    m_links.emplace_back(groups.LoadStatusChanged.connect([this](int32_t group, int32_t status) {
        if (!m_pgroup.OnPGroupLoadStatus) return;
        Converted();
        Call(m_pgroup.OnPGroupLoadStatus, LoadStatusArgs(group, status));
    }));
    // Slots 1 to 5: the user's standing, members joining or leaving, group data, members' data, topics.
    m_links.emplace_back(groups.GroupModified.connect([this](int32_t group, int32_t kind) {
        if (!m_pgroup.OnPGroupModified) return;
        Converted();
        Call(m_pgroup.OnPGroupModified, _ZqPGroupModifyArgs{group, kind});
    }));
    m_links.emplace_back(groups.MemberModified.connect([this](int32_t group, int32_t member, int32_t kind) {
        if (!m_pgroup.OnPGroupMemberModified) return;
        Converted();
        Call(m_pgroup.OnPGroupMemberModified, _ZqPGroupMemberModifyArgs{group, member, kind});
    }));
    m_links.emplace_back(groups.GroupChanged.connect([this](int32_t group, int32_t bits) {
        if (!m_pgroup.OnPGroupChanged) return;
        Converted();
        Call(m_pgroup.OnPGroupChanged, _ZqPGroupChangedArgs{group, bits});
    }));
    m_links.emplace_back(groups.MembersChanged.connect([this](const TPGroupMemberChange* entries, int32_t count) {
        if (!m_pgroup.OnPGroupMemberChanged || entries == nullptr || count <= 0) return;
        Converted();
        std::vector<_ZqPGroupMemberChangedItem> items;
        items.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) items.push_back({entries[i].memberId, entries[i].kind});
        Call(m_pgroup.OnPGroupMemberChanged, _ZqPGroupMemberChangedArgs{items.data(), count});
    }));
    m_links.emplace_back(groups.TopicNotice.connect([this](int32_t group) {
        if (!m_pgroup.OnPGroupNotice) return;
        Converted();
        Call(m_pgroup.OnPGroupNotice, group);
    }));
    // Slot 6: a group message, from a member of a known group only.
    m_links.emplace_back(groups.GroupMessageReceived.connect(
        [this, &manager](const CImDialogPtr& d, const CImMessagePtr& m) {
            if (!m_pgroup.OnPGroupMessageReceived || !m || !m->sender) return;
            const CPersonalGroupPtr group = GroupOfDialog(manager, d);
            const CPGroupMemberPtr member = group ? group->FindMemberByUri(m->sender->Uri().GetText()) : nullptr;
            if (!member) return;
            Converted();
            const _ZqPGroupMessageArgs args{group->localId, member->localId, m->text.c_str(), LocalTimeOf(*m),
                                            m->kind,        m->lastValue};
            Call(m_pgroup.OnPGroupMessageReceived, args);
        }));
    // Slots 7 to 14 and 16 come in their own unit.
    ConnectPGroupNotices(manager);
}

}  // namespace zqapi
