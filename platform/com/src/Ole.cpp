// OLE initialisation, containment, drawing and the registry's status bits over the COM run time.
#include "ole2.h"

#include <cwchar>
#include <string>

#include "atlcomcli.h"
#include "winreg.h"

HRESULT OleInitialize(LPVOID) { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void OleUninitialize() { CoUninitialize(); }

HRESULT OleSetContainedObject(LPUNKNOWN pUnknown, BOOL) { return pUnknown ? S_OK : E_INVALIDARG; }

// Creates the object, gives it its client site and initialises it, then hands out riid. The site
// goes in before InitNew when the object reports OLEMISC_SETCLIENTSITEFIRST and after it
// otherwise, so it is set at most once. An error in between returns early, and the smart pointers
// drop their references.
HRESULT OleCreate(REFCLSID rclsid, REFIID riid, DWORD, LPFORMATETC, LPOLECLIENTSITE pClientSite, LPSTORAGE,
                  LPVOID* ppvObj) {
  if (!ppvObj) return E_POINTER;
  *ppvObj = nullptr;
  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(rclsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  CComPtr<IOleObject> ole;
  object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
  DWORD misc = 0;
  // An object that cannot report its status counts as having no flags, so its site is set after
  // InitNew.
  if (ole && FAILED(ole->GetMiscStatus(DVASPECT_CONTENT, &misc))) misc = 0;
  const bool siteFirst = ole && pClientSite && (misc & OLEMISC_SETCLIENTSITEFIRST);
  if (siteFirst && FAILED(hr = ole->SetClientSite(pClientSite))) return hr;
  CComPtr<IPersistStreamInit> init;
  // An object without IPersistStreamInit skips this step; a failing InitNew ends the creation.
  if (SUCCEEDED(object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&init))) && init &&
      FAILED(hr = init->InitNew())) {
    return hr;
  }
  if (ole && pClientSite && !siteFirst && FAILED(hr = ole->SetClientSite(pClientSite))) return hr;
  return object->QueryInterface(riid, ppvObj);
}

HRESULT OleDraw(LPUNKNOWN pUnknown, DWORD dwAspect, HDC hdcDraw, LPCRECT lprcBounds) {
  if (!pUnknown || !lprcBounds) return E_INVALIDARG;
  IViewObject* view = nullptr;
  const HRESULT hr = pUnknown->QueryInterface(&view);
  if (FAILED(hr) || !view) return FAILED(hr) ? hr : E_NOINTERFACE;
  const RECTL bounds{lprcBounds->left, lprcBounds->top, lprcBounds->right, lprcBounds->bottom};
  const HRESULT drawn = view->Draw(dwAspect, -1, nullptr, nullptr, nullptr, hdcDraw, &bounds, nullptr, nullptr, 0);
  view->Release();
  return drawn;
}

namespace {
// The default value of HKCR\<path> as a decimal number; false when the key or value is missing.
bool ReadStatus(const std::wstring& path, DWORD* status) {
  wchar_t text[32] = {};
  // The size is in bytes. Text that does not fit the 32 characters, terminator included, makes
  // RegGetValueW fail, so the caller sees it as missing.
  DWORD size = sizeof(text);
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return false;
  wchar_t* end = nullptr;
  // Parsing stops at the first character that is no digit: 12x gives 12. Text without a number
  // gives 0 and still counts as found, so OleRegGetMiscStatus then does not fall back.
  const unsigned long value = std::wcstoul(text, &end, 10);
  *status = end != text ? static_cast<DWORD>(value) : 0;
  return true;
}
}  // namespace

HRESULT OleRegGetMiscStatus(REFCLSID clsid, DWORD dwAspect, DWORD* pdwStatus) {
  if (!pdwStatus) return E_INVALIDARG;
  *pdwStatus = 0;
  const std::wstring key = L"CLSID\\" + quillo::com::GuidToString(clsid);
  HKEY opened = nullptr;
  // Opened just to tell an unregistered class from a registered one without status, which returns
  // S_OK with 0.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  RegCloseKey(opened);
  // The aspect's own value, else the key's default, else nothing set.
  if (!ReadStatus(key + L"\\MiscStatus\\" + std::to_wstring(dwAspect), pdwStatus))
    ReadStatus(key + L"\\MiscStatus", pdwStatus);
  return S_OK;
}
