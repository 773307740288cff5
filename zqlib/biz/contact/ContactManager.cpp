#include "zqlib/biz/contact/ContactManager.h"

#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::qlp::TUplinkQlpPackage;

int32_t ContactOutcomeCode(const TContactRequestKind& kind, const TUplinkQlpPackage& package) {
    if (package.kind == TUplinkQlpPackage::Receive && package.response) {
        return package.response->code == 200 ? -1 : kind.base + package.response->code;
    }
    const int32_t outcome = package.kind;
    switch (kind.outcome) {
        case EContactOutcome::Switch:
            return kind.base + (outcome == TUplinkQlpPackage::TimeOut ? 2 : 1);
        case EContactOutcome::Range:
            return kind.base + (outcome == 0 || outcome == 1 ? 2 : 1);
        case EContactOutcome::Pair:
            return kind.base + (outcome == 0 || outcome == 1 ? 2 : 1);
    }
    return kind.base + 1;
}

void CContactManager::SendContactRequest(const TContactRequestKind& kind, const std::wstring& body,
                                         const AnswerHandler& handler) {
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    auto request = sap.CreateRequest(kind.method);
    request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(kind.event));
    request->body = body;
    sap.SendRequest(request, [kind, handler](const TUplinkQlpPackage& package) {
        if (handler) handler(package, ContactOutcomeCode(kind, package));
    });
}

std::wstring CContactManager::BuildPresenceSubscription(uint8_t clientEdition) {
    std::wstring buddy = L"v4default;multi-client;";
    buddy += clientEdition == 2 ? L"PCGame" : clientEdition == 3 ? L"PCMusic" : L"PCGame;PCMusic";
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"subscription");
    writer.WriteAttributeString(L"self", L"v4default;mail-count;impresa");
    writer.WriteAttributeString(L"buddy", buddy);
    writer.WriteAttributeString(L"version", L"");
    writer.WriteEndElement();
    writer.WriteEndElement();
    return body;
}

void CContactManager::SubscribePresenceV4(const AsyncCompletion& completion) {
    const uint8_t edition = m_owner->GetContext().GetGlobalConfiguration().clientEdition;
    SendContactRequest(kPresenceV4Request, BuildPresenceSubscription(edition),
                       [completion](const TUplinkQlpPackage&, int32_t code) {
                           if (!completion) return;
                           CAsyncResult result;
                           result.code = code == -1 ? 0 : code;
                           completion(result);
                       });
}

}  // namespace zqbiz
