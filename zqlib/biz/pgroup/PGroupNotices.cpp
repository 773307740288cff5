// The service's notices about who belongs to a group: invitations, applications and their outcome, members joining,
// leaving and being removed, dissolved groups, and member changes that come with presence, address and role
// updates. A notice naming a group the list does not hold changes nothing (except the short-lived group that
// carries a local id to the host when the user was removed or a group dissolved); counts never go below 0.
#include <algorithm>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/entity/Message.h"
#include "zqlib/biz/pgroup/PGroupWeak.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

using zqsys::xml::CXmlElement;

namespace {

// Gives empty text for a null element as well as a missing attribute, so callers cannot tell
// missing from empty. Code that needs the difference asks for the attribute directly.
std::wstring Text(const CXmlElement* e, const wchar_t* name) {
    const wchar_t* value = e ? e->Attribute(name) : nullptr;
    return value ? value : L"";
}

// Stops at 0: 3 becomes 2, and 0 stays 0. A notice can arrive while the counts do not yet cover
// the member, for example before the list was loaded.
void LowerCount(int32_t& count) { count = std::max(0, count - 1); }

}  // namespace

const std::wstring& CPGroupManagerImpl::OwnUri() const { return GetCurrentUser()->Uri().GetText(); }

// A group the list does not hold, entered only long enough to carry a local id to the host with kind.
void CPGroupManagerImpl::AnnounceGoneGroup(const std::wstring& uri, const std::wstring& name, int32_t kind) {
    auto group = std::make_shared<CPersonalGroup>(uri, name);
    AddGroup(group);
    // The host has to take what it needs during this call, since the group leaves the list right
    // after it.
    GroupModified(group->localId, kind);
    RemoveGroup(group);
}

// Turns an invitation into a group entry, a call to the host and a saved notice. Invitations from
// blocked contacts, without a group uri, or to a group the user already belongs to stop before any
// of these.
void CPGroupManagerImpl::OnInviteJoinGroupEvent(const CXmlElement* event) {
    const CXmlElement* invite = ChildElement(event, L"invite");
    if (!invite) return;
    const std::wstring inviterUri = Text(invite, L"inviter-uri");
    CContactCollection& contacts = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    const CContactPtr inviter = contacts.FindOrCreateContact(inviterUri);
    if (!inviter || contacts.IsBlocked(*inviter)) return;
    // A stranger is known by the nickname it gives; the local name stays the user's own label.
    if (inviter->GetKind() == CContact::KindStranger && invite->Attribute(L"inviter-nickname")) {
        inviter->SetNickname(Text(invite, L"inviter-nickname"));
    }
    const wchar_t* groupUri = invite->Attribute(L"group-uri");
    if (!groupUri) return;
    CPersonalGroupPtr group = GetGroupByUri(groupUri);
    if (group && group->IsMember()) return;
    if (!group) {
        group = std::make_shared<CPersonalGroup>();
        group->SetUri(groupUri);
        // A new entry starts as invited. OnSelfJoinedGroup later takes this as the previous
        // identity and so reports the group as added once the user joins. An entry that already
        // exists keeps its identity.
        group->identity = PGroupIdentityInvited;
        AddGroup(group);
    }
    if (const wchar_t* name = invite->Attribute(L"group-name")) group->SetName(name);
    ApplyText(invite, L"group-category", group->category);
    ApplyText(invite, L"group-introduce", group->introduce);
    ApplyText(invite, L"group-bulletin", group->bulletin);
    ApplyInt(invite, L"group-current-member-count", group->currentMemberCount);
    ApplyInt(invite, L"group-limit-member-count", group->memberLimit);
    // Reset first, so the approval type of an earlier invitation to the same group does not carry
    // over.
    group->joinApprovalType = 0;
    ApplyInt(invite, L"group-valid-type", group->joinApprovalType);
    ApplyText(invite, L"group-get-portrait-hds", group->portraitDownloadUrl);
    group->portraitCrc = 1;
    // The host gets just the two local ids, so the group has to be filled in and listed before
    // this call.
    InviteReceived(TPGroupInviteArgs{group->localId, inviter->m_contactId});
    // The notice goes into the history as from the inviter to the user. Its second text joins
    // number and name with a plus sign: number 1234 and name Chess give 1234+Chess.
    SaveNotice(MessageTypeGroupInvitation,
               L"接收到(" + inviter->GetDisplayName() + L")邀请您加入(" + group->GetIdNumber() + L")组的请求",
               group->Uri().GetNumber() + L"+" + group->GetName(), {GetCurrentUser()}, inviter);
}

