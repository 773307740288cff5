/*
 * Keeps a bounded copy of the endpoint list that the service pushes as XML. Initialize links
 * OnRequest to the SAP manager's request signal, and OnRequest then checks method, event, body and
 * notice type in turn. Stored data stays untouched until these checks have passed; then the own
 * endpoint's value and the list are replaced together.
 */
#include "zqlib/biz/multiclient/MultiClientManager.h"

#include <cwchar>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

// Explicit instantiation: the base template's members for this manager are generated in this
// translation unit.
template class biz_manager_base<CMultiClientManager, CMultiClientManagerImpl>;
namespace {

using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

// A null node gives null, so calls can be nested without testing the levels between.
const CXmlElement* Child(const CXmlNode* node, const wchar_t* name) {
    for (const CXmlNode* child = node ? node->FirstChild(name) : nullptr; child; child = child->NextSibling(name)) {
        if (const CXmlElement* element = child->ToElement()) return element;
    }
    return nullptr;
}

// A missing text fails the test and an empty one passes; 1024 characters are accepted, 1025 are
// not.
bool Bounded(const wchar_t* text) {
    return text && std::wcslen(text) <= CMultiClientManagerImpl::kMaxEndpointText;
}

}  // namespace

void CMultiClientManagerImpl::Initialize() {
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    m_requestLink = sap.OnRequest.connect(
        m_owner->Guard([this](const zqprotocol::qlp::TDownlinkQlpPackage& package) { OnRequest(package); }));
}

void CMultiClientManagerImpl::OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package) {
    const auto& request = package.request;
    if (!request || request->GetMethod() != L"BN") return;
    const auto event = request->GetEventHeader();
    if (!event || event->GetValueText() != L"UpdateEndpoint") return;
    std::shared_ptr<zqsys::xml::CXmlDocument> document = request->GetXmlDocument();
    if (!document) {
        document = std::make_shared<zqsys::xml::CXmlDocument>();
        try {
            document->Parse(request->body);
        } catch (...) {
            zqsys::LogBizError3(L"MultiClient", L"UpdateEndpoint", L"body is not XML");
            return;
        }
    }
    const CXmlElement* notice = Child(Child(document.get(), L"events"), L"event");
    if (!notice) return;
    const wchar_t* type = notice->Attribute(L"type");
    const wchar_t* self = notice->Attribute(L"self");
    if (!type || std::wcscmp(type, L"EndpointChanged") != 0 || !Bounded(self)) return;
    m_self = self;
    // A notice without an endpoints element therefore leaves an empty list.
    m_endpoints.clear();
    const CXmlElement* endpoints = Child(notice, L"endpoints");
    // The limit counts stored entries, so skipped ones take up no room.
    for (const CXmlNode* node = endpoints ? endpoints->FirstChild(L"endpoint") : nullptr;
         node && m_endpoints.size() < kMaxEndpoints; node = node->NextSibling(L"endpoint")) {
        const CXmlElement* endpoint = node->ToElement();
        if (!endpoint) continue;
        const wchar_t* id = endpoint->Attribute(L"device-id");
        const wchar_t* kind = endpoint->Attribute(L"device-type");
        const wchar_t* caps = endpoint->Attribute(L"device-caps");
        // One missing or overlong attribute drops that endpoint alone.
        if (Bounded(id) && Bounded(kind) && Bounded(caps)) m_endpoints.push_back({id, kind, caps});
    }
}

}  // namespace zqbiz
