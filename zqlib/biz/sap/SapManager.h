// CSapManager: the agent's main QLP connection as the managers see it. It builds every request and response with
// the signed-in user's addressing (From, Call-ID, CSeq), sends them on the agent's user agent while the agent is
// registered, re-raises every request the service sends on the main connection, and ends the registration.
// Handlers are guarded by the agent's session, so none runs after the agent is deleted. Host thread only.
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "zqlib/biz/core/BizManager.h"
#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/protocol/qlp/QlpUserAgent.h"
#include "zqlib/sys/util/ProxySetting.h"

namespace zqbiz {

class CSapManager;

class CSapManagerImpl : public biz_manager_impl_base<CSapManager> {
  public:
    bool registered = false;
    int32_t registrationCallId = 0;
    int32_t registrationCSeq = 0;
    int32_t callIdCounter = 0;  // used while there is no user agent
    zqprotocol::qlp::QlpTimePoint lastSendTime{};
    boost::signals2::scoped_connection requestLink;
    // 32 random bytes made at the first authorised registration and kept for the agent's lifetime; the
    // credentials of registration answers are encrypted with it. A secret: never logged.
    std::string sessionKey;
};

class CSapManager : public biz_manager_base<CSapManager, CSapManagerImpl> {
  public:
    using Request = std::shared_ptr<zqprotocol::qlp::CQlpRequest>;
    using Response = std::shared_ptr<zqprotocol::qlp::CQlpResponse>;
    using Handler = zqprotocol::qlp::QlpResultCallback;

    using biz_manager_base::biz_manager_base;

    // A request to the user's own address, From = the user's identity, a new Call-ID and CSeq 1.
    Request CreateRequest(const std::wstring& method);
    Request CreateRequestEx(const std::wstring& method, const std::wstring& uri, const std::wstring& from);
    // A request inside an existing dialog.
    Request CreateDialogRequest(const std::wstring& method, int32_t callId, int32_t cseq);
    Request CreateDialogRequestEx(const std::wstring& method, const std::wstring& uri, const std::wstring& from,
                                  int32_t callId, int32_t cseq);
    static Response CreateResponse(const zqprotocol::qlp::CQlpRequest& request, int code, const std::wstring& reason);

    // Registered with a user agent: sends, and the handler later receives the result on the host thread (kind 2
    // answer, 0 time-out, 1 failure). Otherwise the handler runs at once with kind 1 and nothing is sent. An empty
    // handler sends without waiting for the result.
    void SendRequest(const Request& request, const Handler& handler);
    // Registered with a user agent: writes the message; otherwise drops it.
    void SendResponse(const std::shared_ptr<zqprotocol::qlp::CQlpMessage>& message);

    // Ends the registration: "R" with the registration Call-ID, its CSeq + 1 and X: 0. On any result clears the
    // registered flag, closes the connection and calls the completion once.
    void Unregister(const boost::function<void()>& completion);

    int32_t GetConnectionType() const;
    bool IsTcpConnection() const;
    bool GetConnectionProxy(zqsys::TProxySetting& proxy) const;

    // Set by the transport choice and the registration.
    void SetUserAgent(const boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent>& userAgent);
    boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent> GetUserAgent() const;
    void SetRegistered(bool registered) { m_impl->registered = registered; }
    bool IsRegistered() const { return m_impl->registered; }
    void SetRegistrationDialog(int32_t callId, int32_t cseq) {
        m_impl->registrationCallId = callId;
        m_impl->registrationCSeq = cseq;
    }
    int32_t GetRegistrationCSeq() const { return m_impl->registrationCSeq; }
    zqprotocol::qlp::QlpTimePoint GetLastSendTime() const { return m_impl->lastSendTime; }

    // Every request the service sends on the main connection.
    boost::signals2::signal<void(const zqprotocol::qlp::TDownlinkQlpPackage&)> OnRequest;

  private:
    std::wstring UserUri() const;
    std::wstring UserIdentity() const;
    int32_t NextCallId();
};

}  // namespace zqbiz
