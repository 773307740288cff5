#pragma once
// The COM run time: apartments, object creation by CLSID and ProgID through the registry, class objects that a
// process offers to itself and to other processes of the same user, and task memory.

#include "objidl.h"
#include "ocidl.h"
#include "oleauto.h"

HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

// In-process creation looks, in this order, at the class objects the process registered itself
// (CoRegisterClassObject), at the run time's own classes and at HKCR\CLSID\{clsid}\InprocServer32, a shared
// library loaded by its path whose DllGetClassObject serves the class. With CLSCTX_LOCAL_SERVER it then reaches
// a running process of the same user that registered the class for local use. Nothing is started.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// Unloads the in-process servers whose DllCanUnloadNow answers S_OK; the next creation loads them again.
void CoFreeUnusedLibraries();
// HKCR\<ProgID>\CLSID, following HKCR\<ProgID>\CurVer for a version-independent ProgID.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

// Offers a class object. CLSCTX_INPROC_SERVER makes it reachable by CoCreateInstance in this process;
// CLSCTX_LOCAL_SERVER also publishes it to other processes of the same user.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);

// Objects reached through this run time are always running.
HRESULT OleRun(LPUNKNOWN pUnknown);

LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// The entry points an in-process server exports.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)();
