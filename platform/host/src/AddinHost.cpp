// Add-ins loaded by the host stand-in.
#include <AddinHost.h>
#include <qcom.h>

#include <windows.h>

namespace quillo::host {

namespace {

// Loads add-ins into the process and keeps them in a map by identity until they are unloaded. Add
// resolves the class, creates the object and hands it the one application object made in the
// constructor. An add-in's request to be unloaded takes a detour: the application object's
// callback queues the identity and posts a message to a hidden window, whose procedure then
// empties the queue through Unload. The destructor uses the same Unload, so teardown has one
// order.
constexpr UINT kUnloadRequested = WM_APP + 70;
constexpr wchar_t kWindowClass[] = L"QuilloAddinHost";

// HKCR\CLSID\{clsid}\<key>'s default value, or "".
std::wstring ClassText(REFCLSID clsid, const wchar_t* key) {
  // The size is in bytes. A value that does not fit in 256 characters with its terminator makes
  // the read fail and counts as absent.
  wchar_t buffer[256] = {};
  DWORD size = sizeof buffer;
  const std::wstring path = L"CLSID\\" + quillo::com::GuidToString(clsid) + L"\\" + key;
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return {};
  return buffer;
}

}  // namespace

AddinHost::AddinHost(std::shared_ptr<const HostConfig> config, std::shared_ptr<CallLog> log) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);
  window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The request only queues the identity: the add-in is inside its own code while it asks.
  std::weak_ptr<std::vector<std::wstring>> requests = requests_;
  // The callback captures the handle and a weak reference instead of this, because an add-in may
  // keep the application object longer than the host lives.
  HWND window = window_;
  CComPtr<IClassFactory> factory;
  CreateApplicationFactory(std::move(config), std::move(log), &factory, [requests, window](const std::wstring& id) {
    if (auto queue = requests.lock()) {
      queue->push_back(id);
      PostMessageW(window, kUnloadRequested, 0, 0);
    }
  });
  if (factory) factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&application_));
}

AddinHost::~AddinHost() {
  while (!addins_.empty()) Unload(addins_.begin()->first);
  application_.Release();
  // Cleared first, so that messages sent during destruction no longer reach this host.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

HRESULT AddinHost::Add(const std::wstring& clsidOrProgId, std::wstring* identity) {
  CLSID clsid{};
  if (!quillo::com::GuidFromString(clsidOrProgId, &clsid)) {
    const HRESULT hr = CLSIDFromProgID(clsidOrProgId.c_str(), &clsid);
    if (FAILED(hr)) return hr;
  }
  std::wstring id = ClassText(clsid, L"VersionIndependentProgID");
  if (id.empty()) id = ClassText(clsid, L"ProgID");
  if (id.empty()) id = quillo::com::GuidToString(clsid);
  // Set before the checks that follow, so the caller learns the identity also on S_FALSE (already
  // loaded) and when creation or Load fails.
  if (identity) *identity = id;
  if (addins_.count(id)) return S_FALSE;
  CComPtr<IEQuilloAddinModule> addin;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IEQuilloAddinModule,
                                reinterpret_cast<void**>(&addin));
  if (FAILED(hr)) return hr;
  VARIANT name;
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(id.c_str());
  VARIANT nothing;
  VariantInit(&nothing);
  hr = addin->Load(application_, 0, name, nothing);
  VariantClear(&name);
  if (FAILED(hr)) {
    addin->Unload(0, nothing, nothing);
    addin.Release();
    CoFreeUnusedLibraries();
    return hr;
  }
  addins_.emplace(id, addin);
  return hr;
}

bool AddinHost::Unload(const std::wstring& identity) {
  auto it = addins_.find(identity);
  if (it == addins_.end()) return false;
  CComPtr<IEQuilloAddinModule> addin = it->second;
  // Erased before the add-in runs its own Unload, so a nested request for it finds nothing. The
  // destructor passes the map's own key as identity, so identity must not be read after this line.
  addins_.erase(it);
  VARIANT nothing;
  VariantInit(&nothing);
  addin->Unload(0, nothing, nothing);
  addin.Release();
  CoFreeUnusedLibraries();
  return true;
}

void AddinHost::UnloadRequested() {
  std::vector<std::wstring> requests;
  // Swapping keeps the loop valid if an add-in queues another request while it unloads. With two
  // requests queued, the first message handles both and the second finds an empty queue.
  requests.swap(*requests_);
  for (const std::wstring& identity : requests) Unload(identity);
}

LRESULT CALLBACK AddinHost::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kUnloadRequested) {
    if (auto* host = reinterpret_cast<AddinHost*>(GetWindowLongPtrW(window, GWLP_USERDATA))) host->UnloadRequested();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace quillo::host
