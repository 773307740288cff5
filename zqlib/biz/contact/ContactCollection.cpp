/*
 * Owns the contacts in a vector and the strangers in a map by address, and answers look-ups over
 * both. Weak maps by address, number and id point into the same objects without keeping them
 * alive. AddContact, RemoveContact and RenameContactUri keep the address and number maps in step
 * with the vector, so an address change on a listed contact has to go through RenameContactUri as
 * well. FindOrCreateContact ties the searches together, going from the listed contacts to the
 * strangers and creating one as a last resort. The blacklist follows the same pattern, with a
 * vector that owns and a weak map by id.
 */
#include "zqlib/biz/contact/ContactCollection.h"

#include <algorithm>

namespace zqbiz {

namespace {

// A key that is not in the map and an entry whose contact has been destroyed both give an empty
// pointer, so callers that must tell them apart check the map themselves.
CContactPtr LockIn(const std::map<std::wstring, std::weak_ptr<CContact>>& map, const std::wstring& key) {
    if (key.empty()) return {};
    const auto it = map.find(key);
    return it == map.end() ? CContactPtr() : it->second.lock();
}

// Walks in list order, so among several matches the contact added first wins. The entries are
// dereferenced unchecked, which relies on AddContact turning null away.
template <typename Pred>
CContactPtr FirstOf(const std::vector<CContactPtr>& contacts, Pred pred) {
    for (const CContactPtr& contact : contacts) {
        if (pred(*contact)) return contact;
    }
    return {};
}

// The walk follows the map's order, sorted by address text, so among several matches it is not the
// oldest stranger that wins.
template <typename Pred>
CContactPtr FirstStranger(const std::map<std::wstring, CContactPtr>& strangers, Pred pred) {
    for (const auto& entry : strangers) {
        if (pred(*entry.second)) return entry.second;
    }
    return {};
}

}  // namespace

std::wstring CContactCollection::ServiceNumberOf(const CContact& contact) {
    return contact.Uri().GetType() == COvtUri::TypeTel ? contact.GetSid() : contact.Uri().GetNumber();
}

void CContactCollection::AddContact(const CContactPtr& contact) {
    if (!contact) return;
    // Only an id of 0 is replaced. A former stranger arrives with its id and keeps it.
    if (contact->m_contactId == 0) contact->m_contactId = ++m_lastContactId;
    m_contacts.push_back(contact);
    const std::wstring& text = contact->Uri().GetText();
    // emplace does not overwrite: if two contacts share an address or number, the maps keep
    // pointing to the one added first, while the vector holds both.
    if (!text.empty()) m_byUri.emplace(text, contact);
    const std::wstring& number = contact->Uri().GetNumber();
    if (!number.empty()) m_byNumber.emplace(number, contact);
    m_contactsById.emplace(contact->m_contactId, contact);
}

void CContactCollection::RemoveContact(const CContactPtr& contact) {
    if (!contact) return;
    // Copies, not references: erasing from the vector may release the last owner of the contact,
    // and the maps are still to be cleaned by these texts. The id map is left alone so that a
    // contact living on as a stranger can still be found by id.
    const std::wstring text = contact->Uri().GetText();
    const std::wstring number = contact->Uri().GetNumber();
    const auto it = std::find_if(m_contacts.begin(), m_contacts.end(),
                                 [&](const CContactPtr& c) { return c->Uri().GetText() == text; });
    if (it != m_contacts.end()) m_contacts.erase(it);
    m_byUri.erase(text);
    if (!number.empty()) m_byNumber.erase(number);
}

bool CContactCollection::RemovePendingContact(const CContactPtr& contact) {
    if (!contact) return false;
    const auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](const CContactPtr& c) {
        return c->Uri().GetText() == contact->Uri().GetText();
    });
    if (it == m_pending.end()) return false;
    m_pending.erase(it);
    return true;
}

// Goes by address alone, so a different participant object with a listed address counts as a
// contact too.
bool CContactCollection::IsContact(const CParticipant& participant) const {
    const std::wstring& text = participant.Uri().GetText();
    return !text.empty() && m_byUri.count(text) != 0;
}

// Moves only the map entries; the contact's own address is the caller's to set, after this call if
// the old text is read from it. The address and number maps are handled separately, as either may
// lack an entry.
void CContactCollection::RenameContactUri(const std::wstring& oldText, const std::wstring& newText) {
    const auto uri = m_byUri.find(oldText);
    if (uri != m_byUri.end() && !newText.empty()) {
        std::weak_ptr<CContact> entry = uri->second;
        m_byUri.erase(uri);
        m_byUri[newText] = entry;
    }
    const std::wstring oldNumber = COvtUri(oldText).GetNumber();
    const std::wstring newNumber = COvtUri(newText).GetNumber();
    const auto number = oldNumber.empty() ? m_byNumber.end() : m_byNumber.find(oldNumber);
    if (number != m_byNumber.end()) {
        std::weak_ptr<CContact> entry = number->second;
        m_byNumber.erase(number);
        // An address without a number gives up the number entry, which keeps the empty string from
        // becoming a key.
        if (!newNumber.empty()) m_byNumber[newNumber] = entry;
    }
}

