// CProxyTester: the process-wide test of an HTTP proxy before sign-in. Through the proxy it asks the navigation
// service for its server list, then fetches the connection-test address, and reports each step as a (phase,
// result) pair: (2,0) navigation sent, (2,1) answer with servers, (2,2) answer unusable, (2,3) navigation failed,
// (3,0) connection test sent, (3,1) answered 200, (3,2) failed, (4,1) passed, (4,2) failed at the connection
// test. Uses the global configuration's web request factory and addresses. Answers of a stopped or earlier test
// change nothing and report nothing. Host thread only.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstdint>

#include "zqlib/sys/util/ProxySetting.h"

namespace zqprotocol {
namespace web {
class IWebRequest;
struct THttpResponseResult;
}  // namespace web
}  // namespace zqprotocol

namespace zqbiz {

class CGlobalConfiguration;

class CProxyTester {
  public:
    enum EState : int32_t { Testing = 0, Idle = 2 };

    explicit CProxyTester(CGlobalConfiguration& global) : m_global(global) {}
    CProxyTester(const CProxyTester&) = delete;
    CProxyTester& operator=(const CProxyTester&) = delete;

    // The proxy to test (copied).
    void SetProxy(const zqsys::TProxySetting& settings) { m_settings = settings; }
    // Starts a test; false while one runs. A proxy type other than 0 and 1 (the two HTTP proxy kinds) ends at once
    // with (2,3) and sends nothing.
    bool Start();
    // Back to idle at once; a new test may start, and nothing of the stopped one is reported.
    void Stop();
    int32_t GetState() const { return m_state; }

    boost::signals2::signal<void(int32_t phase, int32_t result)> OnProgress;

  private:
    void OnNavigationAnswer(uint64_t testId, zqprotocol::web::THttpResponseResult& result);
    void OnTestAnswer(uint64_t testId, zqprotocol::web::THttpResponseResult& result);
    void ApplyProxy(zqprotocol::web::IWebRequest& request) const;
    bool IsCurrent(uint64_t testId) const { return m_state == Testing && testId == m_testId; }
    void End(int32_t phase, int32_t result);

    CGlobalConfiguration& m_global;
    int32_t m_state = Idle;
    uint64_t m_testId = 0;
    zqsys::TProxySetting m_settings;
};

}  // namespace zqbiz
