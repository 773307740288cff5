#pragma once
// What only this stand-in of the system events has: the source that publishes them (tests drive it), a view
// of the stored subscriptions, and the low-level input hooks with their own source.

#include "eventsys.h"
#include "sens.h"

#include <winuser.h>

#include <string>
#include <vector>

// Low-level input hooks: a hook procedure sees every keyboard or mouse event that the input source publishes,
// newest hook first, and passes it on with CallNextHookEx.
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
#define WH_KEYBOARD_LL 13
#define WH_MOUSE_LL 14
#define HC_ACTION 0

typedef struct tagKBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} KBDLLHOOKSTRUCT, *PKBDLLHOOKSTRUCT;

typedef struct tagMSLLHOOKSTRUCT {
  POINT pt;
  DWORD mouseData;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} MSLLHOOKSTRUCT, *PMSLLHOOKSTRUCT;

// Only WH_KEYBOARD_LL and WH_MOUSE_LL with thread id 0 are offered; anything else fails (null).
HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL UnhookWindowsHookEx(HHOOK hhk);
// Passes the event on to the next older hook of the same chain; 0 at the end of the chain.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

namespace qsens {

// Lets CoCreateInstance make CLSID_CEventSystem and CLSID_CEventSubscription in this process, as the system
// serves them. A program or library that uses the event system calls it before its first CoCreateInstance;
// calling it again does no harm.
void RegisterEventSystemClasses();

// The events of the system event service, each a method of a sink interface on an event class.
enum class SystemEvent {
  Logon, Logoff, StartShell, DisplayLock, DisplayUnlock, StartScreenSaver, StopScreenSaver,  // ISensLogon
  Logon2, Logoff2, SessionDisconnect, SessionReconnect, PostShell,                            // ISensLogon2
  ConnectionMade, ConnectionMadeNoQOCInfo, ConnectionLost, DestinationReachable,
  DestinationReachableNoQOCInfo,                                                              // ISensNetwork
  OnACPower, OnBatteryPower, BatteryLow,                                                      // ISensOnNow
};

// Publishes one event: every stored subscription on the event's class whose method name is the event's (or
// empty) gets the sink call, on the calling thread. Returns the number of subscribers called.
int Publish(SystemEvent event);

struct SubscriptionInfo {
  std::wstring id;
  std::wstring name;
  std::wstring methodName;
  std::wstring eventClassId;
};
// The subscriptions stored now, in the order they were stored.
std::vector<SubscriptionInfo> Subscriptions();

// For tests: the next `count` calls of Store (or Remove) fail with EVENT_E_INTERNALERROR.
void FailNextStore(int count = 1);
void FailNextRemove(int count = 1);
// For tests: the next `count` calls of SetWindowsHookEx (or UnhookWindowsHookEx) fail.
void FailNextHook(int count = 1);
void FailNextUnhook(int count = 1);

// Publishes one keyboard or mouse event to the installed low-level hooks, newest first.
void InjectKeyboard(WPARAM message, const KBDLLHOOKSTRUCT& data);
void InjectMouse(WPARAM message, const MSLLHOOKSTRUCT& data);
// Number of installed hooks of a type (WH_KEYBOARD_LL or WH_MOUSE_LL).
int HookCount(int idHook);

}  // namespace qsens
