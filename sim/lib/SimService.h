// CSimService: the local service, a loopback stand-in for the operator's servers. It listens on 127.0.0.1 only:
// web (navigation, connection test, single sign-on, picture and SMS codes, the HTTP tunnel) on an HTTP and an
// HTTPS listener, and QLP over TCP on two listeners. All service state lives on one thread of its own; every
// control call below may come from any thread and runs there (the call waits for it).
//
// Tests start it with ephemeral ports, a data folder, a seed and, when they move time themselves, a clock and
// a random source; they inspect what arrived (counters, the QLP transcript, the last picture code) and inject
// faults on the service side (fault rules). The quillo-sim program is a thin shell around it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/lib/SimCrypto.h"
#include "sim/lib/SimSeed.h"

namespace quillo::sim {

using SimTimePoint = std::chrono::steady_clock::time_point;
using SimClock = std::function<SimTimePoint()>;

struct TSimStartOptions {
    std::filesystem::path dataDir;  // keys, certificates, log, endpoints.json; made 0700 when missing
    TSimSeed seed;
    uint16_t httpPort = 0;  // 0: an ephemeral port
    uint16_t httpsPort = 0;
    uint16_t qlpPort = 0;
    uint16_t qlpAltPort = 0;
    uint16_t chatPort = 0;  // the chat server's QLP listener
    SimClock clock;    // empty: the steady clock
    SimRandom random;  // empty: OpenSSL RAND_bytes
    // How often expiries are checked, in real time; tests that move the clock may also call Sweep.
    std::chrono::milliseconds sweepInterval{200};
};

// The outcome of Start: code 0, or 4 (a listener could not bind, or the data folder failed), with a message.
struct TSimStartResult {
    int code = 0;
    std::string message;
};

struct TSimEndpoints {
    uint16_t httpPort = 0;
    uint16_t httpsPort = 0;
    uint16_t qlpPort = 0;
    uint16_t qlpAltPort = 0;
    uint16_t chatPort = 0;
    uint16_t tcpRelayPort = 0;  // the TCP relay of peer-to-peer file transfers
    std::string navigationUrl;      // over HTTPS
    std::string navigationHttpUrl;  // the same endpoint over plain HTTP
    std::string caFile;             // the service CA the client must trust
    std::string registrationKeyPin;
};

enum class ESimListener { Http, Https, Qlp, QlpAlt, Chat };

// A fault injected on the service side. A rule matches messages of its listener (web: requests whose path is
// `path`, or any path when empty; QLP: requests whose method and event match, empty matching any); `nth` picks
// the nth matching message (1 = the first; 0 = every one). Close ends the connection instead of answering;
// CloseAfterAnswer answers as usual, then ends it. Refuse acts on the listener itself: while the rule is in
// force the listener is closed, so connections are refused.
struct TSimFaultRule {
    enum Action { Close, Withhold, Status, Delay, Refuse, CloseAfterAnswer };
    ESimListener listener = ESimListener::Qlp;
    std::string path;
    std::string method;  // QLP method as on the wire ("R", "SUB", ...)
    std::string event;   // the N header
    int nth = 1;
    Action action = Close;
    int status = 500;                  // Status: the answer's code
    std::chrono::milliseconds delay{};  // Delay: real time before the answer is sent
};

struct TSimCounters {
    int connections = 0;       // accepted on any listener
    int refusedConnections = 0;  // closed at once: over the per-listener limit
    int httpRequests = 0;
    int httpErrors = 0;        // heads, bodies or forms refused
    int qlpRequests = 0;
    int qlpParseErrors = 0;
    int registrations = 0;     // REGISTER answered 200 (first and keep-alive ones not counted)
    int keepAlives = 0;
    int heartbeats = 0;
    int expired = 0;           // registrations ended because they were not renewed
    int presenceBatches = 0;
    int portraitDownloads = 0;  // portrait images sent
    int portraitUploads = 0;    // portrait images stored
    int tunnelSessions = 0;
    int faultsApplied = 0;
    int64_t fileBytesUploaded = 0;    // file relay: chunk bytes stored
    int64_t fileBytesDownloaded = 0;  // file relay: bytes served
    int fileMessages = 0;             // file relay: announcements (M ShareContent) to a known user
    int tcpRelayTransfers = 0;        // S StartTransfer answered with the TCP relay's address
    int tcpRelayPairs = 0;            // TCP relay: connections paired
    int64_t tcpRelayBytes = 0;        // TCP relay: bytes piped, both ways
    int tcpRelayCuts = 0;             // TCP relay: pairs cut by CutTcpRelayAfter
    int tcpRelayRefused = 0;          // TCP relay: requests refused (malformed, unknown credential)
};

// One QLP message in or out, as sent on the wire. Kept in memory for tests only, never logged.
struct TSimTranscriptEntry {
    bool incoming = true;
    std::string user;      // the registered user id, when known
    std::string transport;  // "tcp" or "tunnel"
    std::string text;
};

// How the service answers SMS sent to one target: a status (200, 280, 403, 486, 406, 500, ...), the reason a
// 486 names ("sms-daily-limit", "sms-monthly-limit"), or no answer at all.
struct TSimSmsAnswer {
    int status = 200;
    std::string reason;
    bool silent = false;
};

// One SMS a user sent, as the service saw it.
struct TSimSms {
    std::string from;    // the sender's user id
    std::string target;  // the T value
    std::string event;   // SendSMS, SendCatSMS, PGSendSMS or PGSendCatSMS
    std::string text;    // the body as sent
    int status = 0;      // the answer's status; 0 when none was sent
    bool delivered = false;  // handed to a registered receiver's client (for a group: to at least one member's)
};

// A report a user made through the web applications: kind "contact" (the form's fields, decoded) or "url" (touri,
// tousertype, msg, url).
struct TSimReport {
    std::string kind;
    std::string from;  // the reporter's user id
    std::map<std::string, std::string> fields;
};

// One SMS a user scheduled, as the service keeps it.
struct TSimScheduledSms {
    std::string id;
    std::string version;
    std::string sendTime;  // "YYYY-MM-DD hh:mm:ss" as the client wrote it
    std::string type;      // "0", "1" or empty (none given)
    std::string content;
    std::vector<std::string> receivers;
};

// One logged-in endpoint of an account, as an endpoint announcement lists it.
struct TSimEndpoint {
    std::string deviceId;
    std::string deviceType;
    std::string deviceCaps;
};

// One step of a voice chat relayed between users, as the service saw it: kind "I" (an invitation; body: its SDP),
// an invitee's answer ("180", "200", "504", ...), "A" (the inviter's ACK), "C" (the inviter's CANCEL) or
// "StartVoiceChat" (body: its XML; no receiver). from and to are user ids.
struct TSimIvrRecord {
    std::string kind;
    std::string from;
    std::string to;
    std::string body;
    bool operator==(const TSimIvrRecord&) const = default;
};

class CSimService {
  public:
    CSimService();
    ~CSimService();
    CSimService(const CSimService&) = delete;
    CSimService& operator=(const CSimService&) = delete;

