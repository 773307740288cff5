// The contact dialogs' fixture: the contact trees' fixture with the process's contact controller loaded from the
// fake core, fake pages (made through the page hooks) and message boxes answered through the modal hook with
// their text, caption and owner.
#pragma once

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/Add/AddFriendDlg.h"
#include "QuilloPAx/biz/Add/AddGroupDlg.h"
#include "QuilloPAx/biz/Add/InviteFriendDlg.h"
#include "QuilloPAx/biz/BuddyManage/PersonController.h"
#include "QuilloPAx/biz/BuddyManage/SubscriptionDlg.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "tests/QuilloPAx/biz/ContactTreeFixture.h"
#include "tests/QuilloPAx/biz/FakeContactPages.h"

#include <unistd.h>

#include "tests/support/ImageFixtures.h"
#include <QImage>

#include <qquilloui.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

class ContactDialogs : public ContactTrees {
protected:
    struct Box {
        std::wstring text, caption;
        HWND owner;
    };

    void SetUp() override {
        ContactTrees::SetUp();
        UseThemedBoxes();
        core.personal = FakeZqCore::Personal{};
        core.personal->nickname = L"小明";
        core.personalName = L"王小明";
        core.personal->sid = L"360000001";
        core.personal->mobileNo = L"13900000001";
        CContactController::Instance().Load();
        ContactPages::SetHook<IAddFriendPage>([this] {
            auto page = std::make_unique<FakeAddFriendPage>(pageLog);
            addFriendPages.push_back(page.get());
            return page;
        });
        ContactPages::SetHook<IInviteFriendPage>([this] {
            auto page = std::make_unique<FakeInvitePage>(pageLog);
            invitePages.push_back(page.get());
            return page;
        });
        ContactPages::SetHook<ISubscriptionPage>([this] {
            auto page = std::make_unique<FakeSubscriptionPage>(pageLog);
            requestPages.push_back(page.get());
            return page;
        });
        AnswerBoxes(2);
    }
    void TearDown() override {
        qquilloui::SetModalHook(nullptr);
        Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
        CAddFriendDlg::Instance().Close();
        CInviteFriendDlg::Instance().Close();
        CSubscriptionDlg::CloseAll();
        CPersonController::Instance().CloseAll();
        CAddGroupDlg::Destroy();
        ContactPages::EmptyReleased();
        ContactPages::SetHook<IAddFriendPage>({});
        ContactPages::SetHook<IAddGroupPage>({});
        ContactPages::SetHook<IInviteFriendPage>({});
        ContactPages::SetHook<ISubscriptionPage>({});
        ContactPages::SetHook<IPersonalInfoPage>({});
        CContactController::Instance().Clear();
        ContactTrees::TearDown();
    }

    // Answers every message box with a button (2 OK, 3 Cancel), noting it.
    void AnswerBoxes(int button) {
        qquilloui::SetModalHook([this, button](const std::wstring& layout, ns_quillo_ui::iwindow* box) {
            // The fixed delete-contact confirmation has OK 5 and Cancel 6, and no text of its own.
            const bool contactBox = layout.find(L"delcontact_msgbox_page") != std::wstring::npos;
            wchar_t caption[64] = {};
            GetWindowTextW(box->get_hwnd(), caption, 64);
            ns_quillo_ui::icontrol* text = contactBox ? nullptr : box->get_root()->find_child(4);
            boxes.push_back({contactBox ? L"(delete contact)" : text ? text->get_text() : L"", caption,
                             GetWindow(box->get_hwnd(), GW_OWNER)});
            Click(box->get_root()->find_child(contactBox ? button + 3 : button));
        });
    }
    std::vector<std::wstring> BoxTexts() const {
        std::vector<std::wstring> texts;
        for (const Box& b : boxes) texts.push_back(b.text);
        return texts;
    }
    // The lines of the fake core's log that begin with one of the prefixes, in order.
    std::vector<std::wstring> Calls(std::initializer_list<const wchar_t*> prefixes) const {
        std::vector<std::wstring> calls;
        for (const std::wstring& line : core.Lines())
            for (const wchar_t* prefix : prefixes)
                if (line.rfind(prefix, 0) == 0) calls.push_back(line);
        return calls;
    }
    // Notifications of an id that reached the message manager's bus.
    std::vector<boost::any>& Watch(unsigned long id) {
        watched.emplace_back();
        auto& values = watched.back();
        connections.emplace_back(MsgMgr::Connect(id, [&values](unsigned long, boost::any v) { values.push_back(v); }, -1));
        return values;
    }

    // A small PNG of one colour, as the core hands portraits out.
    static std::vector<uint8_t> Png(QRgb colour, int side = 8) { return images::PlainPng(side, side, colour); }
    void SetPortrait(int32_t contactId, QRgb colour, int32_t crc = 7) { core.contactPortraits[contactId] = {crc, Png(colour)}; }
    // The core reporting a contact's new portrait.
    void PortraitChanged(int32_t contactId, QRgb colour, int32_t crc = 9) {
        const std::vector<uint8_t> bytes = Png(colour);
        const _ZqPortraitChangedArgs args{contactId, crc, static_cast<int32_t>(bytes.size()), bytes.data()};
        CPortraitController::Instance().OnContactPortraitChanged(&args);
    }
    static QRgb Colour(const std::shared_ptr<CImage>& image) {
        if (!image || image->IsNull()) return 0;
        return image->GetPixel(1, 1);
    }

    std::vector<std::wstring> pageLog;
    std::vector<FakeAddFriendPage*> addFriendPages;
    std::vector<FakeInvitePage*> invitePages;
    std::vector<FakeSubscriptionPage*> requestPages;
    std::vector<Box> boxes;
    std::list<std::vector<boost::any>> watched;
    std::vector<boost::signals2::scoped_connection> connections;
};

}  // namespace quillo::test
