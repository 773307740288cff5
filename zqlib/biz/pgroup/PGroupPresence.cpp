// Group presence: the subscription dialog with its keep-alive, the user's presence published in groups, the
// dispatch of the service's group notifications, and the names copied into member entries when the user or a
// contact changes.
#include <algorithm>
#include <cwchar>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/pgroup/PGroupWeak.h"
#include "zqlib/biz/sap/SapManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlTextWriter;

namespace {

// Shared by the subscribe answer and the keep-alive tick, so both appear under one log name; the
// unsubscribe answer passes its own.
const wchar_t kSubscribeLog[] = L"Biz.PersonalGroup.Subscribe";

// The keep-alive interval for an Expires value: half an hour before it runs out; a short Expires is renewed at
// half its time, never more often than every 30 s.
int64_t KeepAliveSeconds(int64_t expires) {
    // An Expires of 25200 gives 23400 s, and 3600 gives 1800.
    if (expires > 1800) return expires - 1800;
    // 1800 gives 900; 50 would give 25 and is raised to 30.
    return std::max<int64_t>(expires / 2, 30);
}

}  // namespace

// Notifications.

void CPGroupManagerImpl::OnGroupEvent(const zqprotocol::qlp::TDownlinkQlpPackage& package) {
    const auto& request = package.request;
    // Initialize connects this method to the SAP manager's OnRequest signal, so it filters first.
    // Whatever is not a BN with one of the two event names is dropped without a log entry.
    if (!request || request->GetMethod() != L"BN") return;
    const auto event = request->GetEventHeader();
    if (!event || (event->GetValueText() != L"PGGroup" && event->GetValueText() != L"PGpresence")) return;
    // The request may come without a parsed document, and then the body is parsed here. The shared
    // pointer has to stay in scope to the end, because e and type are raw pointers taken from this
    // document.
    std::shared_ptr<CXmlDocument> document = request->GetXmlDocument();
    if (!document) {
        document = std::make_shared<CXmlDocument>();
        try {
            document->Parse(request->body);
        } catch (...) {
            // A body that does not parse ends the notice here, before any state has changed.
            return;
        }
    }
    const CXmlElement* e = ChildElement(ChildElement(document.get(), L"events"), L"event");
    const wchar_t* type = e ? e->Attribute(L"type") : nullptr;
    if (!type) return;
    try {
        // A handler may throw on what it reads. The catch logs the event type and keeps the
        // exception from reaching the code that raised the signal.
        DispatchGroupEvent(type, e);
    } catch (...) {
        zqsys::LogBizError3(L"Biz.PersonalGroup.OnGroupEvent", L"系统错误", type);
    }
}

// Finds the handler by the exact text of the type. Two types are taken out before the table
// because their readers are shared with command answers and want the results element, while the
// table's handlers get the event element itself. A type that matches nothing is ignored.
void CPGroupManagerImpl::DispatchGroupEvent(const std::wstring& type, const CXmlElement* e) {
    using Handler = void (CPGroupManagerImpl::*)(const CXmlElement*);
    // Built once, on the first event. The names all differ, so the order of the rows does not
    // matter; a new event needs a row here and a handler with this signature.
    static const std::pair<const wchar_t*, Handler> kHandlers[] = {
        {L"InviteJoinGroup", &CPGroupManagerImpl::OnInviteJoinGroupEvent},
        {L"ExitGroup", &CPGroupManagerImpl::OnExitGroupEvent},
        {L"ApproveResult", &CPGroupManagerImpl::OnApproveResultEvent},
        {L"GroupDeleted", &CPGroupManagerImpl::OnGroupDeletedEvent},
        {L"DeleteMember", &CPGroupManagerImpl::OnDeleteMemberEvent},
        {L"ApplyGroup", &CPGroupManagerImpl::OnApplyGroupEvent},
        {L"JoinGroup", &CPGroupManagerImpl::OnJoinGroupEvent},
        {L"MemberDestroyed", &CPGroupManagerImpl::OnMemberDestroyedEvent},
        {L"PresenceChanged", &CPGroupManagerImpl::OnPresenceChangedEvent},
        {L"MemberUriChanged", &CPGroupManagerImpl::OnMemberUriChangedEvent},
        {L"MemberRelive", &CPGroupManagerImpl::OnMemberReliveEvent},
        {L"PermissionChanged", &CPGroupManagerImpl::OnPermissionChangedEvent},
        {L"PGGetGroupInfo", &CPGroupManagerImpl::OnGroupInfoEvent},
        {L"SubscribeResult", &CPGroupManagerImpl::OnSubscribeResultEvent},
        {L"GroupTopic", &CPGroupManagerImpl::OnGroupTopicEvent},
        {L"ApproveInviteJoin", &CPGroupManagerImpl::OnApproveInviteJoinEvent},
        {L"ApproveInviteJoinResult", &CPGroupManagerImpl::OnApproveInviteJoinResultEvent},
        {L"InviteJoinResult", &CPGroupManagerImpl::OnInviteJoinResultEvent},
    };
    if (type == L"PGGetPersonalInfo") {
        // The same reader serves the answer to GetPersonalInfo, so a pushed change and a requested
        // one update the group in the same way.
        if (const CXmlElement* results = ChildElement(e, L"results")) ParsePersonalInfoResults(results);
        return;
    }
    if (type == L"PGSetPresence") {
        if (const CXmlElement* results = ChildElement(e, L"results")) ParseSetPresenceResults(results);
        return;
    }
    for (const auto& [name, handler] : kHandlers) {
        if (type == name) {
            (this->*handler)(e);
            return;
        }
    }
}


