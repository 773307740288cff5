// Other people's initiative and the per-contact permissions: answering an application, inviting someone off the
// service, the service's list-change notices, turning a contact back into a stranger and the permission text.
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/entity/Message.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/contact/ContactXml.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;
using zqsys::xml::CXmlTextWriter;


// Writes the set permissions as key=value pairs in a fixed order, leaving out a field that holds
// -1, which stands for not set. With business 1, presence 0 and the others -1, the text is
// "business=1;presence=0". ContactPermissionFromText reads this format back.
std::wstring ContactPermissionToText(const CContactPermission& p) {
    const std::pair<const wchar_t*, int32_t> fields[] = {
        {L"birthday", p.birthday}, {L"business", p.business}, {L"contact", p.contact}, {L"email", p.email},
        {L"identity", p.identity}, {L"ivr", p.ivr},           {L"phone", p.phone},     {L"presence", p.presence}};
    std::wstring text;
    for (const auto& [key, value] : fields) {
        if (value == -1) continue;
        text += key;
        text += L"=" + std::to_wstring(value);
        // The separator follows a pair instead of preceding one, and presence is the last field,
        // so it gets none. When presence is -1 the text therefore ends in a semicolon, as in
        // "business=1;", and the parser drops the empty piece after it.
        if (std::wstring(key) != L"presence") text += L";";
    }
    return text;
}

// Reads the pairs in whatever order they come. An unknown key is ignored, a key that is absent
// leaves the field at its CContactPermission default, and when a key occurs twice the later value
// wins.
CContactPermission ContactPermissionFromText(const std::wstring& text) {
    CContactPermission p;
    std::vector<std::wstring> pieces;
    zqsys::SplitString(text, L";", pieces);
    for (const std::wstring& piece : pieces) {
        const size_t at = piece.find(L'=');
        // Skips a piece without an equals sign, which includes the empty piece a trailing
        // semicolon can leave.
        if (at == std::wstring::npos) continue;
        std::wstring key = piece.substr(0, at);
        std::wstring value = piece.substr(at + 1);
        zqsys::TrimString(key, L" \t");
        zqsys::TrimString(value, L" \t");
        // A key with a blank value counts as absent, so "email= " keeps the default instead of
        // being turned into a number.
        if (key.empty() || value.empty()) continue;
        const int32_t number = ContactInt(value.c_str());
        if (key == L"birthday") p.birthday = number;
        else if (key == L"business") p.business = number;
        else if (key == L"contact") p.contact = number;
        else if (key == L"email") p.email = number;
        else if (key == L"ivr") p.ivr = number;
        else if (key == L"phone") p.phone = number;
        else if (key == L"identity") p.identity = number;
        else if (key == L"presence") p.presence = number;
    }
    return p;
}

// Parses the contact's stored text anew on each call, so the caller owns a separate object.
// Changing it does not change the contact, whose m_permissionValues stays the source.
std::shared_ptr<CContactPermission> CContactManagerImpl::GetContactPermission(const CContact& contact) const {
    return std::make_shared<CContactPermission>(ContactPermissionFromText(contact.m_permissionValues));
}

