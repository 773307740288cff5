/*
 * Carries one link from the command line to the client over COM and tells the outcome as an exit
 * code. Run takes the single-instance mutex, drops switches and lets ParseLink cut the type and
 * fid fields out of the link. Talk then creates the client's application object, polls it until it
 * is ready, reads the signed-in user's id and opens either that user's own view or a conversation.
 * The mutex is held through all of this, polling included, so a second start meanwhile ends at
 * once.
 */
#include "EQWP/Eqwp.h"

#include <QuilloApp.h>
#include <QuilloHost.h>
#include <atlcomcli.h>
#include <windows.h>

namespace eqwp {

namespace {

// Splits the fields that follow the scheme at '/'; a field is "key=value".
bool FieldValue(const std::wstring& rest, const std::wstring& key, std::wstring* value) {
  // For "type=1/fid=2" start goes 0, 7, 13 and the loop ends past size 12. A trailing '/' yields
  // one last empty field, which has no '=' and is passed over.
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(L'/', start);
    if (end == std::wstring::npos) end = rest.size();
    std::wstring field = rest.substr(start, end - start);
    size_t eq = field.find(L'=');
    // The whole text before the first '=' must equal the key, case included, so "fid2=5" does not
    // answer for "fid". Further '=' signs belong to the value.
    if (eq != std::wstring::npos && field.compare(0, eq, key) == 0) {
      *value = field.substr(eq + 1);
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool AllDigits(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool EqualIgnoringAsciiCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Holds the single-instance mutex for the life of one run.
class InstanceMutex {
 public:
  InstanceMutex() {
    // Cleared so that an ERROR_ALREADY_EXISTS left by an earlier call cannot be taken for this
    // one's answer.
    SetLastError(ERROR_SUCCESS);
    handle_ = CreateMutexW(nullptr, TRUE, L"EQUILLO_EQWP");
    existed_ = GetLastError() == ERROR_ALREADY_EXISTS;
  }
  ~InstanceMutex() {
    if (handle_) {
      // Only the run that created the mutex owns it; one that found it existing just closes its
      // handle.
      if (!existed_) ReleaseMutex(handle_);
      CloseHandle(handle_);
    }
  }
  bool AlreadyRunning() const { return existed_; }

 private:
  HANDLE handle_ = nullptr;
  bool existed_ = false;
};

int Talk(const ParsedLink& link, const Options& options) {
  CComPtr<IUnknown> unknown;
  CComPtr<eQuilloApp> app;
  if (SUCCEEDED(CoCreateInstance(CLSID_QuilloApplication, nullptr, CLSCTX_ALL, IID_IUnknown,
                                 reinterpret_cast<void**>(&unknown))) &&
      unknown) {
    OleRun(unknown);
    unknown->QueryInterface(IID_eQuilloApp, reinterpret_cast<void**>(&app));
  }
  if (!app) {
    MessageBoxW(nullptr, L"连接Quillo主程序失败！", L"警告", MB_ICONINFORMATION);
    return kNotHandled;
  }

  // The client may still be starting: poll, but not for ever.
  for (int poll = 0;; ++poll) {
    VARIANT_BOOL ready = VARIANT_FALSE;
    if (FAILED(app->WaitReady(VARIANT_TRUE, &ready))) return kClientCallFailed;
    if (ready) break;
    // Checked before the wait, so none follows the last poll: 60 polls at 2000 ms make 59 waits,
    // 118 seconds plus the calls themselves.
    if (poll + 1 >= options.maxReadyPolls) return kNotHandled;
    if (options.sleep) {
      options.sleep(options.pollInterval);
    } else {
      Sleep(options.pollInterval);
    }
  }

  CComBSTR info;
  if (FAILED(app->GetUserInfo(-1, &info))) return kClientCallFailed;
  const std::wstring userId = ExtractUserId(info.str());
  CComPtr<IQuilloAppViews> views;
  if (FAILED(app->GetViews(&views)) || !views) return kClientCallFailed;

  // A user id that could not be read is empty and never equals the fid, which ParseLink accepts
  // only with digits in it, so the conversation is opened then.
  if (EqualIgnoringAsciiCase(link.fid, userId)) {
    CComBSTR self(userId);
    return FAILED(views->OpenUserView(self, VARIANT_TRUE)) ? kClientCallFailed : kNotHandled;
  }
  CComPtr<IQuilloConversations> conversations;
  if (FAILED(app->GetService(&conversations)) || !conversations) return kClientCallFailed;
  CComBSTR fid(link.fid);
  CComBSTR text(L"");
  CComBSTR kind(L"fid");
  if (FAILED(conversations->OpenConversation(fid, text, -1, 0, 0, kind))) return kClientCallFailed;
  return kConversationRequested;
}

}  // namespace

LinkError ParseLink(const std::wstring& link, ParsedLink* out) {
  *out = ParsedLink{};
  out->link = link;
  size_t scheme = link.find(L"equilloptl");
  if (scheme == std::wstring::npos) return LinkError::NoScheme;
  // The fields start after the scheme's ':' and any '/' that follow it.
  std::wstring rest = link.substr(scheme + 10);
  // "://type=1/fid=25" becomes "type=1/fid=25". If nothing but ':' and '/' is left, the search
  // gives npos, everything is erased and the link counts as malformed.
  rest.erase(0, rest.find_first_not_of(L":/"));
  if (!FieldValue(rest, L"type", &out->type) || !FieldValue(rest, L"fid", &out->fid) || !AllDigits(out->fid)) {
    // One field may already be filled when the other fails; a refused link keeps only its full
    // text.
    out->type.clear();
    out->fid.clear();
    return LinkError::Malformed;
  }
  out->parsed = true;
  return LinkError::None;
}

std::wstring ExtractUserId(const std::wstring& userInfo) {
  size_t key = userInfo.find(L"QuilloID");
  if (key == std::wstring::npos) return {};
  // For QuilloID="123" the two quotes enclose 123; for QuilloID="" the result is empty, just as
  // when the key is missing.
  size_t open = userInfo.find(L'"', key);
  if (open == std::wstring::npos) return {};
  size_t close = userInfo.find(L'"', open + 1);
  if (close == std::wstring::npos) return {};
  return userInfo.substr(open + 1, close - open - 1);
}

int Run(int argc, const wchar_t* const* argv, const Options& options) {
  try {
    InstanceMutex instance;
    if (instance.AlreadyRunning()) return kAlreadyRunning;
    CoInitialize(nullptr);  // the apartment stays until the process ends
    quillo::host::RegisterApplicationProxies();
    if (argc != 2) return kNotHandled;
    // A switch (/x or -x) is not a link.
    std::wstring argument = argv[1] ? argv[1] : L"";
    // The emptied argument has no scheme, so a switch ends in the NoScheme message box.
    if (!argument.empty() && (argument[0] == L'/' || argument[0] == L'-')) argument.clear();
    ParsedLink link;
    switch (ParseLink(argument, &link)) {
      case LinkError::NoScheme:
        MessageBoxW(nullptr, L"Quillo协议字符段(EQuilloPtl)没有找到", L"Quillo协议", MB_ICONERROR);
        return kNotHandled;
      case LinkError::Malformed:
        return kNotHandled;
      case LinkError::None:
        break;
    }
    return Talk(link, options);
  } catch (...) {
    return kNotHandled;
  }
}

}  // namespace eqwp
