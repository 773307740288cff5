/*
 * Holds back answers that demand a verification code and sends their requests again once the code
 * is typed. An answer enters through the uplink hook that AttachConnection installs;
 * OnResponseFilter forwards it or hands it to OnChallenge, which stores a demand in m_pending
 * under a new id and raises OnVerify. Input, Cancel and FailPending take an entry out of that map
 * before they run its completion or send its request, so code called from there may come back into
 * the controller and find the map already up to date.
 */
#include "zqlib/biz/login/VerifyController.h"

#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/log/LogRecord.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {

const wchar_t* const kLog = L"Verify";

// A value that would end or split the header's quoted parameter.
bool FitsInHeader(const std::wstring& value) {
    // An empty value passes, because the loop finds nothing to object to.
    for (wchar_t c : value) {
        if (c == L'"' || c == L',' || c == L';' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// Sets the kind and the request alone. The request may be null: Input calls this as well when the
// kept demand has none.
TUplinkQlpPackage Failure(const std::shared_ptr<CQlpRequest>& request) {
    TUplinkQlpPackage package;
    package.kind = TUplinkQlpPackage::Failed;
    package.request = request;
    return package;
}

// The element returned lies inside doc, so the caller must hold doc for as long as it reads the
// attributes. The body is parsed here when the response has no document yet.
const zqsys::xml::CXmlElement* ReasonElement(const CQlpResponse& response,
                                             std::shared_ptr<zqsys::xml::CXmlDocument>& doc) {
    doc = response.GetXmlDocument();
    if (!doc && !response.body.empty()) {
        doc = std::make_shared<zqsys::xml::CXmlDocument>();
        try {
            doc->Parse(response.body);
        } catch (...) {
            // A body that is not XML counts as giving no reason; the demand still goes on, with
            // empty texts.
            doc.reset();
        }
    }
    if (!doc) return nullptr;
    const zqsys::xml::CXmlNode* results = doc->FirstChild(L"results");
    const zqsys::xml::CXmlNode* reason = results ? results->FirstChild(L"reason") : nullptr;
    return reason ? reason->ToElement() : nullptr;
}

}  // namespace

// m_self holds the controller's address. Handlers keep a weak pointer to it, and since the
// controller owns the one strong pointer, their lock fails once the controller is destroyed.
CVerifyController::CVerifyController() : m_self(std::make_shared<CVerifyController*>(this)) {}

CVerifyController::~CVerifyController() {
    if (m_connection) m_connection->SetUplinkHook({});
}

void CVerifyController::AttachConnection(const boost::shared_ptr<IQlpConnection>& connection) {
    // Without this return, attaching the same connection again would fail the demands still
    // waiting on it.
    if (m_connection == connection) return;
    // The failure link and the hook of the old connection go first, so it can no longer reach this
    // controller while its waiting demands are failed.
    m_failureLink.disconnect();
    if (m_connection) m_connection->SetUplinkHook({});
    FailPending();
    m_connection = connection;
    if (!connection) return;
    const std::weak_ptr<CVerifyController*> weak = m_self;
    connection->SetUplinkHook([weak](const TUplinkQlpPackage& package, QlpResultCallback completion) {
        // When the connection outlives the controller, its answers go unfiltered to their
        // requesters instead of being lost.
        if (auto self = weak.lock()) {
            (*self)->OnResponseFilter(package, completion);
        } else if (completion) {
            completion(package);
        }
    });
    m_failureLink = connection->OnFailure.connect([weak](EQlpConnectionError) {
        if (auto self = weak.lock()) (*self)->FailPending();
    });
}

void CVerifyController::OnResponseFilter(const TUplinkQlpPackage& package, const QlpResultCallback& completion) {
    if (package.kind == TUplinkQlpPackage::Receive && package.response) {
        const int code = package.response->code;
        // OnChallenge reads the header of a 420 or 421 without testing it, so this check must stay
        // ahead of the call. An answer without the header goes to its requester as it is.
        if ((code == 421 || code == 420) && package.response->GetWWWAuthenticateHeader()) {
            OnChallenge(package, completion);
            return;
        }
        if (code == 494 && package.request && package.request->GetMethod() != L"R") {
            OnChallenge(package, completion);
            return;
        }
    }
    if (completion) completion(package);
}

void CVerifyController::OnChallenge(const TUplinkQlpPackage& package, const QlpResultCallback& completion) {
    const CQlpResponse& answer = *package.response;
    // Each demand starts from a fresh record: texts of an earlier demand never reach this one's host event.
    m_record = TVerifyEventArgs();
    m_record.demanded420 = answer.code == 420 ? 1 : 0;
    std::shared_ptr<zqsys::xml::CXmlDocument> document;
    if (const zqsys::xml::CXmlElement* reason = ReasonElement(answer, document)) {
        reason->QueryAttribute(L"text", m_record.text);
        reason->QueryAttribute(L"refer-url", m_record.referUrl);
        reason->QueryAttribute(L"tips", m_record.tips);
    }
    // A 494 has used m_record for its reason texts alone: its id stays 0, nothing is stored and
    // OnVerify is not raised.
    if (answer.code == 494) {
        // Not a code demand: the requester gets the answer with its reason.
        if (completion) completion(package);
        return;
    }
    const auto challenge = answer.GetWWWAuthenticateHeader();
    m_record.algorithm = challenge->algorithm;
    m_record.type = challenge->type;
    m_record.id = NextId();
    // Stored before OnVerify is raised, so that a handler can call Input or Cancel with the new id
    // right away.
    m_pending[m_record.id] = TPending{package, completion};
    zqsys::LogBizInfo3(kLog, L"verification demanded, id " + std::to_wstring(m_record.id), L"");
    // Handlers get a copy, because a further demand arriving while they run would overwrite
    // m_record under them.
    const TVerifyEventArgs record = m_record;
    OnVerify(record);
}

bool CVerifyController::Input(const std::wstring& typedPictureId, const std::wstring& typedCode, int32_t id) {
    const auto it = m_pending.find(id);
    if (it == m_pending.end()) return false;
    // Blanks, tabs and double quotes around the values are dropped (as the header's setters do); what is left must
    // fit inside the quoted parameter.
    std::wstring pictureId = typedPictureId;
    std::wstring code = typedCode;
    zqsys::TrimString(pictureId, L" \t\"");
    zqsys::TrimString(code, L" \t\"");
    // Checked while the entry is still in the map, so a refused code can be typed again under the
    // same id. For example, "ab12" typed with its quotes is trimmed to ab12 and passes, while
    // ab;12 is refused.
    if (!FitsInHeader(code) || !FitsInHeader(pictureId)) {
        zqsys::LogWrite(zqsys::LogCategoryBiz, kLog, zqsys::LogLevelWarning,
                        L"verification code refused: it cannot travel in the header, id " + std::to_wstring(id), L"");
        return false;
    }
    TPending pending = std::move(it->second);
    m_pending.erase(it);
    const std::shared_ptr<CQlpRequest> request = pending.demand.request;
    // Here the result is false although the demand is gone: its requester has been given the
    // failure.
    if (!m_connection || !request) {
        if (pending.completion) pending.completion(Failure(request));
        return false;
    }
    // A REGISTER carries its Digest A header first: the Verify header of an earlier round may be any of them, and a
    // second round must replace its code rather than add a header after the spent one.
    std::shared_ptr<CQlpAuthorizationHeader> header;
    for (const auto& candidate : request->GetHeaders(CQlpAuthorizationHeader::kName)) {
        auto authorization = std::dynamic_pointer_cast<CQlpAuthorizationHeader>(candidate);
        if (!authorization) continue;
        std::wstring scheme = authorization->scheme;
        zqsys::TrimString(scheme, L" \t");
        // A prefix test: rfind with position 0 looks at the start of the scheme and nowhere else.
        if (scheme.rfind(L"Verify", 0) == 0) {
            header = authorization;
            break;
        }
    }
    if (header) {
        header->SetResponse(code);
        header->SetChid(pictureId);
        header->BuildValue();
    } else {
        request->AddHeader(new CQlpAuthorizationHeader(L"Verify", m_record.algorithm, m_record.type, code, pictureId));
    }
    // A further demand passes the filter again and takes this completion along under its own id.
    m_connection->SendRequest(request, pending.completion);
    return true;
}

void CVerifyController::Cancel(int32_t id) {
    const auto it = m_pending.find(id);
    // An id already answered, cancelled or failed is ignored.
    if (it == m_pending.end()) return;
    TPending pending = std::move(it->second);
    m_pending.erase(it);
    if (pending.completion) pending.completion(pending.demand);
}

void CVerifyController::FailPending() {
    std::map<int32_t, TPending> pending;
    // The swap empties m_pending before the first completion runs, so a demand added by a
    // completion lands in the live map and not in the one being walked. Ids grow, so the
    // requesters fail in the order of their demands.
    pending.swap(m_pending);
    for (auto& [id, entry] : pending) {
        if (entry.completion) entry.completion(Failure(entry.demand.request));
    }
}

}  // namespace zqbiz
