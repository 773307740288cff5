#pragma once
// The stand-in for the outside client executable: its application object, which records every call it is asked
// and answers from a configuration, and the pieces of the executable (single-instance mutex, main window, the
// class object offered to other processes). Tests use the object in-process; the quillo_host program serves it
// to other processes.

#include "QuilloApp.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quillo::host {

inline constexpr wchar_t kClientMutexName[] = L"__QUILLOMUTEX";
inline constexpr wchar_t kMainWindowTitle[] = L"Quillo企业版";

struct HostConfig {
  std::wstring userId = L"13800000000";
  // The user information XML; empty: <UserInfo QuilloID="<userId>"/>.
  std::wstring userInfo;
  std::wstring ssoText = L"sso-ticket";
  // Add-in data folders are <dataRoot>/<identity>, made private (0700) when asked for; an identity that is not
  // one plain name (letters, digits, "_", "-", ".") gets none. Empty: the user's data folder's "quillo-host".
  std::wstring dataRoot;
  // WaitReady answers false this many times before it answers true.
  int notReadyPolls = 0;
  // Operations (by name, "OpenConversation") that fail with E_FAIL.
  std::set<std::wstring> failing;
  // GetSendButtonState's answer.
  bool sendButtonShown = true;
};

// What the application object was asked, one line per call: the operation's name and its arguments, for
// example OpenConversation(123,,-1,0,0,fid). A null BSTR shows as <null>.
class CallLog {
 public:
  void Add(const std::wstring& line);
  std::vector<std::wstring> Lines() const;
  // Each line is also appended (UTF-8) to this file when set.
  void MirrorTo(const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> lines_;
  std::string mirror_;
};

// The class object of QuilloApplication over a shared configuration and log; every instance it makes shares
// them. "AddinUnloadSelf" calls `unloadAddin` with the context's text when set.
HRESULT CreateApplicationFactory(std::shared_ptr<const HostConfig> config, std::shared_ptr<CallLog> log,
                                 IClassFactory** factory,
                                 std::function<void(const std::wstring& identity)> unloadAddin = nullptr);

// Registers the typed proxies of the three interfaces, so that the application object can be called in another
// process. A program that calls the application object of another process calls it once before (EQWP does);
// calling it again does no harm.
void RegisterApplicationProxies();

}  // namespace quillo::host
