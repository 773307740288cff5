// Who is on the list: AddBuddyV4, AddChatFriend, DeleteBuddyV4, DeleteChatFriendV4 and AddToContactList.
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

namespace {

// {code, reason} of one buddy's status and error reason.
std::pair<int32_t, int32_t> AddBuddyCode(int32_t status, const std::wstring& reason) {
    // Failure codes are offsets from this base, so one number tells both the request and the
    // status. For example status 486 with "monthly-limit" gives {base + 486, 2}.
    const int32_t base = kAddBuddyV4Request.base;
    if (status == 200) return {0, 0};
    if (status == 486) {
        // The position in this array is the reported reason, counted from 1, so a new entry in the
        // middle would renumber those after it. Reason 0 is kept for a text that is not
        // recognised.
        static const wchar_t* const kReasons[] = {L"daily-limit", L"monthly-limit", L"frequently-limit",
                                                  L"same-user-daily-limit", L"same-user-monthly-limit"};
        for (int i = 0; i < 5; ++i) {
            if (reason == kReasons[i]) return {base + 486, i + 1};
        }
        // The one reason that also changes the code: it arrives with status 486 but is reported as
        // base + 492.
        if (reason == L"monthly-sms-confirm") return {base + 492, 6};
        return {base + 486, 0};
    }
    if (status == 495) {
        // Reasons 7 to 9 carry on from the numbers used for 486, so a reason number stays unique
        // across both statuses.
        if (reason == L"forbidden-addbuddy-krvz") return {base + 495, 7};
        if (reason == L"forbidden-addbuddy-liteuser") return {base + 495, 8};
        if (reason == L"forbidden-addmobilebuddy") return {base + 495, 9};
        return {base + 495, 0};
    }
    // Other statuses pass through without looking at the reason text, so 404 becomes {base + 404,
    // 0}.
    return {base + status, 0};
}

// An empty completion is allowed and means that nobody waits for the outcome. The code covers the
// request as a whole, while results holds one pair per buddy.
void ReportAdd(const AddBuddyCompletion& completion, const AddBuddyResults& results, int32_t code) {
    if (!completion) return;
    CAsyncResult result;
    result.code = code;
    completion(results, result);
}

}  // namespace

// Puts the contact on the list in place of an entry with the same URI or, only if no URI matches,
// the same user id. At most one old entry is removed per call, and a null contact is ignored.
void CContactManagerImpl::AddToContactList(const CContactPtr& contact) {
    if (!contact) return;
    if (CContactPtr same = collection.FindContactByUri(contact->Uri().GetText())) {
        collection.RemoveContact(same);
    } else if (CContactPtr byId = collection.FindContactByUserIdField(contact->GetUserId())) {
        collection.RemoveContact(byId);
    }
    collection.AddContact(contact);
}