// Answers another user's application: sends the decision as one buddy element, then applies what
// the service's reply says, not what was asked for. The contact is touched only in the reply
// handler, so a failed request leaves the list as it was. Each path through the handler ends in
// one ReportCode call.
void CContactManagerImpl::HandleContactRequestV4(const CContactGroupPtr& group, const AsyncCompletion& completion,
                                                 const std::wstring& userId, int32_t result,
                                                 const std::wstring& localName, uint8_t refuseAll, uint8_t expose) {
    // Only 0, 1 and 2 go out. Any other value ends here, before a request body is built.
    if (result < 0 || result > 2) {
        zqsys::LogBizError(L"result参数不合法");
        // Refused locally; the caller still hears of it once.
        return ReportCode(completion, kHandleContactRequestV4Request.base + 1);
    }
    std::wstring name = localName;
    zqsys::TrimString(name, L" \t");
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"contacts");
    w.WriteStartElement(L"buddies");
    w.WriteStartElement(L"buddy");
    w.WriteAttributeString(L"user-id", userId);
    if (result == 1) {
        w.WriteAttributeString(L"result", L"1");
        // Without a group the attribute is still written, but empty. Group 3 gives buddy-lists
        // "3".
        w.WriteAttributeString(L"buddy-lists", group ? std::to_wstring(group->id) : std::wstring());
        w.WriteAttributeString(L"local-name", name);
        w.WriteAttributeString(L"expose-mobile-no", expose ? L"1" : L"0");
        // One expose flag drives both the mobile number and the name, so the two cannot be granted
        // separately here.
        w.WriteAttributeString(L"expose-name", expose ? L"1" : L"0");
    } else if (result == 0 && refuseAll == 1) {
        // Only a refusal (result 0) with refuseAll exactly 1 also turns off instant messages and
        // basic presence for that user.
        w.WriteAttributeString(L"result", L"0");
        w.WriteAttributeString(L"accept-instant-message", L"0");
        w.WriteAttributeString(L"expose-basic-presence", L"0");
    } else {
        // Takes result 2, and result 0 without refuseAll. Neither carries list, name or exposure
        // attributes.
        w.WriteAttributeString(L"result", std::to_wstring(result));
    }
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    SendContactRequest(
        kHandleContactRequestV4Request, body,
        [completion](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
            // The value -1 means that there is an answer to read. Any other code is handed to the
            // caller unchanged, and nothing local is altered.
            if (code != -1) return ReportCode(completion, code);
            const auto document = AnswerDocument(package);
            const CXmlElement* contacts = ChildElement(ChildElement(document.get(), L"results"), L"contacts");
            const CXmlElement* buddy = ChildElement(ChildElement(contacts, L"buddies"), L"buddy");
            // An answer that names no buddy still counts as success; there is just nothing to
            // apply.
            if (!buddy) return ReportCode(completion, 0);
            const int32_t answered = ContactInt(ContactAttr(buddy, L"result"));
            const std::wstring answeredId = ContactText(ContactAttr(buddy, L"user-id"));
            if (answeredId.empty()) return ReportCode(completion, HandleContactRequestNoUserId);
            CContactPtr contact = impl.collection.FindContactByUserId(answeredId);
            // The listed contacts are searched before the strangers. The flag remembers where the
            // person was found, because the kind is overwritten below and could no longer tell.
            bool wasStranger = false;
            if (!contact) {
                contact = impl.collection.FindStrangerByUserId(answeredId);
                wasStranger = contact != nullptr;
            }
            // Somebody who is neither contact nor stranger is not created here. The call reports
            // success and leaves the stored list version alone.
            if (!contact) return ReportCode(completion, 0);
            CContact& c = *contact;
            if (const wchar_t* relation = ContactAttr(buddy, L"relation-status")) {
                c.m_relationStatus = ContactInt(relation);
            }
            if (answered == 1) {
                // Only strangers and chat friends are promoted. A contact of another kind, such as
                // a robot, keeps its kind.
                if (c.GetKind() == CContact::KindStranger || c.GetKind() == CContact::KindChatFriend) {
                    c.SetKind(CContact::KindBuddy);
                }
                c.GetPresence().m_updateCounter = 1;
                if (const wchar_t* name = ContactAttr(buddy, L"local-name")) {
                    const CPerson& person = c;
                    // The qualified call picks CPerson's own display name even if CContact has a
                    // version of its own. The local name is stored only when it differs from that
                    // name, so a contact does not get a local name that merely repeats it.
                    if (person.CPerson::GetDisplayName() != name) c.m_localName = name;
                }
                if (const wchar_t* lists = ContactAttr(buddy, L"buddy-lists")) {
                    // An empty list text is always passed to SetBuddyListIds, even when the ids
                    // already compare equal. Other texts are set only when they differ.
                    if (!*lists || c.GetBuddyListIds() != lists) c.SetBuddyListIds(std::wstring(lists));
                }
                if (const wchar_t* notify = ContactAttr(buddy, L"online-notify")) {
                    c.m_onlineNotify = ContactInt(notify) >= 1 ? 1 : 0;
                }
                if (wasStranger) {
                    // The contact keeps the id it had as a stranger, so the facade can be told of
                    // it before the contact is entered in the list. The stranger entry goes before
                    // AddToContactList, which keeps the person from being held in both places.
                    impl.GetFacade()->OnContactAdded(c.m_contactId);
                    impl.collection.RemoveStranger(c.Uri().GetText());
                    impl.AddToContactList(contact);
                }
                impl.RaiseChanged(ContactChangeDisplay, contact);
            }
            // This runs for a refusal as well, since the answer may carry a new list version. The
            // cache is saved last so that it follows both the contact's changes and the version.
            impl.StoreListVersion(contacts);
            impl.SaveContactListCache();
            if (wasStranger) {
                // The notice text joins the relation status and the address's number with a plus
                // sign: status 1 and number 123 give "1+123".
                impl.SaveHistoryRecord(contact, true, MessageTypeAddBuddyNotice,
                                       std::to_wstring(c.m_relationStatus) + L"+" + c.Uri().GetNumber());
            }
            ReportCode(completion, 0);
        });
}

