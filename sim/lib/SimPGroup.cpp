// The personal-group service: the seeded groups with their members, answered to the group commands of a
// signed-in member (group list, group information, the member's settings with its client data, member lists
// with versions, presence subscriptions with their expiry and their end, presence in groups, topics and
// recommended groups). A change of a member's settings moves the group's member-list version on. A category
// service (a web address of the navigation servers) gives the category tree, and the search finds the seeded groups
// by number or by category and keywords, a page at a time.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <utility>

#include "sim/lib/SimHttpParse.h"
#include "sim/lib/SimServiceImpl.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace quillo::sim {

namespace {

using zqprotocol::qlp::CQlpRequest;
using zqsys::xml::CXmlElement;

// How long a group-presence subscription lasts, seconds.
constexpr int kPGroupExpires = 3600;
// Bounds, in bytes, the request text that is stored or echoed back. Client data gets four times as
// much, 1024 bytes.
constexpr std::size_t kMaxPGroupText = 256;

// One template serves const and mutable groups: the decltype makes the result a pointer to a const
// member when the group is const. The pointer goes into group.members, so adding or removing a
// member can leave it dangling; null means the user is not in the group.
template <typename Group>
auto MemberOf(Group& group, const std::string& userId) -> decltype(&group.members[0]) {
    for (auto& member : group.members) {
        if (member.userId == userId) return &member;
    }
    return nullptr;
}

// Each element of that name below parent (at most 1000) with the text of its attribute.
template <typename Fn>
void EachNamedGroup(const CXmlElement* parent, const wchar_t* element, const wchar_t* attribute, Fn each) {
    // Counts only the matching elements, so text nodes and elements of other names do not use up
    // the 1000.
    int count = 0;
    // A null parent simply gives no rounds, which lets handlers pass the result of a nested
    // XmlChild without testing it first.
    for (const zqsys::xml::CXmlNode* node = parent ? parent->FirstChild() : nullptr; node && count < 1000;
         node = node->NextSibling()) {
        const CXmlElement* e = node->ToElement();
        if (!e || e->GetValue() != element) continue;
        ++count;
        // The callback gets the element as well as the attribute, for callers such as
        // PGSetPresence that read deeper into it.
        each(XmlAttr(e, attribute), e);
    }
}

// Groups a search answers per page.
constexpr std::size_t kPGroupSearchPage = 10;

// The group's number: the digits after "PG" in its URI.
std::string PGroupNumber(const std::string& uri) {
    const std::size_t start = uri.find("PG");
    if (start == std::string::npos) return {};
    std::size_t end = start + 2;
    while (end < uri.size() && uri[end] >= '0' && uri[end] <= '9') ++end;
    return uri.substr(start + 2, end - start - 2);
}

// The category tree the category service gives: two top-level categories with their children.
constexpr const char kPGroupCategories[] =
    "<results><group-category version=\"1\">"
    "<category id=\"1\" value=\"兴趣爱好\"><category id=\"11\" value=\"户外\"/><category id=\"12\" value=\"读书\"/>"
    "</category><category id=\"2\" value=\"同学同事\"><category id=\"21\" value=\"同学\"/></category>"
    "</group-category></results>";

}  // namespace