CContactPtr CContactCollection::FindContactByUri(const std::wstring& text) const {
    if (text.empty()) return {};
    if (CContactPtr contact = LockIn(m_byUri, text)) return contact;
    // When the address is known but its contact is gone, the search stops here. Falling through to
    // the number could return a different person.
    if (m_byUri.count(text)) return {};
    return LockIn(m_byNumber, COvtUri(text).GetNumber());
}

CContactPtr CContactCollection::FindContactBySid(const std::wstring& number) const {
    if (number.empty()) return {};
    return FirstOf(m_contacts, [&](const CContact& c) { return ServiceNumberOf(c) == number; });
}

CContactPtr CContactCollection::FindContactByMobileNo(const std::wstring& number) const {
    if (number.empty()) return {};
    return FirstOf(m_contacts, [&](const CContact& c) { return c.GetMobileNo() == number; });
}

namespace {
// The id a contact is found by: the user-id field, or the address's number without one.
const std::wstring& UserIdKey(const CContact& c) {
    return c.GetUserId().empty() ? c.Uri().GetNumber() : c.GetUserId();
}
}  // namespace

CContactPtr CContactCollection::FindContactByUserId(const std::wstring& text) const {
    if (text.empty()) return {};
    return FirstOf(m_contacts, [&](const CContact& c) { return UserIdKey(c) == text; });
}

CContactPtr CContactCollection::CUserIdLookup::Find(const std::wstring& text) {
    if (text.empty()) return {};
    const std::vector<CContactPtr>& contacts = m_collection.m_contacts;
    if (m_first) {
        // A single look-up costs one walk either way.
        m_first = false;
        return m_collection.FindContactByUserId(text);
    }
    if (!m_indexed) {
        m_indexed = true;
        m_places.reserve(contacts.size());
        for (size_t i = 0; i < contacts.size(); ++i) {
            const std::wstring& key = UserIdKey(*contacts[i]);
            if (!key.empty()) m_places.emplace(key, i);  // the first of equal ids, as the walk finds it
        }
    }
    const auto it = m_places.find(text);
    // Places may be stale, because the index is built once and not updated. If the contact at
    // place 0 is removed, the one from place 3 moves to 2; the bounds and key checks then reject
    // place 3, and the full walk below finds the contact.
    if (it != m_places.end() && it->second < contacts.size() && UserIdKey(*contacts[it->second]) == text) {
        return contacts[it->second];
    }
    return m_collection.FindContactByUserId(text);
}

// Compares the field only. A contact without a user id is not found by its address's number, as it
// would be with FindContactByUserId.
CContactPtr CContactCollection::FindContactByUserIdField(const std::wstring& text) const {
    if (text.empty()) return {};
    return FirstOf(m_contacts, [&](const CContact& c) { return c.GetUserId() == text; });
}

CContactPtr CContactCollection::GetContact(int32_t id) const {
    const auto it = m_contactsById.find(id);
    // Removal leaves entries in this map, so the lock decides: it gives nothing once no owner is
    // left.
    return it == m_contactsById.end() ? CContactPtr() : it->second.lock();
}

CContactPtr CContactCollection::FindStranger(const std::wstring& uri) const {
    const auto it = uri.empty() ? m_strangers.end() : m_strangers.find(uri);
    return it == m_strangers.end() ? CContactPtr() : it->second;
}

CContactPtr CContactCollection::FindStrangerByUserId(const std::wstring& userId) const {
    if (userId.empty()) return {};
    return FirstStranger(m_strangers, [&](const CContact& c) { return c.GetUserId() == userId; });
}

// Expects that no stranger is stored under this address. emplace would keep the older entry, and
// the new contact would then be owned by the caller alone. FindOrCreateContact checks this before
// it calls.
CContactPtr CContactCollection::CreateStranger(const std::wstring& uri) {
    auto contact = std::make_shared<CContact>();
    contact->SetUri(uri);
    contact->SetKind(CContact::KindStranger);
    const COvtUri& parsed = contact->Uri();
    if (parsed.GetType() == COvtUri::TypeTel) {
        contact->SetMobileNo(parsed.GetNumber());
    } else if (parsed.GetType() == COvtUri::SipMask || parsed.GetType() == COvtUri::TypeSip) {
        contact->SetSid(parsed.GetNumber());
    }
    contact->m_contactId = ++m_lastContactId;
    m_contactsById.emplace(contact->m_contactId, contact);
    m_strangers.emplace(uri, contact);
    return contact;
}

