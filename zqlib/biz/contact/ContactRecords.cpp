// The contact-list document and the contact record: applying them to the collection and the groups, and the two
// per-user caches (kind 4 the list, kind 5 the records).
#include <cmath>
#include <cwchar>
#include <functional>
#include <map>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/contact/ContactXml.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/util/TimeValue.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;
using zqsys::xml::CXmlTextWriter;

// Works on a trimmed copy and writes value only on success, so a caller's preset value survives a
// failed parse. Callers that must tell a real 0 from missing or bad text use this method rather
// than ContactInt.
bool ParseContactInt(const std::wstring& text, int32_t& value) {
    std::wstring trimmed = text;
    zqsys::TrimString(trimmed, L" \t");
    int parsed = 0;
    if (!zqsys::StringToInt(trimmed, parsed)) return false;
    value = parsed;
    return true;
}

// A null pointer and text that is no number both give 0, so use it only where 0 is a fitting
// default.
int32_t ContactInt(const wchar_t* value) {
    int32_t parsed = 0;
    return value && ParseContactInt(value, parsed) ? parsed : 0;
}

// The result has at least one piece, since empty text gives one empty piece, so callers may read
// the first piece without checking. For example "a..b" split at the dot gives "a", "" and "b".
std::vector<std::wstring> SplitKeepingEmpty(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // The last piece runs to the end of the text. After a trailing separator start equals the
        // length, which substr accepts, so "a." ends with an empty piece.
        pieces.push_back(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
        if (at == std::wstring::npos) return pieces;
        start = at + 1;
    }
}

namespace {


// Pieces that are absent leave the old part in place, so the caller resets the region beforehand.
// The third part is taken only when there are exactly three pieces: "a.b" fills two parts, and
// "a.b.c.d" also fills just the first two.
void ReadRegion(const std::wstring& text, TRegion& region) {
    const std::vector<std::wstring> parts = SplitKeepingEmpty(text, L'.');
    region.parts[0] = parts[0];
    if (parts.size() > 1) region.parts[1] = parts[1];
    if (parts.size() == 3) region.parts[2] = parts[2];
}

std::wstring Int(int64_t value) { return std::to_wstring(value); }

// Pads with zeros, so 1990, 5, 7 becomes "1990-05-07". An unset date becomes "0000-00-00", which
// still has the three pieces ApplyContactRecord expects and reads back as zeros.
std::wstring FormatBirthDate(const CPerson& person) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%04d-%02d-%02d", person.m_birthYear, person.m_birthMonth, person.m_birthDay);
    return text;
}

}  // namespace

// Takes the contact list out of the registration results. A list whose version differs from the
// collection's replaces the groups, contacts, blacklist and allow list. If the version matches, or
// the results carry no list, the cache is read instead, but only while nothing has been loaded
// yet.
void CContactManagerImpl::ApplyRegisteredContactList(const CXmlElement* results) {
    const CXmlElement* userInfo = ChildElement(results, L"user-info");
    if (!userInfo) return;
    const CXmlElement* list = ChildElement(userInfo, L"contact-list");
    const wchar_t* version = ContactAttr(list, L"version");
    if (list && collection.CompareVersion(ContactText(version)) != 0) {
        // Groups come before contacts, because applying a contact drops the ids of groups that do
        // not exist. Contacts come before the blacklist, because blocked entries are linked to
        // contacts by user id.
        SyncBuddyLists(list);
        SyncContacts(list);
        // ParseBlacklist adds entries and removes just those marked for removal, so without this
        // clearing an entry the new list no longer names would stay blocked.
        collection.ClearBlacklist();
        ParseBlacklist(list);
        ParseAllowList(list);
        // The version is set before saving because the cache text takes it from the collection.
        collection.SetVersion(ContactText(version));
        SaveContactListCache();
        listLoaded = true;
        // The collection no longer mirrors the files of an earlier load. A built stamp is never
        // empty, so a later LoadCachedContacts cannot match this one and applies the files again.
        loadedCacheStamp.clear();
    } else if (!listLoaded) {
        LoadCachedContacts();
    }
}

namespace {
// What identifies the cache files a load applied: the user and a digest of both texts.
std::wstring CacheStamp(const std::wstring& userId, const std::wstring& list, const std::wstring& info) {
    // Values of std::hash are only sure to agree within one run of the program, so a stamp is for
    // comparing in memory and must not be stored.
    const std::hash<std::wstring> digest;
    // The lengths stand beside the digests, so two texts with the same digest but different sizes
    // still give different stamps. For user "7", a list of 120 characters and no records, the
    // stamp has the form 7|120:digest|0:digest.
    return userId + L"|" + std::to_wstring(list.size()) + L":" + std::to_wstring(digest(list)) + L"|" +
           std::to_wstring(info.size()) + L":" + std::to_wstring(digest(info));
}
}  // namespace

