// The user's settings in a group, the topic and recommendation requests, the end of a group subscription and the
// member-list request.
#include "zqlib/biz/config/ConfigXml.h"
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

// Personal settings.

void CPGroupManagerImpl::UpdatePersonalInfo(const CPersonalGroup& settings, int32_t smsReceivePolicy,
                                            const AsyncCompletion& completion) {
    // The settings object only supplies the wanted values. The group in the list takes them over
    // in ParseUpdatePersonalInfo, after the service has confirmed them, so a refused update needs
    // no rollback.
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"personal-properties");
    w.WriteStartElement(L"personal-property");
    w.WriteAttributeString(L"group-uri", settings.Uri().GetText());
    w.WriteAttributeString(L"group-nickname", settings.groupNickname);
    // to_wstring widens the int8_t to int, so the policy is written as digits and not as a
    // character.
    w.WriteAttributeString(L"msg-recv-policy", std::to_wstring(static_cast<int8_t>(settings.messageReceivePolicy)));
    // Only 2 is sent as 2; every other value is sent as 1, which ParsePersonalProperties reads
    // back as true.
    w.WriteAttributeString(L"sms-recv-policy", smsReceivePolicy == 2 ? L"2" : L"1");
    // The client's two flags travel as a small document the service keeps for the client.
    w.WriteAttributeString(L"client-data", ClientDataText(settings));
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGUpdatePersonalInfo, body,
                [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
                    impl.OnUpdatePersonalInfoResponse(package, completion);
                });
}

// Writes two elements side by side without a common root. ParsePersonalProperties adds a root
// before it parses them and looks for the same two element names, so both places must change
// together. With stranger conversations on and topic notices off, the values are 1 and 0.
std::wstring CPGroupManagerImpl::ClientDataText(const CPersonalGroup& settings) {
    return std::wstring(L"<EnableDivoConversation>") + (settings.strangerConversationEnabled ? L"1" : L"0") +
           L"</EnableDivoConversation><ShowGroupTopicNotify>" + (settings.showTopicNotices ? L"1" : L"0") +
           L"</ShowGroupTopicNotify>";
}

void CPGroupManagerImpl::OnUpdatePersonalInfoResponse(const TUplinkQlpPackage& package,
                                                      const AsyncCompletion& completion) {
    // The update can fail on two levels: the answer's own status, which CommandCode turns into a
    // code, and the status-code of the property in the body. Both variables are filled by the
    // reader, which runs inside CommandCode.
    int32_t status = 200;
    bool hasResults = false;
    int32_t code = CommandCode(
        kPGUpdatePersonalInfo, package,
        [&](CPGroupManagerImpl& impl, const CXmlDocument& document) {
            const CXmlElement* results = ChildElement(&document, L"results");
            hasResults = results != nullptr;
            if (results) status = impl.ParseUpdatePersonalInfo(results);
        },
        *this);
    // An error from CommandCode is kept. Otherwise a 200 without results gives base + 200, a
    // property status of 200 gives 0, and any other property status is added to the base, so 404
    // gives base + 404.
    if (code == 0) code = !hasResults ? kPGUpdatePersonalInfo.base + 200 : status == 200 ? 0 : kPGUpdatePersonalInfo.base + status;
    CAsyncResult result;
    result.code = code;
    if (completion) completion(result);
}

// Returns a status in the style of the service's codes. An answer without a property element
// counts as 200, and a group that is not in the list, or has no URI in the answer, as 404.
int32_t CPGroupManagerImpl::ParseUpdatePersonalInfo(const CXmlElement* results) {
    const CXmlElement* e = ChildElement(ChildElement(results, L"personal-properties"), L"personal-property");
    if (!e) return 200;
    const wchar_t* uri = e->Attribute(L"group-uri");
    const CPersonalGroupPtr group = uri ? GetGroupByUri(uri) : nullptr;
    if (!group) return 404;
    int32_t status = 200;
    ReadInt(e->Attribute(L"status-code"), status);
    // A refusal returns before anything is applied, so the group keeps its old settings.
    if (status != 200) return status;
    // Applies the values of the answer, not those of the request, and reports the group as changed
    // if it is in the model.
    ParsePersonalProperties(group, e);
    // The user's own member entry holds a copy of the group nickname. It exists only once the
    // member list has been loaded.
    if (const CPGroupMemberPtr self = group->FindMemberByUri(GetCurrentUser()->Uri().GetText())) {
        self->displayName = group->groupNickname;
    }
    return 200;
}

// Topics and recommended groups.

void CPGroupManagerImpl::GetGroupTopic(const std::wstring& version, const AsyncCompletion& completion) {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"topic-list");
    w.WriteAttributeString(L"version", version);
    w.WriteEndElement();
    w.WriteEndElement();
    // The topics themselves come as notices; the answer's body is not read, so a 200 reports B + 200.
    SendCommand(kPGGetGroupTopic, body, [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        // With an answer, the code is the base plus the status, so 200 and errors alike are
        // non-zero. Without one, CommandCode logs the case and gives base + 2 for a timeout or
        // failure and base + 1 for anything else; the empty reader is never run.
        CAsyncResult result;
        result.code = package.kind == TUplinkQlpPackage::Receive && package.response
                          ? kPGGetGroupTopic.base + package.response->code
                          : CommandCode(kPGGetGroupTopic, package, BodyReader(), impl);
        if (completion) completion(result);
    });
}

