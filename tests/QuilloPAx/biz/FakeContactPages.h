// Fake pages of the contact dialogs, made through the page hooks: each records what its dialog puts on it and
// holds what a user would have typed, over a real hidden window so that owners and IsWindow work.
#pragma once

#include <windows.h>

#include <atlimage.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "QuilloPAx/biz/BuddyManage/PersonController.h"

namespace quillo::test {

// What every fake page shares: a log of calls and a real (hidden) window, so that owners and IsWindow work.
class FakePageBase {
public:
    // The log is held by reference, so the test's vector must outlive the page. Pages given the
    // same vector write into one sequence, which lets a test check the order of calls across
    // several pages.
    explicit FakePageBase(std::vector<std::wstring>& log) : m_log(log) {}
    virtual ~FakePageBase() {
        // A page may have destroyed its window already while the handle member keeps its old
        // value, as the personal page's destroy does. The IsWindow test keeps the window from
        // being destroyed twice.
        if (window && IsWindow(window)) DestroyWindow(window);
    }
    void Log(const std::wstring& line) { m_log.push_back(line); }
    HWND MakeWindow() {
        // STATIC is a system class, so nothing has to be registered first. Without WS_VISIBLE the
        // popup stays hidden.
        window = CreateWindowExW(0, L"STATIC", L"page", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        return window;
    }
    HWND window = nullptr;

private:
    std::vector<std::wstring>& m_log;
};

// The public fields serve both directions: setters store what the dialog shows, and a test writes
// the same fields to play the user before the dialog reads them back through the getters.
class FakeAddFriendPage : public IAddFriendPage, public FakePageBase {
public:
    using FakePageBase::FakePageBase;
    bool create(const std::wstring&, const std::wstring& layout) override {
        // Only the file name of the layout is logged, so the line does not depend on the folder:
        // "a\b.xml" gives "b.xml". Without a backslash rfind returns npos, npos + 1 wraps to 0,
        // and the whole string is logged.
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
    // Follows the mode: 1 reads the mobile field, any other value the service field. Both texts
    // are kept when the mode changes.
    std::wstring number_text() override { return mode == 1 ? mobile : service; }
    std::wstring mobile_number() override { return mobile; }
    void set_mobile_number(const std::wstring& t) override { mobile = t; }
    std::wstring service_number() override { return service; }
    void set_service_number(const std::wstring& t) override { service = t; }
    std::wstring my_name() override { return myName; }
    void set_my_name(const std::wstring& t) override { myName = t; }
    std::wstring local_name() override { return localName; }
    void set_local_name(const std::wstring& t) override { localName = t; }
    // The index the dialog preselects is also what group_index answers, until a test changes
    // groupIndex to choose another group.
    void set_groups(const std::vector<std::wstring>& names, int index) override {
        groups = names;
        groupIndex = index;
    }
    int group_index() override { return groupIndex; }
    void show_notice(const std::wstring& t) override { notice = t; }
    void show_notice_line(bool v) override { noticeShown = v; }
    void show_mobile_link(bool v) override { mobileLink = v; }
    // Showing a portrait also marks the contact controls as shown. The counter goes up on each
    // call, even for a null image or the same one again, so a test can tell a repeated call from
    // none.
    void show_portrait(const std::shared_ptr<CImage>& image) override {
        portrait = image;
        ++portraits;
        contactShown = true;
    }
    // Hiding releases the image but leaves the portrait counter alone; showing again does not
    // bring the image back.
    void show_contact_controls(bool v) override {
        contactShown = v;
        if (!v) portrait.reset();
    }
    void show_for_mode() override { Log(L"show_for_mode"); }
    void bring_to_top() override { Log(L"bring_to_top"); }
    // Only the call is logged. The window lives on until the page is destroyed, so get_hwnd still
    // returns a valid handle after a close.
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
    // The script may be an empty function; create then returns without running anything in
    // between.
    FakeAddGroupPage(std::vector<std::wstring>& log, std::function<void(FakeAddGroupPage&)> whileOpen)
        : FakePageBase(log), m_whileOpen(std::move(whileOpen)) {}
    // The window and the open flag must be set before the script runs, because get_hwnd answers
    // null until then. What the script causes is logged between the "create" and "create returns"
    // lines, which shows what happened while the modal call was still running. The result is true
    // even if the script closed the page.
    bool create(HWND parent, const std::wstring&, const std::wstring& layout) override {
        Log(L"addgroup create " + layout.substr(layout.rfind(L'\\') + 1) + (parent ? L" with parent" : L""));
        MakeWindow();
        open = true;
        if (m_whileOpen) m_whileOpen(*this);
        Log(L"addgroup create returns");
        return true;
    }
    // The open flag decides, not the window: after close this is null although the hidden window
    // exists until the destructor. If the script never calls close, the handle is still given out
    // after create has returned.
    HWND get_hwnd() override { return open ? window : nullptr; }
    std::wstring name_text() override { return name; }
    void close() override {
        Log(L"addgroup close");
        open = false;
    }
    void bring_to_top() override { Log(L"addgroup bring_to_top"); }

    // The script sets this to what the user would have typed, before it makes the dialog read
    // name_text.
    std::wstring name;
    bool open = false;

private:
    std::function<void(FakeAddGroupPage&)> m_whileOpen;
};

// Number and name are only stored for the test to compare; the page has no getters for the dialog,
// so nothing typed here flows back.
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

// The show, bring_to_top and close lines carry the requester's id, so that several request pages
// sharing a log can be told apart. The id is 0 until set_request is called, and the create line
// has none.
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
    // A test sets answer, localName, groupIndex and block before it lets the dialog read the
    // user's decision. Left alone, the answer is 1 and block is false.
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

class FakePersonalPage : public IPersonalInfoPage, public FakePageBase {
public:
    using FakePageBase::FakePageBase;
    // Derived destructors run before the base's, so this line is logged while the window handle
    // has not yet been cleaned up. It lets a test see when the page object itself goes, apart from
    // the "destroy" line for its window.
    ~FakePersonalPage() override { Log(L"page deleted " + std::to_wstring(contactId)); }
    bool create(const std::wstring&, const std::wstring& layout) override {
        Log(L"create " + layout.substr(layout.rfind(L'\\') + 1));
        MakeWindow();
        return true;
    }
    HWND get_hwnd() override { return window; }
    void set_contact_id(int32_t id) override { contactId = id; }
    void set_title(const std::wstring& t) override { title = t; }
    void bring_to_top() override { Log(L"bring_to_top " + std::to_wstring(contactId)); }
    // Removing the page from the controller comes last, and no member is touched after that call,
    // so the order holds even if the controller lets go of the page during it.
    void destroy() override {
        Log(L"destroy " + std::to_wstring(contactId));
        DestroyWindow(window);
        // The window's end reaches the controller as the page's own callback would.
        CPersonController::Instance().Remove(contactId);
    }
    void set_portrait(const std::shared_ptr<CImage>& image) override { portrait = image; }
    // Icons and text share one field, so the later call wins. Three icons are recorded as "3
    // icons"; the handles themselves are not kept.
    void set_level_icons(const std::vector<HICON>& icons) override { level = std::to_wstring(icons.size()) + L" icons"; }
    void set_level_text(const std::wstring& t) override { level = t; }
    // Entries are appended in call order and never cleared: this adds two, set_info ten. With the
    // local name set first, the mobile number is at index 2 and the user id at index 11; a second
    // fill continues from index 12.
    void set_local_name(const std::wstring& t, int32_t relation) override {
        basic.push_back(t);
        basic.push_back(std::to_wstring(relation));
    }
    void set_info(const std::wstring& mobile, const std::wstring& sid, const std::wstring& nickname,
                  const std::wstring& name, const std::wstring& gender, const std::wstring& province,
                  const std::wstring& city, const std::wstring& mood, const std::wstring& groups,
                  const std::wstring& userId) override {
        basic.insert(basic.end(), {mobile, sid, nickname, name, gender, province, city, mood, groups, userId});
    }
    // Adds seven entries to the advanced list, set_contact two and set_work three. Called in that
    // order they make twelve, with the email at index 8 and the company at index 9.
    void set_birth(const std::wstring& year, const std::wstring& month, const std::wstring& day,
                   const std::wstring& age, const std::wstring& blood, const std::wstring& zodiac,
                   const std::wstring& star) override {
        advanced.insert(advanced.end(), {year, month, day, age, blood, zodiac, star});
    }
    void set_contact(const std::wstring& mobile, const std::wstring& email) override {
        advanced.insert(advanced.end(), {mobile, email});
    }
    void set_work(const std::wstring& company, const std::wstring& site, const std::wstring& job) override {
        advanced.insert(advanced.end(), {company, site, job});
    }

    int32_t contactId = 0;
    std::wstring title, level;
    std::vector<std::wstring> basic, advanced;
    std::shared_ptr<CImage> portrait;
};

}  // namespace quillo::test
