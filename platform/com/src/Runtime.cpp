// Apartments, class tables and object creation.
#include <objbase.h>
#include <qcom.h>
#include <windows.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Remote.h"

namespace {

// Per-thread state. The thread counts as initialised while initCount is above zero, and mode means
// something only then: once the count is back at zero, the next CoInitializeEx may pick the other
// mode.
struct Apartment {
  int initCount = 0;
  DWORD mode = COINIT_APARTMENTTHREADED;
};
thread_local Apartment t_apartment;

// One CoRegisterClassObject call. Members are destroyed in reverse order, so the publication ends
// before the factory reference it serves is dropped; keep publication declared after factory.
struct RegisteredClass {
  CLSID clsid;
  CComPtr<IUnknown> factory;
  DWORD context;
  std::unique_ptr<quillo::com::remote::Publication> publication;
};

struct Runtime {
  // Guards the cookie counter and the three maps. It is not recursive, so code that runs while it
  // is held must not come back into a function here that locks it.
  std::mutex mutex;
  // Starts at 1 so that 0, which CoRegisterClassObject stores on failure, is not the first cookie
  // handed out.
  DWORD nextCookie = 1;
  std::map<DWORD, RegisteredClass> registered;
  std::map<CLSID, quillo::com::ClassCreator, quillo::com::GuidLess> builtin;
  // In-process servers by path, loaded until CoFreeUnusedLibraries finds them unused.
  struct Server {
    HMODULE module = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
  };
  std::map<std::wstring, Server> servers;
};

Runtime& TheRuntime() {
  static Runtime* runtime = new Runtime;  // never destroyed: class objects may be released during exit
  return *runtime;
}

bool ApartmentEntered() { return t_apartment.initCount > 0; }

// A REG_SZ value of HKCR\<path>; false when absent.
bool ReadClassesRootText(const std::wstring& path, const wchar_t* valueName, std::wstring* out) {
  // The value is read in two steps, first its type and size, then its data. Another type, or more
  // than 64 KB, counts as absent, and *out is untouched on failure. REG_EXPAND_SZ text is returned
  // with its variables unexpanded.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  bool ok = false;
  if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size <= 64 * 1024) {
    // One character more than reported, because stored text need not end in a terminator and a
    // zero size must still give a buffer. If the value outgrows this before the second query, that
    // query fails and the result is false.
    std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &got) ==
        ERROR_SUCCESS) {
      // The stored size may include terminators; they are trimmed so that the string can be
      // compared and joined to paths.
      buf.resize(got / sizeof(wchar_t));
      while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
      *out = buf;
      ok = true;
    }
  }
  RegCloseKey(key);
  return ok;
}

// Looks for a live registration of the class whose context shares at least one bit with the
// request. Several may exist for one class; the map is ordered by cookie, so the lowest matching
// cookie wins.
HRESULT RegisteredFactory(REFCLSID clsid, DWORD context, REFIID riid, void** ppv) {
  CComPtr<IUnknown> factory;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    for (auto& [cookie, entry] : rt.registered) {
      if (IsEqualCLSID(entry.clsid, clsid) && (entry.context & context)) {
        // Takes a reference under the lock, so the factory survives a concurrent revoke, and
        // QueryInterface can then run unlocked and may call back into the run time.
        factory = entry.factory;
        break;
      }
    }
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory->QueryInterface(riid, ppv);
}

// Finds the DLL through the default value of the class's InprocServer32 key. Each path is loaded
// once and its entry point cached, so later requests, also for other classes of the same DLL, skip
// the loading.
HRESULT InprocServerFactory(REFCLSID clsid, REFIID riid, void** ppv) {
  std::wstring path;
  if (!ReadClassesRootText(L"CLSID\\" + quillo::com::GuidToString(clsid) + L"\\InprocServer32", nullptr, &path) ||
      path.empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    auto it = rt.servers.find(path);
    if (it != rt.servers.end()) {
      getClassObject = it->second.getClassObject;
    } else {
      HMODULE module = LoadLibraryW(path.c_str());
      // Neither failure is REGDB_E_CLASSNOTREG, so a registered but broken server ends the search
      // in CoGetClassObject instead of falling through to a remote one.
      if (!module) return CO_E_DLLNOTFOUND;
      getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
          reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
      if (!getClassObject) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
      }
      rt.servers.emplace(path, Runtime::Server{module, getClassObject});
    }
  }
  // Called without the lock, since the DLL may itself ask for class objects while it creates its
  // own.
  return getClassObject(clsid, riid, ppv);
}

HRESULT BuiltinFactoryFor(REFCLSID clsid, REFIID riid, void** ppv) {
  quillo::com::ClassCreator create;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    auto it = rt.builtin.find(clsid);
    if (it == rt.builtin.end()) return REGDB_E_CLASSNOTREG;
    create = it->second;
  }
  // A new factory is made for each request around a copy of the creator, so replacing the table
  // entry later does not affect factories already handed out.
  auto factory = quillo::com::MakeObject<quillo::com::CClassFactory>(std::move(create));
  return factory->QueryInterface(riid, ppv);
}

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  // Only the apartment bit decides the mode; the other flags are dropped.
  DWORD mode = (dwCoInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  // Repeated calls in the same mode nest: the first gives S_OK, the next S_FALSE, and both need a
  // CoUninitialize. RPC_E_CHANGED_MODE adds nothing to the count, so it must not be paired with
  // one.
  if (t_apartment.initCount > 0) {
    if (t_apartment.mode != mode) return RPC_E_CHANGED_MODE;
    ++t_apartment.initCount;
    return S_FALSE;
  }
  t_apartment.mode = mode;
  t_apartment.initCount = 1;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_apartment.initCount > 0) --t_apartment.initCount;
}

