// Contact exports: groups, contacts, portraits, the blacklist and the contact-list operations.
#include "zqlib/ZqContacts.h"

#include <cstdint>
#include <cwchar>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/api/EventReaders.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/PersonFields.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/entity/OvtUri.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/user/UserManager.h"

using zqapi::CallExport;
using zqapi::CarrierCode;
using zqapi::CallExportVoid;
using zqapi::FindAgent;
using zqapi::Text;
using zqbiz::CContact;
using zqbiz::CContactCollection;
using zqbiz::CContactPtr;

namespace {

// Compared with wstring::size(), so it counts wchar_t units rather than visible characters: a name
// of 64 units passes CheckGroupName and one of 65 is refused. On Windows a character outside the
// basic plane takes two units.
constexpr size_t kMaxGroupNameLength = 64;

// Hands out a reference to the manager the account holds. The exports look the account up again on
// each call and keep no such reference between calls.
zqbiz::CContactManager& Contacts(zqbiz::CAccountManager& manager) { return manager.GetContactManager(); }

// The contact or stranger an id names; null for 0 and for an id whose contact is gone.
CContactPtr ContactOf(zqbiz::CAccountManager& manager, int32_t id) {
    // Zero is the "no contact" id throughout the exports: ZqFindOrCreateContact returns it on
    // failure, and blacklist entries carry it when no contact is linked. It is turned away here
    // without asking the collection.
    if (id == 0) return nullptr;
    return Contacts(manager).GetCollection().GetContact(id);
}

// The catalog fields, shared by the list, the catalog and the contact information.
template <typename R, typename B>
void FillCatalog(B& builder, R& r, const CContact& c, bool strangerAsNone) {
    // R is whatever record carries the catalog fields: a list item, a standalone catalog or the
    // larger contact information. The builder is passed separately because strings and arrays are
    // allocated from it, not from the item being filled. The ids come from a std::set, so the
    // exported array is ascending and free of duplicates: groups 7 and 3 come out as 3, 7 with a
    // count of 2.
    const std::set<int32_t>& ids = c.GetBuddyListIdSet();
    // The "template" keyword is required because the builder's type depends on B; without it the
    // "<" would parse as a comparison.
    int32_t* groups = builder.template Array<int32_t>(ids.size());
    int32_t n = 0;
    for (int32_t id : ids) groups[n++] = id;
    r.groupIds = groups;
    r.groupCount = n;
    r.contactId = c.m_contactId;
    r.uri = builder.Text(c.Uri().GetText());
    // IsUser compares the number from this same helper, so the number a client sees here is also
    // the one tested when it tries to block the contact.
    r.sid = builder.Text(CContactCollection::ServiceNumberOf(c));
    r.userId = builder.Text(c.GetUserId());
    r.mobileNo = builder.Text(c.GetMobileNo());
    r.localName = builder.Text(c.GetLocalName());
    r.nickname = builder.Text(c.GetNickname());
    const int32_t kind = c.GetKind();
    // The && part is evaluated before the conditional. Kind 6 therefore becomes 0 in the list and
    // the catalog, which pass true, but stays 6 in the contact information, which passes false.
    // Other kinds go out unchanged in both cases.
    r.relationKind = strangerAsNone && (kind == 6 || kind == 7) ? 0 : kind;
    const zqbiz::CContactPresence& presence = c.GetPresence();
    r.impresa = builder.Text(presence.m_impresa);
    r.clientType = presence.m_clientType;
    r.presence = presence.GetBasicValue();
    r.basicPresence = presence.GetRawValue();
    r.presenceDesc = builder.Text(presence.GetDescription());
    r.relationStatus = c.m_relationStatus;
    r.blacklistId = c.m_blacklistId;
    // The status is narrowed to its low eight bits, so values have to stay within 0 to 255 to
    // arrive intact. The same holds for carrierStatus below.
    r.basicServiceStatus = static_cast<uint8_t>(c.m_basicServiceStatus);
    r.carrier = CarrierCode(c.GetCarrier());
    r.carrierStatus = static_cast<uint8_t>(c.m_carrierStatus);
    r.scoreLevel = c.m_scoreLevel;
    // One of the three service ids is enough to set the flag. The || chain binds tighter than the
    // conditional, so the 1 or 0 applies to the whole test.
    r.hasServiceCode = c.m_serviceIds.count(50) || c.m_serviceIds.count(51) || c.m_serviceIds.count(52) ? 1 : 0;
    // The duration is kept in microseconds; whole seconds, truncated.
    r.smsOffline = presence.GetSmsOnlineDuration() / 1000000 == 0 && c.m_carrierStatus == 0 ? 1 : 0;
}

// The user's service number: the stored one for a tel address (or none), else the address's number.
std::wstring UserServiceNumber(const zqbiz::CUser& user) {
    // Both ZqAddBuddy, through NamesUser, and ZqBlockContact, through IsUser, recognise the user
    // by this number, so a change here shifts what both of them refuse.
    if (user.Uri().GetType() == zqbiz::COvtUri::TypeTel || user.Uri().GetNumber().empty()) return user.GetSid();
    return user.Uri().GetNumber();
}

// Whether a number names the user: the mobile number for kind 2 (any kind but 1), the service number for kind 1.
bool NamesUser(const zqbiz::CUser& user, int32_t kind, const std::wstring& number) {
    // An empty number has to be refused before the comparisons; otherwise it would equal the
    // missing mobile or service number of a user who has none.
    if (number.empty()) return false;
    if (kind == 1) return number == UserServiceNumber(user);
    return number == user.GetMobileNo();
}

// Whether the contact is the user: equal non-empty mobile numbers, service numbers or user ids.
bool IsUser(const zqbiz::CUser& user, const CContact& c) {
    // One matching identifier is enough, tried in the order mobile number, service number, user
    // id. Each comparison first requires the contact's value to be non-empty, since two missing
    // values would otherwise count as equal and make an unrelated contact look like the user.
    if (!c.GetMobileNo().empty() && c.GetMobileNo() == user.GetMobileNo()) return true;
    const std::wstring sid = CContactCollection::ServiceNumberOf(c);
    if (!sid.empty() && sid == UserServiceNumber(user)) return true;
    return !c.GetUserId().empty() && c.GetUserId() == user.GetUserId();
}

// Group names: 2 empty, 3 too long, 1 taken, 0 acceptable.
int32_t CheckGroupName(zqbiz::CContactManager& contacts, const std::wstring& name) {
    // The first failing test decides the code, so an overlong name reports 3 without a lookup. The
    // function takes no group id, which means a rename cannot exempt the group's own current name
    // from the "taken" test. Callers return a non-zero code to the client as it is.
    if (name.empty()) return 2;
    if (name.size() > kMaxGroupNameLength) return 3;
    if (contacts.GetGroups().FindGroupByName(name)) return 1;
    return 0;
}

}  // namespace

