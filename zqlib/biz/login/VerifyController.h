// CVerifyController: the agent's verification-code demands. It hands out the verification ids of the agent (one
// counter for the sign-on's demands and the main connection's), starting at 1. As the main connection's response
// filter it catches an answer that demands a code (421 or 420 with a W header) before it reaches the requester,
// keeps the request under a new id and tells the host; Input re-sends the request with the typed code in a
// "Verify" A header, Cancel gives the requester the demand itself. Every requester completes exactly once: with
// the final answer of its re-sent request, with the demand on Cancel, or with a failure (kind 1) when there is
// no connection to re-send on or the connection closes while the demand waits. Host thread only.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "zqlib/protocol/qlp/QlpConnection.h"

namespace zqbiz {

// The demand the host is told of.
struct TVerifyEventArgs {
    std::wstring algorithm;
    std::wstring type;
    std::wstring text;
    std::wstring tips;
    std::wstring referUrl;
    int32_t id = 0;
    uint8_t demanded420 = 0;  // 1 when the demand came with status 420
};

class CVerifyController {
  public:
    CVerifyController();
    CVerifyController(const CVerifyController&) = delete;
    CVerifyController& operator=(const CVerifyController&) = delete;
    virtual ~CVerifyController();

    // The next verification id.
    int32_t NextId() { return ++m_counter; }

    // Makes connection the main connection: installs the response filter on it and watches it for failure.
    // Demands still waiting for a code on an earlier connection fail (kind 1). Null detaches.
    void AttachConnection(const boost::shared_ptr<zqprotocol::qlp::IQlpConnection>& connection);
    const boost::shared_ptr<zqprotocol::qlp::IQlpConnection>& GetConnection() const { return m_connection; }

    // The response filter: demands are kept, a 494 updates the reason texts and goes to its requester, everything
    // else goes straight to the requester.
    void OnResponseFilter(const zqprotocol::qlp::TUplinkQlpPackage& package,
                          const zqprotocol::qlp::QlpResultCallback& completion);

    bool HasPendingVerification(int32_t id) const { return m_pending.count(id) != 0; }
    // Re-sends the request kept under id with the code. A code or picture id that cannot travel inside the header
    // (a double quote, comma, semicolon or control character) is refused: nothing is sent, the demand stays.
    // False when nothing was sent.
    bool Input(const std::wstring& pictureId, const std::wstring& code, int32_t id);
    // Gives the requester of id the demand and forgets it.
    void Cancel(int32_t id);
    // Fails every demand that waits for a code (kind 1); used when the main connection closes.
    void FailPending();

    const TVerifyEventArgs& GetRecord() const { return m_record; }

    boost::signals2::signal<void(const TVerifyEventArgs&)> OnVerify;

  private:
    struct TPending {
        zqprotocol::qlp::TUplinkQlpPackage demand;
        zqprotocol::qlp::QlpResultCallback completion;
    };

    void OnChallenge(const zqprotocol::qlp::TUplinkQlpPackage& package,
                     const zqprotocol::qlp::QlpResultCallback& completion);

    boost::shared_ptr<zqprotocol::qlp::IQlpConnection> m_connection;
    boost::signals2::scoped_connection m_failureLink;
    TVerifyEventArgs m_record;
    int32_t m_counter = 0;
    std::map<int32_t, TPending> m_pending;
    // Handlers given to connections hold this weakly: none runs once the controller is gone.
    std::shared_ptr<CVerifyController*> m_self;
};

}  // namespace zqbiz
