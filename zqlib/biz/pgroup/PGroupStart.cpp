// The start of the personal-group manager after a login and the command pattern every group command shares: the
// group list, group information and the user's personal settings in each group.
#include <cwchar>
#include <stdexcept>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/pgroup/PGroupWeak.h"
#include "zqlib/biz/sap/SapManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlTextWriter;

// The command pattern.

void CPGroupManagerImpl::SendCommand(const TPGroupCommand& command, const std::wstring& body,
                                     const CommandHandler& handler) {
    // Every group command is an S request, and the Event header alone tells the service which one
    // is meant. The request is sent and the method returns; the handler runs when a package comes
    // back.
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    auto request = sap.CreateRequest(L"S");
    request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(command.event));
    request->body = body;
    sap.SendRequest(request, PGroupWeak(m_owner, [handler](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
                        handler(impl, package);
                    }));
}

// The form for commands whose answer needs no special treatment: CommandCode runs the reader and
// yields the code, then the completion is called. It therefore finds the groups already updated.
// Everything is captured by value, because the caller's objects may be gone when the answer
// arrives.
void CPGroupManagerImpl::SendCommand(const TPGroupCommand& command, const std::wstring& body,
                                     const BodyReader& reader, const AsyncCompletion& completion) {
    SendCommand(command, body, [command, reader, completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        CAsyncResult result;
        result.code = CommandCode(command, package, reader, impl);
        if (completion) completion(result);
    });
}

// Turns a member parser into a reader that hands it the results element. If that element is
// missing, the parser is not called and the command still succeeds.
CPGroupManagerImpl::BodyReader CPGroupManagerImpl::ResultsReader(void (CPGroupManagerImpl::*parse)(const CXmlElement*)) {
    return [parse](CPGroupManagerImpl& impl, const CXmlDocument& document) {
        if (const CXmlElement* results = ChildElement(&document, L"results")) (impl.*parse)(results);
    };
}

// Reduces a package to one number. With a base of B, a 200 whose body was read gives 0, a 404
// gives B + 404, an exception during reading gives B + 1, a timeout or failure B + 2, and any
// other package B + 1.
int32_t CPGroupManagerImpl::CommandCode(const TPGroupCommand& command, const TUplinkQlpPackage& package,
                                        const BodyReader& reader, CPGroupManagerImpl& impl) {
    if (package.kind == TUplinkQlpPackage::Receive && package.response) {
        // The reader never sees the body of a refused command, so an error answer cannot change
        // the groups.
        if (package.response->code != 200) return command.base + package.response->code;
        // Covers both the parsing of the body and the reader. Whatever the reader changed before
        // it threw is not undone, so readers that must not leave half a result build it aside
        // first.
        try {
            const auto document = AnswerBody(*package.response);
            if (reader) reader(impl, *document);
            return 0;
        } catch (...) {
            zqsys::LogBizError3(command.subCategory, command.exceptionText, L"");
            return command.base + 1;
        }
    }
    if (package.kind == TUplinkQlpPackage::TimeOut || package.kind == TUplinkQlpPackage::Failed) {
        zqsys::LogBizError3(command.subCategory, L"通信超时或失败", L"");
        return command.base + 2;
    }
    // A received package without a response ends here as well.
    zqsys::LogBizError3(command.subCategory, command.otherKindText, L"");
    return command.base + 1;
}

// For commands whose body does not matter: a 200 gives 0 without parsing it, where CommandCode
// would report an unreadable body as base + 1.
int32_t CPGroupManagerImpl::StatusCode(const TPGroupCommand& command, const TUplinkQlpPackage& package,
                                       CPGroupManagerImpl& impl) {
    if (package.kind == TUplinkQlpPackage::Receive && package.response) {
        return package.response->code == 200 ? 0 : command.base + package.response->code;
    }
    // Only packages without an answer get this far, so CommandCode merely logs them and gives base
    // + 1 or base + 2; the empty reader is not called.
    return CommandCode(command, package, BodyReader(), impl);
}

// Start.

