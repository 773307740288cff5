// CContactManager: the contact manager of one agent. The facade owns the eight signals through which the contact
// list reports changes (the event bridge connects to them) and forwards the operations the exported functions
// call; CContactManagerImpl holds the contact collection, the groups, the notice state and the contact-list
// requests of the service (a request frame that every member shares: event header, body under "args", result code
// from the outcome). Answers, notices and timers reach the implementation through the agent's session held
// weakly, so nothing of a deleted agent changes. Every operation with a completion calls it exactly once, after
// its changes and their signals. Host thread only; no locks.
#pragma once

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zqlib/biz/contact/ContactCollection.h"
#include "zqlib/biz/contact/ContactGroup.h"
#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/Permission.h"
#include "zqlib/protocol/qlp/QlpConnection.h"

namespace zqsys {
namespace xml {
class CXmlElement;
class CXmlNode;
}  // namespace xml
}  // namespace zqsys

namespace zqbiz {

class CContactManager;
class CMessage;

// How an outcome other than a final answer becomes a result code (base B): switch: time-out B + 2, anything
// else B + 1; range: negative B + 1, time-out or failure B + 2, above 2 B + 1; pair: time-out or failure B + 2,
// anything else B + 1.
enum class EContactOutcome { Switch, Range, Pair };

// One member of the contact-list request family.
struct TContactRequestKind {
    const wchar_t* event;   // the N header
    const wchar_t* method;  // the QLP method
    int32_t base;           // result base B
    EContactOutcome outcome;
};

inline constexpr TContactRequestKind kGetContactInfoV4Request{L"GetContactInfoV4", L"S", 30032000,
                                                              EContactOutcome::Switch};
inline constexpr TContactRequestKind kPresenceV4Request{L"PresenceV4", L"SUB", 30032000, EContactOutcome::Switch};
inline constexpr TContactRequestKind kAddBuddyV4Request{L"AddBuddyV4", L"S", 22562000, EContactOutcome::Range};
inline constexpr TContactRequestKind kAddChatFriendRequest{L"AddChatFriend", L"S", 22242000, EContactOutcome::Pair};
inline constexpr TContactRequestKind kDeleteBuddyV4Request{L"DeleteBuddyV4", L"S", 22322000, EContactOutcome::Range};
inline constexpr TContactRequestKind kDeleteChatFriendV4Request{L"DeleteChatFriendV4", L"S", 22342000,
                                                                EContactOutcome::Range};
inline constexpr TContactRequestKind kSetContactInfoV4Request{L"SetContactInfoV4", L"S", 22412000,
                                                              EContactOutcome::Switch};
inline constexpr TContactRequestKind kCreateBuddyListRequest{L"CreateBuddyList", L"S", 22212000,
                                                             EContactOutcome::Switch};
inline constexpr TContactRequestKind kDeleteBuddyListRequest{L"DeleteBuddyList", L"S", 22312000,
                                                             EContactOutcome::Switch};
inline constexpr TContactRequestKind kSetBuddyListInfoRequest{L"SetBuddyListInfo", L"S", 22422000,
                                                              EContactOutcome::Switch};
inline constexpr TContactRequestKind kAddToBlacklistRequest{L"AddToBlacklist", L"S", 22522000,
                                                            EContactOutcome::Switch};
inline constexpr TContactRequestKind kRemoveFromBlacklistV4Request{L"RemoveFromBlacklistV4", L"S", 22532000,
                                                                   EContactOutcome::Switch};
inline constexpr TContactRequestKind kHandleContactRequestV4Request{L"HandleContactRequestV4", L"S", 22542000,
                                                                    EContactOutcome::Switch};
inline constexpr TContactRequestKind kInviteUserV4Request{L"InviteUserV4", L"S", 22512000, EContactOutcome::Switch};

// The result code of an outcome: -1 for a final answer with status 200 (the member decides), B + status for
// another final answer, otherwise by the member's outcome pattern.
int32_t ContactOutcomeCode(const TContactRequestKind& kind, const zqprotocol::qlp::TUplinkQlpPackage& package);

// Payload of add-buddy-application.
struct TAddBuddyApplicationEventArgs {
    std::wstring sid;  // the number of the applicant's address
    std::wstring uri;
    int32_t contactId = 0;
    std::wstring desc;
    std::wstring time;
    int32_t addbuddyPhraseId = 0;
    uint8_t typeOne = 0;
};

// Payload of blacklist-changed: kind 1 added, 2 removed.
struct TBlacklistEventArgs {
    int32_t kind = 0;
    CBlockContactPtr entry;
};

// Per-buddy results of AddBuddyV4 by position: {code, reason}.
using AddBuddyResults = std::map<int32_t, std::pair<int32_t, int32_t>>;
using AddBuddyCompletion = boost::function<void(const AddBuddyResults&, const CAsyncResult&)>;

// The result of InviteUserV4.
struct TInviteResult {
    int32_t code = 0;
    int32_t reason = 0;
};
using InviteCompletion = boost::function<void(const TInviteResult&)>;

// What SetContactInfo changes: the eight permission values (birthday, phone, email, business, ivr, contact,
// identity, presence; -1 unset), the new local name (may be null) and flags (0x1 local name, 0x2 permissions).
struct TContactInfoUpdate {
    int32_t permissions[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    const std::wstring* localName = nullptr;
    int32_t flags = 0;
};

// Result codes of local refusals and of the contact operations.
enum : int32_t {
    DeleteBuddyListOnlyGroup = 22312055,
    DeleteBuddyListNotEmpty = 22312056,
    DeleteBuddyListBadAnswer = 22312058,
    CreateBuddyListBadAnswer = 22212054,
    HandleContactRequestNoUserId = 22542011,
};

// The permission text of a contact's permissions, and back.
std::wstring ContactPermissionToText(const CContactPermission& permission);
CContactPermission ContactPermissionFromText(const std::wstring& text);

class CContactManagerImpl : public biz_manager_impl_base<CContactManager> {
  public:
    using Bits = int32_t;

