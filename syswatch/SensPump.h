#pragma once
// syswatch: relays the system events (logon, lock, screen saver, session, network, power) and low-level
// keyboard and mouse input to plain callbacks. One process-wide pump object, a COM class that is both the event
// system's subscriber and the owner of the callback table.

// Loki's pthread policies carry a `return` with a value in a void function, which g++ accepts only with
// -fpermissive (set on this target); include this header from syswatch's own sources only.
#define LOKI_OBJECT_LEVEL_THREADING
#include <loki/Threads.h>

#include "syswatch/Fullscreen.h"
#include "syswatch/syswatch.h"

#include <eventsys.h>
#include <qcom.h>
#include <qsens.h>

#include <map>
#include <mutex>
#include <utility>


inline constexpr CLSID CLSID_CSensPump = quillo::com::MakeGuid("E59FA7A1-FF17-40E6-9F10-9A8D9A0D7569");
inline constexpr GUID LIBID_syswatch = quillo::com::MakeGuid("E3408DF0-F37A-46A7-83BF-E804742BFAB5");

struct ISensPump : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("5928C2CC-1975-4F2D-975C-C4ABD45A6433");
  using base_interface = IDispatch;
};
inline constexpr IID IID_ISensPump = ISensPump::uuid;

namespace syswatch {

constexpr int kFirstEvent = 1;
constexpr int kLastEvent = 20;
constexpr int kKeyboard = 1;
constexpr int kMouse = 2;

// One row per event number: the stored subscription's identity and the sink method it names.
struct EventRow {
  char subscriptionId[64];
  char subscriptionName[256];
  char methodName[64];
  const GUID* eventClass;
};
// Row of event n at index n - 1.
extern const EventRow kEventRows[kLastEvent];

// The callback table. Every registration lives in the registration map (keyed by number and callback) and in
// the number's own table (keyed by callback, so callbacks run in ascending address order).
//
// Locking: the table lock guards the maps and is held only for short, non-blocking work; callbacks are called
// from a copy taken under it, with no lock held, so a callback may subscribe or unsubscribe. Event
// registrations are serialised by a separate registration lock, which is held across the event system's Store
// and Remove so that a system subscription is never stored and removed out of order; dispatching never waits
// for it. The class lock guards the pointer that the hook procedures read.
class subscriber : public Loki::ObjectLevelLockable<subscriber, Loki::Mutex>,
                   public Loki::ClassLevelLockable<subscriber, Loki::Mutex> {
 public:
  using TableLock = Loki::ObjectLevelLockable<subscriber, Loki::Mutex>::Lock;
  using ClassLock = Loki::ClassLevelLockable<subscriber, Loki::Mutex>::Lock;

  subscriber() = default;
  virtual ~subscriber() = default;

  bool subscribe_event(int event, SensEventCallback callback, void* user);
  bool unsubscribe_event(int event, SensEventCallback callback);
  void dispatch_event(int event);
  bool subscribe_input(int kind, SensEventCallback callback, void* user);
  bool unsubscribe_input(int kind, SensEventCallback callback);
  void dispatch_input(int kind);
  HHOOK hook_handle(int kind);

  // The pump, handed to the event system as the subscriber (not reference-counted).
  IUnknown* sink = nullptr;

 private:
  // Callbacks are ordered by their addresses; registrations by number, then callback address.
  struct ByAddress {
    bool operator()(SensEventCallback a, SensEventCallback b) const {
      return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    }
    bool operator()(const std::pair<int, SensEventCallback>& a, const std::pair<int, SensEventCallback>& b) const {
      return a.first != b.first ? a.first < b.first : (*this)(a.second, b.second);
    }
  };
  using Table = std::map<SensEventCallback, void*, ByAddress>;
  using Registrations = std::map<std::pair<int, SensEventCallback>, void*, ByAddress>;

  bool store_subscription(int event);
  bool remove_subscription(int event);
  // Calls each callback of `snapshot` that is still registered in `registrations` when its turn comes.
  void call_each(int number, const Table& snapshot, const Registrations& registrations);

  std::mutex registration_;
  Registrations events_;
  Table eventTables_[64];
  HHOOK hooks_[8] = {};
  Registrations inputs_;
  Table inputTables_[8];
};

// The pump: the event system's subscriber for all four sink interfaces; every sink method dispatches its event.
class CSensPump : public quillo::com::DispatchObject<ISensPump, ISensLogon, ISensLogon2, ISensNetwork, ISensOnNow> {
 public:
  CSensPump();
  ~CSensPump() override;

  subscriber& table() { return table_; }

  HRESULT STDMETHODCALLTYPE Logon(BSTR) override { return Fire(1); }
  HRESULT STDMETHODCALLTYPE Logoff(BSTR) override { return Fire(2); }
  HRESULT STDMETHODCALLTYPE StartShell(BSTR) override { return Fire(3); }
  HRESULT STDMETHODCALLTYPE DisplayLock(BSTR) override { return Fire(4); }
  HRESULT STDMETHODCALLTYPE DisplayUnlock(BSTR) override { return Fire(5); }
  HRESULT STDMETHODCALLTYPE StartScreenSaver(BSTR) override { return Fire(6); }
  HRESULT STDMETHODCALLTYPE StopScreenSaver(BSTR) override { return Fire(7); }
  HRESULT STDMETHODCALLTYPE Logon(BSTR, DWORD) override { return Fire(8); }
  HRESULT STDMETHODCALLTYPE Logoff(BSTR, DWORD) override { return Fire(9); }
  HRESULT STDMETHODCALLTYPE SessionDisconnect(BSTR, DWORD) override { return Fire(10); }
  HRESULT STDMETHODCALLTYPE SessionReconnect(BSTR, DWORD) override { return Fire(11); }
  HRESULT STDMETHODCALLTYPE PostShell(BSTR, DWORD) override { return Fire(12); }
  HRESULT STDMETHODCALLTYPE ConnectionMade(BSTR, ULONG, LPSENS_QOCINFO) override { return Fire(13); }
  HRESULT STDMETHODCALLTYPE ConnectionMadeNoQOCInfo(BSTR, ULONG) override { return Fire(14); }
  HRESULT STDMETHODCALLTYPE ConnectionLost(BSTR, ULONG) override { return Fire(15); }
  HRESULT STDMETHODCALLTYPE DestinationReachable(BSTR, BSTR, ULONG, LPSENS_QOCINFO) override { return Fire(16); }
  HRESULT STDMETHODCALLTYPE DestinationReachableNoQOCInfo(BSTR, BSTR, ULONG) override { return Fire(17); }
  HRESULT STDMETHODCALLTYPE OnACPower() override { return Fire(18); }
  HRESULT STDMETHODCALLTYPE OnBatteryPower(DWORD) override { return Fire(19); }
  HRESULT STDMETHODCALLTYPE BatteryLow(DWORD) override { return Fire(20); }

 protected:
  HRESULT InvokeMember(DISPID, WORD, const quillo::com::DispArgs&, VARIANT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  HRESULT Fire(int event) {
    table_.dispatch_event(event);
    return S_OK;
  }
  subscriber table_;
};

// The process-wide pump, created on first use in the caller's apartment; null when that fails.
CSensPump* get_pump();
// The number of objects and server locks alive (DllCanUnloadNow).
long module_locks();
void lock_module(bool lock);


}  // namespace syswatch

