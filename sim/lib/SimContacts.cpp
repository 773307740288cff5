// The contact half of the local service: the contact-list requests (buddies, chat friends, groups, blacklist,
// applications, invitations) applied to the service's copy of the seed with a new list version each time,
// the add-buddy applications and list-change notices sent to the other side, presence sent to watchers, and
// the portrait application over HTTPS. Bodies are read with the XML reader and answers written as literal
// text.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "sim/lib/SimHttpParse.h"
#include "sim/lib/SimServiceImpl.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace quillo::sim {
namespace {

using zqprotocol::qlp::CQlpRequest;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

// Reaching this many groups makes CreateBuddyList answer 486. The limit is tested before the
// insert, so exactly 1000 groups can exist.
constexpr std::size_t kMaxGroups = 1000;
// Applies separately to the contacts, the chat friends and the blacklist of one user, not to their
// sum.
constexpr std::size_t kMaxListEntries = 100000;
// One buddy element more than this makes Children return an empty list, so AddBuddyV4 refuses the
// whole request with 400 instead of handling the first 100.
constexpr std::size_t kMaxBuddiesPerRequest = 100;
// Counted per target user. When a target already has this many waiting, a new application is
// dropped, and the applicant's answer does not show it.
constexpr std::size_t kMaxApplications = 100;
// Local names and permission text are cut to this length, while a longer group name is refused
// with 400.
constexpr std::size_t kMaxNameBytes = 256;

// What a contact request answers, and what is sent to others once the answer is out.
struct TContactReply {
    int status = 200;
    std::string body;
    // Run in the order they were pushed, after the answer has gone out and before the wrapper in
    // RegisterContactHandlers returns. A step that needs a version as it was during the request
    // must copy it, because later steps read the live state.
    std::vector<std::function<void()>> after;
};

// The refusal carries no body and no follow-up steps, so whatever a handler had queued in its own
// reply is dropped when it returns this instead. That is why the handlers check their input before
// they change a list.
TContactReply Refuse(int status) {
    TContactReply reply;
    reply.status = status;
    return reply;
}

// Codes without a case, such as the 486 used for full lists, go out with the phrase "Refused".
const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        default:
            return "Refused";
    }
}

// Tells a missing attribute from an empty one, which the text from XmlAttr alone does not show.
// SetContactInfoV4 depends on this: an empty local-name clears the name, a missing one leaves it
// alone.
bool HasAttr(const CXmlElement* element, const wchar_t* name) {
    return element != nullptr && element->Attribute(name) != nullptr;
}


// The digit limit is what makes the later conversion fit: 9 digits stay below the top of a 32-bit
// int (999999999 against 2147483647) and 18 digits fit in 64 bits. Signs and spaces fail, so
// callers that allow a minus strip it first.
bool IsDecimal(const std::string& text, std::size_t maxDigits = 10) {
    return !text.empty() && text.size() <= maxDigits &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// A ";"-separated list of group ids; false when a piece is not a number.
bool ParseGroupIds(const std::string& text, std::vector<int>& ids) {
    ids.clear();
    std::size_t start = 0;
    // The bound includes text.size() so that the last piece is read too. For "1;2" the pieces
    // start at 0 and 2, then start becomes 4 and the loop ends. Empty text gives one empty piece,
    // so the result is true with no ids.
    while (start <= text.size()) {
        std::size_t semi = text.find(';', start);
        if (semi == std::string::npos) semi = text.size();
        std::string piece = text.substr(start, semi - start);
        start = semi + 1;
        if (piece.empty()) continue;
        // A negative number is well formed but, like 0, is never stored: "-1;5" succeeds with just
        // 5. A lone "-" leaves nothing to check as digits and fails.
        const bool negative = piece[0] == '-';
        if (!IsDecimal(negative ? piece.substr(1) : piece, 9)) return false;
        const int id = std::atoi(piece.c_str());
        // Repeats are dropped here, so "3;3;7" yields 3 and 7, and the limit of 64 below counts
        // distinct positive ids.
        if (id > 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        // On a false return ids may already hold the pieces read before the bad one, so callers
        // must not store it.
        if (ids.size() > 64) return false;
    }
    return true;
}

// The reverse of ParseGroupIds: 3 and 7 become "3;7", and no groups become empty text. Replies use
// it to echo the cleaned list, without the repeats and non-positive ids of the request.
std::string GroupIdsText(const std::vector<int>& ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ";" : "") + std::to_string(ids[i]);
    return out;
}

// The pointer goes into the vector itself, so it is good only until the list next grows or loses
// an entry.
TSimContact* FindByUserId(std::vector<TSimContact>& list, const std::string& userId) {
    // A blacklist entry for an address that matches no user is stored with an empty user id.
    // Without this check an empty id would match such an entry.
    if (userId.empty()) return nullptr;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const TSimContact& c) { return c.userId == userId; });
    return it == list.end() ? nullptr : &*it;
}

// Compares the whole address text, parameters included, so two spellings of one user's address do
// not match. FindUserByUri is the one that resolves the different forms.
TSimContact* FindByUri(std::vector<TSimContact>& list, const std::string& uri) {
    if (uri.empty()) return nullptr;
    auto it = std::find_if(list.begin(), list.end(), [&](const TSimContact& c) { return c.uri == uri; });
    return it == list.end() ? nullptr : &*it;
}

// Removes the first match only and tells whether there was one, which the delete requests turn
// into 404. Pointers to entries at or after the removed one no longer hold.
bool Erase(std::vector<TSimContact>& list, const std::string& userId) {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const TSimContact& c) { return c.userId == userId; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// A missing key gives empty text and adds nothing to the profile, which matters because
// GetContactInfoV4 writes out every profile key as an attribute.
std::string Profile(const TSimUser& user, const char* key) {
    auto it = user.profile.find(key);
    return it == user.profile.end() ? std::string() : it->second;
}

// The leading space lets calls be chained straight after an element name: key sid with value 5
// gives a space and then sid="5". The value is escaped but the name is written as it stands.
std::string Attr(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + XmlEscape(value) + "\"";
}

// A "BN" body of one list-change notice.
std::string SyncBody(const std::string& version, const std::string& entries) {
    // The version is escaped here, while entries goes in unchanged, so callers must pass finished
    // XML built with Attr.
    return "<events><event type=\"SyncUserInfo\"><user-info><contact-list version=\"" + XmlEscape(version) +
           "\">" + entries + "</contact-list></user-info></event></events>";
}

}  // namespace

