/*
 * Forwards the control shell's chat calls to the one CConversationController and the IVR events to
 * CIvrHandler, reducing a returned conversation to a plain value: whether there is one, or its id.
 * The module has no state of its own; what lasts between calls lives in those singletons and in
 * ChatHost, which holds the callback for received messages.
 */
#include "QuilloPAx/biz/Conversation/ConversationsModule.h"

#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/Conversation/ChatHost.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "QuilloPAx/biz/Ivr/IvrHandler.h"

namespace {

Biz::CConversationController& Controller() { return Biz::CConversationController::Instance(); }

class Module : public UiModules::IConversationsModule {
public:
    // Fetching the controller is the whole start: the first fetch constructs it, and its
    // constructor connects the notifications.
    void Start() override { Controller(); }
    void CloseAllDialogs() override { Controller().CloseAllDialog(); }
    void NotificationContactsInfo(int32_t count, const _ZqContactsInfoItem* items) override {
        Controller().NotificationContactsInfo(count, items);
    }
    void OnIvrDialogChanged(int32_t agent, const _ZqIvrDialogArgs* args) override {
        if (args) ivr::CIvrHandler::Instance().OnIvrDialogChanged(agent, *args);
    }
    void OnIvrParticipants(int32_t agent, const _ZqIvrParticipantsArgs* args) override {
        if (args) ivr::CIvrHandler::Instance().OnIvrParticipants(agent, *args);
    }
    bool OpenChatDialog(int32_t contact, bool smsMode, bool sendFile, bool hidden, const std::wstring& text) override {
        return Controller().OpenChatDialog(contact, smsMode, sendFile, hidden, text) != nullptr;
    }
    bool OpenMultiChatDialog(const std::vector<int32_t>& contacts, bool sendFile) override {
        return Controller().OpenMultiChatDialog(contacts, sendFile) != nullptr;
    }
    bool ShowMultiChatDialog(int id) override { return Controller().ShowMultiChatDialog(id) != nullptr; }
    int FindByContact(int32_t contact) override {
        const std::shared_ptr<Biz::CConversation> conversation = Controller().FindByContact(contact);
        // 0 stands for no conversation, so the caller has to test for it before using the result
        // as an id.
        return conversation ? conversation->Id() : 0;
    }
    bool FileLinkCommand(int id, bool accept) override {
        const std::shared_ptr<Biz::CConversation> conversation = Biz::CConversation::FindById(id);
        // False means that the id names no conversation; how the command itself went is not
        // reported.
        if (!conversation) return false;
        conversation->FileLinkCommand(accept);
        return true;
    }
};

}  // namespace

UiModules::IConversationsModule& ConversationsModule(std::function<void(const std::wstring&)> fireComNormalMsg) {
    static Module module;
    // The module is built once, but the callback is replaced on each call, so the latest one
    // passed wins.
    ChatHost::Get().comNormalMsg = std::move(fireComNormalMsg);
    return module;
}
