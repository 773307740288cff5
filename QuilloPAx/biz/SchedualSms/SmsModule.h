// The SMS-and-history module that the control shell calls: the message history window, the group-SMS page and the
// scheduled-SMS wizard, opened for the contacts the caller names (those that can receive SMS) or raised when open.
// UI thread.
#pragma once

#include "QuilloPAx/Main/UiModules.h"

class SmsModule : public UiModules::ISmsHistoryModule {
public:
    void OpenGroupSms(const std::vector<int32_t>& receivers) override;
    void SendSmsToSelf() override;
    void ShowScheduleSms(const std::vector<int32_t>& contacts) override;
    // The message history window, on a contact or a group.
    void ShowHistory(int32_t contactId) override;
    void ShowGroupHistory(int32_t groupId) override;
};

// The module object that RegisterUiModules registers.
SmsModule& SmsHistoryModule();
