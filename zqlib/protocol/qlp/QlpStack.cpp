#include "zqlib/protocol/qlp/QlpStack.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <string>

#include "zqlib/protocol/qlp/QlpHttpConnection.h"
#include "zqlib/protocol/qlp/QlpTcpConnection.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/proactor/TcpProactor.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqprotocol {
namespace qlp {

namespace {
const wchar_t kSubCategory[] = L"QlpStack";

void LogConnectResult(EQlpConnectionError code) {
    zqsys::LogCommInfo3(kSubCategory, L"Connect Result: " + std::to_wstring(code), L"");
}
}  // namespace

CQlpStack::CQlpStack() : m_alive(std::make_shared<const bool>(true)) {}

CQlpStack::~CQlpStack() {
    // Results still on their way are dropped; the connections go before the proactor that runs them.
    m_alive.reset();
    m_connecting.clear();
    m_httpConnection.reset();
    m_proactor.reset();
}

void CQlpStack::Connect(const TQlpConnectSetting& setting, ConnectCallback callback) {
    if (setting.type == 1 || setting.type == 2) {
        ConnectTcp(setting, callback);
    } else if (setting.type == 3) {
        ConnectHttp(setting, callback);
    }
}

void CQlpStack::ConnectTcp(const TQlpConnectSetting& setting, const ConnectCallback& callback) {
    if (!m_proactor) {
        m_proactor = boost::make_shared<zqsys::proactor::tcp_proactor>();
    }
    auto connection = boost::make_shared<CTcpQlpConnection>();
    connection->Initialize(setting);
    AwaitResult(connection, callback);

    const bool viaProxy = setting.proxy.mode != 0;
    const std::wstring host = viaProxy ? setting.proxy.server : setting.server;
    const std::wstring port = zqsys::IntToString(viaProxy ? setting.proxy.port : setting.port);
    m_proactor->Connect(zqsys::WideToUtf8(host), zqsys::WideToUtf8(port), connection);
    zqsys::LogCommInfo3(kSubCategory, L"Connect Tcp Server. Server - " + host + L", Port - " + port, L"");
}

void CQlpStack::ConnectHttp(const TQlpConnectSetting& setting, const ConnectCallback& callback) {
    if (m_httpConnection && m_httpConnection->IsLive()) {
        // One tunnel per agent: starting the running one again would put a second thread on it.
        zqsys::LogCommError3(kSubCategory, L"Connect Http Server refused. Server - " + setting.server,
                             L"A tunnel is already running");
        std::weak_ptr<const bool> alive = m_alive;
        zqsys::GetEventQueue().Post([alive, callback] {
            if (!alive.lock()) {
                return;
            }
            LogConnectResult(QlpConnectFailed);
            if (callback) {
                callback(TQlpConnectionResult{QlpConnectFailed, {}});
            }
        });
        return;
    }
    m_httpConnection = boost::make_shared<CHttpQlpConnection>(setting.userAgent);
    AwaitResult(m_httpConnection, callback);
    m_httpConnection->Initialize(setting);

    // The session credential is a secret: the line only says whether there is one.
    std::wstring detail;
    if (setting.proxy.mode != 0) {
        detail = L"Proxy Settings: Server - " + setting.proxy.server + L", Port - " +
                 std::to_wstring(setting.proxy.port);
    }
    zqsys::LogCommInfo3(kSubCategory,
                        L"Connect Http Server. Server - " + setting.server + L", Credential - " +
                            (setting.credential.empty() ? L"" : L"***"),
                        detail);
}

void CQlpStack::AwaitResult(const boost::shared_ptr<IQlpConnection>& connection,
                            const ConnectCallback& callback) {
    m_connecting.push_back(connection);
    std::weak_ptr<const bool> alive = m_alive;
    IQlpConnection* raw = connection.get();
    // The slot holds no reference to the connection: the stack keeps it until the result, and the connection
    // empties its connect-result signal after raising it.
    connection->OnConnectResult.connect([this, alive, raw, callback](EQlpConnectionError code) {
        if (alive.lock()) {
            OnConnectResult(raw, code, callback);
        }
    });
}

void CQlpStack::OnConnectResult(IQlpConnection* raw, EQlpConnectionError code,
                                const ConnectCallback& callback) {
    LogConnectResult(code);
    auto it = std::find_if(m_connecting.begin(), m_connecting.end(),
                           [raw](const boost::shared_ptr<IQlpConnection>& c) { return c.get() == raw; });
    if (it == m_connecting.end()) {
        return;
    }
    boost::shared_ptr<IQlpConnection> connection = *it;
    m_connecting.erase(it);
    // This runs inside the connection's own notification: a later turn of the queue lets it go, whatever the
    // result and whether or not anyone waits for it.
    zqsys::GetEventQueue().Post([connection] {});
    if (!callback) {
        return;
    }
    TQlpConnectionResult result;
    result.code = code;
    if (code == QlpConnected) {
        result.userAgent = boost::make_shared<CQlpUserAgent>(connection);
    }
    callback(result);
}

}  // namespace qlp
}  // namespace zqprotocol
