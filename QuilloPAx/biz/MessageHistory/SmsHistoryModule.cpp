/*
 * Opens the history window for a contact or a group through CMessageHistoryManager;
 * SmsHistoryModule() gives the one shared instance, built on first use.
 */
#include "SmsHistoryModule.h"

#include "MessageHistoryManager.h"

void CSmsHistoryModule::ShowHistory(int32_t contactId) { CMessageHistoryManager::Show(contactId, false); }

void CSmsHistoryModule::ShowGroupHistory(int32_t groupId) { CMessageHistoryManager::Show(groupId, true); }

CSmsHistoryModule& SmsHistoryModule() {
    static CSmsHistoryModule module;
    return module;
}
