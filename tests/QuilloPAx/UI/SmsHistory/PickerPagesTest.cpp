// The contact selection dialog and the group invitation window: their controls after creation, the answers of the
// dialog's modal run, the notice's close button, the owner hearing the controls after the page, the setters and
// the window's end, and what both windows show.
#include <vector>

#include "QuilloPAx/UI/multicontact_invitation_page.h"
#include "QuilloPAx/UI/select_contacts_page.h"
#include "SmsPageTest.h"

namespace quillo::test {
namespace {

// Adds the two layout paths to SmsPages and holds no page itself. The tests build their pages as
// locals, so a page is destroyed at the end of the test body, before the fixture's TearDown runs.
class PickerPages : public SmsPages {
protected:
    std::wstring SelectLayout() const { return LayoutPath(L"config\\select_contacts\\select_contacts.xml"); }
    std::wstring InviteLayout() const {
        return LayoutPath(L"config\\multicontact_invitation\\multicontact_invitation.xml");
    }
};

TEST_F(PickerPages, TheSelectionDialogStartsWithOkDisabledAndTheSearchResultsHidden) {
    select_contacts_page page;
    // ASSERT and not EXPECT: the lines below go through the page's control pointers, so the test
    // has to stop if create did not return 0.
    ASSERT_EQ(page.create(ThemePath(), SelectLayout(), nullptr), 0);
    ASSERT_TRUE(page.ok_button && page.cancel_button && page.contact_tree && page.notice_panel && page.notice_close &&
                page.no_result_area && page.result_area && page.search_edit_control && page.control_3 &&
                page.control_6 && page.control_7);
    EXPECT_TRUE(Disabled(page.ok_button));
    EXPECT_FALSE(Disabled(page.cancel_button));
    EXPECT_FALSE(page.result_area->is_visible());
    EXPECT_FALSE(page.notice_panel->is_visible());
    EXPECT_TRUE(page.notice_enabled);
    // The receiver list is a window of its own and not an icontrol like the others, so it is
    // checked through its handle and its place in the parent.
    ASSERT_TRUE(page.receiver_box.IsWindow());
    EXPECT_EQ(page.receiver_box.GetKind(), kEditReceiver);
    // Left, top, right, bottom: the list is 301 wide (310 - 9) and 147 high (520 - 373).
    EXPECT_EQ(ChildRect(page.receiver_box.m_hWnd), (RECT{9, 373, 310, 520}));
    // Starts non-empty so that a call which merely handed the buffer back untouched would fail the
    // comparison below.
    std::wstring text = L"x";
    EXPECT_EQ(page.get_search_text(text), L"");
}

TEST_F(PickerPages, TheSelectionDialogAnswersOneForOkAndZeroForCancelOrItsCloseButton) {
    enum class End { Ok, Cancel, Close };
    const std::pair<End, int> cases[] = {{End::Ok, 1}, {End::Cancel, 0}, {End::Close, 0}};
    for (const auto& [end, answer] : cases) {
        select_contacts_page page;
        ASSERT_EQ(page.create(ThemePath(), SelectLayout(), nullptr), 0);
        std::vector<std::string> heard;
        // The owner's slot runs after the page's own handler and sees its verdict.
        page.connect_event([&](unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
            // page.confirmed is read at the moment of the call, so "8 confirmed" can be recorded
            // only if the page set its flag before this slot ran. Events without a control are
            // dropped.
            if (control && message == ns_quillo_ui::kEventCommand)
                heard.push_back(std::to_string(control->get_id()) + (page.confirmed ? " confirmed" : " not"));
        });
        int modal = 0;
        // Must be set before run(): the hook plays the user from inside the modal run, which would
        // otherwise have nobody to end it. The counter shows that it ran exactly once.
        qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* w) {
            ++modal;
            EXPECT_EQ(w->get_hwnd(), page.get_hwnd());
            if (end == End::Ok) {
                page.ok_button->enable(true);  // as the owner does once something is picked
                Click(page.ok_button);
            } else if (end == End::Cancel) {
                Click(page.cancel_button);
            } else {
                // Posted and not sent, so the close waits in the queue and the hook returns before
                // the dialog handles it.
                PostMessageW(w->get_hwnd(), WM_CLOSE, 0, 0);
            }
        });
        EXPECT_EQ(page.run(), answer);
        // The hook holds references to locals of this pass, so it is removed before they go out of
        // scope.
        qquilloui::SetModalHook(nullptr);
        EXPECT_EQ(modal, 1);
        // run() has ended the window by itself; the test makes no destroy call. That is why each
        // case builds a new page.
        EXPECT_FALSE(page.has_window());
        // 8 and 9 are the ids of OK and Cancel. WM_CLOSE comes from no control, so the owner's
        // slot records nothing for it.
        const std::vector<std::string> expected = end == End::Ok       ? std::vector<std::string>{"8 confirmed"}
                                                  : end == End::Cancel ? std::vector<std::string>{"9 not"}
                                                                       : std::vector<std::string>{};
        EXPECT_EQ(heard, expected);
        Settle();
    }
}

