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
#include <vector>

#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/sap/QlpConnSelfAdapt.h"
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

    // The registration (a secret-free state; the digest and the response are never logged).
    AsyncCompletion adaptCompletion;
    std::wstring cnonce;
    int32_t keepAliveInterval = 0;  // seconds
    bool keepAliveRetried = false;  // one retry after a time-out or failed send
    int32_t heartbeatCallId = 0;
    int32_t heartbeatCSeq = 0;
    uint32_t heartbeatTimer = 0;
    uint64_t generation = 0;  // each registration; answers and timers of an older one are dropped
    bool registering = false;  // a REGISTER exchange waits for its answer

    // The transport choice: the attempts in trial order, and the number of the current choice (results of an
    // earlier one are dropped, a connection they bring is closed).
    std::vector<QlpConnSelfAdaptStepPtr> steps;
    uint64_t adaptGeneration = 0;
    boost::signals2::scoped_connection failureLink;
    boost::signals2::scoped_connection networkLink;

    // Connections of abandoned sign-ins kept until their REGISTER answer: a 200 is undone with the deregistration,
    // then the connection is closed.
    struct TRetired {
        uint64_t generation = 0;  // the registration whose answer is awaited; 0 once the deregistration is sent
        boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent> userAgent;
        int32_t callId = 0;
        int32_t cseq = 0;
    };
    std::vector<TRetired> retired;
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

    // Set by the transport choice and the registration. A different user agent replaces the current one, whose
    // connection is closed and whose slots are dropped; the new one's requests and failure reach this manager.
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

    // Registration on the connected user agent: the first REGISTER, the authorised second on a 401, then the
    // keep-alive and the heartbeat. The completion receives 0, 10032001 (failure, unusable key), 10032002
    // (time-out) or 10032000 + status, once.
    void Register(const AsyncCompletion& completion);
    // Ends the registration's timers and drops its pending answers.
    void StopRegistration();
    // The registration body.
    std::wstring BuildRegisterBody() const;
    // The encrypted response of the authorised REGISTER (upper-case hex), or empty when the key is not usable
    // (a 128-byte modulus with its top bit set, an odd exponent of 3 to 2^32-1, the pin when set) or the
    // digest, the nonce or the random source is missing.
    std::wstring BuildAuthResponse(const std::wstring& nonce, const std::wstring& keyHex);

    // The transport step of the sign-in. Still registered: completes at once with success. Otherwise tries the
    // transports in order (by the "Debug_ConnectionType" setting, else by the proxy settings) and registers on the
    // first that connects; the completion receives the registration's result, or 10032001 when every attempt
    // failed, once.
    void ConnectSelfAdapt(const AsyncCompletion& completion);
    // Ends the transport step of a sign-in that was cancelled, failed or replaced, without calling its
    // completion: a connection it still opens is closed, and a REGISTER in flight is answered for nothing but
    // its undoing (a 200 is followed by the deregistration, then the connection closes).
    void AbandonSignIn();
    // Closes the connections kept for undoing a registration (agent teardown).
    void CloseRetiredConnections();

    // Every request the service sends on the main connection.
    boost::signals2::signal<void(const zqprotocol::qlp::TDownlinkQlpPackage&)> OnRequest;
    // The main connection was given up (argument -1).
    boost::signals2::signal<void(int32_t)> OnConnectionClosed;

  private:
    void SendOnConnection(const Request& request, const Handler& handler);
    void OnFirstAnswer(const zqprotocol::qlp::TUplinkQlpPackage& package, uint64_t generation);
    void OnRegisterAnswer(const zqprotocol::qlp::TUplinkQlpPackage& package, uint64_t generation);
    void FinishRegistration(int32_t code, const std::wstring& text1, const std::wstring& text2);
    void RegisterAddress(std::wstring& uri, std::wstring& from) const;
    void StartKeepAlive(const zqprotocol::qlp::CQlpResponse& answer);
    void ArmKeepAlive(int32_t seconds);
    void KeepAlive(uint64_t generation);
    void OnKeepAliveAnswer(const zqprotocol::qlp::TUplinkQlpPackage& package, uint64_t generation);
    void Heartbeat();
    void OnConnectionLost();
    void BuildAdaptSteps();
    void RunAdaptStep(size_t index, uint64_t generation);
    void OnAdaptStepDone(const zqprotocol::qlp::TQlpConnectionResult& result, size_t index, uint64_t generation);
    void OnMainConnectionFailed(int32_t code);
    void OnNetworkLost();
    void UndoRegistration(const zqprotocol::qlp::TUplinkQlpPackage& package, uint64_t generation);
    void DropRetired(const zqprotocol::qlp::CQlpUserAgent* userAgent);
    // Lets go of the main connection and its slots; closes it when close is set.
    void DropMainConnection(bool close);
    std::wstring UserUri() const;
    std::wstring UserIdentity() const;
    int32_t NextCallId();
};

}  // namespace zqbiz