// Restores the list and then the records from the user's files. It returns false, with groups and
// contacts untouched, when there is no user id, the list file is empty or does not parse, or the
// expected elements are missing. True means the cached state is in place, whether it was applied
// now or by an earlier load.
bool CContactManagerImpl::LoadCachedContacts() {
    const std::wstring& userId = m_owner->GetAccountManager()->GetUserManager().GetUser()->GetUserId();
    if (userId.empty()) return false;
    const std::wstring text = LoadUserDataFile(userId, UserFileContacts);
    if (text.empty()) return false;
    // The records are optional: an empty text still takes part in the stamp, and
    // ApplyCachedContactsInfo simply returns on it.
    const std::wstring info = LoadUserDataFile(userId, UserFileContactsInfo);
    const std::wstring stamp = CacheStamp(userId, text, info);
    // The same files applied again give the same list: a second load (the sign-in's, after the host showed the
    // cached list) is skipped, and whatever the service changed since stays as it is.
    if (listLoaded && stamp == loadedCacheStamp) return true;
    zqsys::xml::CXmlDocument document;
    // Parsing is finished before any group or contact is changed, so a damaged file cannot leave a
    // half-applied list.
    try {
        document.Parse(text);
    } catch (...) {
        return false;
    }
    // The cache keeps its list under results and contacts, while the registration results use
    // user-info and contact-list. The elements below have the same names, so the same sync methods
    // serve both.
    const CXmlElement* list = ChildElement(ChildElement(&document, L"results"), L"contacts");
    if (!list) return false;
    SyncBuddyLists(list);
    SyncContacts(list);
    ParseBlacklist(list);
    ParseAllowList(list);
    collection.SetVersion(ContactText(ContactAttr(list, L"version")));
    // The records must follow the list. They may create contacts by address, and SyncContacts
    // would remove those the list does not name.
    ApplyCachedContactsInfo(info);
    listLoaded = true;
    // Stored only after everything is applied, so a load that gave up earlier is tried again in
    // full next time.
    loadedCacheStamp = stamp;
    return true;
}

// Applies the records file alone. It neither checks nor sets the stamp and leaves listLoaded as it
// is, so each call applies the file again.
void CContactManagerImpl::LoadCachedContactsInfo() {
    const std::wstring& userId = m_owner->GetAccountManager()->GetUserManager().GetUser()->GetUserId();
    if (userId.empty()) return;
    ApplyCachedContactsInfo(LoadUserDataFile(userId, UserFileContactsInfo));
}

// Empty or unparsable text changes nothing. Records are applied as cached ones, which means their
// local chat statistics are read, no change event is raised and no portrait is requested.
void CContactManagerImpl::ApplyCachedContactsInfo(const std::wstring& text) {
    if (text.empty()) return;
    zqsys::xml::CXmlDocument document;
    try {
        document.Parse(text);
    } catch (...) {
        return;
    }
    const CXmlElement* list = ChildElement(ChildElement(&document, L"results"), L"contacts");
    for (const CXmlNode* node = list ? list->FirstChild(L"contact") : nullptr; node;
         node = node->NextSibling(L"contact")) {
        if (const CXmlElement* record = node->ToElement()) ApplyContactRecord(record, true);
    }
}

// Makes the groups match the document. Groups 1 and 2 against a document with 2 and 3 give: 1
// removed, 2 kept and renamed if needed, 3 added. A kept group stays the same object, so pointers
// held to it remain good. Group -1 is removed too unless the document lists it; ApplyListEntry
// adds it again for the first chat friend.
void CContactManagerImpl::SyncBuddyLists(const CXmlElement* list) {
    std::map<int32_t, std::wstring> wanted;
    const CXmlElement* lists = ChildElement(list, L"buddy-lists");
    for (const CXmlNode* node = lists ? lists->FirstChild(L"buddy-list") : nullptr; node;
         node = node->NextSibling(L"buddy-list")) {
        const CXmlElement* e = node->ToElement();
        int32_t id = 0;
        const wchar_t* name = ContactAttr(e, L"name");
        // Entries that carry an action or lack a name are passed over. The id is parsed strictly,
        // because a default of 0 for bad text would look like a real group id.
        if (!e || ContactAttr(e, L"action") || !name || !ParseContactInt(ContactText(ContactAttr(e, L"id")), id)) {
            continue;
        }
        // When an id occurs twice, the later name wins.
        wanted[id] = name;
    }
    // Loops over a copy, since RemoveGroup changes the group list during the loop.
    const std::vector<CContactGroupPtr> current = groups.GetGroups();
    for (const CContactGroupPtr& group : current) {
        const auto it = wanted.find(group->id);
        if (it == wanted.end()) {
            groups.RemoveGroup(group);
            continue;
        }
        if (group->name != it->second) group->name = it->second;
        // Matched ids leave the map, so what remains after the loop is exactly the groups to add.
        wanted.erase(it);
    }
    for (const auto& [id, name] : wanted) groups.AddGroup(std::make_shared<CContactGroup>(id, name));
}

