// The add-contact, add-group, invitation and contact request windows on their real layouts, driven by input
// as a user drives them, with recording dialogs in place of the contacts UI's: which calls each event gives,
// the key filters, the hints, the request window's greeting layout, and pages released by their dialog inside
// their own window's end.
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include <qquilloui.h>

#include "GroupPagesFixture.h"
#include "addfriend_page.h"
#include "addgroup_page.h"
#include "invitefriend_page.h"
#include "subscription_page.h"

namespace quillo::test {
namespace {

using ns_quillo_ui::icontrol;

// Adds a list of calls and balloon helpers to the group pages' fixture. The callbacks append to
// the list through the fixture or a reference to it, so they must not run after the test's end.
class ContactPages : public GroupPages {
  protected:
    void TearDown() override {
        // The hook can hold references to a test's locals, so it is removed before the base class
        // tears down and could let another window reach it.
        qquilloui::SetModalHook(nullptr);
        GroupPages::TearDown();
    }
    // The texts of the balloons the window owns.
    static std::vector<std::wstring> Balloons(HWND owner) {
        std::vector<std::wstring> texts;
        // Tooltips are top-level windows, so they are searched among the desktop's children by
        // class, each search going on after the last find. The owner then tells this page's
        // balloons from others. The texts come in the windows' stacking order, not in the order
        // they were shown.
        for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip;
             tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr))
            if (GetWindow(tip, GW_OWNER) == owner) texts.push_back(BalloonText(tip, owner));
        return texts;
    }
    // The search starts afresh each time, because a closed window cannot serve as the place to go
    // on from. The loop ends only if CloseBalloon really removes the window it is given, and it
    // takes tooltips of any owner.
    static void CloseBalloons() {
        while (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr)) CloseBalloon(tip);
    }
    std::function<void()> Note(const std::string& line) {
        return [this, line] { calls.push_back(line); };
    }
    std::vector<std::string> calls;
};

// Each wide character is cut to one byte, which keeps digits and Latin letters but garbles Chinese
// text. Use it for numbers only.
std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// Each handler notes its call; the number handlers with the page's number text as the dialog reads it.
addfriend_events RecordingAddFriend(std::vector<std::string>& calls, addfriend_page*& page) {
    // The page is taken as a reference to a pointer because the events must exist before the page
    // is constructed. The caller fills the pointer afterwards, and the handlers read it only when
    // called, so it has to be set before the first input.
    auto note = [&calls](std::string line) { return [&calls, line] { calls.push_back(line); }; };
    // The handlers fill the event structure by position, so their order here must follow its
    // members.
    return {note("ok"),
            note("cancel"),
            note("gone"),
            note("add_group"),
            note("contact_info"),
            [&calls, &page] { calls.push_back("mobile " + Narrow(page->number_text())); },
            [&calls, &page] { calls.push_back("service " + Narrow(page->number_text())); },
            [&calls, &page](int mode) {
                calls.push_back("mode " + std::to_string(mode) + " " + Narrow(page->number_text()));
            }};
}

