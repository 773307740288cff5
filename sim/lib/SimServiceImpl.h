// Inside the local service: the state that the service thread owns and the pieces the web and QLP halves
// share. Included by the service's own sources only (it brings in Boost.Asio).
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/lib/SimService.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/protocol/qlp/QlpStreamParser.h"

namespace quillo::sim {

namespace asio = boost::asio;

inline constexpr std::size_t kMaxTranscript = 20000;
// Connections each listener holds open at most; more are accepted and closed at once.
inline constexpr int kMaxConnectionsPerListener = 64;
using tcp = asio::ip::tcp;

// Text for XML attributes and element content.
std::string XmlEscape(const std::string& text);
}  // namespace quillo::sim

namespace zqsys::xml {
class CXmlDocument;
class CXmlElement;
class CXmlNode;
}  // namespace zqsys::xml

namespace quillo::sim {
// UTF-8 XML read with zqlib's XML reader; null when it does not parse.
std::unique_ptr<zqsys::xml::CXmlDocument> ParseXml(const std::string& utf8);
// The attribute in UTF-8; empty when the element or the attribute is missing.
std::string XmlAttr(const zqsys::xml::CXmlElement* element, const wchar_t* name);
// The first child element of that name, or null.
const zqsys::xml::CXmlElement* XmlChild(const zqsys::xml::CXmlNode* node, const wchar_t* name);
// A ";"-separated domain list, lower-cased, checked and without repeats (at most 8); the default list when
// nothing usable is left.
std::vector<std::string> DomainList(const std::string& text);
// The child elements of node named name, at most limit of them (none, with tooMany set, when there are more).
std::vector<const zqsys::xml::CXmlElement*> Children(const zqsys::xml::CXmlNode* node, const wchar_t* name,
                                                     std::size_t limit, bool& tooMany);
// The named header's text after "NAME:", as received (parameters included) and trimmed; empty when it is missing.
std::string RawHeader(const zqprotocol::qlp::CQlpMessage& message, const wchar_t* name);
// Text for a header value: line breaks become spaces, at most 256 bytes.
std::string HeaderSafe(std::string text);

// One QLP link: a TCP connection or a tunnel session. The service thread only.
class CQlpLink : public std::enable_shared_from_this<CQlpLink> {
  public:
    CQlpLink(ESimListener listener, const char* transport) : listener(listener), transport(transport) {}
    virtual ~CQlpLink() = default;

    // Queues bytes for the client.
    virtual void Write(const std::string& bytes) = 0;
    // Ends the link once what is queued has gone out (a tunnel session ends at once).
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    const ESimListener listener;
    const char* const transport;
    zqprotocol::qlp::CQlpStreamParser parser;
    std::string userId;       // the registered user; empty before
    std::string pendingUser;  // the user a challenge was issued for
    std::string nonce;        // the live challenge nonce; empty when none (one use)
    std::string sessionKey;   // AES key of the credentials, from the authorised REGISTER
    bool verified = false;    // a code demand on this link was answered
    bool parseFailed = false;  // the client sent bytes that are not QLP
    std::string inbound;       // bytes of a message not complete yet (see FeedLink)
    bool passthrough = false;  // a message could not be framed: the parser gets every byte from now on
    int serverCSeq = 0;
    int serverCallId = 0;
};

// A QLP link carried by the HTTP tunnel: what the service writes waits for the client's next POST.
class CTunnelLink : public CQlpLink {
  public:
    static constexpr std::size_t kMaxWaiting = 4 * 1024 * 1024;

    CTunnelLink(CSimService::CImpl& service, ESimListener listener, std::string guid)
        : CQlpLink(listener, "tunnel"), guid(std::move(guid)), m_service(service) {}

    void Write(const std::string& bytes) override;
    void Close() override;
    bool IsOpen() const override { return m_open; }

    const std::string guid;
    std::string waiting;  // bytes for the next reply
    SimTimePoint lastSeen{};

