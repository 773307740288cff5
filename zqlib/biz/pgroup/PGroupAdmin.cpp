// Owners' and administrators' commands on a group and its members: inviting contacts, changing the group's
// settings and members' roles, answering applications, removing members, dissolving groups and approving the
// invitations members issued. The model changes only when the service agreed.
#include <algorithm>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/entity/Message.h"
#include "zqlib/biz/pgroup/PGroupWeak.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlTextWriter;

namespace {

// A null element and a missing attribute both read as empty text.
std::wstring AttributeOf(const CXmlElement* e, const wchar_t* name) {
    const wchar_t* value = e ? e->Attribute(name) : nullptr;
    return value ? value : L"";
}

// Reports an outcome to the caller, with 0 as success. An empty completion is allowed and makes
// this a no-op.
void Complete(const AsyncCompletion& completion, int32_t code) {
    CAsyncResult result;
    result.code = code;
    if (completion) completion(result);
}

}  // namespace

// Inviting contacts.

void CPGroupManagerImpl::InviteFriends(const std::wstring& remark, const AsyncCompletion& completion,
                                       const std::vector<CContactPtr>& invitees, const CPersonalGroupPtr& group) {
    // Refused here with the command's base plus 404, before anything is sent. The other commands
    // that need a group do the same.
    if (!group) {
        Complete(completion, kPGInviteJoinGroup.base + 404);
        return;
    }
    const std::wstring nickname = GetCurrentUser()->GetDisplayName();
    // The invitation carries the inviter's display name, so an empty one ends the call before a
    // request is built.
    if (nickname.empty()) {
        Complete(completion, kPGHandleInviteJoinGroup.base + 12);
        return;
    }
    std::wstring body;
    // The writer appends to body by reference, so body is complete once each started element has
    // been ended.
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"uri", group->Uri().GetText());
    w.WriteAttributeString(L"inviter-nickname", nickname);
    // The remark is written for an ordinary member's invitation; for an owner or administrator the
    // argument is dropped.
    if (group->identity == PGroupIdentityMember) w.WriteAttributeString(L"inviter-remark", remark);
    // Collects the contacts actually written to the request. The response handler dereferences
    // them without a test, so the null ones must be left out here.
    std::vector<CContactPtr> sent;
    for (const CContactPtr& contact : invitees) {
        if (!contact) continue;
        w.WriteStartElement(L"user");
        w.WriteAttributeString(L"uri", contact->Uri().GetText());
        w.WriteAttributeString(L"nickname", contact->GetDisplayName());
        w.WriteEndElement();
        sent.push_back(contact);
    }
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGInviteJoinGroup, body,
                [completion, sent, group](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
                    impl.OnInviteFriendsResponse(package, completion, sent, group);
                });
}

void CPGroupManagerImpl::OnInviteFriendsResponse(const TUplinkQlpPackage& package, const AsyncCompletion& completion,
                                                 const std::vector<CContactPtr>& invitees,
                                                 const CPersonalGroupPtr& group) {
    std::vector<TPGroupInviteFailure> failures;
    bool read = false;
    // The lambda fills failures and read by reference, so both can be used as soon as CommandCode
    // has returned.
    int32_t code = CommandCode(kPGInviteJoinGroup, package,
                               [&](CPGroupManagerImpl&, const CXmlDocument& document) {
                                   const CXmlElement* e = ChildElement(ChildElement(&document, L"results"), L"group");
                                   // Leaving here keeps read false, which turns an otherwise
                                   // successful answer into an error below.
                                   if (!e || !e->Attribute(L"uri")) return;
                                   read = true;
                                   const std::wstring groupUri = e->Attribute(L"uri");
                                   for (const CXmlElement* user = PGroupFirst(e, L"user"); user;
                                        user = PGroupNext(user, L"user")) {
                                       const wchar_t* status = user->Attribute(L"status-code");
                                       // A user without a status code counts as invited; a failure
                                       // needs a code that is present and differs from 200.
                                       if (status && std::wstring(status) != L"200") {
                                           failures.push_back({AttributeOf(user, L"uri"), status, groupUri});
                                       }
                                   }
                               },
                               *this);
    // Base plus 200 marks an answer that reported success but lacks the expected content.
    if (code == 0 && !read) code = kPGInviteJoinGroup.base + 200;
    if (code == 0) {
        // Only the invitations the service took are told of in the history.
        std::vector<CContactPtr> invited;
        for (const CContactPtr& contact : invitees) {
            const bool failed = std::any_of(failures.begin(), failures.end(), [&](const TPGroupInviteFailure& f) {
                // Invitees are matched by the text of their uri, so the service has to return it
                // exactly as it was sent.
                return f.inviteeUri == contact->Uri().GetText();
            });
            if (!failed) invited.push_back(contact);
        }
        if (!failures.empty()) InviteFriendsFailed(failures);
        // Invitations that fail in part still complete with 0, and InviteFriendsFailed names the
        // refused ones. When nobody was invited, the first failure decides: a status of 403 gives
        // base + 403, and one that reads as 0 gives base + 1.
        if (invited.empty() && !failures.empty()) {
            const int32_t status = WStringToInt(failures[0].statusCode);
            code = kPGInviteJoinGroup.base + (status != 0 ? status : 1);
        } else if (!invited.empty()) {
            SaveInvitationNotice(invited, *group);
        }
    }
    Complete(completion, code);
}