// Gathers the child elements of one name, skipping nodes that are not elements. A null node gives
// an empty list, so lookups such as XmlChild can be passed in directly.
std::vector<const CXmlElement*> Children(const CXmlNode* node, const wchar_t* name, std::size_t limit,
                                         bool& tooMany) {
    std::vector<const CXmlElement*> out;
    tooMany = false;
    if (node == nullptr) return out;
    for (const CXmlNode* child = node->FirstChild(name); child != nullptr; child = child->NextSibling(name)) {
        const CXmlElement* element = child->ToElement();
        if (element == nullptr) continue;
        // Tested before the push, so exactly limit elements are accepted and the next one empties
        // the result. A caller that looks only at emptiness treats "none" and "too many" alike;
        // tooMany tells them apart.
        if (out.size() == limit) {
            tooMany = true;
            return {};
        }
        out.push_back(element);
    }
    return out;
}

// Resolves three address forms: a ";p=" parameter holding the user id, "tel:" with a mobile
// number, and "sip:" with a sid. The first is a direct look-up, the other two walk all users.
// Other forms, and an empty number or sid, give null.
TUserState* CSimService::CImpl::FindUserByUri(const std::string& uri) {
    std::string text = uri.substr(0, 256);
    const std::size_t param = text.find(";p=");
    if (param != std::string::npos) {
        // When no ";" follows, find returns npos and the count becomes huge, which substr cuts to
        // the end of the text. So both "...;p=42" and "...;p=42;x=1" give "42".
        const std::string id = text.substr(param + 3, text.find(';', param + 3) - (param + 3));
        auto it = m_users.find(id);
        // The ";p=" id decides alone: when it is unknown the search ends here and the sid or
        // number before it is not tried.
        return it == m_users.end() ? nullptr : &it->second;
    }
    // Drops any remaining parameters, so that "tel:123;x=1" is compared as 123. Without a ";" the
    // text stays whole.
    text = text.substr(0, text.find(';'));
    if (text.rfind("tel:", 0) == 0) {
        const std::string mobile = text.substr(4);
        for (auto& [id, user] : m_users) {
            if (!mobile.empty() && user.seed->mobile == mobile) return &user;
        }
        return nullptr;
    }
    if (text.rfind("sip:", 0) != 0) return nullptr;
    // For "sip:700@host" the "@" is at 7, so 3 characters from position 4 give "700". With no "@"
    // the rest of the text is the sid.
    const std::string sid = text.substr(4, text.find('@') - 4);
    for (auto& [id, user] : m_users) {
        if (!sid.empty() && user.seed->sid == sid) return &user;
    }
    return nullptr;
}

// Goes from "41" to "42". An empty, non-numeric or longer than 18-digit version counts as 0, so
// the next one is "1". Handlers call it after the change and before they build the reply, so the
// answer carries the new number.
void CSimService::CImpl::BumpListVersion(TSimUser& user) {
    const std::string& v = user.contactListVersion;
    const unsigned long long value = IsDecimal(v, 18) ? std::strtoull(v.c_str(), nullptr, 10) : 0;
    user.contactListVersion = std::to_string(value + 1);
}

// Drops the notice when the user is not registered or the connection is gone; nothing is queued
// for later. The subscription is not tested here, so callers that need it must check it
// themselves.
void CSimService::CImpl::SendNotice(TUserState& user, const std::string& event, const std::string& body) {
    if (!user.registered) return;
    if (auto link = user.link.lock()) SendBenotify(*link, event, body);
}

// The presence must be stored before NotifyWatchers runs, because that method copies it from the
// user into the watchers' entries.
void CSimService::CImpl::OnUserOnline(TUserState& user, int presence) {
    user.presence = presence;
    NotifyWatchers(user);
}

// Ending the subscription also stops this user from being sent others' presence. Presence 0 is the
// offline value that the watchers are then told.
void CSimService::CImpl::OnUserOffline(TUserState& user) {
    user.subscribed = false;
    user.presence = 0;
    NotifyWatchers(user);
}

// Works from the other side's lists: a watcher is any user whose contacts hold this one. It does
// two jobs, refreshing the stored presence in those entries and sending a notice to the watchers
// that qualify.
void CSimService::CImpl::NotifyWatchers(TUserState& user) {
    const std::string& id = user.seed->userId;
    for (auto& [watcherId, watcher] : m_users) {
        if (watcherId == id) continue;
        TSimContact* entry = FindByUserId(watcher.seed->contacts, id);
        if (entry == nullptr) continue;
        // Done before the checks below, so the stored entry follows the presence even when its
        // owner is offline and gets no notice.
        entry->presence = user.presence;
        // A notice needs a signed-in watcher that has subscribed and an agreed relation (1). A
        // contact that still waits (0) or was refused (2) gets none.
        if (!watcher.registered || !watcher.subscribed || entry->relation != 1) continue;
        // A user who blocked the watcher is not shown to it.
        if (FindByUserId(user.seed->blacklist, watcherId) != nullptr) continue;
        SendNotice(watcher, "PresenceV4",
                   "<events><event type=\"PresenceChanged\"><contacts>" + PresenceEntryXml(*entry) +
                       "</contacts></event></events>");
        m_counters.presenceBatches++;
    }
    // Runs once per change, outside the loop, so it also happens when nobody has the user as a
    // contact.
    NotifyPGroupPresence(user);
}

