/*
 * Turns JSON text into a TSimSeed and back, and can build a synthetic seed for a given number of
 * contacts. Loading first bounds the size and the nesting, then lets Boost parse the text into a
 * property tree, and then has CReader check and copy that tree field by field, with the JSON path
 * carried along for error messages. Users are read before personal groups, because group members
 * are checked against the user ids collected on the way. Writing goes straight to a string stream
 * without a tree and leaves out a number of optional values, so reading them back relies on the
 * defaults of the seed types.
 */
#include "sim/lib/SimSeed.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace quillo::sim {
namespace {

using boost::property_tree::ptree;

// The personal attributes a seed may give a user; the registration answer writes them as they are.
const std::set<std::string> kProfileKeys = {
    "name",      "nickname",     "gender",        "impresa",   "portrait-crc", "birth-date", "birthday-valid",
    "carrier",   "carrier-region", "user-region", "blood-type", "job-title",   "work-phone", "work-email",
    "company",   "company-website", "register-email", "global-permission", "sms-online-status"};

// Checks and converts nodes of a parsed tree; its sole state is the name put in front of error
// messages. The property tree keeps scalars as text, so 300 and "300" look the same here. An empty
// object, an empty array and an empty text also look the same, namely a node with neither data nor
// children, and so each of them passes the shape checks below.
class CReader {
  public:
    explicit CReader(std::string name) : m_name(std::move(name)) {}

    // Throws with the source name, the JSON path and the problem, for example "seed.json:
    // $.users[2].sid: sid given twice". An empty path is shown as the root, $. Because it never
    // returns, callers can use a pointer right after a null check that ends here, and Bool needs
    // no final return.
    [[noreturn]] void Fail(const std::string& path, const std::string& problem) const {
        throw CSimSeedError(m_name + ": " + (path.empty() ? "$" : path) + ": " + problem);
    }

    // The object's keys, each checked against the allowed set.
    void CheckKeys(const ptree& node, const std::string& path, const std::set<std::string>& allowed) const {
        // A node with data of its own is a scalar, not an object.
        if (!node.data().empty()) {
            Fail(path, "an object is expected");
        }
        // The parser keeps repeated keys as separate children, and a lookup by key does not
        // promise which of them it finds. Refusing repeats here is what makes Find unambiguous
        // afterwards.
        std::set<std::string> seen;
        for (const auto& child : node) {
            // Array elements arrive as children with an empty key, which is how an array is told
            // from an object.
            if (child.first.empty()) {
                Fail(path, "an object is expected, not an array");
            }
            if (allowed.count(child.first) == 0) {
                Fail(path + "." + child.first, "unknown key");
            }
            if (!seen.insert(child.first).second) {
                Fail(path + "." + child.first, "key given twice");
            }
        }
    }

    // Looks among the direct children only and takes the key literally, so a dot in it is no path
    // separator. Null means the key is absent. The pointer refers into the parsed tree and is good
    // only as long as that tree is.
    const ptree* Find(const ptree& node, const char* key) const {
        auto it = node.find(key);
        return it == node.not_found() ? nullptr : &it->second;
    }

    // Children mean an object or an array, which is refused. The limit counts bytes, not
    // characters: 256 bytes hold 85 characters of three UTF-8 bytes each. An empty text passes, so
    // callers that need content must check for it themselves.
    std::string Text(const ptree& node, const std::string& path, std::size_t maxLength = 4096) const {
        if (!node.empty()) {
            Fail(path, "a text is expected");
        }
        if (node.data().size() > maxLength) {
            Fail(path, "longer than " + std::to_string(maxLength) + " bytes");
        }
        return node.data();
    }

    int Int(const ptree& node, const std::string& path, long low, long high) const {
        const std::string text = Text(node, path, 32);
        // strtol sets errno on overflow but does not clear it on success, so a value left by an
        // earlier call would make a good number fail.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // The whole text has to be consumed: "1.5" stops at the dot and "12a" at the letter, and
        // both are refused.
        if (text.empty() || *end != '\0' || errno != 0) {
            Fail(path, "an integer is expected");
        }
        // Both bounds are inclusive. The callers' bounds all fit an int (the largest is 1 << 30,
        // or 1073741824), so the cast below loses nothing; a wider bound would break that.
        if (value < low || value > high) {
            Fail(path, "out of range " + std::to_string(low) + " .. " + std::to_string(high));
        }
        return static_cast<int>(value);
    }

    // Accepts the JSON literals and the same words in quotes, in lower case. The numbers 0 and 1
    // are refused, which is why fields written as 0 or 1 go through Int instead.
    bool Bool(const ptree& node, const std::string& path) const {
        const std::string text = Text(node, path, 8);
        if (text == "true") return true;
        if (text == "false") return false;
        Fail(path, "true or false is expected");
    }