// The attributes every member and searcher reads.
std::string CSimService::CImpl::PGroupAttributesXml(const TSimPersonalGroup& group, bool portraitAddresses) {
    // Only the group's members are given the portrait addresses; search results pass false and get
    // the same attributes without them.
    const std::string web = portraitAddresses ? PGroupWebBase() : std::string();
    // The version sent is the major version times 1000 plus the minor one, so major 2 and minor 5
    // give 2005. A change of either counter therefore shows in attributes-version. The bulletin,
    // category, approval and portrait checksum come from this state, the name, introduction and
    // limit from the group itself.
    const TSimPGroupState& state = PGroupState(group);
    std::string out = "uri=\"" + XmlEscape(group.uri) + "\" status-code=\"200\" attributes-version=\"" +
                      std::to_string(state.majorVersion * 1000 + group.minorVersion) + "\" name=\"" +
                      XmlEscape(group.name) + "\" introduce=\"" + XmlEscape(group.introduce) + "\" bulletin=\"" +
                      XmlEscape(state.bulletin) + "\" category=\"" + XmlEscape(state.category) +
                      "\" current-member-count=\"" + std::to_string(group.members.size()) +
                      "\" limit-member-count=\"" + std::to_string(group.limit) +
                      "\" group-type=\"1\" join-approved-type=\"" + std::to_string(state.joinApproval) +
                      "\" searchable=\"" + (state.searchable ? "1" : "2") + "\" enable-member-invited=\"" +
                      std::to_string(state.membersMayInvite) + "\" portrait-crc=\"" +
                      std::to_string(state.portraitCrc) + "\" create-time=\"2026-1-1 8:00:00\"";
    // PGroupWebBase gives an empty base when the category address does not end in the expected
    // path; the two address attributes are then left out rather than sent without a host.
    if (!web.empty()) {
        out += " set-group-portrait-hds=\"" + XmlEscape(web + std::string(kPGroupPortraitUploadPath)) +
               "\" get-group-portrait-hds=\"" + XmlEscape(web + std::string(kPGroupPortraitPath)) + "\"";
    }
    return out;
}

// Finds a group for one of its members. An unknown URI and a group the user does not belong to
// both give null, so callers answer both alike. Handlers that must reach a group from outside,
// such as applying to join, use groupByUri instead. The pointer goes into m_seed.personalGroups
// and is meant for use within one request, as creating or dissolving a group changes that
// container.
TSimPersonalGroup* CSimService::CImpl::FindPersonalGroup(const std::string& uri, const std::string& userId) {
    for (TSimPersonalGroup& group : m_seed.personalGroups) {
        if (group.uri == uri) return MemberOf(group, userId) ? &group : nullptr;
    }
    return nullptr;
}

// Builds the member record used both in the member list and in the presence notices, so the two
// have the same shape.
std::string CSimService::CImpl::PGroupMemberXml(const TSimPGroupMember& member) {
    // A member may have no user record behind it; its user id then stands in for the URI and its
    // state is 0.
    TUserState* user = FindUser(member.userId);
    const std::string uri = user ? user->uri : member.userId;
    // 400 needs both a registration and a presence above 1. A registered user whose presence is 1
    // or lower is shown with 0, like one who is signed out.
    const int state = user && user->registered && user->presence > 1 ? 400 : 0;
    // The first nickname is the one the member uses in this group, the second the one from the
    // user's own profile, empty when there is none.
    return "<member uri=\"" + XmlEscape(uri) + "\" user-id=\"" + XmlEscape(member.userId) + "\" nickname=\"" +
           XmlEscape(member.nickname) + "\" ovtnickname=\"" +
           XmlEscape(user && user->seed->profile.count("nickname") ? user->seed->profile.at("nickname") : "") +
           "\" identity=\"" + std::to_string(member.identity) + "\" t6svcid=\"1\" isblocked=\"0\" state=\"" +
           std::to_string(state) + "\" />";
}