// Invites a person by phone or mail address. Kind 0 sends the address as a tel uri and any other
// kind sends it as an email. A null description leaves the attribute out, whereas an empty one is
// sent as an empty attribute.
void CContactManagerImpl::InviteUserV4(const std::wstring& address, const std::wstring* description,
                                       int32_t addressKind, const InviteCompletion& completion) {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"contacts");
    if (description) w.WriteAttributeString(L"invite-desc", *description);
    w.WriteStartElement(L"contact");
    if (addressKind == 0) {
        w.WriteAttributeString(L"uri", L"tel:" + address);
    } else {
        w.WriteAttributeString(L"email", address);
    }
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    // Holds its own copy of the completion, so it can still be called when the answer arrives
    // after this method has returned. An empty completion is allowed and makes the report do
    // nothing.
    auto report = [completion](int32_t code, int32_t reason) {
        if (completion) completion(TInviteResult{code, reason});
    };
    SendContactRequest(
        kInviteUserV4Request, body,
        [report](CContactManagerImpl&, const TUplinkQlpPackage& package, int32_t code) {
            const int32_t base = kInviteUserV4Request.base;
            if (code != -1) return report(code, 0);
            zqsys::LogBizInfo3(L"Contact.InviteUser", L"Callback begin", L"InviteUser Callback begin");
            const auto document = AnswerDocument(package);
            // Two kinds of unusable answer are told apart: base + 2 when there is no document,
            // base + 1 when the document lacks the contact element.
            if (!document) return report(base + 2, 0);
            const CXmlElement* contact =
                ChildElement(ChildElement(ChildElement(document.get(), L"results"), L"contacts"), L"contact");
            if (!contact) return report(base + 1, 0);
            const wchar_t* status = ContactAttr(contact, L"status-code");
            const int32_t value = ContactInt(status);
            // A missing status, 0 and 200 all count as success. Other values are added to the
            // request's base, so 404 is reported as base + 404 with reason 0.
            if (!status || value == 200 || value == 0) return report(0, 0);
            if (value != 486) return report(base + value, 0);
            const std::wstring reason = ContactText(ContactAttr(contact, L"error-reason"));
            // The order of this table is part of the result, because the reason reported is the
            // index plus 1. Status 486 with "daily-limit" (index 1) gives reason 2, and a text not
            // in the table gives 0. Moving entries changes what callers receive.
            static const wchar_t* const kReasons[] = {L"hourly-limit", L"daily-limit", L"monthly-limit",
                                                      L"same-user-daily-limit", L"same-user-monthly-limit"};
            for (int i = 0; i < 5; ++i) {
                if (reason == kReasons[i]) return report(base + 486, i + 1);
            }
            report(base + 486, 0);
        });
}

