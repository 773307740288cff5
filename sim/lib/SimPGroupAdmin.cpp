// The personal-group service beyond the seeded memberships: applying to join (joining at once, refused or waiting
// for an administrator), withdrawing an application, leaving, creating a group, inviting users and answering
// invitations, answering applications, changing roles and settings, removing members and dissolving groups. Every
// change is pushed as a "PGGroup" notice to the members (and the user concerned) who are online. Group portraits
// are kept and served through the web half.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sim/lib/SimHttpParse.h"
#include "sim/lib/SimServiceImpl.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace quillo::sim {

namespace {

using zqprotocol::qlp::CQlpRequest;
using zqsys::xml::CXmlElement;

// Attr cuts each attribute to this many bytes, so it is also the limit for the names,
// introductions, bulletins and nicknames stored here. A longer URI is cut as well and then matches
// no group of its full length.
constexpr std::size_t kMaxText = 256;
// Groups a user may create, and invitees of one invitation.
constexpr std::size_t kMaxGroups = 1000;
// Counts the user elements of one invitation; those after the hundredth are neither invited nor
// answered.
constexpr int kMaxInvitees = 100;

// The pointer goes into group.members. Adding or erasing a member may move the elements, so
// handlers copy what they still need before they do so.
TSimPGroupMember* Member(TSimPersonalGroup& group, const std::string& userId) {
    for (TSimPGroupMember& member : group.members) {
        if (member.userId == userId) return &member;
    }
    return nullptr;
}

// Identity 1 is the owner, 2 an administrator and 3 an ordinary member. A user outside the group
// is no administrator either.
bool IsAdmin(TSimPersonalGroup& group, const std::string& userId) {
    const TSimPGroupMember* member = Member(group, userId);
    return member && (member->identity == 1 || member->identity == 2);
}

std::string Attr(const CXmlElement* e, const wchar_t* name) { return XmlAttr(e, name).substr(0, kMaxText); }

// Removes the user's open application; whether there was one.
bool DropApplicant(TSimPGroupState& state, const std::string& userId) {
    // The size is compared before and after, which tells callers whether an application was open
    // without a second search.
    const auto before = state.applicants.size();
    state.applicants.erase(std::remove_if(state.applicants.begin(), state.applicants.end(),
                                          [&](const TSimPGroupApplicant& a) { return a.userId == userId; }),
                           state.applicants.end());
    return state.applicants.size() != before;
}

// Starts with a blank, so calls can be strung together straight after an element name. Only the
// value is escaped; the name must be a literal that needs no escaping.
std::string Quoted(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + XmlEscape(value) + "\"";
}

}  // namespace

std::string CSimService::CImpl::PGroupWebBase() {
    // The portraits are served from the same web half as the category tree, so their base is the
    // category address without its path.
    const std::string category = ServerAddress("group-category");
    const std::string_view path = kPGroupCategoryPath;
    // The size test must come first: with an address shorter than the path the subtraction would
    // wrap round, as sizes are unsigned.
    if (category.size() < path.size() || category.compare(category.size() - path.size(), path.size(), path) != 0) {
        return {};
    }
    return category.substr(0, category.size() - path.size());
}

// Derives the version from the memberships themselves, so no counter has to be kept up to date
// when a user joins, leaves or changes role.
std::string CSimService::CImpl::PGroupListVersion(const std::string& userId) {
    std::string memberships;
    // Each membership adds the URI, "#", the identity and ";", so a changed role alters the text
    // just as a new group does.
    for (TSimPersonalGroup& group : m_seed.personalGroups) {
        if (const TSimPGroupMember* member = Member(group, userId)) {
            memberships += group.uri + "#" + std::to_string(member->identity) + ";";
        }
    }
    // The remainder plus one keeps the version between 1 and 1000000007, so it is never 0.
    // std::hash promises equal results only within one run of the program, so versions must not be
    // compared across restarts.
    return std::to_string(std::hash<std::string>()(memberships) % 1000000007u + 1);
}

