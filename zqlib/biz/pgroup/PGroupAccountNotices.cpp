// The service's notices about invitations members issued and their approval, the outcome of the user's own
// invitations, members' accounts destroyed and revived, group topics, subscription results and pushed group
// information. A notice naming a group the list does not hold is ignored; an element naming an unknown group or
// the user is skipped and the rest read on.
#include <algorithm>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/pgroup/PGroupWeak.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

using zqsys::xml::CXmlElement;

namespace {

// A null element and a missing attribute both read as empty text, so callers cannot tell them from
// an attribute that is present but empty.
std::wstring Text(const CXmlElement* e, const wchar_t* name) {
    const wchar_t* value = e ? e->Attribute(name) : nullptr;
    return value ? value : L"";
}

// A time as the exported interface's record, in local time (the zero point gives the zero point's fields).
_ZqDateTime LocalFields(const zqsys::TimeValue& time) {
    _ZqDateTime fields{};
    const _ZqDateTime local = zqsys::GetLocalTime(time);
    if (local.year != 0) fields = local;
    return fields;
}

}  // namespace

// Turns the uris in the notice into local ids, which the host can hand back to ApproveInviteJoin.
// Inviter and contacts are created when they are not known yet, since without an id the host could
// not name them.
void CPGroupManagerImpl::OnApproveInviteJoinEvent(const CXmlElement* event) {
    const CXmlElement* e = ChildElement(event, L"group");
    if (!e) return;
    const CPersonalGroupPtr group = GetGroupByUri(Text(e, L"uri"));
    if (!group) return;
    std::vector<std::pair<std::wstring, std::wstring>> users;
    for (const CXmlElement* u = PGroupFirst(e, L"user"); u; u = PGroupNext(u, L"user")) {
        users.emplace_back(Text(u, L"uri"), Text(u, L"nickname"));
    }
    const CPGroupMemberPtr inviter = FindOrCreateMember(group->localId, Text(e, L"inviter-uri"));
    if (!inviter || users.empty()) return;
    CContactCollection& contacts = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    TPGroupApproveInviteJoinArgs args;
    args.groupId = group->localId;
    args.inviterId = inviter->localId;
    for (const auto& [uri, nickname] : users) {
        const CContactPtr contact = contacts.FindOrCreateContact(uri);
        if (!contact) continue;
        // Compared first, so that an unchanged nickname does not go through the setter.
        if (contact->GetNickname() != nickname) contact->SetNickname(nickname);
        args.contactIds.push_back(contact->m_contactId);
    }
    if (args.contactIds.empty()) return;
    // Counts the contacts that were resolved and not the user elements: three users of whom one
    // gives no contact make a count of 2.
    args.count = static_cast<int32_t>(args.contactIds.size());
    args.remark = Text(e, L"inviter-remark");
    ApproveInviteJoinRequested(args);
}

// The result notices name the group in "group-uri", while the approval request above uses "uri";
// mixing them up would make the lookup fail and the notice be ignored.
void CPGroupManagerImpl::OnApproveInviteJoinResultEvent(const CXmlElement* event) {
    const CXmlElement* e = ChildElement(event, L"group");
    if (!e) return;
    const CPersonalGroupPtr group = GetGroupByUri(Text(e, L"group-uri"));
    if (!group) return;
    ApproveInviteJoinResult(
        TPGroupApproveInviteJoinResultArgs{group->localId, WStringToInt(Text(e, L"approve-result")), Text(e, L"approve-note")});
}

void CPGroupManagerImpl::OnInviteJoinResultEvent(const CXmlElement* event) {
    const CXmlElement* e = ChildElement(event, L"group");
    if (!e) return;
    const CPersonalGroupPtr group = GetGroupByUri(Text(e, L"group-uri"));
    if (!group) return;
    // The invitee may not be in the member list yet, so it is created when needed: the host is
    // told of it by local id.
    const CPGroupMemberPtr invitee = FindOrCreateMember(group->localId, Text(e, L"invitee-uri"));
    if (!invitee) return;
    invitee->nickname = Text(e, L"invitee-nickname");
    InviteJoinResult(TPGroupInviteJoinResultArgs{group->localId, invitee->localId});
}

void CPGroupManagerImpl::OnMemberDestroyedEvent(const CXmlElement* event) {
    const CXmlElement* e = ChildElement(event, L"group");
    if (!e) return;
    int32_t reason = 0;
    // A missing reason counts as 0, but one that is present and not a number drops the whole
    // notice before anything is changed.
    if (e->Attribute(L"reason") && !ReadInt(e->Attribute(L"reason"), reason)) return;
    const std::wstring memberUri = Text(e, L"member-uri");
    if (memberUri == OwnUri()) return;
    const CPersonalGroupPtr group = GetGroupByUri(Text(e, L"uri"));
    if (!group) return;
    const CPGroupMemberPtr member = group->FindMemberByUri(memberUri);
    // Done for reason 1 and a member shown as online; the floor at 0 keeps a count that was
    // already too low from turning negative.
    if (member && reason == 1 && member->online) group->onlineMemberCount = std::max(0, group->onlineMemberCount - 1);
    zqsys::TimeValue begin;
    // For other reasons begin keeps its initial value, and the group's destroy time goes out as it
    // was stored before.
    if (reason == 1) {
        zqsys::ParseDateTime(Text(e, L"begin-time"), begin);
        zqsys::ParseDateTime(Text(e, L"destroy-time"), group->destroyTime);
    }
    TPGroupMemberDestroyedArgs args;
    args.groupId = group->localId;
    // Id 0 tells the host that the member is not in the group's list.
    args.memberId = member ? member->localId : 0;
    args.beginTime = LocalFields(begin);
    args.destroyTime = LocalFields(group->destroyTime);
    args.reason = static_cast<uint8_t>(reason);
    MemberDestroyed(args);
}