// Writes one history entry for the whole batch. Contacts Ann with number 101 and Bo with number
// 102, invited to group 500, give the text 邀请(Ann(101)、Bo(102))加入群500.
void CPGroupManagerImpl::SaveInvitationNotice(const std::vector<CContactPtr>& invitees, const CPersonalGroup& group) {
    if (!SavesHistory()) return;
    std::wstring list;
    for (const CContactPtr& contact : invitees) {
        // The separator goes in front of each name but the first, so none is left at the end.
        if (!list.empty()) list += L"、";
        list += contact->GetDisplayName() + L"(" + contact->Uri().GetNumber() + L")";
    }
    SaveNotice(MessageTypeGroupInvitation, L"邀请(" + list + L")加入群" + group.Uri().GetNumber(),
               group.Uri().GetNumber() + L"+" + group.GetName(),
               std::vector<CParticipantPtr>(invitees.begin(), invitees.end()));
}

// The group's settings.

void CPGroupManagerImpl::UpdateGroupInfo(const AsyncCompletion& completion, const CPersonalGroup& record) {
    // The record holds the wanted settings and is just read here. The group in the list changes
    // later, from the answer, in ParseUpdatedGroupInfo.
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"uri", record.Uri().GetText());
    // An empty name or category is left out of the request, while introduce and bulletin are
    // written even when empty, so these two can be cleared.
    if (!record.GetName().empty()) w.WriteAttributeString(L"name", record.GetName());
    if (!record.category.empty()) w.WriteAttributeString(L"category", record.category);
    w.WriteAttributeString(L"introduce", record.introduce);
    w.WriteAttributeString(L"bulletin", record.bulletin);
    // The switches travel as 1 for on and 2 for off, not as 1 and 0.
    w.WriteAttributeString(L"enable-searched", record.searchable ? L"1" : L"2");
    // Approval types other than 1 and 2 are sent as 3, so a value out of range still gives one of
    // the three.
    w.WriteAttributeString(L"valid-type", record.joinApprovalType == 1   ? L"1"
                                          : record.joinApprovalType == 2 ? L"2"
                                                                         : L"3");
    // Only the value 1 lets members invite; 0 and every other value are sent as 2.
    w.WriteAttributeString(L"enable-member-invited", record.membersMayInvite == 1 ? L"1" : L"2");
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGUpdateGroupInfo, body,
                ResultsReader(&CPGroupManagerImpl::ParseUpdatedGroupInfo), completion);
}

void CPGroupManagerImpl::ParseUpdatedGroupInfo(const CXmlElement* results) {
    const CXmlElement* e = ChildElement(results, L"group");
    if (!e) return;
    // The group is looked up again by the uri in the answer, so one that left the list in the
    // meantime is ignored.
    if (const CPersonalGroupPtr group = GetGroupByUri(AttributeOf(e, L"uri"))) ParseGroupAttributes(group, e, false);
}

// Roles.

void CPGroupManagerImpl::SetMemberPermission(const std::wstring& permission, const AsyncCompletion& completion,
                                             const CPGroupMemberPtr& member) {
    // A member knows its group by local id alone, so the group is looked up; a null member and a
    // group no longer in the list both end as 404.
    const CPersonalGroupPtr group = member ? FindGroupById(member->groupLocalId) : nullptr;
    if (!group) {
        Complete(completion, kPGSetMemberPermission.base + 404);
        return;
    }
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"uri", group->Uri().GetText());
    w.WriteStartElement(L"member");
    w.WriteAttributeString(L"uri", member->uri.GetText());
    w.WriteAttributeString(L"permission", permission);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGSetMemberPermission, body,
                ResultsReader(&CPGroupManagerImpl::ParseMemberPermission), completion);
}