    // 1 to 8 hexadecimal digits.
    std::string HexText(const ptree& node, const std::string& path) const {
        // The limit of 8 digits comes from Text; the line below only has to refuse an empty value
        // and foreign characters. The value stays text, so leading zeros and letter case survive:
        // "0a" remains "0a".
        const std::string text = Text(node, path, 8);
        if (text.empty() || text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
            Fail(path, "1 to 8 hexadecimal digits are expected");
        }
        return text;
    }

    // A carrier's name: 1 to 32 letters, digits, - or _.
    const std::string& Carrier(const std::string& name, const std::string& path) const {
        // Hands back its own argument by reference. Where the argument is a temporary, as in
        // Contact, the result must be copied within the same expression.
        if (name.empty() || name.size() > 32 ||
            name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") !=
                std::string::npos) {
            Fail(path, "a carrier is 1 to 32 letters, digits, - or _");
        }
        return name;
    }

    // Returns the number as text, so leading zeros are kept and up to 20 digits fit whatever the
    // integer width. Only a user's mobile number is read with allowEmpty set.
    std::string Digits(const ptree& node, const std::string& path, bool allowEmpty) const {
        std::string text = Text(node, path, 20);
        if (text.empty() && allowEmpty) return text;
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
            Fail(path, "a number as text is expected");
        }
        return text;
    }

    // Calls each once per element, in order, with the element and its indexed path, such as
    // $.users[0]. Elements are handled as they are met, so those before a bad one have already
    // been passed on when the exception leaves.
    template <typename Fn>
    void Array(const ptree& node, const std::string& path, std::size_t maxCount, Fn each) const {
        if (!node.data().empty()) {
            Fail(path, "an array is expected");
        }
        std::size_t index = 0;
        for (const auto& child : node) {
            if (!child.first.empty()) {
                Fail(path, "an array is expected, not an object");
            }
            // Checked before the call, so exactly maxCount entries pass: with 64, indexes 0 to 63
            // are handled and an entry at index 64 is refused.
            if (index == maxCount) {
                Fail(path, "more than " + std::to_string(maxCount) + " entries");
            }
            each(child.second, path + "[" + std::to_string(index) + "]");
            ++index;
        }
    }

    // Reads one entry of contacts (full) or of chat-friends and blacklist (not full). An absent
    // optional key leaves the field as TSimContact initialises it.
    TSimContact Contact(const ptree& node, const std::string& path, bool full) const {
        static const std::set<std::string> fullKeys = {"user-id",       "uri",       "local-name", "groups",
                                                       "presence",      "nickname",  "impresa",    "relation",
                                                       "online-notify", "permission", "carrier-status",
                                                       "carrier"};
        static const std::set<std::string> shortKeys = {"user-id", "uri", "local-name"};
        // In the short form this refuses the other keys outright, so the lookups for them further
        // down find nothing and need no test of full.
        CheckKeys(node, path, full ? fullKeys : shortKeys);
        TSimContact contact;
        if (auto* v = Find(node, "user-id")) contact.userId = Digits(*v, path + ".user-id", false);
        if (auto* v = Find(node, "uri")) contact.uri = Text(*v, path + ".uri", 256);
        // Catches an absent uri and an empty one alike, as Text lets an empty value through.
        if (contact.uri.empty()) Fail(path + ".uri", "required");
        if (auto* v = Find(node, "local-name")) contact.localName = Text(*v, path + ".local-name", 256);
        if (auto* v = Find(node, "groups")) {
            Array(*v, path + ".groups", 64, [&](const ptree& g, const std::string& p) {
                contact.groups.push_back(Int(g, p, 0, 1 << 30));
            });
        }
        // A contact may have presence -1, while the user's own presence starts at 0.
        if (auto* v = Find(node, "presence")) contact.presence = Int(*v, path + ".presence", -1, 1000);
        if (auto* v = Find(node, "nickname")) contact.nickname = Text(*v, path + ".nickname", 256);
        if (auto* v = Find(node, "impresa")) contact.impresa = Text(*v, path + ".impresa", 1024);
        if (auto* v = Find(node, "relation")) contact.relation = Int(*v, path + ".relation", -10, 10);
        // Given as 0 or 1, not as true or false; WriteContact writes it the same way.
        if (auto* v = Find(node, "online-notify"))
            contact.onlineNotify = Int(*v, path + ".online-notify", 0, 1) != 0;
        if (auto* v = Find(node, "permission")) contact.permission = Text(*v, path + ".permission", 256);
        if (auto* v = Find(node, "carrier-status"))
            contact.carrierStatus = Int(*v, path + ".carrier-status", 0, 255);
        // Text allows 64 bytes but Carrier only 32, so a name of 33 to 64 bytes gets the carrier
        // message and a longer one the length message.
        if (auto* v = Find(node, "carrier")) contact.carrier = Carrier(Text(*v, path + ".carrier", 64), path + ".carrier");
        return contact;
    }