void CPGroupManagerImpl::Initialize() {
    // With the feature switched off no signal is connected, so neither a login nor a notice sets
    // this manager to work.
    if ((m_owner->GetContext().GetGlobalConfiguration().featureFlags & kPGroupFeatureFlag) == 0) return;
    CAccountManager& manager = *m_owner->GetAccountManager();
    // The four links feed the manager: notices of the service, the login that starts loading, and
    // changes of the user or of contacts, whose names are copied into member entries. Each
    // callback gets the implementation as an argument through PGroupWeak instead of capturing
    // this.
    requestLink = manager.GetSapManager().OnRequest.connect(PGroupWeak(
        m_owner, [](CPGroupManagerImpl& impl, const zqprotocol::qlp::TDownlinkQlpPackage& package) {
            impl.OnGroupEvent(package);
        }));
    loginLink = manager.GetLoginManager().OnLoginStateChanged.connect(PGroupWeak(
        m_owner, [](CPGroupManagerImpl& impl, const TLogonStatusChangedArgs& args) { impl.OnLoginStateChanged(args); }));
    userLink = manager.GetUserManager().OnUserInfoChanged.connect(
        PGroupWeak(m_owner, [](CPGroupManagerImpl& impl, uint8_t flags) { impl.OnUserInfoChanged(flags); }));
    contactsLink = manager.GetContactManager().OnContactsInfoChanged.connect(PGroupWeak(
        m_owner, [](CPGroupManagerImpl& impl, const ContactInfoChanges& changes) { impl.OnContactsChanged(changes); }));
}

void CPGroupManagerImpl::OnLoginStateChanged(const TLogonStatusChangedArgs& args) {
    // The other login states are ignored, so whatever an earlier login loaded stays until the new
    // answers replace it.
    if (args.newState == LoginStateSignedIn) AsyncDoAfterLogin();
}

// Resets what belongs to one login, then requests the group list and the categories. The dialog
// state must be ready before GetGroupList, because the answer to it leads to SubscribePresence.
void CPGroupManagerImpl::AsyncDoAfterLogin() {
    zqsys::LogBizInfo(L"PersonalGroup.AsyncDoAfterLogin，群组初始化");
    // The counter starts again together with a new Call-ID.
    subscriptionCSeq = 1;
    // The subscription dialog takes the next Call-ID of the agent's requests.
    const auto callId = m_owner->GetAccountManager()->GetSapManager().CreateRequest(L"SUB")->GetCallIdHeader();
    // The request created above serves only to obtain the Call-ID and is not sent. If it has no
    // such header, the id is 0.
    subscriptionCallId = callId ? callId->number : 0;
    // Without this the first accepted subscription of the new login would not set a keep-alive
    // timer, since the flag would still stand from the previous one.
    keepAliveArmed = false;
    // The keep-alive and presence timer of an earlier login give way to this login's.
    RemoveLoginTimers();
    // With a basic presence of 0 the list is marked as loaded in advance. If the service then
    // answers with, say, a 500, OnGetGroupListResponse leaves the mark alone and OnGroupListLoaded
    // goes on with the groups already held; a timeout still sets it to failed.
    if (loadStatus != PGroupLoadGroupList && GetCurrentUser()->m_presence.GetBasicValue() == 0) {
        loadStatus = PGroupLoadGroupList;
    }
    // The two requests do not depend on each other, and their answers may arrive in either order.
    GetGroupList();
    LoadCategories();
}

// The group list.

void CPGroupManagerImpl::GetGroupList() {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"group-list");
    // A known version lets ParseGroupList recognise an unchanged list and keep it.
    if (!groupListVersion.empty()) w.WriteAttributeString(L"version", groupListVersion);
    w.WriteEndElement();
    w.WriteEndElement();
    const AsyncCompletion completion = PGroupNoopCompletion();
    SendCommand(kPGGetGroupList, body, [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        impl.OnGetGroupListResponse(package, completion);
    });
}

