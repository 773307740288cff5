// Conversation exports: open, find, send, nudge, query and close chats.
#include "zqlib/ZqConversation.h"

#include <vector>

#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/user/UserManager.h"

using zqapi::CallExport;
using zqapi::CallExportVoid;
using zqapi::FindAgent;
using zqapi::Text;

namespace {

// Turns plain C calls with integer handles into calls on one agent's conversation manager, and
// turns the results back into handles, status codes or a heap record. A typical export runs its
// body inside CallExport or WithAgent, finds the agent, resolves the dialog, conversation or
// contact handle through the small helpers below, and only then acts. The exports that return a
// handle use 0 for every failure, while the others tell failures apart by ZQ_E codes. The file
// keeps no state of its own, so handles are looked up anew on each call.
zqbiz::CConversationManager& Conversations(zqbiz::CAccountManager& manager) {
    return manager.GetConversationManager();
}

// Handle 0 stands for no dialog and gives null without asking the manager, so callers have one
// null test for both "none given" and "not found".
zqbiz::CImDialogPtr DialogOf(zqbiz::CAccountManager& manager, int32_t dialog) {
    return dialog != 0 ? Conversations(manager).FindDialogById(dialog) : nullptr;
}

// QueryCurrentDialog is the lookup from a conversation id to the conversation itself; the dialog
// is a further step, taken in ZqQueryCurrentDialog through GetFirstDialog.
zqbiz::CImConversationPtr ConversationOf(zqbiz::CAccountManager& manager, int32_t conversation) {
    return conversation != 0 ? Conversations(manager).QueryCurrentDialog(conversation) : nullptr;
}

// Looks only in the given agent's own collection, so a contact id is meaningful only together with
// its agent. The callers answer null with ZQ_E_MISSING.
zqbiz::CContactPtr ContactOf(zqbiz::CAccountManager& manager, int32_t contact) {
    return contact != 0 ? manager.GetContactManager().GetCollection().GetContact(contact) : nullptr;
}

// The kind of reported user the service tells apart: "1" known only by a mobile number, "0" of the home carrier,
// "2" any other.
std::wstring ReportedUserKind(const zqbiz::CContact& contact) {
    // This test has to come first: a KindBuddy contact with service status 0 is "1" even when its
    // carrier is KRVN. Swapping the two tests would report it as "0".
    if (contact.GetKind() == zqbiz::CContact::KindBuddy && contact.m_basicServiceStatus == 0) return L"1";
    if (contact.GetCarrier() == L"KRVN") return L"0";
    return L"2";
}

// The common start of the asynchronous stranger and report exports: the agent, then the body.
template <typename F>
int32_t WithAgent(const wchar_t* name, int32_t agent, F&& body) {
    // The body gets a reference because the null agent is answered here. Bodies are lambdas
    // without a written return type, so all their return statements must deduce the same type.
    return CallExport<int32_t>(name, ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        return body(*manager);
    });
}

}  // namespace

extern "C" {

ZQ_API zq_im_conversation_t ZQ_CALL ZqOpenConversation(int32_t agent, uint32_t count, const int32_t* contacts) {
    return CallExport<zq_im_conversation_t>(L"ZqOpenConversation", 0, [&]() -> zq_im_conversation_t {
        // The array is read up to count, so the host must supply at least that many ids; a null
        // array or a count of 0 stops before any read.
        if (count == 0 || contacts == nullptr) return 0;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return 0;
        zqbiz::CImConversationPtr conversation;
        // A single contact may get back a conversation that exists already, while two or more go
        // to OpenConversation as a copied list: count 3 copies contacts[0] to contacts[2]. The ids
        // are not checked against the contact list here, unlike in ZqInviteParticipants.
        if (count == 1) {
            conversation = Conversations(*manager).FindOrCreateConversation(contacts[0]);
        } else {
            conversation = Conversations(*manager).OpenConversation(std::vector<int32_t>(contacts, contacts + count));
        }
        return conversation ? conversation->conversationId : 0;
    });
}

ZQ_API int32_t ZQ_CALL ZqQueryCurrentDialog(int32_t agent, zq_im_conversation_t conversation) {
    return CallExport<int32_t>(L"ZqQueryCurrentDialog", 0, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return 0;
        const zqbiz::CImConversationPtr found = ConversationOf(*manager, conversation);
        // Two lookups in a row, conversation and then its first dialog; if either finds nothing
        // the export returns 0.
        const zqbiz::CImDialogPtr dialog = found ? found->GetFirstDialog() : nullptr;
        return dialog ? dialog->dialogId : 0;
    });
}