    // Reads one entry of users. Required are user-id, sid and password; other absent keys leave
    // what TSimUser starts with. Uniqueness across users is not decided here but in LoadSeedText,
    // which sees them all.
    TSimUser User(const ptree& node, const std::string& path) const {
        CheckKeys(node, path,
                  {"user-id", "sid", "mobile", "password", "uri", "profile", "presence", "personal-version",
                   "contact-list-version", "verification", "register-status", "reason-text", "reason-url",
                   "custom-config", "score", "capabilities", "groups", "contacts", "chat-friends", "blacklist"});
        TSimUser user;
        const ptree* id = Find(node, "user-id");
        if (id == nullptr) Fail(path + ".user-id", "required");
        user.userId = Digits(*id, path + ".user-id", false);
        {
            // The id enters the password digest as a signed 32-bit integer.
            const long long value = std::stoll(user.userId);
            if (user.userId.size() > 10 || value > 2147483647LL) Fail(path + ".user-id", "beyond 32 bits");
        }
        if (auto* v = Find(node, "sid")) user.sid = Digits(*v, path + ".sid", false);
        if (auto* v = Find(node, "mobile")) user.mobile = Digits(*v, path + ".mobile", true);
        // Digits already refuses an empty sid, so this catches the key being absent.
        if (user.sid.empty()) Fail(path + ".sid", "required");
        const ptree* password = Find(node, "password");
        if (password == nullptr) Fail(path + ".password", "required");
        // The key must be there, but an empty password passes.
        user.password = Text(*password, path + ".password", 256);
        if (auto* v = Find(node, "uri")) user.uri = Text(*v, path + ".uri", 256);
        if (auto* v = Find(node, "profile")) {
            // The allowed set also guarantees that no key repeats, so the loop below cannot
            // overwrite an entry.
            CheckKeys(*v, path + ".profile", kProfileKeys);
            for (const auto& entry : *v) {
                user.profile[entry.first] = Text(entry.second, path + ".profile." + entry.first, 1024);
            }
        }
        if (auto* v = Find(node, "presence")) user.presence = Int(*v, path + ".presence", 0, 1000);
        if (auto* v = Find(node, "personal-version")) {
            user.personalVersion = Digits(*v, path + ".personal-version", false);
        }
        if (auto* v = Find(node, "contact-list-version")) {
            user.contactListVersion = Digits(*v, path + ".contact-list-version", false);
        }
        if (auto* v = Find(node, "verification")) {
            const std::string p = path + ".verification";
            CheckKeys(*v, p, {"sso", "qlp", "algorithm", "type", "text", "tips"});
            // Fields are written over the defaults in place, so a verification object that gives
            // only some keys keeps the rest.
            TSimVerification& out = user.verification;
            if (auto* s = Find(*v, "sso")) {
                out.sso = Text(*s, p + ".sso", 16);
                if (out.sso != "none" && out.sso != "picture" && out.sso != "picture-420") {
                    Fail(p + ".sso", "one of none, picture, picture-420 is expected");
                }
            }
            if (auto* s = Find(*v, "qlp")) out.qlp = Bool(*s, p + ".qlp");
            if (auto* s = Find(*v, "algorithm")) out.algorithm = Text(*s, p + ".algorithm", 64);
            if (auto* s = Find(*v, "type")) out.type = Text(*s, p + ".type", 64);
            if (auto* s = Find(*v, "text")) out.text = Text(*s, p + ".text", 256);
            if (auto* s = Find(*v, "tips")) out.tips = Text(*s, p + ".tips", 256);
            // Runs on the merged result, so it refuses a key given as an empty text, and would
            // equally refuse an absent key whose default is empty.
            if (out.algorithm.empty() || out.type.empty()) Fail(p, "algorithm and type must not be empty");
            for (const std::string* t : {&out.algorithm, &out.type}) {
                // Carriage return and line feed are refused too, although the message names only
                // the comma and the quote.
                if (t->find_first_of(",\"\r\n") != std::string::npos) Fail(p, "algorithm and type: no , or \"");
            }
        }
        if (auto* v = Find(node, "register-status")) {
            // The range only weeds out far values; 300 passes it and is refused by the comparison
            // below, which leaves the two ends.
            user.registerStatus = Int(*v, path + ".register-status", 200, 494);
            if (user.registerStatus != 200 && user.registerStatus != 494) {
                Fail(path + ".register-status", "200 or 494 is expected");
            }
        }
        if (auto* v = Find(node, "reason-text")) user.reasonText = Text(*v, path + ".reason-text", 1024);
        if (auto* v = Find(node, "reason-url")) user.reasonUrl = Text(*v, path + ".reason-url", 1024);
        if (auto* v = Find(node, "custom-config")) {
            const std::string p = path + ".custom-config";
            CheckKeys(*v, p, {"version", "settings"});
            if (auto* s = Find(*v, "version")) user.customConfigVersion = Digits(*s, p + ".version", false);
            // Kept as one opaque text of up to 65536 bytes; its content is not parsed here.
            if (auto* s = Find(*v, "settings")) user.customConfig = Text(*s, p + ".settings", 65536);
        }
        if (auto* v = Find(node, "score")) {
            const std::string p = path + ".score";
            CheckKeys(*v, p, {"value", "level", "level-score"});
            if (auto* s = Find(*v, "value")) user.scoreValue = Int(*s, p + ".value", 0, 1 << 30);
            if (auto* s = Find(*v, "level")) user.scoreLevel = Int(*s, p + ".level", 0, 1000);
            if (auto* s = Find(*v, "level-score")) user.scoreLevelScore = Int(*s, p + ".level-score", 0, 1 << 30);
        }
        if (auto* v = Find(node, "capabilities")) {
            const std::string p = path + ".capabilities";
            CheckKeys(*v, p, {"basic", "extended", "contact", "carriers"});
            if (auto* s = Find(*v, "basic")) user.basicCaps = HexText(*s, p + ".basic");
            if (auto* s = Find(*v, "extended")) user.extendedCaps = HexText(*s, p + ".extended");
            if (auto* s = Find(*v, "contact")) user.contactCaps = HexText(*s, p + ".contact");
            if (auto* s = Find(*v, "carriers")) {
                // Carrier names are data, not a fixed set, so CheckKeys cannot be used. The shape,
                // the count and repeated names are checked by hand instead; an array is refused as
                // well, because its empty keys fail the carrier name check.
                if (!s->data().empty()) Fail(p + ".carriers", "an object is expected");
                if (s->size() > 64) Fail(p + ".carriers", "more than 64 carriers");
                for (const auto& entry : *s) {
                    const std::string cp = p + ".carriers." + entry.first;
                    Carrier(entry.first, cp);
                    // The value is converted before the insertion, so a repeated carrier with a
                    // bad value is reported for the value, not for the repeat.
                    if (!user.carrierCaps.emplace(entry.first, HexText(entry.second, cp)).second) {
                        Fail(cp, "key given twice");
                    }
                }
            }
        }
        if (auto* v = Find(node, "groups")) {
            // Group ids have to be unique within one user; two users may both have a group 1.
            std::set<int> ids;
            Array(*v, path + ".groups", 1000, [&](const ptree& g, const std::string& p) {
                CheckKeys(g, p, {"id", "name"});
                TSimGroup group;
                const ptree* gid = Find(g, "id");
                if (gid == nullptr) Fail(p + ".id", "required");
                group.id = Int(*gid, p + ".id", 0, 1 << 30);
                if (!ids.insert(group.id).second) Fail(p + ".id", "group id given twice");
                if (auto* n = Find(g, "name")) group.name = Text(*n, p + ".name", 256);
                user.groups.push_back(group);
            });
        }
        if (auto* v = Find(node, "contacts")) {
            Array(*v, path + ".contacts", 100000, [&](const ptree& c, const std::string& p) {
                user.contacts.push_back(Contact(c, p, true));
            });
        }
        if (auto* v = Find(node, "chat-friends")) {
            Array(*v, path + ".chat-friends", 100000, [&](const ptree& c, const std::string& p) {
                user.chatFriends.push_back(Contact(c, p, false));
            });
        }
        if (auto* v = Find(node, "blacklist")) {
            Array(*v, path + ".blacklist", 100000, [&](const ptree& c, const std::string& p) {
                user.blacklist.push_back(Contact(c, p, false));
            });
        }
        return user;
    }