  private:
    CSimService::CImpl& m_service;
    bool m_open = true;
};

// An add-buddy application that waits until its target signs in.
struct TApplication {
    std::string applicant;  // user id
    std::string desc;
    std::string time;
    int phraseId = 0;
};

// What the service knows of one seeded user while it runs.
struct TUserState {
    TSimUser* seed = nullptr;  // the service's own copy of the seed: the contact requests change its lists
    std::string uri;
    std::weak_ptr<CQlpLink> link;
    bool registered = false;
    bool subscribed = false;  // the current link subscribed to presence
    int presence = 0;         // the basic presence the user published; 0 while not registered
    std::string portrait;     // the uploaded image; empty: none kept
    uint32_t portraitCrc = 0;
    SimTimePoint expiresAt{};
    std::string kernel;  // the kernel credential issued last
    std::vector<TApplication> applications;  // not delivered yet
};

struct TPicture {
    std::string code;
    SimTimePoint expiresAt{};
};

struct TRuleState {
    TSimFaultRule rule;
    int seen = 0;
};

class CSimChat;
class CSimSms;
class CSimTcpRelay;
class CSimSys;
class CSimIvr;

// A reply the web half sends: status, extra head lines, body. withhold: send nothing; close: close the
// connection without an answer.
struct THttpReply {
    int status = 200;
    std::string contentType = "text/xml; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool withhold = false;
    bool close = false;
    bool closeAfter = false;  // end the connection once the answer is out
    std::chrono::milliseconds delay{};
};

struct THttpHead;

// An application to join a personal group, waiting for an administrator.
struct TSimPGroupApplicant {
    std::string userId;
    std::string note;
};

// What the service keeps of a personal group beyond its seed: the member-list major version (moves with every
// member who comes or goes), the settings, open applications and invitations, and the portrait.
struct TSimPGroupState {
    int majorVersion = 1;
    std::string bulletin;
    std::string category = "1";
    int joinApproval = 3;  // "valid-type": 1 anyone joins, 2 nobody, 3 an administrator approves
    bool searchable = true;
    int membersMayInvite = 1;
    std::vector<TSimPGroupApplicant> applicants;
    std::vector<std::string> invited;  // user ids invited and not answered yet
    std::string portrait;
    uint32_t portraitCrc = 0;
};

// A text/plain reply.
THttpReply PlainReply(int status, const std::string& text = {});

class CSimService::CImpl {
  public:
    CImpl();
    ~CImpl();

    TSimStartResult Start(const TSimStartOptions& options);
    void Stop();
    // Runs fn on the service thread and waits for it (inline when the thread does not run).
    void Call(const std::function<void()>& fn);

    // --- service thread from here on ---
    SimTimePoint Now() const { return m_clock ? m_clock() : std::chrono::steady_clock::now(); }
    std::string RandomHex(std::size_t bytes, bool upper = true);
    std::string RandomDigits(std::size_t count);
    void Log(const std::string& line);
    void Sweep();

    // Listeners and connections.
    void Accept(ESimListener which);
    bool OpenListener(ESimListener which, uint16_t port, std::string& error);
    void CloseListener(ESimListener which);
    void UpdateRefusals();
    const char* ListenerName(ESimListener which) const;

    // Web half.
    THttpReply HandleHttp(ESimListener listener, const THttpHead& head, const std::string& body);
    THttpReply Navigation(const std::string& body);
    THttpReply SignIn(ESimListener listener, const std::string& body);
    THttpReply PictureCode(const std::string& query);
    THttpReply SmsCode(const std::string& body);
    THttpReply Tunnel(ESimListener listener, const THttpHead& head, const std::string& body);
    std::string ServerAddress(const std::string& key) const;
    bool CheckPicture(const std::string& id, const std::string& code);
    // A fresh set of credentials for the domains as a credentials element; sealed with the session key (AES,
    // Base64) when one is given. The kernel credential becomes the user's and stays live for the tunnel.
    std::string IssueCredentialsXml(TUserState& user, const std::string& sessionKey,
                                    const std::vector<std::string>& domains);
    void RegisterWebHandlers();
    void RegisterQlpHandlers();
    bool IsLiveCredential(const std::string& value) const;
    // Keeps the credential live for the user (the oldest ones go past kMaxLiveCredentials).
    void RememberCredential(const std::string& userId, const std::string& value);

