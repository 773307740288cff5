// The event controller's adapters of the personal-group notices: invitations, applications and their outcomes,
// accounts destroyed and revived, invitations awaiting the user's approval and their results, group portraits.
#include <string>

#include "zqlib/api/SessionEventAdapters.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/biz/portrait/PortraitManager.h"

namespace zqapi {

// Called at the end of ConnectPGroup, so these links are made under the same one-time guard as the
// rest. The adapters read m_pgroup at the time of the event, which lets a later RegisterPGroup
// take effect without connecting again.
void CSessionEventController::ConnectPGroupNotices(zqbiz::CAccountManager& manager) {
    using namespace zqbiz;
    CPGroupManagerImpl& groups = *manager.GetPGroupManager().GetImpl();
    // Slots 7 to 14: invitations, applications and their outcomes, accounts destroyed and revived, invitations
    // awaiting the user's approval and their results.
    m_links.emplace_back(groups.InviteReceived.connect([this](const TPGroupInviteArgs& a) {
        if (!m_pgroup.OnInviteJoinPGroup) return;
        Converted();
        Call(m_pgroup.OnInviteJoinPGroup, _ZqIviteJoinPGroupArgs{a.groupId, a.inviterContactId});
    }));
    m_links.emplace_back(groups.ApproveResultReceived.connect([this](const TPGroupApproveResultArgs& a) {
        if (!m_pgroup.OnApproveResult) return;
        Converted();
        // Both texts are borrowed from the signal's argument and hold only until the host function
        // returns.
        const _ZqApproveResultArgs args{a.groupId, a.result, a.approverNickname.c_str(), a.note.c_str()};
        Call(m_pgroup.OnApproveResult, args);
    }));
    m_links.emplace_back(groups.ApplicationReceived.connect([this](const TPGroupApplicationArgs& a) {
        if (!m_pgroup.OnApplyJoinPGroup) return;
        Converted();
        // The record is a temporary, which lives to the end of the full expression and so through
        // the whole call.
        Call(m_pgroup.OnApplyJoinPGroup, _ZqApplyJoinPGroupArgs{a.groupId, a.memberId, a.note.c_str()});
    }));
    m_links.emplace_back(groups.MemberDestroyed.connect([this](const TPGroupMemberDestroyedArgs& a) {
        if (!m_pgroup.OnMemberDestroy) return;
        Converted();
        // The two times and the reason are handed on as they come, without the local-time
        // conversion that messages get.
        Call(m_pgroup.OnMemberDestroy, _ZqMemberDestroyArgs{a.groupId, a.memberId, a.beginTime, a.destroyTime, a.reason});
    }));
    m_links.emplace_back(groups.MemberRelived.connect([this](int32_t group, int32_t member) {
        if (!m_pgroup.OnPGroupMember) return;
        Converted();
        Call(m_pgroup.OnPGroupMember, _ZqPGroupMemberArgs{group, member});
    }));
    m_links.emplace_back(groups.ApproveInviteJoinRequested.connect([this](const TPGroupApproveInviteJoinArgs& a) {
        if (!m_pgroup.OnApproveInviteJoinInput) return;
        Converted();
        // An empty contact list is sent as a null pointer with count 0, otherwise the pointer
        // refers to the signal's own vector. The fifth field is 0 for every event.
        const _ZqApproveInviteJoinInput args{a.groupId,
                                             a.inviterId,
                                             a.contactIds.empty() ? nullptr : a.contactIds.data(),
                                             static_cast<int32_t>(a.contactIds.size()),
                                             0,
                                             a.remark.c_str()};
        Call(m_pgroup.OnApproveInviteJoinInput, args);
    }));
    m_links.emplace_back(groups.ApproveInviteJoinResult.connect([this](const TPGroupApproveInviteJoinResultArgs& a) {
        if (!m_pgroup.OnApproveInviteJoinResult) return;
        Converted();
        Call(m_pgroup.OnApproveInviteJoinResult, _ZqApproveInviteJoinResultArgs{a.groupId, a.result, a.note.c_str()});
    }));
    m_links.emplace_back(groups.InviteJoinResult.connect([this](const TPGroupInviteJoinResultArgs& a) {
        if (!m_pgroup.OnInviteJoinResult) return;
        Converted();
        Call(m_pgroup.OnInviteJoinResult, _ZqInviteJoinResultArgs{a.groupId, a.memberId});
    }));
    // Slot 16, or slot 3 with bits 0x08: a group portrait, for a group outside the list or one in it.
    m_links.emplace_back(manager.GetPortraitManager().GroupPortraitChanged.connect(
        [this, &manager](const GroupPortraitChangedEventArgs& a) {
            // Without a group there is no address to look up or to report, so the event is
            // dropped.
            if (!a.group) return;
            const std::wstring address = a.group->Uri().GetText();
            // A group in the list is reported by its local id with bits 0x08 and no image. Both
            // ways out of this branch return, so a known group does not reach slot 16 even when
            // slot 3 is null.
            if (const CPersonalGroupPtr known = manager.GetPGroupManager().FindGroupByUri(address)) {
                if (!m_pgroup.OnPGroupChanged) return;
                Converted();
                Call(m_pgroup.OnPGroupChanged, _ZqPGroupChangedArgs{known->localId, 0x08});
                return;
            }
            if (!m_pgroup.OnPGroupPortraitChanged) return;
            Converted();
            // args points into the local address, which must stay in scope until after the call.
            // The zeros and the null image are what the host gets when the event has no entry.
            _ZqPGroupPortraitArgs args{address.c_str(), 0, 0, nullptr};
            if (a.entry) {
                args.crc = a.entry->crc;
                args.size = static_cast<int32_t>(a.entry->image.size());
                // An entry with an empty image keeps its crc but is sent with size 0 and a null
                // pointer. Otherwise the bytes stay the entry's own and are not copied here.
                args.image = a.entry->image.empty() ? nullptr : reinterpret_cast<const uint8_t*>(a.entry->image.data());
            }
            Call(m_pgroup.OnPGroupPortraitChanged, args);
        }));
}

}  // namespace zqapi