extern "C" {

// ---- queries ----

ZQ_API _ZqContactGroupList* ZQ_CALL ZqQueryContactGroupList(int32_t agent) {
    // The lambda spells out its return type because its returns mix nullptr with the committed
    // record, and the compiler could not deduce one common type from those.
    return CallExport<_ZqContactGroupList*>(L"ZqQueryContactGroupList", nullptr, [&]() -> _ZqContactGroupList* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const auto& groups = Contacts(*manager).GetGroups().GetGroups();
        zqheap::CRecordBuilder<_ZqContactGroupList> r(zqheap::RecordContactGroupList);
        // Sized for the whole collection before filtering. Skipped groups leave unused room at the
        // end, so readers must go by count: four groups, one of them with id -1, give room for
        // four items and a count of 3.
        _ZqContactGroup* items = r.Array<_ZqContactGroup>(groups.size());
        int32_t n = 0;
        for (const zqbiz::CContactGroupPtr& group : groups) {
            // The group with id -1 is withheld from clients. ZqDelContactGroup makes the matching
            // allowance when it counts how many groups are left.
            if (!group || group->id == -1) continue;
            items[n].id = group->id;
            items[n].name = r.Text(group->name);
            ++n;
        }
        r->items = items;
        // An account without groups still gets a record, with count 0, so null is not the sign of
        // an empty result here as it is in ZqQueryContactList.
        r->count = n;
        return r.Commit();
    });
}

// The kind named here is the one ZqQueryContactGroupList gave its builder, and the two have to
// change together. Group names were allocated through that same builder, so there is no separate
// export to release them.
ZQ_API void ZQ_CALL ZqFreeContactGroupList(_ZqContactGroupList* list) {
    CallExportVoid(L"ZqFreeContactGroupList",
                   [&] { zqheap::FreeRecord(list, {zqheap::RecordContactGroupList}, L"ZqFreeContactGroupList"); });
}

