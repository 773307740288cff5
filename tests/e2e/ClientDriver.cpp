#include "tests/e2e/ClientDriver.h"

#include <qwininet.h>

#include <cstdlib>
#include <regex>

#include "tests/sim/ClientCrypto.h"
#include "tests/support/HostQueue.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/login/LoginSubscriptions.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/protocol/qlp/QlpStack.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {

using namespace zqbiz;

sim::TSimSeed DemoSeed() {
    const char* root = std::getenv("QUILLO_SOURCE_DIR");
    return sim::LoadSeedFile(std::string(root != nullptr ? root : ".") + "/sim/seed/demo.json");
}

CClientDriver::CClientDriver(const std::filesystem::path& folder, const sim::TSimSeed& seed)
    : m_folder(folder) {
    // The client at its defaults: the agreement of both sides' constants is part of what is checked.
    SetDeploymentSettings(TDeploymentSettings());
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder / "client");
    SetDataFolder(zqsys::Utf8ToWide((m_folder / "client").string()));
    service = std::make_unique<sim::CSimService>();
    sim::TSimStartOptions options;
    options.dataDir = m_folder / "service";
    options.seed = seed;
    options.clock = [] { return zqprotocol::qlp::QlpNow(); };
    const sim::TSimStartResult result = service->Start(options);
    if (result.code != 0) {
        m_startError = result.message;
        return;
    }
    endpoints = service->Endpoints();
    WinInetSetExtraCaFile(endpoints.caFile);
    context.GetGlobalConfiguration().appSettings.navigatorUrl = zqsys::Utf8ToWide(endpoints.navigationUrl);
}

