// Starting and stopping the library, the host pump, agents and the two process-wide registrations.
#include <qwininet.h>

#include <atomic>
#include <memory>
#include <set>

#include "zqlib/ZqFrame.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/SessionEventController.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/network/NetworkMonitor.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace {

// The host's hook; null while the library is not started. Read by any thread that posts.
std::atomic<ZqInitCallback> g_hook{nullptr};
// True while ZqProcessMessage runs, to stop nested pumping. It is a plain bool, unlike g_hook, so
// the pump relies on being called from one thread.
bool g_pumping = false;

// The event queue's wake function: it asks the host to call ZqProcessMessage with ZQ_MSG_DRAIN.
// The hook is loaded once into a local, because ZqClean may clear g_hook between the test and the
// call.
int WakeHost() {
    if (ZqInitCallback hook = g_hook.load()) hook(ZQ_MSG_DRAIN, 0, 0);
    return 0;
}

// Handlers already connected to the proxy tester. Entries are added and never removed, which is
// how ZqRegisterHandlers spots a repeat.
std::set<ZqTestProxyHandler>& ProxyHandlers() {
    static std::set<ZqTestProxyHandler> handlers;
    return handlers;
}

// A folder as given, without trailing separators of either kind (the root stays).
std::wstring Folder(const wchar_t* text) {
    // "/data//" becomes "/data", while "/" stays because the loop stops at one character.
    std::wstring folder = zqapi::Text(text);
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
    return folder;
}

}  // namespace

namespace zqapi {

// Hands the agent's web request factory the proxy settings when a proxy is configured.
void ApplyProxyToAgent(zqbiz::CAccountManager& manager) {
    // The agent gets its own copy, so a later change to the global proxy reaches it only through
    // another call. Mode 0 leaves the factory as it is.
    const zqsys::TProxySetting& proxy = zqbiz::GetGlobalContext().GetGlobalConfiguration().userConfig.proxy;
    if (proxy.mode != 0) manager.GetWebRequestFactory().SetProxySetting(std::make_shared<zqsys::TProxySetting>(proxy));
}

}  // namespace zqapi

