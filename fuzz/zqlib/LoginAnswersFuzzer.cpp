// Feeds arbitrary bodies to the sign-in's readers of service answers: the sign-on answer (success and code
// demand), the REGISTER answer, the keep-alive answer, a BENOTIFY on the main connection and code demands through
// the verification filter. The agent's main connection is a stand-in that answers each request at once with the
// input. The first byte picks the reader; the rest is the body. Nothing may crash, hang, throw out or grow.
#include <boost/make_shared.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/zqlib/BizFuzz.h"
#include "fuzz/zqlib/FuzzAgent.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/protocol/qlp/QlpUserAgent.h"
#include "zqlib/protocol/web/WebRequestFactory.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace {

using quillo::fuzz::Guarded;
using quillo::fuzz::Text;

using namespace zqprotocol::qlp;

struct Agent : quillo::fuzz::FuzzAgent {
    Agent() {
        zqbiz::CAccountManager& manager = *session->GetAccountManager();
        manager.GetVerifyController().AttachConnection(connection);
        // Sign-ins start from the caches and the kept registration, so they reach state 4 without the network.
        context.GetGlobalConfiguration().appSettings.navigatorUrl.clear();
        zqbiz::CServersConfiguration& servers = manager.GetConfigurationManager().GetSet().servers;
        servers.SetAt(zqbiz::CServersConfiguration::QlpProxy, L"127.0.0.1:1");
        servers.SetAt(zqbiz::CServersConfiguration::HttpTunnel, L"https://127.0.0.1:1/ht");
        zqbiz::AccountRecord record = manager.GetLoginManager().GetAccount();
        record.internalId = L"1";
        record.uri = L"sip:916098834@x.test";
        manager.GetLoginManager().SetAccount(record);
    }
    // Moves time far enough for every armed timer and runs them.
    void Tick() {
        quillo::fuzz::g_clockMs += 100'000'000;
        context.TickAgentTimers();
    }
};

Agent& TheAgent() {
    static Agent agent;
    return agent;
}

std::shared_ptr<CQlpResponse> Answer(int code, const std::wstring& body) {
    auto response = std::make_shared<CQlpResponse>(code, L"R");
    response->AddHeader(new CQlpExpiresHeader(L"600"));
    response->body = body;
    return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Agent& agent = TheAgent();
    zqbiz::CAccountManager& manager = agent.Manager();
    zqbiz::CSapManager& sap = manager.GetSapManager();
    const std::wstring body = Text(data + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
            Guarded([&] {
                zqprotocol::web::THttpResponseResult result;
                result.status = 200;
                result.text = body;
                result.document = std::make_shared<zqsys::xml::CXmlDocument>();
                result.document->Parse(body);
                manager.GetSsiManager().ParseAnswer(result);
                result.status = 421;
                manager.GetSsiManager().OnVerificationDemand(result);
            });
            break;
        case 1:
        case 2: {
            // The registration answered with the input, or with a plain 200 and then a keep-alive with the input.
            const bool keepAlive = data[0] % 5 == 2;
            agent.connection->answer = Answer(200, keepAlive ? L"<results/>" : body);
            sap.SetRegistered(false);
            sap.Register({});
            agent.connection->answer = Answer(200, body);
            if (keepAlive) agent.Tick();
            sap.StopRegistration();
            agent.Tick();
            break;
        }
        case 3: {
            // The login manager listens while signed in.
            zqbiz::CLoginManager& login = manager.GetLoginManager();
            if (login.GetLoginState() != zqbiz::LoginStateSignedIn) {
                sap.SetRegistered(true);
                login.Logon();
            }
            auto request = std::make_shared<CQlpRequest>(L"BN", L"sip:916098834@x.test");
            request->AddHeader(new CQlpEventHeader(size % 2 ? L"registration" : L"PresenceV4"));
            request->body = body;
            agent.connection->Raise(request);
            break;
        }
        case 4: {
            // A code demand (or a 494) through the verification filter, then its answer or cancellation.
            const int codes[] = {420, 421, 494};
            auto demand = std::make_shared<CQlpResponse>(codes[size % 3], L"R");
            if (size % 2) demand->AddHeader(new CQlpWWWAuthenticateHeader(body.substr(0, 200)));
            demand->body = body;
            agent.connection->answer = demand;
            sap.SetRegistered(true);
            sap.SendRequest(sap.CreateRequest(L"M"), {});
            zqbiz::CVerifyController& verify = manager.GetVerifyController();
            const int32_t id = verify.GetRecord().id;
            agent.connection->answer = Answer(200, body);
            if (verify.HasPendingVerification(id)) {
                if (size % 4 == 1) {
                    verify.Input(body.substr(0, 8), body.substr(0, 4), id);
                } else {
                    verify.Cancel(id);
                }
            }
            break;
        }
    }
    return 0;
}
