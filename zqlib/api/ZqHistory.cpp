// History query, search and deletion exports: thin calls into the agent's history manager. Queries hand the
// manager a completion that holds only values (the host function and the request identity); when the page
// arrives on the host thread it finds the agent by id (nothing happens once the agent is gone), converts the page
// into the C rows and calls the host.
#include "zqlib/ZqHistory.h"

#include <string>
#include <vector>

#include "zqlib/ZqFrame.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/HistoryExports.h"
#include "zqlib/api/HistoryRows.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/user/UserManager.h"

using zqapi::CallExport;
using zqapi::FindAgent;

namespace zqapi {

// Reads one bit of the global feature flags anew on each call and keeps no copy here. Query,
// Deletion and WithHistory ask it before they look up the agent, so with history off the host gets
// ZQ_E_SWITCHED_OFF even for an agent id that does not exist.
bool HistoryEnabled() {
    return (zqbiz::GetGlobalContext().GetGlobalConfiguration().featureFlags & ZQ_FEATURE_HISTORY) != 0;
}

// Resolves contact ids into participants, all or nothing: the first id that is 0 or names no
// contact ends the loop with false. By then out may already hold the contacts before it, so
// callers must drop the list on false. Found contacts are appended in the order of the ids, and a
// repeated id gives a repeated entry.
bool HistoryContacts(zqbiz::CAccountManager& manager, uint32_t count, const zq_contact_t* ids,
                     std::vector<zqbiz::CParticipantPtr>& out) {
    // A null array is refused only when ids are expected; with a count of 0 the call succeeds and
    // out stays as it was.
    if (count > 0 && ids == nullptr) return false;
    const zqbiz::CContactCollection& collection = manager.GetContactManager().GetCollection();
    for (uint32_t i = 0; i < count; ++i) {
        // Id 0 is turned into a null contact here and never reaches the collection lookup.
        zqbiz::CContactPtr contact = ids[i] != 0 ? collection.GetContact(ids[i]) : nullptr;
        if (!contact) return false;
        out.push_back(std::move(contact));
    }
    return true;
}

// The cast makes the text unsigned, so an id that arrives as -1 becomes "4294967295" and not "-1",
// while 5 stays "5". Group query, search and deletion must all build their text here, or they
// would name different groups for the same id.
std::wstring HistoryGroupText(int32_t group) { return std::to_wstring(static_cast<uint32_t>(group)); }

}  // namespace zqapi

namespace {

using zqapi::CHistoryRowConverter;

// The host-thread delivery of a page: convert(converter, page) makes the record the host's completion gets.
template <typename Completion, typename Convert>
zqbiz::HistoryQueryCallback Deliver(const wchar_t* name, const _ZqAsyncArgs& args, Completion completion,
                                    Convert convert) {
    // The manager keeps this callback beyond the export call, so everything is captured by value.
    // The name is captured as a bare pointer, which means callers must pass a string with static
    // storage.
    return [name, args, completion, convert](zqbiz::QueryMessageResult& page) {
        // A host may pass no completion: the query still runs, but its page is dropped before any
        // conversion.
        if (completion == nullptr) return;
        // The delivery runs outside the frame of the export that asked for the page, so it opens a
        // frame of its own under the same name.
        zqapi::CallExportVoid(name, [&] {
            zqbiz::CAccountManager* manager = FindAgent(args.agent);
            if (manager == nullptr) return;
            // Held by reference for the number lookup below, which is sound because the converter
            // lives only inside this one delivery.
            zqbiz::CHistoryManager& history = manager->GetHistoryManager();
            // The converter gets the user's own URI as text and a function that finds a
            // participant's number. A participant without a number yields an empty string, so the
            // converter never sees a null pointer from it.
            CHistoryRowConverter converter(manager->GetUserManager().GetUser()->Uri().GetText(),
                                           [&history](const zqbiz::CParticipantPtr& participant) {
                                               const zqbiz::COvtUriPtr number = history.QueryQuilloNum(participant);
                                               return number ? number->GetText() : std::wstring();
                                           });
            const auto result = convert(converter, page);
            // The captured args are const inside this lambda, so the result field is set on a
            // copy; the other fields go back to the host as they came, which lets it match the
            // page to its request.
            _ZqAsyncArgs out = args;
            out.result = 0;
            // The scope is opened after the conversion, so it covers the host's completion alone.
            // The converter was built earlier and is destroyed later, so it is still there while
            // the host reads the rows.
            zqapi::CCallbackScope scope;
            completion(out, result);
        });
    };
}

// The common frame of the queries: flag, agent, size, then the body with the manager and the bound delivery.
template <typename Body>
int32_t Query(const wchar_t* name, const _ZqAsyncArgs& args, uint32_t size, Body&& body) {
    // The order of the checks decides which code the host sees: the switch first, then the agent,
    // then the size. ZQ_OK from the body only says that the request was handed to the manager; the
    // rows come later through the delivery.
    return CallExport<int32_t>(name, ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (!zqapi::HistoryEnabled()) return ZQ_E_SWITCHED_OFF;
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // The manager takes the row count as an int, so a size that does not fit is refused before
        // the cast: 20 passes as 20, while 0x80000000 is turned away and cannot become negative.
        if (size == 0 || size > INT32_MAX) return ZQ_E_MISSING;
        return body(*manager, manager->GetHistoryManager(), static_cast<int>(size));
    });
}

