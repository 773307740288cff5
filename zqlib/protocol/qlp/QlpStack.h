// CQlpStack: opens one agent's QLP connections (the login connection and one per chat dialog) over TCP,
// directly or through an HTTP proxy's CONNECT tunnel, or through the HTTP polling tunnel, and reports each
// outcome on the host thread, with a user agent for the new connection when it succeeded. It owns the agent's
// TCP proactor, made on the first TCP connect and shared by every later one, and the agent's one tunnel:
// while that tunnel runs, a further tunnel connect is refused. The stack lives on the host thread: Connect,
// the results and its destruction run there.
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpUserAgent.h"

namespace zqsys {
namespace proactor {
class tcp_proactor;
}
}  // namespace zqsys

namespace zqprotocol {
namespace qlp {

class CHttpQlpConnection;

// The outcome of one connect.
struct TQlpConnectionResult {
    EQlpConnectionError code = QlpConnectFailed;
    boost::shared_ptr<CQlpUserAgent> userAgent;  // set only when code is QlpConnected
};

class CQlpStack {
  public:
    using ConnectCallback = boost::function<void(const TQlpConnectionResult&)>;

    CQlpStack();
    ~CQlpStack();
    CQlpStack(const CQlpStack&) = delete;
    CQlpStack& operator=(const CQlpStack&) = delete;

    // Host thread. Types 1 and 2 make a TCP connection, type 3 a tunnel connection (refused with -1 while the
    // stack's tunnel still runs); any other type makes nothing and never calls back. The callback (which may
    // be empty) is called once, later, on the host thread, with the connect result; it is dropped when the
    // stack is destroyed first.
    void Connect(const TQlpConnectSetting& setting, ConnectCallback callback);

    // The proactor of the TCP connections; empty until the first TCP connect.
    const boost::shared_ptr<zqsys::proactor::tcp_proactor>& GetProactor() const { return m_proactor; }

  private:
    void ConnectTcp(const TQlpConnectSetting& setting, const ConnectCallback& callback);
    void ConnectHttp(const TQlpConnectSetting& setting, const ConnectCallback& callback);
    // Keeps the connection until its connect result and has the result reach OnConnectResult.
    void AwaitResult(const boost::shared_ptr<IQlpConnection>& connection, const ConnectCallback& callback);
    void OnConnectResult(IQlpConnection* connection, EQlpConnectionError code,
                         const ConnectCallback& callback);

    boost::shared_ptr<zqsys::proactor::tcp_proactor> m_proactor;
    // The agent's tunnel; replaced by a fresh one when a connect finds it no longer running.
    boost::shared_ptr<CHttpQlpConnection> m_httpConnection;
    // Connections made but without a connect result yet.
    std::vector<boost::shared_ptr<IQlpConnection>> m_connecting;
    // Tells the connections' slots whether this stack still exists.
    std::shared_ptr<const bool> m_alive;
};

}  // namespace qlp
}  // namespace zqprotocol