ZQ_API _ZqContactList* ZQ_CALL ZqQueryContactList(int32_t agent) {
    return CallExport<_ZqContactList*>(L"ZqQueryContactList", nullptr, [&]() -> _ZqContactList* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const auto& contacts = Contacts(*manager).GetCollection().GetContacts();
        // An account with no contacts yields null, the same answer as an unknown agent; a caller
        // cannot tell the two apart from the result.
        if (contacts.empty()) return nullptr;
        zqheap::CRecordBuilder<_ZqContactList> r(zqheap::RecordContactList);
        _ZqContactCatalog* items = r.Array<_ZqContactCatalog>(contacts.size());
        int32_t n = 0;
        for (const CContactPtr& contact : contacts) {
            if (!contact) continue;
            // The index moves on once a contact has passed the null check, so the filled items are
            // contiguous from 0 and n ends as their number.
            FillCatalog(r, items[n++], *contact, true);
        }
        r->items = items;
        r->count = n;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeContactList(_ZqContactList* list) {
    CallExportVoid(L"ZqFreeContactList",
                   [&] { zqheap::FreeRecord(list, {zqheap::RecordContactList}, L"ZqFreeContactList"); });
}

ZQ_API _ZqContactCatalog* ZQ_CALL ZqQueryContactCatalog(int32_t agent, zq_contact_t contact) {
    return CallExport<_ZqContactCatalog*>(L"ZqQueryContactCatalog", nullptr, [&]() -> _ZqContactCatalog* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const CContactPtr c = ContactOf(*manager, contact);
        if (!c) return nullptr;
        zqheap::CRecordBuilder<_ZqContactCatalog> r(zqheap::RecordContactCatalog);
        // The builder appears twice on purpose: as r it allocates the strings, and as *r it is the
        // record those strings are stored in.
        FillCatalog(r, *r, *c, true);
        return r.Commit();
    });
}

// For records from ZqQueryContactCatalog. Items inside a contact list have the same struct type
// but belong to the list's record, which has its own kind and goes back through ZqFreeContactList.
ZQ_API void ZQ_CALL ZqFreeContactCatalog(_ZqContactCatalog* catalog) {
    CallExportVoid(L"ZqFreeContactCatalog", [&] {
        zqheap::FreeRecord(catalog, {zqheap::RecordContactCatalog}, L"ZqFreeContactCatalog");
    });
}

ZQ_API _ZqContactInfo* ZQ_CALL ZqQueryContactInfo(int32_t agent, zq_contact_t contact) {
    return CallExport<_ZqContactInfo*>(L"ZqQueryContactInfo", nullptr, [&]() -> _ZqContactInfo* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const CContactPtr c = ContactOf(*manager, contact);
        if (!c) return nullptr;
        zqheap::CRecordBuilder<_ZqContactInfo> r(zqheap::RecordContactInfo);
        // Passing false keeps relation kinds 6 and 7 visible, so the same contact can show kind 7
        // here and 0 in the list. The template compiles for this record because it has the
        // catalog's fields under the same names.
        FillCatalog(r, *r, *c, false);
        zqapi::FillPersonFields(r, *c);
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeContactInfo(_ZqContactInfo* info) {
    CallExportVoid(L"ZqFreeContactInfo",
                   [&] { zqheap::FreeRecord(info, {zqheap::RecordContactInfo}, L"ZqFreeContactInfo"); });
}

ZQ_API _ZqContactPortrait* ZQ_CALL ZqGetContactPortrait(int32_t agent, zq_contact_t contact) {
    return CallExport<_ZqContactPortrait*>(L"ZqQueryContactPortrait", nullptr, [&]() -> _ZqContactPortrait* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const CContactPtr c = ContactOf(*manager, contact);
        if (!c) return nullptr;
        zqbiz::PortraitEntryPtr entry;
        // A stored portrait is handed out when its checksum equals the one the contact currently
        // carries. If the contact's checksum has moved on, the stored image is out of date and the
        // caller gets null, as it does when nothing is stored. The entry is tested for null before
        // its checksum is read.
        if (!manager->GetPortraitManager().GetPortrait(entry, c) || !entry || entry->crc != c->GetPortraitCrc()) {
            return nullptr;
        }
        zqheap::CRecordBuilder<_ZqContactPortrait> r(zqheap::RecordContactPortrait);
        r->crc = entry->crc;
        r->length = static_cast<int32_t>(entry->image.size());
        r->data = r.Bytes(entry->image);
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeContactPortrait(_ZqContactPortrait* portrait) {
    CallExportVoid(L"ZqFreeContactPortrait", [&] {
        zqheap::FreeRecord(portrait, {zqheap::RecordContactPortrait}, L"ZqFreeContactPortrait");
    });
}

ZQ_API zq_contact_t ZQ_CALL ZqFindOrCreateContact(int32_t agent, int32_t kind, const wchar_t* number) {
    return CallExport<zq_contact_t>(L"ZqFindOrCreateContact", 0, [&]() -> zq_contact_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        // Limiting kind to 1 and 2 here lets the code below treat "not 1" as a mobile number
        // without a further check.
        if (manager == nullptr || (kind != 1 && kind != 2)) return 0;
        const std::wstring text = Text(number);
        if (text.empty()) return 0;
        CContactCollection& collection = Contacts(*manager).GetCollection();
        // An existing contact is looked up by number first, and an address is built when that
        // finds nothing. This lets a contact known under another form of address be reused. For
        // kind 2 and number 123, the fallback asks for "tel:123".
        CContactPtr c = kind == 1 ? collection.FindContactBySid(text) : collection.FindContactByMobileNo(text);
        if (!c) c = collection.FindOrCreateContact((kind == 1 ? L"sip:" : L"tel:") + text);
        // A null contact becomes id 0, which ContactOf in turn resolves to no contact, so a failed
        // result can be passed to other exports and is answered there as a missing contact.
        return c ? c->m_contactId : 0;
    });
}

ZQ_API _ZqBlacklist* ZQ_CALL ZqQueryBlacklist(int32_t agent) {
    return CallExport<_ZqBlacklist*>(L"ZqQueryBlacklist", nullptr, [&]() -> _ZqBlacklist* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const auto& list = Contacts(*manager).GetCollection().GetBlacklist();
        zqheap::CRecordBuilder<_ZqBlacklist> r(zqheap::RecordBlacklist);
        _ZqBlacklistEntry* entries = r.Array<_ZqBlacklistEntry>(list.size());
        int32_t n = 0;
        for (const zqbiz::CBlockContactPtr& entry : list) {
            if (!entry) continue;
            _ZqBlacklistEntry& e = entries[n++];
            // The stored address is parsed once to supply two fields. The sid field receives the
            // address's number whatever the address type, so a client has to read it together with
            // uriType.
            const zqbiz::COvtUri uri(entry->uri);
            e.blacklistId = entry->id;
            // A blocked address need not have a contact linked to it; such an entry is still
            // listed, with contact id 0.
            e.contactId = entry->contact ? entry->contact->m_contactId : 0;
            e.sid = r.Text(uri.GetNumber());
            e.uriType = uri.GetType();
            e.userId = r.Text(entry->userId);
            // The linked contact's name takes precedence over the one stored with the entry. The
            // choice depends on whether a contact exists, not on whether its name is filled, so an
            // empty contact name goes out empty.
            e.localName = r.Text(entry->contact ? entry->contact->GetLocalName() : entry->localName);
        }
        r->entries = entries;
        r->count = n;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeBlacklist(_ZqBlacklist* blacklist) {
    CallExportVoid(L"ZqFreeBlacklist",
                   [&] { zqheap::FreeRecord(blacklist, {zqheap::RecordBlacklist}, L"ZqFreeBlacklist"); });
}

// Looks up by blacklist id, the value reported as blacklistId, not by contact id. The field
// mapping repeats the one in ZqQueryBlacklist, so a change to either has to be made in both for
// the two answers to agree.
ZQ_API _ZqBlacklistEntry* ZQ_CALL ZqQueryBlocked(int32_t agent, int32_t blacklistId) {
    return CallExport<_ZqBlacklistEntry*>(L"ZqQueryBlocked", nullptr, [&]() -> _ZqBlacklistEntry* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const zqbiz::CBlockContactPtr entry = Contacts(*manager).GetCollection().QueryBlocked(blacklistId);
        if (!entry) return nullptr;
        zqheap::CRecordBuilder<_ZqBlacklistEntry> r(zqheap::RecordBlocked);
        const zqbiz::COvtUri uri(entry->uri);
        r->blacklistId = entry->id;
        r->contactId = entry->contact ? entry->contact->m_contactId : 0;
        r->sid = r.Text(uri.GetNumber());
        r->uriType = uri.GetType();
        r->userId = r.Text(entry->userId);
        r->localName = r.Text(entry->contact ? entry->contact->GetLocalName() : entry->localName);
        return r.Commit();
    });
}

// Takes the single entry from ZqQueryBlocked. Entries inside a ZqQueryBlacklist result share the
// struct type but are part of that record and are released with it.
ZQ_API void ZQ_CALL ZqFreeBlocked(_ZqBlacklistEntry* entry) {
    CallExportVoid(L"ZqFreeBlocked", [&] { zqheap::FreeRecord(entry, {zqheap::RecordBlocked}, L"ZqFreeBlocked"); });
}

ZQ_API _ZqPcgamePresence* ZQ_CALL ZqQueryContactPCGamePresence(int32_t agent, zq_contact_t contact) {
    return CallExport<_ZqPcgamePresence*>(L"ZqQueryContactPCGamePresence", nullptr, [&]() -> _ZqPcgamePresence* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const CContactPtr c = ContactOf(*manager, contact);
        // No contact and no running games both give null, so a record returned from here has at
        // least one item.
        if (!c || c->GetPresence().m_games.empty()) return nullptr;
        const auto& games = c->GetPresence().m_games;
        zqheap::CRecordBuilder<_ZqPcgamePresence> r(zqheap::RecordPcgamePresence);
        _ZqPcgamePresenceItem* items = r.Array<_ZqPcgamePresenceItem>(games.size());
        int32_t n = 0;
        for (const zqbiz::TPcGame& game : games) {
            _ZqPcgamePresenceItem& item = items[n++];
            item.id = zqapi::ReadGameNumber(game.gameId);
            item.name = r.Text(game.text1);
            item.value3 = game.value1;
            item.value4 = game.value2;
            item.text6 = r.Text(game.text2);
            // Modes 1 to 3 pass through and anything else is reported as 4: mode 2 stays 2, while
            // 0 and 7 both become 4. Clients therefore see a state from 1 to 4.
            item.state = game.mode >= 1 && game.mode <= 3 ? game.mode : 4;
        }
        r->items = items;
        r->count = n;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeContactPCGamePresence(_ZqPcgamePresence* presence) {
    CallExportVoid(L"ZqFreeContactPCGamePresence", [&] {
        zqheap::FreeRecord(presence, {zqheap::RecordPcgamePresence}, L"ZqFreeContactPCGamePresence");
    });
}

ZQ_API _ZqPcmusicPresence* ZQ_CALL ZqQueryContactPCMusicPresence(int32_t agent, zq_contact_t contact) {
    return CallExport<_ZqPcmusicPresence*>(L"ZqQueryContactPCMusicPresence", nullptr, [&]() -> _ZqPcmusicPresence* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const CContactPtr c = ContactOf(*manager, contact);
        // The contact test must come first, and the music entry is checked before the reference
        // below is taken from it. Both failures return null.
        if (!c || !c->GetPresence().m_music) return nullptr;
        const zqbiz::TPcMusic& music = *c->GetPresence().m_music;
        zqheap::CRecordBuilder<_ZqPcmusicPresence> r(zqheap::RecordPcmusicPresence);
        r->d = r.Text(music.d);
        r->p = r.Text(music.p);
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeContactPCMusicPresence(_ZqPcmusicPresence* presence) {
    CallExportVoid(L"ZqFreeContactPCMusicPresence", [&] {
        zqheap::FreeRecord(presence, {zqheap::RecordPcmusicPresence}, L"ZqFreeContactPCMusicPresence");
    });
}

ZQ_API int32_t ZQ_CALL ZqQueryContactOperationCapability(int32_t agent, zq_contact_t contact) {
    return CallExport<int32_t>(L"ZqQueryContactOperationCapability", 0, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return 0;
        const CContactPtr c = ContactOf(*manager, contact);
        if (!c) return 0;
        // The contact contributes nothing but its carrier, so two contacts with the same carrier
        // get the same answer from one account. A result of 0 also covers an unknown agent or
        // contact.
        return manager->GetUserManager().GetContactCapability(c->GetCarrier());
    });
}

ZQ_API uint8_t ZQ_CALL ZqQueryContactMultiClient(int32_t agent, zq_contact_t contact) {
    return CallExport<uint8_t>(L"ZqQueryContactMultiClient", 0, [&]() -> uint8_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return 0;
        const CContactPtr c = ContactOf(*manager, contact);
        // Zero here is the same value as a result with no flags set, so the caller cannot see from
        // it whether the contact exists.
        if (!c) return 0;
        return zqapi::MultiClientFlags(c->m_multiClient);
    });
}

// ---- operations ----

ZQ_API int32_t ZQ_CALL ZqGetContactInfo(_ZqAsyncArgs args, zq_contact_t contact, ZqAsyncCompletion completion) {
    // The operations answer in two stages. The return value tells whether the request was handed
    // to the manager, and the outcome arrives through the completion. On an early error return the
    // completion is not passed on, so the caller must not wait for it.
    return CallExport<int32_t>(L"ZqGetContactInfo", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const CContactPtr c = ContactOf(*manager, contact);
        if (!c) return ZQ_E_MISSING;
        Contacts(*manager).GetContactInfo(c, zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqAddBuddy(_ZqAsyncArgs args, const _ZqAddBuddyEntry* entries, int32_t count,
                                  ZqAddBuddyCompletion completion) {
    return CallExport<int32_t>(L"ZqAddBuddy", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (entries == nullptr || count <= 0) return ZQ_E_MISSING;
        // A request with a single entry that names the user is refused with 1 before anything is
        // sent. The test applies to one-entry requests; longer ones go to the manager as given.
        if (count == 1 && NamesUser(*manager->GetUserManager().GetUser(), entries[0].kind, Text(entries[0].number))) {
            return 1;
        }
        std::vector<std::wstring> uris;
        std::vector<std::wstring> names;
        for (int32_t i = 0; i < count; ++i) {
            // The parentheses are needed because + binds tighter than the conditional. Kind 1 with
            // number 123 becomes "sip:123", and other kinds become "tel:123".
            uris.push_back((entries[i].kind == 1 ? L"sip:" : L"tel:") + Text(entries[i].number));
            // One name per address, empty where none: the manager pairs them by position.
            names.push_back(Text(entries[i].localName));
        }
        // The handler captures this copy and the completion pointer by value, so it does not
        // depend on the export's parameters and can run after the export has returned.
        const _ZqAsyncArgs request = args;
        auto done = [completion, request](const zqbiz::AddBuddyResults& results, const zqbiz::CAsyncResult& result) {
            // The agent may have gone by the time the result arrives. The completion is then
            // skipped, so a client that closes an agent cannot count on hearing back about its
            // pending requests.
            if (completion == nullptr || !zqapi::AgentAlive(request.agent)) return;
            std::vector<_ZqReasonResult> items;
            items.reserve(results.size());
            // The items follow the iteration order of the results, and the key of each result is
            // not exported. A client should not assume that item i answers entry i of its request.
            for (const auto& entry : results) items.push_back({entry.second.first, entry.second.second});
            _ZqAsyncArgs out = request;
            out.result = result.code;
            // With one buddy, the entry's own result replaces an overall success: code 0 with an
            // item result of 3 is reported as 3. An overall failure is kept, and so is the overall
            // code when there are several items, whose results must then be read one by one.
            if (items.size() == 1 && result.code == 0) out.result = items[0].result;
            // Declared right before the call so that it is in force while the client's code runs
            // and ends when the handler leaves.
            zqapi::CCallbackScope scope;
            // The array belongs to the local vector and dies with it, so a client must copy what
            // it needs before its completion returns. An empty result is passed as null with count
            // 0.
            completion(out, _ZqAddBuddiesResult{items.empty() ? nullptr : items.data(),
                                                static_cast<int32_t>(items.size())});
        };
        // Description, phrase id and target group are taken from the first entry and serve the
        // whole request; the values in later entries are not read. Kind, number and local name are
        // the fields that count per entry.
        Contacts(*manager).AddBuddy(Text(entries[0].desc), uris, names, entries[0].phraseId, entries[0].groupId, done);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqHandleContactRequest(_ZqAsyncArgs args, int32_t answer, zq_contact_t requester,
                                              const wchar_t* localName, int32_t groupId, int32_t options,
                                              ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqHandleContactRequest", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const CContactPtr c = ContactOf(*manager, requester);
        if (!c) return ZQ_E_MISSING;
        zqbiz::CContactManager& contacts = Contacts(*manager);
        // Two byte-sized settings are packed into options: the lowest byte is hide and the next
        // one is expose. For 0x0102, hide is 2 and expose is 1. Higher bits are dropped.
        const auto hide = static_cast<uint8_t>(options & 0xFF);
        const auto expose = static_cast<uint8_t>((options >> 8) & 0xFF);
        // The requester is identified to the manager by user id, so the contact object serves here
        // to translate the client's id.
        contacts.HandleContactRequest(contacts.GetGroups().FindGroup(groupId), zqapi::BindCompletion(completion, args),
                                      CContactCollection::UserIdOf(*c), answer, Text(localName), hide, expose);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqDelContact(_ZqAsyncArgs args, zq_contact_t contact, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqDelContact", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_ARGUMENT;
        const CContactPtr c = ContactOf(*manager, contact);
        // A missing contact is given kind 0 so that the test below refuses it along with the kinds
        // that cannot be deleted. This relies on 0 not being one of the three accepted kinds;
        // otherwise a null contact would reach DeleteContact.
        const int kind = c ? c->GetKind() : 0;
        if (kind != CContact::KindBuddy && kind != CContact::KindRobot && kind != CContact::KindChatFriend) {
            return ZQ_E_MISSING;
        }
        Contacts(*manager).DeleteContact(c, zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqSetContactInfo(_ZqAsyncArgs args, zq_contact_t contact, const _ZqContactSettings* settings,
                                        ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqSetContactInfo", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (settings == nullptr) return ZQ_E_MISSING;
        const CContactPtr c = ContactOf(*manager, contact);
        if (!c) return ZQ_E_MISSING;
        const std::wstring name = Text(settings->localName);
        zqbiz::TContactInfoUpdate update;
        // The position in this array is the index in update.permissions, from 0 for birthday to 7
        // for presence. Reordering the list would silently assign values to the wrong permission,
        // and a new field needs the array size and the loop bound changed as well.
        const int32_t values[8] = {settings->birthday, settings->phone,   settings->email,    settings->business,
                                   settings->ivr,      settings->contact, settings->identity, settings->presence};
        for (int i = 0; i < 8; ++i) update.permissions[i] = values[i];
        // This points at the local string above, which lives until the lambda returns. The name
        // must stay declared outside the update, and the pointer is not valid for use after
        // SetContactInfo has returned.
        update.localName = &name;
        update.flags = settings->flags;
        Contacts(*manager).SetContactInfo(c, update, zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqAddContactGroup(_ZqAsyncArgs args, const wchar_t* name, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqAddContactGroup", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::CContactManager& contacts = Contacts(*manager);
        const std::wstring text = Text(name);
        // Codes 1 to 3 go straight back to the client as the return value, and the completion is
        // not bound in that case.
        if (const int32_t refused = CheckGroupName(contacts, text)) return refused;
        contacts.AddContactGroup(text, zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqUpdateContactGroupName(_ZqAsyncArgs args, int32_t groupId, int32_t, const wchar_t* name,
                                                ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqUpdateContactGroupName", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::CContactManager& contacts = Contacts(*manager);
        const std::wstring text = Text(name);
        if (const int32_t refused = CheckGroupName(contacts, text)) return refused;
        // The name is judged before the group, so an empty name for an unknown group reports 2,
        // not 4. Code 4 continues the numbering of CheckGroupName, and ZqDelContactGroup adds 5.
        if (!contacts.GetGroups().FindGroup(groupId)) return 4;
        contacts.UpdateContactGroupName(groupId, text, zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqDelContactGroup(_ZqAsyncArgs args, int32_t groupId, int32_t, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqDelContactGroup", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::CContactManager& contacts = Contacts(*manager);
        const zqbiz::CContactGroupCollection& groups = contacts.GetGroups();
        const size_t count = groups.GetGroups().size();
        // Refuses to delete the last ordinary group, leaving the one with id -1 out of the count.
        // Groups {-1, 7} count 2 and are refused, {7} counts 1 and is refused, while {-1, 7, 8}
        // may lose one. The test comes before any look at groupId, so with one ordinary group left
        // even an unknown id is answered with 5.
        if ((groups.FindGroup(-1) && count == 2) || (!groups.FindGroup(-1) && count == 1)) return 5;
        contacts.DelContactGroup(groupId, zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqCopyContactToGroup(_ZqAsyncArgs args, zq_contact_t contact, int32_t groupId,
                                            ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqCopyContactToGroup", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const CContactPtr c = ContactOf(*manager, contact);
        if (!c) return ZQ_E_MISSING;
        // The contact is resolved here, but the group id is handed to the manager as given, so a
        // problem with the group does not show in this return value. The move and the removal
        // below work the same way.
        Contacts(*manager).CopyContactToGroup(groupId, zqapi::BindCompletion(completion, args), c);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqMoveContactToGroup(_ZqAsyncArgs args, zq_contact_t contact, int32_t fromGroup,
                                            int32_t toGroup, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqMoveContactToGroup", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const CContactPtr c = ContactOf(*manager, contact);
        if (!c) return ZQ_E_MISSING;
        // Source comes before target. Both are plain integers, so swapping them would compile and
        // move the contact the wrong way.
        Contacts(*manager).MoveContactToGroup(fromGroup, toGroup, zqapi::BindCompletion(completion, args), c);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqDeleteContactFromGroup(_ZqAsyncArgs args, zq_contact_t contact, int32_t groupId,
                                                ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqDeleteContactFromGroup", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const CContactPtr c = ContactOf(*manager, contact);
        if (!c) return ZQ_E_MISSING;
        Contacts(*manager).DeleteContactFromGroup(groupId, zqapi::BindCompletion(completion, args), c);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqBlockContact(_ZqAsyncArgs args, zq_contact_t contact, const wchar_t* localName,
                                      ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqBlockContact", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const CContactPtr c = ContactOf(*manager, contact);
        if (!c) return ZQ_E_MISSING;
        // Users cannot block themselves; the refusal code 1 is the same one ZqAddBuddy uses for
        // the user's own number.
        if (IsUser(*manager->GetUserManager().GetUser(), *c)) return 1;
        // Blocking goes by the contact's address text, while ZqUnblockContact goes by the user id
        // stored in the blacklist entry.
        Contacts(*manager).BlockContact(c->Uri().GetText(), Text(localName), zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqUnblockContact(_ZqAsyncArgs args, int32_t blacklistId, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqUnblockContact", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // The blacklist id is resolved to its entry first because the manager unblocks by user id.
        // An id that is no longer listed ends here with ZQ_E_MISSING.
        const zqbiz::CBlockContactPtr entry = Contacts(*manager).GetCollection().QueryBlocked(blacklistId);
        if (!entry) return ZQ_E_MISSING;
        Contacts(*manager).UnblockContact(entry->userId, zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqInviteUser(_ZqAsyncArgs args, const wchar_t* address, const wchar_t* text, int32_t kind,
                                    ZqReasonCompletion completion) {
    return CallExport<int32_t>(L"ZqInviteUser", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // The arguments are checked before the agent, so a bad kind or an empty address is
        // reported as ZQ_E_MISSING even when the agent is unknown too. The null test must precede
        // the read of the first character.
        if ((kind != 0 && kind != 1) || address == nullptr || address[0] == L'\0') return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const _ZqAsyncArgs request = args;
        // This completion also carries a reason, so it has its own handler with the same agent
        // check as in ZqAddBuddy. The code is delivered twice, in the arguments and in the reason
        // result.
        auto done = [completion, request](const zqbiz::TInviteResult& result) {
            if (completion == nullptr || !zqapi::AgentAlive(request.agent)) return;
            _ZqAsyncArgs out = request;
            out.result = result.code;
            zqapi::CCallbackScope scope;
            completion(out, _ZqReasonResult{result.code, result.reason});
        };
        const std::wstring description = Text(text);
        // Null text stays null, while empty text becomes a pointer to an empty string, so the
        // manager can tell "no description" from "empty description". The pointer refers to the
        // local string and is valid until this lambda returns.
        Contacts(*manager).InviteUser(address, text ? &description : nullptr, kind, done);
        return ZQ_OK;
    });
}

}  // extern "C"