// The request has no body and nobody waits for its result: listeners learn of the new list through
// PGroupLoadRecommended.
void CPGroupManagerImpl::GetRecommendGroup() {
    const AsyncCompletion completion = PGroupNoopCompletion();
    SendCommand(kPGGetRecommendGroup, std::wstring(),
                [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
                    impl.OnGetRecommendGroupResponse(package, completion);
                });
}

void CPGroupManagerImpl::OnGetRecommendGroupResponse(const TUplinkQlpPackage& package,
                                                     const AsyncCompletion& completion) {
    CAsyncResult result;
    result.code = CommandCode(
        kPGGetRecommendGroup, package,
        [](CPGroupManagerImpl& impl, const CXmlDocument& document) {
            const CXmlElement* list = ChildElement(ChildElement(&document, L"results"), L"group-list");
            // Without a list element the earlier recommendations stay and no load is reported,
            // though the command still ends with base + 200.
            if (!list) return;
            // The new list is built aside and moved in at the end, so an exception halfway leaves
            // the earlier recommendations intact.
            PersonalGroups read;
            for (const CXmlElement* e = PGroupFirst(list, L"group"); e; e = PGroupNext(e, L"group")) {
                const wchar_t* uri = e->Attribute(L"uri");
                // A group without a URI could not be addressed later, so it is left out.
                if (!uri) continue;
                auto group = std::make_shared<CPersonalGroup>(uri, e->Attribute(L"name") ? e->Attribute(L"name") : L"");
                ApplyText(e, L"introduce", group->introduce);
                // Set before the attribute is applied, so that a portrait-crc in the answer takes
                // precedence over this 0.
                group->portraitCrc = 0;
                ApplyInt(e, L"portrait-crc", group->portraitCrc);
                ApplyInt(e, L"current-member-count", group->currentMemberCount);
                ApplyInt(e, L"limit-member-count", group->memberLimit);
                read.push_back(group);
            }
            // Recommended groups are kept apart from the user's groups; they do not pass through
            // AddGroup.
            impl.recommendedGroups = std::move(read);
            impl.LoadStatusChanged(0, PGroupLoadRecommended);
        },
        *this);
    // A read 200 reports B + 200, as the command always has.
    if (result.code == 0) result.code = kPGGetRecommendGroup.base + 200;
    if (completion) completion(result);
}

// The end of a subscription.

void CPGroupManagerImpl::UnsubscribePresence(const PersonalGroups& list) {
    // Ends the subscription for the groups of the list only. The keep-alive timer keeps running
    // and renews whatever is in groups, so a group that is to stay unsubscribed must also leave
    // that list, or the next tick subscribes it again.
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    auto request = sap.CreateDialogRequest(L"SUB", subscriptionCallId, subscriptionCSeq++);
    request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(L"PGPresence"));
    // The zero Expires is what sets this request apart from a subscription; dialog, event name and
    // group elements are the same.
    request->AddHeader(new zqprotocol::qlp::CQlpExpiresHeader(0));
    std::wstring body;
    CXmlTextWriter w(body, 0);
    WriteSubscriptionGroups(w, list);
    // Closes the subscription and args elements that WriteSubscriptionGroups left open.
    w.WriteEndElement();
    w.WriteEndElement();
    request->body = body;
    sap.SendRequest(request, PGroupWeak(m_owner, [](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
                        impl.OnUnsubscribeResponse(package);
                    }));
}

// The result is not needed, as no timer depends on it. A 200 still updates the status code of
// those groups that are in the list.
void CPGroupManagerImpl::OnUnsubscribeResponse(const TUplinkQlpPackage& package) {
    ApplySubscriptionAnswer(package, L"Biz.PersonalGroup.UnSubscribe", L"未知错误", L"");
}

// The member-list request.

void CPGroupManagerImpl::GetGroupMembers(const AsyncCompletion& completion, const CPersonalGroupPtr& group) {
    // Without a group nothing is sent and the completion is not called.
    if (!group) return;
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"groups");
    w.WriteAttributeString(L"attributes", L"member-uri;member-nickname;member-ovtnickname;member-identity;member-t6svcid");
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"uri", group->Uri().GetText());
    // The two versions tell the service which member list is already held. Each is left out while
    // unknown, as for a list that was never loaded.
    if (!group->memberListMajorVersion.empty()) {
        w.WriteAttributeString(L"member-list-major-version", group->memberListMajorVersion);
    }
    if (!group->memberListMinorVersion.empty()) {
        w.WriteAttributeString(L"member-list-minor-version", group->memberListMinorVersion);
    }
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    // The list counts as loading while the request is out; an unchanged answer gives the old state back.
    MemberListContext context{completion, group, group->memberListState};
    // Must come after the context has been built, which saves the previous state. In the other
    // order the saved state would itself be loading, and an unchanged answer could not end it.
    group->memberListState = PGroupMembersLoading;
    SendCommand(kPGGetGroupMembers, body, [context](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        impl.OnGetGroupMembersResponse(package, context);
    });
}

}  // namespace zqbiz
