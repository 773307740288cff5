// The frame every export stands in: the common wrapper (agent look-up, exceptions turned into result codes and
// one "ZqAPI" log record), the completion binder of asynchronous exports and the text helpers of the boundary.
// Host thread only, like every export.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "zqlib/ZqTypes.h"
#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/sys/util/Exception.h"

namespace zqbiz {
class CAccountManager;
}

namespace zqapi {

// One "ZqAPI" Error record for a zq_exception: summary "<name> Exception", detail "[%4x][%4x]%s".
void LogExportException(const wchar_t* name, const zqsys::zq_exception& e);
// One "ZqAPI" Error record for any other exception (allocation failures among them).
void LogExportFailure(const wchar_t* name, const std::wstring& what);

// The live agent of an id: null for an unknown id or one whose deletion has begun.
zqbiz::CSessionPtr FindSession(int32_t agent);
// The initialised agent's manager root: null for an unknown or uninitialised agent.
zqbiz::CAccountManager* FindAgent(int32_t agent);

// Runs body inside the wrapper. An int result gets the packed code of a zq_exception and -1 for any other
// exception; a pointer result null; any other result `failure`.
template <typename R, typename F>
R CallExport(const wchar_t* name, R failure, F&& body) noexcept {
    try {
        return body();
    } catch (const zqsys::zq_exception& e) {
        LogExportException(name, e);
        if constexpr (std::is_same_v<R, int32_t>) {
            return zqbiz::ExceptionResultCode(e);
        } else {
            return failure;
        }
    } catch (const std::exception& e) {
        LogExportFailure(name, zqsys::DescribeException(e));
        return failure;
    } catch (...) {
        LogExportFailure(name, L"unknown exception");
        return failure;
    }
}

// The same for an export without a result.
template <typename F>
void CallExportVoid(const wchar_t* name, F&& body) noexcept {
    CallExport<int32_t>(name, -1, [&] {
        body();
        return 0;
    });
}

// The carrier code of the records: 1 "KRVN", 2 "KRVZ", 0 anything else.
inline uint8_t CarrierCode(const std::wstring& carrier) {
    if (carrier == L"KRVN") return 1;
    if (carrier == L"KRVZ") return 2;
    return 0;
}

// A null text as empty.
inline std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// Writes text with its null into out: 0, or -1 (nothing written) when out has no buffer or too small a capacity.
int32_t WriteMutableString(const _ZqMutableString& out, const std::wstring& text);

// The user's long-SMS setting (what ZqQueryIsUseLongSms reports), which every SMS send carries.
bool UseLongSms(zqbiz::CAccountManager& manager);

// Hands the agent's web request factory a copy of the proxy settings when a proxy is configured.
void ApplyProxyToAgent(zqbiz::CAccountManager& manager);

// Whether the agent of an asynchronous request still lives when its result arrives.
bool AgentAlive(int32_t agent);

// The completion a manager keeps for an asynchronous export: it holds values only (the host function and the
// request identity), finds the agent by id when it runs and does nothing once the agent is gone; otherwise it
// writes the result code into the request identity and calls the host function once. A null host function
// drops the result.
zqbiz::AsyncCompletion BindCompletion(ZqAsyncCompletion completion, const _ZqAsyncArgs& args);
// The same completion run from the host queue: a manager that fails at once, inside the export, still reaches the
// host only after the export has returned.
zqbiz::AsyncCompletion BindQueuedCompletion(ZqAsyncCompletion completion, const _ZqAsyncArgs& args);

// Nesting depth of the host's callbacks: a callback that pumps again gets nothing run.
class CCallbackScope {
  public:
    CCallbackScope() { ++Depth(); }
    ~CCallbackScope() { --Depth(); }
    CCallbackScope(const CCallbackScope&) = delete;
    CCallbackScope& operator=(const CCallbackScope&) = delete;
    static bool Inside() { return Depth() > 0; }

  private:
    static int& Depth() {
        static int depth = 0;
        return depth;
    }
};

}  // namespace zqapi
