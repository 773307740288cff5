// The user's own membership of existing groups: applying to join, withdrawing an application and leaving a group,
// and the group notices these write into the message history.
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/entity/Message.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/pgroup/PGroupWeak.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlTextWriter;

namespace {

// Turns a missing element and a missing attribute alike into an empty string, so callers can pass
// the result of ChildElement unchecked. They cannot tell absent from empty.
std::wstring AttributeOf(const CXmlElement* e, const wchar_t* name) {
    const wchar_t* value = e ? e->Attribute(name) : nullptr;
    return value ? value : L"";
}

}  // namespace

// History notices.

bool CPGroupManagerImpl::SavesHistory() const {
    // History counts as off while there is no configuration manager or no loaded set; the checks
    // run in this order so that GetSet is reached only when a set exists.
    CConfigurationManager* configuration = m_owner->GetConfigurationManager();
    return configuration && configuration->HasSet() && configuration->GetSet().user.SaveMessage;
}

// Builds a message, gives it an id and stores it in the account's history. Returns null when
// history is off, so callers that use the result must check it.
std::shared_ptr<CMessage> CPGroupManagerImpl::SaveNotice(int32_t kind, const std::wstring& text,
                                                         const std::wstring& extension,
                                                         const std::vector<CParticipantPtr>& participants,
                                                         const CParticipantPtr& sender) {
    if (!SavesHistory()) return nullptr;
    auto message = std::make_shared<CMessage>();
    message->kind = kind;
    // Without an explicit sender the notice is attributed to the signed-in user.
    message->sender = sender ? sender : CParticipantPtr(GetCurrentUser());
    message->extension = extension;
    message->text = text;
    message->participants = participants;
    // The id is the digest of the text and the local time the notice was made.
    const std::wstring stamp = zqsys::FormatDateTime(zqsys::GetLocalTime(zqsys::TimeValue(message->time)), 3);
    // The digest covers only text and formatted time, so two notices with the same text and the
    // same stamp get the same id. The text must be final before this line.
    message->messageId = zqsys::BytesToHex(zqsys::Md5(zqsys::WideToUtf8(text + stamp)), 1);
    m_owner->GetAccountManager()->GetHistoryManager().SaveMessage(message);
    return message;
}

// A group named Chess with number 123 gives "Chess(123)".
std::wstring CPGroupManagerImpl::GroupNameAndNumber(const CPersonalGroup& group) {
    return group.GetName() + L"(" + group.Uri().GetNumber() + L")";
}

// Applying.

void CPGroupManagerImpl::ApplyGroup(const AsyncCompletion& completion, const std::wstring& uri,
                                    const std::wstring& name, const std::wstring& description) {
    // An application needs a display name to show to the group. Without one nothing is sent, and
    // completion runs with base + 12 before this method returns.
    const std::wstring nickname = GetCurrentUser()->GetDisplayName();
    if (nickname.empty()) {
        CAsyncResult result;
        result.code = kPGApplyGroup.base + 12;
        if (completion) completion(result);
        return;
    }
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"uri", uri);
    w.WriteAttributeString(L"nickname", nickname);
    if (!description.empty()) w.WriteAttributeString(L"desc", description);
    w.WriteEndElement();
    w.WriteEndElement();
    // The name is carried along because OnApplyAccepted gives it to a group that is not yet in the
    // model.
    SendCommand(kPGApplyGroup, body, [completion, name](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        impl.OnApplyGroupResponse(package, completion, name);
    });
}

void CPGroupManagerImpl::OnApplyGroupResponse(const TUplinkQlpPackage& package, const AsyncCompletion& completion,
                                              const std::wstring& name) {
    // Receive kind and a non-null response are checked first, which is what lets the block below
    // dereference the response.
    const bool repeated = package.kind == TUplinkQlpPackage::Receive && package.response && package.response->code == 202;
    CAsyncResult result;
    // For a 202 the code obtained here is provisional: the repeated branch replaces it with 0 or
    // base + 1.
    result.code = CommandCode(kPGApplyGroup, package,
                              [name](CPGroupManagerImpl& impl, const CXmlDocument& document) {
                                  if (const CXmlElement* e = ChildElement(&document, L"result")) {
                                      impl.OnApplyAccepted(e, name);
                                  }
                              },
                              *this);
    if (repeated) {
        // A repeated application: the service answers 202 with the group's state.
        try {
            const auto document = AnswerBody(*package.response);
            // A body without a result element changes nothing in the model, yet still counts as
            // success.
            if (const CXmlElement* e = ChildElement(document.get(), L"result")) OnApplyRepeated(e);
            result.code = 0;
        } catch (...) {
            zqsys::LogBizError3(kPGApplyGroupAgain.subCategory, kPGApplyGroupAgain.exceptionText, L"");
            result.code = kPGApplyGroup.base + 1;
        }
    }
    if (completion) completion(result);
}

