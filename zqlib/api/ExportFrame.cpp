/*
 * Supplies the steps exports share at the host boundary: logging an exception, turning an agent id
 * into its live session, copying text into a host buffer and wrapping the host's completion
 * function. The id look-ups here go through FindSession, so an agent whose deletion has begun
 * counts as gone for synchronous exports and late completions alike.
 */
#include "zqlib/api/ExportFrame.h"

#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/EventQueue.h"

namespace zqapi {

void LogExportException(const wchar_t* name, const zqsys::zq_exception& e) {
    try {
        zqsys::LogWrite(zqsys::LogCategoryBiz, L"ZqAPI", zqsys::LogLevelError, std::wstring(name) + L" Exception",
                        e.ToString());
    } catch (...) {
        // Logging is best effort: the export still returns its code.
    }
}

void LogExportFailure(const wchar_t* name, const std::wstring& what) {
    try {
        zqsys::LogWrite(zqsys::LogCategoryBiz, L"ZqAPI", zqsys::LogLevelError, std::wstring(name) + L" Exception",
                        what);
    } catch (...) {
    }
}

zqbiz::CSessionPtr FindSession(int32_t agent) {
    zqbiz::CSessionPtr session;
    if (!zqbiz::GetGlobalContext().FindAgent(agent, session) || session->IsDeleting()) return nullptr;
    return session;
}

zqbiz::CAccountManager* FindAgent(int32_t agent) {
    const zqbiz::CSessionPtr session = FindSession(agent);
    // The map keeps the session alive while the host thread runs this export.
    return session ? session->GetAccountManager() : nullptr;
}

int32_t WriteMutableString(const _ZqMutableString& out, const std::wstring& text) {
    // The capacity has to cover the terminating null: "abc" needs 4. Widening before the addition
    // keeps the sum from wrapping where size_t has 32 bits.
    if (out.buffer == nullptr || static_cast<uint64_t>(text.size()) + 1 > out.capacity) return -1;
    text.copy(out.buffer, text.size());
    out.buffer[text.size()] = L'\0';
    return 0;
}

bool UseLongSms(zqbiz::CAccountManager& manager) {
    return manager.GetConfigurationManager().GetSet().user.LongSMSSetting;
}

bool AgentAlive(int32_t agent) { return FindSession(agent) != nullptr; }

zqbiz::AsyncCompletion BindCompletion(ZqAsyncCompletion completion, const _ZqAsyncArgs& args) {
    return [completion, args](const zqbiz::CAsyncResult& result) {
        if (completion == nullptr || !AgentAlive(args.agent)) return;
        // Captures are const inside this lambda, so the result code goes into a fresh copy.
        _ZqAsyncArgs out = args;
        out.result = result.code;
        // Keeps CCallbackScope::Inside() true while the host function runs; the destructor lowers
        // the depth even on an exception.
        CCallbackScope scope;
        completion(out);
    };
}

zqbiz::AsyncCompletion BindQueuedCompletion(ZqAsyncCompletion completion, const _ZqAsyncArgs& args) {
    const zqbiz::AsyncCompletion bound = BindCompletion(completion, args);
    return [bound](const zqbiz::CAsyncResult& result) {
        const int32_t code = result.code;
        // Only the code crosses the queue, because the result reference may be gone by then. The
        // agent is checked when the task runs, not when it is posted.
        zqsys::GetEventQueue().Post([bound, code] {
            zqbiz::CAsyncResult queued;
            queued.code = code;
            bound(queued);
        });
    };
}

}  // namespace zqapi