extern "C" {

ZQ_API int32_t ZQ_CALL ZqInit(const wchar_t* configFile, const wchar_t* fixedConfigFile, const wchar_t* dataFolder,
                              const wchar_t* machineIdentity, const wchar_t* logFolder, const wchar_t* logFilter,
                              int32_t levelMask, int32_t logCount, int32_t loggerType, ZqLogFunction logFunction,
                              uint32_t features, ZqInitCallback hook) {
    // Null must be refused because a null g_hook is the mark for "not started".
    if (hook == nullptr) return ZQ_E_MISSING;
    if (g_hook.load() != nullptr) return ZQ_E_ARGUMENT;  // started already: nothing changes
    return zqapi::CallExport<int32_t>(L"ZqInit", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // Stored before the wake function is set and before the first Post, so that WakeHost finds
        // a hook to call.
        g_hook.store(hook);
        zqsys::GetEventQueue().SetWakeFunction(&WakeHost);
        std::wstring logRoot = zqapi::Text(logFolder);
        if (!logRoot.empty() && logRoot.back() == L'\\') logRoot.back() = L'/';
        // Type 2 without a function is refused: the library then runs without a logger.
        zqsys::InitLogger(logRoot.c_str(), zqapi::Text(logFilter).c_str(), levelMask, logCount, loggerType,
                          logFunction);

        zqbiz::CGlobalConfiguration& global = zqbiz::GetGlobalContext().GetGlobalConfiguration();
        // Has to precede the uses of appSettings and the request factory below, which build on the
        // settings read here.
        global.ReadStartupFiles(zqapi::Text(configFile), zqapi::Text(fixedConfigFile), Folder(dataFolder));
        // The extra trusted CA is in place before any request factory starts.
        WinInetSetExtraCaFile(zqsys::WideToUtf8(global.appSettings.extraCaFile));
        if (!global.InitGlobalWebRequestFactory()) {
            zqsys::LogBizError3(L"ZqAPI", L"ZqInit", L"The web request factory did not start");
            // The hook stays stored on this path, so ZqInit is refused until ZqClean has run.
            return ZQ_E_ARGUMENT;
        }
        if (machineIdentity != nullptr && *machineIdentity != L'\0') global.SetClientKey(machineIdentity);
        global.LoadGlobalUserConfig();
        // Tested after LoadGlobalUserConfig, so that the loaded user settings decide. This covers
        // the global factory; agents get theirs in ZqAgentInit.
        if (global.userConfig.proxy.mode != 0) {
            global.webRequestFactory.SetProxySetting(std::make_shared<zqsys::TProxySetting>(global.userConfig.proxy));
        }
        // Queued, not called directly: the fetch runs when the host drains the queue through
        // ZqProcessMessage.
        zqsys::GetEventQueue().Post([] {
            zqbiz::GetGlobalContext().GetGlobalConfiguration().AsyncFetchClientConfig(zqbiz::AsyncCompletion());
        });
        global.clientEdition = 1;
        global.featureFlags = features;
        zqsys::network::CNetworkMonitor::GetInstance()->Start();
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqClean(void) {
    return zqapi::CallExport<int32_t>(L"ZqClean", ZQ_E_ARGUMENT, []() -> int32_t {
        // Without a start, or on a second call, there is nothing to stop and the answer is still
        // ZQ_OK.
        if (g_hook.load() == nullptr) return ZQ_OK;
        zqbiz::CGlobalConfiguration& global = zqbiz::GetGlobalContext().GetGlobalConfiguration();
        global.Stop();
        // A later ZqInit starts a fresh pool.
        global.webRequestFactory.Reset();
        zqsys::ShutdownLogger();
        zqsys::network::CNetworkMonitor::GetInstance()->Stop();
        // Cleared last, so ZqInit stays refused until the shutdown steps above are through.
        g_hook.store(nullptr);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqProcessMessage(int32_t message, intptr_t /*wParam*/, intptr_t /*lParam*/) {
    // Before ZqInit, after ZqClean and inside a callback nothing runs.
    if (g_hook.load() == nullptr || g_pumping || zqapi::CCallbackScope::Inside()) return ZQ_OK;
    return zqapi::CallExport<int32_t>(L"ZqProcessMessage", ZQ_OK, [&]() -> int32_t {
        // A guard object, so the flag is cleared however the block is left, by exception too; a
        // flag left set would turn every later pump into a no-op.
        struct Pumping {
            Pumping() { g_pumping = true; }
            ~Pumping() { g_pumping = false; }
        } pumping;
        if (message == ZQ_MSG_DRAIN) {
            zqsys::GetEventQueue().Drain();
        } else if (message == ZQ_MSG_TIMERS) {
            // Any message other than these two does nothing and still returns ZQ_OK.
            zqbiz::GetGlobalContext().TickAgentTimers();
        }
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqCreateAgent(void) {
    return zqapi::CallExport<int32_t>(L"ZqCreateAgent", ZQ_E_ARGUMENT,
                                      [] { return zqbiz::GetGlobalContext().CreateAgent(); });
}

ZQ_API int32_t ZQ_CALL ZqAgentInit(int32_t agent, _ZqLogonIdentity identity) {
    return zqapi::CallExport<int32_t>(L"ZqAgentInit", ZQ_E_ARGUMENT, [&]() -> int32_t {
        const int32_t result = zqbiz::GetGlobalContext().InitAgent(agent, identity);
        if (result != ZQ_OK) return result;
        zqbiz::CAccountManager* manager = zqapi::FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // Comes after InitAgent succeeded, and uses the proxy settings as they stand at this
        // moment.
        zqapi::ApplyProxyToAgent(*manager);
        zqapi::GetEventController(*manager);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqDeleteAgent(int32_t agent) {
    return zqapi::CallExport<int32_t>(L"ZqDeleteAgent", ZQ_E_ARGUMENT,
                                      [&] { return zqbiz::GetGlobalContext().DeleteAgent(agent); });
}

ZQ_API int32_t ZQ_CALL ZqRegisterHandlers(ZqTestProxyHandler handler) {
    return zqapi::CallExport<int32_t>(L"ZqRegisterHandlers", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // A null or repeated handler is answered with ZQ_OK but not connected, so registering the
        // same function twice still gives one call per progress step.
        if (handler == nullptr || !ProxyHandlers().insert(handler).second) return ZQ_OK;
        // Kept for the life of the process, like the registration itself.
        zqbiz::GetGlobalContext().GetProxyTester().OnProgress.connect([handler](int32_t step, int32_t result) {
            // Marks the thread of control as inside a callback: if the handler calls
            // ZqProcessMessage, that call returns at once without draining anything.
            zqapi::CCallbackScope scope;
            handler(_ZqTestProxyInfo{step, result});
        });
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqChangeLoggerType(int32_t type, ZqLogFunction value) {
    // The value comes from ChangeLoggerType, merely cast, and is not mapped to a ZQ_E code here.
    return zqapi::CallExport<int32_t>(L"ZqChangeLoggerType", ZQ_E_ARGUMENT,
                                      [&] { return static_cast<int32_t>(zqsys::ChangeLoggerType(type, value)); });
}

}  // extern "C"