// Fills m_qlpHandlers with the group commands and then calls the three other registration methods.
// The handlers keep a copy of what they capture, since they run long after this method has
// returned.
void CSimService::CImpl::RegisterPGroupHandlers() {
    // Every command needs a registered user and a body that parses; handler gets both.
    auto command = [this](auto handler) {
        // The handler is captured by value, so each registered command owns its own copy.
        return [this, handler](CQlpLink& link, const CQlpRequest& request) {
            TUserState* user = RegisteredUser(link);
            if (user == nullptr) {
                Answer(link, request, 403, "Forbidden");
                return;
            }
            auto document = request.GetXmlDocument();
            // An empty body is let through, because commands such as PGGetGroupList need no
            // arguments; only a body that is present and does not parse is refused. Handlers must
            // therefore expect args to be null.
            if (!document && !request.body.empty()) {
                Answer(link, request, 400, "Bad Request");
                return;
            }
            // args points into document, which lives until this call returns, so a handler must
            // not keep the pointer.
            handler(link, request, *user, XmlChild(document.get(), L"args"));
        };
    };

    // Answers the groups in the order they are held, with the user's own role in each.
    // PGroupListVersion walks the same groups in the same order, so the version belongs to exactly
    // this list.
    m_qlpHandlers[{"S", "PGGetGroupList"}] = command([this](CQlpLink& link, const CQlpRequest& request,
                                                            TUserState& user, const CXmlElement*) {
        std::string list;
        for (TSimPersonalGroup& group : m_seed.personalGroups) {
            if (const TSimPGroupMember* member = MemberOf(group, user.seed->userId)) {
                list += "<group uri=\"" + XmlEscape(group.uri) + "\" identity=\"" + std::to_string(member->identity) +
                        "\" />";
            }
        }
        // The version follows the user's memberships.
        Answer(link, request, 200, "OK", {},
               "<results><group-list version=\"" + PGroupListVersion(user.seed->userId) + "\">" + list +
                   "</group-list></results>");
    });

    m_qlpHandlers[{"S", "PGGetGroupInfo"}] = command([this](CQlpLink& link, const CQlpRequest& request,
                                                            TUserState& user, const CXmlElement* args) {
        std::string body = "<results><groups>";
        EachNamedGroup(XmlChild(args, L"groups"), L"group", L"uri", [&](const std::string& uri, const CXmlElement*) {
            // A group the user is not in is answered with 404 in its own element; the command as a
            // whole still answers 200, so one bad URI does not spoil the rest.
            TSimPersonalGroup* group = FindPersonalGroup(uri, user.seed->userId);
            if (!group) {
                // The URI comes from the client and matched nothing, so it is cut before it is
                // echoed.
                body += "<group uri=\"" + XmlEscape(uri.substr(0, kMaxPGroupText)) + "\" status-code=\"404\" />";
                return;
            }
            body += "<group " + PGroupAttributesXml(*group, true) + " />";
        });
        Answer(link, request, 200, "OK", {}, body + "</groups></results>");
    });

    // Shared by PGGetPersonalInfo and PGUpdatePersonalInfo, so a client reads its settings in the
    // same form after a change as after a query.
    auto personalXml = [](const TSimPersonalGroup& group, const TSimPGroupMember& member) {
        return "<personal-property group-uri=\"" + XmlEscape(group.uri) + "\" status-code=\"200\" group-nickname=\"" +
               XmlEscape(member.nickname) + "\" sms-recv-policy=\"" + std::to_string(member.smsPolicy) +
               "\" msg-recv-policy=\"" + std::to_string(member.msgPolicy) + "\" client-data=\"" +
               XmlEscape(member.clientData) + "\" />";
    };

    m_qlpHandlers[{"S", "PGGetPersonalInfo"}] = command([this, personalXml](CQlpLink& link, const CQlpRequest& request,
                                                                           TUserState& user, const CXmlElement* args) {
        std::string body = "<results><personal-properties>";
        EachNamedGroup(XmlChild(args, L"personal-properties"), L"personal-property", L"group-uri",
                       [&](const std::string& uri, const CXmlElement*) {
                           TSimPersonalGroup* group = FindPersonalGroup(uri, user.seed->userId);
                           // FindPersonalGroup returns a group only when the user is a member, so
                           // MemberOf cannot give null here. Other groups are left out of the
                           // answer, without a 404 entry.
                           if (group) body += personalXml(*group, *MemberOf(*group, user.seed->userId));
                       });
        Answer(link, request, 200, "OK", {}, body + "</personal-properties></results>");
    });

    m_qlpHandlers[{"S", "PGUpdatePersonalInfo"}] = command([this, personalXml](CQlpLink& link, const CQlpRequest& request,
                                                                              TUserState& user, const CXmlElement* args) {
        // Takes a single property, so one command changes the settings of one group.
        const CXmlElement* property = XmlChild(XmlChild(args, L"personal-properties"), L"personal-property");
        TSimPersonalGroup* group = property ? FindPersonalGroup(XmlAttr(property, L"group-uri"), user.seed->userId) : nullptr;
        // The refusal sits in the status-code of the property, while the command itself is
        // answered with 200.
        if (!group) {
            Answer(link, request, 200, "OK", {},
                   "<results><personal-properties><personal-property group-uri=\"" +
                       XmlEscape(XmlAttr(property, L"group-uri").substr(0, kMaxPGroupText)) +
                       "\" status-code=\"404\" /></personal-properties></results>");
            return;
        }
        TSimPGroupMember& member = *MemberOf(*group, user.seed->userId);
        // The four settings are replaced together: an attribute missing from the request does not
        // keep its former value.
        member.nickname = XmlAttr(property, L"group-nickname").substr(0, kMaxPGroupText);
        // "2" is the only text that gives policy 2; everything else falls back to 1.
        member.smsPolicy = XmlAttr(property, L"sms-recv-policy") == "2" ? 2 : 1;
        // atoi gives 0 for text that does not start with a number.
        member.msgPolicy = std::atoi(XmlAttr(property, L"msg-recv-policy").c_str());
        member.clientData = XmlAttr(property, L"client-data").substr(0, 4 * kMaxPGroupText);
        // The member list changed for everyone in the group.
        ++group->minorVersion;
        // The answer is built from the stored member, so the client sees its texts as they were
        // cut and the SMS policy as it was normalised.
        Answer(link, request, 200, "OK", {},
               "<results><personal-properties>" + personalXml(*group, member) + "</personal-properties></results>");
    });

    m_qlpHandlers[{"S", "PGGetGroupMembers"}] = command([this](CQlpLink& link, const CQlpRequest& request,
                                                               TUserState& user, const CXmlElement* args) {
        const CXmlElement* element = XmlChild(XmlChild(args, L"groups"), L"group");
        TSimPersonalGroup* group = element ? FindPersonalGroup(XmlAttr(element, L"uri"), user.seed->userId) : nullptr;
        if (!group) {
            Answer(link, request, 404, "Not Found");
            return;
        }
        // The major version moves when someone joins, leaves or is removed; the minor one when
        // settings, roles, group information or the portrait change. A client needs both to know
        // whether its list is current.
        const std::string major = std::to_string(PGroupState(*group).majorVersion);
        const std::string minor = std::to_string(group->minorVersion);
        // The versions and the member count are sent in either case, so a client that is up to
        // date gets a group element with nothing inside.
        std::string body = "<results><groups><group uri=\"" + XmlEscape(group->uri) +
                           "\" member-list-major-version=\"" + major + "\" member-list-minor-version=\"" + minor +
                           "\" current-member-count=\"" + std::to_string(group->members.size()) + "\">";
        // A client that holds these versions gets no member records.
        if (XmlAttr(element, L"member-list-major-version") != major ||
            XmlAttr(element, L"member-list-minor-version") != minor) {
            // There is no list of differences: a client holding 1 and 2 while the group is at 1
            // and 3 gets every member again. The versions are compared as text, so a missing one
            // counts as different.
            for (const TSimPGroupMember& member : group->members) body += PGroupMemberXml(member);
        }
        Answer(link, request, 200, "OK", {}, body + "</group></groups></results>");
    });

    // Registered without the command wrapper, because it also reads the expiry header. It only
    // answers and records no subscription.
    m_qlpHandlers[{"SUB", "PGPresence"}] = [this](CQlpLink& link, const CQlpRequest& request) {
        TUserState* user = RegisteredUser(link);
        if (user == nullptr) {
            Answer(link, request, 403, "Forbidden");
            return;
        }
        auto document = request.GetXmlDocument();
        const auto expires = request.GetExpiresHeader();
        // Only an expiry of exactly 0 ends the subscription; a request without the header counts
        // as a new or renewed one.
        const bool ending = expires && expires->seconds == 0;
        std::string body = "<results><subscription><groups>";
        EachNamedGroup(XmlChild(XmlChild(XmlChild(document.get(), L"args"), L"subscription"), L"groups"), L"group",
                       L"uri", [&](const std::string& uri, const CXmlElement*) {
                           // Each group is judged by membership alone, and one that fails does not
                           // affect the status of the others.
                           const bool held = FindPersonalGroup(uri, user->seed->userId) != nullptr;
                           body += "<group uri=\"" + XmlEscape(uri.substr(0, kMaxPGroupText)) + "\" status-code=\"" +
                                   (held ? "200" : "404") + "\" />";
                       });
        // The lifetime answered is 0 for an ending and 3600 otherwise, whatever number the client
        // asked for.
        Answer(link, request, 200, "OK", {{"X", std::to_string(ending ? 0 : kPGroupExpires)}},
               body + "</groups></subscription></results>");
    };

    m_qlpHandlers[{"S", "PGSetPresence"}] = command([this](CQlpLink& link, const CQlpRequest& request,
                                                           TUserState& user, const CXmlElement* args) {
        std::string body = "<results><groups>";
        EachNamedGroup(XmlChild(args, L"groups"), L"group", L"uri", [&](const std::string& uri, const CXmlElement* e) {
            // Groups the user is not in are passed over and do not appear in the answer.
            if (!FindPersonalGroup(uri, user.seed->userId)) return;
            // The value is read from presence/basic inside the group element and echoed, cut to 16
            // bytes; nothing is stored.
            const std::string value = XmlAttr(XmlChild(XmlChild(e, L"presence"), L"basic"), L"value");
            body += "<group uri=\"" + XmlEscape(uri) + "\"><presence><basic value=\"" +
                    XmlEscape(value.substr(0, 16)) + "\" client-type=\"PC\" /></presence></group>";
        });
        Answer(link, request, 200, "OK", {}, body + "</groups></results>");
    });

    // Only the checks of the wrapper apply; the answer has no body.
    m_qlpHandlers[{"S", "PGGetGroupTopic"}] = command(
        [this](CQlpLink& link, const CQlpRequest& request, TUserState&, const CXmlElement*) {
            Answer(link, request, 200, "OK");
        });

    // Recommended: the seeded groups the user is not a member of.
    m_qlpHandlers[{"S", "PGGetRecommendGroup"}] = command([this](CQlpLink& link, const CQlpRequest& request,
                                                                 TUserState& user, const CXmlElement*) {
        std::string body = "<results><group-list>";
        for (const TSimPersonalGroup& group : m_seed.personalGroups) {
            // The group is const in this loop, so MemberOf gives a pointer to a const member, used
            // here only as a test.
            if (MemberOf(group, user.seed->userId)) continue;
            body += "<group uri=\"" + XmlEscape(group.uri) + "\" name=\"" + XmlEscape(group.name) + "\" introduce=\"" +
                    XmlEscape(group.introduce) + "\" current-member-count=\"" + std::to_string(group.members.size()) +
                    "\" limit-member-count=\"" + std::to_string(group.limit) + "\" />";
        }
        Answer(link, request, 200, "OK", {}, body + "</group-list></results>");
    });
    // This call wraps whatever handlers m_qlpHandlers already holds under its keys. Handlers meant
    // to serve requests that do not go to a group must be registered before it; one registered
    // later under the same key would replace the group handling.
    RegisterPGroupChatHandlers();
    RegisterPGroupSearchHandlers();
    RegisterPGroupAdminHandlers();
}

