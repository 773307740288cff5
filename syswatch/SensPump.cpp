/*
 * Relays system notifications and low-level input to registered callbacks. A notification arrives
 * as a sink call on the process-wide pump, an input through a hook procedure; both end in a
 * dispatch that copies the callback table under its lock and then calls the copied entries. The
 * first callback of an event stores a subscription with the event system and removing the last one
 * deletes it; input kinds do the same with a hook. Creating the pump comes before any event
 * subscription, because its constructor sets the sink that a stored subscription names.
 */
#include "syswatch/SensPump.h"

#include <atomic>
#include <string>
#include <vector>

namespace syswatch {

// Row order matters: event n is read at index n - 1 and must match the number the pump's sink
// method fires. Event 8 is index 7, "Subscribe Logon2", which shares the method name Logon with
// event 1 but names the LOGON2 class. The ids must stay distinct, since removal finds a stored
// subscription by its id alone.
const EventRow kEventRows[kLastEvent] = {
    {"{5A5F05F7-F171-4a6d-B325-F3A83A868A50}", "Subscribe Logon", "Logon", &SENSGUID_EVENTCLASS_LOGON},
    {"{64BD3CE2-32E3-44f7-AA7E-FF041C7E016A}", "Subscribe Logoff", "Logoff", &SENSGUID_EVENTCLASS_LOGON},
    {"{E3D5C727-C8B7-4f2c-BC34-D25CCBB3ADED}", "Subscribe StartShell", "StartShell", &SENSGUID_EVENTCLASS_LOGON},
    {"{83156C36-4836-4ef9-9B99-0D89F2954F95}", "Subscribe DisplayLock", "DisplayLock", &SENSGUID_EVENTCLASS_LOGON},
    {"{E7A6A1CD-79A2-4c9f-95EA-F2B8FF9E9C25}", "Subscribe DisplayUnlock", "DisplayUnlock",
     &SENSGUID_EVENTCLASS_LOGON},
    {"{F57DE523-3A47-46ab-85BF-A99719E18DBA}", "Subscribe StartScreenSaver", "StartScreenSaver",
     &SENSGUID_EVENTCLASS_LOGON},
    {"{9DE50272-80DB-4ca1-85AA-951DBD906328}", "Subscribe StopScreenSaver", "StopScreenSaver",
     &SENSGUID_EVENTCLASS_LOGON},
    {"{69B1E8F0-4CE7-44a9-9809-E17240283B66}", "Subscribe Logon2", "Logon", &SENSGUID_EVENTCLASS_LOGON2},
    {"{7E47CDBC-FD3A-427e-B3D7-C1636DC1C146}", "Subscribe Logoff2", "Logoff", &SENSGUID_EVENTCLASS_LOGON2},
    {"{589868BE-797B-4fcd-A0F9-FE05D9944834}", "Subscribe SessionDisconnect", "SessionDisconnect",
     &SENSGUID_EVENTCLASS_LOGON2},
    {"{B898CF54-54F0-413b-9796-CC97512C46EF}", "Subscribe SessionReconnect", "SessionReconnect",
     &SENSGUID_EVENTCLASS_LOGON2},
    {"{C003A0DA-CAD1-4be1-A76C-3CDEEA0768A8}", "Subscribe PostShell", "PostShell", &SENSGUID_EVENTCLASS_LOGON2},
    {"{B77CAB52-467A-4227-901B-D678115B8E15}", "Subscribe ConnectionMade", "ConnectionMade",
     &SENSGUID_EVENTCLASS_NETWORK},
    {"{19E70465-4B74-43c0-9ED9-944124B07CBE}", "Subscribe ConnectionMadeNoQOCInfo", "ConnectionMadeNoQOCInfo",
     &SENSGUID_EVENTCLASS_NETWORK},
    {"{A4D81EDF-8B60-4db8-9CDF-AEB447605B15}", "Subscribe ConnectionLost", "ConnectionLost",
     &SENSGUID_EVENTCLASS_NETWORK},
    {"{FCFE49C1-FBEF-413b-B476-02CCC24660F3}", "Subscribe DestinationReachable", "DestinationReachable",
     &SENSGUID_EVENTCLASS_NETWORK},
    {"{6FC3A41E-E74B-4910-A176-43F8321D9E7C}", "Subscribe DestinationReachableNoQOCInfo",
     "DestinationReachableNoQOCInfo", &SENSGUID_EVENTCLASS_NETWORK},
    {"{C9AA4E52-6D29-4c26-8204-E679708E7097}", "Subscribe OnACPower", "OnACPower", &SENSGUID_EVENTCLASS_ONNOW},
    {"{0CA08ABC-AB60-42f2-A201-399053EFAC3B}", "Subscribe OnBatteryPower", "OnBatteryPower",
     &SENSGUID_EVENTCLASS_ONNOW},
    {"{9D554197-E558-4eed-89F0-22800D63D38F}", "Subscribe BatteryLow", "BatteryLow", &SENSGUID_EVENTCLASS_ONNOW},
};

namespace {

// The rows are ASCII.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// Held while the pump is created, so two first callers cannot make two; once set, g_pump is read
// without it.
std::mutex g_pumpLock;
std::atomic<CSensPump*> g_pump{nullptr};
std::mutex g_eventSystemLock;
// The cache owns one reference. Null until first use, and again after the last event callback is
// gone.
IEventSystem* g_eventSystem = nullptr;
// The table the hook procedures dispatch to; set on the first input subscription, never cleared.
std::atomic<subscriber*> g_hooked{nullptr};
std::atomic<long> g_locks{0};

IEventSystem* get_event_system() {
  std::lock_guard lock(g_eventSystemLock);
  if (!g_eventSystem) {
    qsens::RegisterEventSystemClasses();
    // A failed creation leaves the cache null, so the caller gets null and the next call tries
    // again.
    CoCreateInstance(CLSID_CEventSystem, nullptr, CLSCTX_SERVER, IID_IEventSystem,
                     reinterpret_cast<void**>(&g_eventSystem));
  }
  if (g_eventSystem) g_eventSystem->AddRef();  // the caller's own reference
  return g_eventSystem;
}

void release_event_system() {
  IEventSystem* old = nullptr;
  {
    std::lock_guard lock(g_eventSystemLock);
    // The pointer is taken out under the lock but released after it, so the final Release never
    // runs with the lock held.
    old = g_eventSystem;
    g_eventSystem = nullptr;
  }
  if (old) old->Release();
}

LRESULT hook_proc(int kind, int code, WPARAM wParam, LPARAM lParam) {
  subscriber* table = g_hooked.load();
  if (!table) return 0;
  // A hook procedure receives no user pointer, so the handle has to be looked up through the
  // global table.
  HHOOK hook = table->hook_handle(kind);
  // By the Windows hook convention a negative code is handed on unprocessed, so no callback runs
  // for it.
  if (code < 0) return CallNextHookEx(hook, code, wParam, lParam);
  // Input is passed on first and never swallowed.
  LRESULT result = CallNextHookEx(hook, code, wParam, lParam);
  table->dispatch_input(kind);
  return result;
}

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wParam, LPARAM lParam) {
  return hook_proc(kKeyboard, code, wParam, lParam);
}

LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wParam, LPARAM lParam) {
  return hook_proc(kMouse, code, wParam, lParam);
}

}  // namespace