// Each contact entry holds its own copy of the nickname and impresa. They are refreshed first,
// since NotifyWatchers builds its notices from those entries and would otherwise use the old text.
// A key missing from the profile leaves the copies unchanged.
void CSimService::CImpl::ShowPersonalToWatchers(TUserState& user) {
    const TSimUser& seed = *user.seed;
    const auto nickname = seed.profile.find("nickname"), impresa = seed.profile.find("impresa");
    for (auto& [watcherId, watcher] : m_users) {
        if (TSimContact* entry = FindByUserId(watcher.seed->contacts, seed.userId)) {
            if (nickname != seed.profile.end()) entry->nickname = nickname->second;
            if (impresa != seed.profile.end()) entry->impresa = impresa->second;
        }
    }
    NotifyWatchers(user);
}

// Sends all waiting applications in one notice. While the user is not registered or not subscribed
// it returns early and the list is kept, so it can be called again at a later time.
void CSimService::CImpl::DeliverApplications(TUserState& user) {
    if (!user.registered || !user.subscribed || user.applications.empty()) return;
    std::string body = "<events><event type=\"AddBuddyApplication\">";
    for (const TApplication& application : user.applications) {
        auto applicant = m_users.find(application.applicant);
        // An applicant that is no longer among the users has no address to show, so its
        // application is left out and then cleared with the rest.
        if (applicant == m_users.end()) continue;
        body += "<application" + Attr("uri", applicant->second.uri) + Attr("desc", application.desc) +
                Attr("time", application.time) + Attr("user-id", application.applicant) + " type=\"1\"" +
                " addbuddy-phrase-id=\"" + std::to_string(application.phraseId) + "\"/>";
    }
    body += "</event></events>";
    // Emptied so that a second call does not deliver the same applications again. The answer does
    // not depend on this list: HandleContactRequestV4 looks for relation 0 in the applicant's own
    // contacts.
    user.applications.clear();
    SendNotice(user, "contact", body);
}

