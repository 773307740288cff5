// The service thread, its listeners and the control calls. The connections are in SimConnections.cpp, the web
// answers in SimWeb.cpp, the QLP service in SimQlp.cpp.
#include "sim/lib/SimService.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <future>

#include "sim/lib/SimDefaults.h"
#include "sim/lib/SimHttpParse.h"
#include "sim/lib/SimServiceImpl.h"
#include "sim/lib/SimTcpRelay.h"

namespace quillo::sim {
namespace {

namespace fs = std::filesystem;

// Creates the folder with its missing parents, or accepts one that exists. False means error holds
// the path and the reason.
bool MakePrivateFolder(const fs::path& dir, std::string& error) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) {
            error = dir.string() + ": cannot be made: " + ec.message();
            return false;
        }
        // Only a folder made here gets mode 0700; one that was there keeps its mode. A failure to
        // set the mode is not reported, since the next check overwrites ec.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    // Catches a path that exists as a plain file, which the exists test above lets through.
    if (!fs::is_directory(dir, ec)) {
        error = dir.string() + ": not a folder";
        return false;
    }
    return true;
}

// Returns the text with its surrounding quotes, so callers insert it as a complete JSON value. A
// backslash goes in front of each quote and backslash: a\b comes out as "a\\b".
std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Works in one pass over the input, so the ampersands it writes are not escaped again; text that
// is already escaped does get a second layer, "&lt;" becoming "&amp;lt;". Bytes of multi-byte
// UTF-8 characters pass through unchanged.
std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // Line ends become character references because an XML parser turns raw ones in
            // attribute values into spaces and folds CR LF into LF in element text.
            case '\r': out += "&#13;"; break;
            case '\n': out += "&#10;"; break;
            default: out += c;
        }
    }
    return out;
}

fs::path DefaultDataDir() {
    // The first-character test rejects an empty value and a relative path alike, so the data
    // folder does not depend on the working directory.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        return fs::path(state) / "quillo-sim";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "/tmp") / ".local" / "state" / "quillo-sim";
}

CSimService::CImpl::CImpl() {
    RegisterWebHandlers();
    RegisterQlpHandlers();
}

// The thread must be joined before m_thread is destroyed, as destroying a joinable std::thread
// terminates the process. After an earlier Stop this call returns at once.
CSimService::CImpl::~CImpl() { Stop(); }

const char* CSimService::CImpl::ListenerName(ESimListener which) const {
    switch (which) {
        case ESimListener::Http: return "http";
        case ESimListener::Https: return "https";
        case ESimListener::Qlp: return "qlp";
        case ESimListener::QlpAlt: return "qlp-alt";
        case ESimListener::Chat: return "chat";
    }
    return "?";
}

