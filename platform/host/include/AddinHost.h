#pragma once
// The host stand-in's add-ins: each is created in process by its CLSID or ProgID and loaded with the application
// object, its version-independent ProgID as its identity. An add-in's "AddinUnloadSelf" is answered on a later turn
// of the UI thread's message loop: Unload, release, CoFreeUnusedLibraries. UI thread only.

#include "QuilloHost.h"

#include <atlcomcli.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo::host {

class AddinHost {
 public:
  AddinHost(std::shared_ptr<const HostConfig> config, std::shared_ptr<CallLog> log);
  ~AddinHost();  // unloads every add-in
  AddinHost(const AddinHost&) = delete;
  AddinHost& operator=(const AddinHost&) = delete;

  // Creates the add-in ("{CLSID}" or a ProgID) and loads it: the result of Load, or why it could not be created.
  // An add-in whose Load fails is unloaded and released again.
  HRESULT Add(const std::wstring& clsidOrProgId, std::wstring* identity = nullptr);
  bool Loaded(const std::wstring& identity) const { return addins_.count(identity) > 0; }
  // Unload, release, CoFreeUnusedLibraries; false when no such add-in is loaded.
  bool Unload(const std::wstring& identity);
  // The application object the add-ins were given.
  IUnknown* Application() const { return application_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void UnloadRequested();

  CComPtr<IUnknown> application_;
  std::map<std::wstring, CComPtr<IEQuilloAddinModule>> addins_;
  std::shared_ptr<std::vector<std::wstring>> requests_ = std::make_shared<std::vector<std::wstring>>();
  HWND window_ = nullptr;  // receives the posted unload requests
};

}  // namespace quillo::host