// The subscription.

void WriteSubscriptionGroups(CXmlTextWriter& w, const PersonalGroups& list) {
    // Leaves args and subscription open on return. SubscribePresence adds its presence element
    // there and UnsubscribePresence adds nothing, but each must then write the two end elements
    // that close them.
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"subscription");
    w.WriteStartElement(L"groups");
    for (const CPersonalGroupPtr& group : list) {
        if (!group) continue;
        w.WriteStartElement(L"group");
        w.WriteAttributeString(L"uri", group->Uri().GetText());
        w.WriteEndElement();
    }
    w.WriteEndElement();
}

// Sends one SUB for all groups of the list. The Call-ID and CSeq come from state that
// AsyncDoAfterLogin sets, so that must have run first. Nothing in the groups changes until the
// answer reaches OnSubscribeResponse.
void CPGroupManagerImpl::SubscribePresence(const PersonalGroups& list, bool allMemberAttributes) {
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    // Renewals and the unsubscribe request use the same Call-ID and the same counter: after a
    // login the first request carries CSeq 1, the next one 2.
    auto request = sap.CreateDialogRequest(L"SUB", subscriptionCallId, subscriptionCSeq++);
    request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(L"PGPresence"));
    std::wstring body;
    CXmlTextWriter w(body, 0);
    WriteSubscriptionGroups(w, list);
    w.WriteStartElement(L"presence");
    w.WriteStartElement(L"basic");
    w.WriteAttributeString(L"attributes", L"all");
    w.WriteEndElement();
    w.WriteStartElement(L"member");
    // The first subscription after the list has loaded asks for identity only; the keep-alive asks
    // for all in groups whose members are held.
    w.WriteAttributeString(L"attributes", allMemberAttributes ? L"all" : L"identity");
    w.WriteEndElement();
    w.WriteStartElement(L"management");
    w.WriteAttributeString(L"attributes", L"all");
    w.WriteEndElement();
    // Three elements are still open here: presence, and the subscription and args that
    // WriteSubscriptionGroups left open.
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    request->body = body;
    sap.SendRequest(request, PGroupWeak(m_owner, [](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
                        impl.OnSubscribeResponse(package);
                    }));
}

// Returns true for a 200 alone, and then package.response is sure to be set, which
// OnSubscribeResponse relies on. Timeouts, failures and unexpected packages are logged, the last
// with the caller's texts; any other status code returns false without a log entry.
bool CPGroupManagerImpl::ApplySubscriptionAnswer(const TUplinkQlpPackage& package, const wchar_t* log,
                                                 const wchar_t* unknown, const wchar_t* unknownDetail) {
    if (package.kind == TUplinkQlpPackage::TimeOut || package.kind == TUplinkQlpPackage::Failed) {
        zqsys::LogBizError3(log, L"通信超时或失败", L"");
        return false;
    }
    if (package.kind != TUplinkQlpPackage::Receive || !package.response) {
        zqsys::LogBizError3(log, unknown, unknownDetail);
        return false;
    }
    if (package.response->code != 200) return false;
    try {
        const auto document = AnswerBody(*package.response);
        ApplyGroupStatusCodes(ChildElement(ChildElement(ChildElement(document.get(), L"results"), L"subscription"),
                                           L"groups"));
    } catch (...) {
        zqsys::LogBizError3(log, L"系统错误", L"");
    }
    // Also reached when reading the body threw: the service has accepted the request, and only the
    // status codes of the groups are lost.
    return true;
}

