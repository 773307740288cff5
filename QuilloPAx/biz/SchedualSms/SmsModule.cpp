/*
 * Entry points that open the SMS windows and the message history. Contact ids from the caller are
 * resolved to contact objects and filtered by the receiver picker's own rule before a window gets
 * them. The object holds no state; the windows themselves decide between opening and raising.
 */
#include "SmsModule.h"

#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "QuilloPAx/biz/MessageHistory/MessageHistoryManager.h"
#include "SmsReceiverPicker.h"
#include "schedual_sms_controller.h"
#include "schedual_sms_page.h"

namespace {

// The named contacts that can receive SMS, in the caller's order.
std::vector<std::shared_ptr<TContactInfo>> SmsContacts(const std::vector<int32_t>& ids) {
    std::vector<std::shared_ptr<TContactInfo>> contacts;
    for (int32_t id : ids)
        if (auto contact = CContactController::Instance().FindContactInfo(id))
            if (SmsReceiverPicker::CanReceive(*contact, false)) contacts.push_back(contact);
    return contacts;
}

}  // namespace

void SmsModule::OpenGroupSms(const std::vector<int32_t>& receivers) {
    // With the page already open, it is only raised with an empty list, so the receivers of this
    // call are dropped.
    if (schedual_sms_page* open = schedual_sms_page::Find(); open && open->IsOpen()) {
        schedual_sms_page::OpenOrRaise({}, false);
        return;
    }
    const auto contacts = SmsContacts(receivers);
    // The box only informs: the whole list, say 40 contacts, still goes to the page.
    if (contacts.size() > static_cast<size_t>(SmsReceiverPicker::kMaxReceivers))
        Util::CZqMsgBoxController::Instance().ShowMsgBox(nullptr, L"您最多能选择32个联系人", L"", MB_ICONINFORMATION);
    schedual_sms_page::OpenOrRaise(contacts, false);
}

void SmsModule::SendSmsToSelf() { schedual_sms_page::OpenOrRaise({}, true); }

void SmsModule::ShowScheduleSms(const std::vector<int32_t>& contacts) {
    schedual_sms_controller::OpenOrRaise(SmsContacts(contacts));
}

void SmsModule::ShowHistory(int32_t contactId) { CMessageHistoryManager::Show(contactId, false); }

void SmsModule::ShowGroupHistory(int32_t groupId) { CMessageHistoryManager::Show(groupId, true); }

SmsModule& SmsHistoryModule() {
    // Created on the first call, then shared by later callers.
    static SmsModule module;
    return module;
}