    // Makes or reads the data folder, binds the listeners and starts the service thread. Nothing runs after a
    // failure.
    TSimStartResult Start(const TSimStartOptions& options);
    // Closes every listener and connection and joins the service thread. Also done by the destructor.
    void Stop();

    TSimEndpoints Endpoints() const;

    // Sends a PresenceChanged notice for one contact to every registered user who has it in the contact list.
    void PushPresence(const std::string& contactUserId, int basic, const std::string& description = {});
    // Sends the registered user `count` chat messages from a seeded buddy on the user's link, as the service
    // passes on a buddy's messages outside a chat: one call id, plain texts "<prefix><n>" for n = 1..count, in
    // order. The number sent (0 when the user has no link or the sender is unknown).
    int SendChatMessages(const std::string& fromUserId, const std::string& toUserId, int count,
                         const std::string& prefix);
    // Sends the user a BENOTIFY "registration" with event type "deregistered" and ends the registration.
    void SendDeregistered(const std::string& userId);
    // The same with event type "unsubscribed": the account's subscription to the service ended.
    void SendUnsubscribed(const std::string& userId);
    // Closes the user's link (TCP connection or tunnel session) without a word.
    void DropLink(const std::string& userId);
    bool IsRegistered(const std::string& userId) const;

    // Returns the rule's id.
    int AddFaultRule(const TSimFaultRule& rule);
    void RemoveFaultRule(int id);
    void ClearFaultRules();