// Applies a notice that the contact list changed elsewhere. Events of another type, and events
// without a contact-list, leave everything untouched.
void CContactManagerImpl::OnSyncUserInfo(const CXmlNode* notice) {
    const CXmlElement* event = ChildElement(ChildElement(notice, L"events"), L"event");
    if (ContactText(ContactAttr(event, L"type")) != L"SyncUserInfo") return;
    const CXmlElement* info = ChildElement(event, L"user-info");
    // The list may sit inside user-info or directly under the event; user-info is preferred when
    // it is present.
    const CXmlElement* list = ChildElement(info ? info : event, L"contact-list");
    if (!list) return;
    // A notice without a version keeps the current one. Version, contacts and blacklist are all
    // applied before the cache is saved, so a single save covers the whole notice.
    if (const wchar_t* version = ContactAttr(list, L"version")) collection.SetVersion(version);
    ParseContactListNode(list);
    ParseBlacklist(list);
    SaveContactListCache();
}

// Applies the list's changes one entry at a time, first the buddies and then the chat friends, in
// document order. An entry carries only a difference, so contacts that are not mentioned stay as
// they are.
void CContactManagerImpl::ParseContactListNode(const CXmlElement* list) {
    if (const CXmlElement* buddies = ChildElement(list, L"buddies")) {
        for (const CXmlElement* e = ContactFirstElement(buddies); e; e = ContactNextElement(e)) {
            const std::wstring userId = ContactText(ContactAttr2(e, L"i", L"user-id"));
            const wchar_t* action = ContactAttr(e, L"action");
            // An entry without a user id or an action cannot be applied and is passed over, and
            // the rest of the list still goes through. An action other than the three below has no
            // effect either.
            if (userId.empty() || !action) continue;
            const std::wstring a = action;
            if (a == L"remove") DoReceiveDeleteBuddy(userId);
            else if (a == L"add") DoReceiveAddBuddy(e, userId);
            else if (a == L"update") DoReceiveUpdateBuddy(e, userId);
        }
    }
    const CXmlElement* friends = ChildElement(list, L"chat-friends");
    if (!friends) return;
    // Chat friends are filed under group -1, the id given to each added one below. The group is
    // made on first need, and the FindGroup check prevents a second one.
    if (ContactFirstElement(friends) && !groups.FindGroup(-1)) groups.AddGroup(std::make_shared<CContactGroup>(-1, L""));
    for (const CXmlElement* e = ContactFirstElement(friends); e; e = ContactNextElement(e)) {
        const std::wstring uri = ContactText(ContactAttr2(e, L"u", L"uri"));
        const std::wstring userId = ContactText(ContactAttr2(e, L"i", L"user-id"));
        if (uri.empty() || userId.empty()) continue;
        const std::wstring action = ContactText(ContactAttr(e, L"action"));
        if (action == L"remove") {
            const CContactPtr contact = collection.FindContactByUserId(userId);
            // Guards against removing a buddy through a chat-friend entry: only a contact that is
            // still a chat friend is turned into a stranger.
            if (!contact || contact->GetKind() != CContact::KindChatFriend) {
                zqsys::LogBizError2(L"CContactManager::ParseContactListNode(remove action)", L"联系人列表中找不到此聊友");
                continue;
            }
            GetFacade()->OnContactRemoved(contact->m_contactId);
            MakeStranger(contact);
        } else if (action == L"add") {
            // Blacklisted people are not added, and a repeated add for someone already listed
            // changes nothing, not even the address.
            if (collection.FindBlockedByUserId(userId) || collection.FindContactByUserId(userId)) continue;
            CContactPtr contact = collection.FindStrangerByUserId(userId);
            if (contact) {
                // Must run while the contact still has its old address, since that is the key in
                // the stranger map. After SetUri the old entry could not be found this way.
                // Reusing the object keeps its id and what is known about the person.
                collection.RemoveStranger(contact->Uri().GetText());
            } else {
                contact = std::make_shared<CContact>();
            }
            contact->SetUri(uri);
            contact->SetUserId(userId);
            contact->SetBuddyListIds(std::wstring(L"-1"));
            contact->SetKind(CContact::KindChatFriend);
            AddToContactList(contact);
            GetFacade()->OnContactAdded(contact->m_contactId);
        } else if (action == L"update") {
            const CContactPtr contact = collection.FindContactByUserId(userId);
            if (!contact || contact->GetKind() != CContact::KindChatFriend) continue;
            // The look-up maps are moved first because they are still keyed by the old text, which
            // the contact loses in the next step.
            collection.RenameContactUri(contact->Uri().GetText(), uri);
            contact->SetUri(uri);
            RaiseChanged(ContactChangeDisplay, contact);
        }
    }
}