bool subscriber::store_subscription(int event) {
  const EventRow& row = kEventRows[event - 1];
  CComPtr<IEventSystem> system;
  // Attach takes over the reference that get_event_system added; an assignment would add a second
  // one that nobody releases.
  system.Attach(get_event_system());
  if (!sink || !system) return false;
  CComPtr<IEventSubscription> subscription;
  if (FAILED(CoCreateInstance(CLSID_CEventSubscription, nullptr, CLSCTX_SERVER, IID_IEventSubscription,
                              reinterpret_cast<void**>(&subscription))) ||
      !subscription) {
    return false;
  }
  CComBSTR id(Wide(row.subscriptionId));
  CComBSTR name(Wide(row.subscriptionName));
  CComBSTR method(Wide(row.methodName));
  CComBSTR eventClass(quillo::com::GuidToString(*row.eventClass));
  CComBSTR progId(PROGID_EventSubscription);
  // The chain stops at the first failure, so Store is reached only when every field was accepted.
  return SUCCEEDED(subscription->put_SubscriptionID(id)) && SUCCEEDED(subscription->put_SubscriptionName(name)) &&
         SUCCEEDED(subscription->put_MethodName(method)) && SUCCEEDED(subscription->put_EventClassID(eventClass)) &&
         SUCCEEDED(subscription->put_SubscriberInterface(sink)) && SUCCEEDED(system->Store(progId, subscription));
}

