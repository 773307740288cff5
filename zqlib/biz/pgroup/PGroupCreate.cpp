// Creating a personal group: the command, and the follow-ups that make the new group usable at once (its
// information, the user's settings in it, its conversation, presence and subscription, and its portrait, uploaded
// once the group's upload address is known).
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/pgroup/PGroupWeak.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlTextWriter;

// Builds an args/group request body, sends it and returns; the outcome reaches completion later
// through OnCreateGroupResponse. The portrait is not part of the body, so it travels with the
// reply handler until the group exists.
void CPGroupManagerImpl::CreateGroup(const PGroupCreateArgs& args, const CreateCompletion& completion) {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"name", args.name);
    // An absent category and an empty one are treated alike: the attribute is left out. The same
    // goes for tags below.
    if (args.category && !args.category->empty()) w.WriteAttributeString(L"category", *args.category);
    if (args.tags && !args.tags->empty()) w.WriteAttributeString(L"tags", *args.tags);
    // An absent text goes out empty; an empty one is left out.
    if (!args.introduce || !args.introduce->empty()) w.WriteAttributeString(L"introduce", args.introduce.value_or(L""));
    if (!args.bulletin || !args.bulletin->empty()) w.WriteAttributeString(L"bulletin", args.bulletin.value_or(L""));
    w.WriteAttributeString(L"join-approved-type", std::to_wstring(static_cast<int>(args.joinApprovalType)));
    // The flag is written as 1 or 2, so a group that may not be searched sends 2, not 0.
    w.WriteAttributeString(L"enable-searched", args.searchable ? L"1" : L"2");
    w.WriteEndElement();
    w.WriteEndElement();
    // Copies are taken because the handler runs after this call has returned, when the caller's
    // args may be gone.
    const std::string portrait = args.portrait;
    const std::wstring name = args.name;
    SendCommand(kPGCreateGroup, body,
                [portrait, completion, name](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
                    impl.OnCreateGroupResponse(package, portrait, completion, name);
                });
}

void CPGroupManagerImpl::OnCreateGroupResponse(const TUplinkQlpPackage& package, const std::string& portrait,
                                               const CreateCompletion& completion, const std::wstring& name) {
    CPersonalGroupPtr created;
    CAsyncResult result;
    // The reader captures locals by reference, so it has to run before CommandCode returns;
    // created is read right after.
    result.code = CommandCode(kPGCreateGroup, package,
                              [&](CPGroupManagerImpl& impl, const CXmlDocument& document) {
                                  if (const CXmlElement* results = ChildElement(&document, L"results")) {
                                      created = impl.ParseCreatedGroup(results, portrait);
                                      // ParseCreatedGroup returns an object on every path, so no
                                      // null check is needed. The name comes from the request, not
                                      // from the answer.
                                      created->SetName(name);
                                  }
                              },
                              *this);
    // With any failure code the caller gets no group, even if the reader had already filled one
    // in.
    if (result.code != 0) created.reset();
    // A 200 without results completes with 0 and no group: callers check the group.
    if (completion) completion(result, created);
}

CPersonalGroupPtr CPGroupManagerImpl::ParseCreatedGroup(const CXmlElement* results, const std::string& portrait) {
    // The list version is taken over before the group element is looked for, so it is updated even
    // when the answer carries no group.
    if (const CXmlElement* version = ChildElement(results, L"group-list-version")) {
        if (const wchar_t* value = version->Attribute(L"value")) groupListVersion = value;
    }
    auto group = std::make_shared<CPersonalGroup>();
    const CXmlElement* e = ChildElement(results, L"group");
    if (!e) {
        // Without a group element the caller gets a group with an empty address that never enters
        // the model and starts no follow-ups.
        group->SetUri(L"");
        return group;
    }
    const wchar_t* uri = e->Attribute(L"uri");
    group->SetUri(uri ? uri : L"");
    group->groupNickname = GetCurrentUser()->GetNickname();
    // The group enters the model before its information is requested, because the follow-ups
    // identify it by localId, which is 0 until then.
    AddGroup(group);
    // The follow-ups run once the information is answered, whatever the answer.
    GetGroupInfo(group, PGroupWeak(m_owner, [group, portrait](CPGroupManagerImpl& impl, const CAsyncResult&) {
                     impl.OnCreatedGroupInfo(group, portrait);
                 }));
    return group;
}

void CPGroupManagerImpl::OnCreatedGroupInfo(const CPersonalGroupPtr& group, const std::string& portrait) {
    if (!portrait.empty()) {
        // With an upload address the portrait goes out now; otherwise it is parked under the
        // group's localId.
        if (!group->portraitUploadUrl.empty()) {
            m_owner->GetAccountManager()->GetPortraitManager().UpdatePortrait(group, portrait, PGroupNoopCompletion());
        } else {
            pendingPortraits[group->localId] = portrait;
        }
    }
    GetPersonalInfo(group, PGroupNoopCompletion());
    OpenGroupConversation(group);
    SubscribePresence(PersonalGroups{group}, false);
    SetPresence(PersonalGroups{group}, OwnGroupPresence(), PGroupNoopCompletion());
    // The created event comes last, after the follow-up requests have been issued, though their
    // answers may still be outstanding.
    GroupModified(group->localId, PGroupModifiedCreated);
}

}  // namespace zqbiz
