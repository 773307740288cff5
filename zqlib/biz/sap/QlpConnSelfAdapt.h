// The transport choice of the sign-in: a short list of connection attempts for the main QLP connection, tried in
// order until one connects. IQlpConnSelfAdaptStep is one attempt: direct TCP to the navigation's "qlp-proxy",
// TCP to "qlp-ssl-proxy" through the configured HTTP proxy's CONNECT, or the HTTP polling tunnel. Each asks the
// agent's QLP stack to connect and reports the stack's result once, on the host thread; an address it cannot use
// reports -7 at once without any traffic. CSapManager builds the list and registers on the winning connection.
// Host thread only.
#pragma once

#include <boost/function.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpStack.h"

namespace zqbiz {

class CSession;

// The result code of an attempt whose address has no port or an unusable one.
inline constexpr int32_t kAdaptBadAddress = -7;

// Splits "host:port" at its last colon. False when there is no colon, the host is empty or the port is not a
// decimal number from 1 to 65535.
bool SplitQlpAddress(const std::wstring& address, std::wstring& host, uint16_t& port);

class IQlpConnSelfAdaptStep {
  public:
    using Completion = boost::function<void(const zqprotocol::qlp::TQlpConnectionResult&)>;

    explicit IQlpConnSelfAdaptStep(CSession* owner) : m_owner(owner) {}
    IQlpConnSelfAdaptStep(const IQlpConnSelfAdaptStep&) = delete;
    IQlpConnSelfAdaptStep& operator=(const IQlpConnSelfAdaptStep&) = delete;
    virtual ~IQlpConnSelfAdaptStep() = default;

    // Starts the attempt; the completion runs once (not at all when the agent is deleted first).
    virtual void Try(const Completion& completion) = 0;

  protected:
    // Asks the agent's stack to connect.
    void Connect(const zqprotocol::qlp::TQlpConnectSetting& setting, const Completion& completion);
    // The kind-1 or kind-2 attempt on a "host:port" address.
    void TryTcp(int32_t kind, const std::wstring& address, const Completion& completion);

    CSession* m_owner;
};

// Kind 1: direct TCP to "qlp-proxy".
class CQlpTcpAdaptStep : public IQlpConnSelfAdaptStep {
  public:
    using IQlpConnSelfAdaptStep::IQlpConnSelfAdaptStep;
    void Try(const Completion& completion) override;
};

// Kind 2: TCP to "qlp-ssl-proxy", through the proxy of the global settings when they name one.
class CQlpHttpsAdaptStep : public IQlpConnSelfAdaptStep {
  public:
    using IQlpConnSelfAdaptStep::IQlpConnSelfAdaptStep;
    void Try(const Completion& completion) override;
};

// Kind 3: the HTTP tunnel at "http-tunnel", with the ssic cookie as its credential.
class CQlpHttpAdaptStep : public IQlpConnSelfAdaptStep {
  public:
    using IQlpConnSelfAdaptStep::IQlpConnSelfAdaptStep;
    void Try(const Completion& completion) override;
};

using QlpConnSelfAdaptStepPtr = std::shared_ptr<IQlpConnSelfAdaptStep>;

}  // namespace zqbiz