    // QLP half.
    void AttachParser(const std::shared_ptr<CQlpLink>& link);
    // Received bytes of a link: whole messages go to the parser, except requests with a method the codec does
    // not carry, which are answered 501 and skipped.
    void FeedLink(const std::shared_ptr<CQlpLink>& link, const char* bytes, std::size_t size);
    void OnQlpRequest(const std::shared_ptr<CQlpLink>& link, const std::shared_ptr<zqprotocol::qlp::CQlpRequest>& r);
    void OnLinkClosed(CQlpLink& link);
    void EndTunnel(CTunnelLink& link);
    void SendQlp(CQlpLink& link, const std::string& text);
    void Answer(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request, int code, const std::string& reason,
                const std::vector<std::pair<std::string, std::string>>& headers = {}, const std::string& body = {});
    void OnRegister(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    void OnKeepAlive(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    void OnSubscribePresence(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    void SendBenotify(CQlpLink& link, const std::string& event, const std::string& body);
    std::string UserInfoXml(const TUserState& user, const zqprotocol::qlp::CQlpRequest& request);
    std::string PresenceEntryXml(const TSimContact& contact);

    // Contacts (SimContacts.cpp): the contact-list requests, applications, list-change notices and presence
    // sent to watchers.
    void RegisterContactHandlers();
    // The user's own information (SimUserInfo.cpp): SetUserInfoV4 stores personal attributes and the custom
    // configuration.
    void RegisterUserInfoHandlers();
    // Personal groups (SimPGroup.cpp): the group commands of signed-in members over the seeded groups.
    void RegisterPGroupHandlers();
    // The seeded group with that URI when the user is one of its members; null otherwise.
    TSimPersonalGroup* FindPersonalGroup(const std::string& uri, const std::string& userId);
    // A member record of a member-list answer (presence from the member's registration).
    std::string PGroupMemberXml(const TSimPGroupMember& member);
    // A member's group conversation on the main link (SimPGroup.cpp): INVITE, ACK, MESSAGE and BYE whose To is a
    // personal group; requests to other targets go to the handler registered before.
    void RegisterPGroupChatHandlers();
    // The category service and the group search (SimPGroup.cpp).
    void RegisterPGroupSearchHandlers();
    // Joining, leaving, creating and administering groups, the group portraits and the notices members get
    // (SimPGroupAdmin.cpp).
    void RegisterPGroupAdminHandlers();
    // The base of the group portrait addresses; the group-list version of a user (changes with its memberships).
    std::string PGroupWebBase();
    // A group's state starts with the join rule of its seed.
    TSimPGroupState& PGroupState(const TSimPersonalGroup& group) {
        const auto [at, added] = m_pgroupStates.try_emplace(group.uri);
        if (added) at->second.joinApproval = group.joinApproval;
        return at->second;
    }
    // The attributes of a group's information answer, with its portrait addresses when asked.
    std::string PGroupAttributesXml(const TSimPersonalGroup& group, bool portraitAddresses);
    std::string PGroupListVersion(const std::string& userId);
    // Sends a "PGGroup" notice of that type and element to each member of the group that is online (but skip).
    void NotifyPGroupMembers(const TSimPersonalGroup& group, const std::string& type, const std::string& element,
                             const std::string& skip = {});
    void NotifyPGroupUser(const std::string& userId, const std::string& type, const std::string& element);
    // The fellow members of the user's groups who are online hear the user's presence in each group.
    void NotifyPGroupPresence(const TUserState& user);
    // Reports (SimReports.cpp): a contact or an illegal link, reported by the cookie's owner.
    void RegisterReportHandlers();
    THttpReply ContactReport(const THttpHead& head, const std::string& body);
    THttpReply UrlReport(const THttpHead& head, const std::string& body);
    void KeepReport(TSimReport report);
    // A user's registration began (presence from the REGISTER) or ended: watchers hear of it.
    void OnUserOnline(TUserState& user, int presence);
    void OnUserOffline(TUserState& user);
    // Sends the user's presence (and portrait checksum) to every subscribed user who has the user as an
    // agreed contact and is not blocked by the user; the contact entries of every list follow the change. The
    // user's fellow group members hear it too.
    void NotifyWatchers(TUserState& user);
    // The user's contacts' entries take the user's nickname and mood phrase, and its watchers hear them.
    void ShowPersonalToWatchers(TUserState& user);
    // Delivers the user's waiting applications once the user is registered and subscribed.
    void DeliverApplications(TUserState& user);
    // A BN notice to a registered user; nothing when the user has no link.
    void SendNotice(TUserState& user, const std::string& event, const std::string& body);
    // The user a URI names ("sip:<sid>@domain;p=<user id>", "sip:<sid>@domain", "tel:<mobile>"), or null.
    TUserState* FindUserByUri(const std::string& uri);
    // The next contact-list version of the user (a decimal count).
    void BumpListVersion(TSimUser& user);

    // Portraits (SimContacts.cpp): the portrait application, reached with the ssic cookie.
    THttpReply GetPortrait(const THttpHead& head);
    THttpReply SetPortrait(const THttpHead& head, const std::string& body);
    // The user a live credential was issued to, or null.
    TUserState* CredentialOwner(const THttpHead& head);
    // The HTTPS file relay (SimFile.cpp).
    void RegisterFileHandlers();
    THttpReply UploadShareContent(const THttpHead& head, const std::string& body);
    THttpReply DownloadShareContent(const THttpHead& head);
    struct TSimFile {
        std::string data;
        std::vector<bool> present;  // bytes uploaded so far
    };
    std::map<std::string, TSimFile> m_files;
    // A sender's S StartTransfer (XI: the transfer's session GUID) in a chat or on the main link: answered 200
    // with an A header that names the TCP relay and a fresh credential, and the receiver (target, on its link)
    // gets an N StartTransfer with the same A header and XI, under callId and cseq.
    void StartTransfer(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request, CQlpLink& target,
                       const std::string& targetUri, const std::string& fromUri, const std::string& callId, int cseq);
    // The TCP relay of peer-to-peer transfers (SimTcpRelay.cpp).
    std::unique_ptr<CSimTcpRelay> m_tcpRelay;
    void EndRegistration(TUserState& user, bool closeLink);
    // The user registered on this link, or null.
    TUserState* RegisteredUser(CQlpLink& link);
    // Answers a first REGISTER with 401 and a fresh one-use nonce and the registration key.
    void Challenge(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request, TUserState& user);
    TUserState* FindUser(const std::string& name);

    // Fault rules: the matching rule that fires for this message, or null.
    const TSimFaultRule* MatchWebRule(ESimListener listener, const std::string& path);
    const TSimFaultRule* MatchQlpRule(ESimListener listener, const std::string& method, const std::string& event);

    // Control (service thread).
    void PushPresence(const std::string& contactUserId, int basic, const std::string& description);
    // A BENOTIFY "registration" whose event has this type, then the registration ends (the link stays).
    void EndRegistrationWithNotice(const std::string& userId, const std::string& type);
    void DropLink(const std::string& userId);

    using QlpHandler = std::function<void(CQlpLink&, const zqprotocol::qlp::CQlpRequest&)>;
    // QLP handlers by method and event ("" for a request without N header).
    std::map<std::pair<std::string, std::string>, QlpHandler> m_qlpHandlers;
    using WebHandler = std::function<THttpReply(ESimListener, const THttpHead&, const std::string&)>;
    std::map<std::string, WebHandler> m_webHandlers;

    asio::io_context m_io;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    std::thread m_thread;
    // Set by the service thread as it starts, read by callers of Call on any thread.
    std::atomic<std::thread::id> m_threadId{};
    bool m_running = false;

    std::unique_ptr<CSimKeys> m_keys;
    std::unique_ptr<asio::ssl::context> m_tls;
    std::filesystem::path m_dataDir;
    std::ofstream m_log;
    SimClock m_clock;
    SimRandom m_random;
    TSimSeed m_seed;
    std::string m_serviceDomain;
    std::string m_credentialIv;
    std::chrono::milliseconds m_sweepInterval{200};
    std::unique_ptr<asio::steady_timer> m_sweepTimer;

    struct TListener {
        std::unique_ptr<tcp::acceptor> acceptor;
        uint16_t port = 0;
        int open = 0;  // connections open now
        bool refused = false;
    };
    std::map<ESimListener, TListener> m_listeners;

    std::map<std::string, TUserState> m_users;  // by user id
    std::map<std::string, TPicture> m_pictures;
    std::deque<std::string> m_pictureOrder;
    std::string m_lastPicture;
    std::set<std::string> m_liveCredentials;
    std::map<std::string, std::string> m_credentialOwners;  // live credential -> user id
    std::deque<std::string> m_credentialOrder;
    std::map<std::string, std::shared_ptr<CTunnelLink>> m_tunnels;  // by session GUID
    std::set<std::shared_ptr<CQlpLink>> m_links;  // every open link
    std::map<int, TRuleState> m_rules;
    // The chat server (SimChat.cpp).
    std::shared_ptr<CSimChat> m_chat;
    // The SMS commands (SimSms.cpp).
    std::shared_ptr<CSimSms> m_sms;
    // Members in their group conversations (SimPGroup.cpp), by group URI and user id: the link and Call-ID of the
    // accepted INVITE and the CSeq of the messages sent into it.
    struct TPGroupSession {
        std::weak_ptr<CQlpLink> link;
        std::string callId;
        int cseq = 0;
    };
    std::map<std::pair<std::string, std::string>, TPGroupSession> m_pgroupSessions;
    std::map<std::string, TSimPGroupState> m_pgroupStates;  // by group URI (SimPGroupAdmin.cpp)
    // The reports received, oldest first (at most 256).
    std::vector<TSimReport> m_reports;
    // System notices, endpoint announcements and the weather application (SimSys.cpp).
    std::shared_ptr<CSimSys> m_sys;
    // The voice-chat relay (SimIvr.cpp).
    std::shared_ptr<CSimIvr> m_ivr;
    int m_nextRule = 1;
    TSimCounters m_counters;
    std::deque<TSimTranscriptEntry> m_transcript;
};

}  // namespace quillo::sim