// Applies the answer to a first application. Status 1 means member, 2 refused, and anything else,
// including a missing status, still applying. A held group is only updated; an unknown one is
// created, given its follow-up requests and added.
void CPGroupManagerImpl::OnApplyAccepted(const CXmlElement* result, const std::wstring& name) {
    const std::wstring status = AttributeOf(ChildElement(result, L"status-code"), L"value");
    const std::wstring uri = AttributeOf(ChildElement(result, L"group"), L"uri");
    // A group already in the model keeps its object and data: only the identity changes, and none
    // of the requests below are issued.
    if (const CPersonalGroupPtr held = GetGroupByUri(uri)) {
        held->identity = status == L"1" ? PGroupIdentityMember : status == L"2" ? PGroupIdentityRefused : PGroupIdentityApplying;
        GroupModified(held->localId, PGroupModifiedAdded);
        return;
    }
    auto group = std::make_shared<CPersonalGroup>();
    group->SetUri(uri);
    // Personal settings and group information are requested whatever the status, so a refused
    // group gets them too.
    GetPersonalInfo(group, PGroupNoopCompletion());
    group->SetVersion(L"");
    group->portraitCrc = 0;
    group->SetName(name);
    GetGroupInfo(group, PGroupNoopCompletion());
    // Only a member gets a conversation, an own presence and the member list. An applicant gets
    // the presence subscription alone, and a refused user gets none of these.
    if (status == L"1") {
        group->identity = PGroupIdentityMember;
        OpenGroupConversation(group);
        SetPresence(PersonalGroups{group}, OwnGroupPresence(), PGroupNoopCompletion());
        GetGroupMembers(PGroupNoopCompletion(), group);
        SubscribePresence(PersonalGroups{group}, false);
    } else if (status == L"2") {
        group->identity = PGroupIdentityRefused;
    } else {
        group->identity = PGroupIdentityApplying;
        SubscribePresence(PersonalGroups{group}, false);
    }
    // The group must be added before the event, since its localId is 0 until it enters the model.
    // By now its identity is settled, so listeners see the final role.
    AddGroup(group);
    GroupModified(group->localId, PGroupModifiedAdded);
}

// Updates a group the model already holds; unlike OnApplyAccepted it never creates one, so an
// unknown address is ignored.
void CPGroupManagerImpl::OnApplyRepeated(const CXmlElement* result) {
    const CXmlElement* groupElement = ChildElement(result, L"group");
    if (!groupElement) return;
    const CPersonalGroupPtr group = GetGroupByUri(AttributeOf(groupElement, L"uri"));
    if (!group) return;
    const std::wstring status = AttributeOf(ChildElement(result, L"status-code"), L"value");
    // The member list is requested for every status, before the new identity is set.
    GetGroupMembers(PGroupNoopCompletion(), group);
    if (status == L"1") {
        // The service's word: an accepted repeated application makes the user an administrator.
        group->identity = PGroupIdentityAdmin;
        OpenGroupConversation(group);
        SetPresence(PersonalGroups{group}, OwnGroupPresence(), PGroupNoopCompletion());
        SubscribePresence(PersonalGroups{group}, false);
    } else {
        // As for a first application, a missing or unknown status counts as still applying.
        group->identity = status == L"2" ? PGroupIdentityRefused : PGroupIdentityApplying;
    }
    // The group was in the list before, so this reports a changed identity rather than an added
    // group.
    GroupChanged(group->localId, PGroupChangedIdentity);
}

// A basic presence value of 1 is sent as 0 and every other value as 400. Creating and joining a
// group both use it, so the two announce the user alike.
std::wstring CPGroupManagerImpl::OwnGroupPresence() const {
    return GetCurrentUser()->m_presence.GetBasicValue() == 1 ? L"0" : L"400";
}

// Withdrawing an application.

void CPGroupManagerImpl::CancelApplication(const AsyncCompletion& completion, const CPersonalGroupPtr& group) {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"applications");
    w.WriteStartElement(L"application");
    // A null group is not rejected here: the request goes out with an empty address and the
    // outcome is left to the answer.
    w.WriteAttributeString(L"group-uri", group ? group->Uri().GetText() : L"");
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGCancelApplication, body, [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        impl.OnCancelApplicationResponse(package, completion);
    });
}