// The load status is settled first, because OnGroupListLoaded decides by it whether to send the
// follow-up requests. Only then does the completion run.
void CPGroupManagerImpl::OnGetGroupListResponse(const TUplinkQlpPackage& package, const AsyncCompletion& completion) {
    bool listRead = false;
    const int32_t code = CommandCode(
        kPGGetGroupList, package,
        [&listRead](CPGroupManagerImpl& impl, const CXmlDocument& document) {
            const CXmlElement* results = ChildElement(&document, L"results");
            if (const CXmlElement* list = ChildElement(results, L"group-list")) impl.ParseGroupList(list);
            // Set even if the answer has no list element, which counts as a list without changes.
            // It stays false when the parse throws or the reader is not run.
            listRead = true;
        },
        *this);
    if (listRead) loadStatus = PGroupLoadGroupList;
    // A lost answer overrides any earlier loaded state, so no follow-up requests are sent over a
    // connection that did not respond.
    if (package.kind == TUplinkQlpPackage::TimeOut || package.kind == TUplinkQlpPackage::Failed) {
        loadStatus = PGroupLoadFailed;
    }
    OnGroupListLoaded();
    CAsyncResult result;
    result.code = code;
    if (completion) completion(result);
    // On success OnGroupListLoaded has already reported the same status, so listeners must accept
    // hearing it twice.
    if (code == 0) LoadStatusChanged(0, PGroupLoadGroupList);
}

// A new version replaces the list as a whole; groups are not matched with the old ones. Entries
// carry only URI and identity here, and the rest follows with the answers to GetGroupInfo and
// GetPersonalInfo.
void CPGroupManagerImpl::ParseGroupList(const CXmlElement* groupList) {
    const std::wstring version = groupList->Attribute(L"version") ? groupList->Attribute(L"version") : L"";
    // With the version unchanged, the groups keep their objects, local ids and loaded members.
    if (version == groupListVersion) return;
    groupListVersion = version;
    if (!groups.empty()) ClearGroups();
    for (const CXmlElement* e = PGroupFirst(groupList, L"group"); e; e = PGroupNext(e, L"group")) {
        auto group = std::make_shared<CPersonalGroup>();
        if (const wchar_t* uri = e->Attribute(L"uri")) group->SetUri(uri);
        ApplyInt(e, L"identity", group->identity);
        AddGroup(group);
    }
}

// Reports the outcome and, if there are groups, sends everything that depends on the list. Any
// status other than a loaded list is turned into failed first.
void CPGroupManagerImpl::OnGroupListLoaded() {
    if (loadStatus != PGroupLoadGroupList) loadStatus = PGroupLoadFailed;
    LoadStatusChanged(0, loadStatus);
    if (groups.empty() || loadStatus != PGroupLoadGroupList) return;
    // One snapshot serves all the requests below, whatever happens to the list in the meantime.
    const PersonalGroups all = groups;
    // The requests go out without waiting for one another. Their answers may come in any order, as
    // each one finds its groups by URI.
    GetGroupInfo(all, PGroupNoopCompletion());
    GetPersonalInfo(all, PGroupNoopCompletion());
    // False, because the member lists have not been requested at this point.
    SubscribePresence(all, false);
    GetGroupTopic(topicListVersion, PGroupNoopCompletion());
    GetRecommendGroup();
    OpenGroupConversations(all);
    // The list can be loaded again within the minute. Removing the earlier timer keeps presence
    // from being published twice.
    if (presenceTimer != 0) m_owner->GetAccountManager()->GetTimers().RemoveTimer(presenceTimer);
    presenceTimer = m_owner->GetAccountManager()->GetTimers().AddTimer(
        PGroupWeak(m_owner,
                   [](CPGroupManagerImpl& impl) {
                       // The timer has fired and will not run again, so its id is cleared before
                       // anything else; otherwise RemoveLoginTimers would later remove an id that
                       // is no longer in use.
                       impl.presenceTimer = 0;
                       // A minute has passed since the timer was set, so login and groups are
                       // checked anew.
                       if (!impl.IsLoggedIn() || impl.groups.empty()) return;
                       // Presence is read now, not when the timer was set. A basic value of 1
                       // publishes 0 in the groups, and every other value publishes 400.
                       const bool away = impl.GetCurrentUser()->m_presence.GetBasicValue() == 1;
                       impl.SetPresence(impl.groups, away ? L"0" : L"400", PGroupNoopCompletion());
                   }),
        60'000'000, false);
}

// Group information.

void CPGroupManagerImpl::GetGroupInfo(const PersonalGroups& list, const AsyncCompletion& completion) {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"groups");
    w.WriteAttributeString(L"attributes", L"all");
    for (const CPersonalGroupPtr& group : list) {
        if (!group) continue;
        w.WriteStartElement(L"group");
        w.WriteAttributeString(L"uri", group->Uri().GetText());
        // The version held is sent along so that the service can compare it; a group fresh from
        // the list has none to send.
        if (group->HasVersion()) w.WriteAttributeString(L"attributes-version", group->GetVersion());
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGGetGroupInfo, body,
                [](CPGroupManagerImpl& impl, const CXmlDocument& document) {
                    const CXmlElement* results = ChildElement(&document, L"results");
                    if (const CXmlElement* list = ChildElement(results, L"groups")) impl.ParseGroupInfoResults(list);
                },
                completion);
}

