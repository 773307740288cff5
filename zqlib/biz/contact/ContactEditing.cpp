// Editing what is on the list: SetContactInfoV4 and the group memberships built on it, the buddy lists
// (create, delete, rename) and the blacklist (block, unblock).
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/contact/ContactXml.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;
using zqsys::xml::CXmlTextWriter;

namespace {

// args/contacts/<list>/<item attributes...>
std::wstring ListItemBody(const wchar_t* list, const wchar_t* item,
                          const std::vector<std::pair<const wchar_t*, std::wstring>>& attributes) {
    // Attributes must be written while the item element is the open one, between its start and the
    // first of the four ends, and they keep the order of the vector. For the list buddy-lists, the
    // item buddy-list and one pair id/5, the result is args, contacts, buddy-lists and a single
    // buddy-list with id 5, each nested in the one before.
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"contacts");
    w.WriteStartElement(list);
    w.WriteStartElement(item);
    for (const auto& [name, value] : attributes) w.WriteAttributeString(name, value);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    return body;
}

// args/contacts/contact with the attributes.
std::wstring ContactBody(const std::vector<std::pair<const wchar_t*, std::wstring>>& attributes) {
    // One level shallower than ListItemBody: the attributes sit on the contact element directly
    // under contacts, with no list element between.
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"contacts");
    w.WriteStartElement(L"contact");
    for (const auto& [name, value] : attributes) w.WriteAttributeString(name, value);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    return body;
}

// results/contacts of an answer, or null.
const CXmlElement* AnswerContacts(const zqsys::xml::CXmlNode* document) {
    // The inner result goes into the outer call unchecked, so a missing results element has to
    // pass through ChildElement as null. The returned pointer belongs to the document, which is
    // why the answer handlers hold the document in a local for as long as they read from it.
    return ChildElement(ChildElement(document, L"results"), L"contacts");
}

}  // namespace

// Sends the differences between the edited contact and the stored one, then writes the edited
// values into the stored contact once the answer reports success. Until then the list is
// untouched, so a refused edit needs no undoing. The stored contact is matched by URI, both before
// sending and when the answer arrives.
void CContactManagerImpl::SetContactInfoV4(const CContact& edited, const AsyncCompletion& completion) {
    const int32_t failed = kSetContactInfoV4Request.base + 1;
    const CContactPtr stored = collection.FindContactByUri(edited.Uri().GetText());
    // A contact off the list cannot be edited; the caller still hears of it once.
    if (!stored) return ReportCode(completion, failed);
    // The user-id goes out unconditionally because it tells which contact is meant; the other
    // attributes are added only where the edit differs. Changing just the local name sends user-id
    // and local-name, and an edit without differences still sends a request holding user-id alone.
    std::vector<std::pair<const wchar_t*, std::wstring>> attributes{{L"user-id", edited.GetIdNumber()}};
    if (edited.GetLocalName() != stored->GetLocalName()) attributes.emplace_back(L"local-name", edited.GetLocalName());
    if (edited.m_onlineNotify != stored->m_onlineNotify) {
        attributes.emplace_back(L"online-notify", edited.m_onlineNotify ? L"1" : L"0");
    }
    if (edited.m_tarvoReadVersion != stored->m_tarvoReadVersion) {
        attributes.emplace_back(L"tarvo-read-version", edited.m_tarvoReadVersion);
    }
    // The comparison is made on the id sets, so the order of ids in the text form cannot count as
    // a change; the text form is what gets sent.
    if (edited.GetBuddyListIdSet() != stored->GetBuddyListIdSet()) {
        attributes.emplace_back(L"buddy-lists", edited.GetBuddyListIds());
    }
    if (edited.m_permissionValues != stored->m_permissionValues) {
        attributes.emplace_back(L"permission", edited.m_permissionValues);
    }
    // The caller's object may be gone when the answer arrives, as with the local copy made in
    // EditGroups, so the handler shares ownership of its own copy.
    auto copy = std::make_shared<CContact>(edited);
    SendContactRequest(
        kSetContactInfoV4Request, ContactBody(attributes),
        [completion, copy, failed](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
            // Here -1 means a 200 answer, as ContactOutcomeCode defines it. Any other value is
            // already the final code and goes to the caller unchanged.
            if (code != -1) return ReportCode(completion, code);
            if (!package.response || package.response->body.empty()) return ReportCode(completion, failed);
            const auto document = AnswerDocument(package);
            const CXmlElement* contacts = AnswerContacts(document.get());
            if (!contacts) return ReportCode(completion, 0);
            // This answer carries the list version under its own attribute name, so the name is
            // passed explicitly where the other operations rely on the default.
            impl.StoreListVersion(contacts, L"contact-list-version");
            // The contact is looked up again instead of being captured, since it may have left the
            // list while the request was under way.
            const CContactPtr contact = impl.collection.FindContactByUri(copy->Uri().GetText());
            if (!contact) return ReportCode(completion, failed);
            // Taken before any field changes, so that the comparison further down can tell whether
            // the visible name moved.
            const std::wstring shown = contact->GetDisplayName();
            Bits bits = 0;
            if (contact->m_localName != copy->m_localName) {
                contact->m_localName = copy->m_localName;
                bits |= ContactChangeDisplay;
            }
            contact->m_onlineNotify = copy->m_onlineNotify;
            contact->m_tarvoReadVersion = copy->m_tarvoReadVersion;
            // A change of groups counts as a display change. The notify flag, the read version and
            // the permissions are stored without setting a bit, so an edit of those alone raises
            // no event.
            if (contact->SetBuddyListIds(copy->GetBuddyListIdSet())) bits |= ContactChangeDisplay;
            contact->m_permissionValues = copy->m_permissionValues;
            if (contact->GetDisplayName() != shown) bits |= ContactChangeDisplay;
            // Raised only after every field is written, so listeners see the finished contact. The
            // cache is saved even with no bits set, because fields that raise no event may have
            // changed.
            if (bits) impl.RaiseChanged(bits, contact);
            impl.SaveContactListCache();
            ReportCode(completion, 0);
        });
}