void CPGroupManagerImpl::OnSubscribeResponse(const TUplinkQlpPackage& package) {
    if (!ApplySubscriptionAnswer(package, kSubscribeLog, L"失败：", L"Unkown Error")) return;
    // Every accepted subscription keeps the dialog alive, whatever groups its answer names.
    if (!keepAliveArmed) {
        // Without an Expires header 25200 s is assumed, which makes the interval 23400 s. The
        // first accepted answer after a login fixes the interval, since keepAliveArmed stays set
        // until the next login.
        const auto expires = package.response->GetExpiresHeader();
        const int64_t seconds = KeepAliveSeconds(expires ? expires->seconds : 25200);
        // The timer counts in microseconds: 23400 s becomes 23'400'000'000, which no longer fits
        // in 32 bits, hence the int64_t.
        keepAliveTimer = m_owner->GetAccountManager()->GetTimers().AddTimer(
            PGroupWeak(m_owner, [](CPGroupManagerImpl& impl) { impl.KeepSubscribe_Tick(); }), seconds * 1'000'000,
            true);
        keepAliveArmed = true;
    }
}

// Groups are matched by URI, and one that has left the list since the request was sent is skipped.
void CPGroupManagerImpl::ApplyGroupStatusCodes(const CXmlElement* groupsElement) {
    for (const CXmlElement* e = PGroupFirst(groupsElement, L"group"); e; e = PGroupNext(e, L"group")) {
        const wchar_t* uri = e->Attribute(L"uri");
        const CPersonalGroupPtr group = uri ? GetGroupByUri(uri) : nullptr;
        if (group) ApplyText(e, L"status-code", group->statusCode);
    }
}

void CPGroupManagerImpl::KeepSubscribe_Tick() {
    zqsys::LogBizError3(kSubscribeLog, L"KeepSubscribe_Tick订阅保活", L"");
    // The copy keeps the loop valid and the groups alive even if the list changes while the
    // requests go out.
    const PersonalGroups all = groups;
    // One request per group, because the level of member detail is chosen for each group: three
    // groups send three SUBs and use up three CSeq numbers.
    for (const CPersonalGroupPtr& group : all) SubscribePresence(PersonalGroups{group}, !group->members.empty());
}

// An id of 0 means that no timer is set, so a second call does nothing. keepAliveArmed is left
// alone: a caller that wants the next accepted subscription to set a new timer must clear it, as
// AsyncDoAfterLogin does.
void CPGroupManagerImpl::RemoveLoginTimers() {
    CBizTimerAdapter& timers = m_owner->GetAccountManager()->GetTimers();
    if (keepAliveTimer != 0) timers.RemoveTimer(keepAliveTimer);
    if (presenceTimer != 0) timers.RemoveTimer(presenceTimer);
    keepAliveTimer = 0;
    presenceTimer = 0;
}

// Presence in groups.

void CPGroupManagerImpl::SetPresence(const PersonalGroups& list, const std::wstring& value,
                                     const AsyncCompletion& completion) {
    // Every group of the list gets the same value. The user's own member entries are not touched
    // here but in ParseSetPresenceResults, once the service has answered.
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"groups");
    for (const CPersonalGroupPtr& group : list) {
        if (!group) continue;
        w.WriteStartElement(L"group");
        w.WriteAttributeString(L"uri", group->Uri().GetText());
        w.WriteStartElement(L"presence");
        w.WriteStartElement(L"basic");
        w.WriteAttributeString(L"value", value);
        w.WriteAttributeString(L"client-type", L"PC");
        w.WriteEndElement();
        w.WriteEndElement();
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGSetPresence, body,
                ResultsReader(&CPGroupManagerImpl::ParseSetPresenceResults), completion);
}