void CSimService::CImpl::RegisterPGroupSearchHandlers() {
    // The same path constant is what PGroupWebBase cuts off the category address to find the base
    // for the portrait addresses, so the address and this registration must agree.
    m_webHandlers[std::string(kPGroupCategoryPath)] = [](ESimListener, const THttpHead& head, const std::string&) {
        if (head.method != "GET") return PlainReply(405);
        const auto query = DecodeForm(head.query);
        // The path alone is not enough: a query that cannot be decoded, or one with another T,
        // gets 400.
        if (!query || !query->count("T") || query->at("T") != "PGCategory") return PlainReply(400, "T=PGCategory expected");
        THttpReply reply;
        reply.body = kPGroupCategories;
        return reply;
    };

    // By number ("sid") or by condition: every keyword (separated by blanks) in the name or introduction, the
    // category, pages of kPGroupSearchPage from page 1.
    m_qlpHandlers[{"S", "PGSearchGroup"}] = [this](CQlpLink& link, const CQlpRequest& request) {
        if (RegisteredUser(link) == nullptr) {
            Answer(link, request, 403, "Forbidden");
            return;
        }
        auto document = request.GetXmlDocument();
        const CXmlElement* args = XmlChild(document.get(), L"args");
        const CXmlElement* byNumber = XmlChild(args, L"group");
        const CXmlElement* condition = XmlChild(args, L"condition");
        // At least one of the two ways to search must be present. When both are, the loop below
        // looks at the number only.
        if (!byNumber && !condition) {
            Answer(link, request, 400, "Bad Request");
            return;
        }
        std::vector<const TSimPersonalGroup*> found;
        for (const TSimPersonalGroup& group : m_seed.personalGroups) {
            if (byNumber) {
                // The number is compared as text, so "07001" does not find PG7001. This branch
                // comes before the searchable test: a group hidden from searches by condition can
                // still be found by its number.
                if (PGroupNumber(group.uri) == XmlAttr(byNumber, L"sid")) found.push_back(&group);
                continue;
            }
            if (!PGroupState(group).searchable) continue;
            // An empty category places no limit; otherwise it must equal the group's category
            // exactly.
            const std::string category = XmlAttr(condition, L"category");
            if (!category.empty() && category != PGroupState(group).category) continue;
            const std::string keywords = XmlAttr(condition, L"keywords").substr(0, kMaxPGroupText);
            bool all = true;
            std::size_t at = 0;
            // Takes one word per round: "book club" gives "book" from 0 to 4, then "club" from 5
            // to 9, and at becomes 10, which ends the loop. Without keywords the loop does not run
            // and the group matches.
            while (all && at < keywords.size()) {
                std::size_t end = keywords.find(' ', at);
                if (end == std::string::npos) end = keywords.size();
                const std::string word = keywords.substr(at, end - at);
                // Words may be spread over both texts, one in the name and another in the
                // introduction. Two blanks in a row give an empty word, which is ignored. Upper
                // and lower case differ.
                if (!word.empty() && group.name.find(word) == std::string::npos &&
                    group.introduce.find(word) == std::string::npos) {
                    all = false;
                }
                at = end + 1;
            }
            if (all) found.push_back(&group);
        }
        // A page number that is no number reads as 0 and is raised to 1, as is a negative one, so
        // the subtraction below cannot go under zero.
        const int page = std::max(1, std::atoi(XmlAttr(condition, L"page-no").c_str()));
        // group-count is the number of all matches, not of those on this page, so a client can
        // work out how many pages there are.
        std::string body = "<results><groups page-size=\"" + std::to_string(kPGroupSearchPage) + "\" group-count=\"" +
                           std::to_string(found.size()) + "\">";
        // Page 3 starts at index 20 and ends before 30. A page beyond the last match gives an
        // empty list with the full count.
        const std::size_t first = static_cast<std::size_t>(page - 1) * kPGroupSearchPage;
        for (std::size_t i = first; i < found.size() && i < first + kPGroupSearchPage; ++i) {
            body += "<group " + PGroupAttributesXml(*found[i], false) + " />";
        }
        Answer(link, request, 200, "OK", {}, body + "</groups></results>");
    };
}