// The same for the deletions.
template <typename Body>
int32_t Deletion(const wchar_t* name, int32_t agent, Body&& body) {
    // Differs from Query in that there is no size to check and only the agent id is needed.
    // ZqQueryHistoryGroupInfo uses it too, because its request has no pages.
    return CallExport<int32_t>(name, ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (!zqapi::HistoryEnabled()) return ZQ_E_SWITCHED_OFF;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        return body(*manager, manager->GetHistoryManager());
    });
}

// A deletion the manager reports as failed gets ZQ_E_ARGUMENT, the same value the frames above are
// given as their default, so the host cannot tell the two apart by the code.
int32_t Outcome(bool done) { return done ? ZQ_OK : ZQ_E_ARGUMENT; }

// One conversion serves both contact exports: the flag is true for the query of one contact and
// false for the text search, and is passed on to the converter.
auto ContactRows(bool query) {
    return [query](CHistoryRowConverter& c, const zqbiz::QueryMessageResult& p) { return c.Contact(p, query); };
}
// These conversions capture nothing, so copying one into a delivery that outlives the call carries
// no state along. The record each one returns must be the type its completion takes, since Deliver
// passes it straight on.
const auto kSystemRows = [](CHistoryRowConverter& c, const zqbiz::QueryMessageResult& p) { return c.System(p); };
const auto kFileRows = [](CHistoryRowConverter& c, const zqbiz::QueryMessageResult& p) {
    return c.TransferFiles(p);
};
const auto kInviteRows = [](CHistoryRowConverter& c, const zqbiz::QueryMessageResult& p) {
    return c.InviteGroup(p);
};
const auto kAddBuddyRows = [](CHistoryRowConverter& c, const zqbiz::QueryMessageResult& p) { return c.AddBuddy(p); };
const auto kGroupRows = [](CHistoryRowConverter& c, const zqbiz::QueryMessageResult& p) { return c.Group(p); };
const auto kSelfSmsRows = [](CHistoryRowConverter& c, const zqbiz::QueryMessageResult& p) { return c.SelfSms(p); };

// Type values for the by-type calls of the manager. Each is shared by a query and its search, so
// that both cover the same messages; changing one changes both exports. Two set a single bit,
// while 0xF0 and 0xF00 each set four neighbouring bits.
constexpr int32_t kSystem = 0x10000;
constexpr int32_t kFiles = 0xF0;
constexpr int32_t kInvitations = 0x8000;
constexpr int32_t kAddBuddy = 0xF00;

}  // namespace