// Fills m_qlpHandlers with one entry per contact request. The shared wrapper finds the user, takes
// the args element, sends the answer and runs the follow-up steps, so each handler only checks its
// input, changes lists and returns a TContactReply.
void CSimService::CImpl::RegisterContactHandlers() {
    using Handler = std::function<TContactReply(TUserState&, const CXmlElement&)>;
    auto serve = [this](const char* event, Handler handler) {
        // The stored function outlives this method, so the handler is captured by copy. The same
        // holds for the small group helpers further down.
        m_qlpHandlers[{"S", event}] = [this, handler](CQlpLink& link, const CQlpRequest& request) {
            TUserState* user = RegisteredUser(link);
            if (user == nullptr) {
                Answer(link, request, 403, "Forbidden");
                return;
            }
            auto document = request.GetXmlDocument();
            // The args element belongs to document, which stays alive until this function ends.
            // Handlers therefore copy what they need as text and do not keep the element in a
            // follow-up step.
            const CXmlElement* args = document ? XmlChild(document.get(), L"args") : nullptr;
            TContactReply reply = args != nullptr ? handler(*user, *args) : Refuse(400);
            // The answer goes first and the follow-up steps after it, so the requester has the
            // result and the new list version before any notice that the request caused.
            Answer(link, request, reply.status, ReasonPhrase(reply.status), {}, reply.body);
            for (const auto& next : reply.after) next();
        };
    };

    // Answers from two sources: the full profile when the contact is a known user, or the copy in
    // the requester's own list when it is not. 404 is given only when both fail.
    serve("GetContactInfoV4", [this](TUserState& user, const CXmlElement& args) {
        const CXmlElement* contact = XmlChild(&args, L"contact");
        const std::string uri = XmlAttr(contact, L"uri");
        const std::string userId = XmlAttr(contact, L"user-id");
        if (uri.empty() && userId.empty()) return Refuse(400);
        // The user id wins over the address when both are sent. The count check comes before the
        // [] access, which would otherwise create an empty user for an unknown id.
        TUserState* target =
            !userId.empty() ? (m_users.count(userId) ? &m_users[userId] : nullptr) : FindUserByUri(uri);
        // An unknown user id is not final: when an address was sent as well, it gets a try.
        if (target == nullptr && !uri.empty()) target = FindUserByUri(uri);
        // The entry decides whether the mobile number is shown, and it stands in for the profile
        // when there is no target. With no target the id from the request is used as it came.
        TSimContact* entry = FindByUserId(user.seed->contacts, target ? target->seed->userId : userId);
        if (entry == nullptr) entry = FindByUri(user.seed->contacts, uri);
        if (target == nullptr && entry == nullptr) return Refuse(404);
        TContactReply reply;
        std::string out = "<results><contact";
        if (target != nullptr) {
            const TSimUser& seed = *target->seed;
            // A look-up by mobile number is answered under the asked address: the client knows the contact by it.
            const bool byMobile = uri.rfind("tel:", 0) == 0;
            out += Attr("uri", byMobile ? uri : target->uri) + Attr("user-id", seed.userId) +
                   Attr("version", seed.personalVersion) + Attr("sid", seed.sid);
            // The mobile number only to agreed contacts.
            if (entry != nullptr && entry->relation == 1) out += Attr("mobile-no", seed.mobile);
            // The portrait-crc key is skipped because the checksum is written below from
            // portraitCrc. SetPortrait puts it in the profile too, and the same attribute twice
            // would make the XML malformed.
            for (const auto& [key, value] : seed.profile) {
                if (key != "portrait-crc") out += Attr(key, value);
            }
            out += Attr("portrait-crc", std::to_string(target->portraitCrc)) + Attr("basic-service-status", "1");
        } else {
            out += Attr("uri", entry->uri) + Attr("user-id", entry->userId) + Attr("version", "1") +
                   Attr("nickname", entry->nickname) + Attr("impresa", entry->impresa);
        }
        reply.body = out + "/></results>";
        return reply;
    });

    // Every buddy gets its own status inside a 200 answer, so one bad entry does not stop the
    // others. Good entries are added or updated at once, and applications for those not yet agreed
    // are delivered after the answer.
    serve("AddBuddyV4", [this](TUserState& user, const CXmlElement& args) {
        bool tooMany = false;
        const auto buddies = Children(XmlChild(XmlChild(&args, L"contacts"), L"buddies"), L"buddy",
                                      kMaxBuddiesPerRequest, tooMany);
        if (buddies.empty()) return Refuse(400);
        TSimUser& self = *user.seed;
        TContactReply reply;
        std::string entries;
        bool changed = false;
        for (const CXmlElement* buddy : buddies) {
            const std::string uri = XmlAttr(buddy, L"uri");
            std::vector<int> groups;
            const std::string localName = XmlAttr(buddy, L"local-name").substr(0, kMaxNameBytes);
            TUserState* target = FindUserByUri(uri);
            std::string status = "200";
            if (uri.empty() || !ParseGroupIds(XmlAttr(buddy, L"buddy-lists"), groups)) {
                status = "400";
            } else if (target == nullptr) {
                status = "404";
            } else if (target == &user) {
                status = "400";
            } else if (self.contacts.size() >= kMaxListEntries) {
                status = "486";
            }
            // Each group must already exist in the user's own list. This check comes last and
            // overwrites an earlier status, so an unknown target with an unknown group is answered
            // 400, not 404.
            for (int id : groups) {
                if (std::none_of(self.groups.begin(), self.groups.end(),
                                 [id](const TSimGroup& g) { return g.id == id; })) {
                    status = "400";
                }
            }
            if (status != "200") {
                entries += "<buddy" + Attr("uri", uri) + " status-code=\"" + status + "\"/>";
                continue;
            }
            const std::string targetId = target->seed->userId;
            // A contact already in the list is updated, not added twice: its local name and groups
            // are replaced, while its relation and presence stay.
            TSimContact* contact = FindByUserId(self.contacts, targetId);
            if (contact == nullptr) {
                TSimContact added;
                added.userId = targetId;
                added.uri = target->uri;
                added.nickname = Profile(*target->seed, "nickname");
                added.impresa = Profile(*target->seed, "impresa");
                // Agreed at once when the target has the user as an agreed contact already.
                const TSimContact* back = FindByUserId(target->seed->contacts, self.userId);
                // Example: B still has A with relation 1. When A adds B, the new entry starts at 1
                // and no application is sent. In all other cases it starts at 0 and waits for an
                // answer.
                added.relation = back != nullptr && back->relation == 1 ? 1 : 0;
                added.presence = added.relation == 1 ? target->presence : 0;
                self.contacts.push_back(added);
                // Taken after the push, because growing the vector may move its entries.
                contact = &self.contacts.back();
                // A user is kept as a contact or as a chat friend, not both; AddChatFriend keeps
                // the same rule from its side.
                Erase(self.chatFriends, targetId);
            }
            contact->localName = localName;
            contact->groups = groups;
            changed = true;
            entries += "<buddy" + Attr("uri", contact->uri) + Attr("user-id", targetId) +
                       Attr("local-name", contact->localName) + Attr("buddy-lists", GroupIdsText(groups)) +
                       " status-code=\"200\" basic-service-status=\"1\" relation-status=\"" +
                       std::to_string(contact->relation) + "\" online-notify=\"" +
                       (contact->onlineNotify ? "1" : "0") + "\"" +
                       Attr("permission-values", contact->permission) + "/>";
            if (contact->relation == 0) {
                // The application: to the target now when it is signed in, else when it is.
                const bool blocked = FindByUserId(target->seed->blacklist, self.userId) != nullptr;
                auto& waiting = target->applications;
                // An earlier application from the same user is removed first, so asking again
                // replaces the text and does not use up more of the target's 100 places.
                waiting.erase(
                    std::remove_if(waiting.begin(), waiting.end(),
                                   [&](const TApplication& a) { return a.applicant == self.userId; }),
                    waiting.end());
                if (!blocked && waiting.size() < kMaxApplications) {
                    TApplication application;
                    application.applicant = self.userId;
                    application.desc = XmlAttr(buddy, L"desc").substr(0, 1024);
                    application.time = "2026-01-01 00:00:00";
                    const std::string phrase = XmlAttr(buddy, L"addbuddy-phrase-id");
                    // A missing or malformed phrase id becomes 0 and does not refuse the buddy.
                    application.phraseId = IsDecimal(phrase, 9) ? std::atoi(phrase.c_str()) : 0;
                    waiting.push_back(application);
                    // Naming the same target twice in one request queues two deliveries. The first
                    // empties the list and the second then finds nothing to send.
                    reply.after.push_back([this, target] { DeliverApplications(*target); });
                }
            }
        }
        // One step per request, however many buddies changed. If all failed, the version stays and
        // the reply repeats the current one.
        if (changed) BumpListVersion(self);
        reply.body = "<results><contacts version=\"" + XmlEscape(self.contactListVersion) + "\"><buddies>" +
                     entries + "</buddies></contacts></results>";
        return reply;
    });

    // The requester here is the user who was asked. Result 1 accepts, 0 refuses and 2 ignores. The
    // pending state lives in the applicant's contact entry for this user, so an answer can change
    // both users' lists.
    serve("HandleContactRequestV4", [this](TUserState& user, const CXmlElement& args) {
        const CXmlElement* buddy = XmlChild(XmlChild(XmlChild(&args, L"contacts"), L"buddies"), L"buddy");
        const std::string applicantId = XmlAttr(buddy, L"user-id");
        const std::string result = XmlAttr(buddy, L"result");
        if (result != "0" && result != "1" && result != "2") return Refuse(400);
        auto found = m_users.find(applicantId);
        if (applicantId.empty() || found == m_users.end()) return Refuse(404);
        TUserState& applicant = found->second;
        TSimUser& self = *user.seed;
        // This entry belongs to the applicant's list, not to the list of the user who sends the
        // request.
        TSimContact* waiting = FindByUserId(applicant.seed->contacts, self.userId);
        // Only an application that waits can be answered.
        if (waiting == nullptr || waiting->relation != 0) return Refuse(404);
        std::vector<int> groups;
        // The groups are checked before any change, so a bad group list leaves the application
        // waiting and both lists as they were.
        if (!ParseGroupIds(XmlAttr(buddy, L"buddy-lists"), groups)) return Refuse(400);
        for (int id : groups) {
            if (std::none_of(self.groups.begin(), self.groups.end(),
                             [id](const TSimGroup& g) { return g.id == id; })) {
                return Refuse(400);
            }
        }
        // Removes an application that was not delivered yet, so it is not shown after it has been
        // answered. This applies to an ignored one as well.
        user.applications.erase(
            std::remove_if(user.applications.begin(), user.applications.end(),
                           [&](const TApplication& a) { return a.applicant == applicantId; }),
            user.applications.end());
        TContactReply reply;
        // The element is left open on purpose: each branch adds its own attributes and the reply
        // text closes it with "/>".
        std::string answer = "<buddy" + Attr("user-id", applicantId) + Attr("uri", applicant.uri) +
                             " result=\"" + result + "\"";
        if (result == "2") {
            // Ignored: the application stays unanswered.
            reply.body = "<results><contacts version=\"" + XmlEscape(self.contactListVersion) +
                         "\"><buddies>" + answer + "/></buddies></contacts></results>";
            return reply;
        }
        // The three relation values: 0 waits for an answer, 1 is agreed, 2 is refused. Ignoring
        // has returned above, so the entry stays at 0 and can still be answered later.
        waiting->relation = result == "1" ? 1 : 2;
        BumpListVersion(*applicant.seed);
        // Copied now because the notice goes out later and must carry the version that belongs to
        // this change.
        const std::string applicantVersion = applicant.seed->contactListVersion;
        const std::string update = "<buddies><buddy action=\"update\"" + Attr("user-id", self.userId) +
                                   " relation-status=\"" + std::to_string(waiting->relation) +
                                   "\"/></buddies>";
        reply.after.push_back([this, &applicant, applicantVersion, update] {
            SendNotice(applicant, "SyncUserInfoV4", SyncBody(applicantVersion, update));
        });
        if (result == "1") {
            TSimContact* contact = FindByUserId(self.contacts, applicantId);
            // The accepting user may already have the applicant, for example when both applied to
            // each other. Then the existing entry is raised to agreed instead of a second one
            // being added.
            if (contact == nullptr) {
                if (self.contacts.size() >= kMaxListEntries) return Refuse(486);
                TSimContact added;
                added.userId = applicantId;
                added.uri = applicant.uri;
                added.nickname = Profile(*applicant.seed, "nickname");
                added.impresa = Profile(*applicant.seed, "impresa");
                self.contacts.push_back(added);
                contact = &self.contacts.back();
                Erase(self.chatFriends, applicantId);
            }
            contact->relation = 1;
            // The current presence is filled in directly, since the entry may be new or may have
            // been stored without it while the relation was waiting.
            contact->presence = applicant.presence;
            contact->groups = groups;
            contact->localName = XmlAttr(buddy, L"local-name").substr(0, kMaxNameBytes);
            BumpListVersion(self);
            answer += Attr("local-name", contact->localName) + Attr("buddy-lists", GroupIdsText(groups)) +
                      " relation-status=\"1\" online-notify=\"0\"";
            const std::string selfVersion = self.contactListVersion;
            const std::string add = "<buddies><buddy action=\"add\"" + Attr("user-id", applicantId) +
                                    Attr("uri", applicant.uri) + Attr("local-name", contact->localName) +
                                    Attr("buddy-lists", GroupIdsText(groups)) +
                                    " relation-status=\"1\"/></buddies>";
            // Both sides hear of the new pair, then see each other's presence.
            reply.after.push_back([this, &user, selfVersion, add] {
                SendNotice(user, "SyncUserInfoV4", SyncBody(selfVersion, add));
            });
            reply.after.push_back([this, &user, &applicant] {
                NotifyWatchers(user);
                NotifyWatchers(applicant);
            });
        } else {
            answer += " relation-status=\"2\"";
        }
        // After a refusal this is the unchanged version: only the applicant's list was altered,
        // and only its version moved.
        reply.body = "<results><contacts version=\"" + XmlEscape(self.contactListVersion) + "\"><buddies>" +
                     answer + "/></buddies></contacts></results>";
        return reply;
    });

    // Removes the contact from the requester's list only and sends no notice. The other side keeps
    // its entry, so if that one is agreed, adding the buddy again through AddBuddyV4 is agreed at
    // once without a new application.
    serve("DeleteBuddyV4", [this](TUserState& user, const CXmlElement& args) {
        const CXmlElement* buddy = XmlChild(XmlChild(XmlChild(&args, L"contacts"), L"buddies"), L"buddy");
        const std::string userId = XmlAttr(buddy, L"user-id");
        if (userId.empty()) return Refuse(400);
        if (!Erase(user.seed->contacts, userId)) return Refuse(404);
        BumpListVersion(*user.seed);
        TContactReply reply;
        reply.body = "<results><contacts version=\"" + XmlEscape(user.seed->contactListVersion) +
                     "\"><buddies><buddy" + Attr("user-id", userId) + "/></buddies></contacts></results>";
        return reply;
    });

    // Chat friends need no consent, so there is no application and no notice to the other side.
    serve("AddChatFriend", [this](TUserState& user, const CXmlElement& args) {
        const CXmlElement* entry =
            XmlChild(XmlChild(XmlChild(&args, L"contacts"), L"chat-friends"), L"chat-friend");
        const std::string uri = XmlAttr(entry, L"uri");
        TUserState* target = FindUserByUri(uri);
        if (uri.empty()) return Refuse(400);
        if (target == nullptr) return Refuse(404);
        if (target == &user) return Refuse(400);
        TSimUser& self = *user.seed;
        const std::string targetId = target->seed->userId;
        // Someone who is already a contact or chat friend is answered with 200 as if added, but
        // nothing is stored and the version does not move, so repeating the request does no harm.
        if (FindByUserId(self.contacts, targetId) == nullptr &&
            FindByUserId(self.chatFriends, targetId) == nullptr) {
            if (self.chatFriends.size() >= kMaxListEntries) return Refuse(486);
            TSimContact added;
            added.userId = targetId;
            added.uri = target->uri;
            self.chatFriends.push_back(added);
            BumpListVersion(self);
        }
        TContactReply reply;
        reply.body = "<results><contacts version=\"" + XmlEscape(self.contactListVersion) +
                     "\"><chat-friends><chat-friend" + Attr("uri", target->uri) + Attr("user-id", targetId) +
                     "/></chat-friends></contacts></results>";
        return reply;
    });

    // Looks only at the chat friends; a contact with the same user id is not found here and gives
    // 404.
    serve("DeleteChatFriendV4", [this](TUserState& user, const CXmlElement& args) {
        const CXmlElement* entry =
            XmlChild(XmlChild(XmlChild(&args, L"contacts"), L"chat-friends"), L"chat-friend");
        const std::string userId = XmlAttr(entry, L"user-id");
        if (userId.empty()) return Refuse(400);
        if (!Erase(user.seed->chatFriends, userId)) return Refuse(404);
        BumpListVersion(*user.seed);
        TContactReply reply;
        reply.body = "<results><contacts version=\"" + XmlEscape(user.seed->contactListVersion) +
                     "\"><chat-friends><chat-friend" + Attr("user-id", userId) +
                     "/></chat-friends></contacts></results>";
        return reply;
    });

    // Works in two passes: first all values are checked, then they are applied. A refusal
    // therefore never leaves the entry half changed.
    serve("SetContactInfoV4", [this](TUserState& user, const CXmlElement& args) {
        const CXmlElement* contact = XmlChild(XmlChild(&args, L"contacts"), L"contact");
        const std::string userId = XmlAttr(contact, L"user-id");
        if (userId.empty()) return Refuse(400);
        TSimUser& self = *user.seed;
        TSimContact* entry = FindByUserId(self.contacts, userId);
        // Contacts are searched first, then chat friends, so the same request edits either kind.
        if (entry == nullptr) entry = FindByUserId(self.chatFriends, userId);
        if (entry == nullptr) return Refuse(404);
        std::vector<int> groups = entry->groups;
        // An attribute that is present but empty passes with no ids and takes the entry out of all
        // its groups, while a missing one keeps them.
        if (HasAttr(contact, L"buddy-lists")) {
            if (!ParseGroupIds(XmlAttr(contact, L"buddy-lists"), groups)) return Refuse(400);
            for (int id : groups) {
                if (std::none_of(self.groups.begin(), self.groups.end(),
                                 [id](const TSimGroup& g) { return g.id == id; })) {
                    return Refuse(400);
                }
            }
        }
        const std::string notify = XmlAttr(contact, L"online-notify");
        if (HasAttr(contact, L"online-notify") && notify != "0" && notify != "1") return Refuse(400);
        const std::string tarvo = XmlAttr(contact, L"tarvo-read-version");
        if (HasAttr(contact, L"tarvo-read-version") && !IsDecimal(tarvo, 9)) return Refuse(400);
        // Only what the request names changes, and only that is echoed.
        std::string echo = Attr("user-id", userId);
        if (HasAttr(contact, L"local-name")) {
            entry->localName = XmlAttr(contact, L"local-name").substr(0, kMaxNameBytes);
            echo += Attr("local-name", entry->localName);
        }
        if (HasAttr(contact, L"online-notify")) {
            entry->onlineNotify = notify == "1";
            echo += Attr("online-notify", notify);
        }
        // This value is checked and echoed but not stored in the entry. The list version still
        // moves.
        if (HasAttr(contact, L"tarvo-read-version")) echo += Attr("tarvo-read-version", tarvo);
        if (HasAttr(contact, L"buddy-lists")) {
            entry->groups = groups;
            echo += Attr("buddy-lists", GroupIdsText(groups));
        }
        // The request calls this attribute permission, while the echo names it permission-values.
        if (HasAttr(contact, L"permission")) {
            entry->permission = XmlAttr(contact, L"permission").substr(0, kMaxNameBytes);
            echo += Attr("permission-values", entry->permission);
        }
        BumpListVersion(self);
        TContactReply reply;
        // The version attribute is called contact-list-version here, unlike the plain version in
        // the other contact replies.
        reply.body = "<results><contacts contact-list-version=\"" + XmlEscape(self.contactListVersion) +
                     "\"><contact" + echo + "/></contacts></results>";
        return reply;
    });

    // The three group requests share the path contacts, buddy-lists, buddy-list and use only the
    // first such element.
    auto groupElement = [](const CXmlElement& args) {
        return XmlChild(XmlChild(XmlChild(&args, L"contacts"), L"buddy-lists"), L"buddy-list");
    };
    // Returns null both for text that is not a number and for an unknown id. Callers test the
    // number themselves first, so that the first case is answered 400 and the second 404.
    auto findGroup = [](TSimUser& self, const std::string& idText) -> TSimGroup* {
        if (!IsDecimal(idText, 9)) return nullptr;
        const int id = std::atoi(idText.c_str());
        auto it = std::find_if(self.groups.begin(), self.groups.end(),
                               [id](const TSimGroup& g) { return g.id == id; });
        return it == self.groups.end() ? nullptr : &*it;
    };
    // Reads the version at the moment of the call, so it must come after BumpListVersion.
    auto groupReply = [](const TSimUser& self, const std::string& inner) {
        TContactReply reply;
        reply.body = "<results><contacts version=\"" + XmlEscape(self.contactListVersion) +
                     "\"><buddy-lists>" + inner + "</buddy-lists></contacts></results>";
        return reply;
    };

    serve("CreateBuddyList", [this, groupElement, groupReply](TUserState& user, const CXmlElement& args) {
        const std::string name = XmlAttr(groupElement(args), L"name");
        TSimUser& self = *user.seed;
        if (name.empty() || name.size() > kMaxNameBytes) return Refuse(400);
        if (self.groups.size() >= kMaxGroups) return Refuse(486);
        int id = 1;
        // One more than the highest id in use, starting at 1: groups 1, 2 and 5 give 6, and the
        // gap at 3 is not filled. Filling a gap could not collide either, but the maximum needs
        // just one pass.
        for (const TSimGroup& group : self.groups) id = std::max(id, group.id + 1);
        self.groups.push_back({id, name});
        BumpListVersion(self);
        return groupReply(self, "<buddy-list id=\"" + std::to_string(id) + "\"" + Attr("name", name) + "/>");
    });

    serve("SetBuddyListInfo",
          [this, groupElement, findGroup, groupReply](TUserState& user, const CXmlElement& args) {
              const CXmlElement* element = groupElement(args);
              TSimUser& self = *user.seed;
              if (!IsDecimal(XmlAttr(element, L"id"), 9)) return Refuse(400);
              TSimGroup* group = findGroup(self, XmlAttr(element, L"id"));
              const std::string name = XmlAttr(element, L"name");
              if (name.empty() || name.size() > kMaxNameBytes) return Refuse(400);
              if (group == nullptr) return Refuse(404);
              // Only the name changes. Contacts refer to groups by id, so their entries need no
              // update.
              group->name = name;
              BumpListVersion(self);
              return groupReply(
                  self, "<buddy-list id=\"" + std::to_string(group->id) + "\"" + Attr("name", name) + "/>");
          });

    // A contact stores only the group's id, so deleting a group in use would leave entries naming
    // a group that no longer exists. Such a group is refused with 403 and the client has to move
    // its contacts out first.
    serve("DeleteBuddyList",
          [this, groupElement, findGroup, groupReply](TUserState& user, const CXmlElement& args) {
              TSimUser& self = *user.seed;
              const std::string idText = XmlAttr(groupElement(args), L"id");
              if (!IsDecimal(idText, 9)) return Refuse(400);
              TSimGroup* group = findGroup(self, idText);
              if (group == nullptr) return Refuse(404);
              // Copied before the erase, since the pointer would afterwards refer to the next
              // group or past the end.
              const int id = group->id;
              // A group with members stays.
              for (const TSimContact& contact : self.contacts) {
                  if (std::find(contact.groups.begin(), contact.groups.end(), id) != contact.groups.end())
                      return Refuse(403);
              }
              // The pointer minus the start of the vector's storage gives the index, from which
              // the iterator for erase is made.
              self.groups.erase(self.groups.begin() + (group - self.groups.data()));
              BumpListVersion(self);
              return groupReply(self, "<buddy-list id=\"" + std::to_string(id) + "\"/>");
          });

    // An address that matches no user can be blocked too. It is stored with the address as sent
    // and an empty user id.
    serve("AddToBlacklist", [this](TUserState& user, const CXmlElement& args) {
        const CXmlElement* blocked =
            XmlChild(XmlChild(XmlChild(&args, L"contacts"), L"blacklist"), L"blocked");
        const std::string uri = XmlAttr(blocked, L"uri");
        if (uri.empty() || uri.size() > 256) return Refuse(400);
        TUserState* target = FindUserByUri(uri);
        if (target == &user) return Refuse(400);
        TSimUser& self = *user.seed;
        const std::string targetId = target != nullptr ? target->seed->userId : std::string();
        const std::string targetUri = target != nullptr ? target->uri : uri;
        // A known user is matched by id, so blocking the same person through another address form
        // finds the existing entry. Only an unknown address is matched by its text.
        TSimContact* entry =
            target != nullptr ? FindByUserId(self.blacklist, targetId) : FindByUri(self.blacklist, uri);
        if (entry == nullptr) {
            if (self.blacklist.size() >= kMaxListEntries) return Refuse(486);
            TSimContact added;
            added.userId = targetId;
            added.uri = targetUri;
            self.blacklist.push_back(added);
            entry = &self.blacklist.back();
        }
        // Applied to new and existing entries alike, so blocking someone again only renames the
        // entry, and a request without a local-name clears the old one.
        entry->localName = XmlAttr(blocked, L"local-name").substr(0, kMaxNameBytes);
        BumpListVersion(self);
        TContactReply reply;
        reply.body = "<results><contacts version=\"" + XmlEscape(self.contactListVersion) +
                     "\"><blacklist><blocked" + Attr("uri", entry->uri) + Attr("user-id", entry->userId) +
                     Attr("local-name", entry->localName) + "/></blacklist></contacts></results>";
        // A blocked watcher no longer sees the user.
        if (target != nullptr) {
            // NotifyWatchers skips blocked watchers, so without this last notice the target would
            // keep showing the presence it saw before. It is needed only when the target has an
            // agreed entry and a subscription and the user is not already at 0.
            TSimContact* watcherEntry = FindByUserId(target->seed->contacts, self.userId);
            if (watcherEntry != nullptr && watcherEntry->relation == 1 && target->subscribed &&
                user.presence != 0) {
                reply.after.push_back([this, target, userId = self.userId] {
                    SendNotice(*target, "PresenceV4",
                               "<events><event type=\"PresenceChanged\"><contacts><c id=\"" +
                                   XmlEscape(userId) +
                                   "\"><pr b=\"0\" d=\"\"/></c></contacts></event></events>");
                });
            }
        }
        return reply;
    });

    // The follow-up runs NotifyWatchers after the entry is gone, because its blacklist check would
    // still skip the watcher otherwise. It tells all qualifying watchers, not only the unblocked
    // one.
    serve("RemoveFromBlacklistV4", [this](TUserState& user, const CXmlElement& args) {
        const CXmlElement* blocked =
            XmlChild(XmlChild(XmlChild(&args, L"contacts"), L"blacklist"), L"blocked");
        const std::string userId = XmlAttr(blocked, L"user-id");
        if (userId.empty()) return Refuse(400);
        if (!Erase(user.seed->blacklist, userId)) return Refuse(404);
        BumpListVersion(*user.seed);
        TContactReply reply;
        reply.body = "<results><contacts version=\"" + XmlEscape(user.seed->contactListVersion) +
                     "\"><blacklist><blocked" + Attr("user-id", userId) +
                     "/></blacklist></contacts></results>";
        // The unblocked watcher sees the user again.
        reply.after.push_back([this, &user] { NotifyWatchers(user); });
        return reply;
    });

    // Checks the request and answers it; no list changes, the version stays and nothing is sent to
    // anyone.
    serve("InviteUserV4", [](TUserState&, const CXmlElement& args) {
        const CXmlElement* contacts = XmlChild(&args, L"contacts");
        const CXmlElement* contact = XmlChild(contacts, L"contact");
        const std::string uri = XmlAttr(contact, L"uri");
        const std::string email = XmlAttr(contact, L"email");
        // Only digits may follow "tel:", at most 20 of them, so a number written with a leading
        // plus does not count as a mobile address.
        const bool byMobile = uri.rfind("tel:", 0) == 0 && IsDecimal(uri.substr(4), 20);
        const bool byEmail = !email.empty() && email.size() <= 256 && email.find('@') != std::string::npos;
        // Equal flags mean neither form is valid or both are, and each case is refused: an
        // invitation names exactly one valid destination.
        if (byMobile == byEmail) return Refuse(400);
        TContactReply reply;
        reply.body = "<results><contacts><contact" + (byMobile ? Attr("uri", uri) : Attr("email", email)) +
                     " status-code=\"200\"/></contacts></results>";
        return reply;
    });

    // Accepts an optional minus and up to four digits, such as 400 or -1. A request without a
    // value is answered 200 and changes nothing.
    serve("SetPresenceV4", [this](TUserState& user, const CXmlElement& args) {
        const std::string value = XmlAttr(XmlChild(XmlChild(&args, L"presence"), L"basic"), L"value");
        const bool negative = !value.empty() && value[0] == '-';
        if (!value.empty() && !IsDecimal(negative ? value.substr(1) : value, 4)) return Refuse(400);
        TContactReply reply;
        if (!value.empty()) {
            const int presence = std::atoi(value.c_str());
            // Sending the same value again causes no notices. A new one is stored at once, and the
            // watchers hear of it after the answer.
            if (presence != user.presence) {
                user.presence = presence;
                reply.after.push_back([this, &user] { NotifyWatchers(user); });
            }
        }
        return reply;
    });
}