    // Reads one entry of personal-groups; only its uri is required. The users argument holds the
    // ids of the users already loaded, so this must run after them.
    TSimPersonalGroup PersonalGroup(const ptree& node, const std::string& path, const std::set<std::string>& users) const {
        CheckKeys(node, path, {"uri", "name", "introduce", "limit", "join-approval", "members"});
        TSimPersonalGroup group;
        const ptree* uri = Find(node, "uri");
        if (uri == nullptr) Fail(path + ".uri", "required");
        group.uri = Text(*uri, path + ".uri", 256);
        if (auto* v = Find(node, "name")) group.name = Text(*v, path + ".name", 256);
        if (auto* v = Find(node, "introduce")) group.introduce = Text(*v, path + ".introduce", 1024);
        if (auto* v = Find(node, "limit")) group.limit = Int(*v, path + ".limit", 1, 100000);
        if (auto* v = Find(node, "join-approval")) group.joinApproval = Int(*v, path + ".join-approval", 1, 3);
        if (auto* v = Find(node, "members")) {
            Array(*v, path + ".members", 100000, [&](const ptree& m, const std::string& mp) {
                CheckKeys(m, mp, {"user-id", "identity", "nickname"});
                TSimPGroupMember member;
                const ptree* id = Find(m, "user-id");
                if (id == nullptr) Fail(mp + ".user-id", "required");
                // No digit check is needed, because the text must equal a loaded user id exactly.
                // If that user was given as "7", a member "007" is no such user.
                member.userId = Text(*id, mp + ".user-id", 64);
                if (!users.count(member.userId)) Fail(mp + ".user-id", "no such user");
                if (auto* i = Find(m, "identity")) member.identity = Int(*i, mp + ".identity", 1, 3);
                if (auto* n = Find(m, "nickname")) member.nickname = Text(*n, mp + ".nickname", 256);
                group.members.push_back(member);
            });
        }
        return group;
    }

