// Conversation exports: open, find, send, nudge, query and close chats.
#include "zqlib/ZqConversation.h"

#include <vector>

#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/AccountManager.h"

using zqapi::CallExport;
using zqapi::CallExportVoid;
using zqapi::FindAgent;

namespace {

zqbiz::CConversationManager& Conversations(zqbiz::CAccountManager& manager) {
    return manager.GetConversationManager();
}

zqbiz::CImDialogPtr DialogOf(zqbiz::CAccountManager& manager, int32_t dialog) {
    return dialog != 0 ? Conversations(manager).FindDialogById(dialog) : nullptr;
}

zqbiz::CImConversationPtr ConversationOf(zqbiz::CAccountManager& manager, int32_t conversation) {
    return conversation != 0 ? Conversations(manager).QueryCurrentDialog(conversation) : nullptr;
}

}  // namespace

extern "C" {

ZQ_API zq_im_conversation_t ZQ_CALL ZqOpenConversation(int32_t agent, uint32_t count, const int32_t* contacts) {
    return CallExport<zq_im_conversation_t>(L"ZqOpenConversation", 0, [&]() -> zq_im_conversation_t {
        if (count == 0 || contacts == nullptr) return 0;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return 0;
        zqbiz::CImConversationPtr conversation;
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
        const zqbiz::CImDialogPtr dialog = found ? found->GetFirstDialog() : nullptr;
        return dialog ? dialog->dialogId : 0;
    });
}

ZQ_API int32_t ZQ_CALL ZqSendImMessage(int32_t agent, int32_t dialog, const wchar_t* text, int32_t markup) {
    return CallExport<int32_t>(L"ZqSendImMessage", ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (text == nullptr || text[0] == L'\0') return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const zqbiz::CImDialogPtr found = DialogOf(*manager, dialog);
        if (!found) return ZQ_E_ARGUMENT;
        Conversations(*manager).SendImMessage(found, text, markup, 0);
        return ZQ_OK;
    });
}

ZQ_API zq_dialog_info_st* ZQ_CALL ZqQueryDialogInfo(int32_t agent, int32_t dialog) {
    return CallExport<zq_dialog_info_st*>(L"ZqQueryDialogInfo", nullptr, [&]() -> zq_dialog_info_st* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const zqbiz::CImDialogPtr found = DialogOf(*manager, dialog);
        if (!found) return nullptr;
        zqheap::CRecordBuilder<zq_dialog_info_st> r(zqheap::RecordDialogInfo);
        int32_t* ids = r.Array<int32_t>(found->participants.size());
        int32_t n = 0;
        for (const zqbiz::CContactPtr& contact : found->participants) ids[n++] = contact ? contact->m_contactId : 0;
        r->dialog = found->dialogId;
        r->count = n;
        r->participants = ids;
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

ZQ_API zq_im_conversation_t ZQ_CALL ZqQueryOwnerConversation(int32_t agent, int32_t dialog) {
    return CallExport<zq_im_conversation_t>(L"ZqQueryOwnerConversation", 0, [&]() -> zq_im_conversation_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr || dialog == 0) return 0;
        const zqbiz::CImConversationPtr owner = Conversations(*manager).QueryOwnerConversation(dialog);
        return owner ? owner->conversationId : 0;
    });
}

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
        if (!found) return ZQ_E_MISSING;
        Conversations(*manager).SendNudge(found);
        return ZQ_OK;
    });
}

}  // extern "C"