// Gives code outside this file a way to the local Deliver template. The flag picks the trace name
// and the row conversion together, so the two cannot disagree.
zqbiz::HistoryQueryCallback zqapi::ContactDelivery(const _ZqAsyncArgs& args, ZqContactHistoryCompletion completion,
                                                   bool query) {
    return Deliver(query ? L"ZqQueryContactHistoryMessage" : L"ZqSearchContactsHistoryMessage", args, completion,
                   ContactRows(query));
}

extern "C" {

ZQ_API int32_t ZQ_CALL ZqQueryContactHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                    zq_contact_t contact, ZqContactHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqQueryContactHistoryMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager& manager, zqbiz::CHistoryManager& history, int rows) {
        std::vector<zqbiz::CParticipantPtr> contacts;
        // The single id is treated as a list of one, so id 0 and an unknown id both end in
        // ZQ_E_MISSING, and contacts[0] below is certain to exist.
        if (!zqapi::HistoryContacts(manager, 1, &contact, contacts)) return ZQ_E_MISSING;
        // The host counts pages from 1 and the manager from 0, so page 1 asks for index 0 and page
        // 3 for index 2. The other paged exports do the same.
        history.QueryContactHistoryMessage(contacts[0], page - 1, rows,
                                           zqapi::ContactDelivery(args, completion, true));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqSearchContactsHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                      uint32_t count, const zq_contact_t* contacts,
                                                      const wchar_t* text, ZqContactHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqSearchContactsHistoryMessage";
    // With size 0 and an unknown agent this export answers ZQ_E_MISSING, where the others answer
    // ZQ_E_NO_AGENT. With history off the early test does not fire, and Query then returns
    // ZQ_E_SWITCHED_OFF as usual.
    return CallExport<int32_t>(kName, ZQ_E_ARGUMENT, [&]() -> int32_t {
        // This search checks its size before the agent.
        if (zqapi::HistoryEnabled() && size == 0) return ZQ_E_MISSING;
        return Query(kName, args, size, [&](zqbiz::CAccountManager& manager, zqbiz::CHistoryManager& history,
                                            int rows) {
            std::vector<zqbiz::CParticipantPtr> found;
            // One bad contact id refuses the whole search. An empty text and a count of 0 both
            // pass this line and are left to the manager.
            if (text == nullptr || !zqapi::HistoryContacts(manager, count, contacts, found)) return ZQ_E_MISSING;
            history.SearchContactsHistoryMessage(found, text, page - 1, rows,
                                                 zqapi::ContactDelivery(args, completion, false));
            return ZQ_OK;
        });
    });
}

ZQ_API int32_t ZQ_CALL ZqQuerySystemHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                   ZqSystemHistoryCompletion completion) {
    // Static storage matters here: the delivery keeps this pointer until the page arrives, long
    // after the function may have returned.
    static constexpr const wchar_t* kName = L"ZqQuerySystemHistoryMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        // A negative page is refused before page - 1 is formed.
        if (page < 0) return ZQ_E_MISSING;
        history.QueryMessagesByType(kSystem, page - 1, rows, Deliver(kName, args, completion, kSystemRows));
        return ZQ_OK;
    });
}