    // Reads the service object; an absent key keeps the value TSimServiceOptions starts with. The
    // two maps at the end take free keys, so they check the form of each key rather than a list of
    // names.
    TSimServiceOptions Service(const ptree& node, const std::string& path) const {
        CheckKeys(node, path,
                  {"expires", "presence-batch", "long-names", "idle-timeout", "picture-lifetime",
                   "tunnel-lifetime", "service-domain", "servers", "client-config"});
        TSimServiceOptions out;
        if (auto* v = Find(node, "expires")) out.expires = Int(*v, path + ".expires", 1, 86400);
        if (auto* v = Find(node, "presence-batch")) out.presenceBatch = Int(*v, path + ".presence-batch", 1, 10000);
        if (auto* v = Find(node, "long-names")) out.longNames = Bool(*v, path + ".long-names");
        if (auto* v = Find(node, "idle-timeout")) out.idleTimeout = Int(*v, path + ".idle-timeout", 1, 86400);
        if (auto* v = Find(node, "picture-lifetime")) {
            out.pictureLifetime = Int(*v, path + ".picture-lifetime", 1, 86400);
        }
        if (auto* v = Find(node, "tunnel-lifetime")) {
            out.tunnelLifetime = Int(*v, path + ".tunnel-lifetime", 1, 86400);
        }
        if (auto* v = Find(node, "service-domain")) {
            out.serviceDomain = Text(*v, path + ".service-domain", 253);
            // Only the characters are checked, so upper-case letters and a port's colon are
            // refused, while an empty text passes.
            if (out.serviceDomain.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string::npos) {
                Fail(path + ".service-domain", "a lower-case host name is expected");
            }
        }
        if (auto* v = Find(node, "servers")) {
            if (!v->data().empty()) Fail(path + ".servers", "an object is expected");
            for (const auto& entry : *v) {
                // An array's elements have empty keys, so this gives them a message of their own
                // before the key check.
                if (entry.first.empty()) Fail(path + ".servers", "an object is expected, not an array");
                if (entry.first.size() > 64 ||
                    entry.first.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) {
                    Fail(path + ".servers." + entry.first, "not a server key");
                }
                // Unlike carriers, a key given twice is not refused; the later value replaces the
                // earlier one.
                out.servers[entry.first] = Text(entry.second, path + ".servers." + entry.first, 1024);
            }
        }
        if (auto* v = Find(node, "client-config")) {
            if (!v->data().empty()) Fail(path + ".client-config", "an object is expected");
            for (const auto& entry : *v) {
                const std::string at = path + ".client-config." + entry.first;
                // An array ends here too, since its empty keys fail the key check.
                if (entry.first.empty() || entry.first.size() > 64 ||
                    entry.first.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) {
                    Fail(at, "not a client-config key");
                }
                out.clientConfig[entry.first] = Text(entry.second, at, 4096);
            }
        }
        return out;
    }

  private:
    std::string m_name;
};

// Depth of nested objects and arrays, counted outside strings, before the parser (which recurses) sees it.
bool NestingWithin(const std::string& text, int limit) {
    // Example: in {"a": ["["]} the depth reaches 2, because the innermost bracket lies inside a
    // string.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // A depth equal to the limit still passes; one level more stops the scan.
            if (++depth > limit) return false;
        } else if (c == '}' || c == ']') {
            // Whether brackets match is not checked here; the parser reports that.
            --depth;
        }
    }
    return true;
}

