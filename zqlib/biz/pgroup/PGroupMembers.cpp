// The member list of a group: the answer to the member-list request read into the model with its versions, and
// the group messages that waited for it.
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/pgroup/PGroupWeak.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;

// Settles one member-list request. The answer is parsed inside the CommandCode callback, which
// sets matched and unchanged; the code after it relies on both, then fixes the list state, runs
// the completion and releases the held messages. The state has to be settled before those last two
// steps, because both may look at the group.
void CPGroupManagerImpl::OnGetGroupMembersResponse(const TUplinkQlpPackage& package, const MemberListContext& context) {
    const CPersonalGroupPtr& requested = context.group;
    bool unchanged = false;
    bool matched = false;
    int32_t code = CommandCode(
        kPGGetGroupMembers, package,
        [&](CPGroupManagerImpl& impl, const CXmlDocument& document) {
            const CXmlElement* e = ChildElement(ChildElement(ChildElement(&document, L"results"), L"groups"), L"group");
            const CPersonalGroupPtr read = e ? impl.ParseMemberList(e, unchanged) : nullptr;
            // ParseMemberList updates the group named in the answer, which need not be the
            // requested one, so the two uris are compared here.
            matched = read && read->Uri().GetText() == requested->Uri().GetText();
        },
        *this);
    // A 200 without a group, or for another group or one the list does not hold, leaves the requested list unread.
    if (code == 0 && !matched) code = kPGGetGroupMembers.base + 200;
    if (code != 0) {
        requested->memberListState = PGroupMembersFailed;
        LoadStatusChanged(requested->localId, PGroupLoadFailed);
        zqsys::LogBizError3(L"Biz.PersonalGroup.GetMemberList.m_LoadStatus=failed", L"获取群成员列表失败", L"");
    } else if (unchanged && requested->memberListState == PGroupMembersLoading) {
        // An unchanged answer does not set the list state itself, so the state from before the
        // request is put back: a list that was loaded before a refresh counts as loaded again. The
        // test for PGroupMembersLoading keeps a state that something else set in the meantime.
        requested->memberListState = context.previousState;
    }
    CAsyncResult result;
    result.code = code;
    if (context.completion) context.completion(result);
    DeliverHeldGroupMessages(requested);
}

// Returns null when the uri is missing or names a group that is not held, and the group otherwise,
// even if its list was not read again. The list is rebuilt from nothing whenever either version
// differs: with 5 and 12 held, an answer with 5 and 12 is unchanged, while 5 and 13 causes a full
// read.
CPersonalGroupPtr CPGroupManagerImpl::ParseMemberList(const CXmlElement* g, bool& unchanged) {
    unchanged = false;
    const wchar_t* uri = g->Attribute(L"uri");
    const CPersonalGroupPtr group = uri ? GetGroupByUri(uri) : nullptr;
    if (!group) return nullptr;
    ParseGroupAttributes(group, g, false);
    const std::wstring major = g->Attribute(L"member-list-major-version") ? g->Attribute(L"member-list-major-version") : L"";
    const std::wstring minor = g->Attribute(L"member-list-minor-version") ? g->Attribute(L"member-list-minor-version") : L"";
    if (major == group->memberListMajorVersion && minor == group->memberListMinorVersion) {
        unchanged = true;
        // A missing version is read as empty text, so two missing versions equal two empty ones.
        // Such an answer counts as unchanged but starts no subscription and reports no load.
        if (!major.empty() && !minor.empty()) {
            SubscribePresence(PersonalGroups{group}, true);
            LoadStatusChanged(group->localId, PGroupLoadMemberList);
        }
        return group;
    }
    group->memberListMajorVersion = major;
    group->memberListMinorVersion = minor;
    // Old member objects are dropped rather than merged, so members absent from the answer
    // disappear. Pointers and local ids kept from the earlier list do not refer to the new
    // entries.
    group->members.clear();
    group->currentMemberCount = 0;
    group->onlineMemberCount = 0;
    const std::wstring self = GetCurrentUser()->Uri().GetText();
    for (const CXmlElement* e = PGroupFirst(g, L"member"); e; e = PGroupNext(e, L"member")) {
        const std::wstring memberUri = e->Attribute(L"uri") ? e->Attribute(L"uri") : L"";
        // With the list just cleared, a hit here means the uri occurred earlier in this same
        // answer. The second record then updates the first member instead of adding another.
        CPGroupMemberPtr member = group->FindMemberByUri(memberUri);
        if (!member) {
            member = std::make_shared<CPGroupMember>(group->localId);
            member->uri.Assign(memberUri);
        }
        if (memberUri == self) ApplyText(e, L"nickname", group->groupNickname);
        ReadMemberRecord(member, e);
        // A local id of 0 marks a member not yet entered. It is added after its record was read,
        // so AddMember gets a filled object.
        if (member->localId == 0) AddMember(group, member);
    }
    // Both counts come from the list as built, replacing earlier values: three different members
    // with two online give 3 and 2, even if one was sent twice.
    group->currentMemberCount = static_cast<int32_t>(group->members.size());
    for (const CPGroupMemberPtr& member : group->members) group->onlineMemberCount += member->online ? 1 : 0;
    SubscribePresence(PersonalGroups{group}, true);
    // The state is set before the host is told, so a host that reads it during the call finds the
    // list loaded.
    group->memberListState = PGroupMembersLoaded;
    LoadStatusChanged(group->localId, PGroupLoadMemberList);
    return group;
}