// Takes the new role from the answer and not from the value requested. An answer naming an unknown
// group or member changes nothing.
void CPGroupManagerImpl::ParseMemberPermission(const CXmlElement* results) {
    const CXmlElement* e = ChildElement(results, L"group");
    const CPersonalGroupPtr group = e ? GetGroupByUri(AttributeOf(e, L"uri")) : nullptr;
    if (!group) return;
    const CXmlElement* m = ChildElement(e, L"member");
    const CPGroupMemberPtr member = m ? group->FindMemberByUri(AttributeOf(m, L"uri")) : nullptr;
    if (!member) return;
    int32_t permission = 0;
    // A permission that is not a number leaves the stored role as it was.
    if (ReadInt(m->Attribute(L"permission"), permission)) member->identity = static_cast<uint8_t>(permission);
    // MembersChanged takes a pointer and a count, so the single local entry is passed with 1.
    const TPGroupMemberChange entry{member->localId, PGroupMemberIdentity};
    MembersChanged(&entry, 1);
}

// Applications.

void CPGroupManagerImpl::HandleApplication(const std::wstring& groupUri, const std::wstring& applicantUri,
                                           const std::wstring& advice, const AsyncCompletion& completion) {
    // Works on the uris as given, with no lookup in the model: the applicant need not be known
    // there.
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"authorizes");
    w.WriteStartElement(L"authorize");
    w.WriteAttributeString(L"group-uri", groupUri);
    w.WriteAttributeString(L"apply-user-uri", applicantUri);
    w.WriteAttributeString(L"approve-advice", advice);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGHandleApplication, body, [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        // Starts as 200 so that it adds no error when the reader below does not run. The reader
        // sets -1 for an answer without results and -2 for one without authorizes.
        int32_t status = 200;
        int32_t code = CommandCode(kPGHandleApplication, package,
                                   [&status](CPGroupManagerImpl&, const CXmlDocument& document) {
                                       const CXmlElement* results = ChildElement(&document, L"results");
                                       if (!results) {
                                           status = -1;
                                           return;
                                       }
                                       const CXmlElement* authorizes = ChildElement(results, L"authorizes");
                                       status = authorizes ? GetAuthorizeStatus(authorizes) : -2;
                                   },
                                   impl);
        // Each mapping asks for code 0 first, so a failure found by CommandCode keeps its own
        // code. A status of 404 becomes base + 404, and a status of 0, from a missing authorize
        // element, gives the bare base.
        if (code == 0 && status == -1) code = kPGHandleApplication.base + 200;
        if (code == 0 && status == -2) code = kPGHandleApplication.base;
        if (code == 0 && status >= 0 && status != 200) code = kPGHandleApplication.base + status;
        Complete(completion, code);
    });
}

// Reads the first authorize element, which is enough because HandleApplication sends a single one.
int32_t CPGroupManagerImpl::GetAuthorizeStatus(const CXmlElement* authorizes) {
    int32_t status = 0;
    if (const CXmlElement* e = ChildElement(authorizes, L"authorize")) ReadInt(e->Attribute(L"status-code"), status);
    // Negative values are raised to 0, so a status from the service cannot be taken for the
    // caller's markers -1 and -2.
    return std::max(status, 0);
}

// Removing members.

void CPGroupManagerImpl::DeleteGroupMember(const AsyncCompletion& completion, const CPGroupMemberPtr& member) {
    // Both the group and the member's uri are needed for the request, so a null member or an
    // unknown group ends here.
    const CPersonalGroupPtr group = member ? FindGroupById(member->groupLocalId) : nullptr;
    if (!group) {
        Complete(completion, kPGDeleteGroupMember.base + 404);
        return;
    }
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"uri", group->Uri().GetText());
    w.WriteStartElement(L"member");
    w.WriteAttributeString(L"uri", member->uri.GetText());
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGDeleteGroupMember, body, [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        // Stays -1 when the answer has no results element; ParseDeletedMember replaces it
        // otherwise.
        int32_t status = -1;
        int32_t code = CommandCode(kPGDeleteGroupMember, package,
                                   [&status](CPGroupManagerImpl& self, const CXmlDocument& document) {
                                       if (const CXmlElement* results = ChildElement(&document, L"results")) {
                                           status = self.ParseDeletedMember(results);
                                       }
                                   },
                                   impl);
        // Success needs both a good answer and status 200 for the member. With code 0, a status of
        // 403 gives base + 403, a status of 0 the bare base, and the untouched -1 gives base +
        // 200.
        if (code == 0) code = status == 200 ? 0 : kPGDeleteGroupMember.base + (status == -1 ? 200 : status);
        Complete(completion, code);
    });
}