    // Start-up, notices and timers.
    void Initialize();
    void OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package);
    void OnPresenceTimer();
    void OnCacheTimer();
    void SetAllContactsOffline();

    // Lists and records.
    void ApplyRegisteredContactList(const zqsys::xml::CXmlElement* results);
    bool LoadCachedContacts();
    void LoadCachedContactsInfo();
    // Applies the contacts' records of a kind-5 cache text.
    void ApplyCachedContactsInfo(const std::wstring& text);
    void SyncBuddyLists(const zqsys::xml::CXmlElement* list);
    void SyncContacts(const zqsys::xml::CXmlElement* list);
    void ApplyListEntry(const zqsys::xml::CXmlElement* entry, CContactPtr contact);
    void ParseBlacklist(const zqsys::xml::CXmlElement* list);
    bool ParseAllowList(const zqsys::xml::CXmlElement* list);
    bool ApplyContactRecord(const zqsys::xml::CXmlElement* record, bool fromCache);
    std::wstring BuildContactListCache() const;
    std::wstring BuildContactsInfoCache() const;
    void SaveContactListCache();
    void SaveContactsInfoCache();
    void ResetChatStatistics(CContact& contact);
    void DropMissingGroupIds(CContact& contact);
    // Hands a contact whose portrait checksum changed to the portrait manager, which fetches the new image.
    void RequestPortrait(const CContactPtr& contact);

    // The request frame.
    using AnswerHandler = boost::function<void(CContactManagerImpl&, const zqprotocol::qlp::TUplinkQlpPackage&,
                                               int32_t code)>;
    void SendContactRequest(const TContactRequestKind& kind, const std::wstring& body, const AnswerHandler& handler);
    // Stores a received list version when it differs.
    void StoreListVersion(const zqsys::xml::CXmlElement* contacts, const wchar_t* attribute = L"version");

