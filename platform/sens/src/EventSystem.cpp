// The event system stand-in: subscription objects, the store of subscriptions and publishing to subscribers.
#include <qwin32.h>
#include <qcom.h>
#include <qsens.h>

#include <cstdlib>
#include <mutex>

namespace qsens {
namespace {

using quillo::com::ComObject;
using quillo::com::DispArgs;
using quillo::com::DispatchObject;

// One kept subscription: a copy of its texts plus a counted reference that keeps the subscriber
// alive until the entry is removed or replaced.
struct Stored {
  SubscriptionInfo info;
  CComPtr<IUnknown> subscriber;
};

// The mutex guards the list and both failure counters. Inside CEventSystem the name Store finds
// the method instead, so the code there takes this object with auto&.
struct Store {
  std::mutex mutex;
  std::vector<Stored> subscriptions;
  int failStore = 0;
  int failRemove = 0;
};

// One store for the whole process, shared by every CEventSystem object. It is never deleted.
Store& TheStore() {
  static Store* store = new Store;  // subscribers may be released during exit
  return *store;
}

// The caller owns the new string and frees it with SysFreeString. Empty text still gives an
// allocated, empty BSTR, so null means only that memory ran out.
HRESULT CopyText(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A null BSTR counts as empty text. The length comes from the BSTR itself, so embedded null
// characters survive.
std::wstring Text(BSTR s) { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }

// Holds the properties that a client fills in before it hands the object to CEventSystem::Store.
// Store copies them, so later changes here have no effect on the stored entry until Store is
// called again.
class CEventSubscription : public DispatchObject<IEventSubscription> {
 public:
  HRESULT STDMETHODCALLTYPE get_SubscriptionID(BSTR* out) override { return CopyText(info_.id, out); }
  HRESULT STDMETHODCALLTYPE put_SubscriptionID(BSTR value) override { return Put(&info_.id, value); }
  HRESULT STDMETHODCALLTYPE get_SubscriptionName(BSTR* out) override { return CopyText(info_.name, out); }
  HRESULT STDMETHODCALLTYPE put_SubscriptionName(BSTR value) override { return Put(&info_.name, value); }
  HRESULT STDMETHODCALLTYPE get_EventClassID(BSTR* out) override { return CopyText(info_.eventClassId, out); }
  // Parses the GUID and writes it back in the form GuidToString gives, because Publish compares
  // class ids as strings made by that same function. Text that doesn't parse leaves the former
  // value in place.
  HRESULT STDMETHODCALLTYPE put_EventClassID(BSTR value) override {
    GUID g{};
    if (!quillo::com::GuidFromString(Text(value), &g)) return E_INVALIDARG;
    info_.eventClassId = quillo::com::GuidToString(g);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MethodName(BSTR* out) override { return CopyText(info_.methodName, out); }
  HRESULT STDMETHODCALLTYPE put_MethodName(BSTR value) override { return Put(&info_.methodName, value); }
  HRESULT STDMETHODCALLTYPE get_SubscriberInterface(IUnknown** out) override {
    if (!out) return E_POINTER;
    return subscriber_.CopyTo(out);
  }
  // Holds a reference to the new subscriber and drops the one to the former. Null is accepted
  // here, but Store then refuses the object.
  HRESULT STDMETHODCALLTYPE put_SubscriberInterface(IUnknown* value) override {
    subscriber_ = value;
    return S_OK;
  }

  const SubscriptionInfo& Info() const { return info_; }
  IUnknown* Subscriber() const { return subscriber_.p; }

 protected:
  HRESULT InvokeMember(DISPID, WORD, const DispArgs&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

 private:
  static HRESULT Put(std::wstring* field, BSTR value) {
    *field = Text(value);
    return S_OK;
  }
  SubscriptionInfo info_;
  CComPtr<IUnknown> subscriber_;
};

// Identifies our own subscription objects among what Store is given.
constexpr IID kSubscriptionImpl = quillo::com::MakeGuid("0C3F8E51-6F0B-4B7A-9C39-2D1B7E5A4C11");

// The class that clients really get. It answers the private interface id, which lets Store tell
// these objects from a foreign implementation of IEventSubscription.
class CSubscriptionObject : public CEventSubscription {
 protected:
  HRESULT QueryExtraInterface(REFIID riid, void** ppv) override {
    if (!IsEqualIID(riid, kSubscriptionImpl)) return E_NOINTERFACE;
    // The pointer handed out counts as a reference, which the receiver must release.
    AddRef();
    *ppv = static_cast<CEventSubscription*>(this);
    return S_OK;
  }
};

// Has no data of its own: everything lives in TheStore, so a subscription stored through one
// object can be removed through another.
class CEventSystem : public DispatchObject<IEventSystem> {
 public:
  HRESULT STDMETHODCALLTYPE Store(BSTR progID, IUnknown* object) override {
    if (Text(progID) != PROGID_EventSubscription || !object) return E_INVALIDARG;
    CComPtr<IUnknown> impl;
    // A foreign object doesn't know the private id, so it is refused here, before the cast below.
    if (FAILED(object->QueryInterface(kSubscriptionImpl, reinterpret_cast<void**>(&impl))) || !impl) {
      return E_INVALIDARG;
    }
    // QueryExtraInterface wrote a CEventSubscription pointer into the void**, so the cast must
    // name that same class. The reference in impl keeps the object alive while its fields are
    // read.
    auto* subscription = reinterpret_cast<CEventSubscription*>(impl.p);
    const SubscriptionInfo& info = subscription->Info();
    // Id, event class and subscriber are required. The name may be empty, and so may the method,
    // which then stands for every method of the class.
    if (info.id.empty() || info.eventClassId.empty() || !subscription->Subscriber()) return E_INVALIDARG;
    auto& store = TheStore();
    std::lock_guard lock(store.mutex);
    // Comes after the argument checks, so a call with bad arguments doesn't use up one of the
    // requested failures.
    if (store.failStore > 0) {
      --store.failStore;
      return EVENT_E_INTERNALERROR;
    }
    for (auto& s : store.subscriptions) {
      if (s.info.id == info.id) {
        // Replacing in place keeps the position: with A, B and C stored, storing B again leaves
        // the order A, B, C.
        s = Stored{info, CComPtr<IUnknown>(subscription->Subscriber())};
        return S_OK;
      }
    }
    store.subscriptions.push_back(Stored{info, CComPtr<IUnknown>(subscription->Subscriber())});
    return S_OK;
  }

  // Removing an id that isn't stored succeeds too. Ids are compared exactly, including case.
  HRESULT STDMETHODCALLTYPE Remove(BSTR progID, BSTR criteria, int* errorIndex) override {
    if (errorIndex) *errorIndex = 0;
    if (Text(progID) != PROGID_EventSubscription) return E_INVALIDARG;
    // The one form of criteria offered: SubscriptionID=<id>, blanks around the parts allowed.
    std::wstring text = Text(criteria);
    const std::wstring key = L"SubscriptionID";
    size_t start = text.find_first_not_of(L' ');
    size_t eq = text.find(L'=');
    // The order of the tests matters: only once the text is known to start with the key is eq -
    // start - key.size() sure not to wrap below zero. For "SubscriptionID = X", start is 0 and eq
    // is 15, so the remainder is the single blank at 14 and passes; "SubscriptionIDs=X" leaves an
    // "s" and fails.
    if (start == std::wstring::npos || eq == std::wstring::npos ||
        text.substr(start, eq - start).find(key) != 0 ||
        text.substr(start + key.size(), eq - start - key.size()).find_first_not_of(L' ') != std::wstring::npos) {
      // Points at the '=' when there is one, otherwise at the end: "SubscriptionID" alone reports
      // 14.
      if (errorIndex) *errorIndex = static_cast<int>(eq == std::wstring::npos ? text.size() : eq);
      return EVENT_E_QUERYSYNTAX;
    }
    std::wstring id = text.substr(eq + 1);
    // For an id of blanks alone, find_first_not_of gives npos and everything is erased; the next
    // line then computes npos + 1, which is 0, and erases nothing more.
    id.erase(0, id.find_first_not_of(L' '));
    id.erase(id.find_last_not_of(L' ') + 1);
    std::vector<Stored> removed;  // released outside the lock
    auto& store = TheStore();
    std::lock_guard lock(store.mutex);
    // Syntax errors have already returned, so only well-formed calls use up a requested failure.
    if (store.failRemove > 0) {
      --store.failRemove;
      return EVENT_E_INTERNALERROR;
    }
    for (auto it = store.subscriptions.begin(); it != store.subscriptions.end();) {
      if (it->info.id == id) {
        removed.push_back(std::move(*it));
        it = store.subscriptions.erase(it);
      } else {
        ++it;
      }
    }
    return S_OK;
  }

 protected:
  HRESULT InvokeMember(DISPID, WORD, const DispArgs&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
};

// Where an event is published: the event class and the method name that a subscription is matched
// against.
struct EventRow {
  const GUID* eventClass;
  const wchar_t* method;
};

// The method name alone isn't enough: Logon and Logon2 both map to "Logon" and differ only in the
// class.
EventRow RowOf(SystemEvent event) {
  switch (event) {
    case SystemEvent::Logon: return {&SENSGUID_EVENTCLASS_LOGON, L"Logon"};
    case SystemEvent::Logoff: return {&SENSGUID_EVENTCLASS_LOGON, L"Logoff"};
    case SystemEvent::StartShell: return {&SENSGUID_EVENTCLASS_LOGON, L"StartShell"};
    case SystemEvent::DisplayLock: return {&SENSGUID_EVENTCLASS_LOGON, L"DisplayLock"};
    case SystemEvent::DisplayUnlock: return {&SENSGUID_EVENTCLASS_LOGON, L"DisplayUnlock"};
    case SystemEvent::StartScreenSaver: return {&SENSGUID_EVENTCLASS_LOGON, L"StartScreenSaver"};
    case SystemEvent::StopScreenSaver: return {&SENSGUID_EVENTCLASS_LOGON, L"StopScreenSaver"};
    case SystemEvent::Logon2: return {&SENSGUID_EVENTCLASS_LOGON2, L"Logon"};
    case SystemEvent::Logoff2: return {&SENSGUID_EVENTCLASS_LOGON2, L"Logoff"};
    case SystemEvent::SessionDisconnect: return {&SENSGUID_EVENTCLASS_LOGON2, L"SessionDisconnect"};
    case SystemEvent::SessionReconnect: return {&SENSGUID_EVENTCLASS_LOGON2, L"SessionReconnect"};
    case SystemEvent::PostShell: return {&SENSGUID_EVENTCLASS_LOGON2, L"PostShell"};
    case SystemEvent::ConnectionMade: return {&SENSGUID_EVENTCLASS_NETWORK, L"ConnectionMade"};
    case SystemEvent::ConnectionMadeNoQOCInfo: return {&SENSGUID_EVENTCLASS_NETWORK, L"ConnectionMadeNoQOCInfo"};
    case SystemEvent::ConnectionLost: return {&SENSGUID_EVENTCLASS_NETWORK, L"ConnectionLost"};
    case SystemEvent::DestinationReachable: return {&SENSGUID_EVENTCLASS_NETWORK, L"DestinationReachable"};
    case SystemEvent::DestinationReachableNoQOCInfo:
      return {&SENSGUID_EVENTCLASS_NETWORK, L"DestinationReachableNoQOCInfo"};
    case SystemEvent::OnACPower: return {&SENSGUID_EVENTCLASS_ONNOW, L"OnACPower"};
    case SystemEvent::OnBatteryPower: return {&SENSGUID_EVENTCLASS_ONNOW, L"OnBatteryPower"};
    case SystemEvent::BatteryLow: return {&SENSGUID_EVENTCLASS_ONNOW, L"BatteryLow"};
  }
  // Reached only by a value outside the enumeration.
  return {&GUID_NULL, L""};
}

// Makes the sink call of one event on one subscriber; false when it lacks the sink interface.
bool Deliver(SystemEvent event, IUnknown* subscriber) {
  // When USER isn't set, the sinks get an empty name.
  const char* user = std::getenv("USER");
  CComBSTR name(user ? std::wstring(user, user + std::char_traits<char>::length(user)) : std::wstring());
  // Only the size is filled in; flags and speeds are reported as zero.
  SENS_QOCINFO qoc{sizeof(SENS_QOCINFO), 0, 0, 0};
  const DWORD session = 0;
  const ULONG lan = 1;
  const EventRow row = RowOf(event);
  // The event class decides which sink interface is asked for. In each branch the default case
  // stands for the last event of that class, as RowOf has already narrowed the choice. What the
  // sink returns is ignored, so a sink that fails still counts as called.
  if (IsEqualGUID(*row.eventClass, SENSGUID_EVENTCLASS_LOGON)) {
    CComPtr<ISensLogon> sink;
    if (FAILED(subscriber->QueryInterface(&sink)) || !sink) return false;
    switch (event) {
      case SystemEvent::Logon: sink->Logon(name); break;
      case SystemEvent::Logoff: sink->Logoff(name); break;
      case SystemEvent::StartShell: sink->StartShell(name); break;
      case SystemEvent::DisplayLock: sink->DisplayLock(name); break;
      case SystemEvent::DisplayUnlock: sink->DisplayUnlock(name); break;
      case SystemEvent::StartScreenSaver: sink->StartScreenSaver(name); break;
      default: sink->StopScreenSaver(name); break;
    }
  } else if (IsEqualGUID(*row.eventClass, SENSGUID_EVENTCLASS_LOGON2)) {
    CComPtr<ISensLogon2> sink;
    if (FAILED(subscriber->QueryInterface(&sink)) || !sink) return false;
    switch (event) {
      case SystemEvent::Logon2: sink->Logon(name, session); break;
      case SystemEvent::Logoff2: sink->Logoff(name, session); break;
      case SystemEvent::SessionDisconnect: sink->SessionDisconnect(name, session); break;
      case SystemEvent::SessionReconnect: sink->SessionReconnect(name, session); break;
      default: sink->PostShell(name, session); break;
    }
  } else if (IsEqualGUID(*row.eventClass, SENSGUID_EVENTCLASS_NETWORK)) {
    CComPtr<ISensNetwork> sink;
    if (FAILED(subscriber->QueryInterface(&sink)) || !sink) return false;
    CComBSTR connection(L"");
    switch (event) {
      case SystemEvent::ConnectionMade: sink->ConnectionMade(connection, lan, &qoc); break;
      case SystemEvent::ConnectionMadeNoQOCInfo: sink->ConnectionMadeNoQOCInfo(connection, lan); break;
      case SystemEvent::ConnectionLost: sink->ConnectionLost(connection, lan); break;
      case SystemEvent::DestinationReachable: sink->DestinationReachable(connection, connection, lan, &qoc); break;
      default: sink->DestinationReachableNoQOCInfo(connection, connection, lan); break;
    }
  } else {
    CComPtr<ISensOnNow> sink;
    if (FAILED(subscriber->QueryInterface(&sink)) || !sink) return false;
    switch (event) {
      case SystemEvent::OnACPower: sink->OnACPower(); break;
      // The battery figures are fixed: 100 percent here and 10 for BatteryLow.
      case SystemEvent::OnBatteryPower: sink->OnBatteryPower(100); break;
      default: sink->BatteryLow(10); break;
    }
  }
  return true;
}

}  // namespace

// Every creation makes a new object. The subscription class is registered as CSubscriptionObject,
// not its base, since Store accepts only objects that answer the private id.
void RegisterEventSystemClasses() {
  quillo::com::RegisterBuiltinClass(CLSID_CEventSystem, [](REFIID riid, void** ppv) {
    return quillo::com::MakeObject<CEventSystem>()->QueryInterface(riid, ppv);
  });
  quillo::com::RegisterBuiltinClass(CLSID_CEventSubscription, [](REFIID riid, void** ppv) {
    return quillo::com::MakeObject<CSubscriptionObject>()->QueryInterface(riid, ppv);
  });
}

int Publish(SystemEvent event) {
  // The window system hears of lock, unlock and the screen saver from the same events.
  switch (event) {
    // Sent before any subscriber is called, even when none is stored, and not counted in the
    // result.
    case SystemEvent::DisplayLock: qwin32::PublishSessionEvent(qwin32::SessionEvent::Lock); break;
    case SystemEvent::DisplayUnlock: qwin32::PublishSessionEvent(qwin32::SessionEvent::Unlock); break;
    case SystemEvent::StartScreenSaver: qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStarted); break;
    case SystemEvent::StopScreenSaver: qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStopped); break;
    default: break;
  }
  const EventRow row = RowOf(event);
  const std::wstring eventClass = quillo::com::GuidToString(*row.eventClass);
  // Counted references, so a subscriber that is removed by an earlier one during this round stays
  // alive and still gets its call.
  std::vector<CComPtr<IUnknown>> targets;
  {
    auto& store = TheStore();
    std::lock_guard lock(store.mutex);
    for (const auto& s : store.subscriptions) {
      // For Logon2, an entry on the LOGON2 class matches with the method "Logon" or none; one on
      // the LOGON class doesn't, even with the same method name.
      if (s.info.eventClassId == eventClass && (s.info.methodName.empty() || s.info.methodName == row.method)) {
        targets.push_back(s.subscriber);
      }
    }
  }
  // Subscribers are called outside the store's lock: they may subscribe or unsubscribe while called.
  int called = 0;
  for (auto& target : targets) {
    // A subscriber without the sink interface is passed over and left out of the count.
    if (Deliver(event, target)) ++called;
  }
  return called;
}

// Returns copies, so the caller can go through them without the lock while the store changes.
std::vector<SubscriptionInfo> Subscriptions() {
  auto& store = TheStore();
  std::lock_guard lock(store.mutex);
  std::vector<SubscriptionInfo> out;
  for (const auto& s : store.subscriptions) out.push_back(s.info);
  return out;
}

// Sets the counter and doesn't add to it: 3 followed by 1 leaves one failure, and 0 cancels those
// still pending.
void FailNextStore(int count) {
  std::lock_guard lock(TheStore().mutex);
  TheStore().failStore = count;
}

void FailNextRemove(int count) {
  std::lock_guard lock(TheStore().mutex);
  TheStore().failRemove = count;
}

}  // namespace qsens