void CContactManagerImpl::DoReceiveDeleteBuddy(const std::wstring& userId) {
    const CContactPtr contact = collection.FindContactByUserId(userId);
    if (!contact) {
        zqsys::LogBizError2(L"CContactManager::DoReceiveDeleteBuddy", L"联系人列表中找不到此人");
        return;
    }
    // The contact stays alive as a stranger and keeps its id, so the id passed to the facade
    // afterwards still leads to it through GetContact.
    MakeStranger(contact);
    GetFacade()->OnContactRemoved(contact->m_contactId);
}

// Enters a buddy the service reports as added. The person may be in the list already, be a
// stranger or be unknown; the three cases only settle the object, its kind and whether it is new,
// and the attributes are then applied alike.
void CContactManagerImpl::DoReceiveAddBuddy(const CXmlElement* e, const std::wstring& userId) {
    const std::wstring uri = ContactText(ContactAttr2(e, L"u", L"uri"));
    if (uri.empty()) return;
    Bits bits = 0;
    bool isNew = false;
    CContactPtr contact = collection.FindContactByUserId(userId);
    if (contact) {
        // A listed chat friend becomes a buddy in place. It is already in the list, so isNew stays
        // false and the facade gets no second addition.
        if (contact->GetKind() == CContact::KindChatFriend) {
            contact->SetKind(CContact::KindBuddy);
            contact->GetPresence().m_updateCounter = 1;
            bits |= ContactChangeDisplay;
        }
    } else if ((contact = collection.FindStrangerByUserId(userId))) {
        collection.RemoveStranger(contact->Uri().GetText());
        contact->SetKind(CContact::KindBuddy);
        isNew = true;
        bits |= ContactChangeDisplay;
    } else {
        contact = std::make_shared<CContact>();
        contact->SetKind(CContact::KindBuddy);
        contact->GetPresence().m_updateCounter = 1;
        isNew = true;
        bits |= ContactChangeDisplay;
    }
    CContact& c = *contact;
    c.SetUserId(userId);
    // Only a contact already in the list has map entries to move. A new one is indexed by
    // AddToContactList further down, which is why its address has to be set before that call.
    if (!isNew && c.Uri().GetText() != uri) collection.RenameContactUri(c.Uri().GetText(), uri);
    c.SetUri(uri);
    if (const wchar_t* lists = ContactAttr2(e, L"l", L"buddy-lists")) c.SetBuddyListIds(std::wstring(lists));
    if (const wchar_t* name = ContactAttr2(e, L"n", L"local-name")) c.SetLocalName(name);
    if (const wchar_t* notify = ContactAttr2(e, L"o", L"online-notify")) c.m_onlineNotify = ContactInt(notify) == 1;
    const std::wstring tarvo = ContactText(ContactAttr2(e, L"f", L"tarvo-read-version"));
    if (!tarvo.empty()) c.m_tarvoReadVersion = tarvo;
    const std::wstring permission = ContactText(ContactAttr2(e, L"p", L"permission-values"));
    if (!permission.empty()) c.m_permissionValues = permission;
    // The address type has the last word on the kind, so a robot address overrides the buddy kind
    // chosen above.
    if (c.Uri().GetType() == COvtUri::TypeRobot) c.SetKind(CContact::KindRobot);
    if (isNew) {
        AddToContactList(contact);
        GetFacade()->OnContactAdded(c.m_contactId);
    }
    // Asks for the person's details with an empty completion, so nobody is told when that request
    // ends.
    GetContactInfoV4({}, contact);
    if (const wchar_t* relation = ContactAttr2(e, L"r", L"relation-status")) {
        c.m_relationStatus = ContactInt(relation);
        bits |= ContactChangeDisplay | ContactChangeRelation;
    }
    if (bits) RaiseChanged(bits, contact);
}