// Both type and element are put into the notice as they are, so the caller has to pass finished
// XML with its values already escaped, as Quoted does.
void CSimService::CImpl::NotifyPGroupUser(const std::string& userId, const std::string& type,
                                          const std::string& element) {
    TUserState* user = FindUser(userId);
    // A user id without a user record is passed over silently.
    if (user) SendNotice(*user, "PGGroup", "<events><event type=\"" + type + "\">" + element + "</event></events>");
}

void CSimService::CImpl::NotifyPGroupMembers(const TSimPersonalGroup& group, const std::string& type,
                                             const std::string& element, const std::string& skip) {
    // Goes by the member list as it is now: whoever was just removed gets nothing from here,
    // whoever was just added does. Callers change the list first and tell a removed user
    // separately.
    for (const TSimPGroupMember& member : group.members) {
        if (member.userId != skip) NotifyPGroupUser(member.userId, type, element);
    }
}

// Tells the other members of each of the user's groups about the user's present state. The user is
// left out, and someone who shares two groups with the user gets one notice for each.
void CSimService::CImpl::NotifyPGroupPresence(const TUserState& user) {
    for (TSimPersonalGroup& group : m_seed.personalGroups) {
        if (const TSimPGroupMember* member = Member(group, user.seed->userId)) {
            NotifyPGroupMembers(group, "PresenceChanged",
                                "<group" + Quoted("uri", group.uri) + ">" + PGroupMemberXml(*member) + "</group>",
                                user.seed->userId);
        }
    }
}

