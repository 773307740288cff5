/*
 * Maps the end of a web exchange, or an exception, to the number that callers receive as a result
 * code.
 */
#include "zqlib/biz/core/AsyncResult.h"

#include <wininet.h>

#include "zqlib/protocol/web/WebRequestFactory.h"
#include "zqlib/sys/util/Exception.h"

namespace zqbiz {

EWebOutcome GetWebOutcome(const zqprotocol::web::THttpResponseResult& result) {
    switch (result.resultCode) {
        case zqprotocol::web::HttpResultOk: return WebOutcomeAnswer;
        case zqprotocol::web::HttpResultHttpError: return WebOutcomeHttpError;
        default:
            return result.errorCode == ERROR_INTERNET_TIMEOUT ? WebOutcomeTimeout : WebOutcomeFailed;
    }
}

// With base 25021000, status 503 gives 25021503 and a time-out 25021002.
int32_t WebFailureCode(int32_t base, const zqprotocol::web::THttpResponseResult& result) {
    switch (GetWebOutcome(result)) {
        case WebOutcomeAnswer: return 0;
        case WebOutcomeTimeout: return base + 2;
        case WebOutcomeHttpError: return base + result.status;
        default: return base + 1;
    }
}

// Category 2 with code 5 gives 0x00020005. The two halves stay distinct only while the code fits
// in 16 bits.
int32_t ExceptionResultCode(const zqsys::zq_exception& e) {
    return static_cast<int32_t>((static_cast<uint32_t>(e.GetCategory()) << 16) | e.GetCode());
}

}  // namespace zqbiz
