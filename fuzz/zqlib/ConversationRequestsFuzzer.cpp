// Feeds arbitrary QLP requests to both request dispatchers of an agent with open conversations: the main
// connection's and a chat-server dialog's. The input after its first byte is parsed as QLP; each request parsed
// goes to the dispatcher the first byte picks. The agent's main connection answers every request at once. Open
// conversations are topped up so every run meets one-to-one, multi-party and stranger dialogs. Nothing may crash,
// hang, throw out or grow without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/zqlib/FuzzAgent.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/protocol/qlp/QlpStreamParser.h"
#include "zqlib/sys/util/EventQueue.h"

namespace {

using namespace zqprotocol::qlp;

struct Agent : quillo::fuzz::FuzzAgent {
    Agent() {
        SignIn();
        connection->answer = std::make_shared<CQlpResponse>(200, L"OK");
        for (const wchar_t* uri : {L"sip:100@x.test;p=100", L"sip:101@x.test;p=101", L"sip:102@x.test;p=102"}) {
            auto contact = AddBuddy(uri);
            contact->m_relationStatus = 1;
            contact->SetBasicPresence(400);
            contacts.push_back(contact);
        }
    }
    zqbiz::CConversationManagerImpl& Impl() { return *Manager().GetConversationManager().GetImpl(); }
    // Keeps a few conversations of each shape open (the requests close some).
    void TopUp() {
        zqbiz::CConversationManagerImpl& impl = Impl();
        while (impl.conversations.size() < 3) {
            const size_t shape = impl.conversations.size();
            auto conversation = impl.CreateConversation(contacts, 100 + static_cast<int32_t>(shape));
            auto dialog = conversation->GetFirstDialog();
            if (shape == 1) dialog->participants = contacts;
            if (shape == 2) dialog->stranger = 1;
            impl.SetDialogStatus(dialog, zqbiz::DialogEstablished, 0);
        }
    }
    std::vector<zqbiz::CContactPtr> contacts;
};

Agent& TheAgent() {
    static Agent agent;
    return agent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Agent& agent = TheAgent();
    agent.TopUp();
    std::vector<std::shared_ptr<CQlpRequest>> requests;
    CQlpStreamParser parser;
    parser.OnRequest.connect([&](const std::shared_ptr<CQlpRequest>& r) { requests.push_back(r); });
    parser.Feed(reinterpret_cast<const char*>(data + 1), size - 1);
    zqbiz::CConversationManagerImpl& impl = agent.Impl();
    for (const auto& request : requests) {
        if (data[0] % 2 == 0) {
            agent.connection->Raise(request);
        } else if (!impl.conversations.empty()) {
            const auto& conversation = impl.conversations[data[0] / 2 % impl.conversations.size()];
            if (auto dialog = conversation->GetFirstDialog()) impl.OnDialogRequest(*request, dialog);
        }
        zqsys::GetEventQueue().Drain();
    }
    // Stranger and invitation dialogs pile up otherwise.
    while (impl.conversations.size() > 20) impl.CloseConversation(true, impl.conversations.back());
    return 0;
}