TEST_F(ContactPages, AddContactFiltersNumbersAndReportsEachControl) {
    addfriend_page* raw = nullptr;
    auto page = std::make_unique<addfriend_page>(RecordingAddFriend(calls, raw));
    // From here the number handlers can read the page; before this line they would go through a
    // null pointer.
    raw = page.get();
    ASSERT_TRUE(page->create(ThemeFolder(), InstallLayout("addfriend.xml")));
    // The second argument is the selected index, which group_index() gives back further down.
    page->set_groups({L"同事", L"朋友"}, 1);
    page->set_my_name(L"王小明");
    page->select_mode(1);
    page->show_mobile_link(true);
    page->show_for_mode();
    Track(page->get_window());
    const HWND hwnd = page->get_hwnd();

    ClickOn(page->control(addfriend_page::kMobileEdit));
    // Of the five keys the two letters are refused, so the edit holds "139". Only the last note is
    // compared, which leaves open how many notes the typing gives.
    for (const char* key : {"1", "3", "a", "9", "x"}) input.Keys(key);
    EXPECT_EQ(page->mobile_number(), L"139");
    EXPECT_EQ(calls.back(), "mobile 139");

    // Paste passes the filter with Ctrl held.
    OpenClipboard(nullptr);
    EmptyClipboard();
    const std::wstring pasted = L"0001";
    // The size counts the terminating zero, as CF_UNICODETEXT requires: five characters for
    // "0001". Once SetClipboardData succeeds the system owns the block, so the test must not free
    // it.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (pasted.size() + 1) * sizeof(wchar_t));
    memcpy(GlobalLock(memory), pasted.c_str(), (pasted.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    input.Keys("Ctrl+V");
    EXPECT_EQ(page->mobile_number(), L"1390001");

    // A switch copies the newly active edit's text (even empty) before the dialog hears it.
    page->set_service_number(L"36000");
    ClickOn(page->control(addfriend_page::kNumberRadio));
    EXPECT_EQ(calls.back(), "mode 2 36000");
    EXPECT_FALSE(page->control(addfriend_page::kMobileLink)->is_visible());
    EXPECT_FALSE(page->control(addfriend_page::kMobileEdit)->is_enabled());
    // With the mobile edit emptied, the note ends right after the space. A page that skipped empty
    // texts would still report "36000" here.
    page->set_mobile_number(L"");
    ClickOn(page->control(addfriend_page::kMobileRadio));
    EXPECT_EQ(calls.back(), "mode 1 ");

    // The name hint shows once in the page's life.
    const std::vector<std::wstring> nameHint{L"限5个中文字符或10个英文字符。"};
    ClickOn(page->control(addfriend_page::kMyName));
    EXPECT_EQ(Balloons(hwnd), nameHint);
    CloseBalloons();
    // The focus leaves the name edit and comes back, so that a second entry is tested and not
    // merely a second click.
    ClickOn(page->control(addfriend_page::kLocalName));
    ClickOn(page->control(addfriend_page::kMyName));
    EXPECT_EQ(Balloons(hwnd), std::vector<std::wstring>{});
    ClickOn(page->control(addfriend_page::kMobileLink));
    EXPECT_EQ(Balloons(hwnd),
              std::vector<std::wstring>{L"通过对方手机号添加好友，将会向对方公开您\n的手机号和姓名。"});
    CloseBalloons();

    page->show_notice(L"该用户是Quillo用户");
    page->show_notice_line(true);
    // Even without a picture the portrait control becomes visible, which the click on it below
    // depends on.
    page->show_portrait(nullptr);
    EXPECT_TRUE(page->control(addfriend_page::kPortrait)->is_visible());
    EXPECT_EQ(page->group_index(), 1);
    ExpectMatchesReference(Grab(page->get_window()), "addfriend_page");

    // The list is emptied so that the whole sequence can be compared. The portrait reports the
    // same call as the info link, hence contact_info appears twice.
    calls.clear();
    for (int id :
         {addfriend_page::kNewGroup, addfriend_page::kInfoLink, addfriend_page::kOk, addfriend_page::kCancel})
        ClickOn(page->control(id));
    Click(page->control(addfriend_page::kPortrait));
    InputScript::Pump();
    EXPECT_EQ(calls, (std::vector<std::string>{"add_group", "contact_info", "ok", "cancel", "contact_info"}));
    page->show_contact_controls(false);
    for (int id : {addfriend_page::kPortrait, addfriend_page::kNotice, addfriend_page::kInfoLink,
                   addfriend_page::kPortraitFrame})
        EXPECT_FALSE(page->control(id)->is_visible()) << id;
}

// The dialogs release their page when its window ends: the page touches nothing after telling them.
TEST_F(ContactPages, PagesReleasedByTheirDialogAtTheCloseBox) {
    addfriend_page* raw = nullptr;
    std::unique_ptr<addfriend_page> friendPage;
    addfriend_events events = RecordingAddFriend(calls, raw);
    // The handler destroys the page while the page's own window procedure is still on the stack.
    // The note comes first, and nothing may go through the page after the reset.
    events.gone = [&] {
        calls.push_back("gone");
        friendPage.reset();
    };
    friendPage = std::make_unique<addfriend_page>(events);
    raw = friendPage.get();
    ASSERT_TRUE(friendPage->create(ThemeFolder(), InstallLayout("addfriend.xml")));
    friendPage->show_for_mode();
    // The message is sent, so the page is already gone when the call returns. The pump then
    // delivers what is still queued, which would show a late use of the released page.
    SendMessageW(friendPage->get_hwnd(), WM_CLOSE, 0, 0);
    InputScript::Pump();
    EXPECT_EQ(friendPage, nullptr);

    std::unique_ptr<invitefriend_page> invite;
    // The pointer is declared first and assigned in a second statement, so the handler, which
    // captures it by reference, resets the page made here. The empty handlers stand for answers
    // that the close box must not give.
    invite = std::make_unique<invitefriend_page>(invitefriend_events{nullptr, nullptr, [&] {
                                                                         calls.push_back("invite gone");
                                                                         invite.reset();
                                                                     }});
    ASSERT_TRUE(invite->create(ThemeFolder(), InstallLayout("invitefriend.xml")));
    SendMessageW(invite->get_hwnd(), WM_CLOSE, 0, 0);
    InputScript::Pump();
    EXPECT_EQ(invite, nullptr);

    std::unique_ptr<subscription_page> request;
    request = std::make_unique<subscription_page>(
        subscription_events{nullptr, nullptr, [&](int32_t requester) {
                                calls.push_back("request gone " + std::to_string(requester));
                                request.reset();
                            }});
    ASSERT_TRUE(request->create(ThemeFolder(), InstallLayout("subscription_page.xml")));
    // The requester's number set here comes back in the closing call, which is how the note reads
    // "request gone 42".
    request->set_request(42, false);
    request->set_introduce(L"你好，我是张三，想要加你为Quillo好友，方便咱们联系。", L"张三");
    request->show();
    SendMessageW(request->get_hwnd(), WM_CLOSE, 0, 0);
    InputScript::Pump();
    EXPECT_EQ(request, nullptr);
    // One entry per page shows that the close box reports the end once and does not count as a
    // cancel.
    EXPECT_EQ(calls, (std::vector<std::string>{"gone", "invite gone", "request gone 42"}));
}

TEST_F(ContactPages, AddGroupRunsModallyAndReportsItsEndOnce) {
    struct Case {
        const char* name;
        int button;  // 0: the close box
        std::vector<std::string> calls;
    } cases[] = {
        {"ok", addgroup_page::kOk, {"ok", "gone"}},
        {"cancel", addgroup_page::kCancel, {"cancel", "gone"}},
        {"close box", 0, {"gone"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        std::unique_ptr<addgroup_page> page;
        // The dialog closes the window on OK and Cancel, as the contacts UI's does.
        page = std::make_unique<addgroup_page>(addgroup_events{[&] {
                                                                   // The page does not close itself on its buttons, so
                                                                   // the handler has to, or the modal call below would
                                                                   // not return.
                                                                   calls.push_back("ok");
                                                                   page->close();
                                                               },
                                                               [&] {
                                                                   calls.push_back("cancel");
                                                                   page->close();
                                                               },
                                                               Note("gone")});
        std::wstring typed;
        // create() runs the window modally and comes back only after its end, so the input has to
        // come from this hook, which must be set beforehand.
        qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* w) {
            Type(page->control(addgroup_page::kName), L"friends");
            // The text is copied while the window lives, since the edit no longer exists after
            // create().
            typed = page->name_text();
            if (std::string(c.name) == "ok") ExpectMatchesReference(Grab(w), "addgroup_page");
            // The close message is posted, not sent, so that the window ends in its message loop
            // after the hook has returned.
            if (c.button)
                Click(page->control(c.button));
            else
                PostMessageW(w->get_hwnd(), WM_CLOSE, 0, 0);
        });
        ASSERT_TRUE(page->create(nullptr, ThemeFolder(), InstallLayout("addgroup.xml"))) << c.name;
        // Close and Cancel end the window without the page hearing it; the close box reaches it once.
        if (c.button) calls.push_back("gone");
        EXPECT_EQ(typed, L"friends") << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(page->get_hwnd(), nullptr) << c.name;
    }
}

TEST_F(ContactPages, InvitationNameStopsAtTenBytesAndNumberTakesDigits) {
    struct Case {
        std::wstring start;
        wchar_t typed;
        bool accepted;
    } cases[] = {
        {L"abcdefghi", L'j', true}, {L"abcdefghij", L'k', false}, {L"五个中文字", L'a', false},
        {L"四个中文", L'字', true}, {L"abcdefghij", L'.', false}, {L"abcdefghij", 8, true},
        {L"五个中文字", 8, true},
    };
    // The name is noted by its length because Narrow would garble it; the three characters set
    // below give the 3 in "ok 13900000002 3".
    invitefriend_page page({[this](const std::wstring& number, const std::wstring& name) {
                                calls.push_back("ok " + Narrow(number) + " " + std::to_string(name.size()));
                            },
                            Note("cancel"), Note("gone")});
    ASSERT_TRUE(page.create(ThemeFolder(), InstallLayout("invitefriend.xml")));
    Track(page.get_window());
    icontrol* name = page.control(invitefriend_page::kName);
    icontrol* number = page.control(invitefriend_page::kNumber);
    for (const Case& c : cases) {
        name->set_text(c.start.c_str());
        // The character event is fired directly at the control, and a result other than 0 means
        // that the page refuses the character. Each case sets its own starting text, so the cases
        // do not depend on each other.
        const int rejected = name->get_event_source()->fire(ns_quillo_ui::kEventChar, c.typed, 0);
        EXPECT_EQ(rejected == 0, c.accepted)
            << std::string(c.start.begin(), c.start.end()) << " " << int(c.typed);
    }
    // Backspace and Enter must pass besides the digits, since they arrive as characters too.
    for (wchar_t ch : std::wstring(L"7a.\b\r"))
        EXPECT_EQ(number->get_event_source()->fire(ns_quillo_ui::kEventChar, ch, 0) == 0,
                  ch != L'a' && ch != L'.')
            << int(ch);
    page.set_mobile_number(L"13900000002");
    page.set_my_name(L"王小明");
    ExpectMatchesReference(Grab(page.get_window()), "invitefriend_page");
    ClickOn(page.control(invitefriend_page::kOk));
    ClickOn(page.control(invitefriend_page::kCancel));
    EXPECT_EQ(calls, (std::vector<std::string>{"ok 13900000002 3", "cancel"}));
}

TEST_F(ContactPages, RequestWindowLaysOutTheGreetingAndReportsEachAnswer) {
    // Declared before the page so that it is destroyed after it; the handlers refer to it as long
    // as the page lives.
    std::vector<std::string> seen;
    auto note = [&seen](const char* what) {
        return [&seen, what](int32_t requester) {
            seen.push_back(what + std::string(" ") + std::to_string(requester));
        };
    };
    subscription_page page({note("accept"), note("ignore"), note("gone"), note("add_group"), note("info")});
    ASSERT_TRUE(page.create(ThemeFolder(), InstallLayout("subscription_page.xml")));
    Track(page.get_window());
    // The number 7 must come back with each answer noted below.
    page.set_request(7, true);
    const std::wstring longName = L"欧阳长名字的请求人";
    // The greeting is cut at the name, which has its own box. Of the rest, the first ten
    // characters go to the first line, here up to "Quil", and the remainder starts the second with
    // "lo", so a word may be split.
    page.set_introduce(L"你好，我是" + longName + L"，想要加你为Quillo好友，方便咱们联系。", longName);
    page.set_title(L"来自" + longName + L"的邀请函");
    page.set_groups({L"同事", L"朋友"}, 0);
    page.show();
    RECT anchor = RectOf(page.control(subscription_page::kNameAnchor));
    RECT line1 = RectOf(page.control(subscription_page::kLine1));
    // Nine wide characters of 12 pixels in the box font: wider than the 100-pixel box.
    EXPECT_GT(line1.left, anchor.left + subscription_page::kNameWidth + 1);
    EXPECT_EQ(page.control(subscription_page::kLine1)->get_text(), L"，想要加你为Quil");
    EXPECT_EQ(page.control(subscription_page::kLine2)->get_text(), L"lo好友，方便咱们联系。");
    ExpectMatchesReference(Grab(page.get_window()), "subscription_page");

    // A rest of exactly ten characters leaves the second line empty.
    page.set_introduce(L"你好，我是李四，一二三四五六七八九", L"李四");
    EXPECT_EQ(page.control(subscription_page::kLine1)->get_text(), L"，一二三四五六七八九");
    EXPECT_EQ(page.control(subscription_page::kLine2)->get_text(), L"");

    // The choice starts as 1, accept, and blocking is possible only with 2, refuse.
    EXPECT_EQ(page.choice(), 1);
    EXPECT_FALSE(page.control(subscription_page::kBlock)->is_enabled());
    ClickOn(page.control(subscription_page::kRefuse));
    EXPECT_EQ(page.choice(), 2);
    EXPECT_TRUE(page.control(subscription_page::kBlock)->is_enabled());
    // A refused requester gets no name or group, so these controls are disabled until Accept is
    // chosen again.
    for (int id : {subscription_page::kLocalName, subscription_page::kGroup, subscription_page::kNewGroup})
        EXPECT_FALSE(page.control(id)->is_enabled()) << id;
    ClickOn(page.control(subscription_page::kBlock));
    EXPECT_TRUE(page.block_selected());
    // Going back to Accept must undo both changes, also after the block box was ticked. It also
    // decides the OK below, which is noted as "accept 7".
    ClickOn(page.control(subscription_page::kAccept));
    EXPECT_TRUE(page.control(subscription_page::kLocalName)->is_enabled());
    EXPECT_FALSE(page.control(subscription_page::kBlock)->is_enabled());
    EXPECT_EQ(page.group_index(), 0);

    for (int id : {subscription_page::kNewGroup, subscription_page::kOk, subscription_page::kIgnore})
        ClickOn(page.control(id));
    Click(page.control(subscription_page::kPortrait));
    InputScript::Pump();
    EXPECT_EQ(seen, (std::vector<std::string>{"add_group 7", "accept 7", "ignore 7", "info 7"}));
    page.close();
    EXPECT_EQ(page.get_hwnd(), nullptr);
}

}  // namespace
}  // namespace quillo::test