bool subscriber::remove_subscription(int event) {
  CComPtr<IEventSystem> system;
  system.Attach(get_event_system());
  if (!system) return false;
  CComBSTR progId(PROGID_EventSubscription);
  // For event 1 the query is SubscriptionID={5A5F05F7-F171-4a6d-B325-F3A83A868A50}, which leaves
  // the other events' subscriptions in place.
  CComBSTR criteria(L"SubscriptionID=" + Wide(kEventRows[event - 1].subscriptionId));
  int errorIndex = 0;
  return SUCCEEDED(system->Remove(progId, criteria, &errorIndex));
}

bool subscriber::subscribe_event(int event, SensEventCallback callback, void* user) {
  if (event < kFirstEvent || event > kLastEvent || !callback) return false;
  // Held to the end, so no other event registration can come between the two table-lock sections;
  // the empty-table check stays valid while Store runs.
  std::lock_guard registration(registration_);
  {
    TableLock lock(*this);
    if (events_.count({event, callback})) return false;  // once per event, whatever the user pointer
    if (!eventTables_[event - 1].empty()) {
      events_[{event, callback}] = user;
      eventTables_[event - 1][callback] = user;
      return true;
    }
  }
  // The event's first callback: the system subscription is stored first, outside the table lock.
  if (!store_subscription(event)) return false;
  TableLock lock(*this);
  events_[{event, callback}] = user;
  eventTables_[event - 1][callback] = user;
  return true;
}

bool subscriber::unsubscribe_event(int event, SensEventCallback callback) {
  std::lock_guard registration(registration_);
  bool last = false;
  {
    TableLock lock(*this);
    // An unknown pair counts as already removed. A number outside 1 to 20 never gets into events_,
    // so it also leaves here, before it could index the tables.
    if (!events_.count({event, callback})) return true;
    last = eventTables_[event - 1].size() == 1;
  }
  // Removing the system subscription may fail; the registration then stays so the caller can retry.
  if (last && !remove_subscription(event)) return false;
  bool none = false;
  {
    TableLock lock(*this);
    eventTables_[event - 1].erase(callback);
    events_.erase({event, callback});
    none = events_.empty();
  }
  // Input registrations do not count here, as they never use the event system. A later event
  // subscription creates it again.
  if (none) release_event_system();
  return true;
}

void subscriber::call_each(int number, const Table& snapshot, const Registrations& registrations) {
  for (const auto& [callback, snapshotUser] : snapshot) {
    void* user = nullptr;
    {
      // A callback unsubscribed by an earlier one (or by another thread) is not called any more.
      TableLock lock(*this);
      auto it = registrations.find({number, callback});
      if (it == registrations.end()) continue;
      // The user pointer is read now, not taken from the snapshot, so a callback re-registered in
      // the meantime gets its current pointer.
      user = it->second;
    }
    callback(number, user);
  }
}

void subscriber::dispatch_event(int event) {
  if (event < kFirstEvent || event > kLastEvent) return;
  Table snapshot;
  {
    TableLock lock(*this);
    // A callback added while this round runs is not in the copy and first hears the next event.
    snapshot = eventTables_[event - 1];
  }
  call_each(event, snapshot, events_);
}