namespace {

// Starting from the groups {3, 5}: Copy to 7 gives {3, 5, 7}, Move from 3 to 7 gives {5, 7}, and
// Remove of 3 gives {5}.
enum class EGroupEdit { Copy, Move, Remove };

}  // namespace

// Works out the new group set on a copy of the contact and leaves sending, storing and reporting
// to SetContactInfoV4. The contact's own groups therefore change only after a successful answer.
static void EditGroups(CContactManagerImpl& impl, EGroupEdit edit, int32_t from, int32_t to,
                       const AsyncCompletion& completion, const CContactPtr& contact) {
    const int32_t failed = kSetContactInfoV4Request.base + 1;
    if (!contact) return ReportCode(completion, failed);
    // A group the list does not hold cannot be edited.
    const int32_t group = edit == EGroupEdit::Remove ? from : to;
    // The ids 0 (ungrouped) and -1 (chat friends) are accepted without a lookup, so the collection
    // need not hold them.
    if (group != 0 && group != -1 && !impl.groups.FindGroup(group)) {
        return ReportCode(completion, failed);
    }
    std::set<int32_t> ids = contact->GetBuddyListIdSet();
    if (edit == EGroupEdit::Copy) ids.insert(to);
    if (edit == EGroupEdit::Move) {
        ids.erase(from);
        ids.insert(to);
    }
    if (edit == EGroupEdit::Remove) ids.erase(from);
    // The edit must go into a copy. SetContactInfoV4 finds changes by comparing with the stored
    // contact, so altering that object itself would leave no difference and buddy-lists would not
    // be sent.
    CContact copy(*contact);
    copy.SetBuddyListIds(ids);
    impl.SetContactInfoV4(copy, completion);
}

void CContactManagerImpl::CopyContactToGroup(int32_t groupId, const AsyncCompletion& completion,
                                             const CContactPtr& contact) {
    // The 0 only fills the source parameter, which Copy does not read; RemoveContactFromGroup
    // fills the target in the same way.
    EditGroups(*this, EGroupEdit::Copy, 0, groupId, completion, contact);
}

void CContactManagerImpl::MoveContactToGroup(int32_t from, int32_t to, const AsyncCompletion& completion,
                                             const CContactPtr& contact) {
    EditGroups(*this, EGroupEdit::Move, from, to, completion, contact);
}

void CContactManagerImpl::RemoveContactFromGroup(int32_t groupId, const AsyncCompletion& completion,
                                                 const CContactPtr& contact) {
    EditGroups(*this, EGroupEdit::Remove, groupId, 0, completion, contact);
}

