// Personal-group members and group messages: member lists and details, a member's contact id, blocking, roles,
// removals, invitations, answers to applications and invitation approvals, and instant messages and SMS to a
// group. A handle that names no group or member sends nothing.
#include "zqlib/ZqPGroup.h"

#include <string>
#include <vector>

#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/PGroupFields.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/sms/SmsManager.h"

using zqapi::BindQueuedCompletion;
using zqapi::CallExport;
using zqapi::CallExportVoid;
using zqapi::FindAgent;
using zqapi::GroupOf;
using zqapi::MemberOf;
using zqapi::PGroups;
using zqapi::Text;
using zqbiz::CPersonalGroupPtr;
using zqbiz::CPGroupMemberPtr;

namespace {

// Returns a reference to the collection owned by the contact manager, not a copy, so
// ZqFindOrCreateContactByPGMember can add a contact through it.
zqbiz::CContactCollection& Contacts(zqbiz::CAccountManager& manager) {
    return manager.GetContactManager().GetCollection();
}

// The member-handle exports that answer an unknown agent, handle 0 and a missing member alike with -5.
template <typename F>
int32_t WithMember(const wchar_t* name, int32_t agent, int32_t member, F&& body) {
    return CallExport<int32_t>(name, ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        // A null manager skips the lookup and leaves the pointer empty, so one test on the next
        // line covers a wrong agent and a wrong member.
        const CPGroupMemberPtr found = manager ? MemberOf(*manager, member) : nullptr;
        if (!found) return ZQ_E_MISSING;
        // The body gets a manager and a member that are both present, so the callers don't check
        // them again. It runs before this function returns, which is what lets the callers capture
        // their arguments by reference.
        return body(*manager, found);
    });
}

}  // namespace