// Makes the contacts match the document, keyed by user id. Contacts still listed are updated in
// place, which keeps what the list does not carry, such as profile and chat statistics. The others
// are removed and new entries are added.
void CContactManagerImpl::SyncContacts(const CXmlElement* list) {
    std::map<std::wstring, const CXmlElement*> entries;
    if (const CXmlElement* buddies = ChildElement(list, L"buddies")) {
        for (const CXmlElement* e = ContactFirstElement(buddies); e; e = ContactNextElement(e)) {
            // Attributes are looked up under a short and a long name, so both the compact and the
            // spelled-out form of the list can be read. The cache writes the long form.
            const std::wstring userId = ContactText(ContactAttr2(e, L"i", L"user-id"));
            if (!userId.empty()) entries[userId] = e;
        }
    }
    if (const CXmlElement* friends = ChildElement(list, L"chat-friends")) {
        for (const CXmlElement* e = ContactFirstElement(friends); e; e = ContactNextElement(e)) {
            const std::wstring userId = ContactText(ContactAttr2(e, L"i", L"user-id"));
            const std::wstring uri = ContactText(ContactAttr2(e, L"u", L"uri"));
            // Chat friends are read second, so one with the same user id as a buddy replaces that
            // entry. Without an address it is skipped and the buddy entry stands.
            if (!userId.empty() && !uri.empty()) entries[userId] = e;
        }
    }
    // Also a copy, because RemoveContact changes the collection while the loop runs.
    const std::vector<CContactPtr> contacts = collection.GetContacts();
    for (const CContactPtr& contact : contacts) {
        const auto it = entries.find(contact->GetUserId());
        // A contact without a user id cannot be matched to any entry, so it is removed like one
        // the list no longer has.
        if (contact->GetUserId().empty() || it == entries.end()) {
            collection.RemoveContact(contact);
            continue;
        }
        ApplyListEntry(it->second, contact);
        entries.erase(it);
    }
    // What is left has no contact yet; the null pointer tells ApplyListEntry to create one.
    for (const auto& entry : entries) ApplyListEntry(entry.second, nullptr);
}

// A contact of the list whose address changes moves to its new keys.
static void SetListUri(CContactCollection& collection, CContact& contact, const std::wstring& uri, bool isNew) {
    // The rename comes before SetUri because it needs the old address, which the contact still
    // holds here. A new contact has no keys in the collection yet, so there is nothing to move.
    if (!isNew && contact.Uri().GetText() != uri) collection.RenameContactUri(contact.Uri().GetText(), uri);
    contact.SetUri(uri);
}