// Both pages are created with a null owner, so the test does the owner's part itself before it
// clicks.
TEST_F(PickerPages, ClosingTheNoticeMovesThePickedListUpForGood) {
    select_contacts_page select;
    ASSERT_EQ(select.create(ThemePath(), SelectLayout(), nullptr), 0);
    multicontact_invitation_page invite;
    ASSERT_EQ(invite.create(ThemePath(), InviteLayout(), nullptr), 0);
    SetWindowPos(select.get_hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(select.get_hwnd(), SW_SHOW);
    // Starts at x 340 so that it stands to the right of the first window's list, which ends at
    // 310. SWP_NOSIZE makes the zero width and height count for nothing.
    SetWindowPos(invite.get_frame()->get_hwnd(), nullptr, 340, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Pointers into two unrelated page types let one loop body test both. They point at the live
    // members, so box and enabled show the state after the click, and both pages must outlive the
    // table.
    struct Case {
        ns_quillo_ui::icontrol* notice;
        ns_quillo_ui::icontrol* close;
        CZqRichEdit* box;
        bool* enabled;
        RECT home;
    };
    const Case cases[] = {
        {select.notice_panel, select.notice_close, &select.receiver_box,
         &select.notice_enabled, RECT{9, 373, 310, 520}},
        {invite.notice_panel, invite.notice_close, &invite.receiver_box, &invite.notice_enabled,
         RECT{10, 396, 310, 516}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.notice && c.close);
        // The owner shows the notice and moves the list below it.
        c.notice->show(true);
        // Same size, 22 lower: the first list goes from top 373 to 395. The click below has to
        // undo exactly this shift, which the comparison with home proves.
        c.box->SetWindowPos(nullptr, c.home.left, c.home.top + 22, c.home.right - c.home.left,
                            c.home.bottom - c.home.top, SWP_NOZORDER);
        InputScript::Pump();
        Click(c.close);
        EXPECT_FALSE(c.notice->is_visible());
        // The flag is true after create; the click has to clear it as well as hide the panel.
        EXPECT_FALSE(*c.enabled);
        EXPECT_EQ(ChildRect(c.box->m_hWnd), c.home);
    }
}

TEST_F(PickerPages, TheInvitationPageHasItsSettersAndEndsItsWindowOnce) {
    // Never created: the calls must cope with missing controls and a missing window, and report
    // that through their results.
    multicontact_invitation_page unbound;
    EXPECT_FALSE(unbound.enable_ok(true));  // no OK button before create
    EXPECT_EQ(unbound.destroy_window(), 0);

    multicontact_invitation_page page;
    // Both recorders write into the shared log under their own names, which is what makes the
    // order of the two calls visible further down.
    auto& owner = Rec("owner");
    auto& order = Rec("order");
    ASSERT_EQ(page.create(ThemePath(), InviteLayout(), &owner), 0);
    ASSERT_TRUE(page.get_frame());
    for (auto* c : {page.contact_tree, page.group_label_control, page.search_edit_control, page.control_11,
                    page.control_5, page.counter_label, page.control_9, page.ok_button, page.group_label,
                    page.notice_panel, page.notice_close, page.control_29})
        ASSERT_TRUE(c);
    EXPECT_FALSE(page.notice_panel->is_visible());
    EXPECT_FALSE(page.control_29->is_visible());
    EXPECT_TRUE(page.group_label_control->is_visible());
    EXPECT_EQ(page.group_label_control->get_text(), L"邀请加入：");
    EXPECT_EQ(ChildRect(page.receiver_box.m_hWnd), (RECT{10, 396, 310, 516}));
    page.set_group_text(L"产品部");
    page.set_counter_text(L"已选择[2]人，还能再邀请[30]人");
    EXPECT_EQ(page.group_label->get_text(), L"产品部");
    EXPECT_EQ(page.counter_label->get_text(), L"已选择[2]人，还能再邀请[30]人");
    // The result says whether there was a button to act on, not the new state: it is true for
    // disabling as well.
    EXPECT_TRUE(page.enable_ok(false));
    EXPECT_TRUE(Disabled(page.ok_button));
    EXPECT_TRUE(page.enable_ok(true));
    EXPECT_FALSE(Disabled(page.ok_button));

    // The owner hears a control after the page: the notice is already closed when it runs.
    bool closedFirst = false;
    // The page's own click handler clears notice_enabled. Finding it already false here therefore
    // proves that the page ran before the owner.
    owner.action = [&](unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
        if (control == page.notice_close && message == ns_quillo_ui::kEventCommand) closedFirst = !page.notice_enabled;
    };
    page.notice_panel->show(true);
    // The home place is 10, 396 with a size of 300 by 120; 418 is again 22 below it.
    page.receiver_box.SetWindowPos(nullptr, 10, 418, 300, 120, SWP_NOZORDER);
    InputScript::Pump();
    Click(page.notice_close);
    EXPECT_TRUE(closedFirst);
    // Throws away what the clicks have logged, so that the next Take holds the link click alone.
    log.Take();
    page.group_label->get_event_source()->add_callback(&order);
    page.group_label->get_event_source()->fire(ns_quillo_ui::kEventLinkClick, 0, 0);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"owner 3273 0 0 4", "order 3273 0 0 4"}));

    std::wstring search;
    page.search_box->get_edit()->set_text(L"zs");
    EXPECT_EQ(page.get_search_text(search), L"zs");
    EXPECT_EQ(page.destroy_window(), 1);
    // The first call ended the window, so a repeated one finds nothing to do and answers 0.
    EXPECT_EQ(page.destroy_window(), 0);
    EXPECT_EQ(page.get_frame(), nullptr);
    Settle();
    EXPECT_EQ(factory->get_window_count(), 0);
}

