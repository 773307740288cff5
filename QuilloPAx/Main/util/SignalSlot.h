// CSignalSlot: the signal hub at the base of the data controllers. Views subscribe to batches of change records
// (ConnectChange, ConnectChangeEx) and to the records of one group (ConnectEvent, ConnectEventEx); Fire and
// FireGroupChanges deliver a batch to the batch slots and then record by record to the per-group slots. Each hub
// fans out through its own maps. A batch fired from inside a delivery of the same hub is queued and delivered
// after the running one. UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

// The change records the controllers hand to their views: kind 0 added, 1 removed, 2 changed; the contact's or
// group's id (0 in a reset record); the change mask (-1 everything).
struct IContactSubscriber {
    struct contact_chg {
        int32_t kind = 0;
        int32_t id = 0;
        int32_t mask = 0;
    };
    struct group_chg {
        int32_t kind = 0;
        int32_t id = 0;
        int32_t mask = 0;
    };
    virtual ~IContactSubscriber() = default;
};

class CSignalSlot {
public:
    using ContactChanges = std::vector<IContactSubscriber::contact_chg>;
    using GroupChanges = std::vector<IContactSubscriber::group_chg>;
    using ContactSignal = boost::signals2::signal<void(ContactChanges)>;
    using GroupSignal = boost::signals2::signal<void(GroupChanges)>;
    using KeyedContactSignal = boost::signals2::signal<void(int, ContactChanges)>;
    using KeyedGroupSignal = boost::signals2::signal<void(int, GroupChanges)>;

    // Batches fired from inside a delivery wait here; more than this many are dropped (and logged).
    static constexpr size_t kMaxQueuedBatches = 1000;

    CSignalSlot() = default;
    virtual ~CSignalSlot();
    CSignalSlot(const CSignalSlot&) = delete;
    CSignalSlot& operator=(const CSignalSlot&) = delete;

    // Per-group contact slot: receives (group key, one record) for every contact record of that group.
    virtual boost::signals2::connection ConnectEvent(int id, const KeyedContactSignal::slot_type& slot);
    // Batch slot for contact records; Reset cuts it.
    virtual boost::signals2::connection ConnectChange(const ContactSignal::slot_type& slot);
    // Per-group group slot: receives (group id, one record) for every record of that group.
    virtual boost::signals2::connection ConnectEventEx(int id, const KeyedGroupSignal::slot_type& slot);
    // Batch slot for group records.
    virtual boost::signals2::connection ConnectChangeEx(const GroupSignal::slot_type& slot);

    // Per-key contact slot: receives (key, one record) for every record whose first field is the key.
    boost::signals2::connection ConnectKeyedContact(int key, const KeyedContactSignal::slot_type& slot);

    // False for an empty batch; true when delivered or queued behind the running delivery.
    bool Fire(ContactChanges changes);
    bool FireGroupChanges(GroupChanges changes);

    // Forgets queued batches, the per-key contact slots and the per-group group slots, and cuts the batch slots of
    // ConnectChange. The per-group contact slots stay.
    void Reset();

protected:
    // The group a contact record belongs to, for the per-group fan-out; the controllers know it.
    virtual int GroupKeyOf(const IContactSubscriber::contact_chg& change) const;

private:
    using Batch = std::variant<ContactChanges, GroupChanges>;
    bool FireBatch(Batch batch);
    void Deliver(const ContactChanges& changes);
    void Deliver(const GroupChanges& changes);
    bool Enqueue(Batch batch);

    ContactSignal m_contactChange;
    GroupSignal m_groupChange;
    std::map<int, std::shared_ptr<KeyedContactSignal>> m_keyedContacts;
    std::map<int, std::shared_ptr<KeyedGroupSignal>> m_groupGroups;
    std::map<int, std::shared_ptr<KeyedContactSignal>> m_groupContacts;
    bool m_firing = false;
    std::deque<Batch> m_queued;
    std::vector<boost::signals2::connection> m_changeConnections;
};

// One-shot timers: run a callable once, after the delay, from the UI thread's message loop. Elsewhere refused
// (0, logged). A callable that throws is logged.
unsigned StartOneShotTimer(unsigned delayMs, std::function<void()> callable);
// Cancels a timer that has not run yet and forgets its callable.
void KillOneShotTimer(unsigned id);
