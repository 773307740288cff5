// Registration of the host's two tables of event functions.
#include "zqlib/ZqEvents.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/SessionEventController.h"
#include "zqlib/biz/core/AccountManager.h"

extern "C" {

// Hands the host's tables of event functions to one agent's event controller, one table for
// session events and one for PGroup events; registration is per agent, so the agent has to exist
// first.
ZQ_API int32_t ZQ_CALL ZqRegisterEventHandlers(int32_t agent, _ZqSessionEventHandlers handlers) {
    return zqapi::CallExport<int32_t>(L"ZqRegisterEventHandlers", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = zqapi::FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqapi::GetEventController(*manager).RegisterSession(*manager, handlers);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqRegisterPGroupEventHandlers(int32_t agent, _ZqPGroupEventHandlers handlers) {
    return zqapi::CallExport<int32_t>(L"ZqRegisterPGroupEventHandlers", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = zqapi::FindAgent(agent);
        // An unknown agent gives ZQ_E_MISSING here, not the ZQ_E_NO_AGENT of the session table.
        if (manager == nullptr) return ZQ_E_MISSING;
        zqapi::GetEventController(*manager).RegisterPGroup(*manager, handlers);
        return ZQ_OK;
    });
}

}  // extern "C"