// The group is built from the id and name in the answer, not from the requested name, and nothing
// is added locally before that answer arrives.
void CContactManagerImpl::CreateBuddyList(const std::wstring& name, const AsyncCompletion& completion) {
    SendContactRequest(
        kCreateBuddyListRequest, ListItemBody(L"buddy-lists", L"buddy-list", {{L"name", name}}),
        [completion](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
            if (code != -1) return ReportCode(completion, code);
            const auto document = AnswerDocument(package);
            const CXmlElement* contacts = AnswerContacts(document.get());
            const CXmlElement* item = ChildElement(ChildElement(contacts, L"buddy-lists"), L"buddy-list");
            const std::wstring version = ContactText(ContactAttr(contacts, L"version"));
            const int32_t id = ContactInt(ContactAttr(item, L"id"));
            // An id already in the collection is rejected along with a missing item or version.
            // Lookups and removal stop at the first matching id, so a second group with the same
            // id would be unreachable.
            if (!item || version.empty() || impl.groups.FindGroup(id)) {
                return ReportCode(completion, CreateBuddyListBadAnswer);
            }
            auto group = std::make_shared<CContactGroup>(id, ContactText(ContactAttr(item, L"name")));
            // The group and version are in place before the facade is told, so a listener that
            // looks up the new group finds it.
            impl.groups.AddGroup(group);
            impl.groups.SetVersion(version);
            impl.GetFacade()->OnGroupAdded(group);
            ReportCode(completion, 0);
        });
}

void CContactManagerImpl::DeleteBuddyList(int32_t groupId, const AsyncCompletion& completion) {
    // The chat-friends group is not deleted: the caller gets 0 and no request goes out.
    if (groupId == -1) return ReportCode(completion, 0);
    const CContactGroupPtr group = groups.FindGroup(groupId);
    // An unknown group cannot be deleted; the caller still hears of it once.
    if (!group) return ReportCode(completion, kDeleteBuddyListRequest.base + 1);
    const size_t count = groups.GetGroups().size();
    // The last ordinary group must stay, and the chat-friends group does not count as one. With
    // groups {-1, 4} the count is 2 and deleting 4 is refused; with {-1, 4, 6} it may proceed.
    if ((groups.FindGroup(-1) && count == 2) || (!groups.FindGroup(-1) && count == 1)) {
        return ReportCode(completion, DeleteBuddyListOnlyGroup);
    }
    for (const CContactPtr& contact : collection.GetContacts()) {
        // One member is enough to refuse, before anything is sent. Members have to be moved out or
        // removed from the group first.
        if (contact->GetBuddyListIdSet().count(groupId)) return ReportCode(completion, DeleteBuddyListNotEmpty);
    }
    SendContactRequest(
        kDeleteBuddyListRequest, ListItemBody(L"buddy-lists", L"buddy-list", {{L"id", std::to_wstring(groupId)}}),
        [completion, group](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
            if (code != -1) return ReportCode(completion, code);
            const auto document = AnswerDocument(package);
            const CXmlElement* contacts = AnswerContacts(document.get());
            const CXmlElement* item = ChildElement(ChildElement(contacts, L"buddy-lists"), L"buddy-list");
            const std::wstring version = ContactText(ContactAttr(contacts, L"version"));
            int32_t id = 0;
            // The answer must confirm the very id that was asked for. If 5 was requested and the
            // answer names 6, or an id that does not parse, the group stays and the caller gets
            // the bad-answer code.
            if (!item || version.empty() || !ParseContactInt(ContactText(ContactAttr(item, L"id")), id) ||
                id != group->id) {
                return ReportCode(completion, DeleteBuddyListBadAnswer);
            }
            impl.groups.RemoveGroup(group);
            impl.groups.SetVersion(version);
            impl.GetFacade()->OnGroupRemoved(group);
            ReportCode(completion, 0);
        });
}

void CContactManagerImpl::SetBuddyListInfo(int32_t groupId, const std::wstring& name,
                                           const AsyncCompletion& completion) {
    if (!groups.FindGroup(groupId)) return ReportCode(completion, kSetBuddyListInfoRequest.base + 1);
    SendContactRequest(
        kSetBuddyListInfoRequest,
        ListItemBody(L"buddy-lists", L"buddy-list", {{L"id", std::to_wstring(groupId)}, {L"name", name}}),
        [completion](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
            if (code != -1) return ReportCode(completion, code);
            if (!package.response || package.response->body.empty()) {
                // ContactOutcomeCode turns status 200 into -1, not base + 200, which leaves that
                // value free to mean a 200 answer without a body.
                return ReportCode(completion, kSetBuddyListInfoRequest.base + 200);
            }
            const auto document = AnswerDocument(package);
            const CXmlElement* contacts = AnswerContacts(document.get());
            const CXmlElement* item = ChildElement(ChildElement(contacts, L"buddy-lists"), L"buddy-list");
            int32_t id = 0;
            // The group to rename and its new name both come from the answer. Without a usable
            // item or a known id nothing changes locally, and the caller still gets 0.
            if (item && ParseContactInt(ContactText(ContactAttr(item, L"id")), id)) {
                if (CContactGroupPtr group = impl.groups.FindGroup(id)) {
                    // The collection shares its group objects, so the new name shows at once to
                    // everyone holding this pointer.
                    group->name = ContactText(ContactAttr(item, L"name"));
                    impl.StoreListVersion(contacts);
                    impl.GetFacade()->OnGroupNameChanged(group);
                }
            }
            ReportCode(completion, 0);
        });
}

