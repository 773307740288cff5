/*
 * Passes a connection's requests and failures on to signals owned by the user agent, and creates
 * numbered requests and matching responses. Connection events run through two slots into the
 * shared Signals object, to which the public signal references are bound.
 */
#include "zqlib/protocol/qlp/QlpUserAgent.h"

namespace zqprotocol {
namespace qlp {

// m_signals must stay declared before OnRequest and OnFailure, because their initializers
// dereference it.
CQlpUserAgent::CQlpUserAgent(const boost::shared_ptr<IQlpConnection>& connection)
    : m_signals(std::make_shared<Signals>()),
      OnRequest(m_signals->request),
      OnFailure(m_signals->failure),
      m_connection(connection) {
    if (!m_connection) {
        // Without a connection nothing is forwarded, but requests can still be created and
        // numbered.
        return;
    }
    // The slots hold the signals only weakly; while one runs, its signals stay alive.
    Signals* signals = m_signals.get();
    using FailureSlot = boost::signals2::signal<void(EQlpConnectionError)>::slot_type;
    using RequestSlot = boost::signals2::signal<void(const TDownlinkQlpPackage&)>::slot_type;
    // The slot captures a raw pointer, since a captured shared_ptr would keep the signals alive as
    // long as the slot.
    m_failureLink = m_connection->OnFailure.connect(FailureSlot([signals](EQlpConnectionError code) {
                                                        signals->failure(code);
                                                    }).track_foreign(m_signals));
    m_requestLink =
        m_connection->OnRequest.connect(RequestSlot([signals](const TDownlinkQlpPackage& package) {
                                            signals->request(package);
                                        }).track_foreign(m_signals));
}

CQlpUserAgent::~CQlpUserAgent() = default;

std::shared_ptr<CQlpRequest> CQlpUserAgent::CreateRequest(const std::wstring& method, const std::wstring& uri,
                                                          const std::wstring& from) {
    // NextCallId advances the same counter, so a number taken there is not reused here.
    ++m_callCounter;
    return CreateQlpRequest(method, uri, from, m_callCounter, 1);
}

std::shared_ptr<CQlpResponse> CQlpUserAgent::CreateResponse(int code, const std::wstring& reason,
                                                            const CQlpRequest& request) {
    return CreateQlpResponse(code, reason, request);
}

void CQlpUserAgent::SetUplinkHook(QlpUplinkHook hook) {
    if (m_connection) {
        m_connection->SetUplinkHook(std::move(hook));
    }
}

}  // namespace qlp
}  // namespace zqprotocol