    // Requests of the family.
    void GetContactInfoV4(const AsyncCompletion& completion, const CContactPtr& contact);
    void SubscribePresenceV4(const AsyncCompletion& completion);
    void AddBuddyV4(const std::wstring& description, const AddBuddyCompletion& completion,
                    const std::vector<std::wstring>& uris, const std::vector<std::wstring>& localNames,
                    int32_t phraseId, int32_t buddyListId);
    void AddChatFriend(const std::wstring& uri, const AsyncCompletion& completion);
    void DeleteBuddyV4(const std::wstring& userId, const AsyncCompletion& completion);
    void DeleteChatFriendV4(const std::wstring& userId, const AsyncCompletion& completion);
    void AddToContactList(const CContactPtr& contact);
    void SetContactInfoV4(const CContact& edited, const AsyncCompletion& completion);
    void CopyContactToGroup(int32_t groupId, const AsyncCompletion& completion, const CContactPtr& contact);
    void MoveContactToGroup(int32_t from, int32_t to, const AsyncCompletion& completion, const CContactPtr& contact);
    void RemoveContactFromGroup(int32_t groupId, const AsyncCompletion& completion, const CContactPtr& contact);
    void CreateBuddyList(const std::wstring& name, const AsyncCompletion& completion);
    void DeleteBuddyList(int32_t groupId, const AsyncCompletion& completion);
    void SetBuddyListInfo(int32_t groupId, const std::wstring& name, const AsyncCompletion& completion);
    void AddToBlacklist(const std::wstring& uri, const std::wstring& localName, const AsyncCompletion& completion);
    void RemoveFromBlacklistV4(const std::wstring& userId, const AsyncCompletion& completion);
    void HandleContactRequestV4(const CContactGroupPtr& group, const AsyncCompletion& completion,
                                const std::wstring& userId, int32_t result, const std::wstring& localName,
                                uint8_t refuseAll, uint8_t expose);
    void InviteUserV4(const std::wstring& address, const std::wstring* description, int32_t addressKind,
                      const InviteCompletion& completion);
    std::shared_ptr<CContactPermission> GetContactPermission(const CContact& contact) const;

    // List-change notices and their helpers.
    void OnSyncUserInfo(const zqsys::xml::CXmlNode* notice);
    void MakeStranger(const CContactPtr& contact);
    void ResetDuzavizUzefile(const std::wstring& uri, CContact& contact);

    // Raises contacts-info-changed with one notice.
    void RaiseChanged(Bits bits, const CContactPtr& contact, bool notifyOnline = false);
    void RaiseChanged(const ContactInfoChanges& changes);
    bool IsSignedIn() const;
    // The history id of a record: MD5 of the text, the tick count and this agent's record counter.
    std::wstring NextHistoryId(const std::wstring& text, int64_t ticks);
    void SaveHistoryRecord(const CContactPtr& contact, bool incoming, int32_t kind, const std::wstring& extension);

    CContactCollection collection;
    CContactGroupCollection groups;
    std::wstring presenceVersion;
    bool listLoaded = false;
    // The cache files the list was last loaded from (user and digests); empty once the service sent the list.
    std::wstring loadedCacheStamp;
    // The subscription dialog: -1 while none is kept (every subscription is a new request).
    int32_t subscriptionCallId = -1;
    int32_t subscriptionCSeq = -1;
    int64_t subscriptionTime = 0;
    uint32_t presenceTimer = 0;
    uint32_t cacheTimer = 0;
    uint64_t historyCounter = 0;
    boost::signals2::scoped_connection requestLink;

  private:
    Bits ApplyPresenceEntry(const zqsys::xml::CXmlElement* entry, const CContactPtr& contact);
    bool NotifyOnline(const CContact& contact) const;
    void OnContactEvent(const zqsys::xml::CXmlNode* document);
    void OnPresenceEvent(const zqsys::xml::CXmlNode* document);
    void ParseContactListNode(const zqsys::xml::CXmlElement* list);
    void DoReceiveDeleteBuddy(const std::wstring& userId);
    void DoReceiveAddBuddy(const zqsys::xml::CXmlElement* entry, const std::wstring& userId);
    void DoReceiveUpdateBuddy(const zqsys::xml::CXmlElement* entry, const std::wstring& userId);
    std::pair<int32_t, int32_t> EvaluateAddedBuddy(const zqsys::xml::CXmlElement* buddy);
};

class CContactManager : public biz_manager_base<CContactManager, CContactManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    void Initialize() { m_impl->Initialize(); }

    // Sign-in's calls.
    void ApplyRegisteredContactList(const zqsys::xml::CXmlElement* results) {
        m_impl->ApplyRegisteredContactList(results);
    }
    bool LoadCachedContacts() { return m_impl->LoadCachedContacts(); }
    void SaveContactsInfoCache() { m_impl->SaveContactsInfoCache(); }
    void SetAllContactsOffline() { m_impl->SetAllContactsOffline(); }
    // Subscribes to the presence of the user's contacts and the user's own status: 0, 30032001 (not sent),
    // 30032002 (time-out) or 30032000 + status. Every call sends a new subscription.
    void SubscribePresenceV4(const AsyncCompletion& completion) { m_impl->SubscribePresenceV4(completion); }
    // The subscription body for the client edition.
    static std::wstring BuildPresenceSubscription(uint8_t clientEdition);