// Serves both the answer to SetPresence and the PGSetPresence notice. It looks only for the user's
// own entry in each group, so presence of other members in the element would be ignored.
void CPGroupManagerImpl::ParseSetPresenceResults(const CXmlElement* results) {
    const std::wstring self = GetCurrentUser()->Uri().GetText();
    for (const CXmlElement* e = PGroupFirst(ChildElement(results, L"groups"), L"group"); e;
         e = PGroupNext(e, L"group")) {
        const wchar_t* uri = e->Attribute(L"uri");
        const CPersonalGroupPtr group = uri ? GetGroupByUri(uri) : nullptr;
        const CPGroupMemberPtr entry = group ? group->FindMemberByUri(self) : nullptr;
        // There is no entry to update while the group's member list has not been loaded.
        if (!entry) continue;
        const CXmlElement* basic = ChildElement(ChildElement(e, L"presence"), L"basic");
        if (!basic) continue;
        int32_t value = 0;
        // Values above 1 count as online: 400 does, 0 and 1 do not. If the value cannot be read,
        // the flag stays, but the change below is still reported.
        if (ReadInt(basic->Attribute(L"value"), value)) SetMemberOnline(*group, *entry, value > 1);
        const TPGroupMemberChange change{entry->localId, PGroupMemberPresence};
        MembersChanged(&change, 1);
    }
}

// Keeps onlineMemberCount in step with the members' flags, so the flag should be changed through
// here. With a count of 3, a member coming online makes it 4, and a second call with the same
// state returns early and leaves 4. The count stops at 0. Reporting the change is left to the
// caller.
void CPGroupManagerImpl::SetMemberOnline(CPersonalGroup& group, CPGroupMember& member, bool online) {
    if (member.online == online) return;
    member.online = online;
    if (online) {
        ++group.onlineMemberCount;
    } else if (group.onlineMemberCount > 0) {
        --group.onlineMemberCount;
    }
}

// Names copied from the user and the contacts.

void CPGroupManagerImpl::OnUserInfoChanged(uint8_t flags) {
    // Only the 0x2 bit matters: flags of 3 pass, flags of 1 or 4 return here.
    if ((flags & 0x2) == 0) return;
    const std::shared_ptr<CUser>& user = GetCurrentUser();
    const std::wstring self = user->Uri().GetText();
    const bool online = user->m_presence.GetBasicValue() > 1;
    std::vector<TPGroupMemberChange> changes;
    for (const CPersonalGroupPtr& group : groups) {
        const CPGroupMemberPtr entry = group->members.empty() ? nullptr : group->FindMemberByUri(self);
        if (!entry) continue;
        // Member entries hold a copy of the nickname, so each group that has the user as a member
        // needs its own update.
        entry->profileNickname = user->GetNickname();
        SetMemberOnline(*group, *entry, online);
        changes.push_back({entry->localId, PGroupMemberData});
    }
    // Reported in one call after the loop, so that listeners find all groups already updated.
    if (!changes.empty()) MembersChanged(changes.data(), static_cast<int32_t>(changes.size()));
}

// A contact can be a member of several groups, and each entry found gives its own change: two
// contacts in three groups each give up to six, reported together.
void CPGroupManagerImpl::OnContactsChanged(const ContactInfoChanges& list) {
    std::vector<TPGroupMemberChange> changes;
    for (const CContactInfoChangedPtr& change : list) {
        if (!change || !change->contact || (change->mask & ContactChangeDisplay) == 0) continue;
        const CContact& contact = *change->contact;
        const std::wstring uri = contact.Uri().GetText();
        for (const CPersonalGroupPtr& group : groups) {
            const CPGroupMemberPtr member = group->members.empty() ? nullptr : group->FindMemberByUri(uri);
            if (!member) continue;
            // An entry that already carries both names is passed over, so a notice that alters
            // nothing here reports nothing.
            if (member->displayName == contact.GetLocalName() && member->profileNickname == contact.GetNickname()) {
                continue;
            }
            member->displayName = contact.GetLocalName();
            member->profileNickname = contact.GetNickname();
            changes.push_back({member->localId, PGroupMemberData});
        }
    }
    if (!changes.empty()) MembersChanged(changes.data(), static_cast<int32_t>(changes.size()));
}

}  // namespace zqbiz