ZQ_API int32_t ZQ_CALL ZqSendImMessage(int32_t agent, int32_t dialog, const wchar_t* text, int32_t markup) {
    return CallExport<int32_t>(L"ZqSendImMessage", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // Tested before the agent, so empty text sent for an unknown agent gives ZQ_E_MISSING, not
        // ZQ_E_NO_AGENT.
        if (text == nullptr || text[0] == L'\0') return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const zqbiz::CImDialogPtr found = DialogOf(*manager, dialog);
        if (!found) return ZQ_E_ARGUMENT;
        // No result is read from the manager, so ZQ_OK means that the message was handed over, not
        // that it was delivered.
        Conversations(*manager).SendImMessage(found, text, markup, 0);
        return ZQ_OK;
    });
}

// Builds a flat snapshot of the dialog that the host gives back through ZqFreeDialogInfo; later
// changes to the participants do not show in it.
ZQ_API zq_dialog_info_st* ZQ_CALL ZqQueryDialogInfo(int32_t agent, int32_t dialog) {
    return CallExport<zq_dialog_info_st*>(L"ZqQueryDialogInfo", nullptr, [&]() -> zq_dialog_info_st* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const zqbiz::CImDialogPtr found = DialogOf(*manager, dialog);
        if (!found) return nullptr;
        // The record kind given here must be the one that ZqFreeDialogInfo lists; change both
        // together.
        zqheap::CRecordBuilder<zq_dialog_info_st> r(zqheap::RecordDialogInfo);
        int32_t* ids = r.Array<int32_t>(found->participants.size());
        int32_t n = 0;
        // Each participant fills one slot, a null one with 0, so n ends equal to the size the
        // array was made with and no slot is left unset. Contacts 7, null and 9 give ids 7, 0, 9
        // and a count of 3.
        for (const zqbiz::CContactPtr& contact : found->participants) ids[n++] = contact ? contact->m_contactId : 0;
        r->dialog = found->dialogId;
        r->count = n;
        r->participants = ids;
        // Any nonzero richText value is folded to 1, so the host sees just 0 or 1.
        r->contentType = found->richText != 0 ? 1 : 0;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeDialogInfo(zq_dialog_info_st* info) {
    CallExportVoid(L"ZqFreeDialogInfo",
                   [&] { zqheap::FreeRecord(info, {zqheap::RecordDialogInfo}, L"ZqFreeDialogInfo"); });
}

ZQ_API int32_t ZQ_CALL ZqCloseConversation(int32_t agent, zq_im_conversation_t conversation) {
    return CallExport<int32_t>(L"ZqCloseConversation", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const zqbiz::CImConversationPtr found = ConversationOf(*manager, conversation);
        if (!found) return ZQ_E_ARGUMENT;
        Conversations(*manager).CloseConversation(false, found);
        return ZQ_OK;
    });
}

// The way back from ZqQueryCurrentDialog, from a dialog to the conversation that owns it. It tests
// for 0 itself because it does not go through DialogOf.
ZQ_API zq_im_conversation_t ZQ_CALL ZqQueryOwnerConversation(int32_t agent, int32_t dialog) {
    return CallExport<zq_im_conversation_t>(L"ZqQueryOwnerConversation", 0, [&]() -> zq_im_conversation_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr || dialog == 0) return 0;
        const zqbiz::CImConversationPtr owner = Conversations(*manager).QueryOwnerConversation(dialog);
        return owner ? owner->conversationId : 0;
    });
}

// A pure lookup: where ZqOpenConversation with one contact uses find-or-create, this returns 0
// when no conversation is found.
ZQ_API zq_im_conversation_t ZQ_CALL ZqFindConversationByContact(int32_t agent, int32_t contact) {
    return CallExport<zq_im_conversation_t>(L"ZqFindConversationByContact", 0, [&]() -> zq_im_conversation_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr || contact == 0) return 0;
        const zqbiz::CImConversationPtr found = Conversations(*manager).FindConversationByContact(contact);
        return found ? found->conversationId : 0;
    });
}