// Shared by the full list, presence notices and role notices. It may switch the online flag but
// leaves the group's online count alone; the list reader counts afterwards, and the presence
// handler compares the flag before and after.
void CPGroupManagerImpl::ReadMemberRecord(const CPGroupMemberPtr& member, const CXmlElement* e) {
    ApplyText(e, L"user-id", member->userId);
    ApplyText(e, L"nickname", member->nickname);
    ApplyText(e, L"ovtnickname", member->platformNickname);
    if (const CContactPtr contact =
            m_owner->GetAccountManager()->GetContactManager().GetCollection().FindContactByUri(member->uri.GetText())) {
        member->displayName = contact->GetLocalName();
    }
    ApplyInt(e, L"identity", member->identity);
    int32_t value = 0;
    // A state above 1 is online: 1 gives offline, 2 gives online. Without a readable number the
    // flag keeps its value.
    if (ReadInt(e->Attribute(L"state"), value)) member->online = value > 1;
    // Just the exact text 0 means not blocked; any other text that is present, even an empty one,
    // gives 1.
    if (const wchar_t* blocked = e->Attribute(L"isblocked")) member->blocked = std::wstring(blocked) == L"0" ? 0 : 1;
    if (ReadInt(e->Attribute(L"t6svcid"), value)) {
        member->t6svcid = value;
        member->t6svcidFlag = value > 0;
    }
}

// Group messages that arrived while the member list loaded wait in the group's dialog; they are delivered in
// arrival order once the request has ended, whatever its outcome.
void CPGroupManagerImpl::DeliverHeldGroupMessages(const CPersonalGroupPtr& group) {
    CConversationManager& conversations = m_owner->GetAccountManager()->GetConversationManager();
    const CImConversationPtr conversation = conversations.FindDialogByTarget(group->Uri().GetText());
    const CImDialogPtr dialog = conversation ? conversation->GetFirstDialog() : nullptr;
    if (!dialog || dialog->pendingGroupMessages.empty()) return;
    // The queue is emptied before delivery starts, so a message queued by a callback lands in the
    // dialog's own vector and cannot disturb this loop.
    const std::vector<CImMessagePtr> held = std::move(dialog->pendingGroupMessages);
    dialog->pendingGroupMessages.clear();
    // Under policy 3 the held messages end here: they have left the queue and are neither
    // delivered nor saved.
    if (group->messageReceivePolicy == 3) return;
    for (const CImMessagePtr& message : held) {
        if (!message) continue;
        DeliverGroupMessage(group, dialog, message);
        // The kind is set before saving, so the history receives the message as MessageTypeIm.
        message->SetKind(MessageTypeIm);
        conversations.GetImpl()->SaveMessageToHistory(message);
    }
}

void CPGroupManagerImpl::DeliverGroupMessage(const CPersonalGroupPtr& group, const CImDialogPtr& dialog,
                                             const CImMessagePtr& message) {
    // The sender shows under its name in the group, already in the announcement of this message.
    if (message->sender) {
        if (const CPGroupMemberPtr member = group->FindMemberByUri(message->sender->Uri().GetText())) {
            // The group nickname wins and the platform nickname fills in when it is empty. A
            // sender who is not in the member list keeps the name it had.
            message->sender->SetDisplayName(!member->nickname.empty() ? member->nickname : member->platformNickname);
        }
    }
    GroupMessageReceived(dialog, message);
}

}  // namespace zqbiz
