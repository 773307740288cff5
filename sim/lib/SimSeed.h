// The local service's account data: the users it knows, their profiles, groups, contacts, chat friends and
// blacklists, and the service options. Read from a JSON seed file at start; the service keeps its state in
// memory and never writes the seed back. Every key is checked: an unknown key, a wrong type or a value out of
// range is refused with the file, the JSON path and the problem.
//
// Not synchronised: a seed is built on one thread and handed to the service, which copies it.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillo::sim {

// The schema version this build reads.
inline constexpr int kSeedSchemaVersion = 1;
// Limits checked before the JSON is parsed.
inline constexpr std::size_t kMaxSeedBytes = 64 * 1024 * 1024;
inline constexpr int kMaxSeedNesting = 32;

struct TSimGroup {
    int id = 0;
    std::string name;
};

struct TSimContact {
    std::string userId;
    std::string uri;
    std::string localName;
    std::vector<int> groups;  // group ids
    int presence = 0;         // basic presence value; 0 offline
    std::string nickname;
    std::string impresa;
    int relation = 1;  // relation-status: 1 both agreed, 0 the application waits, 2 refused
    bool onlineNotify = false;
    std::string permission;  // the permission text ("presence=1;..."), as the client sent it
    // The contact's carrier status as its presence entries tell it: 0 normal, else the carrier blocks its SMS and
    // SMS do not reach the contact.
    int carrierStatus = 0;
    // The contact's carrier as its presence entries tell it; empty: the service's own. Without presence a contact
    // of another carrier is offline, where one of the service's own carrier is reached by SMS.
    std::string carrier;
};

// What the user's account demands before it signs in.
struct TSimVerification {
    // Single sign-on: "none", "picture" (421) or "picture-420" (420).
    std::string sso = "none";
    // A picture-code demand (421 with a W "Verify") on the authorised REGISTER.
    bool qlp = false;
    std::string algorithm = "picc-ChangeIP";
    std::string type = "GeneralPic";
    std::string text = "请输入验证码";
    std::string tips = "";
};

struct TSimUser {
    std::string userId;  // numeric text
    std::string sid;     // the service number
    std::string mobile;
    std::string password;  // the plain password; only its digests are compared
    std::string uri;       // empty: "sip:<sid>@<service domain>;p=<user id>"
    std::map<std::string, std::string> profile;  // personal attributes (nickname, name, impresa, ...)
    int presence = 400;
    std::string personalVersion = "1";
    std::string contactListVersion = "1";
    TSimVerification verification;
    // The status of the authorised REGISTER: 200, or 494 (with reasonText and reasonUrl).
    int registerStatus = 200;
    std::string reasonText;
    std::string reasonUrl;
    // The user's settings as the service keeps them: sent (deflated, Base64) when the client's version differs.
    std::string customConfigVersion = "0";
    std::string customConfig;  // the settings XML; empty: none is kept
    int scoreValue = 0;
    int scoreLevel = 0;
    int scoreLevelScore = 0;
    // Capabilities as hexadecimal texts, and the contact capabilities per carrier.
    std::string basicCaps = "1FF";
    std::string extendedCaps = "0";
    std::string contactCaps = "FF";
    std::map<std::string, std::string> carrierCaps;
    std::vector<TSimGroup> groups;
    std::vector<TSimContact> contacts;
    std::vector<TSimContact> chatFriends;
    std::vector<TSimContact> blacklist;
};

struct TSimServiceOptions {
    int expires = 600;          // the X of a REGISTER 200, seconds (1 .. 86400)
    int presenceBatch = 200;    // entries per PresenceChanged notice (1 .. 10000)
    bool longNames = false;     // contact-list attributes by long names
    int idleTimeout = 300;      // seconds without bytes before a connection is closed (1 .. 86400)
    int pictureLifetime = 300;  // seconds a picture code stays valid (1 .. 86400)
    int tunnelLifetime = 120;   // seconds an idle tunnel session lives (1 .. 86400)
    std::string serviceDomain;  // empty: the default
    // Navigation server addresses that replace the ones pointing at the service's listeners.
    std::map<std::string, std::string> servers;
    // Items of the navigation's client-config section by key ("mobile-no-dist": the operator's number ranges).
    std::map<std::string, std::string> clientConfig;
};

// One member of a personal group with the settings the member keeps in it.
struct TSimPGroupMember {
    std::string userId;
    int identity = 3;        // 1 owner, 2 administrator, 3 member
    std::string nickname;    // the member's nickname in the group
    int smsPolicy = 1;       // "sms-recv-policy"
    int msgPolicy = 1;       // "msg-recv-policy"
    std::string clientData;  // the client's own settings text, kept as given
};

// A personal group: its URI, name, introduction, member limit and members. The member-list minor version moves
// with every change of a member's settings.
struct TSimPersonalGroup {
    std::string uri;
    std::string name;
    std::string introduce;
    int limit = 100;
    int joinApproval = 3;  // "join-approval": 1 anyone joins, 2 nobody, 3 an administrator approves
    int minorVersion = 1;
    std::vector<TSimPGroupMember> members;
};

struct TSimSeed {
    int schema = kSeedSchemaVersion;
    TSimServiceOptions service;
    std::vector<TSimUser> users;
    std::vector<TSimPersonalGroup> personalGroups;
};

// A seed that cannot be used: what (file, JSON path, problem) names it for the one stderr line.
class CSimSeedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads and checks a seed file; throws CSimSeedError.
TSimSeed LoadSeedFile(const std::string& path);
// The same for seed text; name stands for the file in messages.
TSimSeed LoadSeedText(const std::string& text, const std::string& name);
// The seed as JSON text that LoadSeedText reads back to the same seed.
std::string WriteSeedText(const TSimSeed& seed);

// A deterministic account with contacts spread over groups, onlinePercent of them online (the generator of
// "quillo-sim gen"). Same arguments, same seed.
TSimSeed GenerateSeed(int contacts, int groups, int onlinePercent);

}  // namespace quillo::sim