// Searches from the nearest source to the farthest: live registrations, built-in classes,
// registered DLLs, then other processes. Only REGDB_E_CLASSNOTREG moves on to the next source;
// another failure, such as E_NOINTERFACE from a factory that was found, is final.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!ApartmentEntered()) return CO_E_NOTINITIALIZED;
  HRESULT hr = RegisteredFactory(rclsid, dwClsContext, riid, ppv);
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  if (dwClsContext & CLSCTX_INPROC_SERVER) {
    hr = BuiltinFactoryFor(rclsid, riid, ppv);
    if (hr != REGDB_E_CLASSNOTREG) return hr;
    hr = InprocServerFactory(rclsid, riid, ppv);
    if (hr != REGDB_E_CLASSNOTREG) return hr;
  }
  if (dwClsContext & CLSCTX_LOCAL_SERVER) {
    hr = quillo::com::remote::GetRemoteClassObject(rclsid, riid, ppv);
    if (hr != REGDB_E_CLASSNOTREG) return hr;
  }
  return REGDB_E_CLASSNOTREG;
}

void CoFreeUnusedLibraries() {
  Runtime& rt = TheRuntime();
  std::vector<HMODULE> unused;
  {
    std::lock_guard lock(rt.mutex);
    for (auto it = rt.servers.begin(); it != rt.servers.end();) {
      auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(
          reinterpret_cast<void*>(GetProcAddress(it->second.module, "DllCanUnloadNow")));
      // A DLL without DllCanUnloadNow stays loaded, as its objects cannot be accounted for.
      if (canUnload && canUnload() == S_OK) {
        unused.push_back(it->second.module);
        it = rt.servers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Unloading runs the DLL's own exit code, which may call back here, so it waits until the lock
  // is gone. The entries were erased first, so a new request loads the path afresh.
  for (HMODULE module : unused) FreeLibrary(module);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  CComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(pUnkOuter, riid, ppv);
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  *lpclsid = CLSID_NULL;
  std::wstring progId = lpszProgID;
  // One step through CurVer at most: a version-independent ProgID names its current version.
  for (int step = 0; step < 2 && !progId.empty() && progId.find(L'\\') == std::wstring::npos; ++step) {
    std::wstring text;
    if (ReadClassesRootText(progId + L"\\CLSID", nullptr, &text)) {
      return quillo::com::GuidFromString(text, lpclsid) ? S_OK : CO_E_CLASSSTRING;
    }
    if (!ReadClassesRootText(progId + L"\\CurVer", nullptr, &text)) break;
    progId = text;
  }
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (!lplpszProgID) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::wstring progId;
  if (!ReadClassesRootText(L"CLSID\\" + quillo::com::GuidToString(clsid) + L"\\ProgID", nullptr, &progId) ||
      progId.empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  // The caller owns the string and frees it with CoTaskMemFree; the extra character holds the
  // terminator.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((progId.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::wmemcpy(out, progId.c_str(), progId.size() + 1);
  *lplpszProgID = out;
  return S_OK;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD, LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  if (!ApartmentEntered()) return CO_E_NOTINITIALIZED;
  // The entry holds its own reference to the object until CoRevokeClassObject. The unnamed flags
  // argument is ignored, so a registration is not used up by being looked up.
  RegisteredClass entry{rclsid, CComPtr<IUnknown>(pUnk), dwClsContext, nullptr};
  if (dwClsContext & CLSCTX_LOCAL_SERVER) {
    CComPtr<IClassFactory> factory;
    if (FAILED(pUnk->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory) {
      return E_NOINTERFACE;
    }
    // Publishing comes before the table entry and outside the lock; if it fails, entry goes out of
    // scope and nothing stays registered.
    HRESULT hr = quillo::com::remote::PublishClassObject(rclsid, factory, &entry.publication);
    if (FAILED(hr)) return hr;
  }
  Runtime& rt = TheRuntime();
  std::lock_guard lock(rt.mutex);
  DWORD cookie = rt.nextCookie++;
  rt.registered.emplace(cookie, std::move(entry));
  *lpdwRegister = cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  RegisteredClass entry;
  {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    auto it = rt.registered.find(dwRegister);
    if (it == rt.registered.end()) return E_INVALIDARG;
    entry = std::move(it->second);
    rt.registered.erase(it);
  }
  // The publication stops (and joins its threads) and the factory is released outside the lock.
  return S_OK;
}

HRESULT OleRun(LPUNKNOWN pUnknown) { return pUnknown ? S_OK : E_INVALIDARG; }

// malloc(0) may return null, which callers would take for lack of memory, so an empty request gets
// one byte.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

namespace quillo::com {

// A second registration for the same class replaces the first. No apartment is needed to call
// this.
void RegisterBuiltinClass(REFCLSID clsid, ClassCreator create) {
  Runtime& rt = TheRuntime();
  std::lock_guard lock(rt.mutex);
  rt.builtin[clsid] = std::move(create);
}

}  // namespace quillo::com