// Sends all URIs in a single request. The description, phrase id and list id apply to every buddy,
// while localNames is matched to uris by index and may be shorter. The contacts themselves are
// created or updated only when the answer arrives, in EvaluateAddedBuddy.
void CContactManagerImpl::AddBuddyV4(const std::wstring& description, const AddBuddyCompletion& completion,
                                     const std::vector<std::wstring>& uris, const std::vector<std::wstring>& localNames,
                                     int32_t phraseId, int32_t buddyListId) {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"contacts");
    w.WriteStartElement(L"buddies");
    for (size_t i = 0; i < uris.size(); ++i) {
        w.WriteStartElement(L"buddy");
        w.WriteAttributeString(L"uri", uris[i]);
        if (!description.empty()) w.WriteAttributeString(L"desc", description);
        w.WriteAttributeString(L"addbuddy-phrase-id", std::to_wstring(phraseId));
        // The attribute is written even without a list: 3 gives "3", while 0 or a negative id
        // gives an empty text.
        w.WriteAttributeString(L"buddy-lists", buddyListId >= 1 ? std::to_wstring(buddyListId) : std::wstring());
        if (i < localNames.size() && !localNames[i].empty()) w.WriteAttributeString(L"local-name", localNames[i]);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. Phone number URIs carry two extra attributes.
        if (uris[i].rfind(L"tel:", 0) == 0) {
            w.WriteAttributeString(L"expose-mobile-no", L"1");
            w.WriteAttributeString(L"expose-name", L"1");
        }
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    // The completion is copied into the callback because the parameter is only a reference and may
    // be gone when the answer is handled.
    SendContactRequest(kAddBuddyV4Request, body,
                       [completion](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
                           AddBuddyResults results;
                           // Here -1 means that the answer is still to be read. Another code is
                           // already final and goes to the caller with empty results.
                           if (code != -1) return ReportAdd(completion, results, code);
                           code = 0;
                           const auto document = AnswerDocument(package);
                           const CXmlElement* contacts =
                               ChildElement(ChildElement(document.get(), L"results"), L"contacts");
                           if (!document || !document->FirstChildElement() || !contacts) {
                               // Only a non-empty body that yielded no document is logged. A
                               // document that merely lacks the expected elements is reported with
                               // the same code but leaves no log entry.
                               if (package.response && !package.response->body.empty() && !document) {
                                   zqsys::LogBizError3(L"Xml Exception", L"AddBuddyV4", package.response->body);
                               }
                               return ReportAdd(completion, results, kAddBuddyV4Request.base + 1);
                           }
                           impl.StoreListVersion(contacts);
                           // The index runs on across all "buddies" elements: two lists with 2 and
                           // 1 buddies fill keys 0, 1 and 2. Keys follow the order of the answer
                           // and are not looked up against the requested URIs.
                           int32_t index = 0;
                           for (const CXmlNode* list = contacts->FirstChild(L"buddies"); list;
                                list = list->NextSibling(L"buddies")) {
                               if (!list->ToElement()) continue;
                               for (const CXmlNode* node = list->FirstChild(L"buddy"); node;
                                    node = node->NextSibling(L"buddy")) {
                                   if (const CXmlElement* buddy = node->ToElement()) {
                                       results[index++] = impl.EvaluateAddedBuddy(buddy);
                                   }
                               }
                           }
                           // The code is 0 here even if single buddies were refused, so a caller
                           // has to look at each pair in results as well.
                           ReportAdd(completion, results, code);
                       });
}