// Quotes and escapes a text for JSON. Bytes from 0x80 up are copied unchanged, so UTF-8 text stays
// as it is. The loop variable is unsigned because such bytes could otherwise be negative and would
// then count as control characters.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Writes one contact as an object. The full flag must match the list the contact goes into,
// because the reader refuses the additional keys in chat-friends and blacklist.
void WriteContact(std::ostringstream& out, const TSimContact& c, bool full) {
    out << "{\"user-id\": " << JsonString(c.userId) << ", \"uri\": " << JsonString(c.uri);
    if (!c.localName.empty()) out << ", \"local-name\": " << JsonString(c.localName);
    if (full) {
        out << ", \"groups\": [";
        for (std::size_t i = 0; i < c.groups.size(); ++i) out << (i ? ", " : "") << c.groups[i];
        out << "], \"presence\": " << c.presence;
        if (!c.nickname.empty()) out << ", \"nickname\": " << JsonString(c.nickname);
        if (!c.impresa.empty()) out << ", \"impresa\": " << JsonString(c.impresa);
        // Left out when 1, so a seed reads back unchanged only as long as TSimContact starts
        // relation at 1. The same tie holds for the other values skipped here, such as a carrier
        // status of 0.
        if (c.relation != 1) out << ", \"relation\": " << c.relation;
        if (c.onlineNotify) out << ", \"online-notify\": 1";
        if (!c.permission.empty()) out << ", \"permission\": " << JsonString(c.permission);
        if (c.carrierStatus != 0) out << ", \"carrier-status\": " << c.carrierStatus;
        if (!c.carrier.empty()) out << ", \"carrier\": " << JsonString(c.carrier);
    }
    out << "}";
}

// Begins with a comma, so a member must already stand before it in the object. The key is written
// without escaping and has to be a plain literal. An empty list closes on the same line, as in
// "contacts": [].
void WriteContacts(std::ostringstream& out, const char* key, const std::vector<TSimContact>& list, bool full) {
    out << ",\n      \"" << key << "\": [";
    for (std::size_t i = 0; i < list.size(); ++i) {
        out << (i ? ",\n        " : "\n        ");
        WriteContact(out, list[i], full);
    }
    out << (list.empty() ? "]" : "\n      ]");
}

}  // namespace

// Parses and checks a whole seed; name serves only to label errors. A refused value leaves by
// exception, so the caller never receives a half-filled seed.
TSimSeed LoadSeedText(const std::string& text, const std::string& name) {
    CReader reader(name);
    // LoadSeedFile tests the same limit before reading; this one covers text handed in directly.
    if (text.size() > kMaxSeedBytes) reader.Fail("", "larger than 64 MiB");
    // Has to come before read_json, whose recursion would otherwise go as deep as the text asks.
    if (!NestingWithin(text, kMaxSeedNesting)) reader.Fail("", "nested deeper than 32 levels");
    ptree root;
    try {
        std::istringstream in(text);
        boost::property_tree::read_json(in, root);
    } catch (const boost::property_tree::json_parser_error& e) {
        // Turns the parser's exception into the seed's own type, keeping the line number, so
        // syntax and content errors reach the caller alike.
        reader.Fail("", "line " + std::to_string(e.line()) + ": " + e.message());
    }
    reader.CheckKeys(root, "$", {"schema", "service", "users", "personal-groups"});
    TSimSeed seed;
    const ptree* schema = reader.Find(root, "schema");
    if (schema == nullptr) reader.Fail("$.schema", "required");
    seed.schema = reader.Int(*schema, "$.schema", 1, 1000);
    // Compared before any section is read, so a file of another schema gets this message rather
    // than a complaint about some field inside service or users.
    if (seed.schema != kSeedSchemaVersion) {
        reader.Fail("$.schema", "schema " + std::to_string(seed.schema) + " is not supported (this build reads " +
                                    std::to_string(kSeedSchemaVersion) + ")");
    }
    if (auto* v = reader.Find(root, "service")) seed.service = reader.Service(*v, "$.service");
    // Filled while users are read, then used to check the members of personal groups.
    std::set<std::string> ids;
    // Holds sids and mobile numbers together, so one user's sid may not equal another's mobile
    // number, nor a user's own. If one user has sid 800 and a later one mobile 800, the second is
    // refused.
    std::set<std::string> names;
    if (auto* v = reader.Find(root, "users")) {
        reader.Array(*v, "$.users", 10000, [&](const ptree& u, const std::string& p) {
            TSimUser user = reader.User(u, p);
            if (!ids.insert(user.userId).second) reader.Fail(p + ".user-id", "user id given twice");
            if (!names.insert(user.sid).second) reader.Fail(p + ".sid", "sid given twice");
            // An empty mobile number is not entered, so several users may go without one.
            if (!user.mobile.empty() && !names.insert(user.mobile).second) {
                reader.Fail(p + ".mobile", "mobile number given twice");
            }
            // Moved only after the checks above have copied the id, sid and mobile number into the
            // sets.
            seed.users.push_back(std::move(user));
        });
    }
    // Without a users section the id set is empty, and a group with any member is refused.
    if (auto* v = reader.Find(root, "personal-groups")) {
        reader.Array(*v, "$.personal-groups", 1000, [&](const ptree& g, const std::string& p) {
            seed.personalGroups.push_back(reader.PersonalGroup(g, p, ids));
        });
    }
    return seed;
}