// Applies only the attributes that are present and gathers the change bits, so several changes to
// one contact raise a single notice.
void CContactManagerImpl::DoReceiveUpdateBuddy(const CXmlElement* e, const std::wstring& userId) {
    const CContactPtr contact = collection.FindContactByUserId(userId);
    if (!contact) {
        zqsys::LogBizError2(L"CContactManager::DoReceiveUpdateBuddy", L"联系人列表中找不到此人");
        return;
    }
    CContact& c = *contact;
    Bits bits = 0;
    if (const wchar_t* name = ContactAttr2(e, L"n", L"local-name")) {
        if (c.SetLocalName(name)) bits |= ContactChangeDisplay;
    }
    if (const wchar_t* lists = ContactAttr2(e, L"l", L"buddy-lists")) {
        if (c.GetBuddyListIds() != lists) {
            c.SetBuddyListIds(std::wstring(lists));
            bits |= ContactChangeDisplay;
        }
    }
    // Unlike the lists and permissions, a relation status raises the notice whenever it is
    // present, even if the value is the same as before.
    if (const wchar_t* relation = ContactAttr2(e, L"r", L"relation-status")) {
        c.m_relationStatus = ContactInt(relation);
        bits |= ContactChangeDisplay | ContactChangeRelation;
    }
    if (const wchar_t* notify = ContactAttr2(e, L"o", L"online-notify")) c.m_onlineNotify = ContactInt(notify) == 1;
    const std::wstring tarvo = ContactText(ContactAttr2(e, L"f", L"tarvo-read-version"));
    if (!tarvo.empty()) c.m_tarvoReadVersion = tarvo;
    const std::wstring permission = ContactText(ContactAttr2(e, L"p", L"permission-values"));
    // An empty permission text means no news and does not clear the stored one. An identical text
    // raises no permission change.
    if (!permission.empty() && permission != c.m_permissionValues) {
        c.m_permissionValues = permission;
        bits |= ContactChangePermission;
    }
    if (bits) RaiseChanged(bits, contact);
}

// Moves a listed contact to the strangers without replacing the object. The guard makes a second
// call harmless, because RemoveContact has by then taken the address out of the map that IsContact
// asks.
void CContactManagerImpl::MakeStranger(const CContactPtr& contact) {
    if (!contact || !collection.IsContact(*contact)) return;
    collection.RemoveContact(contact);
    collection.RemovePendingContact(contact);
    // AddStranger does not replace an existing entry, so an older stranger under the same address
    // has to go first or this contact would not be stored.
    collection.RemoveStranger(contact->Uri().GetText());
    collection.AddStranger(contact);
    ResetChatStatistics(*contact);
    RaiseChanged(ContactChangeDisplay, contact);
}

// Blanks the personal data of a contact and leaves only a mobile number derived from the given
// address. It raises no change and saves nothing itself, so a caller that needs either must do it.
// The address, user id, list ids and permission text are not assigned here.
void CContactManagerImpl::ResetDuzavizUzefile(const std::wstring& uri, CContact& c) {
    c.SetName(L"");
    c.SetNickname(L"");
    c.m_localName.clear();
    TPersonProfile& p = c.MutableProfile();
    p.city.clear(), p.province.clear(), p.homePhone.clear(), p.workPhone.clear(), p.otherPhone.clear();
    p.personalEmail.clear(), p.workEmail.clear(), p.otherEmail.clear(), p.emailBindingAlias.clear();
    p.company.clear(), p.companyWebsite.clear(), p.jobTitle.clear(), p.registerEmail.clear();
    c.m_sid.clear();
    c.GetPresence().m_impresa.clear();
    c.GetPresence().m_description.clear();
    c.m_mobileNo = COvtUri(uri).GetNumber();
    c.m_gender = 0;
    c.m_birthYear = c.m_birthMonth = c.m_birthDay = 0;
    c.m_lunarAnimal = c.m_horoscope = c.m_bloodType = c.m_scoreLevel = 0;
    c.m_tarvoReadVersion = L"0";
    c.GetPresence().m_tarvoValue = 0;
    c.m_birthdayValid = 0;
    c.m_serviceFlag = 0;
    // The level is reset to -1 and not to 0, unlike the neighbouring service fields.
    c.m_serviceLevel = -1;
    c.m_basicServiceStatus = 0;
    c.m_carrier = L"KRVN";
}

}  // namespace zqbiz