// Entries are created from the blocked elements of the answer, which may list several, and not
// from the arguments. Each entry that is new to the collection raises its own event.
void CContactManagerImpl::AddToBlacklist(const std::wstring& uri, const std::wstring& localName,
                                         const AsyncCompletion& completion) {
    SendContactRequest(
        kAddToBlacklistRequest, ListItemBody(L"blacklist", L"blocked", {{L"uri", uri}, {L"local-name", localName}}),
        [completion](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
            const int32_t failed = kAddToBlacklistRequest.base + 1;
            if (code != -1) return ReportCode(completion, code);
            const auto document = AnswerDocument(package);
            const CXmlElement* contacts = AnswerContacts(document.get());
            if (!contacts) return ReportCode(completion, failed);
            impl.StoreListVersion(contacts);
            const CXmlElement* blacklist = ChildElement(contacts, L"blacklist");
            if (!blacklist) return ReportCode(completion, failed);
            // A blacklist element without children gets its own code, base + 2, to tell it from an
            // answer that lacks the element altogether, base + 1.
            if (!blacklist->FirstChildElement()) return ReportCode(completion, kAddToBlacklistRequest.base + 2);
            const CXmlNode* node = blacklist->FirstChild(L"blocked");
            // The walk starts at the first blocked element but then visits siblings of any type;
            // whatever has no uri, or an empty one, is passed over.
            for (; node; node = node->NextSibling()) {
                const CXmlElement* e = node->ToElement();
                const wchar_t* entryUri = ContactAttr(e, L"uri");
                if (!entryUri || !*entryUri) continue;
                const std::wstring userId = ContactText(ContactAttr(e, L"user-id"));
                // A match on either the URI or the user id counts as already blocked, which avoids
                // a duplicate entry and a second event for it.
                if (impl.collection.IsBlockedUri(entryUri) || impl.collection.FindBlockedByUserId(userId)) continue;
                auto entry = std::make_shared<CBlockContact>();
                entry->uri = entryUri;
                entry->userId = userId;
                entry->localName = ContactText(ContactAttr(e, L"local-name"));
                // Links the entry to a known contact, by URI first and by user id as the fallback.
                // The link stays empty if neither finds one.
                entry->contact = impl.collection.FindContactByUri(entry->uri);
                if (!entry->contact) entry->contact = impl.collection.FindContactByUserId(userId);
                impl.collection.AddBlocked(entry);
                // The 1 marks an added entry; RemoveFromBlacklistV4 raises the same event with 2.
                impl.GetFacade()->OnBlacklistChanged(TBlacklistEventArgs{1, entry});
            }
            impl.SaveContactListCache();
            ReportCode(completion, 0);
        });
}

void CContactManagerImpl::RemoveFromBlacklistV4(const std::wstring& userId, const AsyncCompletion& completion) {
    SendContactRequest(
        kRemoveFromBlacklistV4Request, ListItemBody(L"blacklist", L"blocked", {{L"user-id", userId}}),
        [completion](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
            const int32_t failed = kRemoveFromBlacklistV4Request.base + 1;
            if (code != -1) return ReportCode(completion, code);
            const auto document = AnswerDocument(package);
            if (!document) {
                zqsys::LogBizError3(L"Xml Exception", L"RemoveFromBlacklistV4",
                                    package.response ? package.response->body : std::wstring());
                return ReportCode(completion, failed);
            }
            const CXmlElement* contacts = AnswerContacts(document.get());
            if (!contacts) return ReportCode(completion, failed);
            impl.StoreListVersion(contacts);
            const CXmlElement* blacklist = ChildElement(contacts, L"blacklist");
            if (!blacklist) return ReportCode(completion, failed);
            // The user id to drop is read from the first blocked element of the answer, not from
            // the argument.
            if (const wchar_t* removed = ContactAttr(ChildElement(blacklist, L"blocked"), L"user-id")) {
                // RemoveBlockedByUserId hands back the entry it took out so that the event can
                // carry it. If there was none, no event is raised and the call still completes
                // with 0.
                if (CBlockContactPtr entry = impl.collection.RemoveBlockedByUserId(removed)) {
                    impl.GetFacade()->OnBlacklistChanged(TBlacklistEventArgs{2, entry});
                }
            }
            impl.SaveContactListCache();
            ReportCode(completion, 0);
        });
}

}  // namespace zqbiz