// The spelling of the name is part of the exported C interface, as with the other Histroy exports;
// a host that imports it by name would no longer find it under another spelling.
ZQ_API int32_t ZQ_CALL ZqSearchSystemHistroyMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                    const wchar_t* text, ZqSystemHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqSearchSystemHistroyMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        if (text == nullptr) return ZQ_E_MISSING;
        // Uses the same type value and row conversion as ZqQuerySystemHistoryMessage, so the host
        // can read both results with one completion.
        history.SearchMessagesByType(kSystem, text, page - 1, rows, Deliver(kName, args, completion, kSystemRows));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqQueryTransferFilesHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                          ZqTransferFilesHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqQueryTransferFilesHistoryMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        // The type value and the row conversion belong together: kFileRows makes the record that
        // this completion type expects.
        history.QueryMessagesByType(kFiles, page - 1, rows, Deliver(kName, args, completion, kFileRows));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqSearchTransferFilesHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                           const wchar_t* text,
                                                           ZqTransferFilesHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqSearchTransferFilesHistoryMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        // Only a null text is refused; an empty one goes on to the manager. The other by-type
        // searches treat their text alike.
        if (text == nullptr) return ZQ_E_MISSING;
        history.SearchMessagesByType(kFiles, text, page - 1, rows, Deliver(kName, args, completion, kFileRows));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqQueryInviteGroupHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                        ZqInviteGroupHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqQueryInviteGroupHistoryMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        // Returns as soon as the manager has the request, and the completion gets the rows through
        // Deliver.
        history.QueryMessagesByType(kInvitations, page - 1, rows, Deliver(kName, args, completion, kInviteRows));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqSearchInviteGroupHistroyMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                         const wchar_t* text,
                                                         ZqInviteGroupHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqSearchInviteGroupHistroyMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        if (text == nullptr) return ZQ_E_MISSING;
        // Same type value as the invitation query, narrowed by the text.
        history.SearchMessagesByType(kInvitations, text, page - 1, rows,
                                     Deliver(kName, args, completion, kInviteRows));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqQueryAddBuddyHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                     ZqAddBuddyHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqQueryAddBuddyHistoryMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        // The value spans four bits, and the one conversion handles whatever the manager returns
        // for them.
        history.QueryMessagesByType(kAddBuddy, page - 1, rows, Deliver(kName, args, completion, kAddBuddyRows));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqSearchAddBuddyHistroyMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                      const wchar_t* text, ZqAddBuddyHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqSearchAddBuddyHistroyMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        if (text == nullptr) return ZQ_E_MISSING;
        history.SearchMessagesByType(kAddBuddy, text, page - 1, rows, Deliver(kName, args, completion, kAddBuddyRows));
        return ZQ_OK;
    });
}

