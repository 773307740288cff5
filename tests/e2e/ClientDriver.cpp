/*
 * Runs a local service and the client agents that sign in to it, turning the client's asynchronous
 * callbacks into calls that block until a result arrives or a timeout passes. A driver that starts
 * the service owns it, while one built from another driver borrows its context and service.
 * InitAgent connects handlers that record requests, presence, login states and code demands; the
 * waiting methods pump the host queue until those records or the login state satisfy them. The
 * methods that reach the agent go through the session set by InitAgent, so an agent must be
 * created first.
 */
#include "tests/e2e/ClientDriver.h"

#include <qwininet.h>

#include <cstdlib>

#include "tests/sim/ClientCrypto.h"
#include "tests/support/HostQueue.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/store/Accounts.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {

using namespace zqbiz;

// With QUILLO_SOURCE_DIR set to /src this loads /src/sim/seed/demo.json; when it is unset the path
// is relative to the working directory.
sim::TSimSeed DemoSeed() {
    const char* root = std::getenv("QUILLO_SOURCE_DIR");
    return sim::LoadSeedFile(std::string(root != nullptr ? root : ".") + "/sim/seed/demo.json");
}

// The class declares the owning pointers before context and service, so they are built first and
// can be dereferenced here.
CClientDriver::CClientDriver(const std::filesystem::path& folder, const sim::TSimSeed& seed)
    : m_ownContext(std::make_unique<CProcessContext>()),
      m_ownService(std::make_unique<sim::CSimService>()),
      context(*m_ownContext),
      service(m_ownService.get()),
      m_folder(folder) {
    Start(seed);
}

// m_ownContext stays null, so destroying this driver leaves the shared context in place but still
// stops the service.
CClientDriver::CClientDriver(const std::filesystem::path& folder, const sim::TSimSeed& seed, CProcessContext& shared)
    : m_ownService(std::make_unique<sim::CSimService>()), context(shared), service(m_ownService.get()), m_folder(folder) {
    Start(seed);
}

void CClientDriver::Start(const sim::TSimSeed& seed) {
    // The client at its defaults: the agreement of both sides' constants is part of what is checked.
    SetDeploymentSettings(TDeploymentSettings());
    // Whatever the folder held is deleted, so it must be one that only this driver uses.
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder / "client");
    SetDataFolder(zqsys::Utf8ToWide((m_folder / "client").string()));
    sim::TSimStartOptions options;
    options.dataDir = m_folder / "service";
    options.seed = seed;
    options.clock = [] { return zqprotocol::qlp::QlpNow(); };
    const sim::TSimStartResult result = service->Start(options);
    // The constructor still completes after a failed start, with endpoints left at their defaults,
    // so callers check StartError before going on.
    if (result.code != 0) {
        m_startError = result.message;
        return;
    }
    endpoints = service->Endpoints();
    WinInetSetExtraCaFile(endpoints.caFile);
    context.GetGlobalConfiguration().appSettings.navigatorUrl = zqsys::Utf8ToWide(endpoints.navigationUrl);
}

// The first driver must be signed in and pumping before the second one arrives, because its own
// presence record is what proves that the second is online. On failure the second driver is
// destroyed, but this one keeps its agent.
std::unique_ptr<CClientDriver> CClientDriver::SignInDemoPair() {
    if (!CreateAgent("900001", "demo-pass-1") || Logon() != LoginStateSignedIn) return nullptr;
    auto second = std::make_unique<CClientDriver>(*this);
    if (!second->CreateAgent("900002", "demo-pass-2") || second->Logon() != LoginStateSignedIn) return nullptr;
    // Indexing yields an empty string until an entry for 100002 arrives, so the test simply stays
    // false until then.
    if (!Pump([&] { return lastPresence[L"100002"] == L"400"; })) return nullptr;
    return second;
}

