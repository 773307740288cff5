// The remembered accounts, the navigation's verification codes before logon, and the HTTP proxy.
#include <regex>

#include "zqlib/ZqAccounts.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/IEProxySettings.h"
#include "zqlib/sys/util/StringUtil.h"

using zqapi::CallExport;
using zqapi::Text;

namespace {

zqbiz::CGlobalConfiguration& Global() { return zqbiz::GetGlobalContext().GetGlobalConfiguration(); }

// The accounts list as the file has it now.
zqbiz::CRememberedAccounts& ReloadAccounts() {
    // The object is reset in place before loading, so entries held only in memory are dropped, and
    // references into the earlier entries must not be kept across this call.
    zqbiz::CRememberedAccounts& accounts = zqbiz::GetGlobalContext().GetAccounts();
    accounts = zqbiz::CRememberedAccounts();
    accounts.Load();
    return accounts;
}

// "host:port" with an IPv4 address or a dotted host name and a port from 1 to 65535.
bool ParseProxyAddress(const std::wstring& address, std::wstring& host, uint16_t& port) {
    // host and port are written on success alone; a refused address leaves the caller's values as
    // they were. For example proxy.test:08080 gives two parts, the host matches the second pattern
    // and the digits add up to 8080.
    std::vector<std::wstring> parts;
    zqsys::SplitString(address, L":", parts);
    // A missing port, or more text after a second colon, gives a count other than two.
    if (parts.size() != 2) return false;
    static const std::wregex kIpv4(
        L"((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)");
    static const std::wregex kHost(L"^([a-zA-Z0-9]([a-zA-Z0-9\\-]{0,61}[a-zA-Z0-9])?\\.)+[a-zA-Z]{2,6}$");
    if (!std::regex_match(parts[0], kIpv4) && !std::regex_match(parts[0], kHost)) return false;
    const std::wstring& digits = parts[1];
    // Five digits at most keep the value at 99999 or less, so it cannot wrap round before the
    // range test below.
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t value = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (value < 1 || value > 65535) return false;
    host = parts[0];
    port = static_cast<uint16_t>(value);
    return true;
}

// Proxy settings of a type: 1 the system's (the given user and password filling empty ones), 2 the given ones.
zqsys::TProxySetting BuildProxy(int32_t type, const std::wstring& host, uint16_t port, const wchar_t* user,
                                const wchar_t* password) {
    // Starting from a copy of the stored settings keeps the fields that are not set below. The
    // stored settings do not change here; the callers decide whether the result is saved or just
    // tested.
    zqsys::TProxySetting proxy = Global().userConfig.proxy;
    proxy.mode = type;
    // Type 0 means no proxy. The server and credentials are emptied so that the old ones are not
    // carried over from the stored copy.
    if (type == 0) {
        proxy.server.clear();
        proxy.port = 0;
        proxy.user.clear();
        proxy.password.clear();
    } else if (type == 2) {
        proxy.server = host;
        proxy.port = port;
        proxy.user = Text(user);
        proxy.password = Text(password);
    } else {
        // The stored values are emptied first, so they cannot pass for the system's when
        // GetIEProxySettings leaves a field unset. A user or password from the system wins and the
        // caller's fill the gaps. The call needs flags, but nothing reads it afterwards.
        uint32_t flags = 0;
        proxy.server.clear();
        proxy.port = 0;
        proxy.user.clear();
        proxy.password.clear();
        zqsys::GetIEProxySettings(flags, proxy.server, proxy.port, proxy.user, proxy.password);
        if (proxy.user.empty() && user != nullptr && *user != L'\0') proxy.user = user;
        if (proxy.password.empty() && password != nullptr && *password != L'\0') proxy.password = password;
    }
    return proxy;
}

void DeliverPicCode(ZqPicCodeCompletion completion, _ZqAsyncArgs args, const zqbiz::CAsyncGetPicCodeResult& result) {
    // The agent may have gone while the request ran; the host is not called then.
    if (completion == nullptr || !zqapi::AgentAlive(args.agent)) return;
    const std::string picture = zqsys::Base64DecodeWide(result.picture);
    // code points into result.sessionId and the local picture, so its pointers hold only while
    // completion runs. The host must copy what it wants to keep.
    _ZqPicCode code{result.sessionId.c_str(), static_cast<int32_t>(picture.size()),
                    picture.empty() ? nullptr : reinterpret_cast<const uint8_t*>(picture.data())};
    // A failure hands out an empty session and no picture, whatever the result carried.
    if (result.code != 0) code = _ZqPicCode{L"", 0, nullptr};
    args.result = result.code;
    zqapi::CCallbackScope scope;
    completion(args, code);
}

// Runs then() once the agent has a navigation configuration; a failed fetch goes to failed(code) instead.
template <typename Then, typename Failed>
void WithNavigation(zqbiz::CAccountManager& manager, int32_t agent, Then then, Failed failed) {
    // With a cached navigation then() runs at once, before the calling export returns; otherwise
    // it runs from the fetch's callback. Callers must be ready for both, so their lambdas hold
    // copies and no references to locals.
    zqbiz::CConfigurationManager& config = manager.GetConfigurationManager();
    if (config.HasCachedNavigation()) {
        then(manager);
        return;
    }
    config.AsyncFetchNavigation(Global().appSettings.navigatorUrl,
                                [agent, then, failed](const zqbiz::CAsyncResult& result) mutable {
                                    // The agent's number is captured instead of the manager, which
                                    // may be gone by the time the answer comes. If the lookup
                                    // finds no agent, neither then() nor failed() runs.
                                    zqbiz::CAccountManager* alive = zqapi::FindAgent(agent);
                                    if (alive == nullptr) return;
                                    if (result.code != 0) {
                                        failed(result.code);
                                        return;
                                    }
                                    then(*alive);
                                });
}

}  // namespace