// The group follows the size here but comes right after args in ZqSearchGroupHistoryMessage.
// Group, page and size are all 32-bit integers, so a host that mixes up the two orders still
// compiles and asks for the wrong thing.
ZQ_API int32_t ZQ_CALL ZqQueryGroupHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size, int32_t group,
                                                  ZqGroupHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqQueryGroupHistoryMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        // The group id is not checked against any list of groups; it is only turned into text, so
        // 0 is sent as "0".
        history.QueryGroupHistoryMessage(zqapi::HistoryGroupText(group), page - 1, rows,
                                         Deliver(kName, args, completion, kGroupRows));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqSearchGroupHistoryMessage(_ZqAsyncArgs args, int32_t group, int32_t page, uint32_t size,
                                                   const wchar_t* text, ZqGroupHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqSearchGroupHistoryMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        if (text == nullptr) return ZQ_E_MISSING;
        // The group text comes from the same helper as in the query, so both address the same
        // history.
        history.SearchGroupHistoryMessage(zqapi::HistoryGroupText(group), text, page - 1, rows,
                                          Deliver(kName, args, completion, kGroupRows));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqQuerySelfSmsHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                    ZqSelfSmsHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqQuerySelfSmsHistoryMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        // Needs neither a type value nor a contact, as the manager has a separate call for this
        // history.
        history.QuerySelfSmsHistoryMessage(page - 1, rows, Deliver(kName, args, completion, kSelfSmsRows));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqSearchSelfSmsHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size,
                                                     const wchar_t* text, ZqSelfSmsHistoryCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqSearchSelfSmsHistoryMessage";
    return Query(kName, args, size, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history, int rows) {
        // As in the other text searches, this check comes after those for switch, agent and size,
        // so their codes win when several things are wrong.
        if (text == nullptr) return ZQ_E_MISSING;
        history.SearchSelfSmsHistoryMessage(text, page - 1, rows, Deliver(kName, args, completion, kSelfSmsRows));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqQueryHistoryGroupInfo(_ZqAsyncArgs args, ZqHistoryGroupInfoCompletion completion) {
    static constexpr const wchar_t* kName = L"ZqQueryHistoryGroupInfo";
    return Deletion(kName, args.agent, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history) {
        // The outer lambda sees args by reference, which ends with this call. The copy gives the
        // callback a value of its own to keep.
        const _ZqAsyncArgs request = args;
        history.QueryHistoryGroupInfo([request, completion](std::map<std::wstring, std::wstring>& groups) {
            if (completion == nullptr) return;
            zqapi::CallExportVoid(kName, [&] {
                // The agent is needed only as a sign that the request still matters; the groups
                // themselves come with the callback.
                if (FindAgent(request.agent) == nullptr) return;
                // Built without an own URI and without a number lookup, so this converter is fit
                // only for GroupInfo, which is handed the map directly. The row conversions of
                // pages need the full set-up made in Deliver.
                CHistoryRowConverter converter(std::wstring(), nullptr);
                const _ZqHistoryGroupInfoResult result = converter.GroupInfo(groups);
                _ZqAsyncArgs out = request;
                out.result = 0;
                zqapi::CCallbackScope scope;
                completion(out, result);
            });
        });
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqDeleteContactsHistoryMessage(int32_t agent, uint32_t count, const zq_contact_t* contacts) {
    return Deletion(L"ZqDeleteContactsHistoryMessage", agent,
                    [&](zqbiz::CAccountManager& manager, zqbiz::CHistoryManager& history) {
                        std::vector<zqbiz::CParticipantPtr> found;
                        // Ids are resolved before anything is deleted, so one unknown id leaves
                        // the history of all the listed contacts untouched.
                        if (!zqapi::HistoryContacts(manager, count, contacts, found)) return ZQ_E_MISSING;
                        // Unlike the queries, a deletion has no completion: the manager's answer
                        // is the return value of the export.
                        return Outcome(history.DeleteContactsHistoryMessage(found));
                    });
}

ZQ_API int32_t ZQ_CALL ZqDeleteHistoryMessage(int32_t agent, const wchar_t* id) {
    return Deletion(L"ZqDeleteHistoryMessage", agent, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history) {
        if (id == nullptr) return ZQ_E_NO_AGENT;
        return Outcome(history.DeleteHistoryMessage(id));
    });
}

// Checks run in the order switch, kind, agent, so an unsupported kind gives ZQ_E_MISSING even when
// the agent does not exist.
ZQ_API int32_t ZQ_CALL ZqClearHistoryMessage(int32_t agent, int32_t kind) {
    return CallExport<int32_t>(L"ZqClearHistoryMessage", ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (!zqapi::HistoryEnabled()) return ZQ_E_SWITCHED_OFF;
        // These are whole values to be matched exactly, not bits to be combined. 0x10 and 0x20 are
        // both accepted, but 0x30 equals no entry and is refused, as is 0. A new kind has to be
        // listed here before the manager can receive it.
        static constexpr int32_t kAccepted[] = {0x1,    0x4,    0x8,     0x10,    0x20,      0x100,
                                                0x200,  0x8000, 0xF000,  0x10000, 0x1000000, 0x7FFFFFFF};
        bool accepted = false;
        for (int32_t k : kAccepted) accepted = accepted || k == kind;
        if (!accepted) return ZQ_E_MISSING;
        // Deletion tests the switch a second time and adds the agent lookup that has not been made
        // up to this point.
        return Deletion(L"ZqClearHistoryMessage", agent, [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history) {
            return Outcome(history.ClearHistoryMessage(kind));
        });
    });
}

ZQ_API int32_t ZQ_CALL ZqDeleteGroupHistoryMessage(int32_t agent, int32_t group) {
    return Deletion(L"ZqDeleteGroupHistoryMessage", agent,
                    [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history) {
                        // Goes through the same unsigned text as the group queries, so the
                        // deletion hits the group those exports show.
                        return Outcome(history.DeleteGroupHistoryMessage(zqapi::HistoryGroupText(group)));
                    });
}

// Takes no selection besides the agent; what is removed is settled by the manager's call.
ZQ_API int32_t ZQ_CALL ZqDeleteSelfSmsHistoryMessage(int32_t agent) {
    return Deletion(L"ZqDeleteSelfSmsHistoryMessage", agent,
                    [&](zqbiz::CAccountManager&, zqbiz::CHistoryManager& history) {
                        return Outcome(history.DeleteSelfSmsHistoryMessage());
                    });
}

}  // extern "C"