TEST_F(PickerPages, AnInvitationWindowClosedByTheUserIsNotUsedAgain) {
    multicontact_invitation_page page;
    ASSERT_EQ(page.create(ThemePath(), InviteLayout(), nullptr), 0);
    // The close reaches the frame without destroy_window, so the page has to notice the end of its
    // window and drop the frame pointer itself. A kept pointer would make the calls below use a
    // dead window.
    PostMessageW(page.get_frame()->get_hwnd(), WM_CLOSE, 0, 0);
    Settle();
    EXPECT_EQ(page.get_frame(), nullptr);
    EXPECT_EQ(page.destroy_window(), 0);
    std::wstring search = L"x";
    EXPECT_EQ(page.get_search_text(search), L"");
}

TEST_F(PickerPages, BothPickerWindowsShowTheirTreeListAndButtons) {
    multicontact_invitation_page invite;
    ASSERT_EQ(invite.create(ThemePath(), InviteLayout(), nullptr), 0);
    select_contacts_page select;
    ASSERT_EQ(select.create(ThemePath(), SelectLayout(), nullptr), 0);
    for (auto* tree : {select.contact_tree, invite.contact_tree}) {
        AddGroup(tree, L"我的好友", {L"张三", L"李四", L"王五"});
        AddGroup(tree, L"同事", {L"赵六"});
        // Ticks and selects the first node under the root, so that the pictures cover a ticked and
        // a highlighted row.
        HTREEITEM first = tree->get_tree()->get_child(tree->get_tree()->get_root_item());
        tree->get_tree()->set_check(first, 1, 0);
        tree->get_tree()->select(first);
    }
    for (CZqRichEdit* box : {&select.receiver_box, &invite.receiver_box}) box->AddKeyedItem({1, L"张三", 0, 0, L""});
    invite.set_group_text(L"产品部");
    invite.set_counter_text(L"已选择[1]人，还能再邀请[31]人");
    // With no owner attached nobody reacts to the picked contact, so the test enables OK itself.
    select.ok_button->enable(true);
    SetWindowPos(select.get_hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(select.get_hwnd(), SW_SHOW);
    SetWindowPos(invite.get_frame()->get_hwnd(), nullptr, 340, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ExpectMatchesReference(GrabHwnd(select.get_hwnd()), "select_contacts");
    ExpectMatchesReference(GrabHwnd(invite.get_frame()->get_hwnd()), "multicontact_invitation");
}

}  // namespace
}  // namespace quillo::test