void CSimService::CImpl::RegisterPGroupAdminHandlers() {
    // Each command needs a registered user and a body with args.
    auto command = [this](const char* name, auto handler) {
        // The command name becomes part of the key, and the handler is copied into the entry
        // because it runs after this method has ended.
        m_qlpHandlers[{"S", name}] = [this, handler](CQlpLink& link, const CQlpRequest& request) {
            TUserState* user = RegisteredUser(link);
            if (user == nullptr) {
                Answer(link, request, 403, "Forbidden");
                return;
            }
            auto document = request.GetXmlDocument();
            const CXmlElement* args = XmlChild(document.get(), L"args");
            // Stricter than the wrapper in RegisterPGroupHandlers: an empty body is refused here
            // too, since each of these commands needs arguments. Handlers may rely on args not
            // being null.
            if (args == nullptr) {
                Answer(link, request, 400, "Bad Request");
                return;
            }
            handler(link, request, *user, args);
        };
    };
    // Looks at the URI only and not at membership, because applicants and invited users must find
    // groups they are not in. Each handler has to check the user's role itself.
    auto groupByUri = [this](const std::string& uri) -> TSimPersonalGroup* {
        for (TSimPersonalGroup& group : m_seed.personalGroups) {
            if (group.uri == uri) return &group;
        }
        return nullptr;
    };
    // The member joins: the major version moves and the members (the newcomer too) are told.
    auto join = [this](TSimPersonalGroup& group, TUserState& user, const std::string& nickname) {
        // The identity is left at the default of TSimPGroupMember, while the notice below says 3,
        // so the two have to agree.
        TSimPGroupMember member;
        member.userId = user.seed->userId;
        member.nickname = nickname;
        // This may move the members in memory, so a TSimPGroupMember pointer taken before join
        // must not be used after it.
        group.members.push_back(member);
        // Raised before the notice is built, so the members are told the version that already
        // includes the newcomer.
        ++PGroupState(group).majorVersion;
        NotifyPGroupMembers(group, "JoinGroup",
                            "<group" + Quoted("uri", group.uri) + Quoted("name", group.name) +
                                Quoted("member-uri", user.uri) + Quoted("member-nickname", nickname) +
                                Quoted("member-list-major-version", std::to_string(PGroupState(group).majorVersion)) +
                                " identity=\"3\" />");
    };

    // The outcome depends on joinApproval: 1 joins at once, 2 refuses, and 3 leaves the
    // application waiting for an administrator.
    command("PGApplyGroup", [this, groupByUri, join](CQlpLink& link, const CQlpRequest& request, TUserState& user,
                                                     const CXmlElement* args) {
        const CXmlElement* e = XmlChild(args, L"group");
        TSimPersonalGroup* group = e ? groupByUri(Attr(e, L"uri")) : nullptr;
        if (!group) {
            Answer(link, request, 404, "Not Found");
            return;
        }
        // The outcome is in the status value rather than in the code: "1" for a member, "2" for
        // refused, "0" for waiting. Someone who was already a member is told apart from a new one
        // by code 202.
        auto answer = [&](int code, const std::string& status) {
            Answer(link, request, code, "OK", {},
                   "<result><status-code value=\"" + status + "\" /><group" + Quoted("uri", group->uri) + " /></result>");
        };
        if (Member(*group, user.seed->userId)) {
            answer(202, "1");
            return;
        }
        if (PGroupState(*group).joinApproval == 2) {
            answer(200, "2");
            return;
        }
        if (PGroupState(*group).joinApproval == 1) {
            // Answered before joining, so the applicant has the result of the command before the
            // JoinGroup notice, which goes to the newcomer as well.
            answer(200, "1");
            join(*group, user, Attr(e, L"nickname"));
            return;
        }
        const std::string note = Attr(e, L"desc");
        // The former application is dropped first, so a user has at most one open in a group and a
        // repeated one replaces the note.
        DropApplicant(PGroupState(*group), user.seed->userId);
        PGroupState(*group).applicants.push_back({user.seed->userId, note});
        answer(200, "0");
        const std::string element = "<group" + Quoted("uri", group->uri) + "><user" + Quoted("uri", user.uri) +
                                    Quoted("nickname", Attr(e, L"nickname")) + Quoted("note", note) + " /></group>";
        // Only the owner and the administrators are told, as only they can answer with
        // PGHandleApplication.
        for (const TSimPGroupMember& member : group->members) {
            if (member.identity == 1 || member.identity == 2) NotifyPGroupUser(member.userId, "ApplyGroup", element);
        }
    });

    command("PGCancelApplication", [this, groupByUri](CQlpLink& link, const CQlpRequest& request, TUserState& user,
                                                      const CXmlElement* args) {
        const std::string uri = Attr(XmlChild(XmlChild(args, L"applications"), L"application"), L"group-uri");
        TSimPersonalGroup* group = groupByUri(uri);
        bool found = false;
        // An unknown group and a group without an open application of this user both end in status
        // 404 for the application.
        if (group) {
            found = DropApplicant(PGroupState(*group), user.seed->userId);
        }
        Answer(link, request, 200, "OK", {},
               "<results><applications><application" + Quoted("group-uri", uri) + " status-code=\"" +
                   (found ? "200" : "404") + "\" /></applications></results>");
    });

    command("PGQuitGroup", [this, groupByUri](CQlpLink& link, const CQlpRequest& request, TUserState& user,
                                              const CXmlElement* args) {
        TSimPersonalGroup* group = groupByUri(Attr(XmlChild(args, L"group"), L"uri"));
        // One pointer covers both failures: null means no such group or no membership and gives
        // 404, while the owner gets 403.
        TSimPGroupMember* member = group ? Member(*group, user.seed->userId) : nullptr;
        // The owner dissolves the group instead.
        if (!member || member->identity == 1) {
            Answer(link, request, member ? 403 : 404, member ? "Forbidden" : "Not Found");
            return;
        }
        // Copied before the erase, because the notice still needs them and member no longer points
        // to this user afterwards.
        const std::string nickname = member->nickname;
        const int identity = member->identity;
        // Turns the pointer into a position: for the third member the difference is 2, and begin()
        // + 2 is erased.
        group->members.erase(group->members.begin() + (member - group->members.data()));
        ++PGroupState(*group).majorVersion;
        Answer(link, request, 200, "OK", {}, "<results><group" + Quoted("uri", group->uri) + " /></results>");
        // The user is already off the list, so only those who remain get this notice; the leaver
        // learns of it from the answer.
        NotifyPGroupMembers(*group, "ExitGroup",
                            "<group" + Quoted("uri", group->uri) + Quoted("exit-member-uri", user.uri) +
                                Quoted("member-list-major-version", std::to_string(PGroupState(*group).majorVersion)) +
                                Quoted("exit-member-identity", std::to_string(identity)) +
                                Quoted("exit-member-nickname", nickname) + " />");
    });

    command("PGCreateGroup", [this](CQlpLink& link, const CQlpRequest& request, TUserState& user,
                                    const CXmlElement* args) {
        const CXmlElement* e = XmlChild(args, L"group");
        // The limit is compared with the number of all groups, the seeded ones and those of other
        // users included, not with those this user created.
        if (!e || Attr(e, L"name").empty() || m_seed.personalGroups.size() >= kMaxGroups) {
            // A request without a group element gets 400; a missing name or a full service gets
            // 403.
            Answer(link, request, e ? 403 : 400, "Refused");
            return;
        }
        TSimPersonalGroup group;
        const std::size_t at = user.uri.find('@');
        const std::string domain = at == std::string::npos ? "example.com" : user.uri.substr(at + 1, user.uri.find(';', at) - at - 1);
        group.uri = "sip:PG" + std::to_string(7001 + m_seed.personalGroups.size()) + "@" + domain;
        group.name = Attr(e, L"name");
        group.introduce = Attr(e, L"introduce");
        // The state is found by the group's URI, so the URI must be set before this line. It is
        // filled while the group is still a local variable and serves the copy that is stored
        // below.
        PGroupState(group).bulletin = Attr(e, L"bulletin");
        // Without a category the default of the state stays.
        if (!Attr(e, L"category").empty()) PGroupState(group).category = Attr(e, L"category");
        PGroupState(group).joinApproval = std::atoi(Attr(e, L"join-approved-type").c_str());
        // Anything outside 1 to 3, including a missing value that reads as 0, becomes 3: newcomers
        // then need an administrator's approval.
        if (PGroupState(group).joinApproval < 1 || PGroupState(group).joinApproval > 3) PGroupState(group).joinApproval = 3;
        // Groups can be found unless the request says "2".
        PGroupState(group).searchable = Attr(e, L"enable-searched") != "2";
        TSimPGroupMember owner;
        owner.userId = user.seed->userId;
        // The creator becomes the owner, the only role that may dissolve the group or change
        // roles.
        owner.identity = 1;
        owner.nickname = user.seed->profile.count("nickname") ? user.seed->profile.at("nickname") : "";
        group.members.push_back(owner);
        // Stored only once it is complete with its owner. The answer below must come after this,
        // because PGroupListVersion has to count the new group.
        m_seed.personalGroups.push_back(group);
        Answer(link, request, 200, "OK", {},
               "<results><group-list-version value=\"" + PGroupListVersion(user.seed->userId) + "\" /><group" +
                   Quoted("uri", group.uri) + " /></results>");
    });

    command("PGInviteJoinGroup", [this, groupByUri](CQlpLink& link, const CQlpRequest& request, TUserState& user,
                                                    const CXmlElement* args) {
        const CXmlElement* e = XmlChild(args, L"group");
        TSimPersonalGroup* group = e ? groupByUri(Attr(e, L"uri")) : nullptr;
        const TSimPGroupMember* inviter = group ? Member(*group, user.seed->userId) : nullptr;
        // The owner and the administrators may always invite; ordinary members only while
        // membersMayInvite is 1. Someone outside the group gets the same 403 as for an unknown
        // group.
        if (!inviter || (inviter->identity == 3 && PGroupState(*group).membersMayInvite != 1)) {
            Answer(link, request, 403, "Forbidden");
            return;
        }
        std::string users;
        int count = 0;
        for (const zqsys::xml::CXmlNode* node = e->FirstChild(); node && count < kMaxInvitees; node = node->NextSibling()) {
            const CXmlElement* u = node->ToElement();
            if (!u || u->GetValue() != L"user") continue;
            // Counted before the user is looked up, so unknown users and members use up the limit
            // too.
            ++count;
            const std::string uri = Attr(u, L"uri");
            TUserState* invitee = FindUserByUri(uri);
            // Each invitee gets a status of its own: 404 for an unknown user, 486 for someone
            // already in the group, 200 for an invitation sent.
            std::string status = "200";
            if (!invitee) {
                status = "404";
            } else if (Member(*group, invitee->seed->userId)) {
                status = "486";
            } else {
                std::vector<std::string>& invited = PGroupState(*group).invited;
                // A user is listed once however often the invitation is repeated, so that the
                // single erase in PGHandleInviteJoinGroup uses it up. The notice below is sent
                // again each time.
                if (std::find(invited.begin(), invited.end(), invitee->seed->userId) == invited.end()) {
                    invited.push_back(invitee->seed->userId);
                }
                // Carries the group's description along, because the invitee is not a member and
                // PGGetGroupInfo would answer 404.
                NotifyPGroupUser(invitee->seed->userId, "InviteJoinGroup",
                                 "<invite" + Quoted("inviter-uri", user.uri) +
                                     Quoted("inviter-nickname", Attr(e, L"inviter-nickname")) +
                                     Quoted("group-uri", group->uri) + Quoted("group-name", group->name) +
                                     Quoted("group-category", PGroupState(*group).category) +
                                     Quoted("group-introduce", group->introduce) +
                                     Quoted("group-current-member-count", std::to_string(group->members.size())) +
                                     Quoted("group-limit-member-count", std::to_string(group->limit)) +
                                     Quoted("group-valid-type", std::to_string(PGroupState(*group).joinApproval)) + " />");
            }
            users += "<user" + Quoted("uri", uri) + " status-code=\"" + status + "\" />";
        }
        // Sent after the notices, since the statuses are collected in the same loop that sends
        // them.
        Answer(link, request, 200, "OK", {}, "<results><group" + Quoted("uri", group->uri) + ">" + users + "</group></results>");
    });

    command("PGHandleInviteJoinGroup", [this, groupByUri, join](CQlpLink& link, const CQlpRequest& request,
                                                                TUserState& user, const CXmlElement* args) {
        const CXmlElement* e = XmlChild(args, L"handle");
        TSimPersonalGroup* group = e ? groupByUri(Attr(e, L"group-uri")) : nullptr;
        std::vector<std::string>* invited = group ? &PGroupState(*group).invited : nullptr;
        // Without a group there is no list to search, so the iterator is only a placeholder. The
        // test below must look at invited first, because the placeholder must not be compared with
        // end().
        const auto it = invited ? std::find(invited->begin(), invited->end(), user.seed->userId)
                                : std::vector<std::string>::iterator();
        if (!invited || it == invited->end()) {
            Answer(link, request, 404, "Not Found");
            return;
        }
        // An answer uses up the invitation whether it accepts or declines; a second one gets 404.
        invited->erase(it);
        Answer(link, request, 200, "OK");
        // The user may have joined by an application since being invited; the membership test
        // keeps the same user from being listed twice.
        if (Attr(e, L"action") == "1" && !Member(*group, user.seed->userId)) join(*group, user, Attr(e, L"invitee-nickname"));
    });

    command("PGHandleApplication", [this, groupByUri, join](CQlpLink& link, const CQlpRequest& request,
                                                            TUserState& user, const CXmlElement* args) {
        const CXmlElement* e = XmlChild(XmlChild(args, L"authorizes"), L"authorize");
        TSimPersonalGroup* group = e ? groupByUri(Attr(e, L"group-uri")) : nullptr;
        if (!group || !IsAdmin(*group, user.seed->userId)) {
            Answer(link, request, 403, "Forbidden");
            return;
        }
        const std::string applicantUri = Attr(e, L"apply-user-uri");
        TUserState* applicant = FindUserByUri(applicantUri);
        // The application is taken off the list whatever the decision. When two administrators
        // answer the same one, the second gets 404 and nothing further happens.
        const bool found = applicant && DropApplicant(PGroupState(*group), applicant->seed->userId);
        Answer(link, request, 200, "OK", {},
               std::string("<results><authorizes><authorize") + Quoted("group-uri", group->uri) +
                   Quoted("apply-user-uri", applicantUri) + " status-code=\"" + (found ? "200" : "404") +
                   "\" /></authorizes></results>");
        if (!found) return;
        const bool approved = Attr(e, L"approve-advice") == "1";
        // Read before join, which may move the members in memory; the pointer is not used after
        // that. It cannot be null, as IsAdmin has found the user in the group.
        const TSimPGroupMember* approver = Member(*group, user.seed->userId);
        // The applicant hears the decision, "1" or "2", before the JoinGroup notice that follows
        // an approval.
        NotifyPGroupUser(applicant->seed->userId, "ApproveResult",
                         "<authorize" + Quoted("group-uri", group->uri) +
                             Quoted("approve-result", approved ? "1" : "2") + Quoted("approver-uri", user.uri) +
                             Quoted("approver-nickname", approver->nickname) + " />");
        if (approved) {
            // The application keeps only the user id and the note, so the nickname in the group is
            // taken from the user's profile, empty if there is none.
            const std::string nickname =
                applicant->seed->profile.count("nickname") ? applicant->seed->profile.at("nickname") : "";
            join(*group, *applicant, nickname);
        }
    });

    command("PGSetMemberPermission", [this, groupByUri](CQlpLink& link, const CQlpRequest& request, TUserState& user,
                                                        const CXmlElement* args) {
        const CXmlElement* e = XmlChild(args, L"group");
        TSimPersonalGroup* group = e ? groupByUri(Attr(e, L"uri")) : nullptr;
        const CXmlElement* m = XmlChild(e, L"member");
        TUserState* target = m ? FindUserByUri(Attr(m, L"uri")) : nullptr;
        TSimPGroupMember* member = group && target ? Member(*group, target->seed->userId) : nullptr;
        const int permission = std::atoi(Attr(m, L"permission").c_str());
        TSimPGroupMember* self = group ? Member(*group, user.seed->userId) : nullptr;
        // Only the owner may change roles, and never the owner's own entry: the last test refuses
        // a target with identity 1. The checks on member and self must stand before the uses of
        // their fields.
        if (!member || !self || self->identity != 1 || permission < 1 || permission > 3 || member->identity == 1) {
            Answer(link, request, 403, "Forbidden");
            return;
        }
        // Permission 1 hands the group over: the owner becomes an ordinary member.
        member->identity = permission;
        // Keeps the group at one owner. If the owner gives an administrator permission 1, that
        // member goes from 2 to 1 and the former owner from 1 to 3.
        if (permission == 1) self->identity = 3;
        // Roles are part of the member records, so clients have to fetch the list again although
        // nobody joined or left.
        ++group->minorVersion;
        auto changed = [&](const std::string& uri, int identity) {
            return "<group" + Quoted("uri", group->uri) + "><member" + Quoted("uri", uri) +
                   Quoted("identity", std::to_string(identity)) + " /></group>";
        };
        Answer(link, request, 200, "OK", {},
               "<results><group" + Quoted("uri", group->uri) + "><member" + Quoted("uri", target->uri) +
                   Quoted("permission", std::to_string(permission)) + " /></group></results>");
        // The user who gave the command is left out, having got the new role in the answer.
        NotifyPGroupMembers(*group, "PermissionChanged", changed(target->uri, permission), user.seed->userId);
        // A handover changes two members, so a second notice reports the former owner as 3. The
        // empty skip sends it to the former owner too.
        if (permission == 1) NotifyPGroupMembers(*group, "PermissionChanged", changed(user.uri, 3), "");
    });

    command("PGUpdateGroupInfo", [this, groupByUri](CQlpLink& link, const CQlpRequest& request, TUserState& user,
                                                    const CXmlElement* args) {
        const CXmlElement* e = XmlChild(args, L"group");
        TSimPersonalGroup* group = e ? groupByUri(Attr(e, L"uri")) : nullptr;
        if (!group || !IsAdmin(*group, user.seed->userId)) {
            Answer(link, request, 403, "Forbidden");
            return;
        }
        // An empty name or category keeps the present one, as a group must have a name. The
        // introduction and the bulletin below are replaced even by an empty text, which is how
        // they are cleared.
        if (!Attr(e, L"name").empty()) group->name = Attr(e, L"name");
        if (!Attr(e, L"category").empty()) PGroupState(*group).category = Attr(e, L"category");
        group->introduce = Attr(e, L"introduce");
        PGroupState(*group).bulletin = Attr(e, L"bulletin");
        PGroupState(*group).searchable = Attr(e, L"enable-searched") != "2";
        const int approval = std::atoi(Attr(e, L"valid-type").c_str());
        // A value outside 1 to 3 leaves the rule as it was, unlike in PGCreateGroup, where it
        // becomes 3.
        if (approval >= 1 && approval <= 3) PGroupState(*group).joinApproval = approval;
        // "2" forbids ordinary members to invite; any other text allows it.
        PGroupState(*group).membersMayInvite = Attr(e, L"enable-member-invited") == "2" ? 2 : 1;
        // Raised before the attributes are built, so the answer and the notice both carry the new
        // attributes-version.
        ++group->minorVersion;
        Answer(link, request, 200, "OK", {},
               "<results><group " + PGroupAttributesXml(*group, true) + " /></results>");
        // Uses the notice type of NotifyPGroupPresence, but with the attributes of the group in
        // place of a member record.
        NotifyPGroupMembers(*group, "PresenceChanged", "<group " + PGroupAttributesXml(*group, true) + " />",
                            user.seed->userId);
    });

    command("PGDeleteGroupMember", [this, groupByUri](CQlpLink& link, const CQlpRequest& request, TUserState& user,
                                                      const CXmlElement* args) {
        const CXmlElement* e = XmlChild(args, L"group");
        TSimPersonalGroup* group = e ? groupByUri(Attr(e, L"uri")) : nullptr;
        const std::string uri = Attr(XmlChild(e, L"member"), L"uri");
        TUserState* target = FindUserByUri(uri);
        TSimPGroupMember* member = group && target ? Member(*group, target->seed->userId) : nullptr;
        const TSimPGroupMember* self = group ? Member(*group, user.seed->userId) : nullptr;
        // Checked before the target is looked at, so someone without the role does not learn
        // whether a user is in the group.
        if (!self || (self->identity != 1 && self->identity != 2)) {
            Answer(link, request, 403, "Forbidden");
            return;
        }
        // A higher number is a lower role, and the target must stand below the user: the owner
        // removes administrators and ordinary members, an administrator only ordinary members.
        // Equal numbers fail, so nobody can remove themselves here; PGQuitGroup is for that.
        const bool allowed = member && member->identity > self->identity;
        // The member status is 200 when removed, 403 for a member of the same or a higher role and
        // 404 for someone not in the group. It is sent before the change, as the test above has
        // already settled the outcome.
        Answer(link, request, 200, "OK", {},
               "<results><group" + Quoted("uri", group->uri) + "><member" + Quoted("uri", uri) + " status-code=\"" +
                   (allowed ? "200" : member ? "403" : "404") + "\" /></group></results>");
        if (!allowed) return;
        const std::string removed = target->seed->userId;
        // From here on member and self may point to other entries, so the lines below use only the
        // user records and the copied id.
        group->members.erase(group->members.begin() + (member - group->members.data()));
        ++PGroupState(*group).majorVersion;
        const std::string element = "<member" + Quoted("group-uri", group->uri) + Quoted("group-name", group->name) +
                                    Quoted("uri", uri) + Quoted("admin-uri", user.uri) +
                                    Quoted("member-list-major-version", std::to_string(PGroupState(*group).majorVersion)) + " />";
        NotifyPGroupMembers(*group, "DeleteMember", element, user.seed->userId);
        // The removed user is no longer on the list the call above goes through and has to be told
        // separately. The user who gave the command gets only the answer.
        NotifyPGroupUser(removed, "DeleteMember", element);
    });

    command("PGDeleteGroup", [this](CQlpLink& link, const CQlpRequest& request, TUserState& user,
                                    const CXmlElement* args) {
        const std::string uri = Attr(XmlChild(args, L"group"), L"uri");
        auto it = std::find_if(m_seed.personalGroups.begin(), m_seed.personalGroups.end(),
                               [&](const TSimPersonalGroup& g) { return g.uri == uri; });
        // Only the owner may dissolve the group. An unknown group gets the same 403 as a missing
        // right.
        const TSimPGroupMember* self = it != m_seed.personalGroups.end() ? Member(*it, user.seed->userId) : nullptr;
        if (!self || self->identity != 1) {
            Answer(link, request, 403, "Forbidden");
            return;
        }
        // A copy, because the erase destroys the entry while its member list is still needed to
        // send the notices.
        const TSimPersonalGroup group = *it;
        m_seed.personalGroups.erase(it);
        // The state lives apart from the group under its URI and would otherwise stay behind.
        m_pgroupStates.erase(uri);
        Answer(link, request, 200, "OK", {}, "<results><group" + Quoted("uri", uri) + " /></results>");
        NotifyPGroupMembers(group, "GroupDeleted", "<group" + Quoted("uri", uri) + Quoted("name", group.name) + " />");
    });

    // Group portraits: the group's administrators give it, anyone signed in reads it.
    m_webHandlers[std::string(kPGroupPortraitUploadPath)] = [this, groupByUri](ESimListener, const THttpHead& head,
                                                                               const std::string& body) {
        if (head.method != "POST") return PlainReply(405);
        // The web half has no signed-in link to go by, so the user is found from the credential
        // sent with the request.
        TUserState* user = CredentialOwner(head);
        if (user == nullptr) return PlainReply(401, "a live ssic cookie is expected");
        const auto query = DecodeForm(head.query);
        // Here the parameter is "group-uri", while the download below reads "Uri".
        TSimPersonalGroup* group = query && query->count("group-uri") ? groupByUri(query->at("group-uri")) : nullptr;
        if (!group || !IsAdmin(*group, user->seed->userId)) return PlainReply(403);
        if (body.empty()) return PlainReply(400, "an image is expected");
        // The mask leaves 31 bits, so the checksum stays a positive number in a signed 32-bit
        // integer.
        uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                                                   static_cast<uInt>(body.size()))) & 0x7FFFFFFFu;
        // A stored portrait never has checksum 0.
        if (crc == 0) crc = 1;
        PGroupState(*group).portrait = body;
        PGroupState(*group).portraitCrc = crc;
        // Moves attributes-version on, which together with the new checksum shows clients that the
        // portrait they hold is old.
        ++group->minorVersion;
        Log("portrait of group " + group->uri + " stored, " + std::to_string(body.size()) + " bytes");
        // The checksum is the body of the answer, the same number that portrait-crc gives in the
        // group's attributes.
        return PlainReply(200, std::to_string(crc));
    };
    m_webHandlers[std::string(kPGroupPortraitPath)] = [this, groupByUri](ESimListener, const THttpHead& head,
                                                                         const std::string&) {
        if (head.method != "GET") return PlainReply(405);
        if (CredentialOwner(head) == nullptr) return PlainReply(401, "a live ssic cookie is expected");
        const auto query = DecodeForm(head.query);
        TSimPersonalGroup* group = query && query->count("Uri") ? groupByUri(query->at("Uri")) : nullptr;
        // An unknown group and a group without a portrait are answered alike.
        if (!group || PGroupState(*group).portrait.empty()) return PlainReply(404);
        THttpReply reply;
        reply.contentType = "image/jpeg";
        reply.body = PGroupState(*group).portrait;
        return reply;
    };
}

std::string CSimService::PGroupPortrait(const std::string& uri) const {
    std::string portrait;
    // The state belongs to the service, so it is read inside Call and copied out. The lambda
    // writes to a local variable by reference, so Call has to finish it before returning. An
    // unknown group gives an empty string, like one without a portrait.
    m_impl->Call([&] {
        for (const TSimPersonalGroup& group : m_impl->m_seed.personalGroups)
            if (group.uri == uri) portrait = m_impl->PGroupState(group).portrait;
    });
    return portrait;
}

// Names need not be unique, as PGCreateGroup does not compare them, so the result is a list: in
// the order the groups are held, and empty when none has this name.
std::vector<std::string> CSimService::PGroupUris(const std::string& name) const {
    std::vector<std::string> uris;
    m_impl->Call([&] {
        for (const TSimPersonalGroup& group : m_impl->m_seed.personalGroups)
            if (group.name == name) uris.push_back(group.uri);
    });
    return uris;
}

}  // namespace quillo::sim