// Returns the status the service gave for the member, or 0 when the group or the member element is
// not found. The model is touched for status 200 alone.
int32_t CPGroupManagerImpl::ParseDeletedMember(const CXmlElement* results) {
    const CXmlElement* e = ChildElement(results, L"group");
    const CPersonalGroupPtr group = e ? GetGroupByUri(AttributeOf(e, L"uri")) : nullptr;
    if (!group) return 0;
    const CXmlElement* m = ChildElement(e, L"member");
    if (!m) return 0;
    int32_t status = 0;
    ReadInt(m->Attribute(L"status-code"), status);
    if (status != 200) return status;
    // A member already gone from the list still returns 200, so the caller sees success and no
    // second removal is signalled.
    if (const CPGroupMemberPtr member = group->FindMemberByUri(AttributeOf(m, L"uri"))) {
        // Taken offline while it is still in the group's list; the total is lowered afterwards,
        // with a floor of 0.
        if (member->online) SetMemberOnline(*group, *member, false);
        group->currentMemberCount = std::max(0, group->currentMemberCount - 1);
        group->RemoveMember(member);
        // The local shared pointer keeps the member alive after its removal, so its id can still
        // be reported.
        MemberModified(group->localId, member->localId, PGroupMemberRemoved);
    }
    return status;
}

// Dissolving groups.

void CPGroupManagerImpl::DeleteGroup(const AsyncCompletion& completion, const CPersonalGroupPtr& group) {
    // The group stays in the list until the service agrees; ParseDeletedGroup then takes it out.
    if (!group) {
        Complete(completion, kPGDeleteGroup.base + 404);
        return;
    }
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"uri", group->Uri().GetText());
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGDeleteGroup, body,
                ResultsReader(&CPGroupManagerImpl::ParseDeletedGroup), completion);
}

void CPGroupManagerImpl::ParseDeletedGroup(const CXmlElement* results) {
    const CXmlElement* e = ChildElement(results, L"group");
    if (!e) return;
    const CPersonalGroupPtr group = GetGroupByUri(AttributeOf(e, L"uri"));
    if (!group) return;
    // Subscription and conversation are wound up while the group is still in the list, because
    // both steps work on the group itself.
    UnsubscribePresence(PersonalGroups{group});
    CloseGroupConversation(group);
    deletedGroupUris.push_back(group->Uri().GetText());
    // Signalled before RemoveGroup, so handlers can still look the group up by the id they are
    // given.
    GroupModified(group->localId, PGroupModifiedRemoved);
    RemoveGroup(group);
}

// Approving members' invitations.

void CPGroupManagerImpl::ApproveInviteJoin(const AsyncCompletion& completion, int32_t groupId, int32_t inviterId,
                                           const int32_t* contactIds, int32_t count, int32_t advice,
                                           const std::wstring& remark) {
    // The ids are those the host received with the approval request. The inviter must still be in
    // the group's member list, since its uri and nickname go into the command.
    const CPersonalGroupPtr group = FindGroupById(groupId);
    const CPGroupMemberPtr inviter = group ? group->FindMemberById(inviterId) : nullptr;
    if (!group || !inviter) {
        Complete(completion, kPGApproveInviteJoin.base + 404);
        return;
    }
    const CContactCollection& contacts = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    // The decision stands in an element of its own beside the group, so one advice covers all the
    // invitees listed.
    w.WriteStartElement(L"authorize");
    w.WriteAttributeString(L"approve-advice", std::to_wstring(advice));
    w.WriteEndElement();
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"uri", group->Uri().GetText());
    w.WriteAttributeString(L"inviter-uri", inviter->uri.GetText());
    w.WriteAttributeString(L"inviter-nickname", inviter->nickname);
    w.WriteAttributeString(L"inviter-remark", remark);
    // A null array or a count of 0 or less ends the loop at once; the command is then sent without
    // user elements.
    for (int32_t i = 0; contactIds && i < count; ++i) {
        const CContactPtr contact = contacts.GetContact(contactIds[i]);
        if (!contact) continue;  // an id that names no contact is left out
        w.WriteStartElement(L"user");
        w.WriteAttributeString(L"uri", contact->Uri().GetText());
        // Sends the nickname, which OnApproveInviteJoinEvent took over from the notice, and not
        // the display name that InviteFriends uses.
        w.WriteAttributeString(L"nickname", contact->GetNickname());
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndElement();
    // The answer's entries per invitee are not read.
    SendCommand(kPGApproveInviteJoin, body, [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        Complete(completion, StatusCode(kPGApproveInviteJoin, package, impl));
    });
}

}  // namespace zqbiz
