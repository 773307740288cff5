// The chat benchmarks' world: the offscreen client UI with the animated image control registered, a signed-in
// user with the chats' contact list on the fake core, and a conversation controller of its own.
#pragma once

#include <memory>
#include <string>

#include <GifviewCtl.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Conversation/ChatHost.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "tests/QuilloPAx/biz/Conversation/ChatCore.h"
#include "tests/support/OffscreenClientUi.h"

namespace quillo::bench {

namespace contacts = quillo::test::chat_contacts;

inline void EnsureChatApplication() {
    quillo::test::StartOffscreenClientUi("bench_quillo_chat", QUILLOPAX_INSTALL_DIR);
    static const bool registered = [] {
        CoInitialize(nullptr);
        return DllRegisterServer() == S_OK;
    }();
    (void)registered;
}

inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A signed-in user with the chats' contact list and a controller of its own.
struct ChatWorld {
    ChatWorld() {
        EnsureChatApplication();
        quillo::test::FillChatCore(core, link);
        CreateImages();
        ChatHost::Get().comNormalMsg = [](const std::wstring&) {};
        controller = std::make_unique<Biz::CConversationController>();
        MsgMgr::Notify(LOGIN_SUCCESS_MSG, boost::any(), false);
    }
    ~ChatWorld() {
        controller->CloseAllDialog();
        controller.reset();
        ChatHost::Get() = ChatHost();
        CContactController::Instance().Clear();
        DestroyImages();
        Pump();
    }
    void Receive(int32_t dialog, const std::wstring& text) {
        _ZqDateTime time{};
        time.year = 2026;
        time.hour = 9;
        time.minute = 5;
        MsgMgr::Notify(MESSAGE_RECEIVED_MSG, MsgValue::MessageReceived(dialog, time, contacts::kZhang, text, 0),
                       false);
    }

    quillo::test::FakeZqCore core;
    quillo::test::FakeCoreLink link;
    std::unique_ptr<Biz::CConversationController> controller;
};

}  // namespace quillo::bench
