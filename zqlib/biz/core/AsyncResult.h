// CAsyncResult: what the completion of an asynchronous manager operation receives, once, on the host thread.
// Result codes are 0 for success or an eight-digit code: the operation's base (a multiple of 1000) plus the
// final answer's status, base + 1 for an unusable answer or failed send, base + 2 for a time-out.
#pragma once

#include <boost/function.hpp>

#include <cstdint>
#include <string>

namespace zqprotocol {
namespace web {
struct THttpResponseResult;
}
}  // namespace zqprotocol

namespace zqsys {
class zq_exception;
}

namespace zqbiz {

class CAsyncResult {
  public:
    virtual ~CAsyncResult() = default;

    int32_t code = 1;  // 1 until the operation sets it; 0 for success
    std::wstring reason;
    std::wstring detail;
};

class CAsyncGetPicCodeResult : public CAsyncResult {
  public:
    std::wstring sessionId;
    std::wstring picture;
};

using AsyncCompletion = boost::function<void(const CAsyncResult&)>;

// How a web exchange ended, in the terms the result codes use.
enum EWebOutcome : int32_t {
    WebOutcomeAnswer = 0,     // answered with a success status
    WebOutcomeTimeout = 1,    // no answer in time
    WebOutcomeHttpError = 2,  // answered with another status
    WebOutcomeFailed = 3,     // failed without an answer
};
EWebOutcome GetWebOutcome(const zqprotocol::web::THttpResponseResult& result);

// The code for an outcome other than an answer: base + 2 for a time-out, base + status for an HTTP error, and
// base + 1 for a failure.
int32_t WebFailureCode(int32_t base, const zqprotocol::web::THttpResponseResult& result);

// (category << 16) | code, both taken unsigned: what the exported interface returns for an escaping exception.
int32_t ExceptionResultCode(const zqsys::zq_exception& e);

}  // namespace zqbiz