// ---- the portrait application ----

TUserState* CSimService::CImpl::CredentialOwner(const THttpHead& head) {
    const std::string* cookie = head.Header("Cookie");
    const std::string ssic = cookie != nullptr ? CookieValue(*cookie, "ssic") : std::string();
    // The cookie value must be present and still live. It must then also have a recorded owner who
    // is among the users; if any of these steps fails the result is null, which both portrait
    // methods answer with 401.
    if (ssic.empty() || !IsLiveCredential(ssic)) return nullptr;
    auto owner = m_credentialOwners.find(ssic);
    if (owner == m_credentialOwners.end()) return nullptr;
    auto user = m_users.find(owner->second);
    return user == m_users.end() ? nullptr : &user->second;
}

// The cookie shows only that the caller is signed in; whose portrait is sent is decided by the Uri
// field, which takes every form FindUserByUri knows.
THttpReply CSimService::CImpl::GetPortrait(const THttpHead& head) {
    // The credential travels in the Cookie header only; one in the address is not looked at.
    if (CredentialOwner(head) == nullptr) return PlainReply(401, "a live ssic cookie is expected");
    const auto query = DecodeForm(head.query);
    if (!query || query->count("Uri") == 0) {
        m_counters.httpErrors++;
        return PlainReply(400, "Uri is expected");
    }
    TUserState* target = FindUserByUri(query->at("Uri"));
    // An unknown user and a user without a portrait get the same 404, and neither counts as an
    // HTTP error.
    if (target == nullptr || target->portrait.empty()) return PlainReply(404);
    THttpReply reply;
    reply.contentType = "image/jpeg";
    reply.headers.emplace_back("X-Portrait-Crc", std::to_string(target->portraitCrc));
    reply.body = target->portrait;
    m_counters.portraitDownloads++;
    Log("portrait of user " + target->seed->userId + " sent, " + std::to_string(reply.body.size()) +
        " bytes");
    return reply;
}