// Handles the answer to the user's own application. Outcome 1 makes the user a member; any other
// number, such as 0 or 2, means refused. The host gets 1 or 2 as the result, after the group's
// identity was changed.
void CPGroupManagerImpl::OnApproveResultEvent(const CXmlElement* event) {
    const CXmlElement* authorize = ChildElement(event, L"authorize");
    if (!authorize) return;
    const CPersonalGroupPtr group = GetGroupByUri(Text(authorize, L"group-uri"));
    if (!group) return;
    int32_t outcome = 0;
    if (!ReadInt(authorize->Attribute(L"approve-result"), outcome)) return;  // an outcome that is no number
    int32_t result = 1;
    if (outcome == 1) {
        group->identity = PGroupIdentityMember;
        // The version is cleared before the request for the group's data, so that request starts
        // from an empty version and not from the one held while the user was an applicant.
        group->SetVersion(L"");
        GetGroupInfo(group, PGroupNoopCompletion());
        OpenGroupConversation(group);
        SubscribePresence(PersonalGroups{group}, false);
        SetPresence(PersonalGroups{group}, OwnGroupPresence(), PGroupNoopCompletion());
    } else {
        group->identity = PGroupIdentityRefused;
        GroupChanged(group->localId, PGroupChangedOwnIdentity);
        result = 2;
    }
    ApproveResultReceived(TPGroupApproveResultArgs{group->localId, result, Text(authorize, L"approver-nickname"),
                                                   Text(authorize, L"approve-note")});
}

// Someone else asks to join. The applicant needs a local id the host can refer to, so a member
// record is found or created for it, but the member count is not raised: applying is not joining.
void CPGroupManagerImpl::OnApplyGroupEvent(const CXmlElement* event) {
    const CXmlElement* groupElement = ChildElement(event, L"group");
    const CXmlElement* user = ChildElement(groupElement, L"user");
    if (!user) return;
    const CPersonalGroupPtr group = GetGroupByUri(Text(groupElement, L"uri"));
    if (!group) return;
    const CPGroupMemberPtr member = FindOrCreateMember(group->localId, Text(user, L"uri"));
    if (!member) return;
    member->nickname = Text(user, L"nickname");
    ApplicationReceived(TPGroupApplicationArgs{group->localId, member->localId, Text(user, L"note")});
}

// A missing identity is read as 0, a plain join, while one that is present but no number drops the
// notice. The user's own joining takes a separate path, since it changes the group itself and not
// just its member list.
void CPGroupManagerImpl::OnJoinGroupEvent(const CXmlElement* event) {
    const CXmlElement* e = ChildElement(event, L"group");
    if (!e) return;
    int32_t identity = 0;
    if (e->Attribute(L"identity") && !ReadInt(e->Attribute(L"identity"), identity)) return;
    const std::wstring memberUri = Text(e, L"member-uri");
    if (memberUri == OwnUri()) {
        OnSelfJoinedGroup(Text(e, L"uri"), Text(e, L"name"), identity);
        return;
    }
    if (identity == PGroupIdentityApplying || identity == PGroupIdentityRefused) return;
    const CPersonalGroupPtr group = GetGroupByUri(Text(e, L"uri"));
    if (!group) return;
    const CPGroupMemberPtr old = group->FindMemberByUri(memberUri);
    // A member already in the list with an identity other than invited makes this a repeated
    // notice. Stopping here keeps the count from rising twice.
    if (old && old->identity != PGroupIdentityInvited) return;
    auto member = std::make_shared<CPGroupMember>(group->localId);
    // An invited entry is replaced by a new object, so its online flag has to be carried over by
    // hand. The joined member gets its own local id, and the old entry is taken out below.
    member->online = old && old->online;
    member->uri.Assign(memberUri);
    member->platformNickname = Text(e, L"member-nickname");
    // An identity of 0 or less becomes a plain member; a positive one is kept as sent.
    member->identity = static_cast<uint8_t>(identity > 0 ? identity : PGroupIdentityMember);
    ApplyText(e, L"member-list-major-version", group->memberListMajorVersion);
    AddMember(group, member);
    ++group->currentMemberCount;
    group->RemoveMember(old);
    // Reported last, when the count and the list already show the new member and the old entry is
    // gone.
    MemberModified(group->localId, member->localId, PGroupMemberJoined);
}