// Applies one buddy of the answer to the local data and returns its {code, reason}. It finds or
// creates the contact, copies the attributes present in the answer, puts a new contact on the
// list, and only then saves and notifies.
std::pair<int32_t, int32_t> CContactManagerImpl::EvaluateAddedBuddy(const CXmlElement* buddy) {
    int32_t status = 0;
    // A buddy without a status code is not reported as added.
    if (!ParseContactInt(ContactText(ContactAttr(buddy, L"status-code")), status)) {
        return {kAddBuddyV4Request.base + 1, 0};
    }
    const auto code = AddBuddyCode(status, ContactText(ContactAttr(buddy, L"error-reason")));
    // A refused buddy leaves here, before the collection is touched.
    if (code.first != 0) return code;
    const wchar_t* uriAttr = ContactAttr(buddy, L"uri");
    // An accepted buddy without a URI counts as success, but no contact is looked up or created
    // for it.
    if (!uriAttr) return {0, 0};
    const std::wstring uri = uriAttr;
    const std::wstring userId = ContactText(ContactAttr(buddy, L"user-id"));
    const COvtUri parsed(uri);
    const std::wstring mobileNo = parsed.GetType() == COvtUri::TypeTel ? parsed.GetNumber() : std::wstring();

    CContactPtr contact = collection.FindContactByUri(uri);
    if (!contact) contact = collection.FindContactByUserId(userId);
    // Taken after the two list lookups and before the stranger lookups, so a known stranger still
    // counts as new to the list and goes through the insertion below.
    const bool isNew = !contact;
    if (!contact) contact = collection.FindStranger(uri);
    if (!contact) contact = collection.FindStrangerByUserId(userId);
    if (!contact) contact = collection.FindOrCreateContact(uri);
    if (!contact) return {kAddBuddyV4Request.base + 1, 0};
    CContact& c = *contact;
    Bits bits = 0;
    // Happens when the contact was found by user id under another URI. The collection has to be
    // told first, since SetUri overwrites the old text that the rename needs.
    if (c.Uri().GetText() != uri) {
        collection.RenameContactUri(c.Uri().GetText(), uri);
        c.SetUri(uri);
    }
    if (const wchar_t* bss = ContactAttr(buddy, L"basic-service-status")) {
        c.m_basicServiceStatus = ContactInt(bss);
        // With "0" the contact becomes a buddy here only if its URI holds a phone number.
        // Otherwise its kind is left alone, and a new contact that is still a stranger is raised
        // further down.
        if (std::wstring(bss) == L"0") {
            if (!mobileNo.empty()) {
                bits |= ContactChangeDisplay;
                c.SetKind(CContact::KindBuddy);
            }
        } else {
            c.SetKind(CContact::KindBuddy);
        }
    }
    // Comes after the service status so that a robot URI wins over the buddy kind set above.
    if (c.Uri().GetType() == COvtUri::TypeRobot) c.SetKind(CContact::KindRobot);
    const std::wstring localName = ContactText(ContactAttr(buddy, L"local-name"));
    // An empty name in the answer does not erase the one already stored. The list ids below
    // differ: if that attribute is present but empty, it clears them.
    if (!localName.empty() && localName != c.GetLocalName()) {
        c.SetLocalName(localName);
        bits |= ContactChangeDisplay;
    }
    if (const wchar_t* lists = ContactAttr(buddy, L"buddy-lists")) {
        if (c.GetBuddyListIds() != lists) {
            c.SetBuddyListIds(std::wstring(lists));
            bits |= ContactChangeDisplay;
        }
    }
    // Must come before the block list lookup, which reads the user id back from the contact. An
    // answer without an id keeps the known one.
    if (!userId.empty()) c.SetUserId(userId);
    if (const wchar_t* notify = ContactAttr(buddy, L"online-notify")) {
        c.m_onlineNotify = std::wstring(notify) == L"1" ? 1 : 0;
    }
    if (const wchar_t* permission = ContactAttr(buddy, L"permission-values")) c.m_permissionValues = permission;
    // The user id is tried before the URI. A match is linked both ways: the contact takes the
    // entry's id and the entry points to the contact.
    CBlockContactPtr entry = c.GetUserId().empty() ? nullptr : collection.FindBlockedByUserId(c.GetUserId());
    if (!entry) entry = collection.FindBlockedByUri(uri);
    if (entry) {
        c.m_blacklistId = entry->id;
        entry->contact = contact;
    }
    if (isNew) {
        // Reached as a stranger when the service status was missing, or was "0" without a phone
        // number. Kinds set earlier, such as robot, are kept.
        if (c.GetKind() == CContact::KindStranger) c.SetKind(CContact::KindBuddy);
        collection.RemoveStranger(c.Uri().GetText());
        AddToContactList(contact);
        GetFacade()->OnContactAdded(c.m_contactId);
    }
    if (const wchar_t* relation = ContactAttr(buddy, L"relation-status")) {
        const int32_t value = ContactInt(relation);
        // Compared first so that an unchanged relation adds no change bits.
        if (value != c.m_relationStatus) {
            c.m_relationStatus = value;
            bits |= ContactChangeDisplay | ContactChangeRelation;
        }
    }
    SaveContactListCache();
    // The bits may still be 0 here, for example when an existing contact came back unchanged. The
    // call is made all the same, as is the history record after it.
    RaiseChanged(bits, contact);
    SaveHistoryRecord(contact, false, MessageTypeAddBuddyAnswer, c.Uri().GetNumber());
    return {0, 0};
}

// Asks for a single chat friend. The local contact is built from the URI in the answer, not from
// the argument.
void CContactManagerImpl::AddChatFriend(const std::wstring& uri, const AsyncCompletion& completion) {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"contacts");
    w.WriteStartElement(L"chat-friends");
    w.WriteStartElement(L"chat-friend");
    w.WriteAttributeString(L"uri", uri);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    SendContactRequest(kAddChatFriendRequest, body,
                       [completion](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
                           if (code != -1) return ReportCode(completion, code);
                           const auto document = AnswerDocument(package);
                           const CXmlElement* contacts =
                               ChildElement(ChildElement(document.get(), L"results"), L"contacts");
                           const CXmlElement* item = ChildElement(ChildElement(contacts, L"chat-friends"), L"chat-friend");
                           if (!item) return ReportCode(completion, kAddChatFriendRequest.base + 1);
                           const std::wstring friendUri = ContactText(ContactAttr(item, L"uri"));
                           // A friend who is already on the list is left untouched, and the caller
                           // still gets code 0.
                           if (ContactAttr(item, L"uri") && !friendUri.empty() &&
                               !impl.collection.FindContactByUri(friendUri)) {
                               // A known stranger is reused, so the object keeps what it already
                               // holds. The local pointer keeps it alive once it has left the
                               // strangers.
                               CContactPtr contact = impl.collection.FindStranger(friendUri);
                               if (contact) impl.collection.RemoveStranger(friendUri);
                               if (!contact) contact = std::make_shared<CContact>();
                               contact->SetUri(friendUri);
                               contact->SetKind(CContact::KindChatFriend);
                               // Same id as the chat friend group below, here in text form.
                               contact->SetBuddyListIds(std::wstring(L"-1"));
                               // The group is created on first need; DeleteChatFriendV4 removes it
                               // again once no chat friend is left.
                               if (!impl.groups.FindGroup(-1)) {
                                   impl.groups.AddGroup(std::make_shared<CContactGroup>(-1, L"聊天好友"));
                               }
                               impl.StoreListVersion(contacts);
                               impl.AddToContactList(contact);
                               impl.SaveContactListCache();
                               impl.GetFacade()->OnContactAdded(contact->m_contactId);
                           }
                           ReportCode(completion, 0);
                       });
}

