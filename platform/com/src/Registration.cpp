// Writing and removing the registry entries of in-process servers.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <objbase.h>
#include <qcom.h>
#include <windows.h>

#include <filesystem>

namespace quillo::com {

// Creates the key if it is missing and writes one string value; a null valueName means the key's
// default value.
bool SetClassesRootText(const std::wstring& path, const wchar_t* valueName, const std::wstring& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The registry counts bytes and expects the terminator, so abc takes (3 + 1) * sizeof(wchar_t).
  LSTATUS status = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

namespace {
bool SetText(const std::wstring& path, const wchar_t* valueName, const std::wstring& value) {
  return SetClassesRootText(path, valueName, value);
}

// Fails for text longer than 255 characters as well as for a missing key, since buf must also hold
// the terminator.
bool ReadText(const std::wstring& path, std::wstring* out) {
  wchar_t buf[256];
  DWORD size = sizeof(buf);
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) {
    return false;
  }
  out->assign(buf);
  return true;
}

bool DeleteTree(const std::wstring& path) {
  LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  // A key that is already gone counts as deleted, so a repeated removal succeeds.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// Removes HKCR\<progId> only when it still names this class: another server may have taken the name since.
bool DeleteProgId(const std::wstring& progId, const std::wstring& clsidText) {
  // An empty name must stop here: DeleteTree would otherwise get the path of HKCR itself.
  if (progId.empty()) return true;
  std::wstring named;
  if (!ReadText(progId + L"\\CLSID", &named)) return true;
  GUID a{};
  GUID b{};
  // Comparing parsed GUIDs ignores the case of the hex digits. A name that belongs to another
  // class is left alone and still reported as success.
  if (!GuidFromString(named, &a) || !GuidFromString(clsidText, &b) || !IsEqualGUID(a, b)) return true;
  return DeleteTree(progId);
}
}  // namespace

HRESULT RegisterServer(const ServerRegistration& reg) {
  if (reg.modulePath.empty()) return E_INVALIDARG;
  const std::wstring clsid = GuidToString(reg.clsid);
  const std::wstring classKey = L"CLSID\\" + clsid;
  // The chain stops at the first failed write, and entries already written stay. Running it again
  // overwrites the same values.
  bool ok = SetText(classKey, nullptr, reg.description) &&
            SetText(classKey + L"\\InprocServer32", nullptr, reg.modulePath) &&
            SetText(classKey + L"\\InprocServer32", L"ThreadingModel", reg.threadingModel);
  if (ok && !reg.progId.empty()) {
    ok = SetText(classKey + L"\\ProgID", nullptr, reg.progId) && SetText(reg.progId, nullptr, reg.description) &&
         SetText(reg.progId + L"\\CLSID", nullptr, clsid);
  }
  // CurVer leads from the version-independent name to the versioned one, so it is written only if
  // there is a versioned one.
  if (ok && !reg.versionIndependentProgId.empty()) {
    ok = SetText(classKey + L"\\VersionIndependentProgID", nullptr, reg.versionIndependentProgId) &&
         SetText(reg.versionIndependentProgId, nullptr, reg.description) &&
         SetText(reg.versionIndependentProgId + L"\\CLSID", nullptr, clsid) &&
         (reg.progId.empty() || SetText(reg.versionIndependentProgId + L"\\CurVer", nullptr, reg.progId));
  }
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServer(const ServerRegistration& reg) {
  const std::wstring clsid = GuidToString(reg.clsid);
  bool ok = DeleteProgId(reg.progId, clsid);
  // The deletion stands left of && ok so that it runs even after an earlier failure; the result
  // still reports that failure.
  ok = DeleteProgId(reg.versionIndependentProgId, clsid) && ok;
  ok = DeleteTree(L"CLSID\\" + clsid) && ok;
  return ok ? S_OK : SELFREG_E_CLASS;
}

// Finds the loaded module that contains address and returns its resolved path, or the path as
// loaded if resolving fails. An empty result makes RegisterServer answer E_INVALIDARG.
std::wstring ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  std::error_code ec;
  std::filesystem::path path = std::filesystem::weakly_canonical(info.dli_fname, ec);
  if (ec) path = info.dli_fname;
  return path.wstring();
}

}  // namespace quillo::com

#include <qcomserver.h>

namespace quillo::com {

// moduleAddress must lie inside the server's own library, because the path registered is that of
// the module containing it.
ServerRegistration ApartmentServer(REFCLSID clsid, std::wstring progId, std::wstring versionIndependentProgId,
                                   std::wstring description, const void* moduleAddress) {
  ServerRegistration reg;
  reg.clsid = clsid;
  reg.progId = std::move(progId);
  reg.versionIndependentProgId = std::move(versionIndependentProgId);
  reg.description = std::move(description);
  reg.modulePath = ModulePathOf(moduleAddress);
  reg.threadingModel = L"Apartment";
  return reg;
}

bool WriteAppIdKeys(REFCLSID clsid, REFGUID appId, const std::wstring& appName, REFGUID libId) {
  const std::wstring classKey = L"CLSID\\" + GuidToString(clsid);
  const std::wstring appIdText = GuidToString(appId);
  // Makes the application id reachable by its GUID, by appName with .DLL added, and from the
  // class. The chain stops at the first failed write.
  return SetClassesRootText(L"AppID\\" + appIdText, nullptr, appName) &&
         SetClassesRootText(L"AppID\\" + appName + L".DLL", L"AppID", appIdText) &&
         SetClassesRootText(classKey, L"AppID", appIdText) &&
         SetClassesRootText(classKey + L"\\Programmable", nullptr, L"") &&
         SetClassesRootText(classKey + L"\\TypeLib", nullptr, GuidToString(libId));
}

}  // namespace quillo::com