// Fills a contact from one list entry, with the element name deciding between chat friend and
// buddy. A null contact means a new one is made. Elements with other names are ignored without
// changing anything.
void CContactManagerImpl::ApplyListEntry(const CXmlElement* entry, CContactPtr contact) {
    if (!entry) return;
    const std::wstring& name = entry->GetValue();
    const bool isNew = !contact;
    if (name == L"chat-friend" || name == L"c") {
        // SyncBuddyLists may just have removed group -1, so it is created on demand for the chat
        // friends, who are all put in it.
        if (!groups.FindGroup(-1)) groups.AddGroup(std::make_shared<CContactGroup>(-1, L""));
        if (!contact) contact = std::make_shared<CContact>();
        SetListUri(collection, *contact, ContactText(ContactAttr2(entry, L"u", L"uri")), isNew);
        contact->SetUserId(ContactText(ContactAttr2(entry, L"i", L"user-id")));
        contact->SetLocalName(ContactText(ContactAttr2(entry, L"n", L"local-name")));
        contact->SetBuddyListIds(std::wstring(L"-1"));
        contact->SetKind(CContact::KindChatFriend);
    } else if (name == L"buddy" || name == L"b") {
        if (!contact) contact = std::make_shared<CContact>();
        SetListUri(collection, *contact, ContactText(ContactAttr2(entry, L"u", L"uri")), isNew);
        contact->SetUserId(ContactText(ContactAttr2(entry, L"i", L"user-id")));
        contact->SetLocalName(ContactText(ContactAttr2(entry, L"n", L"local-name")));
        contact->m_relationStatus = ContactInt(ContactAttr2(entry, L"r", L"relation-status"));
        contact->SetBuddyListIds(ContactText(ContactAttr2(entry, L"l", L"buddy-lists")));
        // Any positive number counts as on and is stored as 1; a missing or unreadable value is
        // off.
        contact->m_onlineNotify = ContactInt(ContactAttr2(entry, L"o", L"online-notify")) > 0 ? 1 : 0;
        // Going through a number and back gives the text a uniform form: a missing or unreadable
        // version is stored as "0".
        contact->m_tarvoReadVersion = Int(ContactInt(ContactAttr2(entry, L"f", L"tarvo-read-version")));
        contact->m_permissionValues = ContactText(ContactAttr2(entry, L"p", L"permission-values"));
        const COvtUri& uri = contact->Uri();
        // The address type decides the kind. A telephone address also supplies the mobile number
        // and sets the service status to 0, which makes BuildContactsInfoCache write the short
        // record for it. Any other address type leaves the kind as it was.
        if (uri.GetType() == COvtUri::TypeTel) {
            contact->SetKind(CContact::KindBuddy);
            contact->m_basicServiceStatus = 0;
            contact->SetMobileNo(uri.GetNumber());
        } else if (uri.GetType() == COvtUri::TypeSip) {
            contact->SetKind(CContact::KindBuddy);
        } else if (uri.GetType() == COvtUri::TypeRobot) {
            contact->SetKind(CContact::KindRobot);
        }
        DropMissingGroupIds(*contact);
    } else {
        return;
    }
    // Added last, when address and user id are already set.
    if (isNew) collection.AddContact(contact);
}

// Removes ids of groups that do not exist, so the groups must be synced first. Ids 0 and -1 stay
// without a lookup: with only group 2 present, 0, 2 and 5 become 0 and 2.
void CContactManagerImpl::DropMissingGroupIds(CContact& contact) {
    std::set<int32_t> ids = contact.GetBuddyListIdSet();
    for (auto it = ids.begin(); it != ids.end();) {
        if (*it != 0 && *it != -1 && !groups.FindGroup(*it)) {
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
            // advances by itself only when an id is kept.
            it = ids.erase(it);
        } else {
            ++it;
        }
    }
    contact.SetBuddyListIds(ids);
}

// Applies the blacklist on top of the entries already held and then links entries and contacts in
// a final pass. A caller that wants a full replacement clears the blacklist first.
void CContactManagerImpl::ParseBlacklist(const CXmlElement* list) {
    // Every entry that stays links its contact again below, so clearing first never unmarks a blocked contact.
    for (const CContactPtr& contact : collection.GetContacts()) contact->m_blacklistId = 0;
    const CXmlElement* blacklist = ChildElement(list, L"blacklist");
    for (const CXmlElement* e = ContactFirstElement(blacklist); e; e = ContactNextElement(e)) {
        const std::wstring uri = ContactText(ContactAttr2(e, L"u", L"uri"));
        const std::wstring userId = ContactText(ContactAttr2(e, L"i", L"user-id"));
        const std::wstring localName = ContactText(ContactAttr2(e, L"n", L"local-name"));
        const std::wstring action = ContactText(ContactAttr(e, L"action"));
        // A removal goes by user id and raises its event, with code 2, only if an entry was really
        // there.
        if (action == L"remove") {
            if (CBlockContactPtr entry = collection.RemoveBlockedByUserId(userId)) {
                GetFacade()->OnBlacklistChanged(TBlacklistEventArgs{2, entry});
            }
            continue;
        }
        // An address already blocked is left as it is, with no second entry and no event.
        if (uri.empty() || collection.IsBlockedUri(uri)) continue;
        auto entry = std::make_shared<CBlockContact>();
        entry->uri = uri;
        entry->userId = userId;
        entry->localName = localName;
        entry->contact = collection.FindContactByUserIdField(userId);
        collection.AddBlocked(entry);
        // Only entries that carry an action announce themselves, with code 1. Plain entries of a
        // full list, including those from the cache, are added silently.
        if (!action.empty()) GetFacade()->OnBlacklistChanged(TBlacklistEventArgs{1, entry});
    }
    // Runs over the whole blacklist, not just the entries of this document, because the marks of
    // all contacts were cleared at the start. It also links older entries whose contact has
    // appeared since.
    for (const CBlockContactPtr& entry : collection.GetBlacklist()) {
        if (!entry->contact) entry->contact = collection.FindContactByUserIdField(entry->userId);
        if (entry->contact) entry->contact->m_blacklistId = entry->id;
    }
}