namespace {

// Shared by both delete requests, which differ only in the element names. "buddies", "buddy" and
// id 42 give args, contacts, buddies and, innermost, a buddy with user-id "42".
std::wstring DeleteBody(const wchar_t* list, const wchar_t* item, const std::wstring& userId) {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"contacts");
    w.WriteStartElement(list);
    w.WriteStartElement(item);
    w.WriteAttributeString(L"user-id", userId);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    return body;
}

}  // namespace

// The list changes only after the answer confirms the deletion. The contact is then looked up by
// the user id in the answer, not by the argument.
void CContactManagerImpl::DeleteBuddyV4(const std::wstring& userId, const AsyncCompletion& completion) {
    SendContactRequest(
        kDeleteBuddyV4Request, DeleteBody(L"buddies", L"buddy", userId),
        [completion](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
            const int32_t failed = kDeleteBuddyV4Request.base + 1;
            if (code != -1) return ReportCode(completion, code);
            const auto document = AnswerDocument(package);
            const CXmlElement* contacts = ChildElement(ChildElement(document.get(), L"results"), L"contacts");
            const CXmlElement* buddy = ChildElement(ChildElement(contacts, L"buddies"), L"buddy");
            if (!buddy) return ReportCode(completion, failed);
            // Stored before the lookup, so the new list version is kept even if the confirmed id
            // matches nobody here.
            impl.StoreListVersion(contacts);
            const CContactPtr contact = impl.collection.FindContactByUserId(ContactText(ContactAttr(buddy, L"user-id")));
            // A confirmation naming nobody of the list still ends the caller's wait.
            if (!contact) return ReportCode(completion, failed);
            // The local pointer keeps the contact alive through this step, so its id can still be
            // read for the notification.
            impl.MakeStranger(contact);
            impl.SaveContactListCache();
            impl.GetFacade()->OnContactRemoved(contact->m_contactId);
            ReportCode(completion, 0);
        });
}

// Works like DeleteBuddyV4 on the chat friend elements, and also tidies up the chat friend group.
void CContactManagerImpl::DeleteChatFriendV4(const std::wstring& userId, const AsyncCompletion& completion) {
    SendContactRequest(
        kDeleteChatFriendV4Request, DeleteBody(L"chat-friends", L"chat-friend", userId),
        [completion](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
            const int32_t failed = kDeleteChatFriendV4Request.base + 1;
            if (code != -1) return ReportCode(completion, code);
            const auto document = AnswerDocument(package);
            const CXmlElement* contacts = ChildElement(ChildElement(document.get(), L"results"), L"contacts");
            const CXmlElement* item = ChildElement(ChildElement(contacts, L"chat-friends"), L"chat-friend");
            if (!item) return ReportCode(completion, failed);
            impl.StoreListVersion(contacts);
            const CContactPtr contact = impl.collection.FindContactByUserId(ContactText(ContactAttr(item, L"user-id")));
            if (!contact) return ReportCode(completion, failed);
            impl.MakeStranger(contact);
            impl.GetFacade()->OnContactRemoved(contact->m_contactId);
            // Drops the group when no listed contact has the chat friend kind. One remaining chat
            // friend is enough to keep it.
            if (CContactGroupPtr group = impl.groups.FindGroup(-1)) {
                bool any = false;
                for (const CContactPtr& c : impl.collection.GetContacts()) any = any || c->GetKind() == CContact::KindChatFriend;
                if (!any) impl.groups.RemoveGroup(group);
            }
            // Saved after the group check, so that a removed group is already gone by then.
            impl.SaveContactListCache();
            ReportCode(completion, 0);
        });
}

}  // namespace zqbiz
