// IVR exports: voice chats with contacts through the operator's IVR service.
#include "zqlib/ZqIvr.h"

#include <vector>

#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/ivr/IvrManager.h"

using zqapi::CallExport;
using zqapi::CallExportVoid;
using zqapi::FindAgent;

namespace {

// Dereferences the implementation pointer without a test, so it must exist for any agent that
// FindAgent returns.
zqbiz::CIvrManagerImpl& Ivr(zqbiz::CAccountManager& manager) { return *manager.GetIvrManager().GetImpl(); }

// The common body of the exports that take a voice-chat or dialog id and make one manager call.
template <typename F>
int32_t WithId(const wchar_t* name, int32_t agent, int32_t id, F&& body) {
    // The agent is checked before the id, and 0 is the only id refused here. Other ids go to the
    // body unchecked, which has to deal with those that match nothing.
    return CallExport<int32_t>(name, ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (id == 0) return ZQ_E_MISSING;
        return body(Ivr(*manager));
    });
}

}  // namespace

extern "C" {

// More lenient than the history exports: unknown ids are left out instead of failing the call. If
// none of them names a contact, the manager is still called, with an empty list.
ZQ_API int32_t ZQ_CALL ZqOpenIvrConversation(int32_t agent, uint32_t count, const int32_t* contacts) {
    return CallExport<int32_t>(L"ZqOpenIvrConversation", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (count == 0 || contacts == nullptr) return ZQ_E_MISSING;
        const zqbiz::CContactCollection& collection = manager->GetContactManager().GetCollection();
        std::vector<zqbiz::CContactPtr> list;
        for (uint32_t i = 0; i < count; ++i) {
            // An id that names no contact is skipped.
            if (zqbiz::CContactPtr contact = contacts[i] != 0 ? collection.GetContact(contacts[i]) : nullptr) {
                list.push_back(contact);
            }
        }
        // The manager's return value goes to the host unchanged.
        return Ivr(*manager).OpenIvrConversation(list);
    });
}

ZQ_API int32_t ZQ_CALL ZqCloseIvrConversation(int32_t agent, int32_t conversation) {
    return WithId(L"ZqCloseIvrConversation", agent, conversation, [&](zqbiz::CIvrManagerImpl& ivr) {
        // No lookup is made first, so ZQ_OK shows that the call was made, not that the
        // conversation existed. Starting and accepting work the same way.
        ivr.CloseIvrConversation(conversation);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqStartIvr(int32_t agent, int32_t conversation) {
    return WithId(L"ZqStartIvr", agent, conversation, [&](zqbiz::CIvrManagerImpl& ivr) {
        // The id is passed on as given, and the manager's call reports nothing back here.
        ivr.StartIvr(conversation);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqAcceptIvrInvite(int32_t agent, int32_t conversation) {
    return WithId(L"ZqAcceptIvrInvite", agent, conversation, [&](zqbiz::CIvrManagerImpl& ivr) {
        // Takes the id of the conversation, not of a dialog, unlike the two exports that follow.
        ivr.AcceptIvrInvite(conversation);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqCancelIvr(int32_t agent, int32_t dialog) {
    return WithId(L"ZqCancelIvr", agent, dialog, [&](zqbiz::CIvrManagerImpl& ivr) -> int32_t {
        // The manager cancels a dialog object, not an id, so the dialog is looked up first and an
        // unknown one gives ZQ_E_MISSING.
        const zqbiz::CIvrDialogPtr found = ivr.FindIvrDialog(dialog);
        if (!found) return ZQ_E_MISSING;
        ivr.CancelIvr(found);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqOwnerIvrConversation(int32_t agent, int32_t dialog) {
    return WithId(L"ZqOwnerIvrConversation", agent, dialog, [&](zqbiz::CIvrManagerImpl& ivr) -> int32_t {
        const zqbiz::CIvrDialogPtr found = ivr.FindIvrDialog(dialog);
        // An unknown dialog yields 0 here, not the ZQ_E_MISSING that ZqCancelIvr returns for it.
        return found ? ivr.OwnerIvrConversation(found) : 0;
    });
}

// Builds a record for the host, which gives it back through ZqFreeIvrConversationInfo. An unknown
// agent or a conversation id of 0 yields null.
ZQ_API zq_ivr_conversation_info_st* ZQ_CALL ZqQueryIvrConversationInfo(int32_t agent, int32_t conversation) {
    return CallExport<zq_ivr_conversation_info_st*>(
        L"ZqQueryIvrConversationInfo", nullptr, [&]() -> zq_ivr_conversation_info_st* {
            zqbiz::CAccountManager* manager = FindAgent(agent);
            if (manager == nullptr || conversation == 0) return nullptr;
            const std::vector<zqbiz::CIvrDialogPtr> dialogs = Ivr(*manager).GetConversation(conversation);
            zqheap::CRecordBuilder<zq_ivr_conversation_info_st> r(zqheap::RecordIvrConversationInfo);
            // Sized for every dialog, null ones included, so the loop below cannot run past its
            // end.
            zq_ivr_dialog_info_st* items = r.Array<zq_ivr_dialog_info_st>(dialogs.size());
            int32_t n = 0;
            for (const zqbiz::CIvrDialogPtr& dialog : dialogs) {
                // Null dialogs leave no gap, because n moves on only after an entry is filled:
                // with three dialogs and the middle one null, entries 0 and 1 are used and the
                // count is 2.
                if (!dialog) continue;
                items[n].dialog = dialog->id;
                // A dialog without a participant is still listed, with contact 0.
                items[n].contact = dialog->participant ? dialog->participant->m_contactId : 0;
                items[n].state = dialog->state;
                ++n;
            }
            r->dialogs = items;
            // Must be n and not the size of the list, or the host would read entries that were
            // never filled.
            r->count = n;
            return r.Commit();
        });
}

ZQ_API void ZQ_CALL ZqFreeIvrConversationInfo(zq_ivr_conversation_info_st* info) {
    CallExportVoid(L"ZqFreeIvrConversationInfo", [&] {
        // Names the same record kind the query builds with; the two must stay in step if the kind
        // is ever changed.
        zqheap::FreeRecord(info, {zqheap::RecordIvrConversationInfo}, L"ZqFreeIvrConversationInfo");
    });
}

}  // extern "C"
