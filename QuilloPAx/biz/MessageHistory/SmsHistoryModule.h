// The SMS-and-history module the control shell reaches: the message history window.
#pragma once

#include "QuilloPAx/Main/UiModules.h"

class CSmsHistoryModule : public UiModules::ISmsHistoryModule {
public:
    void ShowHistory(int32_t contactId) override;
    void ShowGroupHistory(int32_t groupId) override;
};

CSmsHistoryModule& SmsHistoryModule();
