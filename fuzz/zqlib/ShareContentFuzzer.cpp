// Feeds arbitrary share-content bodies to the file-share manager's entry points of an agent with an established
// one-to-one dialog: the first byte picks an offer (an O with K ShareContent), an IN share-content body, an IN
// action body, an offer answer or a resume line; the rest is the body as UTF-8. Sessions and transports made by a
// run are dropped afterwards. Nothing may crash, hang, throw out or grow without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/zqlib/FuzzAgent.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/fileshare/ShareContentBodies.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace {

using namespace zqprotocol::qlp;

struct Agent : quillo::fuzz::FuzzAgent {
    Agent() {
        SignIn();
        connection->answer = std::make_shared<CQlpResponse>(200, L"OK");
        contact = AddBuddy(L"sip:100@x.test;p=100");
        auto& conversations = *Manager().GetConversationManager().GetImpl();
        dialog = conversations.CreateConversation({contact}, 100)->GetFirstDialog();
        conversations.SetDialogStatus(dialog, zqbiz::DialogEstablished, 0);
    }
    zqbiz::CFileShareManagerImpl& Files() { return *Manager().GetFileShareManager().GetImpl(); }
    zqbiz::CContactPtr contact;
    zqbiz::CImDialogPtr dialog;
};

Agent& TheAgent() {
    static Agent agent;
    return agent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Agent& agent = TheAgent();
    std::wstring body;
    try {
        body = zqsys::Utf8ToWide(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } catch (...) {
        return 0;
    }
    auto request = std::make_shared<CQlpRequest>(data[0] % 5 == 0 ? L"O" : L"IN", L"sip:1@x.test");
    request->AddHeader(new CQlpFromHeader(std::wstring(L"sip:100@x.test;p=100")));
    request->AddHeader(new CQlpCallIdHeader(100));
    request->body = body;
    zqsys::xml::CXmlDocument document;
    const zqsys::xml::CXmlElement* root = nullptr;
    try {
        document.Parse(body);
        root = document.FirstChildElement();
    } catch (...) {
        root = nullptr;
    }
    zqbiz::CFileShareManagerImpl& files = agent.Files();
    switch (data[0] % 5) {
        case 0:
            files.HandleShareContent(agent.dialog, *request);
            break;
        case 1:
            if (root) files.OnShareContentAction(root, *request, agent.dialog, agent.contact);
            break;
        case 2:
            if (root) files.OnShareContentRequest(root, *request, agent.dialog, agent.contact);
            break;
        case 3: {
            zqbiz::TOfferAnswer answer;
            zqbiz::ReadOfferAnswer(root, answer);
            zqbiz::TP2PClientInfo client;
            zqbiz::ReadClientInto(root, client, true);
            break;
        }
        default: {
            zqbiz::TResumeRecord record;
            zqbiz::CFileReceiverSession::DecodeResumeLine(body, record);
            break;
        }
    }
    zqsys::GetEventQueue().Drain();
    for (const auto& session : files.sessions) session->Stop();
    files.sessions.clear();
    files.transports.clear();
    files.heldSends.clear();
    return 0;
}
