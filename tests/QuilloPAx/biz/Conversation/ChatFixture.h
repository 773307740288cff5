// The chat tests' fixture: a fake core with a signed-in user and a contact list (three friends, a stranger, a
// blocked friend and a mobile-only friend), the contact controller loaded from it, the image store, a
// conversation controller of its own and a recording container sink. Chat windows are real pages, offscreen.
#pragma once

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogEvent.h"
#include "QuilloPAx/biz/Conversation/ChatHost.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/fakezq/FakeZqCore.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

class ChatTest : public PaxUi {
protected:
    enum : int32_t {
        kZhang = 101,    // online friend, SMS-reachable
        kLi = 102,       // online friend
        kWang = 103,     // away friend
        kStranger = 107, // a chat friend, not on the list
        kBlocked = 104,  // online, on the block list
        kMobile = 105,   // a friend known by mobile number only
    };

    void SetUp() override {
        PaxUi::SetUp();
        // A fresh user profile: no layout or font of an earlier test.
        CConfigManager::CloseUserConfigForTest();
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        core.contactGroups = std::vector<FakeZqCore::ContactGroup>{{10, L"同事"}};
        core.contacts = {Contact(kZhang, L"张三", {10}, 400), Contact(kLi, L"李四", {10}, 400),
                         Contact(kWang, L"王五", {10}, 100), Contact(kStranger, L"路人", {-1}, 400),
                         Contact(kBlocked, L"赵六", {10}, 400), Contact(kMobile, L"", {10}, 0)};
        core.FindContact(kStranger)->relationKind = 3;
        core.FindContact(kBlocked)->blacklistId = 7;
        FakeZqCore::ContactRecord& mobile = *core.FindContact(kMobile);
        mobile.mobileNo = L"13900000105";
        mobile.sid = L"";
        mobile.basicServiceStatus = 0;
        core.presence = std::make_pair(400, std::wstring());
        core.personal = FakeZqCore::Personal{L"我", L"", L"360000001", L"13900000001", 1, 0, 3};
        core.globalPermission = _ZqGlobalPermission{1, 1, 1, 1, 1, 1, 1};
        CContactController::Instance().Clear();
        CContactController::Instance().LoadGroups();
        CContactController::Instance().LoadContacts();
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

    static FakeZqCore::ContactRecord Contact(int32_t id, const std::wstring& nickname, std::vector<int32_t> groups,
                                             int32_t presence) {
        FakeZqCore::ContactRecord r;
        r.contactId = id;
        r.groupIds = std::move(groups);
        r.nickname = nickname;
        r.sid = std::to_wstring(360000000 + id);
        r.userId = L"u" + std::to_wstring(id);
        r.mobileNo = L"1380000" + std::to_wstring(id);
        r.presence = presence;
        r.basicPresence = presence;
        r.carrier = 1;
        r.smsOffline = 1;
        return r;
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