bool subscriber::subscribe_input(int kind, SensEventCallback callback, void* user) {
  if ((kind != kKeyboard && kind != kMouse) || !callback) return false;
  TableLock lock(*this);
  // Must precede the hook's installation, or the hook procedure would find no table and drop
  // input. The exchange lets only the first table win.
  if (!g_hooked.load()) {
    ClassLock classLock;
    subscriber* expected = nullptr;
    g_hooked.compare_exchange_strong(expected, this);
  }
  if (inputs_.count({kind, callback})) return false;
  if (!hooks_[kind - 1]) {
    // Installed once per kind, for the first callback. The table lock is still held, so two first
    // subscribers cannot both install one.
    hooks_[kind - 1] = SetWindowsHookExA(kind == kKeyboard ? WH_KEYBOARD_LL : WH_MOUSE_LL,
                                         kind == kKeyboard ? keyboard_hook_proc : mouse_hook_proc,
                                         nullptr, 0);
    if (!hooks_[kind - 1]) return false;
  }
  inputs_[{kind, callback}] = user;
  inputTables_[kind - 1][callback] = user;
  return true;
}

bool subscriber::unsubscribe_input(int kind, SensEventCallback callback) {
  if ((kind != kKeyboard && kind != kMouse) || !callback) return false;
  TableLock lock(*this);
  if (!inputs_.count({kind, callback})) return true;
  inputTables_[kind - 1].erase(callback);
  inputs_.erase({kind, callback});
  if (inputTables_[kind - 1].empty() && hooks_[kind - 1]) {
    // On failure the registration is gone but the handle stays, so a later registration reuses it.
    if (!UnhookWindowsHookEx(hooks_[kind - 1])) return false;
    hooks_[kind - 1] = nullptr;
  }
  return true;
}

void subscriber::dispatch_input(int kind) {
  if (kind != kKeyboard && kind != kMouse) return;
  Table snapshot;
  {
    TableLock lock(*this);
    snapshot = inputTables_[kind - 1];
  }
  call_each(kind, snapshot, inputs_);
}

HHOOK subscriber::hook_handle(int kind) {
  TableLock lock(*this);
  return kind == kKeyboard || kind == kMouse ? hooks_[kind - 1] : nullptr;
}

CSensPump::CSensPump() {
  // The pump derives from IUnknown along several paths, so the cast names one of them. The table
  // is a member of the pump, so the uncounted pointer cannot outlive it.
  table_.sink = static_cast<ISensPump*>(this);
  ++g_locks;
}

CSensPump::~CSensPump() { --g_locks; }

CSensPump* get_pump() {
  if (CSensPump* pump = g_pump.load()) return pump;
  std::lock_guard lock(g_pumpLock);
  // Checked again under the lock, since another thread may have created the pump while this one
  // waited.
  if (CSensPump* pump = g_pump.load()) return pump;
  ISensPump* created = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_CSensPump, nullptr, CLSCTX_SERVER, IID_ISensPump,
                                reinterpret_cast<void**>(&created));
  if (hr == REGDB_E_CLASSNOTREG) {
    // Loaded by its file name without being registered: this library serves its own class.
    CComPtr<IClassFactory> factory;
    hr = DllGetClassObject(CLSID_CSensPump, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_ISensPump, reinterpret_cast<void**>(&created));
  }
  // g_pump stays null on failure, so a later call starts over.
  if (FAILED(hr) || !created) return nullptr;
  // Kept for the life of the process. The sink calls arrive through the pump's own interfaces.
  auto* pump = static_cast<CSensPump*>(created);
  g_pump.store(pump);
  return pump;
}

long module_locks() { return g_locks.load(); }

// Shares its counter with the pump objects, so each true needs a matching false.
void lock_module(bool lock) {
  if (lock) {
    ++g_locks;
  } else {
    --g_locks;
  }
}

}  // namespace syswatch
