// CTcpQlpConnection: a QLP connection over one TCP stream of the proactor, directly to the QLP server or
// through an HTTP proxy's CONNECT tunnel. Sends are posted to the proactor thread, where one message is
// written at a time (queued responses before queued requests); a one-second timer times out requests that
// stay unanswered. When the connection ends for any reason, every request still waiting completes with a
// failure.
#pragma once

#include <deque>
#include <string>

#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/sys/proactor/StreamBase.h"
#include "zqlib/sys/proactor/TcpProactor.h"

namespace zqprotocol {
namespace qlp {

class CTcpQlpConnection : public IQlpConnection, public zqsys::proactor::CStreamBase {
  public:
    // The most bytes a proxy's answer to CONNECT may take before its empty line.
    static constexpr size_t kMaxProxyReply = 16 * 1024;

    CTcpQlpConnection();
    ~CTcpQlpConnection() override;

    // The CONNECT request sent to the proxy for this connection's server and port.
    std::string BuildConnectRequest() const;

    // Stream callbacks (proactor thread).
    void handle_accept();
    void handle_accept_fail(const boost::system::error_code& error);
    void handle_read(const std::string& data);
    void handle_read_fail(const boost::system::error_code& error);
    void handle_write();
    void handle_write_fail(const boost::system::error_code& error);
    void handle_timer();

  protected:
    void Start(const TQlpConnectSetting& setting) override;
    void CloseImpl() override;
    void SendImpl(const std::shared_ptr<CQlpResponse>& response) override;
    void SendRequestImpl(const std::shared_ptr<CQlpRequest>& request,
                         const QlpResultCallback& callback) override;
    void CloseAfterParseError() override;
    // The stream holds reading while the host thread has too many server requests to take.
    bool PauseTransportReading() override;
    void ResumeTransportReading() override;

  private:
    enum class Phase { Connecting, ProxyHandshake, Open, Closed };
    struct TPostedRequest;

    boost::shared_ptr<CTcpQlpConnection> Self();
    void WriteResponse(const std::shared_ptr<CQlpResponse>& response);
    void WriteRequest(const std::shared_ptr<CQlpRequest>& request, const QlpResultCallback& callback);
    void WriteNext();
    void CheckProxyReply(const std::string& data);
    void Opened();
    // Ends the connection on the proactor thread: fails what waits, stops writing and reports code (a connect
    // result during the handshake, a failure afterwards; nothing for 0).
    void End(EQlpConnectionError code);

    // Proactor thread only.
    Phase m_phase = Phase::Connecting;
    std::deque<std::shared_ptr<CQlpResponse>> m_responses;
    std::deque<TPendingQlpRequest> m_requests;
    static constexpr int kWritingConnect = 3;
    int m_writeState = 0;  // 0 idle, 1 a response, 2 a request, 3 the CONNECT request, -1 stopped
    std::shared_ptr<CQlpRequest> m_writing;  // the request being written (already in the table)
    std::string m_proxyReply;
};

}  // namespace qlp
}  // namespace zqprotocol

namespace zqsys {
namespace proactor {
extern template void tcp_proactor::Connect<zqprotocol::qlp::CTcpQlpConnection>(
    const std::string&, const std::string&, const boost::shared_ptr<zqprotocol::qlp::CTcpQlpConnection>&);
}  // namespace proactor
}  // namespace zqsys