// Returns whether at least one group got a new version. GetGroupInfo has no use for the result and
// drops it.
bool CPGroupManagerImpl::ParseGroupInfoResults(const CXmlElement* groupsElement) {
    bool changed = false;
    for (const CXmlElement* e = PGroupFirst(groupsElement, L"group"); e; e = PGroupNext(e, L"group")) {
        const wchar_t* uri = e->Attribute(L"uri");
        const CPersonalGroupPtr group = uri ? GetGroupByUri(uri) : nullptr;
        // A group the list does not hold is skipped; the others of the answer still apply.
        if (!group) continue;
        if (const wchar_t* version = e->Attribute(L"attributes-version")) {
            // Decides only the return value: the attributes below are applied even when the
            // version is the same.
            if (group->CompareVersion(version) != 0) {
                group->SetVersion(version);
                changed = true;
            }
        }
        ParseGroupAttributes(group, e, true);
    }
    return changed;
}

// Reads groups of the list and search results alike. The flag keeps personal settings out of
// search results, and the local id decides at the end whether a change is reported.
void CPGroupManagerImpl::ParseGroupAttributes(const CPersonalGroupPtr& group, const CXmlElement* e,
                                              bool readPersonalSettings) {
    ApplyText(e, L"status-code", group->statusCode);
    if (const wchar_t* uri = e->Attribute(L"uri")) group->SetUri(uri);
    if (const wchar_t* name = e->Attribute(L"name")) group->SetName(name);
    if (const wchar_t* category = e->Attribute(L"category")) {
        // 270 is stored as 271, and every other category is stored as it came.
        group->category = std::wstring(category) == L"270" ? L"271" : category;
    }
    ApplyText(e, L"introduce", group->introduce);
    ApplyText(e, L"bulletin", group->bulletin);
    // Kept so that the end of the method can tell a new portrait from other changes.
    const int32_t oldCrc = group->portraitCrc;
    ApplyInt(e, L"portrait-crc", group->portraitCrc);
    // Two attribute names feed one text, the second overriding the first: searchable 1 with
    // enable-searched 2 ends as not searchable. The initial 0 matches neither test below, so the
    // group keeps its flag.
    std::wstring searchable = L"0";
    ApplyText(e, L"searchable", searchable);
    ApplyText(e, L"enable-searched", searchable);
    if (searchable == L"1") group->searchable = true;
    if (searchable == L"2") group->searchable = false;
    // Both attributes fill the same field; valid-type is looked at only when join-approved-type is
    // absent.
    if (e->Attribute(L"join-approved-type")) {
        ApplyInt(e, L"join-approved-type", group->joinApprovalType);
    } else {
        ApplyInt(e, L"valid-type", group->joinApprovalType);
    }
    ApplyInt(e, L"current-member-count", group->currentMemberCount);
    ApplyInt(e, L"limit-member-count", group->memberLimit);
    ApplyTime(e, L"create-time", group->createTime);
    ApplyText(e, L"set-group-portrait-hds", group->portraitUploadUrl);
    ApplyText(e, L"get-group-portrait-hds", group->portraitDownloadUrl);
    ApplyText(e, L"max-rank", group->maxRank);
    ApplyRankText(e, L"group-rank", L"rank", group->rank);
    ApplyRankText(e, L"group-activity", L"hot", group->activity);
    ApplyInt(e, L"group-type", group->groupType);
    ApplyInt(e, L"enable-member-invited", group->membersMayInvite);
    ApplyInt(e, L"nonread-messagecount", group->unreadCount);
    ApplyTime(e, L"destroy-time", group->destroyTime);
    if (readPersonalSettings) ParsePersonalProperties(group, e);
    // A portrait chosen before the upload address was known waits in pendingPortraits, and this
    // may be the answer that brings the address.
    if (!group->portraitUploadUrl.empty()) UploadPendingPortrait(group->localId);
    // Groups outside the model (search results) have no local id and are not reported.
    if (group->localId != 0 && FindGroupById(group->localId)) {
        // Sent last, when all fields are set. A checksum that stays at 5 reports changed
        // attributes; one that goes from 5 to 7 reports a changed portrait, even if other
        // attributes changed with it.
        GroupChanged(group->localId, group->portraitCrc == oldCrc ? PGroupChangedAttributes : PGroupChangedPortrait);
    }
}