void CContactCollection::AddStranger(const CContactPtr& contact) {
    if (!contact) return;
    contact->SetKind(CContact::KindStranger);
    m_strangers.emplace(contact->Uri().GetText(), contact);
    if (contact->m_contactId != 0) m_contactsById.emplace(contact->m_contactId, contact);
}

void CContactCollection::RemoveStranger(const std::wstring& uri) { m_strangers.erase(uri); }

// Tries the strictest match first and contacts before strangers, so a known person is not
// duplicated when the service uses another form of address. A tel address with number 123, for
// instance, finds a contact whose mobile number is 123 even if that contact is listed under a sip
// address.
CContactPtr CContactCollection::FindOrCreateContact(const std::wstring& uri) {
    if (uri.empty()) return {};
    const COvtUri parsed(uri);
    const std::wstring& number = parsed.GetNumber();
    const int32_t type = parsed.GetType();
    const bool sip = type == COvtUri::TypeSip || type == COvtUri::SipMask;
    const bool tel = type == COvtUri::TypeTel;
    if (CContactPtr contact = FindContactByUri(uri)) return contact;
    if (sip) {
        if (CContactPtr contact = FindContactBySid(number)) return contact;
    } else if (tel) {
        if (CContactPtr contact = FindContactByMobileNo(number)) return contact;
    }
    if (!number.empty()) {
        // The last chance among the contacts ignores the address type and compares numbers only,
        // before the strangers are considered.
        if (CContactPtr contact = FirstOf(m_contacts, [&](const CContact& c) { return c.Uri().GetNumber() == number; })) {
            return contact;
        }
        if (sip) {
            if (CContactPtr s = FirstStranger(m_strangers, [&](const CContact& c) { return ServiceNumberOf(c) == number; })) {
                return s;
            }
        } else if (tel) {
            if (CContactPtr s = FirstStranger(m_strangers, [&](const CContact& c) { return c.GetMobileNo() == number; })) {
                return s;
            }
        }
    }
    // The exact address comes after the type-specific stranger search, so a stranger matched by
    // service or mobile number is preferred to one stored under this very text.
    if (CContactPtr stranger = FindStranger(uri)) return stranger;
    if (!number.empty()) {
        if (CContactPtr s = FirstStranger(m_strangers, [&](const CContact& c) { return c.Uri().GetNumber() == number; })) {
            return s;
        }
    }
    return CreateStranger(uri);
}

bool CContactCollection::IsBlockedUri(const std::wstring& uri) const { return FindBlockedByUri(uri) != nullptr; }

CBlockContactPtr CContactCollection::FindBlockedByUserId(const std::wstring& userId) const {
    if (userId.empty()) return {};
    for (const CBlockContactPtr& entry : m_blacklist) {
        if (entry->userId == userId) return entry;
    }
    return {};
}

// Compares the whole address text, with no fallback to the number, so another form of the same
// address is not recognised as blocked.
CBlockContactPtr CContactCollection::FindBlockedByUri(const std::wstring& uri) const {
    if (uri.empty()) return {};
    for (const CBlockContactPtr& entry : m_blacklist) {
        if (entry->uri == uri) return entry;
    }
    return {};
}

CBlockContactPtr CContactCollection::QueryBlocked(int32_t id) const {
    const auto it = m_blacklistById.find(id);
    return it == m_blacklistById.end() ? CBlockContactPtr() : it->second.lock();
}

CBlockContactPtr CContactCollection::RemoveBlockedByUserId(const std::wstring& userId) {
    CBlockContactPtr entry = FindBlockedByUserId(userId);
    if (!entry) return {};
    // Unlinks the listed contact, if there is one, so that it no longer carries the id of an entry
    // that is about to go.
    if (CContactPtr contact = FindContactByUserId(userId)) contact->m_blacklistId = 0;
    // The entry was just taken from this vector, so the search cannot miss and erase gets a valid
    // position.
    m_blacklist.erase(std::find(m_blacklist.begin(), m_blacklist.end(), entry));
    m_blacklistById.erase(entry->id);
    return entry;
}

// The entry must not be null. An id it already carries is overwritten, and the linked contact
// receives the new one so the two agree.
void CContactCollection::AddBlocked(const CBlockContactPtr& entry) {
    entry->id = ++m_lastBlacklistId;
    if (entry->contact) entry->contact->m_blacklistId = entry->id;
    m_blacklist.push_back(entry);
    m_blacklistById.emplace(entry->id, entry);
}

void CContactCollection::ClearBlacklist() {
    m_blacklist.clear();
    m_blacklistById.clear();
}

}  // namespace zqbiz