CClientDriver::~CClientDriver() {
    DeleteAgent();
    service->Stop();
    WinInetSetExtraCaFile("");
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

bool CClientDriver::CreateAgent(const std::string& sid, const std::string& password) {
    DeleteAgent();
    const std::string domain = zqsys::WideToUtf8(GetDeploymentSettings().pwdDomain);
    const std::wstring digest = zqsys::Utf8ToWide(sim::test::Sha1Hex(domain + ":" + password));
    const std::wstring wideSid = zqsys::Utf8ToWide(sid);
    agentId = context.CreateAgent();
    const _ZqLogonIdentity identity{wideSid.c_str(), nullptr, 1, nullptr, nullptr, digest.c_str(), 400};
    if (context.InitAgent(agentId, identity) != 0 || !context.FindAgent(agentId, m_session)) return false;

    m_links.emplace_back(Sap().OnRequest.connect([this](const zqprotocol::qlp::TDownlinkQlpPackage& package) {
        const auto& request = *package.request;
        const auto event = request.GetEventHeader();
        const std::wstring eventText = event ? event->GetValueText() : L"";
        requests.push_back(request.GetMethod() + L" " + eventText);
        if (eventText != L"PresenceV4") return;
        static const std::wregex entry(L"<c id=\"([0-9]+)\"");
        for (std::wsregex_iterator it(request.body.begin(), request.body.end(), entry), end; it != end;
             ++it) {
            presenceIds.push_back((*it)[1]);
        }
    }));
    m_links.emplace_back(Login().OnLoginStateChanged.connect([this](const TLogonStatusChangedArgs& args) {
        states.push_back({args.newState, args.reason, args.code});
    }));
    m_links.emplace_back(Ssi().OnVerification.connect([this](const TLoginWeakPasswordEventArgs& args) {
        ssoDemand = true;
        ssoDemandArgs = args;
    }));
    m_links.emplace_back(Verify().OnVerify.connect([this](const TVerifyEventArgs& args) {
        qlpDemand = true;
        qlpDemandArgs = args;
    }));
    return true;
}

void CClientDriver::DeleteAgent() {
    m_links.clear();
    connection.reset();
    if (agentId != 0 && context.FindAgent(agentId, m_session)) context.DeleteAgent(agentId);
    agentId = 0;
    m_session.reset();
    zqsys::GetEventQueue().Drain();
    requests.clear();
    presenceIds.clear();
    states.clear();
    ssoDemand = qlpDemand = connectionFailed = false;
    ssoCode = registerCode = -1;
}

bool CClientDriver::Pump(const std::function<bool()>& done, int timeoutMs) {
    return quillo::test::PumpHostQueue(
        [&] {
            if (idle) idle();
            return done();
        },
        timeoutMs);
}

int CClientDriver::Navigate() {
    int code = -1;
    Config().AsyncFetchNavigation(context.GetGlobalConfiguration().appSettings.navigatorUrl,
                                  [&](const CAsyncResult& r) { code = r.code; });
    Pump([&] { return code != -1; });
    return code;
}

int CClientDriver::SignOn() {
    ssoCode = -1;
    ssoDemand = false;
    Login().SetLoginState(LoginStateSigningIn);
    Ssi().Start([this](const CAsyncResult& r) { ssoCode = r.code; }, Login().GetAccount());
    Pump([&] { return ssoCode != -1 || ssoDemand; });
    return ssoCode;
}

int CClientDriver::AnswerSignOnDemand(const std::wstring& pictureId, const std::wstring& code) {
    ssoDemand = false;
    Ssi().SendSignIn(pictureId, code, Login().GetAccount(), ssoDemandArgs.algorithm);
    Pump([&] { return ssoCode != -1 || ssoDemand; });
    return ssoCode;
}

int CClientDriver::Connect(int32_t type, const std::wstring& address, const zqsys::TProxySetting& proxy) {
    zqprotocol::qlp::TQlpConnectSetting setting;
    setting.type = type;
    setting.proxy = proxy;
    if (type == 3) {
        setting.server = address;
        setting.credential = Ssi().GetSsicCookie();
    } else {
        const size_t colon = address.rfind(L':');
        if (colon == std::wstring::npos) return -7;
        setting.server = address.substr(0, colon);
        setting.port = static_cast<uint16_t>(std::stoi(address.substr(colon + 1)));
    }
    int code = -1;
    boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent> userAgent;
    Manager().GetQlpStack().Connect(setting, [&](const zqprotocol::qlp::TQlpConnectionResult& result) {
        code = result.code;
        userAgent = result.userAgent;
    });
    Pump([&] { return code != -1; });
    if (code != 0 || !userAgent) return code;
    connection = userAgent->GetConnection();
    Sap().SetUserAgent(userAgent);
    Verify().AttachConnection(connection);
    m_links.emplace_back(connection->OnFailure.connect(
        [this](zqprotocol::qlp::EQlpConnectionError) { connectionFailed = true; }));
    return 0;
}

int CClientDriver::Register() {
    registerCode = -1;
    qlpDemand = false;
    Sap().Register([this](const CAsyncResult& r) { registerCode = r.code; });
    Pump([&] { return registerCode != -1 || qlpDemand; });
    return registerCode;
}

int CClientDriver::Subscribe() {
    auto batch = std::make_shared<CBatchAction>(m_session.get());
    batch->Add(std::make_shared<CSubScribeAction>(m_session.get()));
    int code = -1;
    batch->Execute([&](const CAsyncResult& r) { code = r.code; });
    Pump([&] { return code != -1; });
    return code;
}

int CClientDriver::SignInOverTcp() {
    if (int code = Navigate()) return code;
    if (int code = SignOn()) return code;
    if (int code = Connect(1, Config().GetSet().servers.GetQlpProxy())) return code;
    if (int code = Register()) return code;
    return Subscribe();
}

int32_t CClientDriver::Logon() {
    Login().Logon();
    Pump([&] {
        const int32_t state = Login().GetLoginState();
        return state == LoginStateSignedIn || state == LoginStateOffline;
    });
    return Login().GetLoginState();
}

bool CClientDriver::WaitForPresence(size_t count, int timeoutMs) {
    return Pump([&] { return presenceIds.size() >= count; }, timeoutMs);
}

std::wstring CClientDriver::FetchPicture(const std::wstring& algorithm) {
    int code = -1;
    std::wstring id;
    Manager().NavGetPicCode(algorithm, [&](const CAsyncGetPicCodeResult& r) {
        id = r.sessionId;
        code = r.code;
    });
    Pump([&] { return code != -1; });
    return code == 0 ? id : std::wstring();
}

}  // namespace quillo::e2e