// The argument counts random bytes, not characters: 8 bytes give 16 hex digits.
std::string CSimService::CImpl::RandomHex(std::size_t bytes, bool upper) {
    std::string raw(bytes, '\0');
    m_random(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
    return HexEncode(raw, upper);
}

std::string CSimService::CImpl::RandomDigits(std::size_t count) {
    std::string raw(count, '\0');
    m_random(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
    // The cast to unsigned matters where char is signed, since a negative remainder would give a
    // character below '0'. A random byte of 137 becomes '7'.
    for (char& c : raw) c = static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    return raw;
}

void CSimService::CImpl::Log(const std::string& line) {
    // If sim.log could not be opened the stream is in a failed state, and lines are dropped
    // without disturbing the service.
    if (!m_log) return;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    m_log << stamp << ' ' << line << '\n';
    // Flushed line by line, so the log can be followed while the service runs and keeps its last
    // lines after a crash.
    m_log.flush();
}

// Binds to the loopback address only. The acceptor stays local until every step has succeeded, so
// a failure leaves the listener's port and acceptor as they were. Connections are not taken yet;
// the caller must follow with Accept.
bool CSimService::CImpl::OpenListener(ESimListener which, uint16_t port, std::string& error) {
    TListener& listener = m_listeners[which];
    try {
        auto acceptor = std::make_unique<tcp::acceptor>(m_io);
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        acceptor->open(endpoint.protocol());
        // Lets the same port be bound again while connections of an earlier run linger in
        // TIME_WAIT.
        acceptor->set_option(tcp::acceptor::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen(kMaxConnectionsPerListener);
        // Port 0 asks the system for a free port, so the number is read back from the socket
        // rather than taken from the argument.
        listener.port = acceptor->local_endpoint().port();
        listener.acceptor = std::move(acceptor);
    } catch (const boost::system::system_error& e) {
        error = std::string(ListenerName(which)) + " listener on 127.0.0.1:" + std::to_string(port) +
                ": " + e.code().message();
        return false;
    }
    return true;
}

// Drops the acceptor but keeps the port and the refused flag, which UpdateRefusals needs to reopen
// the listener where clients expect it. Does nothing when no acceptor is open.
void CSimService::CImpl::CloseListener(ESimListener which) {
    TListener& listener = m_listeners[which];
    if (listener.acceptor) {
        boost::system::error_code ec;
        listener.acceptor->close(ec);
        listener.acceptor.reset();
    }
}


// Brings the listeners in line with the whole rule set, and has to be called after each change to
// m_rules. It compares what the rules want with the refused flag, so two Refuse rules on one
// listener close it once, and it opens again only when both are gone.
void CSimService::CImpl::UpdateRefusals() {
    for (auto which :
         {ESimListener::Http, ESimListener::Https, ESimListener::Qlp, ESimListener::QlpAlt, ESimListener::Chat}) {
        bool refuse = false;
        for (const auto& [id, state] : m_rules) {
            refuse = refuse || (state.rule.action == TSimFaultRule::Refuse && state.rule.listener == which);
        }
        TListener& listener = m_listeners[which];
        if (refuse && !listener.refused) {
            listener.refused = true;
            CloseListener(which);
            Log(std::string(ListenerName(which)) + " listener closed by a fault rule");
        } else if (!refuse && listener.refused) {
            listener.refused = false;
            std::string error;
            // Reopens on the stored port, which is the real number even if the service was started
            // with port 0.
            if (OpenListener(which, listener.port, error)) {
                Accept(which);
            } else {
                Log(error);
            }
        }
    }
}

// Everything is prepared on the calling thread and the service thread starts last, so the members
// can be set here without Call. Each failure returns code 4 with a message, and m_running stays
// false.
TSimStartResult CSimService::CImpl::Start(const TSimStartOptions& options) {
    if (m_running) return {4, "the service runs already"};
    std::string error;
    if (!MakePrivateFolder(options.dataDir, error)) return {4, error};
    m_dataDir = options.dataDir;
    try {
        m_keys = std::make_unique<CSimKeys>(options.dataDir);
    } catch (const std::exception& e) {
        return {4, std::string("data folder: ") + e.what()};
    }
    m_log.open(options.dataDir / "sim.log", std::ios::app);
    m_clock = options.clock;
    // Must be set before the relay is built, which is handed this source. Without one in the
    // options, OpenSSL's generator is used.
    m_random = options.random ? options.random : SimRandom(OpenSslRandom);
    m_seed = options.seed;
    m_sweepInterval = options.sweepInterval;
    m_serviceDomain = m_seed.service.serviceDomain.empty() ? kDefaultServiceDomain : m_seed.service.serviceDomain;
    m_credentialIv = HexDecode(kDefaultCredentialIvHex);
    m_users.clear();
    for (TSimUser& user : m_seed.users) {
        TUserState state;
        // Points into m_seed.users, so that vector must not grow, shrink or be replaced while
        // m_users is in use. This is also why the loop runs over the member copy and not over
        // options.seed.
        state.seed = &user;
        auto crc = user.profile.find("portrait-crc");
        if (crc != user.profile.end())
            state.portraitCrc = static_cast<uint32_t>(std::strtoul(crc->second.c_str(), nullptr, 10));
        // A user with sid 1001 and user id 5 and no uri of its own gets "sip:1001@<domain>;p=5".
        state.uri = user.uri.empty() ? "sip:" + user.sid + "@" + m_serviceDomain + ";p=" + user.userId : user.uri;
        m_users[user.userId] = state;
    }

    try {
        m_tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        // With these versions switched off, TLS 1.2 is the oldest a client can negotiate.
        m_tls->set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                           asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        m_tls->use_certificate_chain_file(m_keys->ServerCertFile());
        m_tls->use_private_key_file(m_keys->ServerKeyFile(), asio::ssl::context::pem);
    } catch (const boost::system::system_error& e) {
        return {4, std::string("data folder: TLS key: ") + e.what()};
    }

    const std::pair<ESimListener, uint16_t> ports[] = {{ESimListener::Http, options.httpPort},
                                                       {ESimListener::Https, options.httpsPort},
                                                       {ESimListener::Qlp, options.qlpPort},
                                                       {ESimListener::QlpAlt, options.qlpAltPort},
                                                       {ESimListener::Chat, options.chatPort}};
    // All ports are bound before the first Accept, so if one is taken the others are closed again
    // without having served a client.
    for (const auto& [which, port] : ports) {
        if (!OpenListener(which, port, error)) {
            for (const auto& [w, p] : ports) CloseListener(w);
            return {4, error};
        }
    }
    for (const auto& [which, port] : ports) Accept(which);
    m_tcpRelay = std::make_unique<CSimTcpRelay>(m_io, m_random);
    if (!m_tcpRelay->Open(0, error)) {
        m_tcpRelay.reset();
        for (const auto& [w, p] : ports) CloseListener(w);
        return {4, error};
    }

    // endpoints.json: where a client or a script finds the listeners.
    const TSimEndpoints endpoints = [&] {
        TSimEndpoints e;
        e.httpPort = m_listeners[ESimListener::Http].port;
        e.httpsPort = m_listeners[ESimListener::Https].port;
        e.qlpPort = m_listeners[ESimListener::Qlp].port;
        e.qlpAltPort = m_listeners[ESimListener::QlpAlt].port;
        e.chatPort = m_listeners[ESimListener::Chat].port;
        return e;
    }();
    {
        // Written only now because ports given as 0 are known only after binding. Truncating
        // replaces the endpoints of an earlier run.
        std::ofstream out(options.dataDir / "endpoints.json", std::ios::trunc);
        out << "{\n  \"http-port\": " << endpoints.httpPort << ",\n  \"https-port\": " << endpoints.httpsPort
            << ",\n  \"qlp-port\": " << endpoints.qlpPort << ",\n  \"qlp-alt-port\": " << endpoints.qlpAltPort
            << ",\n  \"navigation-url\": "
            << JsonText("https://127.0.0.1:" + std::to_string(endpoints.httpsPort) + "/nav/getsystemconfig.aspx")
            << ",\n  \"navigation-http-url\": "
            << JsonText("http://127.0.0.1:" + std::to_string(endpoints.httpPort) + "/nav/getsystemconfig.aspx")
            << ",\n  \"ca-file\": " << JsonText(m_keys->CaFile())
            << ",\n  \"registration-key-pin\": " << JsonText(m_keys->PublicKeyPin()) << "\n}\n";
        if (!out) {
            for (const auto& [w, p] : ports) CloseListener(w);
            return {4, (options.dataDir / "endpoints.json").string() + ": cannot be written"};
        }
    }
    Log("started: http " + std::to_string(endpoints.httpPort) + " https " + std::to_string(endpoints.httpsPort) +
        " qlp " + std::to_string(endpoints.qlpPort) + " qlp-alt " + std::to_string(endpoints.qlpAltPort) + ", " +
        std::to_string(m_users.size()) + " users");

    m_sweepTimer = std::make_unique<asio::steady_timer>(m_io);
    struct Sweeper {
        CImpl* impl;
        void operator()(const boost::system::error_code& ec) const {
            // Cancelling the timer in Stop arrives here as an error; returning without a new wait
            // ends the chain.
            if (ec) return;
            impl->Sweep();
            // The interval counts from the end of a sweep, so a slow sweep delays the next one and
            // they never overlap.
            impl->m_sweepTimer->expires_after(impl->m_sweepInterval);
            impl->m_sweepTimer->async_wait(*this);
        }
    };
    m_sweepTimer->expires_after(m_sweepInterval);
    m_sweepTimer->async_wait(Sweeper{this});

    // Keeps run() from returning when no handler is pending, which would end the service thread
    // early.
    m_work = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(m_io.get_executor());
    m_running = true;
    m_thread = std::thread([this] {
        // Stored before run(), so handlers on this thread already find it when they use Call.
        m_threadId = std::this_thread::get_id();
        m_io.run();
    });
    return {};
}

// Sockets, timer and links are closed on the service thread, which uses them. The remaining
// members are cleared by the caller only after the join, when no handler can touch them any more.
void CSimService::CImpl::Stop() {
    if (!m_running) return;
    Call([this] {
        for (auto which :
         {ESimListener::Http, ESimListener::Https, ESimListener::Qlp, ESimListener::QlpAlt, ESimListener::Chat}) {
            CloseListener(which);
        }
        if (m_sweepTimer) m_sweepTimer->cancel();
        if (m_tcpRelay) m_tcpRelay->Close();
        // Iterates over a copy, so a Close that removes its link from m_links cannot break the
        // loop.
        auto links = m_links;
        for (const auto& link : links) link->Close();
        m_tunnels.clear();
    });
    m_work.reset();
    m_io.stop();
    m_thread.join();
    m_running = false;
    m_links.clear();
    m_tunnels.clear();
    m_sweepTimer.reset();
    m_listeners.clear();
    m_tcpRelay.reset();
    Log("stopped");
}

// Runs fn on the service thread and waits for it, which is how the public methods reach the state
// without locks. On the service thread itself fn runs directly, because waiting there for a posted
// handler would deadlock; it also runs directly while the service is stopped.
void CSimService::CImpl::Call(const std::function<void()>& fn) {
    if (!m_running || std::this_thread::get_id() == m_threadId) {
        fn();
        return;
    }
    std::promise<void> done;
    // Capturing by reference works because this function does not return before the handler is
    // done.
    asio::post(m_io, [&] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            // Carries an exception over to the waiting caller, where get() throws it again,
            // instead of letting it escape from run().
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

// Uses one reading of the clock for the whole pass. Each comparison is strict: with a tunnel
// lifetime of 120 seconds, a session last seen at second 0 survives a sweep at 120 and is closed
// by one at 121.
void CSimService::CImpl::Sweep() {
    const SimTimePoint now = Now();
    for (auto& [id, user] : m_users) {
        if (user.registered && now > user.expiresAt) {
            m_counters.expired++;
            Log("qlp registration of user " + id + " expired");
            // Runs inside the loop over m_users, so it may change the user's state but must not
            // remove the entry.
            EndRegistration(user, true);
        }
    }
    for (auto it = m_pictures.begin(); it != m_pictures.end();) {
        it = now > it->second.expiresAt ? m_pictures.erase(it) : std::next(it);
    }
    // A tunnel session that no POST renewed ends like a closed link.
    const auto tunnelLife = std::chrono::seconds(m_seed.service.tunnelLifetime);
    // Stale links are collected first and closed afterwards, so Close may take them out of
    // m_tunnels. The shared pointers keep them alive until then.
    std::vector<std::shared_ptr<CTunnelLink>> stale;
    for (const auto& [guid, link] : m_tunnels) {
        if (now > link->lastSeen + tunnelLife) stale.push_back(link);
    }
    for (const auto& link : stale) {
        Log("tunnel session expired");
        link->Close();
    }
}

// ---- CSimService ----

CSimService::CSimService() : m_impl(std::make_unique<CImpl>()) {}
CSimService::~CSimService() { Stop(); }

TSimStartResult CSimService::Start(const TSimStartOptions& options) { return m_impl->Start(options); }
void CSimService::Stop() { m_impl->Stop(); }

TSimEndpoints CSimService::Endpoints() const {
    TSimEndpoints e;
    m_impl->Call([&] {
        e.httpPort = m_impl->m_listeners[ESimListener::Http].port;
        e.httpsPort = m_impl->m_listeners[ESimListener::Https].port;
        e.qlpPort = m_impl->m_listeners[ESimListener::Qlp].port;
        e.qlpAltPort = m_impl->m_listeners[ESimListener::QlpAlt].port;
        e.chatPort = m_impl->m_listeners[ESimListener::Chat].port;
        // The relay exists only between a successful Start and Stop; otherwise its port is given
        // as 0.
        e.tcpRelayPort = m_impl->m_tcpRelay ? m_impl->m_tcpRelay->Port() : 0;
        if (m_impl->m_keys) {
            e.caFile = m_impl->m_keys->CaFile();
            e.registrationKeyPin = m_impl->m_keys->PublicKeyPin();
        }
    });
    e.navigationUrl = "https://127.0.0.1:" + std::to_string(e.httpsPort) + "/nav/getsystemconfig.aspx";
    e.navigationHttpUrl = "http://127.0.0.1:" + std::to_string(e.httpPort) + "/nav/getsystemconfig.aspx";
    return e;
}

void CSimService::PushPresence(const std::string& contactUserId, int basic, const std::string& description) {
    m_impl->Call([&] { m_impl->PushPresence(contactUserId, basic, description); });
}

// This and SendUnsubscribed take the same path and differ only in the reason passed on.
void CSimService::SendDeregistered(const std::string& userId) {
    m_impl->Call([&] { m_impl->EndRegistrationWithNotice(userId, "deregistered"); });
}

void CSimService::SendUnsubscribed(const std::string& userId) {
    m_impl->Call([&] { m_impl->EndRegistrationWithNotice(userId, "unsubscribed"); });
}

void CSimService::DropLink(const std::string& userId) {
    m_impl->Call([&] { m_impl->DropLink(userId); });
}

// Reads the flag without comparing expiresAt, so a registration past its time still counts until a
// sweep or another event ends it. An unknown user id gives false.
bool CSimService::IsRegistered(const std::string& userId) const {
    bool registered = false;
    m_impl->Call([&] {
        auto it = m_impl->m_users.find(userId);
        registered = it != m_impl->m_users.end() && it->second.registered;
    });
    return registered;
}

// The returned id is the handle for RemoveFaultRule. Ids only count up, so removing a rule does
// not free its number for a later one.
int CSimService::AddFaultRule(const TSimFaultRule& rule) {
    int id = 0;
    m_impl->Call([&] {
        id = m_impl->m_nextRule++;
        m_impl->m_rules[id] = TRuleState{rule, 0};
        m_impl->UpdateRefusals();
    });
    return id;
}

void CSimService::RemoveFaultRule(int id) {
    m_impl->Call([&] {
        m_impl->m_rules.erase(id);
        m_impl->UpdateRefusals();
    });
}

void CSimService::ClearFaultRules() {
    m_impl->Call([&] {
        m_impl->m_rules.clear();
        m_impl->UpdateRefusals();
    });
}

std::string CSimService::LastPictureCode() const {
    std::string code;
    m_impl->Call([&] { code = m_impl->m_lastPicture; });
    return code;
}

TSimCounters CSimService::Counters() const {
    TSimCounters counters;
    m_impl->Call([&] {
        counters = m_impl->m_counters;
        // The relay keeps its own totals, which are copied over the snapshot here. They go with
        // the relay, so read them before Stop.
        if (const auto& relay = m_impl->m_tcpRelay) {
            counters.tcpRelayPairs = relay->Pairs();
            counters.tcpRelayBytes = relay->BytesPiped();
            counters.tcpRelayCuts = relay->Cuts();
            counters.tcpRelayRefused = relay->Refused();
        }
    });
    return counters;
}

void CSimService::CutTcpRelayAfter(int64_t bytes) {
    m_impl->Call([&] {
        if (m_impl->m_tcpRelay) m_impl->m_tcpRelay->CutAfter(bytes);
    });
}

// Returns a copy, as the service thread may go on adding entries once the call is over.
std::vector<TSimTranscriptEntry> CSimService::Transcript() const {
    std::vector<TSimTranscriptEntry> entries;
    m_impl->Call([&] { entries.assign(m_impl->m_transcript.begin(), m_impl->m_transcript.end()); });
    return entries;
}

// Runs a pass at once without touching the timer, so the regular sweeps keep their schedule.
void CSimService::Sweep() {
    m_impl->Call([&] { m_impl->Sweep(); });
}

// Passes bytes through the QLP parser on a link without a socket and returns what the service
// queued in reply. If asUser is a known id, that user is first marked registered and subscribed
// for an hour, with this link replacing its current one; otherwise the bytes arrive on a link with
// no user.
std::string CSimService::FeedQlp(const std::string& bytes, const std::string& asUser) {
    std::string out;
    m_impl->Call([&] {
        auto link = std::make_shared<CTunnelLink>(*m_impl, ESimListener::Qlp, "feed");
        m_impl->AttachParser(link);
        auto user = m_impl->m_users.find(asUser);
        if (user != m_impl->m_users.end()) {
            link->userId = asUser;
            user->second.registered = true;
            user->second.subscribed = true;
            user->second.link = link;
            user->second.expiresAt = m_impl->Now() + std::chrono::hours(1);
        }
        m_impl->FeedLink(link, bytes.data(), bytes.size());
        // The replies are taken before Close, so nothing that closing does to the link can affect
        // them.
        out = link->waiting;
        link->Close();
    });
    return out;
}

// Handles one request without a socket. The result is 0 with an empty body while the head or body
// is incomplete; a head that is refused gives 431, 413 or 400 and does not reach HandleHttp.
int CSimService::FeedHttp(ESimListener listener, const std::string& bytes, std::string& body) {
    int status = 0;
    body.clear();
    m_impl->Call([&] {
        THttpHead head;
        std::size_t headLength = 0;
        std::string problem;
        switch (ReadHttpHead(bytes, head, headLength, problem)) {
            case EHeadResult::NeedMore:
                return;
            case EHeadResult::TooLarge:
                status = 431;
                return;
            case EHeadResult::Bad:
                status = problem == "body too large" ? 413 : 400;
                return;
            case EHeadResult::Ok:
                break;
        }
        // Subtracting avoids the overflow that adding a huge contentLength to headLength could
        // cause. With 300 bytes, a head of 200 and a contentLength of 150, only 100 body bytes are
        // there and the result stays 0. Bytes beyond the body are ignored.
        if (bytes.size() - headLength < head.contentLength) return;
        THttpReply reply = m_impl->HandleHttp(listener, head, bytes.substr(headLength, head.contentLength));
        status = reply.status;
        body = reply.body;
    });
    return status;
}

}  // namespace quillo::sim