// The portrait is stored for the owner of the cookie, so the request names no user. The reply body
// is the new checksum as decimal text.
THttpReply CSimService::CImpl::SetPortrait(const THttpHead& head, const std::string& body) {
    TUserState* user = CredentialOwner(head);
    if (user == nullptr) return PlainReply(401, "a live ssic cookie is expected");
    if (body.empty()) {
        m_counters.httpErrors++;
        return PlainReply(400, "an image is expected");
    }
    // Clients keep the checksum as a signed 32-bit number: it stays positive. 0 means "no portrait".
    uint32_t crc = static_cast<uint32_t>(
                       crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))) &
                   0x7FFFFFFFu;
    // The mask can turn a nonzero checksum into 0: 0x80000000 loses its only set bit. It is stored
    // as 1 then, so that the user is not taken to have no portrait.
    if (crc == 0) crc = 1;
    user->portrait = body;
    user->portraitCrc = crc;
    m_counters.portraitUploads++;
    // The checksum is kept twice, as a number in portraitCrc and as text in the profile, and both
    // must change together.
    user->seed->profile["portrait-crc"] = std::to_string(crc);
    // The personal information changed: a client with the old version gets it again.
    const std::string& v = user->seed->personalVersion;
    // Follows the same rule as BumpListVersion: "7" becomes "8", and text that is not a plain
    // number starts again at "1".
    user->seed->personalVersion =
        std::to_string((IsDecimal(v, 18) ? std::strtoull(v.c_str(), nullptr, 10) : 0) + 1);
    Log("portrait of user " + user->seed->userId + " stored, " + std::to_string(body.size()) + " bytes");
    // Called once the image, checksum and version are all stored, so anything built during the
    // notices sees the new portrait.
    NotifyWatchers(*user);
    return PlainReply(200, std::to_string(crc));
}

}  // namespace quillo::sim