extern "C" {

// Returns the members in the order the group holds them, leaving out null entries, so the count
// can be smaller than the array. The contact collection is handed to FillMember for each member.
// An unknown group and a group with no members loaded both give null.
ZQ_API _ZqPGroupMemberList* ZQ_CALL ZqQueryPGroupMembers(int32_t agent, int32_t group) {
    return CallExport<_ZqPGroupMemberList*>(L"ZqQueryPGroupMembers", nullptr, [&]() -> _ZqPGroupMemberList* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        if (!found || found->members.empty()) return nullptr;
        const zqbiz::CContactCollection& contacts = Contacts(*manager);
        zqheap::CRecordBuilder<_ZqPGroupMemberList> r(zqheap::RecordPGroupMembers);
        _ZqPGroupMember* items = r.Array<_ZqPGroupMember>(found->members.size());
        int32_t n = 0;
        for (const CPGroupMemberPtr& member : found->members) {
            if (member) zqapi::FillMember(r, items[n++], *member, contacts);
        }
        r->items = items;
        r->count = n;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreePGroupMembers(_ZqPGroupMemberList* list) {
    CallExportVoid(L"ZqFreePGroupMembers",
                   [&] { zqheap::FreeRecord(list, {zqheap::RecordPGroupMembers}, L"ZqFreePGroupMembers"); });
}

// Needs no group handle: MemberOf finds the member by its own handle. It is filled by the same
// FillMember as in the list, so both queries describe a member alike.
ZQ_API _ZqPGroupMember* ZQ_CALL ZqQueryPGroupMemberInfo(int32_t agent, int32_t member) {
    return CallExport<_ZqPGroupMember*>(L"ZqQueryPGroupMemberInfo", nullptr, [&]() -> _ZqPGroupMember* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        const CPGroupMemberPtr found = manager ? MemberOf(*manager, member) : nullptr;
        if (!found) return nullptr;
        zqheap::CRecordBuilder<_ZqPGroupMember> r(zqheap::RecordPGroupMember);
        zqapi::FillMember(r, *r, *found, Contacts(*manager));
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreePGroupMemberInfo(_ZqPGroupMember* member) {
    CallExportVoid(L"ZqFreePGroupMemberInfo",
                   [&] { zqheap::FreeRecord(member, {zqheap::RecordPGroupMember}, L"ZqFreePGroupMemberInfo"); });
}

// Not a plain query: a member who isn't a contact yet can get a new contact entry, looked up by
// the member's address. 0 stands for an unknown agent, an unknown member and a contact that
// couldn't be supplied.
ZQ_API int32_t ZQ_CALL ZqFindOrCreateContactByPGMember(int32_t agent, int32_t member) {
    return CallExport<int32_t>(L"ZqFindOrCreateContactByPGMember", 0, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        const CPGroupMemberPtr found = manager ? MemberOf(*manager, member) : nullptr;
        if (!found) return 0;
        const zqbiz::CContactPtr contact = Contacts(*manager).FindOrCreateContact(found->uri.GetText());
        return contact ? contact->m_contactId : 0;
    });
}

// Has no completion and no switch for the opposite action. ZQ_OK means that the request was passed
// to the group manager, not that the member is blocked.
ZQ_API int32_t ZQ_CALL ZqSetPGMemberBlock(int32_t agent, int32_t member) {
    return WithMember(L"ZqSetPGMemberBlock", agent, member,
                      [&](zqbiz::CAccountManager& manager, const CPGroupMemberPtr& m) {
                          PGroups(manager).SetMemberBlock(m);
                          return ZQ_OK;
                      });
}

ZQ_API int32_t ZQ_CALL ZqSendPGroupImMessage(int32_t agent, int32_t group, const wchar_t* text, int32_t markup) {
    return CallExport<int32_t>(L"ZqSendPGroupImMessage", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // Empty text is turned down before the agent and the group are looked up, with the same
        // code that an unknown agent or group gets.
        if (text == nullptr || text[0] == L'\0') return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        if (!found) return ZQ_E_MISSING;
        // Nothing sent (signed out, not a member, the dialog closed) is a failure, not a success.
        return PGroups(*manager).GetImpl()->SendGroupImMessage(found->localId, text, markup) ? ZQ_OK
                                                                                              : ZQ_E_ARGUMENT;
    });
}

ZQ_API int32_t ZQ_CALL ZqSetMemberPermission(_ZqAsyncArgs args, int32_t member, int32_t permission,
                                             ZqAsyncCompletion completion) {
    return WithMember(L"ZqSetMemberPermission", args.agent, member,
                      [&](zqbiz::CAccountManager& manager, const CPGroupMemberPtr& m) {
                          // Only the low byte counts, and it is read as a signed number: 257
                          // becomes 1 and 255 becomes -1. The role then travels as decimal text,
                          // so 255 is sent as "-1".
                          const int8_t role = static_cast<int8_t>(permission & 0xFF);
                          PGroups(manager).SetMemberPermission(std::to_wstring(role),
                                                               BindQueuedCompletion(completion, args), m);
                          return ZQ_OK;
                      });
}

ZQ_API int32_t ZQ_CALL ZqDeletePGroupMember(_ZqAsyncArgs args, int32_t member, ZqAsyncCompletion completion) {
    return WithMember(L"ZqDeletePGroupMember", args.agent, member,
                      [&](zqbiz::CAccountManager& manager, const CPGroupMemberPtr& m) {
                          // The result of the removal reaches the host through the queued
                          // completion. ZQ_OK here says only that the agent and the member were
                          // found and the request was handed on.
                          PGroups(manager).DeleteGroupMember(BindQueuedCompletion(completion, args), m);
                          return ZQ_OK;
                      });
}

// Turns the host's contact ids into contacts and invites those that were found. With the ids 7, 0
// and 9, where 9 is unknown, one contact is invited and the answer is still ZQ_OK; the host isn't
// told which ids were dropped. An id given twice is put into the list twice.
ZQ_API int32_t ZQ_CALL ZqInviteFriends(_ZqAsyncArgs args, const int32_t* contacts, uint32_t count, int32_t group,
                                       const wchar_t* text, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqInviteFriends", ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (contacts == nullptr || count == 0 || group == 0) return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        if (!found) return ZQ_E_MISSING;
        std::vector<zqbiz::CContactPtr> invitees;
        for (uint32_t i = 0; i < count; ++i) {
            // An id that names no contact is skipped.
            if (zqbiz::CContactPtr c = contacts[i] != 0 ? Contacts(*manager).GetContact(contacts[i]) : nullptr) {
                invitees.push_back(std::move(c));
            }
        }
        // If no id could be resolved, the call ends here, so InviteFriends isn't called with an
        // empty list and the completion isn't bound.
        if (invitees.empty()) return ZQ_E_MISSING;
        PGroups(*manager).InviteFriends(Text(text), BindQueuedCompletion(completion, args), invitees, found);
        return ZQ_OK;
    });
}

// Answers an application to join. The applicant has to be found among the members of this very
// group, as the lookup goes through the group and not through MemberOf. What is passed on are the
// two addresses and the answer as text, not the handles.
ZQ_API int32_t ZQ_CALL ZqHandlePGroupJoin(_ZqAsyncArgs args, int32_t group, int32_t member, int32_t answer,
                                          int32_t /*reserved*/, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqHandlePGroupJoin", ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (group == 0 || member == 0) return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        if (!found) return ZQ_E_MISSING;
        const CPGroupMemberPtr applicant = found->FindMemberById(member);
        // A separate code for a known group without such an applicant; a missing group, agent or
        // zero handle gets ZQ_E_MISSING.
        if (!applicant) return -15;
        // Cut to a signed byte like the role in ZqSetMemberPermission, so 1 is sent as "1" and 255
        // as "-1".
        const int8_t advice = static_cast<int8_t>(answer & 0xFF);
        PGroups(*manager).HandleGroupJoin(found->Uri().GetText(), applicant->uri.GetText(), std::to_wstring(advice),
                                          BindQueuedCompletion(completion, args));
        return ZQ_OK;
    });
}