TSimSeed LoadSeedFile(const std::string& path) {
    // Binary mode keeps the size measured below equal to the number of bytes read, also on
    // platforms that translate line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CSimSeedError(path + ": $: cannot be read");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure; this must be caught before the cast below turns it into a huge
    // unsigned size.
    if (size < 0) throw CSimSeedError(path + ": $: cannot be read");
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::size_t>(size) > kMaxSeedBytes) throw CSimSeedError(path + ": $: larger than 64 MiB");
    in.seekg(0);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), size);
    // A file that yields fewer bytes than measured sets the fail bit and is refused rather than
    // parsed with zero bytes at its end. An empty file gets past this and is refused by the
    // parser.
    if (!in) throw CSimSeedError(path + ": $: cannot be read");
    return LoadSeedText(text, path);
}

// Writes a seed as JSON in the layout LoadSeedText reads. It validates nothing: a seed built in
// code loads again only if its values meet the reader's rules, such as a sid of digits and 1 to 8
// hexadecimal digits in each capability.
std::string WriteSeedText(const TSimSeed& seed) {
    std::ostringstream out;
    const TSimServiceOptions& s = seed.service;
    out << "{\n  \"schema\": " << seed.schema << ",\n  \"service\": {\"expires\": " << s.expires
        << ", \"presence-batch\": " << s.presenceBatch << ", \"long-names\": " << (s.longNames ? "true" : "false")
        << ", \"idle-timeout\": " << s.idleTimeout << ", \"picture-lifetime\": " << s.pictureLifetime
        << ", \"tunnel-lifetime\": " << s.tunnelLifetime;
    if (!s.serviceDomain.empty()) out << ", \"service-domain\": " << JsonString(s.serviceDomain);
    // A map of texts as a JSON object member, left out when empty.
    auto textMap = [&out](const char* name, const std::map<std::string, std::string>& map) {
        // Returns before the leading comma is written, so an empty map leaves no stray separator.
        if (map.empty()) return;
        out << ", \"" << name << "\": {";
        bool first = true;
        for (const auto& [key, value] : map) {
            out << (first ? "" : ", ") << JsonString(key) << ": " << JsonString(value);
            first = false;
        }
        out << "}";
    };
    textMap("servers", s.servers);
    textMap("client-config", s.clientConfig);
    out << "},\n  \"users\": [";
    for (std::size_t u = 0; u < seed.users.size(); ++u) {
        const TSimUser& user = seed.users[u];
        // The separator goes in front of every entry but the first, since JSON allows no comma
        // after the last one. The mobile number is written even when empty, which the reader
        // accepts.
        out << (u ? ",\n" : "\n") << "    {\"user-id\": " << JsonString(user.userId)
            << ", \"sid\": " << JsonString(user.sid) << ", \"mobile\": " << JsonString(user.mobile)
            << ", \"password\": " << JsonString(user.password);
        if (!user.uri.empty()) out << ", \"uri\": " << JsonString(user.uri);
        out << ",\n      \"profile\": {";
        bool first = true;
        for (const auto& [key, value] : user.profile) {
            out << (first ? "" : ", ") << JsonString(key) << ": " << JsonString(value);
            first = false;
        }
        out << "}, \"presence\": " << user.presence << ", \"personal-version\": " << JsonString(user.personalVersion)
            << ", \"contact-list-version\": " << JsonString(user.contactListVersion);
        const TSimVerification& v = user.verification;
        out << ",\n      \"verification\": {\"sso\": " << JsonString(v.sso) << ", \"qlp\": "
            << (v.qlp ? "true" : "false") << ", \"algorithm\": " << JsonString(v.algorithm)
            << ", \"type\": " << JsonString(v.type) << ", \"text\": " << JsonString(v.text)
            << ", \"tips\": " << JsonString(v.tips) << "}";
        out << ", \"register-status\": " << user.registerStatus;
        if (!user.reasonText.empty()) out << ", \"reason-text\": " << JsonString(user.reasonText);
        if (!user.reasonUrl.empty()) out << ", \"reason-url\": " << JsonString(user.reasonUrl);
        // Written when either part differs from its empty state, so version "5" with no settings
        // is still kept.
        if (!user.customConfig.empty() || user.customConfigVersion != "0") {
            out << ",\n      \"custom-config\": {\"version\": " << JsonString(user.customConfigVersion)
                << ", \"settings\": " << JsonString(user.customConfig) << "}";
        }
        out << ",\n      \"score\": {\"value\": " << user.scoreValue << ", \"level\": " << user.scoreLevel
            << ", \"level-score\": " << user.scoreLevelScore << "}";
        out << ",\n      \"capabilities\": {\"basic\": " << JsonString(user.basicCaps)
            << ", \"extended\": " << JsonString(user.extendedCaps) << ", \"contact\": " << JsonString(user.contactCaps)
            << ", \"carriers\": {";
        bool firstCarrier = true;
        for (const auto& [carrier, caps] : user.carrierCaps) {
            out << (firstCarrier ? "" : ", ") << JsonString(carrier) << ": " << JsonString(caps);
            firstCarrier = false;
        }
        // Closes both carriers and capabilities.
        out << "}}";
        out << ",\n      \"groups\": [";
        for (std::size_t g = 0; g < user.groups.size(); ++g) {
            out << (g ? ", " : "") << "{\"id\": " << user.groups[g].id
                << ", \"name\": " << JsonString(user.groups[g].name) << "}";
        }
        out << "]";
        // The flags have to agree with those User passes to Contact for the same lists.
        WriteContacts(out, "contacts", user.contacts, true);
        WriteContacts(out, "chat-friends", user.chatFriends, false);
        WriteContacts(out, "blacklist", user.blacklist, false);
        out << "}";
    }
    out << "\n  ]";
    // The section is left out when there are no groups, whereas users is written even when empty.
    if (!seed.personalGroups.empty()) {
        out << ",\n  \"personal-groups\": [";
        for (std::size_t g = 0; g < seed.personalGroups.size(); ++g) {
            const TSimPersonalGroup& group = seed.personalGroups[g];
            out << (g ? ",\n" : "\n") << "    {\"uri\": " << JsonString(group.uri) << ", \"name\": " << JsonString(group.name)
                << ", \"introduce\": " << JsonString(group.introduce) << ", \"limit\": " << group.limit
                << ", \"join-approval\": " << group.joinApproval << ", \"members\": [";
            for (std::size_t m = 0; m < group.members.size(); ++m) {
                const TSimPGroupMember& member = group.members[m];
                out << (m ? ", " : "") << "{\"user-id\": " << JsonString(member.userId)
                    << ", \"identity\": " << member.identity << ", \"nickname\": " << JsonString(member.nickname) << "}";
            }
            out << "]}";
        }
        out << "\n  ]";
    }
    out << "\n}\n";
    return out.str();
}