    // The code of the picture made last; empty when none.
    std::string LastPictureCode() const;
    TSimCounters Counters() const;
    std::vector<TSimTranscriptEntry> Transcript() const;

    // SMS commands: the answer for one target from now on (else 200 with D and XI), and the sends so far.
    void SetSmsAnswer(const std::string& target, const TSimSmsAnswer& answer);
    void ClearSmsAnswers();
    std::vector<TSimSms> SentSms() const;
    // The contact and link reports received, oldest first.
    std::vector<TSimReport> Reports() const;

    // Scheduled SMS: what the user keeps scheduled, in id order; how many a user may keep (a set beyond it is
    // refused with 486 "sms-non-send-limit", which the quota query reports too).
    std::vector<TSimScheduledSms> ScheduledSms(const std::string& userId) const;
    void SetScheduleSmsLimit(int perUser);
    // How many a user may keep scheduled for one day (by the send time's date); a set beyond it is refused with
    // 486 "sms-daily-limit". None by default.
    void SetScheduleSmsDailyLimit(int perDay);
    // Direct SMS: the status the user's ability query gets from now on (200 grants; by default 403).
    void SetDirectSmsAbility(const std::string& userId, int status);

    // Notices: a system notice (the msg XML as given) pushed to the user as a MESSAGE with event
    // "system-message", and the account's endpoints announced (BN UpdateEndpoint); false when the user has no live
    // registration (or more than 64 endpoints are given).
    bool PushSystemMessage(const std::string& userId, const std::string& body);
    bool PushEndpoints(const std::string& userId, const std::string& self, const std::vector<TSimEndpoint>& endpoints);
    // The weather application: the weather-info XML it answers from now on (empty: a built-in forecast), and the
    // Region of each query so far, decoded.
    void SetWeather(const std::string& body);
    // A forecast for the queries of one Region only, answered instead of the one above.
    void SetRegionWeather(const std::string& region, const std::string& body);
    std::vector<std::string> WeatherRegions() const;
    // A live credential of the seeded user, as a sign-on issues one, for a client of the web applications that does
    // not sign in itself (the weather card of a host program); empty for a user the seed does not hold.
    std::string SeedCredential(const std::string& userId);

    // What the service keeps of a user's own: the personal attributes (the seed's, changed by the user's client),
    // the custom configuration (the settings XML) and the uploaded portrait bytes; empty for an unknown user.
    std::map<std::string, std::string> UserProfile(const std::string& userId) const;
    std::string UserCustomConfig(const std::string& userId) const;
    std::string UserPortrait(const std::string& userId) const;

    // The portrait bytes the service holds for the personal group at that address; empty when none. The address of
    // each group named so, in creation order.
    std::string PGroupPortrait(const std::string& uri) const;
    std::vector<std::string> PGroupUris(const std::string& name) const;

    // The voice-chat steps relayed so far, oldest first (at most 1000).
    std::vector<TSimIvrRecord> IvrRecords() const;

    // The TCP relay cuts every pair (closes both connections) once it has piped this many bytes, both ways
    // together; 0: never (the default).
    void CutTcpRelayAfter(int64_t bytes);

    // Runs the expiry checks at once on the service clock (after a test moved it).
    void Sweep();

    // For fuzz targets and tests of the dispatchers, without sockets (the service must be started):
    // the bytes go to a fresh in-memory QLP link as if a connection had sent them; answers the bytes the
    // service wrote back. The link ends afterwards.
    // With asUser (a seeded user id) the link starts registered and subscribed for that user, so the bytes reach
    // the handlers of registered users (the contact requests).
    std::string FeedQlp(const std::string& bytes, const std::string& asUser = {});
    // One HTTP request (head and body bytes) handled as on the listener; answers the status (0 when the head
    // is incomplete, or the refusal status of a malformed head) and sets body to the answer's body.
    int FeedHttp(ESimListener listener, const std::string& bytes, std::string& body);

    // The service's inside (SimServiceImpl.h); not for callers.
    class CImpl;

  private:
    std::unique_ptr<CImpl> m_impl;
};

// The default data folder: "quillo-sim" under the user's state folder ($XDG_STATE_HOME or ~/.local/state).
std::filesystem::path DefaultDataDir();

}  // namespace quillo::sim
