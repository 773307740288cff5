// The chat tests' fixture: a fake core with a signed-in user and a contact list (three friends, a stranger, a
// blocked friend and a mobile-only friend), the contact controller loaded from it, the image store, a
// conversation controller of its own and a recording container sink. Chat windows are real pages, offscreen.
#pragma once

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogEvent.h"
#include "QuilloPAx/biz/Conversation/ChatHost.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/biz/Conversation/ChatCore.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/HostLogText.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/fakezq/FakeZqCore.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

class ChatTest : public PaxUi {
protected:
    enum : int32_t {
        kZhang = chat_contacts::kZhang,
        kLi = chat_contacts::kLi,
        kWang = chat_contacts::kWang,
        kStranger = chat_contacts::kStranger,
        kBlocked = chat_contacts::kBlocked,
        kMobile = chat_contacts::kMobile,
    };

    void SetUp() override {
        PaxUi::SetUp();
        // A fresh user profile: no layout or font of an earlier test.
        CConfigManager::CloseUserConfigForTest();
        FillChatCore(core, link);
        CreateImages();
        ChatHost::Get().comNormalMsg = [this](const std::wstring& document) { events.push_back(document); };
        controller = std::make_unique<Biz::CConversationController>();
        MsgMgr::Notify(LOGIN_SUCCESS_MSG, boost::any(), false);
        core.ClearLines();
    }
    void TearDown() override {
        if (controller) controller->CloseAllDialog();
        controller.reset();
        ChatHost::Get() = ChatHost();
        CContactController::Instance().Clear();
        DestroyImages();
        PumpOnce();
        PaxUi::TearDown();
    }

    // The core reports a message of a contact in a dialog.
    void Receive(int32_t dialog, int32_t sender, const std::wstring& content, int32_t type = 1, int hour = 9,
                 int minute = 5) {
        _ZqDateTime time{};
        time.year = 2026;
        time.hour = hour;
        time.minute = minute;
        MsgMgr::Notify(MESSAGE_RECEIVED_MSG, MsgValue::MessageReceived(dialog, time, sender, content, type), false);
    }
    void Participant(unsigned long id, int32_t dialog, int32_t contact) {
        MsgMgr::Notify(id, MsgValue::ParticipantChanged{dialog, contact}, false);
    }

    // The lines of the fake core that begin with one of the prefixes (the chat's own calls).
    std::vector<std::wstring> Calls(std::initializer_list<const wchar_t*> prefixes) const {
        std::vector<std::wstring> out;
        for (const auto& line : core.Lines())
            for (const wchar_t* prefix : prefixes)
                if (line.rfind(prefix, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }

    // The value of an attribute of the "Item" of a ComMessage document, as a parser reads it back.
    static std::wstring Attribute(const std::wstring& document, const wchar_t* name) {
        CXmlDoc xml;
        EXPECT_TRUE(xml.SetDoc(document)) << document;
        EXPECT_TRUE(xml.FindElem(L"ComMessage"));
        EXPECT_TRUE(xml.IntoElem());
        EXPECT_TRUE(xml.FindElem(L"Item"));
        return xml.GetAttrib(name);
    }

    // The diagnostic log of the process as written so far.
    static std::wstring LogText() { return HostLogText(); }
    static size_t Occurrences(const std::wstring& text, const std::wstring& piece) {
        return quillo::test::Occurrences(text, piece);
    }

    std::shared_ptr<Biz::CConversation> Open(int32_t contact, bool sms = false) {
        return controller->OpenChatDialog(contact, sms, false, false, L"");
    }
    static two_person_chat_page& Page(const std::shared_ptr<Biz::CConversation>& c) {
        return *c->GetChatDialog()->GetPage();
    }
    static Biz::CChatDialogData& Data(const std::shared_ptr<Biz::CConversation>& c) {
        return *c->GetChatDialog()->GetChatDialogData();
    }
    static std::wstring Text(CZqRichEdit& editor) {
        std::wstring text;
        const int length = GetWindowTextLengthW(editor.m_hWnd);
        text.resize(length + 1);
        GetWindowTextW(editor.m_hWnd, text.data(), length + 1);
        text.resize(length);
        return text;
    }
    static void Type(CZqRichEdit& editor, const std::wstring& text) {
        editor.SetWindowText(text.c_str());
        editor.SetSel(static_cast<LONG>(text.size()), static_cast<LONG>(text.size()));
    }

    FakeZqCore core;
    FakeCoreLink link;
    std::unique_ptr<Biz::CConversationController> controller;
    std::vector<std::wstring> events;
};

}  // namespace quillo::test
