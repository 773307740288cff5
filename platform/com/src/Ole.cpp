// OLE initialisation, containment, drawing and the registry's status bits over the COM run time.
#include "ole2.h"

#include <cwchar>
#include <string>

#include "winreg.h"

HRESULT OleInitialize(LPVOID) { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void OleUninitialize() { CoUninitialize(); }

HRESULT OleSetContainedObject(LPUNKNOWN pUnknown, BOOL) { return pUnknown ? S_OK : E_INVALIDARG; }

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
  DWORD size = sizeof(text);
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return false;
  wchar_t* end = nullptr;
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
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  RegCloseKey(opened);
  // The aspect's own value, else the key's default, else nothing set.
  if (!ReadStatus(key + L"\\MiscStatus\\" + std::to_wstring(dwAspect), pdwStatus))
    ReadStatus(key + L"\\MiscStatus", pdwStatus);
  return S_OK;
}
