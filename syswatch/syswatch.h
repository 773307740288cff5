#pragma once
// The exports of libsyswatch.so. Callers usually load the library by its file name and take the functions by
// name; all return 0 on success and -1 when refused or failed, except sens_is_fullscreen (1 or 0).

#include <objbase.h>

// Called with the event number (or input kind) and the user pointer it was registered with.
typedef void(CALLBACK* SensEventCallback)(int event, void* user);

extern "C" {
// Events 1 to 20: logon, logoff, start shell, display lock and unlock, screen saver start and stop (1-7); the
// session's logon, logoff, disconnect, reconnect and post-shell (8-12); network (13-17); power (18-20).
int sens_simple_subscribe(int event, SensEventCallback callback, void* user);
int sens_simple_unsubscribe(int event, SensEventCallback callback);
// Kinds 1 (keyboard) and 2 (mouse): called on every low-level input event of that kind.
int sens_input_simple_subscribe(int kind, SensEventCallback callback, void* user);
int sens_input_simple_unsubscribe(int kind, SensEventCallback callback);
int sens_is_fullscreen(HWND window);
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