// Has two paths: a received response is judged by the status inside its body, everything else by
// CommandCode, which gets an empty reader because there is no body to apply.
void CPGroupManagerImpl::OnCancelApplicationResponse(const TUplinkQlpPackage& package, const AsyncCompletion& completion) {
    CAsyncResult result;
    if (package.kind == TUplinkQlpPackage::Receive && package.response) {
        // The application's own status decides, whatever the answer's status.
        try {
            const auto document = AnswerBody(*package.response);
            if (const CXmlElement* results = ChildElement(document.get(), L"results")) {
                const int32_t status = ParseCancelApplication(results);
                // A status of 200 becomes 0; a 404 becomes base + 404. A body with results but no
                // application yields status 0 and so the bare base value.
                result.code = status == 200 ? 0 : kPGCancelApplication.base + status;
            }
        } catch (...) {
            zqsys::LogBizError3(kPGCancelApplication.subCategory, kPGCancelApplication.exceptionText, L"");
            // An exception while reading the body ends as base + 1, so completion is still called.
            result.code = kPGCancelApplication.base + 1;
        }
    } else {
        result.code = CommandCode(kPGCancelApplication, package, BodyReader(), *this);
    }
    if (completion) completion(result);
}

// Returns the application's own status, or 0 when none is given, and removes the group from the
// model on 200. Any other status leaves the group and its identity as they were.
int32_t CPGroupManagerImpl::ParseCancelApplication(const CXmlElement* results) {
    const CXmlElement* application = ChildElement(ChildElement(results, L"applications"), L"application");
    if (!application) return 0;
    int32_t status = 0;
    ReadInt(application->Attribute(L"status-code"), status);
    if (status == 200) {
        if (const CPersonalGroupPtr group = GetGroupByUri(AttributeOf(application, L"group-uri"))) {
            // The event is raised while the group is still in the list, so listeners can look it
            // up by its localId; removal follows.
            GroupModified(group->localId, PGroupModifiedRemoved);
            RemoveGroup(group);
        }
    }
    return status;
}

// Leaving.

void CPGroupManagerImpl::QuitGroup(const AsyncCompletion& completion, const CPersonalGroupPtr& group) {
    // A null group is answered at once with base + 404 and nothing is sent.
    if (!group) {
        CAsyncResult result;
        result.code = kPGQuitGroup.base + 404;
        if (completion) completion(result);
        return;
    }
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"uri", group->Uri().GetText());
    w.WriteEndElement();
    w.WriteEndElement();
    // Holding the group in the handler keeps the object alive until the answer, even if the model
    // drops it meanwhile.
    SendCommand(kPGQuitGroup, body, [completion, group](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        impl.OnQuitGroupResponse(package, completion, group);
    });
}

void CPGroupManagerImpl::OnQuitGroupResponse(const TUplinkQlpPackage& package, const AsyncCompletion& completion,
                                             const CPersonalGroupPtr& group) {
    CAsyncResult result;
    // On success ParseQuitGroup may take the group out of the model here. The notice below still
    // works because it uses the group passed in, not a lookup.
    result.code = CommandCode(kPGQuitGroup, package, ResultsReader(&CPGroupManagerImpl::ParseQuitGroup), *this);
    // The leave notice tells of a leave that happened: only a 200 answer writes it.
    if (package.kind == TUplinkQlpPackage::Receive && package.response && package.response->code == 200) {
        // If Li leaves Chess, number 123, the text is "(Li)退出群Chess(123)" and the extension
        // "123+Chess". Nothing is stored when history is off.
        SaveNotice(MessageTypeGroupLeave,
                   L"(" + GetCurrentUser()->GetDisplayName() + L")退出群" + GroupNameAndNumber(*group),
                   group->Uri().GetNumber() + L"+" + group->GetName());
    }
    if (completion) completion(result);
}

// Finds the group by the address in the answer, not by the one requested. If the model no longer
// holds it, nothing is undone and no event is raised.
void CPGroupManagerImpl::ParseQuitGroup(const CXmlElement* results) {
    const CXmlElement* e = ChildElement(results, L"group");
    if (!e) return;
    const CPersonalGroupPtr group = GetGroupByUri(AttributeOf(e, L"uri"));
    if (!group) return;
    // Subscription and conversation are ended first, then the removal is announced, and only then
    // does the group leave the list.
    UnsubscribePresence(PersonalGroups{group});
    CloseGroupConversation(group);
    GroupModified(group->localId, PGroupModifiedRemoved);
    RemoveGroup(group);
}

// Matches the object itself, not its address, and does nothing when it is absent. It raises no
// event, so callers announce the removal themselves beforehand.
void CPGroupManagerImpl::RemoveGroup(const CPersonalGroupPtr& group) {
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        if (*it == group) {
            // Erasing invalidates the iterator, so the loop must end here.
            groups.erase(it);
            return;
        }
    }
}

}  // namespace zqbiz