// Replaces the allow list. A document without one leaves it empty and returns true. The first
// entry without an address stops the reading and returns false, with the entries before it kept.
bool CContactManagerImpl::ParseAllowList(const CXmlElement* list) {
    auto& allow = collection.AllowList();
    allow.clear();
    const CXmlElement* allowList = ChildElement(list, L"allow-list");
    for (const CXmlNode* node = allowList ? allowList->FirstChild(L"contact") : nullptr; node;
         node = node->NextSibling(L"contact")) {
        const CXmlElement* e = node->ToElement();
        const wchar_t* uri = ContactAttr(e, L"uri");
        if (!uri) return false;
        allow.push_back(std::make_shared<std::wstring>(uri));
    }
    return true;
}

// Overwrites a contact with one record. The fields reset below end up empty when the record lacks
// them, while others, such as nickname, sid, carrier, score level and portrait crc, keep their old
// value until an attribute replaces it. A record without a user id is refused.
bool CContactManagerImpl::ApplyContactRecord(const CXmlElement* record, bool fromCache) {
    if (!record) return false;
    const std::wstring uri = ContactText(ContactAttr(record, L"uri"));
    const std::wstring userId = ContactText(ContactAttr(record, L"user-id"));
    if (userId.empty()) return false;
    // With an address the contact is created if needed; with only a user id it must already exist,
    // otherwise the record is refused.
    const CContactPtr contact = !uri.empty() ? collection.FindOrCreateContact(uri) : collection.FindContactByUserId(userId);
    if (!contact) return false;
    CContact& c = *contact;
    Bits bits = 0;

    c.SetMobileNo(L"");
    c.SetName(L"");
    c.m_birthYear = c.m_birthMonth = c.m_birthDay = 0;
    c.m_birthdayValid = 0;
    c.m_gender = c.m_lunarAnimal = c.m_horoscope = c.m_bloodType = 0;
    // The mutable profile is requested only if one of these fields holds something, so a contact
    // with nothing to clear is not touched here.
    if (!c.Profile().city.empty() || !c.Profile().jobTitle.empty() || !c.Profile().homePhone.empty() ||
        !c.Profile().company.empty() || !c.Profile().carrierRegion.parts[0].empty() ||
        !c.Profile().userRegion.parts[0].empty() || !c.Profile().personalEmail.empty() ||
        !c.Profile().workPhone.empty() || !c.Profile().otherPhone.empty() || !c.Profile().workEmail.empty() ||
        !c.Profile().otherEmail.empty() || !c.Profile().companyWebsite.empty() || !c.Profile().province.empty() ||
        !c.Profile().carrierRegion.parts[1].empty() || !c.Profile().userRegion.parts[1].empty()) {
        TPersonProfile& p = c.MutableProfile();
        p.city.clear(), p.province.clear(), p.jobTitle.clear();
        p.homePhone.clear(), p.workPhone.clear(), p.otherPhone.clear();
        p.personalEmail.clear(), p.workEmail.clear(), p.otherEmail.clear();
        p.company.clear(), p.companyWebsite.clear();
        p.carrierRegion = TRegion{};
        p.userRegion = TRegion{};
    }
    // Restores the number just cleared for a telephone contact. It stands before the attribute
    // loop so that a mobile-no in the record still takes precedence.
    if (c.Uri().GetType() == COvtUri::TypeTel) c.SetMobileNo(c.Uri().GetNumber());

    for (const auto& [name, value] : record->GetAttributes()) {
        const wchar_t* v = value.c_str();
        if (name == L"user-id") {
            c.SetUserId(value);
        } else if (name == L"version") {
            c.SetVersion(value);
        } else if (name == L"register-email") {
            c.MutableProfile().registerEmail = value;
        } else if (name == L"sid") {
            // An empty sid is ignored, so a known one is not lost.
            if (!value.empty()) c.SetSid(value);
        } else if (name == L"mobile-no") {
            c.SetMobileNo(value);
        } else if (name == L"nickname") {
            if (c.SetNickname(value)) bits |= ContactChangeDisplay;
        } else if (name == L"name") {
            if (c.SetName(value)) bits |= ContactChangeDisplay;
        } else if (name == L"gender") {
            c.m_gender = ContactInt(v);
        } else if (name == L"impresa") {
            c.GetPresence().m_impresa = value;
        } else if (name == L"birth-date") {
            const std::vector<std::wstring> parts = SplitKeepingEmpty(value, L'-');
            // Anything but three pieces leaves the date at the zeros set above; "1990-12-24" gives
            // 1990, 12 and 24.
            if (parts.size() == 3) {
                c.m_birthYear = static_cast<int16_t>(ContactInt(parts[0].c_str()));
                c.m_birthMonth = static_cast<int16_t>(ContactInt(parts[1].c_str()));
                c.m_birthDay = static_cast<int16_t>(ContactInt(parts[2].c_str()));
            }
        } else if (name == L"birthday-valid") {
            // Only the value 1 counts as valid, unlike ivr-enabled below, where any positive
            // number will do.
            c.m_birthdayValid = ContactInt(v) == 1 ? 1 : 0;
        } else if (name == L"carrier") {
            c.SetCarrier(value);
        } else if (name == L"carrier-region") {
            ReadRegion(value, c.MutableProfile().carrierRegion);
        } else if (name == L"user-region") {
            ReadRegion(value, c.MutableProfile().userRegion);
        } else if (name == L"basic-service-status") {
            c.m_basicServiceStatus = ContactInt(v);
        } else if (name == L"nation") {
            c.MutableProfile().nation = value;
        } else if (name == L"province") {
            c.MutableProfile().province = value;
        } else if (name == L"city") {
            c.MutableProfile().city = value;
        } else if (name == L"job-title") {
            c.MutableProfile().jobTitle = value;
        } else if (name == L"lunar-animal") {
            c.m_lunarAnimal = ContactInt(v);
        } else if (name == L"horoscope") {
            c.m_horoscope = ContactInt(v);
        } else if (name == L"blood-type") {
            c.m_bloodType = ContactInt(v);
        } else if (name == L"ivr-enabled") {
            c.m_ivrEnabled = ContactInt(v) > 0 ? 1 : 0;
        } else if (name == L"home-phone") {
            c.MutableProfile().homePhone = value;
        } else if (name == L"work-phone") {
            c.MutableProfile().workPhone = value;
        } else if (name == L"other-phone") {
            c.MutableProfile().otherPhone = value;
        } else if (name == L"personal-email") {
            c.MutableProfile().personalEmail = value;
        } else if (name == L"work-email") {
            c.MutableProfile().workEmail = value;
        } else if (name == L"other-email") {
            c.MutableProfile().otherEmail = value;
        } else if (name == L"company") {
            c.MutableProfile().company = value;
        } else if (name == L"company-website") {
            c.MutableProfile().companyWebsite = value;
        } else if (name == L"tarvo") {
            c.GetPresence().m_tarvoValue = ContactInt(v);
        } else if (name == L"score-level") {
            int32_t level = 0;
            // Zero, negative and unreadable levels are ignored and the last known level stays.
            if (ParseContactInt(value, level) && level > 0 && level != c.m_scoreLevel) {
                c.m_scoreLevel = level;
                bits |= ContactChangeProfile;
            }
        } else if (name == L"portrait-crc") {
            // The setter stands first in the condition so that the crc is stored for cached
            // records too. The portrait itself is requested only for a record that does not come
            // from the cache.
            if (c.SetPortraitCrc(ContactInt(v)) && !fromCache) {
                bits |= ContactChangePortrait;
                RequestPortrait(contact);
            }
        }
    }

    if (fromCache) {
        if (const CXmlElement* local = ChildElement(record, L"LOCAL")) {
            zqsys::TimeValue last;
            const wchar_t* lastText = ContactAttr(local, L"LastChatTime");
            // The time is read before the frequency because the decay below depends on it. Missing
            // or unreadable text keeps the contact's present time.
            if (lastText && zqsys::ParseDateTime(lastText, last)) c.SetLastChatTime(last.GetCount());
            double frequency = 0;
            if (const wchar_t* f = ContactAttr(local, L"ContactFrequency")) {
                wchar_t* end = nullptr;
                frequency = std::wcstod(f, &end);
                // wcstod accepts words such as "inf" and "nan", which would spoil every later
                // calculation, so they become 0.
                if (!std::isfinite(frequency)) frequency = 0;
            }
            if (c.m_lastChatTime <= 0) {
                frequency = 0;
            } else {
                // The frequency fades by the factor 0.7 for each whole day since the last chat.
                // The integer division drops the fraction: a difference of 216,000,000,000 gives 2
                // days, and a frequency of 10 becomes 10 times 0.49, or 4.9.
                const int64_t days = (zqsys::GetTickCountMs().GetCount() - c.m_lastChatTime) / 86'400'000'000LL;
                frequency *= std::pow(0.7, static_cast<double>(days));
            }
            // A last chat time in the future makes the days negative and the power grow, possibly
            // to infinity. The negated comparison also catches negative numbers and NaN, so the
            // stored frequency is finite and not below 0.
            if (!(frequency > 0) || !std::isfinite(frequency)) frequency = 0;
            c.SetContactFrequency(frequency);
        }
    } else {
        // The profile bit is always added, since most fields above are reset and filled without
        // setting a bit of their own.
        RaiseChanged(bits | ContactChangeProfile, contact);
    }
    return true;
}