void CPGroupManagerImpl::OnSelfJoinedGroup(const std::wstring& uri, const std::wstring& name, int32_t identity) {
    CPersonalGroupPtr group = GetGroupByUri(uri);
    // This default stands for a group not held so far, which makes a join to it count as newly
    // added below.
    uint8_t previous = PGroupIdentityInvited;
    bool created = false;
    // The own identity is what the service says: 1 to 5 as sent, anything else a plain member.
    const uint8_t own = identity >= PGroupIdentityOwner && identity <= PGroupIdentityRefused
                            ? static_cast<uint8_t>(identity)
                            : static_cast<uint8_t>(PGroupIdentityMember);
    if (group) {
        // Has to be read before the identity is overwritten, because the report further down
        // depends on the old value.
        previous = group->identity;
    } else {
        group = std::make_shared<CPersonalGroup>(uri, name);
        AddGroup(group);
        created = true;
    }
    group->identity = own;
    // Cleared before both requests, so they are made with an empty version.
    group->SetVersion(L"");
    GetPersonalInfo(group, PGroupNoopCompletion());
    GetGroupInfo(group, PGroupNoopCompletion());
    // Tests the number as sent, where 0 means a plain join. Owner, applying and refused do not
    // count as joining here, so they open no conversation and set no presence.
    const bool joined = identity == 0 || identity == PGroupIdentityAdmin || identity == PGroupIdentityMember;
    if (identity == PGroupIdentityApplying) {
        JoinPending(group->localId);
    } else if (joined) {
        OpenGroupConversation(group);
        // Moving from invited to member is reported as an added group; a change from admin to
        // member is not, and reaches the host just as a changed identity.
        if (previous == PGroupIdentityInvited) GroupModified(group->localId, PGroupModifiedAdded);
        SetPresence(PersonalGroups{group}, OwnGroupPresence(), PGroupNoopCompletion());
        GroupChanged(group->localId, PGroupChangedOwnIdentity);
    }
    // A group created by this notice is subscribed even when the user is still applying. One that
    // was already held is subscribed on a join.
    if (joined || created) SubscribePresence(PersonalGroups{group}, false);
}

// With 10 members and 4 online, the exit of an online member leaves 9 and 3, that of an offline
// one 9 and 4. The host is told before the member is removed, so the local id still leads to its
// record during the call.
void CPGroupManagerImpl::OnExitGroupEvent(const CXmlElement* event) {
    const CXmlElement* e = ChildElement(event, L"group");
    if (!e) return;
    const CPersonalGroupPtr group = GetGroupByUri(Text(e, L"uri"));
    if (!group) return;
    if (const CPGroupMemberPtr member = group->FindMemberByUri(Text(e, L"exit-member-uri"))) {
        if (member->online) LowerCount(group->onlineMemberCount);
        LowerCount(group->currentMemberCount);
        MemberModified(group->localId, member->localId, PGroupMemberLeft);
        group->RemoveMember(member);
    } else {
        // The member is not in the list held here. The host still learns that someone left, with 0
        // in place of a local id, and the counts stay as they are.
        MemberModified(group->localId, 0, PGroupMemberLeft);
    }
    ApplyText(e, L"member-list-major-version", group->memberListMajorVersion);
}

// Covers both the user and others being removed. If the user was removed, the whole group goes;
// otherwise one member does. For a group that is not held, only the user's own removal is
// reported.
void CPGroupManagerImpl::OnDeleteMemberEvent(const CXmlElement* event) {
    const CXmlElement* e = ChildElement(event, L"member");
    if (!e) return;
    const std::wstring uri = Text(e, L"uri");
    const CPersonalGroupPtr group = GetGroupByUri(Text(e, L"group-uri"));
    if (!group) {
        if (uri == OwnUri()) AnnounceGoneGroup(Text(e, L"group-uri"), Text(e, L"group-name"), PGroupModifiedKicked);
        return;
    }
    // Stored before the member is looked up, so the version follows the service even when the
    // removed member is not in the list.
    ApplyText(e, L"member-list-major-version", group->memberListMajorVersion);
    if (uri == OwnUri()) {
        // The host may still read the group while it is told.
        GroupModified(group->localId, PGroupModifiedKicked);
        UnsubscribePresence(PersonalGroups{group});
        CloseGroupConversation(group);
        RemoveGroup(group);
        return;
    }
    if (const CPGroupMemberPtr member = group->FindMemberByUri(uri)) {
        if (member->online) LowerCount(group->onlineMemberCount);
        LowerCount(group->currentMemberCount);
        // Counts are lowered before the report and the record removed after it, so the host sees
        // the new numbers and can still read the member.
        MemberModified(group->localId, member->localId, PGroupMemberRemoved);
        group->RemoveMember(member);
    }
}

