/*
 * Delivers batches of change records to a hub's subscribers, and runs delayed callables once. Fire
 * and FireGroupChanges end in FireBatch, which delivers at once or, when m_firing shows a delivery
 * is running, leaves the batch in m_queued for that outer loop. Deliver calls the whole-batch
 * signal, then FanOut looks up a signal by key for each record. The timers keep their own table,
 * apart from the hubs.
 */
#include "QuilloPAx/Main/util/SignalSlot.h"

#include <windows.h>

#include <exception>
#include <utility>

#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/HostThread.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace {

// A new key starts as an empty pointer, so its first connection makes the signal.
template <class Map, class Slot>
boost::signals2::connection ConnectKeyed(Map& map, int key, const Slot& slot) {
    auto& signal = map[key];
    if (!signal) signal = std::make_shared<typename Map::mapped_type::element_type>();
    return signal->connect(slot);
}

// Runs every record of a batch through the signal of its key, each with a vector of that record alone.
template <class Map, class Changes, class KeyOf>
void FanOut(const Map& map, const Changes& changes, KeyOf keyOf) {
    if (map.empty()) return;
    for (const auto& change : changes) {
        const int key = keyOf(change);
        const auto found = map.find(key);
        if (found != map.end()) (*found->second)(key, Changes{change});
    }
}

}  // namespace

CSignalSlot::~CSignalSlot() { Reset(); }

boost::signals2::connection CSignalSlot::ConnectEvent(int id, const KeyedContactSignal::slot_type& slot) {
    return ConnectKeyed(m_groupContacts, id, slot);
}

boost::signals2::connection CSignalSlot::ConnectChange(const ContactSignal::slot_type& slot) {
    boost::signals2::connection connection = m_contactChange.connect(slot);
    m_changeConnections.push_back(connection);
    return connection;
}

boost::signals2::connection CSignalSlot::ConnectEventEx(int id, const KeyedGroupSignal::slot_type& slot) {
    return ConnectKeyed(m_groupGroups, id, slot);
}

boost::signals2::connection CSignalSlot::ConnectChangeEx(const GroupSignal::slot_type& slot) {
    // Not recorded in m_changeConnections, so Reset leaves these slots connected.
    return m_groupChange.connect(slot);
}

boost::signals2::connection CSignalSlot::ConnectKeyedContact(int key, const KeyedContactSignal::slot_type& slot) {
    return ConnectKeyed(m_keyedContacts, key, slot);
}

// Without an override, every contact record goes to the slots that ConnectEvent put under key 0.
int CSignalSlot::GroupKeyOf(const IContactSubscriber::contact_chg&) const { return 0; }

bool CSignalSlot::Enqueue(Batch batch) {
    // With 999 batches waiting one more is taken; with 1000 it is refused and Fire returns false.
    if (m_queued.size() >= kMaxQueuedBatches) {
        ZQLOG_WARNING(L"change batch dropped: %d batches already wait", static_cast<int>(m_queued.size()));
        return false;
    }
    m_queued.push_back(std::move(batch));
    return true;
}

// A record {1, 42, -1} goes to the batch slots, then to key 1 of m_keyedContacts, then to the
// group that GroupKeyOf gives at delivery time, not when the batch was fired.
void CSignalSlot::Deliver(const ContactChanges& changes) {
    if (!m_contactChange.empty()) m_contactChange(changes);
    FanOut(m_keyedContacts, changes, [](const IContactSubscriber::contact_chg& c) { return c.kind; });
    FanOut(m_groupContacts, changes, [this](const IContactSubscriber::contact_chg& c) { return GroupKeyOf(c); });
}

void CSignalSlot::Deliver(const GroupChanges& changes) {
    if (!m_groupChange.empty()) m_groupChange(changes);
    FanOut(m_groupGroups, changes, [](const IContactSubscriber::group_chg& c) { return c.id; });
}

bool CSignalSlot::Fire(ContactChanges changes) {
    if (changes.empty()) return false;
    return FireBatch(std::move(changes));
}

bool CSignalSlot::FireGroupChanges(GroupChanges changes) {
    if (changes.empty()) return false;
    return FireBatch(std::move(changes));
}

// If slots fire B and then C while A is being delivered, A finishes first, then the loop delivers
// B and C. The inner calls return true before that happens.
bool CSignalSlot::FireBatch(Batch batch) {
    if (m_firing) return Enqueue(std::move(batch));
    m_firing = true;
    for (;;) {
        try {
            std::visit([this](const auto& b) { Deliver(b); }, batch);
        } catch (...) {
            // A flag left set would make every later Fire queue for a loop that no longer runs.
            m_firing = false;
            m_queued.clear();
            throw;
        }
        if (m_queued.empty()) break;
        // Moved out first, so a slot that queues more batches doesn't touch the one being walked.
        batch = std::move(m_queued.front());
        m_queued.pop_front();
    }
    m_firing = false;
    return true;
}

void CSignalSlot::Reset() {
    m_queued.clear();
    m_keyedContacts.clear();
    m_groupGroups.clear();
    for (auto& connection : m_changeConnections) connection.disconnect();
    m_changeConnections.clear();
}

// ---- one-shot timers

namespace {

// Never destroyed: objects with static lifetime (the conversation controller among them) kill their timers from
// their destructors at exit, after a static map of this unit would already be gone.
std::map<UINT_PTR, std::function<void()>>& Timers() {
    static auto* timers = new std::map<UINT_PTR, std::function<void()>>;
    return *timers;
}

void CALLBACK OneShotTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    // System timers repeat, so this one is stopped before the callable, which might pump messages
    // and get here again.
    KillTimer(nullptr, id);
    auto found = Timers().find(id);
    // KillTimer doesn't remove a WM_TIMER already queued; if KillOneShotTimer has erased the
    // entry, the late message ends here.
    if (found == Timers().end()) return;
    // Taken out before the run, so the callable can start or kill timers without touching what it
    // runs from.
    std::function<void()> callable = std::move(found->second);
    Timers().erase(found);
    try {
        if (callable) callable();
    } catch (const std::exception& e) {
        ZQLOG_ERROR(L"one-shot timer %u threw: %ls", static_cast<unsigned>(id), Util::Utf8ToWide(e.what()));
    } catch (...) {
        ZQLOG_ERROR(L"one-shot timer %u threw", static_cast<unsigned>(id));
    }
}

}  // namespace

unsigned StartOneShotTimer(unsigned delayMs, std::function<void()> callable) {
    if (!Util::OnUiThread()) {
        ZQLOG_ERROR(L"one-shot timer refused off the UI thread");
        return 0;
    }
    const UINT_PTR id = SetTimer(nullptr, 1359, delayMs, &OneShotTimerProc);
    if (id == 0) return 0;
    // The returned id is the key, not the one passed in. Filling the table after SetTimer is in
    // time, as the callback waits for this thread to dispatch messages.
    Timers()[id] = std::move(callable);
    return static_cast<unsigned>(id);
}

void KillOneShotTimer(unsigned id) {
    if (!Util::OnUiThread()) {
        ZQLOG_ERROR(L"one-shot timer kill refused off the UI thread");
        return;
    }
    KillTimer(nullptr, id);
    Timers().erase(id);
}