// A last chat time of 0 stands for no chat so far: the records cache then gets an all-zero date
// and a frequency of zero.
void CContactManagerImpl::ResetChatStatistics(CContact& contact) {
    contact.SetContactFrequency(0);
    contact.SetLastChatTime(0);
}

// Writes the long-name form that LoadCachedContacts reads back through the sync methods. No entry
// gets an action attribute, as SyncBuddyLists would skip such a group and ParseBlacklist would
// raise events for it.
std::wstring CContactManagerImpl::BuildContactListCache() const {
    std::wstring text;
    CXmlTextWriter w(text, 0);
    w.WriteStartElement(L"results");
    w.WriteStartElement(L"contacts");
    w.WriteAttributeString(L"version", collection.GetVersion());
    w.WriteStartElement(L"buddy-lists");
    for (const CContactGroupPtr& group : groups.GetGroups()) {
        w.WriteStartElement(L"buddy-list");
        w.WriteAttributeString(L"id", Int(group->id));
        w.WriteAttributeString(L"name", group->name);
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteStartElement(L"buddies");
    for (const CContactPtr& c : collection.GetContacts()) {
        const int kind = c->GetKind();
        // Contacts of other kinds, or without an address, stay out of this section; chat friends
        // get their own below.
        if ((kind != CContact::KindBuddy && kind != CContact::KindRobot) || c->Uri().GetText().empty()) continue;
        w.WriteStartElement(L"buddy");
        w.WriteAttributeString(L"user-id", c->GetUserId());
        w.WriteAttributeString(L"uri", c->Uri().GetText());
        w.WriteAttributeString(L"local-name", c->GetLocalName());
        w.WriteAttributeString(L"buddy-lists", c->GetBuddyListIds());
        w.WriteAttributeString(L"relation-status", Int(c->m_relationStatus));
        w.WriteAttributeString(L"permission-values", c->m_permissionValues);
        // For a robot these two are left out and read back as "0" and off.
        if (kind == CContact::KindBuddy) {
            w.WriteAttributeString(L"tarvo-read-version", Int(ContactInt(c->m_tarvoReadVersion.c_str())));
            w.WriteAttributeString(L"online-notify", c->m_onlineNotify ? L"1" : L"0");
        }
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteStartElement(L"mobile-buddies");
    w.WriteEndElement();
    w.WriteStartElement(L"chat-friends");
    for (const CContactPtr& c : collection.GetContacts()) {
        if (c->GetKind() != CContact::KindChatFriend || c->Uri().GetText().empty()) continue;
        // Group and kind need no attributes, because ApplyListEntry derives both from the element
        // name.
        w.WriteStartElement(L"chat-friend");
        w.WriteAttributeString(L"user-id", c->GetUserId());
        w.WriteAttributeString(L"uri", c->Uri().GetText());
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteStartElement(L"blacklist");
    for (const CBlockContactPtr& entry : collection.GetBlacklist()) {
        // The element name is free here, since ParseBlacklist looks only at the attributes of each
        // child.
        w.WriteStartElement(L"blocked");
        w.WriteAttributeString(L"user-id", entry->userId);
        w.WriteAttributeString(L"uri", entry->uri);
        w.WriteAttributeString(L"local-name", entry->localName);
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteStartElement(L"allow-list");
    for (const auto& uri : collection.GetAllowList()) {
        w.WriteStartElement(L"contact");
        w.WriteAttributeString(L"uri", *uri);
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    return text;
}

// Writes one record per contact, in the form ApplyContactRecord reads. The kind and service status
// decide how much goes in, but version, user id, address and the local statistics are written for
// every contact.
std::wstring CContactManagerImpl::BuildContactsInfoCache() const {
    std::wstring text;
    CXmlTextWriter w(text, 0);
    w.WriteStartElement(L"results");
    w.WriteStartElement(L"contacts");
    for (const CContactPtr& contact : collection.GetContacts()) {
        const CContact& c = *contact;
        const TPersonProfile& p = c.Profile();
        w.WriteStartElement(L"contact");
        w.WriteAttributeString(L"version", c.GetVersion());
        w.WriteAttributeString(L"user-id", c.GetUserId());
        w.WriteAttributeString(L"uri", c.Uri().GetText());
        const int kind = c.GetKind();
        // Buddies with service status 1 and chat friends get the full profile. Buddies with status
        // 0 get name and mobile number, robots get nickname and portrait crc, and anything else
        // has just the common attributes.
        if ((kind == CContact::KindBuddy && c.m_basicServiceStatus == 1) || kind == CContact::KindChatFriend) {
            w.WriteAttributeString(L"register-email", p.registerEmail);
            w.WriteAttributeString(L"sid", c.GetSid());
            w.WriteAttributeString(L"name", c.GetName());
            w.WriteAttributeString(L"mobile-no", c.GetMobileNo());
            w.WriteAttributeString(L"nickname", c.GetNickname());
            w.WriteAttributeString(L"gender", Int(c.m_gender));
            w.WriteAttributeString(L"impresa", c.GetPresence().m_impresa);
            w.WriteAttributeString(L"birth-date", FormatBirthDate(c));
            w.WriteAttributeString(L"birthday-valid", c.m_birthdayValid ? L"1" : L"0");
            w.WriteAttributeString(L"carrier", c.GetCarrier());
            w.WriteAttributeString(L"carrier-region", p.carrierRegion.ToString());
            w.WriteAttributeString(L"user-region", p.userRegion.ToString());
            w.WriteAttributeString(L"nation", p.nation);
            w.WriteAttributeString(L"province", p.province);
            w.WriteAttributeString(L"city", p.city);
            w.WriteAttributeString(L"job-title", p.jobTitle);
            w.WriteAttributeString(L"lunar-animal", Int(c.m_lunarAnimal));
            w.WriteAttributeString(L"horoscope", Int(c.m_horoscope));
            w.WriteAttributeString(L"blood-type", Int(c.m_bloodType));
            w.WriteAttributeString(L"portrait-crc", Int(c.GetPortraitCrc()));
            w.WriteAttributeString(L"ivr-enabled", c.m_ivrEnabled ? L"1" : L"0");
            w.WriteAttributeString(L"basic-service-status", Int(c.m_basicServiceStatus));
            w.WriteAttributeString(L"home-phone", p.homePhone);
            w.WriteAttributeString(L"work-phone", p.workPhone);
            w.WriteAttributeString(L"other-phone", p.otherPhone);
            w.WriteAttributeString(L"personal-email", p.personalEmail);
            w.WriteAttributeString(L"work-email", p.workEmail);
            w.WriteAttributeString(L"other-email", p.otherEmail);
            w.WriteAttributeString(L"company", p.company);
            w.WriteAttributeString(L"company-website", p.companyWebsite);
            w.WriteAttributeString(L"tarvo", Int(c.GetPresence().m_tarvoValue));
            w.WriteAttributeString(L"email-binding-alias", p.emailBindingAlias);
            w.WriteAttributeString(L"score-level", Int(c.m_scoreLevel));
        } else if (kind == CContact::KindBuddy && c.m_basicServiceStatus == 0) {
            w.WriteAttributeString(L"name", c.GetName());
            w.WriteAttributeString(L"mobile-no", c.GetMobileNo());
        } else if (kind == CContact::KindRobot) {
            w.WriteAttributeString(L"nickname", c.GetNickname());
            w.WriteAttributeString(L"portrait-crc", Int(c.GetPortraitCrc()));
        }
        // These statistics are kept on this side only: ApplyContactRecord reads the element for
        // cached records and ignores it otherwise.
        w.WriteStartElement(L"LOCAL");
        // Starts as all zeros, so a contact without a chat is written as "0-0-0 0:0:0". Otherwise
        // the time is local and its fields are not padded.
        _ZqDateTime t{};
        if (c.m_lastChatTime > 0) t = zqsys::GetLocalTime(zqsys::TimeValue(c.m_lastChatTime));
        wchar_t buffer[96];
        std::swprintf(buffer, 96, L"%d-%d-%d %d:%d:%d", t.year, t.month, t.day, t.hour, t.minute, t.second);
        w.WriteAttributeString(L"LastChatTime", buffer);
        // The 2 is a minimum width, not a precision, so six decimals are written: 4.9 becomes
        // "4.900000".
        std::swprintf(buffer, 96, L"%2f", c.m_contactFrequency);
        w.WriteAttributeString(L"ContactFrequency", buffer);
        w.WriteEndElement();
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndElement();
    return text;
}

// Rewrites the whole list file from the present state, so the groups, contacts, blacklist, allow
// list and version must all be up to date before the call.
void CContactManagerImpl::SaveContactListCache() {
    m_owner->GetAccountManager()->SaveOwnUserDataFile(UserFileContacts, BuildContactListCache());
}

// Rewrites the records file as a whole; the list file is not touched, so the two can be saved at
// different times.
void CContactManagerImpl::SaveContactsInfoCache() {
    m_owner->GetAccountManager()->SaveOwnUserDataFile(UserFileContactsInfo, BuildContactsInfoCache());
}

}  // namespace zqbiz