void CPGroupManagerImpl::OnGroupDeletedEvent(const CXmlElement* event) {
    const CXmlElement* e = ChildElement(event, L"group");
    if (!e) return;
    const std::wstring uri = Text(e, L"uri");
    // A group the user dissolved was announced with the command's answer.
    const auto mine = std::find(deletedGroupUris.begin(), deletedGroupUris.end(), uri);
    if (mine != deletedGroupUris.end()) {
        // An entry silences one notice and is then used up. A later notice for the same uri is
        // handled in full.
        deletedGroupUris.erase(mine);
        return;
    }
    if (const CPersonalGroupPtr group = GetGroupByUri(uri)) {
        UnsubscribePresence(PersonalGroups{group});
        CloseGroupConversation(group);
        // The group is still in the list during this call, so its local id can be resolved; it is
        // removed right afterwards.
        GroupModified(group->localId, PGroupModifiedDeleted);
        RemoveGroup(group);
        return;
    }
    AnnounceGoneGroup(uri, Text(e, L"name"), PGroupModifiedDeleted);
}

void CPGroupManagerImpl::OnPresenceChangedEvent(const CXmlElement* event) {
    for (const CXmlElement* g = PGroupFirst(event, L"group"); g; g = PGroupNext(g, L"group")) {
        const CPersonalGroupPtr group = g->Attribute(L"uri") ? GetGroupByUri(g->Attribute(L"uri")) : nullptr;
        if (!group) continue;
        if (const wchar_t* version = g->Attribute(L"group-attributes-version")) {
            // Any difference, in either direction, takes over the version the service sent.
            if (group->CompareVersion(version) != 0) group->SetVersion(version);
        }
        ParseGroupAttributes(group, g, false);
        // Without a loaded list there is nobody to update. The group's version and attributes were
        // already taken over above.
        if (group->members.empty()) continue;
        std::vector<TPGroupMemberChange> changed;
        for (const CXmlElement* m = PGroupFirst(g, L"member"); m; m = PGroupNext(m, L"member")) {
            const wchar_t* uri = m->Attribute(L"uri");
            const CPGroupMemberPtr member = uri ? group->FindMemberByUri(uri) : nullptr;
            if (!member) continue;
            // ReadMemberRecord overwrites the flag, so the old value is kept to move the online
            // count on a real switch: offline to online adds 1, online to online adds nothing.
            const bool wasOnline = member->online;
            ReadMemberRecord(member, m);
            if (!wasOnline && member->online) ++group->onlineMemberCount;
            if (wasOnline && !member->online) LowerCount(group->onlineMemberCount);
            changed.push_back({member->localId, PGroupMemberPresence});
        }
        // Changes are gathered and reported in one call per group. The array belongs to this loop
        // pass, so the receiver must not keep the pointer.
        if (!changed.empty()) MembersChanged(changed.data(), static_cast<int32_t>(changed.size()));
    }
}

// The uri is the very thing that changes, so the member is found by its user id. It keeps its
// object and local id; from then on a search by uri has to use the new one.
void CPGroupManagerImpl::OnMemberUriChangedEvent(const CXmlElement* event) {
    const CXmlElement* e = ChildElement(event, L"group");
    if (!e) return;
    const CPersonalGroupPtr group = GetGroupByUri(Text(e, L"uri"));
    const CPGroupMemberPtr member = group ? group->FindMemberByUserId(Text(e, L"user-id")) : nullptr;
    if (!member) return;
    member->uri.Assign(Text(e, L"new-uri"));
    const TPGroupMemberChange entry{member->localId, PGroupMemberData};
    // Passes a single local entry as an array of one, valid just for the length of the call.
    MembersChanged(&entry, 1);
}

// Applies role changes group by group. A member element without a uri or a readable identity is
// skipped before anything is changed.
void CPGroupManagerImpl::OnPermissionChangedEvent(const CXmlElement* event) {
    for (const CXmlElement* g = PGroupFirst(event, L"group"); g; g = PGroupNext(g, L"group")) {
        const CPersonalGroupPtr group = GetGroupByUri(Text(g, L"uri"));
        if (!group) continue;
        std::vector<TPGroupMemberChange> changed;
        for (const CXmlElement* m = PGroupFirst(g, L"member"); m; m = PGroupNext(m, L"member")) {
            int32_t identity = 0;
            const wchar_t* uri = m->Attribute(L"uri");
            if (!uri || !ReadInt(m->Attribute(L"identity"), identity)) continue;
            // The user's own role is kept on the group as well as in the member record. It is set
            // before the member lookup, so it is right even when the member list is not loaded.
            if (uri == OwnUri()) group->identity = static_cast<uint8_t>(identity);
            if (const CPGroupMemberPtr member = group->FindMemberByUri(uri)) {
                ReadMemberRecord(member, m);
                changed.push_back({member->localId, PGroupMemberIdentity});
            }
        }
        if (!changed.empty()) MembersChanged(changed.data(), static_cast<int32_t>(changed.size()));
    }
}

}  // namespace zqbiz
