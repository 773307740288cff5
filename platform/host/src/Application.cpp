// The recording application object of the client stand-in.
#include <QuilloHost.h>
#include <qcom.h>

#include <qwin32names.h>
#include <shlobj.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "../app/HostText.h"

namespace quillo::host {

// Answers the client's calls from a fixed configuration and writes down each one that gets past
// its pointer and argument checks. Calls come in directly through the interfaces or through
// InvokeMember, which unpacks the arguments and calls the same method, so both ways log alike. One
// State, made with the class factory, is shared by the application objects and the views and
// conversations objects they hand out. The log has its own mutex, held while a line is stored and
// mirrored, so the lines in memory and in the file keep the same order; the file is opened anew
// for each line.
void CallLog::Add(const std::wstring& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
  if (!mirror_.empty()) {
    std::ofstream out(mirror_, std::ios::app | std::ios::binary);
    out << Utf8(line) << '\n';
  }
}

std::vector<std::wstring> CallLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void CallLog::MirrorTo(const std::string& path) {
  std::lock_guard lock(mutex_);
  mirror_ = path;
}

namespace {

using quillo::com::DispArgs;
using quillo::com::DispatchObject;

// Shared by the objects of one factory. The mutex guards pollsLeft only; the other members are set
// before the first object exists and are not reassigned afterwards.
struct State {
  std::shared_ptr<const HostConfig> config;
  std::shared_ptr<CallLog> log;
  std::function<void(const std::wstring&)> unloadAddin;
  std::mutex mutex;
  int pollsLeft = 0;
};

// The length comes from the BSTR itself, so embedded null characters survive; a null BSTR gives an
// empty string.
std::wstring Text(BSTR s) { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }

// Converts a copy, so the caller's VARIANT keeps its type: the LONG 5 gives "5", an empty VARIANT
// gives "". A value with no text form gives "?", which then stands in the log and is compared as
// the command name like other text.
std::wstring VariantText(const VARIANT& v) {
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return L"?";
  std::wstring out = Text(text.bstrVal);
  VariantClear(&text);
  return out;
}

// <root>/<identity>, made private (0700) when new; root empty: the user's data folder's "quillo-host".
HRESULT MakeDataFolder(const std::wstring& root, const std::wstring& identity, std::wstring* path) {
  // Checked before the identity becomes part of a path, so that a separator in it cannot lead to a
  // folder elsewhere.
  if (!qwin32::IsPlainName(identity)) return E_INVALIDARG;
  std::wstring base = root;
  if (base.empty()) {
    wchar_t data[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, data))) return E_FAIL;
    base = std::wstring(data) + L"/quillo-host";
  }
  std::error_code error;
  // The error is not looked at here: if the base could not be made, the mkdir below fails and
  // reports it.
  std::filesystem::create_directories(Utf8(base), error);
  *path = base + L"/" + identity;
  const std::string folder = Utf8(*path);
  // Only the last folder is made with 0700. One that exists already is accepted and keeps the mode
  // it has.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return E_FAIL;
  // EEXIST is also what mkdir reports when a plain file has that name, so the kind is checked.
  return std::filesystem::is_directory(folder, error) ? S_OK : E_FAIL;
}

const wchar_t* BoolText(VARIANT_BOOL b) { return b ? L"true" : L"false"; }

// The caller owns the new BSTR and frees it with SysFreeString. The explicit length keeps embedded
// null characters.
HRESULT SetText(BSTR* out, const std::wstring& value) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Records the call, then answers E_FAIL when the configuration makes this operation fail.
HRESULT Record(State& state, const std::wstring& name, const std::wstring& args) {
  // Logged before the failure is decided, so a call that is set to fail still leaves its line.
  // With "GetService" in failing, the log gets "GetService()" and the caller gets E_FAIL.
  state.log->Add(name + L"(" + args + L")");
  return state.config->failing.count(name) ? E_FAIL : S_OK;
}

// Holds the shared State, so it stays usable after the application object that handed it out is
// released.
class CViews : public DispatchObject<IQuilloAppViews> {
 public:
  explicit CViews(std::shared_ptr<State> state) : state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE OpenUserView(BSTR userId, VARIANT_BOOL show) override {
    return Record(*state_, L"OpenUserView", Text(userId) + L"," + BoolText(show));
  }
  HRESULT STDMETHODCALLTYPE GetSendButtonState(BSTR userId, VARIANT_BOOL* shown) override {
    if (!shown) return E_POINTER;
    // On a configured failure the out value is still written, as VARIANT_FALSE.
    HRESULT hr = Record(*state_, L"GetSendButtonState", Text(userId));
    *shown = SUCCEEDED(hr) && state_->config->sendButtonShown ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }

 protected:
  // Index 0 is the method's first parameter. Arguments are read before the method runs, so a call
  // with an unusable argument returns the error and leaves no line in the log.
  HRESULT InvokeMember(DISPID member, WORD, const DispArgs& args, VARIANT*) override {
    std::wstring user;
    VARIANT_BOOL flag = VARIANT_FALSE;
    switch (member) {
      case DISPID_OpenUserView:
        if (HRESULT hr = args.GetText(0, &user); FAILED(hr)) return hr;
        if (HRESULT hr = args.GetBool(1, &flag); FAILED(hr)) return hr;
        return OpenUserView(CComBSTR(user), flag);
      case DISPID_GetSendButtonState: {
        if (HRESULT hr = args.GetText(0, &user); FAILED(hr)) return hr;
        HRESULT hr = GetSendButtonState(CComBSTR(user), &flag);
        // The out value goes back to the caller only after success; a failed call leaves the
        // caller's argument alone.
        if (SUCCEEDED(hr)) hr = args.SetOutBool(1, flag);
        return hr;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  std::shared_ptr<State> state_;
};

class CConversations : public DispatchObject<IQuilloConversations> {
 public:
  explicit CConversations(std::shared_ptr<State> state) : state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE OpenConversation(BSTR id, BSTR text, LONG a, LONG b, LONG c, BSTR kind) override {
    return Record(*state_, L"OpenConversation",
                  Text(id) + L"," + Text(text) + L"," + std::to_wstring(a) + L"," + std::to_wstring(b) + L"," +
                      std::to_wstring(c) + L"," + Text(kind));
  }

 protected:
  HRESULT InvokeMember(DISPID member, WORD, const DispArgs& args, VARIANT*) override {
    if (member != DISPID_OpenConversation) return DISP_E_MEMBERNOTFOUND;
    std::wstring id, text, kind;
    LONG a = 0, b = 0, c = 0;
    // The first argument that cannot be read stops the chain, and its error is returned without a
    // call or a log line.
    HRESULT hr = args.GetText(0, &id);
    if (SUCCEEDED(hr)) hr = args.GetText(1, &text);
    if (SUCCEEDED(hr)) hr = args.GetLong(2, &a);
    if (SUCCEEDED(hr)) hr = args.GetLong(3, &b);
    if (SUCCEEDED(hr)) hr = args.GetLong(4, &c);
    if (SUCCEEDED(hr)) hr = args.GetText(5, &kind);
    if (FAILED(hr)) return hr;
    return OpenConversation(CComBSTR(id), CComBSTR(text), a, b, c, CComBSTR(kind));
  }

 private:
  std::shared_ptr<State> state_;
};

class CQuilloApplication : public DispatchObject<eQuilloApp> {
 public:
  explicit CQuilloApplication(std::shared_ptr<State> state) : state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE GetViews(IQuilloAppViews** views) override {
    if (!views) return E_POINTER;
    *views = nullptr;
    // The out pointer is null by now, so a configured failure leaves the caller nothing to
    // release. On success Detach gives the caller the reference, which the caller must release.
    HRESULT hr = Record(*state_, L"GetViews", L"");
    if (FAILED(hr)) return hr;
    *views = quillo::com::MakeObject<CViews>(state_).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetService(IQuilloConversations** conversations) override {
    if (!conversations) return E_POINTER;
    *conversations = nullptr;
    HRESULT hr = Record(*state_, L"GetService", L"");
    if (FAILED(hr)) return hr;
    *conversations = quillo::com::MakeObject<CConversations>(state_).Detach();
    return S_OK;
  }
  // A command other than the two handled here is logged and answered with S_OK, and so is "GetSSO"
  // without a first out value. out2 is left untouched.
  HRESULT STDMETHODCALLTYPE ExecuteCommand(VARIANT command, VARIANT context, VARIANT* out1, VARIANT* out2) override {
    const std::wstring name = VariantText(command);
    const std::wstring ctx = VariantText(context);
    HRESULT hr = Record(*state_, L"ExecuteCommand", name + L"," + ctx);
    if (FAILED(hr)) return hr;
    if (name == L"GetSSO" && out1) {
      // Frees what the caller's VARIANT held, so out1 must have been initialised before the call.
      VariantClear(out1);
      out1->vt = VT_BSTR;
      out1->bstrVal = SysAllocString(state_->config->ssoText.c_str());
    } else if (name == L"AddinUnloadSelf" && state_->unloadAddin) {
      // Runs inside the caller's own ExecuteCommand, so the callback must not release the add-in
      // that is asking before this returns.
      state_->unloadAddin(ctx);
    }
    (void)out2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserInfo(LONG which, BSTR* info) override {
    if (!info) return E_POINTER;
    HRESULT hr = Record(*state_, L"GetUserInfo", std::to_wstring(which));
    if (FAILED(hr)) return hr;
    const HostConfig& config = *state_->config;
    // A configured userInfo replaces the built text whole, and userId is then not used. The
    // argument which goes to the log and does not change the answer.
    return SetText(info, config.userInfo.empty() ? L"<UserInfo QuilloID=\"" + config.userId + L"\"/>"
                                                 : config.userInfo);
  }
  HRESULT STDMETHODCALLTYPE GetDataFolder(BSTR identity, BSTR* folder) override {
    if (!folder) return E_POINTER;
    HRESULT hr = Record(*state_, L"GetDataFolder", Text(identity));
    if (FAILED(hr)) return hr;
    std::wstring path;
    hr = MakeDataFolder(state_->config->dataRoot, Text(identity), &path);
    return FAILED(hr) ? hr : SetText(folder, path);
  }
  // Does not block, whatever wait says. With notReadyPolls 2, the first two calls answer false and
  // the third and later ones true. The count is shared, so polls through different instances use
  // it up together, while a configured failure returns before the count and uses up nothing.
  HRESULT STDMETHODCALLTYPE WaitReady(VARIANT_BOOL wait, VARIANT_BOOL* ready) override {
    if (!ready) return E_POINTER;
    HRESULT hr = Record(*state_, L"WaitReady", BoolText(wait));
    if (FAILED(hr)) return hr;
    std::lock_guard lock(state_->mutex);
    if (state_->pollsLeft > 0) {
      --state_->pollsLeft;
      *ready = VARIANT_FALSE;
    } else {
      *ready = VARIANT_TRUE;
    }
    return S_OK;
  }

 protected:
  HRESULT InvokeMember(DISPID member, WORD, const DispArgs& args, VARIANT*) override {
    HRESULT hr = S_OK;
    switch (member) {
      case DISPID_GetViews: {
        CComPtr<IQuilloAppViews> views;
        hr = GetViews(&views);
        return SUCCEEDED(hr) ? args.SetOutDispatch(0, views) : hr;
      }
      case DISPID_GetService: {
        CComPtr<IQuilloConversations> conversations;
        hr = GetService(&conversations);
        return SUCCEEDED(hr) ? args.SetOutDispatch(0, conversations) : hr;
      }
      case DISPID_ExecuteCommand: {
        VARIANT command, context, out1, out2;
        VariantInit(&out1);
        VariantInit(&out2);
        if (FAILED(hr = args.GetVariant(0, &command))) return hr;
        // command already holds a value at this point and must be cleared on this early way out.
        if (FAILED(hr = args.GetVariant(1, &context))) {
          VariantClear(&command);
          return hr;
        }
        hr = ExecuteCommand(command, context, &out1, &out2);
        // A caller may leave off the trailing out arguments: with two arguments neither is
        // written, with three only the first.
        if (SUCCEEDED(hr) && args.Count() > 2) hr = args.SetOutVariant(2, out1);
        if (SUCCEEDED(hr) && args.Count() > 3) hr = args.SetOutVariant(3, out2);
        // Reached on success and failure alike; the four VARIANTs belong to this call.
        for (VARIANT* v : {&command, &context, &out1, &out2}) VariantClear(v);
        return hr;
      }
      case DISPID_GetUserInfo: {
        LONG which = 0;
        if (FAILED(hr = args.GetLong(0, &which))) return hr;
        CComBSTR info;
        hr = GetUserInfo(which, &info);
        return SUCCEEDED(hr) ? args.SetOutText(1, info.str()) : hr;
      }
      case DISPID_GetDataFolder: {
        std::wstring identity;
        if (FAILED(hr = args.GetText(0, &identity))) return hr;
        CComBSTR folder;
        hr = GetDataFolder(CComBSTR(identity), &folder);
        return SUCCEEDED(hr) ? args.SetOutText(1, folder.str()) : hr;
      }
      case DISPID_WaitReady: {
        VARIANT_BOOL wait = VARIANT_FALSE;
        VARIANT_BOOL ready = VARIANT_FALSE;
        if (FAILED(hr = args.GetBool(0, &wait))) return hr;
        hr = WaitReady(wait, &ready);
        return SUCCEEDED(hr) ? args.SetOutBool(1, ready) : hr;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

// Config and log are required; a null unloadAddin just turns "AddinUnloadSelf" into a logged
// command without effect. Each call makes a new State, so two factories over one configuration
// count their polls separately.
HRESULT CreateApplicationFactory(std::shared_ptr<const HostConfig> config, std::shared_ptr<CallLog> log,
                                 IClassFactory** factory, std::function<void(const std::wstring&)> unloadAddin) {
  if (!factory || !config || !log) return E_POINTER;
  auto state = std::make_shared<State>();
  state->config = std::move(config);
  state->log = std::move(log);
  state->unloadAddin = std::move(unloadAddin);
  // Read through state, because the config parameter was moved from above and is null now.
  state->pollsLeft = state->config->notReadyPolls;
  *factory = quillo::com::MakeObject<quillo::com::CClassFactory>(
                 quillo::com::CreatorOf<CQuilloApplication>(std::shared_ptr<State>(std::move(state))))
                 .Detach();
  return S_OK;
}

}  // namespace quillo::host