TDemoPair StartGlobalDemoPair(const std::filesystem::path& folder,
                              const std::function<void(CClientDriver&)>& beforeSignIn) {
    TDemoPair pair;
    sim::TSimSeed seed = DemoSeed();
    // SignInDemoPair accepts only the signed-in state, and a pending code demand would end Logon
    // before that state is reached.
    seed.users[1].verification.sso = "none";
    auto first = std::make_unique<CClientDriver>(folder, seed, GetGlobalContext());
    if (!first->StartError().empty()) {
        pair.error = "the service did not start: " + first->StartError();
        return pair;
    }
    if (beforeSignIn) beforeSignIn(*first);
    auto second = first->SignInDemoPair();
    if (!second) {
        pair.error = "the demo pair did not sign in";
        return pair;
    }
    // The pair is filled only here, so every earlier return leaves both drivers null and destroys
    // the first, which stops its service.
    pair.a = std::move(first);
    pair.b = std::move(second);
    return pair;
}

CClientDriver::CClientDriver(CClientDriver& first)
    : context(first.context), service(first.service), endpoints(first.endpoints), m_folder(first.m_folder) {}

// The agent goes before the service it talks to. A driver without its own service stops there,
// leaving the service, CA setting and folder to the first driver.
CClientDriver::~CClientDriver() {
    DeleteAgent();
    if (!m_ownService) return;
    service->Stop();
    WinInetSetExtraCaFile("");
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

bool CClientDriver::CreateAgent(const std::string& sid, const std::string& password) {
    DeleteAgent();
    const std::string domain = zqsys::WideToUtf8(GetDeploymentSettings().pwdDomain);
    // The digest is the SHA-1 hex of domain, colon and password. It and wideSid are named locals
    // because the identity holds bare pointers into them during InitAgent.
    const std::wstring digest = zqsys::Utf8ToWide(sim::test::Sha1Hex(domain + ":" + password));
    const std::wstring wideSid = zqsys::Utf8ToWide(sid);
    // By position, 1 is the id type and 400 the presence, as the remembered account's fields below
    // show.
    return InitAgent({wideSid.c_str(), nullptr, 1, nullptr, nullptr, digest.c_str(), 400});
}

bool CClientDriver::RememberAccount() {
    // Without an agent there may be no session for Login to dereference.
    if (agentId == 0) return false;
    AccountRecord record = Login().GetAccount();
    record.autoLogin = false;
    record.remeberPassword = true;
    return context.GetAccounts().Remember(record);
}

bool CClientDriver::CreateRememberedAgent() {
    DeleteAgent();
    AccountRecord record;
    CRememberedAccounts& accounts = context.GetAccounts();
    accounts.Load();
    if (!accounts.Find(accounts.GetLastId(), record)) return false;
    return InitAgent({record.id.c_str(), record.mobile.c_str(), record.idType, record.uri.c_str(),
                      record.internalId.c_str(), record.password.c_str(), record.presence});
}

// agentId is set before the steps that can fail, so a later DeleteAgent can still remove a
// half-made agent. Handlers are connected last, once the session exists.
bool CClientDriver::InitAgent(const _ZqLogonIdentity& identity) {
    agentId = context.CreateAgent();
    if (context.InitAgent(agentId, identity) != 0 || !context.FindAgent(agentId, m_session)) return false;

    m_links.emplace_back(Sap().OnRequest.connect([this](const zqprotocol::qlp::TDownlinkQlpPackage& package) {
        const auto& request = *package.request;
        const auto event = request.GetEventHeader();
        const std::wstring eventText = event ? event->GetValueText() : L"";
        requests.push_back(request.GetMethod() + L" " + eventText);
        if (eventText != L"PresenceV4") return;
        // Each entry starts with its contact's user id; a plain scan keeps the benchmark's own cost low.
        static const std::wstring kEntry = L"<c id=\"";
        for (size_t at = request.body.find(kEntry); at != std::wstring::npos;
             at = request.body.find(kEntry, at + kEntry.size())) {
            // For <c id="100002" the id begins just past the opening quote and ends before the
            // next one. presenceIds gets one element per entry, repeats included, while
            // lastPresence keeps the newest value.
            const size_t begin = at + kEntry.size();
            const size_t end = request.body.find(L'"', begin);
            if (end == std::wstring::npos) break;
            const std::wstring id = request.body.substr(begin, end - begin);
            presenceIds.push_back(id);
            const size_t close = request.body.find(L"</c>", end);
            const size_t basic = request.body.find(L" b=\"", end);
            // The value must start before this entry's closing tag; otherwise an entry without one
            // would take its neighbour's. The 4 is the length of the searched text, so b="400"
            // stores 400.
            if (basic != std::wstring::npos && basic < close) {
                const size_t valueEnd = request.body.find(L'"', basic + 4);
                if (valueEnd != std::wstring::npos)
                    lastPresence[id] = request.body.substr(basic + 4, valueEnd - basic - 4);
            }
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

// Handlers are disconnected first so that teardown cannot add to the records, and the records are
// cleared last, after the queue is drained. Calling this with no agent is harmless to agentId,
// which stays 0.
void CClientDriver::DeleteAgent() {
    m_links.clear();
    if (agentId != 0 && context.FindAgent(agentId, m_session)) context.DeleteAgent(agentId);
    agentId = 0;
    m_session.reset();
    zqsys::GetEventQueue().Drain();
    requests.clear();
    presenceIds.clear();
    lastPresence.clear();
    states.clear();
    ssoDemand = qlpDemand = false;
}

bool CClientDriver::Pump(const std::function<bool()>& done, int timeoutMs) {
    return quillo::test::PumpHostQueue(
        [&] {
            // idle runs before done on each turn, so a change it makes is seen by the same check.
            if (idle) idle();
            return done();
        },
        timeoutMs);
}

int CClientDriver::Navigate() {
    // -1 means no answer yet, so a timeout also returns -1.
    int code = -1;
    Config().AsyncFetchNavigation(context.GetGlobalConfiguration().appSettings.navigatorUrl,
                                  [&](const CAsyncResult& r) { code = r.code; });
    Pump([&] { return code != -1; });
    return code;
}

int32_t CClientDriver::Logon() {
    Login().Logon();
    return WaitForSignIn();
}

int32_t CClientDriver::WaitForSignIn() {
    // The result of Pump is ignored: after a timeout the caller gets whatever state the login is
    // in, and after a demand it must look at ssoDemand or qlpDemand.
    Pump([&] {
        const int32_t state = Login().GetLoginState();
        return state == LoginStateSignedIn || state == LoginStateOffline || ssoDemand || qlpDemand;
    });
    return Login().GetLoginState();
}

int32_t CClientDriver::AnswerSignOnDemand(bool rightCode) {
    // The picture is fetched first because LastPictureCode refers to the service's latest one. The
    // flag is then cleared before sending, or WaitForSignIn would return at once on the old
    // demand.
    const std::wstring picture = FetchPicture(ssoDemandArgs.algorithm);
    ssoDemand = false;
    Ssi().SendSignIn(picture, rightCode ? zqsys::Utf8ToWide(service->LastPictureCode()) : WrongPictureCode(),
                     Login().GetAccount(), ssoDemandArgs.algorithm);
    return WaitForSignIn();
}

int32_t CClientDriver::AnswerQlpDemand(bool rightCode) {
    const std::wstring picture = FetchPicture(qlpDemandArgs.algorithm);
    qlpDemand = false;
    const std::wstring code = rightCode ? zqsys::Utf8ToWide(service->LastPictureCode()) : WrongPictureCode();
    // A refused input returns without waiting, and the demand is already marked as answered.
    if (!Verify().Input(picture, code, qlpDemandArgs.id)) return -1;
    return WaitForSignIn();
}

std::wstring CClientDriver::WrongPictureCode() const {
    std::wstring code = zqsys::Utf8ToWide(service->LastPictureCode());
    // 7034 becomes 1034 and 1234 becomes 2234, so a code that is not empty always differs; an
    // empty one stays empty.
    if (!code.empty()) code[0] = code[0] == L'1' ? L'2' : L'1';
    return code;
}

std::string CClientDriver::TransportOf(const std::string& userId) const {
    // The first matching transcript entry decides, so a later change of transport does not show.
    for (const auto& entry : service->Transcript()) {
        if (entry.user == userId) return entry.transport;
    }
    return {};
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