void CSimService::CImpl::RegisterPGroupChatHandlers() {
    // Each handler takes requests whose To names a seeded group; others reach the handler it replaced.
    auto onGroup = [this](const std::pair<std::string, std::string>& key, auto handler) {
        // The earlier handler is copied out before its entry is overwritten below; when there was
        // none, before stays empty and is tested at each call.
        QlpHandler before = m_qlpHandlers.count(key) ? m_qlpHandlers[key] : QlpHandler();
        m_qlpHandlers[key] = [this, before, handler](CQlpLink& link, const CQlpRequest& request) {
            std::string to = RawHeader(request, L"T");
            // The header may hold the URI in angle brackets; they are taken off so that it can be
            // compared with the plain group URI.
            if (to.size() >= 2 && to.front() == '<' && to.back() == '>') to = to.substr(1, to.size() - 2);
            TSimPersonalGroup* group = nullptr;
            for (TSimPersonalGroup& g : m_seed.personalGroups) {
                if (g.uri == to) group = &g;
            }
            // Requests that are not for a group go on unchanged, before any check of the sender.
            // When there is nobody to take them they get 501, except an "A", which must not be
            // answered.
            if (group == nullptr) {
                if (before) return before(link, request);
                if (request.GetMethod() != L"A") Answer(link, request, 501, "Not Implemented");
                return;
            }
            TUserState* user = RegisteredUser(link);
            // Membership is looked up at each request, so someone who was removed can no longer
            // speak in the group, even with an open session.
            if (user == nullptr || !MemberOf(*group, user->seed->userId)) {
                if (request.GetMethod() != L"A") Answer(link, request, 403, "Forbidden");
                return;
            }
            handler(link, request, *group, *user);
        };
    };

    onGroup({"I", ""}, [this](CQlpLink& link, const CQlpRequest& request, TSimPersonalGroup& group, TUserState& user) {
        // There is one session per group and user: a second "I" overwrites the first, which is how
        // a member moves the conversation to a new link.
        TPGroupSession& session = m_pgroupSessions[{group.uri, user.seed->userId}];
        // The session holds the link weakly, as the lock() in the "M" handler shows, so it does
        // not keep a closed connection alive.
        session.link = link.shared_from_this();
        // Kept because each message forwarded to this member has to carry the identifier of the
        // conversation the member opened.
        session.callId = RawHeader(request, L"I").substr(0, kMaxPGroupText);
        session.cseq = 0;
        Answer(link, request, 200, "OK", {{"K", "text/html-fragment"}, {"K", "multiparty"}});
    });
    // ACK gets no answer.
    onGroup({"A", ""}, [](CQlpLink&, const CQlpRequest&, TSimPersonalGroup&, TUserState&) {});
    onGroup({"B", ""}, [this](CQlpLink& link, const CQlpRequest& request, TSimPersonalGroup& group, TUserState& user) {
        // Ends the conversation only; the user stays a member of the group. Erasing a session that
        // does not exist does nothing, so a repeated "B" is answered the same way.
        m_pgroupSessions.erase({group.uri, user.seed->userId});
        Answer(link, request, 200, "OK");
    });
    // A group message goes to every other member whose current link joined the group's conversation, from the
    // group with the sender in SO.
    onGroup({"M", ""}, [this](CQlpLink& link, const CQlpRequest& request, TSimPersonalGroup& group, TUserState& user) {
        // The sender is answered first and whatever happens below: members who cannot be reached
        // are passed over without an error.
        Answer(link, request, 200, "OK", {{"XI", RandomHex(16, false)}});
        // Converted once for all receivers. The length sent below must count UTF-8 bytes: "你好" is
        // two characters but six bytes.
        const std::string body = zqsys::WideToUtf8(request.body);
        for (const TSimPGroupMember& member : group.members) {
            if (member.userId == user.seed->userId) continue;
            auto session = m_pgroupSessions.find({group.uri, member.userId});
            TUserState* to = FindUser(member.userId);
            // A member without a conversation, without a user record or signed out gets nothing,
            // and the message is not kept for later.
            if (session == m_pgroupSessions.end() || to == nullptr || !to->registered) continue;
            auto target = session->second.link.lock();
            // A session opened on an earlier link does not count after the member signed in again;
            // the member has to open the conversation anew to get messages.
            if (!target || target != to->link.lock()) continue;
            // The sequence number belongs to the receiver's own session and is raised before use,
            // so the first message after an "I" carries 1.
            std::string text = "M " + to->uri + " QLP/4.0\r\nF: " + group.uri + "\r\nI: " + session->second.callId +
                               "\r\nQ: " + std::to_string(++session->second.cseq) + " M\r\nSO: " + user.uri + "\r\n";
            // The sender's content headers are copied as they are, so receivers read the body in
            // the form the sender declared.
            for (const auto& header : request.GetHeaders(L"C")) text += header->ToUtf8String() + "\r\n";
            if (!body.empty()) text += "L: " + std::to_string(body.size()) + "\r\n";
            // The blank line ends the headers and is sent for an empty body too.
            SendQlp(*target, text + "\r\n" + body);
        }
    });
}

}  // namespace quillo::sim