void CPGroupManagerImpl::UploadPendingPortrait(int32_t groupLocalId) {
    const auto it = pendingPortraits.find(groupLocalId);
    if (it == pendingPortraits.end()) return;
    if (const CPersonalGroupPtr group = FindGroupById(groupLocalId)) {
        m_owner->GetAccountManager()->GetPortraitManager().UpdatePortrait(group, it->second, PGroupNoopCompletion());
    }
    // The entry goes whether or not the group was still there, so each pending portrait is handed
    // over at most once.
    pendingPortraits.erase(it);
}

// Personal settings.

void CPGroupManagerImpl::GetPersonalInfo(const PersonalGroups& list, const AsyncCompletion& completion) {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"personal-properties");
    w.WriteAttributeString(L"attributes", L"all");
    for (const CPersonalGroupPtr& group : list) {
        if (!group) continue;
        w.WriteStartElement(L"personal-property");
        w.WriteAttributeString(L"group-uri", group->Uri().GetText());
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGGetPersonalInfo, body,
                [](CPGroupManagerImpl& impl, const CXmlDocument& document) {
                    impl.ParsePersonalInfoResults(ChildElement(&document, L"results"));
                },
                completion);
}

// Serves the answer and the PGGetPersonalInfo notice. Properties of a group that is not in the
// list are skipped, and the rest still apply.
void CPGroupManagerImpl::ParsePersonalInfoResults(const CXmlElement* results) {
    const CXmlElement* properties = ChildElement(results, L"personal-properties");
    for (const CXmlElement* e = PGroupFirst(properties, L"personal-property"); e;
         e = PGroupNext(e, L"personal-property")) {
        const wchar_t* uri = e->Attribute(L"group-uri");
        const CPersonalGroupPtr group = uri ? GetGroupByUri(uri) : nullptr;
        if (group) ParsePersonalProperties(group, e);
    }
}

// Applies the user's own settings from a group element, a personal property or the answer to an
// update, since all three carry the same attribute names.
void CPGroupManagerImpl::ParsePersonalProperties(const CPersonalGroupPtr& group, const CXmlElement* e) {
    ApplyText(e, L"group-nickname", group->groupNickname);
    // Only 1 turns it on; any other text turns it off, and a missing attribute leaves it alone.
    if (const wchar_t* policy = e->Attribute(L"sms-recv-policy")) group->smsReceivePolicy = std::wstring(policy) == L"1";
    ApplyInt(e, L"msg-recv-policy", group->messageReceivePolicy);
    // The client's own flags, kept by the service as a small document.
    if (const wchar_t* clientData = e->Attribute(L"client-data")) {
        if (*clientData) {
            CXmlDocument data;
            try {
                // The stored text has two elements side by side, as ClientDataText writes them.
                // XML allows a single root, so one is put around them before parsing.
                data.Parse(std::wstring(L"<d>") + clientData + L"</d>");
                std::wstring text;
                const CXmlElement* root = data.FirstChildElement();
                if (ReadXmlText(ChildElement(root, L"EnableDivoConversation"), text)) {
                    // A flag whose element is missing keeps its value; an element with anything
                    // but 1 switches it off.
                    group->strangerConversationEnabled = text == L"1";
                }
                // Cleared so that the text of the first flag cannot be taken for that of the
                // second.
                text.clear();
                if (ReadXmlText(ChildElement(root, L"ShowGroupTopicNotify"), text)) {
                    group->showTopicNotices = text == L"1";
                }
            } catch (...) {
                // Text that does not parse leaves both flags as they are.
            }
        }
    }
    // Groups outside the model are not reported. When ParseGroupAttributes calls this for a listed
    // group, listeners hear of the change here and again at the end of that method.
    if (group->localId != 0 && FindGroupById(group->localId)) GroupChanged(group->localId, PGroupChangedAttributes);
}

}  // namespace zqbiz
