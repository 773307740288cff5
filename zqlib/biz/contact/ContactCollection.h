// CContactCollection: one agent's contact list in memory: the contacts (buddies, mobile buddies, chat friends,
// robots), the strangers met in conversations, the blacklist and the allow list, with the numeric ids the host
// knows them by. Contact ids start at 4097 and blacklist ids at 8193; both counters only grow, so an id is never
// reused while the agent lives, and a stranger that becomes a contact keeps its id. Look-ups by an empty key find
// nothing, and no empty number is ever a key, so an address that does not parse matches nobody.
// The collection does no I/O and raises no signals; the contact manager does. Host thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zqlib/biz/entity/BizVersion.h"
#include "zqlib/biz/entity/Contact.h"

namespace zqbiz {

// One blacklist entry.
class CBlockContact {
  public:
    CContactPtr contact;  // the contact of the list with the same user id, if any
    int32_t id = 0;
    std::wstring uri;
    std::wstring userId;
    std::wstring localName;
};
using CBlockContactPtr = std::shared_ptr<CBlockContact>;

// Change bits of CContactInfoChanged (the host reads the same bits).
enum EContactChange : int32_t {
    ContactChangeDisplay = 0x1,
    ContactChangePortrait = 0x2,
    ContactChangePermission = 0x10,
    ContactChangeSh = 0x20,
    ContactChangeMultiClient = 0x40,
    ContactChangePcGame = 0x80,
    ContactChangePcMusic = 0x100,
    ContactChangeRelation = 0x200,
    ContactChangeProfile = 0x400,
};

// One change notice of contacts-info-changed.
class CContactInfoChanged {
  public:
    CContactInfoChanged(int32_t m, CContactPtr c, bool online) : mask(m), contact(std::move(c)), notifyOnline(online) {}
    int32_t mask = 0;
    CContactPtr contact;
    uint8_t notifyOnline = 0;
};
using CContactInfoChangedPtr = std::shared_ptr<CContactInfoChanged>;
using ContactInfoChanges = std::vector<CContactInfoChangedPtr>;

class CContactCollection : public CBizVersion {
  public:
    // The user id a look-up by user id compares: the user-id field, or the address's number without one.
    static std::wstring UserIdOf(const CContact& contact) { return contact.GetIdNumber(); }
    // The service number: the sid of a plain tel address, else the address's number.
    static std::wstring ServiceNumberOf(const CContact& contact);

    // Gives a contact without id the next one; enters it in the vector and the maps.
    void AddContact(const CContactPtr& contact);
    void RemoveContact(const CContactPtr& contact);
    bool RemovePendingContact(const CContactPtr& contact);
    bool IsContact(const CParticipant& participant) const;
    void RenameContactUri(const std::wstring& oldText, const std::wstring& newText);

    CContactPtr FindContactByUri(const std::wstring& text) const;
    CContactPtr FindContactBySid(const std::wstring& number) const;
    CContactPtr FindContactByMobileNo(const std::wstring& number) const;
    CContactPtr FindContactByUserId(const std::wstring& text) const;
    CContactPtr FindContactByUserIdField(const std::wstring& text) const;
    // FindContactByUserId for many ids in a row (the entries of one presence notice): from the second look-up on,
    // the ids are found through an index of the list made once, instead of a walk of the list each. A hit is
    // checked against the contact's place and current id, and anything else walks the list, so changes made
    // between look-ups (a new address, contacts added or removed) find what FindContactByUserId would.
    class CUserIdLookup {
      public:
        explicit CUserIdLookup(const CContactCollection& collection) : m_collection(collection) {}
        CContactPtr Find(const std::wstring& text);

      private:
        const CContactCollection& m_collection;
        bool m_first = true;
        bool m_indexed = false;
        std::unordered_map<std::wstring, size_t> m_places;  // id -> place in the contacts vector
    };
    // Contacts and strangers by numeric id; empty once the contact is gone.
    CContactPtr GetContact(int32_t id) const;

    CContactPtr FindStranger(const std::wstring& uri) const;
    CContactPtr FindStrangerByUserId(const std::wstring& userId) const;
    CContactPtr CreateStranger(const std::wstring& uri);
    void AddStranger(const CContactPtr& contact);
    void RemoveStranger(const std::wstring& uri);
    // The contact or stranger an address from the service names; a new stranger when nobody matches (an empty
    // address gives none).
    CContactPtr FindOrCreateContact(const std::wstring& uri);

    bool IsBlockedUri(const std::wstring& uri) const;
    bool IsBlocked(const CParticipant& participant) const { return IsBlockedUri(participant.Uri().GetText()); }
    CBlockContactPtr FindBlockedByUserId(const std::wstring& userId) const;
    CBlockContactPtr FindBlockedByUri(const std::wstring& uri) const;
    CBlockContactPtr QueryBlocked(int32_t id) const;
    CBlockContactPtr RemoveBlockedByUserId(const std::wstring& userId);
    // Appends an entry with the next blacklist id and links its contact.
    void AddBlocked(const CBlockContactPtr& entry);
    // Empties the blacklist vector and its id map (ids are not reused).
    void ClearBlacklist();

    const std::vector<CContactPtr>& GetContacts() const { return m_contacts; }
    const std::vector<CBlockContactPtr>& GetBlacklist() const { return m_blacklist; }
    const std::map<std::wstring, CContactPtr>& GetStrangers() const { return m_strangers; }
    std::vector<std::shared_ptr<std::wstring>>& AllowList() { return m_allowList; }
    const std::vector<std::shared_ptr<std::wstring>>& GetAllowList() const { return m_allowList; }
    int32_t GetLastContactId() const { return m_lastContactId; }
    int32_t GetLastBlacklistId() const { return m_lastBlacklistId; }

  private:
    std::vector<CBlockContactPtr> m_blacklist;
    std::vector<CContactPtr> m_contacts;
    std::vector<CContactPtr> m_pending;  // nothing puts contacts here
    std::vector<std::shared_ptr<std::wstring>> m_allowList;
    std::map<std::wstring, CContactPtr> m_strangers;
    int32_t m_lastContactId = 4096;
    int32_t m_lastBlacklistId = 8192;
    std::map<int32_t, std::weak_ptr<CBlockContact>> m_blacklistById;
    std::map<int32_t, std::weak_ptr<CContact>> m_contactsById;
    std::map<std::wstring, std::weak_ptr<CContact>> m_byUri;
    std::map<std::wstring, std::weak_ptr<CContact>> m_byNumber;
};

}  // namespace zqbiz