void CPGroupManagerImpl::OnMemberReliveEvent(const CXmlElement* event) {
    // One notice can name several groups, so an entry that does not apply is skipped with continue
    // rather than ending the method.
    for (const CXmlElement* e = PGroupFirst(event, L"group"); e; e = PGroupNext(e, L"group")) {
        const std::wstring memberUri = Text(e, L"member-uri");
        if (memberUri == OwnUri()) continue;
        const CPersonalGroupPtr group = GetGroupByUri(Text(e, L"uri"));
        if (!group) continue;
        CPGroupMemberPtr member = group->FindMemberByUri(memberUri);
        if (!member) {
            // A member outside the list only carries an id to the host.
            member = std::make_shared<CPGroupMember>(group->localId);
            // This member is not added to the group. It gets a fresh local id for the signal, and
            // its identity is read because the owner test below depends on it.
            member->localId = TakeLocalId();
            ApplyInt(e, L"identity", member->identity);
        }
        // The destroy time stored by OnMemberDestroyedEvent is cleared when the owner comes back;
        // the return of another member leaves it alone.
        if (member->identity == PGroupIdentityOwner) group->destroyTime = zqsys::TimeValue();
        MemberRelived(group->localId, member->localId);
    }
}

void CPGroupManagerImpl::OnGroupTopicEvent(const CXmlElement* event) {
    ApplyInt(event, L"max-count", topicMaxCount);
    for (const CXmlElement* g = PGroupFirst(event, L"group"); g; g = PGroupNext(g, L"group")) {
        const CPersonalGroupPtr group = GetGroupByUri(Text(g, L"uri"));
        if (!group) continue;
        // Walks the child nodes whatever their name; those that are not elements, such as text,
        // are skipped.
        for (const zqsys::xml::CXmlNode* node = g->FirstChild(); node; node = node->NextSibling()) {
            const CXmlElement* topic = node->ToElement();
            if (!topic) continue;
            int32_t deleted = 0;
            int32_t recommendType = 0;
            ReadInt(topic->Attribute(L"del"), deleted);
            ReadInt(topic->Attribute(L"recommend-type"), recommendType);
            // Type 1 selects the recommended topics, and every other value, including the initial
            // 0, the other topics. A deletion must therefore carry the type the topic was stored
            // under, because just one of the two maps is searched.
            ParseGroupTopic(topic, recommendType == 1 ? group->recommendedTopics : group->otherTopics, deleted,
                            recommendType);
            // Raised once per topic element, deletions included: a group with three topics in the
            // notice is reported three times.
            TopicNotice(group->localId);
        }
    }
}

void CPGroupManagerImpl::ParseGroupTopic(const CXmlElement* topic, std::map<std::wstring, CPGroupTopicPtr>& topics,
                                         int32_t deleted, int32_t recommendType) {
    const std::wstring id = Text(topic, L"id");
    // Tested before the map is indexed, since indexing would create the entry. Deleting an id the
    // map does not hold does nothing.
    if (deleted == 1) {
        topics.erase(id);
        return;
    }
    int32_t topicType = 0;
    ReadInt(topic->Attribute(L"topic-type"), topicType);
    // Indexing inserts a null pointer for a new id, which the next test fills. A known topic is
    // changed in place, so holders of its pointer see the new values.
    CPGroupTopicPtr& entry = topics[id];
    if (!entry) {
        entry = std::make_shared<CPGroupTopic>();
        entry->SetId(id);
    }
    entry->SetTitle(Text(topic, L"title"));
    entry->SetUrl(Text(topic, L"url"));
    entry->SetMemberUri(Text(topic, L"member-uri"));
    entry->topicType = topicType;
    entry->value2 = recommendType;
    entry->SetCreateDate(Text(topic, L"create-date"));
}

void CPGroupManagerImpl::OnSubscribeResultEvent(const CXmlElement* event) {
    ApplyGroupStatusCodes(ChildElement(ChildElement(ChildElement(event, L"results"), L"subscription"), L"groups"));
}

void CPGroupManagerImpl::OnGroupInfoEvent(const CXmlElement* event) {
    // Pushed information goes through ParseGroupInfoResults; a notice without results or groups
    // changes nothing.
    if (const CXmlElement* groups = ChildElement(ChildElement(event, L"results"), L"groups")) {
        ParseGroupInfoResults(groups);
    }
}

}  // namespace zqbiz