// Checks the input structure, then makes sure that the group exists and that the inviter is a
// member of it. The objects found serve only for this check: the group manager gets the handles
// and the host's id array. Unlike in ZqInviteFriends, the contact ids are not looked up here, so
// an unknown id is not filtered out.
ZQ_API int32_t ZQ_CALL ZqApproveInviteJoin(_ZqAsyncArgs args, _ZqApproveInviteJoinInput input,
                                           ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqApproveInviteJoin", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // The count is signed in this structure, so negative values have to be refused as well as
        // 0.
        if (input.group == 0 || input.inviter == 0 || input.contactIds == nullptr || input.count <= 0) {
            return ZQ_E_MISSING;
        }
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, input.group) : nullptr;
        if (!found || !found->FindMemberById(input.inviter)) return ZQ_E_MISSING;
        PGroups(*manager).ApproveInviteJoin(BindQueuedCompletion(completion, args), input.group, input.inviter,
                                            input.contactIds, input.count, input.advice, Text(input.inviterRemark));
        return ZQ_OK;
    });
}

// Tells an unknown agent (ZQ_E_NO_AGENT) from an unknown group (ZQ_E_MISSING), which most
// neighbouring exports do not. Past these checks the return value is that of SendPGroupSms. Empty
// text is not refused here, unlike in ZqSendPGroupImMessage.
ZQ_API int32_t ZQ_CALL ZqSendPGroupSMS(_ZqAsyncArgs args, int32_t group, const wchar_t* text,
                                       ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqSendPGroupSMS", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const CPersonalGroupPtr found = GroupOf(*manager, group);
        if (!found) return ZQ_E_MISSING;
        // The SMS manager reports with its own result type, so the bound completion is wrapped in
        // a small lambda. It is captured by value because the local variable is gone once this
        // export returns, while the result can come later.
        const zqbiz::AsyncCompletion done = BindQueuedCompletion(completion, args);
        return manager->GetSmsManager().SendPGroupSms(found->Uri().GetText(), Text(text), zqapi::UseLongSms(*manager),
                                                      [done](const zqbiz::CAsyncSmsResult& result) { done(result); });
    });
}

}  // extern "C"