// Builds one user with numbered groups and contacts, and no personal groups. A count of zero or
// less gives an empty list. The reader takes at most 1000 groups and 100000 contacts per user, so
// larger arguments give a seed whose text cannot be loaded.
TSimSeed GenerateSeed(int contacts, int groups, int onlinePercent) {
    TSimSeed seed;
    TSimUser user;
    user.userId = "500000001";
    user.sid = "800000001";
    user.mobile = "13900000001";
    user.password = "quillo-demo";
    user.profile["nickname"] = "Bench";
    user.profile["impresa"] = "loopback";
    for (int g = 1; g <= groups; ++g) {
        user.groups.push_back({g, "Group " + std::to_string(g)});
    }
    // A fixed linear congruential sequence picks who is online, so the same arguments give the same file.
    uint32_t state = 20260101u;
    for (int i = 0; i < contacts; ++i) {
        TSimContact c;
        // Ids run on from the index: the first contact is 500100000 with sid 800100000, while its
        // displayed names start at 1.
        c.userId = std::to_string(500100000 + i);
        const std::string sid = std::to_string(800100000 + i);
        c.uri = "sip:" + sid + "@example.com;p=" + c.userId;
        c.localName = "Contact " + std::to_string(i + 1);
        // Deals contacts out in turn: with 3 groups, indexes 0, 1, 2, 3 go to groups 1, 2, 3, 1.
        // The test also prevents a remainder by zero.
        if (groups > 0) c.groups.push_back(1 + i % groups);
        // Unsigned arithmetic wraps at 32 bits, which serves as the generator's modulus. It
        // advances once per contact, so asking for more contacts leaves the presence of the
        // earlier ones unchanged.
        state = state * 1664525u + 1013904223u;
        // The shift drops the lowest bits, which repeat quickly in such a sequence. The remainder
        // is 0 to 99, so 0 percent puts nobody online and 100 everybody. The first contact has
        // state 375313056, which gives 1466066 after the shift and a remainder of 66, so it is
        // online from 67 percent up.
        c.presence = static_cast<int>((state >> 8) % 100) < onlinePercent ? 400 : 0;
        c.nickname = "Nick " + std::to_string(i + 1);
        user.contacts.push_back(std::move(c));
    }
    seed.users.push_back(std::move(user));
    return seed;
}

}  // namespace quillo::sim
