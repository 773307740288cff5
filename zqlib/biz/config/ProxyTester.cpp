/*
 * Tests a proxy in two requests: Start asks the navigation service, OnNavigationAnswer checks the
 * reply and sends the connection test, and OnTestAnswer reports the verdict. Each callback carries
 * the id of its test and goes on only while that id is current. End returns to idle before it
 * reports, so a handler of the closing result can start the next test.
 */
#include "zqlib/biz/config/ProxyTester.h"

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::web::THttpResponseResult;

bool CProxyTester::Start() {
    if (m_state != Idle) return false;
    m_state = Testing;
    const uint64_t testId = ++m_testId;
    if (m_settings.proxyType != 0 && m_settings.proxyType != 1) {
        // Start still returns true here: the outcome of a test goes out only through OnProgress,
        // and false is kept for a test already running.
        End(2, 3);
        return true;
    }
    OnProgress(2, 0);

    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body);
    writer.WriteStartElement(L"config");
    writer.WriteStartElement(L"user");
    writer.WriteAttributeString(L"mobile-no", GetDeploymentSettings().proxyTestMobileNo);
    writer.WriteEndElement();
    WriteNavigationClient(writer, L"4.0.0000");
    writer.WriteStartElement(L"servers");
    writer.WriteAttributeString(L"version", L"0");
    writer.WriteEndElement();
    writer.WriteEndElement();

    auto request = m_global.webRequestFactory.CreateRequest(
        [this, testId](THttpResponseResult& result) { OnNavigationAnswer(testId, result); },
        zqprotocol::web::HttpExpectText);
    if (!request) {
        End(2, 3);
        return true;
    }
    request->SetBodyText(body, L"text/xml");
    ApplyProxy(*request);
    if (!request->Send(m_global.appSettings.navigatorUrl, 1)) End(2, 3);
    return true;
}

void CProxyTester::Stop() {
    m_state = Idle;
    // The state alone would not be enough: once a new test has begun it is Testing again, and only
    // the changed id makes IsCurrent refuse an answer to the old one.
    ++m_testId;
}

void CProxyTester::ApplyProxy(zqprotocol::web::IWebRequest& request) const {
    request.SetProxy(m_settings.proxyType, m_settings.server, m_settings.port, m_settings.user, m_settings.password);
}

void CProxyTester::End(int32_t phase, int32_t result) {
    m_state = Idle;
    OnProgress(phase, result);
}

void CProxyTester::OnNavigationAnswer(uint64_t testId, THttpResponseResult& result) {
    if (!IsCurrent(testId)) return;
    if (result.resultCode != zqprotocol::web::HttpResultOk || result.status != 200) {
        End(2, 3);
        return;
    }
    bool usable = false;
    try {
        zqsys::xml::CXmlDocument document;
        document.Parse(result.text);
        // The servers element only has to exist; its content plays no part in the result.
        usable = ChildElement(ChildElement(&document, L"config"), L"servers") != nullptr;
    } catch (const zqsys::zq_exception&) {
        usable = false;
    }
    if (!usable) {
        End(2, 2);
        return;
    }
    OnProgress(2, 1);
    OnProgress(3, 0);
    if (!IsCurrent(testId)) return;  // stopped from a progress handler
    auto request = m_global.webRequestFactory.CreateRequest(
        [this, testId](THttpResponseResult& answer) { OnTestAnswer(testId, answer); }, zqprotocol::web::HttpExpectText);
    if (!request) {
        OnProgress(3, 2);
        End(4, 2);
        return;
    }
    request->AddHeader(L"Proxy-Connection", L"Keep-Alive");
    request->AddHeader(L"Pragma", L"no-cache");
    ApplyProxy(*request);
    if (!request->Send(m_global.appSettings.testConnectionUrl, 0)) {
        OnProgress(3, 2);
        End(4, 2);
    }
}

void CProxyTester::OnTestAnswer(uint64_t testId, THttpResponseResult& result) {
    if (!IsCurrent(testId)) return;
    if (result.resultCode == zqprotocol::web::HttpResultOk && result.status == 200) {
        // Sent while the state is still Testing, so Start is refused from this handler; it is
        // accepted from the one for (4,1).
        OnProgress(3, 1);
        End(4, 1);
    } else {
        OnProgress(3, 2);
        End(4, 2);
    }
}

}  // namespace zqbiz