    CContactCollection& GetCollection() { return m_impl->collection; }
    CContactGroupCollection& GetGroups() { return m_impl->groups; }

    // Operations of the exported functions.
    void GetContactInfo(const CContactPtr& contact, const AsyncCompletion& completion) {
        m_impl->GetContactInfoV4(completion, contact);
    }
    void AddBuddy(const std::wstring& description, const std::vector<std::wstring>& uris,
                  const std::vector<std::wstring>& localNames, int32_t phraseId, int32_t buddyListId,
                  const AddBuddyCompletion& completion) {
        m_impl->AddBuddyV4(description, completion, uris, localNames, phraseId, buddyListId);
    }
    // Buddies and robots through DeleteBuddyV4, chat friends through DeleteChatFriendV4; any other contact is
    // refused locally with 22322001.
    void DeleteContact(const CContactPtr& contact, const AsyncCompletion& completion);
    void SetContactInfo(const CContactPtr& contact, const TContactInfoUpdate& update, const AsyncCompletion& completion);
    void AddContactGroup(const std::wstring& name, const AsyncCompletion& completion) {
        m_impl->CreateBuddyList(name, completion);
    }
    void UpdateContactGroupName(int32_t groupId, const std::wstring& name, const AsyncCompletion& completion) {
        m_impl->SetBuddyListInfo(groupId, name, completion);
    }
    void DelContactGroup(int32_t groupId, const AsyncCompletion& completion) {
        m_impl->DeleteBuddyList(groupId, completion);
    }
    void CopyContactToGroup(int32_t groupId, const AsyncCompletion& completion, const CContactPtr& contact) {
        m_impl->CopyContactToGroup(groupId, completion, contact);
    }
    void MoveContactToGroup(int32_t from, int32_t to, const AsyncCompletion& completion, const CContactPtr& contact) {
        m_impl->MoveContactToGroup(from, to, completion, contact);
    }
    void DeleteContactFromGroup(int32_t groupId, const AsyncCompletion& completion, const CContactPtr& contact) {
        m_impl->RemoveContactFromGroup(groupId, completion, contact);
    }
    void BlockContact(const std::wstring& uri, const std::wstring& localName, const AsyncCompletion& completion) {
        m_impl->AddToBlacklist(uri, localName, completion);
    }
    void UnblockContact(const std::wstring& userId, const AsyncCompletion& completion) {
        m_impl->RemoveFromBlacklistV4(userId, completion);
    }
    void HandleContactRequest(const CContactGroupPtr& group, const AsyncCompletion& completion,
                              const std::wstring& userId, int32_t result, const std::wstring& localName,
                              uint8_t refuseAll, uint8_t expose) {
        m_impl->HandleContactRequestV4(group, completion, userId, result, localName, refuseAll, expose);
    }
    void InviteUser(const std::wstring& address, const std::wstring* description, int32_t addressKind,
                    const InviteCompletion& completion) {
        m_impl->InviteUserV4(address, description, addressKind, completion);
    }
    std::shared_ptr<CContactPermission> GetContactPermission(const CContact& contact) const {
        return m_impl->GetContactPermission(contact);
    }

    // The signals, in this order.
    boost::signals2::signal<void(const TAddBuddyApplicationEventArgs&)> OnAddBuddyApplication;
    boost::signals2::signal<void(int32_t)> OnContactAdded;
    boost::signals2::signal<void(int32_t)> OnContactRemoved;
    boost::signals2::signal<void(const TBlacklistEventArgs&)> OnBlacklistChanged;
    boost::signals2::signal<void(const ContactInfoChanges&)> OnContactsInfoChanged;
    boost::signals2::signal<void(const CContactGroupPtr&)> OnGroupAdded;
    boost::signals2::signal<void(const CContactGroupPtr&)> OnGroupRemoved;
    boost::signals2::signal<void(const CContactGroupPtr&)> OnGroupNameChanged;
};

}  // namespace zqbiz
