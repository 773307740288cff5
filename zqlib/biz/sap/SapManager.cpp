/*
 * Builds QLP requests and responses for the signed-in user and sends them on the main connection.
 * The account manager holds that connection's user agent, and the methods look it up again on each
 * call, so a replaced agent takes effect at once. Sending depends on the registered flag, which is
 * why the REGISTER exchange has its own path, SendOnConnection. SetUserAgent swaps the connection
 * and routes the agent's signals into this manager; Unregister continues the dialog whose numbers
 * the registration left in the shared state.
 */
#include "zqlib/biz/sap/SapManager.h"

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"

namespace zqbiz {

template class biz_manager_base<CSapManager, CSapManagerImpl>;

using namespace zqprotocol::qlp;

std::wstring CSapManager::UserUri() const {
    return m_owner->GetUserManager()->GetUser()->Uri().GetText();
}

std::wstring CSapManager::UserIdentity() const { return m_owner->GetUserManager()->GetUser()->GetIdentity(); }

int32_t CSapManager::NextCallId() { return ++m_impl->callIdCounter; }

CSapManager::Request CSapManager::CreateRequest(const std::wstring& method) {
    return CreateRequestEx(method, UserUri(), UserIdentity());
}

CSapManager::Request CSapManager::CreateRequestEx(const std::wstring& method, const std::wstring& uri,
                                                  const std::wstring& from) {
    // A present agent creates the request itself; without one the manager's own counter supplies
    // the Call-ID, starting at 1.
    if (const auto userAgent = GetUserAgent()) return userAgent->CreateRequest(method, uri, from);
    return CreateQlpRequest(method, uri, from, NextCallId(), 1);
}

CSapManager::Request CSapManager::CreateDialogRequest(const std::wstring& method, int32_t callId, int32_t cseq) {
    return CreateQlpRequest(method, UserUri(), UserIdentity(), callId, cseq);
}

CSapManager::Request CSapManager::CreateDialogRequestEx(const std::wstring& method, const std::wstring& uri,
                                                        const std::wstring& from, int32_t callId, int32_t cseq) {
    return CreateQlpRequest(method, uri, from, callId, cseq);
}

CSapManager::Response CSapManager::CreateResponse(const CQlpRequest& request, int code, const std::wstring& reason) {
    return CreateQlpResponse(code, reason, request);
}

void CSapManager::SendRequest(const Request& request, const Handler& handler) {
    // Set even when nothing can be sent. Heartbeat measures silence from this time.
    m_impl->lastSendTime = QlpNow();
    const auto userAgent = GetUserAgent();
    if (m_impl->registered && userAgent && userAgent->GetConnection()) {
        Handler guarded;
        // An empty handler stays empty instead of being wrapped, so the connection still sees that
        // nobody waits for the result.
        if (handler) guarded = m_owner->Guard([handler](const TUplinkQlpPackage& package) { handler(package); });
        userAgent->GetConnection()->SendRequest(request, guarded);
        return;
    }
    // Here the handler runs before SendRequest returns, so callers must have their state ready
    // before the call.
    if (handler) {
        TUplinkQlpPackage package;
        package.kind = TUplinkQlpPackage::Failed;
        package.request = request;
        handler(package);
    }
}

void CSapManager::SendResponse(const std::shared_ptr<CQlpMessage>& message) {
    const auto userAgent = GetUserAgent();
    if (m_impl->registered && userAgent && userAgent->GetConnection()) {
        // The message may be an answer or a request; a request goes out without waiting for its
        // result.
        if (auto response = std::dynamic_pointer_cast<CQlpResponse>(message)) {
            userAgent->GetConnection()->Send(response);
        } else if (auto request = std::dynamic_pointer_cast<CQlpRequest>(message)) {
            userAgent->GetConnection()->SendRequest(request, {});
        }
    }
    m_impl->lastSendTime = QlpNow();
}

// If the agent is not registered, SendRequest reports a failure at once, so the flag is still
// cleared, the connection closed and the completion called.
void CSapManager::Unregister(const boost::function<void()>& completion) {
    auto request = CreateDialogRequest(L"R", m_impl->registrationCallId, ++m_impl->registrationCSeq);
    request->AddHeader(new CQlpExpiresHeader(L"0"));
    SendRequest(request, [this, completion](const TUplinkQlpPackage&) {
        m_impl->registered = false;
        if (const auto userAgent = GetUserAgent()) {
            if (userAgent->GetConnection()) userAgent->GetConnection()->Disconnect();
        }
        if (completion) completion();
    });
}

int32_t CSapManager::GetConnectionType() const {
    const auto userAgent = GetUserAgent();
    return userAgent && userAgent->GetConnection() ? userAgent->GetConnection()->GetType() : 0;
}

bool CSapManager::IsTcpConnection() const {
    const int32_t type = GetConnectionType();
    // Both the direct and the proxied attempt give a TCP connection; the tunnel (3) and no
    // connection (0) do not count.
    return type == 1 || type == 2;
}

bool CSapManager::GetConnectionProxy(zqsys::TProxySetting& proxy) const {
    const auto userAgent = GetUserAgent();
    if (!userAgent || !userAgent->GetConnection()) return false;
    proxy = userAgent->GetConnection()->GetProxy();
    return true;
}

void CSapManager::SetUserAgent(const boost::shared_ptr<CQlpUserAgent>& userAgent) {
    const boost::shared_ptr<CQlpUserAgent> previous = GetUserAgent();
    // The old slots go before the old connection closes, so a failure signal from that close
    // cannot reach OnMainConnectionFailed and end the new connection's registration. Setting the
    // same agent again renews the slots without closing it; a null agent leaves both links empty.
    m_impl->requestLink.disconnect();
    m_impl->failureLink.disconnect();
    m_owner->GetAccountManager()->SetUserAgent(userAgent);
    if (previous && previous != userAgent && previous->GetConnection()) previous->GetConnection()->Disconnect();
    if (userAgent) {
        m_impl->requestLink = userAgent->OnRequest.connect(
            m_owner->Guard([this](const TDownlinkQlpPackage& package) { OnRequest(package); }));
        m_impl->failureLink = userAgent->OnFailure.connect(
            m_owner->Guard([this](EQlpConnectionError code) { OnMainConnectionFailed(code); }));
    }
}

boost::shared_ptr<CQlpUserAgent> CSapManager::GetUserAgent() const {
    return m_owner->GetAccountManager()->GetUserAgent();
}

}  // namespace zqbiz
