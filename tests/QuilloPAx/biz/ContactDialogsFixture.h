// The contact dialogs' fixture: the contact trees' fixture with the process's contact controller loaded from the
// fake core, fake pages (made through the page hooks) that record what the dialogs put on them and hold what a
// user would have typed, and message boxes answered through the modal hook with their text, caption and owner.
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

#include <unistd.h>

#include <QBuffer>
#include <QImage>

#include <qquilloui.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

// What every fake page shares: a log of calls and a real (hidden) window, so that owners and IsWindow work.
class FakePageBase {
public:
    explicit FakePageBase(std::vector<std::wstring>& log) : m_log(log) {}
    virtual ~FakePageBase() {
        if (window && IsWindow(window)) DestroyWindow(window);
    }
    void Log(const std::wstring& line) { m_log.push_back(line); }
    HWND MakeWindow() {
        window = CreateWindowExW(0, L"STATIC", L"page", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        return window;
    }
    HWND window = nullptr;

private:
    std::vector<std::wstring>& m_log;
};

class FakeAddFriendPage : public IAddFriendPage, public FakePageBase {
public:
    using FakePageBase::FakePageBase;
    bool create(const std::wstring&, const std::wstring& layout) override {
        Log(L"create " + layout.substr(layout.rfind(L'\\') + 1));
        MakeWindow();
        return true;
    }
    HWND get_hwnd() override { return window; }
    void select_mode(int m) override {
        mode = m;
        Log(L"select_mode " + std::to_wstring(m));
    }
    bool mobile_mode_selected() override { return mode == 1; }
    std::wstring number_text() override { return mode == 1 ? mobile : service; }
    std::wstring mobile_number() override { return mobile; }
    void set_mobile_number(const std::wstring& t) override { mobile = t; }
    std::wstring service_number() override { return service; }
    void set_service_number(const std::wstring& t) override { service = t; }
    std::wstring my_name() override { return myName; }
    void set_my_name(const std::wstring& t) override { myName = t; }
    std::wstring local_name() override { return localName; }
    void set_local_name(const std::wstring& t) override { localName = t; }
    void set_groups(const std::vector<std::wstring>& names, int index) override {
        groups = names;
        groupIndex = index;
    }
    int group_index() override { return groupIndex; }
    void show_notice(const std::wstring& t) override { notice = t; }
    void show_notice_line(bool v) override { noticeShown = v; }
    void show_mobile_link(bool v) override { mobileLink = v; }
    void show_portrait(const std::shared_ptr<CImage>& image) override {
        portrait = image;
        ++portraits;
        contactShown = true;
    }
    void show_contact_controls(bool v) override {
        contactShown = v;
        if (!v) portrait.reset();
    }
    void show_for_mode() override { Log(L"show_for_mode"); }
    void bring_to_top() override { Log(L"bring_to_top"); }
    void close() override { Log(L"close"); }

    int mode = 1;
    std::wstring mobile, service, myName, localName, notice;
    std::vector<std::wstring> groups;
    int groupIndex = -1;
    bool noticeShown = false, mobileLink = false, contactShown = false;
    std::shared_ptr<CImage> portrait;
    int portraits = 0;
};

// The add-group window: create runs "modally" by calling what the test scripted for the open window.
class FakeAddGroupPage : public IAddGroupPage, public FakePageBase {
public:
    FakeAddGroupPage(std::vector<std::wstring>& log, std::function<void(FakeAddGroupPage&)> whileOpen)
        : FakePageBase(log), m_whileOpen(std::move(whileOpen)) {}
    bool create(HWND parent, const std::wstring&, const std::wstring& layout) override {
        Log(L"addgroup create " + layout.substr(layout.rfind(L'\\') + 1) + (parent ? L" with parent" : L""));
        MakeWindow();
        open = true;
        if (m_whileOpen) m_whileOpen(*this);
        Log(L"addgroup create returns");
        return true;
    }
    HWND get_hwnd() override { return open ? window : nullptr; }
    std::wstring name_text() override { return name; }
    void close() override {
        Log(L"addgroup close");
        open = false;
    }
    void bring_to_top() override { Log(L"addgroup bring_to_top"); }

    std::wstring name;
    bool open = false;

private:
    std::function<void(FakeAddGroupPage&)> m_whileOpen;
};

class FakeInvitePage : public IInviteFriendPage, public FakePageBase {
public:
    using FakePageBase::FakePageBase;
    bool create(const std::wstring&, const std::wstring& layout) override {
        Log(L"invite create " + layout.substr(layout.rfind(L'\\') + 1));
        MakeWindow();
        return true;
    }
    HWND get_hwnd() override { return window; }
    void set_mobile_number(const std::wstring& t) override { number = t; }
    void set_my_name(const std::wstring& t) override { myName = t; }
    void close() override { Log(L"invite close"); }
    void bring_to_top() override { Log(L"invite bring_to_top"); }
    std::wstring number, myName;
};

class FakeSubscriptionPage : public ISubscriptionPage, public FakePageBase {
public:
    using FakePageBase::FakePageBase;
    bool create(const std::wstring&, const std::wstring& layout) override {
        Log(L"request create " + layout.substr(layout.rfind(L'\\') + 1));
        MakeWindow();
        return true;
    }
    HWND get_hwnd() override { return window; }
    void set_request(int32_t r, bool flag) override {
        requester = r;
        typeFlag = flag;
    }
    void set_introduce(const std::wstring& g, const std::wstring& n) override {
        greeting = g;
        name = n;
    }
    void set_title(const std::wstring& t) override { title = t; }
    void set_portrait(const std::shared_ptr<CImage>& image) override {
        portrait = image;
        ++portraits;
    }
    void set_groups(const std::vector<std::wstring>& names, int index) override {
        groups = names;
        groupIndex = index;
    }
    void show() override { Log(L"request show " + std::to_wstring(requester)); }
    void bring_to_top() override { Log(L"request bring_to_top " + std::to_wstring(requester)); }
    int choice() override { return answer; }
    std::wstring local_name() override { return localName; }
    int group_index() override { return groupIndex; }
    bool block_selected() override { return block; }
    void close() override { Log(L"request close " + std::to_wstring(requester)); }

    int32_t requester = 0;
    bool typeFlag = false, block = false;
    std::wstring greeting, name, title, localName;
    std::vector<std::wstring> groups;
    int groupIndex = -1, answer = 1, portraits = 0;
    std::shared_ptr<CImage> portrait;
};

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
    static std::vector<uint8_t> Png(QRgb colour, int side = 8) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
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