ZQ_API int32_t ZQ_CALL ZqSendNudge(int32_t agent, int32_t dialog) {
    return CallExport<int32_t>(L"ZqSendNudge", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const zqbiz::CImDialogPtr found = DialogOf(*manager, dialog);
        // An unresolved dialog is ZQ_E_MISSING here but ZQ_E_ARGUMENT in ZqSendImMessage, so host
        // code cannot share one check for both.
        if (!found) return ZQ_E_MISSING;
        Conversations(*manager).SendNudge(found);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqInviteParticipants(int32_t agent, int32_t dialog, uint32_t count, const int32_t* contacts) {
    return CallExport<int32_t>(L"ZqInviteParticipants", ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (count == 0 || contacts == nullptr) return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const zqbiz::CImDialogPtr found = DialogOf(*manager, dialog);
        if (!found) return ZQ_E_ARGUMENT;
        // An id that names no contact refuses the whole invitation: nobody is invited.
        for (uint32_t i = 0; i < count; ++i) {
            // Id 0 counts as unknown too, so a list of 5 and 0 ends at its second id, before
            // InviteParticipants has been called for the first.
            if (!ContactOf(*manager, contacts[i])) return ZQ_E_MISSING;
        }
        Conversations(*manager).InviteParticipants(found, std::vector<int32_t>(contacts, contacts + count));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqSendSmsMessage(int32_t agent, int32_t dialog, const wchar_t* text) {
    return CallExport<int32_t>(L"ZqSendSmsMessage", ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (text == nullptr || text[0] == L'\0') return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const zqbiz::CImDialogPtr found = DialogOf(*manager, dialog);
        if (!found) return ZQ_E_ARGUMENT;
        // Whether long messages are used is read from the agent at each send; the caller has no
        // say in it.
        Conversations(*manager).SendSmsMessage(found, text, zqapi::UseLongSms(*manager));
        return ZQ_OK;
    });
}

// The return value covers only the start of the request; the outcome comes through the completion.
// On an error return the completion was never bound, so the host must handle that case from the
// code alone.
ZQ_API int32_t ZQ_CALL ZqValidateStrangerConversation(_ZqAsyncArgs args, int32_t dialog, const wchar_t* challengeId,
                                                      const wchar_t* response, ZqAsyncCompletion completion) {
    return WithAgent(L"ZqValidateStrangerConversation", args.agent, [&](zqbiz::CAccountManager& manager) {
        const zqbiz::CImDialogPtr found = DialogOf(manager, dialog);
        if (!found) return ZQ_E_ARGUMENT;
        Conversations(manager).ValidateStrangerConversation(zqapi::BindQueuedCompletion(completion, args),
                                                            Text(challengeId), found, Text(response));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqGetStrangerCovnAbility(_ZqAsyncArgs args, int32_t dialog, ZqAsyncCompletion completion) {
    return WithAgent(L"ZqGetStrangerCovnAbility", args.agent, [&](zqbiz::CAccountManager& manager) {
        // Kept ahead of DialogOf, which gives null for 0 and for an unknown handle alike: this way
        // 0 is ZQ_E_MISSING and an unknown dialog is ZQ_E_ARGUMENT.
        if (dialog == 0) return ZQ_E_MISSING;
        const zqbiz::CImDialogPtr found = DialogOf(manager, dialog);
        if (!found) return ZQ_E_ARGUMENT;
        Conversations(manager).GetStrangerConversationAbility(found, zqapi::BindQueuedCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqOpenStrangerConversation(int32_t agent, int32_t contact) {
    return WithAgent(L"ZqOpenStrangerConversation", agent, [&](zqbiz::CAccountManager& manager) {
        const zqbiz::CContactPtr found = ContactOf(manager, contact);
        if (!found) return ZQ_E_MISSING;
        // The manager is addressed by the contact's URI text, not by its id, which is why the
        // contact must resolve first.
        Conversations(manager).OpenStrangerConversation(found->Uri().GetText());
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqInformContact(_ZqAsyncArgs args, int32_t contact, const wchar_t* description,
                                       uint8_t reasons, ZqAsyncCompletion completion) {
    return WithAgent(L"ZqInformContact", args.agent, [&](zqbiz::CAccountManager& manager) {
        const zqbiz::CContactPtr found = ContactOf(manager, contact);
        if (!found) return ZQ_E_MISSING;
        zqbiz::TContactReport report;
        // The source is the reported contact; the agent's own user is added separately two lines
        // down.
        report.sourceUri = found->Uri().GetText();
        report.description = Text(description);
        report.ss = manager.GetUserManager().GetUser()->Uri().GetText();
        // The reasons are passed on unchanged, so there is room for eight bits at most.
        report.types = reasons;
        Conversations(manager).InformContact(zqapi::BindQueuedCompletion(completion, args), report);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqInformUrl(_ZqAsyncArgs args, int32_t contact, const wchar_t* url, const wchar_t* description,
                                   ZqAsyncCompletion completion) {
    return WithAgent(L"ZqInformUrl", args.agent, [&](zqbiz::CAccountManager& manager) {
        const zqbiz::CContactPtr found = ContactOf(manager, contact);
        // An unknown contact and a null or empty address share one code. The description is not
        // tested, so a report may go out without one.
        if (!found || url == nullptr || url[0] == L'\0') return ZQ_E_MISSING;
        zqbiz::TUrlReport report;
        report.targetUri = found->Uri().GetText();
        report.targetUserType = ReportedUserKind(*found);
        report.message = Text(description);
        report.url = url;
        // The report is complete before this call; the completion carries the caller's args along
        // with the function, so the host can match the answer to its request.
        Conversations(manager).InformUrl(zqapi::BindQueuedCompletion(completion, args), report);
        return ZQ_OK;
    });
}

}  // extern "C"
