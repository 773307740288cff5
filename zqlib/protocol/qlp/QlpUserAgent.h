// CQlpUserAgent: the business layer's handle on one established QLP connection (the login connection or a
// chat dialog's). It re-raises the connection's incoming requests and failures on signals of its own and
// numbers the requests made through it. The stack creates it when a connect succeeds; all of it is used on
// the host thread.
//
// It connects only its own two forwarding slots to the connection and drops only those when it goes, so other
// handlers of the connection stay connected. It never closes the connection: that is the business layer's
// call (GetConnection()->Disconnect()).
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpMessage.h"

namespace zqprotocol {
namespace qlp {

class CQlpUserAgent {
    struct Signals {
        boost::signals2::signal<void(const TDownlinkQlpPackage&)> request;
        boost::signals2::signal<void(EQlpConnectionError)> failure;
    };
    // Shared with the forwarding slots, so a handler may destroy the user agent while its signal is raised.
    std::shared_ptr<Signals> m_signals;

  public:
    explicit CQlpUserAgent(const boost::shared_ptr<IQlpConnection>& connection);
    ~CQlpUserAgent();
    CQlpUserAgent(const CQlpUserAgent&) = delete;
    CQlpUserAgent& operator=(const CQlpUserAgent&) = delete;

    // A new request with the next call number of this user agent (the first is 1) and CSeq number 1.
    std::shared_ptr<CQlpRequest> CreateRequest(const std::wstring& method, const std::wstring& uri,
                                               const std::wstring& from);
    // Advances the call number counter and returns the new value (a conversation takes its call id so).
    int32_t NextCallId() { return ++m_callCounter; }
    // A response to request carrying its From, Call-Id and CSeq headers.
    static std::shared_ptr<CQlpResponse> CreateResponse(int code, const std::wstring& reason,
                                                        const CQlpRequest& request);

    // Installs the hook on the connection (nothing without a connection).
    void SetUplinkHook(QlpUplinkHook hook);

    const boost::shared_ptr<IQlpConnection>& GetConnection() const { return m_connection; }

    // Every request the server sends on the connection.
    boost::signals2::signal<void(const TDownlinkQlpPackage&)>& OnRequest;
    // A failure of the established connection (-2, -3 or -5).
    boost::signals2::signal<void(EQlpConnectionError)>& OnFailure;

  private:
    boost::shared_ptr<IQlpConnection> m_connection;
    int32_t m_callCounter = 0;
    // Declared in this order so that the failure slot goes first, then the request slot.
    boost::signals2::scoped_connection m_requestLink;
    boost::signals2::scoped_connection m_failureLink;
};

}  // namespace qlp
}  // namespace zqprotocol
