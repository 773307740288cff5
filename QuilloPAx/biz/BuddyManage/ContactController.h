// CContactController: the one UI-side cache of the contact list. Load (at login) reads the groups and contacts
// from the core; the core bridge hands it the contact events (added or removed, data changed, group changed),
// which it applies and reports to the trees as change records; Clear (at logout) empties it and stops its timers.
// It also decides each contact's status, order and online state. Two one-shot timers follow a load: 40 s after
// the groups load it starts flagging contacts that come online (so the presence flood after login raises no
// notices), and 5 s after the contacts load it asks the core again about contacts not yet confirmed.
// UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/BaseController.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"

#include <zqlib/ZqContacts.h>
#include <zqlib/ZqEvents.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CContactController : public CBaseController {
public:
    // The fixed groups, in this order.
    static constexpr int kFixedGroups = 2;
    // The delays of the timers a load starts.
    static constexpr unsigned kNoticesArmDelayMs = 40000;
    static constexpr unsigned kRefreshDelayMs = 5000;
    // The core's change bits of event slot 4 that the controller reads.
    static constexpr int32_t kCoreContactDataChanged = 0x1;
    static constexpr int32_t kCoreRelationChanged = 0x200;
    // The pop-up notices of a pending contact's answer.
    static constexpr int kNoticeAccepted = 1002;
    static constexpr int kNoticeRefused = 1003;

    // The process's controller, made on first use and kept for the life of the process.
    static CContactController& Instance();

    // Tests make their own.
    CContactController() = default;
    ~CContactController() override;

    std::wstring GetStatusText(const TBaseContactData& item, int32_t& code) const override;
    int GetFixedGroupCount() const override { return kFixedGroups; }
    int LoadGroups() override;
    int LoadContacts() override;
    ContactOrder GetContactOrder() const override;
    GroupOrder GetGroupOrder() const override;
    bool IsOnline(const TBaseContactData& item) const override;

    // Also stops both timers and empties the refresh list, so nothing of this login reaches the next one.
    void Clear() override;

    // The contact of that id as a contact item; empty when the cache does not hold it.
    std::shared_ptr<TContactInfo> FindContactInfo(int32_t id) const;
    // The status text and code of a contact by id (code kNoStatus and no text when the cache does not hold it).
    std::wstring GetContactStatus(int32_t id, int32_t& code) const;
    // The first contact in id order whose mobile number (byServiceNo false) or service number (true) is the
    // text; -1 when none, and for an empty text.
    int32_t FindContactByText(const std::wstring& text, bool byServiceNo) const;

    // A contact not on the list: not held, first group the strangers, or pending or refused.
    bool IsStranger(int32_t id) const;
    // A buddy known by mobile number only (kind 2, no messaging, a mobile number).
    bool IsMobileOnlyContact(int32_t id) const;
    // Kind 5, or basic presence 499: no files and no portrait in chats.
    bool IsContactState5Or499(int32_t id) const;
    bool IsBlocked(const TBaseContactData& item) const { return item.IsBlocked() != 0; }

    // The core's events (slots 3, 4 and 12): a contact added (kind 1) or removed (2); contacts whose data or
    // relation changed; a group added (1), removed (2) or renamed (3).
    void OnContactChanged(int32_t contactId, int32_t kind);
    void UpdateContactList(int32_t count, const _ZqContactsInfoItem* items);
    void OnContactGroupChanged(const _ZqContactGroupChangedArgs& args);

    // Files a contact from a core record: a new item, or the held item of that id updated in place. Either way
    // the item is in the member lists of its groups afterwards.
    std::shared_ptr<TContactInfo> AddContact(const _ZqContactCatalog& record);
    void RemoveContact(int32_t id);
    // The groups of a contact: the strangers for a chat friend, else its held groups, else the ungrouped.
    void AddToGroups(const std::shared_ptr<TContactInfo>& item);
    // Whether the item counted as online in its groups.
    bool RemoveFromGroups(const TContactInfo& item);
    // Re-reads one contact from the core and re-sorts it; queues its change (the caller fires).
    void UpdateContact(int32_t id);
    // Asks the core again about every contact of the refresh list, then empties it.
    void RefreshContact();
    void CreateDefaultGroups();
    // The pop-up notice of a pending contact's answer (kNoticeAccepted, kNoticeRefused).
    void NotifyRelationChange(int noticeKind, const _ZqContactCatalog& record);

    // State the tests read.
    bool NoticesArmed() const { return m_noticesArmed; }
    const std::vector<int32_t>& RefreshList() const { return m_refreshList; }

private:
    void KillTimers();

    bool m_noticesArmed = false;
    std::vector<int32_t> m_refreshList;
    unsigned m_noticesTimer = 0;
    unsigned m_refreshTimer = 0;
};