extern "C" {

ZQ_API _ZqAccountList* ZQ_CALL ZqQueryAccountsPersistence(void) {
    return CallExport<_ZqAccountList*>(L"ZqQueryAccountsPersistence", nullptr, []() -> _ZqAccountList* {
        const zqbiz::CRememberedAccounts& accounts = ReloadAccounts();
        const auto& entries = accounts.GetEntries();
        // With no remembered accounts the host gets null, not a list whose count is 0.
        if (entries.empty()) return nullptr;
        zqheap::CRecordBuilder<_ZqAccountList> r(zqheap::RecordAccountList);
        // The array has its final size from the start, and the texts go into a separate node, so
        // items stays valid while the loop adds them.
        _ZqAccountRecord* items = r.Array<_ZqAccountRecord>(entries.size());
        size_t i = 0;
        for (const auto& [key, account] : entries) {
            _ZqAccountRecord& item = items[i++];
            item.id = r.Text(account.id);
            item.mobile = r.Text(account.mobile);
            item.idType = account.idType;
            item.uri = r.Text(account.uri);
            item.internalId = r.Text(account.internalId);
            // A password goes out only for an account with remembering switched on. Otherwise the
            // host gets an empty text, not null.
            item.password = r.Text(account.remeberPassword ? account.password : std::wstring());
            item.presence = account.presence;
            item.autoLogin = account.autoLogin ? 1 : 0;
            item.remeberPassword = account.remeberPassword ? 1 : 0;
        }
        r->items = items;
        r->count = static_cast<int32_t>(entries.size());
        r->lastId = r.Text(accounts.GetLastId());
        return r.Commit();
    });
}

// The items and their texts go together with the list, so the host must not use pointers taken
// from it after this call.
ZQ_API void ZQ_CALL ZqFreeAccountsPersistence(_ZqAccountList* list) {
    zqapi::CallExportVoid(L"ZqFreeAccountsPersistence", [&] {
        zqheap::FreeRecord(list, {zqheap::RecordAccountList}, L"ZqFreeAccountsPersistence");
    });
}

ZQ_API int32_t ZQ_CALL ZqRemoveFromAccountsPersistence(const wchar_t* key) {
    return CallExport<int32_t>(L"ZqRemoveFromAccountsPersistence", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // The file is read first, so a removal before any query still reaches it.
        ReloadAccounts().Forget(Text(key));
        // The outcome of Forget is not looked at: ZQ_OK does not say that the key was found.
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqSaveAccountsPersistence(int32_t agent, int32_t autoLogon, int32_t rememberPassword) {
    return CallExport<int32_t>(L"ZqSaveAccountsPersistence", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = zqapi::FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::CLoginManager& login = manager->GetLoginManager();
        zqbiz::AccountRecord account = login.GetAccount();
        // Just the low byte of each argument counts: 1 and 0xFF mean true, while 0x100 masks to 0
        // and means false.
        account.autoLogin = (autoLogon & 0xFF) != 0;
        account.remeberPassword = (rememberPassword & 0xFF) != 0;
        // The password is emptied before the record goes on to the login manager and to the
        // accounts, so neither receives one that is not to be remembered.
        if (!account.remeberPassword) account.password.clear();
        login.SetAccount(account);
        // Remember is applied to the list just read from the file, not to an older copy in memory.
        ReloadAccounts().Remember(account);
        return ZQ_OK;
    });
}

ZQ_API _ZqAccountPortrait* ZQ_CALL ZqQueryAccountPortrait(const wchar_t* key) {
    return CallExport<_ZqAccountPortrait*>(L"ZqQueryAccountPortrait", nullptr, [&]() -> _ZqAccountPortrait* {
        zqbiz::AccountRecord account;
        // An account without an internalId gives null like an unknown key, because both file
        // lookups below need that id.
        if (!ReloadAccounts().Find(Text(key), account) || account.internalId.empty()) return nullptr;
        int32_t crc = 0;
        std::string image;
        // The portrait manager files the user's own portrait under the user id.
        if (!zqbiz::ReadPortraitFile(Text(key), account.internalId, crc, image) &&
            !zqbiz::ReadPortraitFile(account.internalId, account.internalId, crc, image)) {
            return nullptr;
        }
        zqheap::CRecordBuilder<_ZqAccountPortrait> r(zqheap::RecordAccountPortrait);
        r->crc = crc;
        r->size = static_cast<int32_t>(image.size());
        // Bytes returns null for an empty image, which goes with a size of 0.
        r->image = r.Bytes(image);
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeAccountPortrait(_ZqAccountPortrait* portrait) {
    zqapi::CallExportVoid(L"ZqFreeAccountPortrait", [&] {
        zqheap::FreeRecord(portrait, {zqheap::RecordAccountPortrait}, L"ZqFreeAccountPortrait");
    });
}

ZQ_API int32_t ZQ_CALL ZqNavGetPicCode(_ZqAsyncArgs args, const wchar_t* algorithm, ZqPicCodeCompletion completion) {
    return CallExport<int32_t>(L"ZqNavGetPicCode", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // The two failures differ: no session gives ZQ_E_NO_AGENT, a session without an account
        // manager gives ZQ_E_ARGUMENT.
        const zqbiz::CSessionPtr session = zqapi::FindSession(args.agent);
        if (!session) return ZQ_E_NO_AGENT;
        zqbiz::CAccountManager* manager = session->GetAccountManager();
        if (manager == nullptr) return ZQ_E_ARGUMENT;
        // The lambdas may run after this export has returned, so they hold a copy of the text and
        // not the caller's pointer.
        const std::wstring text = Text(algorithm);
        WithNavigation(
            *manager, args.agent,
            [text, completion, args](zqbiz::CAccountManager& m) {
                m.NavGetPicCode(text, [completion, args](const zqbiz::CAsyncGetPicCodeResult& result) {
                    DeliverPicCode(completion, args, result);
                });
            },
            [completion, args](int32_t code) {
                // A failed navigation fetch is turned into a picture-code result, so it reaches
                // the host through the same completion, with the fetch's code in args.result.
                zqbiz::CAsyncGetPicCodeResult failed;
                failed.code = code;
                DeliverPicCode(completion, args, failed);
            });
        // ZQ_OK says that the request was taken on. Its outcome comes through completion, which in
        // the cached case does not have to wait for the navigation first.
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqNavGetSmsCode(_ZqAsyncArgs args, _ZqPicCodeInput input, const wchar_t* mobileNo,
                                       ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqNavGetSmsCode", ZQ_E_ARGUMENT, [&]() -> int32_t {
        const zqbiz::CSessionPtr session = zqapi::FindSession(args.agent);
        if (!session) return ZQ_E_NO_AGENT;
        zqbiz::CAccountManager* manager = session->GetAccountManager();
        if (manager == nullptr) return ZQ_E_ARGUMENT;
        // done binds the host's completion to args and serves both outcomes, the answer to the
        // request and a failed navigation fetch.
        const zqbiz::AsyncCompletion done = zqapi::BindCompletion(completion, args);
        // The texts are copied for the same reason as in ZqNavGetPicCode: a later callback must
        // not read the caller's memory.
        const std::wstring id = Text(input.id), code = Text(input.code), mobile = Text(mobileNo);
        WithNavigation(
            *manager, args.agent, [done, id, code, mobile](zqbiz::CAccountManager& m) { m.NavGetSmsCode(id, code, mobile, done); },
            [done](int32_t value) {
                zqbiz::CAsyncResult failed;
                failed.code = value;
                done(failed);
            });
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqUpdateHttpProxy(int32_t type, const wchar_t* address, const wchar_t* user,
                                         const wchar_t* password) {
    return CallExport<int32_t>(L"ZqUpdateHttpProxy", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // 1 is the answer both for a type out of range and for an address that does not parse.
        // Nothing has been changed at either point.
        if (type < 0 || type > 2) return 1;
        std::wstring host;
        uint16_t port = 0;
        const std::wstring text = Text(address);
        // Type 1 also checks an address if one is given, although BuildProxy does not use it. An
        // empty address passes and leaves host empty and port 0.
        if (type != 0 && !text.empty() && !ParseProxyAddress(text, host, port)) return 1;
        zqbiz::CGlobalConfiguration& global = Global();
        global.userConfig.proxy = BuildProxy(type, host, port, user, password);
        global.SaveGlobalUserConfig();
        // The factory gets a copy of its own, so later changes to userConfig.proxy do not alter
        // the setting in use. Type 0 passes a default-built setting instead of the stored one.
        global.webRequestFactory.SetProxySetting(type == 0 ? std::make_shared<zqsys::TProxySetting>()
                                                           : std::make_shared<zqsys::TProxySetting>(global.userConfig.proxy));
        return ZQ_OK;
    });
}

ZQ_API _ZqHttpProxy* ZQ_CALL ZqQueryHttpProxy(void) {
    return CallExport<_ZqHttpProxy*>(L"ZqQueryHttpProxy", nullptr, []() -> _ZqHttpProxy* {
        const zqsys::TProxySetting& proxy = Global().userConfig.proxy;
        zqheap::CRecordBuilder<_ZqHttpProxy> r(zqheap::RecordHttpProxy);
        r->type = proxy.mode;
        // The address is put together in the form ParseProxyAddress takes apart: server proxy.test
        // and port 8080 give proxy.test:8080. In the other modes the field is left unset.
        if (proxy.mode == 2 && !proxy.server.empty()) {
            r->address = r.Text(proxy.server + L":" + std::to_wstring(proxy.port));
        }
        // Mode 0 leaves user and password unset, while modes 1 and 2 give a text even when it is
        // empty.
        if (proxy.mode == 1 || proxy.mode == 2) {
            r->user = r.Text(proxy.user);
            r->password = r.Text(proxy.password);
        }
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeHttpProxy(_ZqHttpProxy* proxy) {
    zqapi::CallExportVoid(L"ZqFreeHttpProxy",
                          [&] { zqheap::FreeRecord(proxy, {zqheap::RecordHttpProxy}, L"ZqFreeHttpProxy"); });
}

ZQ_API int32_t ZQ_CALL ZqTestProxy(int32_t type, const wchar_t* address, const wchar_t* user, const wchar_t* password) {
    return CallExport<int32_t>(L"ZqTestProxy", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // Type 0 has no proxy to test, so it is refused together with the unknown types.
        if (type != 1 && type != 2) return ZQ_E_MISSING;
        std::wstring host;
        uint16_t port = 0;
        // Type 2 cannot do without an address here, unlike in ZqUpdateHttpProxy. Type 1 ignores
        // the address.
        if (type == 2) {
            if (address == nullptr || *address == L'\0') return ZQ_E_MISSING;
            if (!ParseProxyAddress(address, host, port)) return 1;
        }
        zqbiz::CProxyTester& tester = zqbiz::GetGlobalContext().GetProxyTester();
        // The state is checked before SetProxy so that a test under way keeps its own proxy. The
        // answer 2 means that the tester is busy or did not start.
        if (tester.GetState() != zqbiz::CProxyTester::Idle) return 2;
        // The built setting goes to the tester alone; the stored configuration and the web
        // requests keep theirs.
        tester.SetProxy(BuildProxy(type, host, port, user, password));
        return tester.Start() ? ZQ_OK : 2;
    });
}

ZQ_API void ZQ_CALL ZqStopTestProxy(void) {
    zqapi::CallExportVoid(L"ZqStopTestProxy", [] { zqbiz::GetGlobalContext().GetProxyTester().Stop(); });
}

}  // extern "C"
