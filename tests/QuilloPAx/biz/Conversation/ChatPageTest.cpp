// The chat page: placement, the saved layout, folding, drops and what users see.
#include "tests/QuilloPAx/biz/Conversation/ChatFixture.h"

#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/PaxUiInit.h"
#include "QuilloPAx/UI/TwoChatDropTarget.h"
#include "QuilloPAx/UI/smile_canvas/SmileCanvas.h"
#include "tests/QuilloPAx/biz/MenuEntries.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/fakezq/RecordingUiModules.h"

#include <GifviewCtl.h>
#include <qquilloui.h>
#include <qwin32ui.h>

namespace quillo::test {
namespace {

class ChatPage : public ChatTest {
protected:
    // The base set-up runs first because it fills the core and creates the controller. A failed
    // assertion here is fatal, so the test body does not run without the registration.
    void SetUp() override {
        ChatTest::SetUp();
        ASSERT_EQ(DllRegisterServer(), S_OK);
        // The picker's dialog, as the rich text module's start registers it in the client.
        ::PaxUi::Init();
    }
    static CConfigManager& Profile() { return CConfigManager::GetCurUserConfig(); }
    // The key names, "left_" and "Hight" included, are the stored ones that the geometry test
    // reads back; a corrected spelling would write a value under a key nobody looks up. It has to
    // be called before the chat opens, since the placement is taken from the profile then.
    static void SaveLayout(int left, int top, int width, int height, int maximum) {
        Profile().SetInt(L"LayoutInfo", L"left_", left, false);
        Profile().SetInt(L"LayoutInfo", L"top_", top, false);
        Profile().SetInt(L"LayoutInfo", L"Width", width, false);
        Profile().SetInt(L"LayoutInfo", L"Hight", height, false);
        Profile().SetInt(L"LayoutInfo", L"Bar_pos", 250, false);
        Profile().SetInt(L"LayoutInfo", L"Show_left_panel", 1, false);
        Profile().SetInt(L"LayoutInfo", L"Is_maximum", maximum, false);
    }
    // The outer frame in screen coordinates, which is what the saved left, top and width are
    // compared with.
    static RECT WindowRect(const std::shared_ptr<Biz::CConversation>& c) {
        RECT rect{};
        GetWindowRect(c->GetChatDialog()->GetWindowHandle(), &rect);
        return rect;
    }
    QImage GrabChat(const std::shared_ptr<Biz::CConversation>& c) { return Grab(Page(c).window()); }
    // A right click on the contact's row of the participant list.
    void RightClickParticipant(two_person_chat_page& page, int32_t contact) {
        ns_quillo_ui::itree* list = page.participant_list();
        ASSERT_TRUE(list);
        HTREEITEM row = list->get_child(TVI_ROOT);
        while (row && list->get_item_data(row) != contact) row = list->get_next_sibling(row);
        ASSERT_TRUE(row);
        RECT rect{};
        ASSERT_TRUE(list->get_item_rect(row, &rect));
        POINT at{rect.left + 20, (rect.top + rect.bottom) / 2};
        ClientToScreen(page.get_hwnd(), &at);
        input.MoveTo(at.x, at.y);
        input.Click(at.x, at.y, MK_RBUTTON);
    }
};

// Each case saves a layout, opens a chat and compares the frame. A usable rectangle is taken as it
// is; one that begins beyond the work area, or has no width, falls back to the centre; a maximised
// layout is checked by the zoomed state only, because its rectangle is the system's.
TEST_F(ChatPage, PlacementFollowsTheSavedLayout) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    struct Case {
        const char* name;
        int left, top, width, height, maximum;
        bool minimised;  // opened for an incoming message: it starts minimised and shows when asked
        bool placed;
    };
    const Case cases[] = {
        {"inside", 40, 30, 600, 500, 0, false, true},
        {"off the work area", work.right + 10, 30, 600, 500, 0, false, false},
        {"zero width", 40, 30, 0, 500, 0, false, false},
        {"maximised", 40, 30, 600, 500, 1, false, false},
        {"start minimised", 40, 30, 600, 500, 0, true, true},
        {"maximised, start minimised", 40, 30, 600, 500, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveLayout(c.left, c.top, c.width, c.height, c.maximum);
        auto conversation = controller->OpenChatDialog(kZhang, false, false, c.minimised, L"");
        HWND window = conversation->GetChatDialog()->GetWindowHandle();
        EXPECT_EQ(IsIconic(window) != FALSE, c.minimised);
        if (c.minimised) {
            // A second open of the same contact reuses the window, so the handle taken above must
            // no longer be iconic.
            controller->OpenChatDialog(kZhang, false, false, false, L"");
            EXPECT_FALSE(IsIconic(window));
        }
        // Read only after the window was restored, because a minimised window's rectangle is not
        // its normal place.
        const RECT rect = WindowRect(conversation);
        if (c.placed) {
            EXPECT_EQ(rect.left, c.left);
            EXPECT_EQ(rect.top, c.top);
            EXPECT_EQ(rect.right - rect.left, c.width);
        } else if (c.maximum) {
            EXPECT_TRUE(IsZoomed(window));
        } else {
            // Centred in the work area.
            EXPECT_NEAR((rect.left + rect.right) / 2, (work.left + work.right) / 2, 2);
        }
        // Without this the next case would get the window that is already open and never read its
        // own layout.
        controller->CloseAllDialog();
    }
}

TEST_F(ChatPage, AChatForAnIncomingMessageStartsMinimisedAndShowsWhenAsked) {
    const int32_t dialog = core.OpenIncoming({kLi, kWang});
    // The incoming message is what makes the controller create the conversation, so the list can
    // be read only after it.
    Receive(dialog, kLi, L"来了", 0);
    auto conversation = controller->Conversations().at(0);
    HWND window = conversation->GetChatDialog()->GetWindowHandle();
    EXPECT_TRUE(IsIconic(window));
    controller->ShowMultiChatDialog(conversation->Id());
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
}

// Once a window is minimised, GetWindowRect no longer gives its normal place. A close that
// measured the window then would save a wrong layout, so the values expected are those set before
// the minimising.
TEST_F(ChatPage, MinimiseThenCloseSavesTheGeometryOfTheMoment) {
    auto conversation = Open(kZhang);
    HWND window = conversation->GetChatDialog()->GetWindowHandle();
    SetWindowPos(window, nullptr, 70, 60, 620, 520, SWP_NOZORDER);
    // The command reaches the window procedure while the window still has its rectangle of 70, 60,
    // 620 by 520; the ShowWindow call after it makes sure that the window really is minimised when
    // it closes.
    SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ShowWindow(window, SW_MINIMIZE);
    conversation->CloseWindow();
    controller->ReleaseClosed();
    conversation.reset();
    // The fallback differs from every value expected below, 0 for Is_maximum included, so a key
    // that was never written fails the test.
    const int none = -1;
    EXPECT_EQ(Profile().GetInt(L"LayoutInfo", L"left_", &none), 70);
    EXPECT_EQ(Profile().GetInt(L"LayoutInfo", L"top_", &none), 60);
    EXPECT_EQ(Profile().GetInt(L"LayoutInfo", L"Width", &none), 620);
    EXPECT_EQ(Profile().GetInt(L"LayoutInfo", L"Hight", &none), 520);
    EXPECT_EQ(Profile().GetInt(L"LayoutInfo", L"Is_maximum", &none), 0);
    EXPECT_EQ(Profile().GetString(L"ChatDialogFont", L"szFaceName", L""), L"Tahoma");
}

TEST_F(ChatPage, FoldingHidesTheParticipantList) {
    auto conversation = Open(kZhang);
    // Gives the chat its core conversation; the dialog that the next line looks up, and that the
    // participant message must name, belongs to it.
    conversation->InitConversationHandle();
    const int32_t dialog = ZqQueryCurrentDialog(1, conversation->GetConversationId());
    Participant(PARTICIPANT_ENTERED_MSG, dialog, kLi);
    two_person_chat_page& page = Page(conversation);
    ns_quillo_ui::itree* list = page.participant_list();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->get_control()->is_visible());
    // The chat's own contact and the one who just entered.
    EXPECT_EQ(list->get_count(), 2);
    page.toggle_left_panel();
    EXPECT_FALSE(list->get_control()->is_visible());
    EXPECT_FALSE(page.control(two_person_chat_page::kLeftPanel)->is_visible());
    page.toggle_left_panel();
    EXPECT_TRUE(list->get_control()->is_visible());
    // The page's layout must follow the second toggle, as that value is what tells a folded panel
    // from an open one.
    EXPECT_EQ(page.get_layout().show_left_panel, 1);
}

// Records the messages a drop sends, with the path texts copied while they are valid.
struct DropWindow {
    DropWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = L"QuilloChatDropWindow";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // Set after the window exists, so the messages sent during its creation find no recorder
        // and go straight to the default procedure.
        Current() = this;
    }
    ~DropWindow() {
        DestroyWindow(window);
        Current() = nullptr;
    }
    // A window procedure gets no object pointer, so the recorder is found through this one slot.
    // Only one DropWindow can record at a time: a second would take the slot over, and the first
    // to be destroyed would empty it.
    static DropWindow*& Current() {
        static DropWindow* current = nullptr;
        return current;
    }
    // The two drop messages are recorded in the order they arrive and then still passed on to the
    // default procedure. For a file wparam is a pointer to the path; for a contact it is the id
    // itself.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (DropWindow* self = Current()) {
            if (message == CTwoChatDropTarget::kFileDropped)
                self->seen.push_back(L"file " + std::wstring(reinterpret_cast<const wchar_t*>(wparam)));
            if (message == CTwoChatDropTarget::kContactDropped)
                self->seen.push_back(L"contact " + std::to_wstring(static_cast<int>(wparam)));
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    HWND window = nullptr;
    std::vector<std::wstring> seen;
};

// The contacts module as the drop target asks it: the contact of a dragged node is its item data.
struct DragModules : RecordingUiModules {
    int32_t DraggedContactId(ns_quillo_ui::itree* tree, HTREEITEM node) override {
        // A drag whose tree is gone comes with a null tree and gives contact 0, which is no
        // contact.
        return tree ? static_cast<int32_t>(tree->get_item_data(node)) : 0;
    }
};

TEST_F(ChatPage, DropsBecomeMessagesInDropOrder) {
    DropWindow window;
    // The drop target is reference counted, so it is held by AddRef and given back by Held, even
    // when an assertion leaves the test early. Held is declared after the window and is therefore
    // destroyed first, while the window that the target posts to still exists.
    auto* target = new CTwoChatDropTarget(window.window);
    target->AddRef();
    struct Held {
        CTwoChatDropTarget* target;
        ~Held() { target->Release(); }
    } held{target};
    // 5 + 300 + 4 = 309 characters, more than MAX_PATH (260), so a path read into a fixed buffer
    // of that size would come out cut.
    const std::wstring longPath = L"/tmp/" + std::wstring(300, L'长') + L".txt";
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = qwin32::MakeDropFiles({L"/tmp/a.txt", longPath, L"/tmp/c.png"}, POINT{1, 1}, false);
    FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_TRUE(target->OnDrop(files, medium, nullptr));
    // Frees the memory of the drop before the comparison below, so what was recorded has to be
    // copies.
    ReleaseStgMedium(&medium);
    EXPECT_EQ(window.seen, (std::vector<std::wstring>{L"file /tmp/a.txt", L"file " + longPath, L"file /tmp/c.png"}));

    // A contact row dragged from a tree gives its contact; a group row and a closed tree nothing.
    DragModules modules;
    window.seen.clear();
    auto* treeWindow = Show(Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,200,200\"/>", 200, 200)), 200, 100);
    ns_quillo_ui::itree* tree = Find(treeWindow, 1)->get_tree();
    ns_quillo_ui::tree_insert row;
    row.text = L"张三";
    row.item_data = kZhang;
    const HTREEITEM node = tree->insert_item(row, TVI_ROOT, TVI_LAST);
    // The contact trees allow contact rows to be dragged.
    auto& allow = Rec("tree");
    Find(treeWindow, 1)->get_event_source()->add_callback(&allow);
    // The tree asks before each drag whether the row may go; lparam points to the int that takes
    // the answer, and 1 allows it. Without this callback no drag would start and the list of drags
    // would stay empty.
    allow.action = [](unsigned message, WPARAM, LPARAM lparam, int&, ns_quillo_ui::icontrol*) {
        if (message == ns_quillo_ui::kEventTreeDrag) *reinterpret_cast<int*>(lparam) = 1;
    };
    std::vector<std::string> drags;
    // Keeps the bytes of the drag instead of running a drag loop, so the same token can be dropped
    // by hand twice, once with its row alive and once with it deleted.
    qquilloui::SetDragStarter([&](const std::wstring&, const std::string& bytes) { drags.push_back(bytes); });
    RECT rowRect{};
    tree->get_item_rect(node, &rowRect);
    POINT from{rowRect.left + 20, (rowRect.top + rowRect.bottom) / 2};
    ClientToScreen(treeWindow->get_hwnd(), &from);
    // The pointer moves 30 by 60 pixels, well past the small distance within which a press still
    // counts as a click.
    input.Drag(from, POINT{from.x + 30, from.y + 60});
    qquilloui::SetDragStarter(nullptr);
    // Fatal, because everything below reads drags[0].
    ASSERT_EQ(drags.size(), 1u);
    {
        ns_quillo_ui::icontrol* source = nullptr;
        HTREEITEM dragged = nullptr;
        // The token names a tree and a node rather than a contact; it is resolved here while both
        // exist, so a failure of the drop below cannot be blamed on the token.
        ASSERT_TRUE(factory->resolve_drag(drags[0].data(), drags[0].size(), &source, &dragged));
        ASSERT_EQ(dragged, node);
        ASSERT_EQ(UiModules::Contacts().DraggedContactId(source->get_tree(), dragged), kZhang);
    }
    // Builds a new global block on each call, because ReleaseStgMedium frees the one before. The
    // block is unlocked before the drop, which locks it for itself.
    auto dropToken = [&] {
        STGMEDIUM token{};
        token.tymed = TYMED_HGLOBAL;
        token.hGlobal = GlobalAlloc(GMEM_MOVEABLE, drags[0].size());
        memcpy(GlobalLock(token.hGlobal), drags[0].data(), drags[0].size());
        GlobalUnlock(token.hGlobal);
        FORMATETC format{CTwoChatDropTarget::TreeDragFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        target->OnDrop(format, token, nullptr);
        ReleaseStgMedium(&token);
    };
    dropToken();
    EXPECT_EQ(window.seen, (std::vector<std::wstring>{L"contact 101"}));
    // The token's bytes stay the same but the row they name is gone, so the second drop must add
    // no message and the count stays at 1.
    tree->delete_item(node);
    dropToken();
    EXPECT_EQ(window.seen.size(), 1u);
}

// A contact row dragged from a contact tree onto a chat window, through the drag loop as the user drags it: a
// contact already in the chat is not asked again, a newcomer is invited, and a chat without a core conversation
// yet opens one with both.
TEST_F(ChatPage, ADroppedContactInvitesOnlyANewcomer) {
    DragModules modules;
    auto* treeWindow = Show(Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,200,200\"/>", 200, 200)), 0, 0);
    ns_quillo_ui::itree* tree = Find(treeWindow, 1)->get_tree();
    auto& allow = Rec("tree");
    Find(treeWindow, 1)->get_event_source()->add_callback(&allow);
    allow.action = [](unsigned message, WPARAM, LPARAM lparam, int&, ns_quillo_ui::icontrol*) {
        if (message == ns_quillo_ui::kEventTreeDrag) *reinterpret_cast<int*>(lparam) = 1;
    };
    // Keeps the node of each contact, so a drop can start from the row of the contact it is given.
    std::map<int32_t, HTREEITEM> rows;
    for (const auto& [contact, name] : {std::pair{int32_t{kZhang}, L"张三"}, std::pair{int32_t{kLi}, L"李四"}}) {
        ns_quillo_ui::tree_insert row;
        row.text = name;
        row.item_data = contact;
        rows[contact] = tree->insert_item(row, TVI_ROOT, TVI_LAST);
    }
    // The real OLE drag loop this time, so the drop reaches the target that the chat window itself
    // registered and not one the test calls directly.
    qquilloui::SetDragStarter(qquilloui::OleDragStarter());
    auto drop = [&](int32_t contact, const std::shared_ptr<Biz::CConversation>& chat) {
        HWND window = chat->GetChatDialog()->GetWindowHandle();
        // Moves the chat to x = 300, clear of the 200 pixel wide tree at the screen's corner; if
        // they overlapped, the press or the release could land on the wrong window.
        SetWindowPos(window, nullptr, 300, 40, 620, 520, SWP_NOZORDER);
        // Lets the page lay itself out at its new size before the panel's rectangle is read.
        InputScript::Pump();
        RECT panel{}, row{};
        Page(chat).control(two_person_chat_page::kPeerPanel)->get_rect(panel);
        POINT to{(panel.left + panel.right) / 2, (panel.top + panel.bottom) / 2};
        ClientToScreen(window, &to);
        EXPECT_TRUE(tree->get_item_rect(rows[contact], &row));
        POINT from{row.left + 20, (row.top + row.bottom) / 2};
        ClientToScreen(treeWindow->get_hwnd(), &from);
        // Cleared right before the drag, so the calls returned are those of this drop and not of
        // opening the chat.
        core.ClearLines();
        input.QueuedDrag(from, to);
        return Calls({L"ZqInviteParticipants", L"ZqOpenConversation"});
    };
    auto conversation = Open(kZhang);
    // With a core conversation in place a newcomer can be invited into it; the chat with kWang
    // below leaves this out and so has to open one.
    conversation->InitConversationHandle();
    EXPECT_TRUE(drop(kZhang, conversation).empty());
    EXPECT_EQ(drop(kLi, conversation), (std::vector<std::wstring>{L"ZqInviteParticipants(1, 4097, [102])"}));
    controller->CloseAllDialog();

    auto other = Open(kWang);
    // The chat's own contact comes first and the dropped one second, in one call, with no
    // invitation after it.
    EXPECT_EQ(drop(kLi, other), (std::vector<std::wstring>{L"ZqOpenConversation(1, [103, 102])"}));
}

// The emoticon button opens the picker above the input; a second use replaces it, and a pick types the emoticon
// into the chat's input.
TEST_F(ChatPage, TheEmoticonButtonOpensThePickerForTheInput) {
    auto conversation = Open(kZhang);
    two_person_chat_page& page = Page(conversation);
    InputScript::Pump();
    Click(page.control(two_person_chat_page::kEmoticonButton));
    CSmileCanvas* first = page.picker();
    ASSERT_TRUE(first && first->IsWindow());
    RECT frame{}, placed{};
    GetWindowRect(page.get_hwnd(), &frame);
    GetWindowRect(first->m_hWnd, &placed);
    // From the window's left edge plus the right edge of the peer panel in the window's client area.
    RECT panel{};
    page.control(two_person_chat_page::kPeerPanel)->get_rect(panel);
    const int column = panel.right;
    EXPECT_EQ(placed.left, frame.left + column + 30);
    EXPECT_EQ(placed.bottom, frame.bottom - 38);

    // Kept as a handle because the picker object may be gone after the second click, while
    // IsWindow can still be asked about a handle whose window was destroyed.
    const HWND firstWindow = first->m_hWnd;
    Click(page.control(two_person_chat_page::kEmoticonButton));
    ASSERT_TRUE(page.picker() && page.picker()->IsWindow());
    EXPECT_FALSE(IsWindow(firstWindow));

    POINT at{};
    ASSERT_TRUE(page.picker()->Grid().GetItemPosition(0, &at));
    // Fifteen pixels in from the cell's corner, so that the click lands inside the first emoticon
    // and not on its border.
    POINT smile{at.x + 15, at.y + 15};
    page.picker()->Grid().ClientToScreen(&smile);
    input.MoveTo(smile.x, smile.y);
    input.Click(smile.x, smile.y);
    // The emoticon is an object in the editor, so plain window text would not show which one it
    // is; this call gives it back as its shortcut.
    EXPECT_EQ(page.input_editor().GetTextWithShortcuts(0, -1), L":)");
}

// The left 70 % of the font button opens the font dialog, the right 30 % the same-font menu; the input has the
// focus afterwards.
TEST_F(ChatPage, TheFontButtonOpensTheDialogOrTheMenuByWhereItIsClicked) {
    auto conversation = Open(kZhang);
    two_person_chat_page& page = Page(conversation);
    InputScript::Pump();
    std::vector<std::string> opened;
    // Both handlers stand in for the modal dialog and the menu, note which was opened and answer
    // as if the user chose nothing, so the test never waits for input.
    qwin32::SetStandardDialogHandler([&](const qwin32::StandardDialogRequest&) {
        opened.push_back("dialog");
        return qwin32::StandardDialogAnswer{};
    });
    qwin32::SetMenuTrackHandler([&](HMENU, UINT, POINT, HWND) -> UINT {
        opened.push_back("menu");
        return 0;
    });
    RECT button{};
    page.font_button()->get_rect(button);
    // 0.65 and 0.75 lie on either side of the 70 % border: on a button 100 pixels wide they are
    // pixels 65 and 75, the first opening the dialog and the second the menu.
    for (const double at : {0.1, 0.65, 0.75, 0.95}) {
        POINT point{button.left + static_cast<LONG>(at * (button.right - button.left)), (button.top + button.bottom) / 2};
        ClientToScreen(page.get_hwnd(), &point);
        input.MoveTo(point.x, point.y);
        input.Click(point.x, point.y);
        EXPECT_EQ(GetFocus(), page.input_editor().m_hWnd) << at;
    }
    // The handlers hold a reference to the local vector, so they are removed before it goes out of
    // scope.
    qwin32::SetStandardDialogHandler(nullptr);
    qwin32::SetMenuTrackHandler(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"dialog", "dialog", "menu", "menu"}));
}

// Esc on an empty input closes a two-person chat at once; a multi-party chat asks first and Cancel keeps it.
TEST_F(ChatPage, EscClosesATwoPersonChatAtOnceAndAsksBeforeAMultiPartyOne) {
    struct Case {
        const char* name;
        bool multiParty;
        int button;  // the box's button pressed: 2 OK, 3 Cancel
        std::vector<std::wstring> boxes;
        bool closed;
    };
    const Case cases[] = {
        {"two-person", false, 2, {}, true},
        {"multi-party, OK", true, 2, {L"确定要关闭会话窗口？"}, true},
        {"multi-party, Cancel", true, 3, {L"确定要关闭会话窗口？"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Biz::CConversation> conversation;
        if (c.multiParty) {
            // A message in a dialog with three participants makes the multi-party chat; Open alone
            // gives a chat with one contact.
            Receive(core.OpenIncoming({kZhang, kLi, kWang}), kZhang, L"开会了", 0);
            ASSERT_EQ(controller->Conversations().size(), 1u);
            conversation = controller->Conversations().front();
            controller->ShowMultiChatDialog(conversation->Id());
        } else {
            conversation = Open(kZhang);
        }
        // Guards the set-up: if the incoming chat counted as two-person, it would close without a
        // question and the two multi-party cases would prove nothing.
        ASSERT_FALSE(conversation->IsTwoPerson() && c.multiParty);
        std::vector<std::wstring> boxes;
        // Runs when a box is shown modally. It notes the text of the box, child 4, and then fires
        // the command of the case's button, which answers the box; without an answer the Escape
        // key below would not return.
        qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* box) {
            boxes.push_back(box->get_root()->find_child(4)->get_text());
            box->get_root()->find_child(c.button)->get_event_source()->fire(ns_quillo_ui::kEventCommand, c.button, 0);
        });
        InputScript::Pump();
        // Keys go to the focused window. The input is left empty, as the rule tested is the one
        // for an empty input.
        SetFocus(Page(conversation).input_editor().m_hWnd);
        input.Keys("Escape");
        qquilloui::SetModalHook(nullptr);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(controller->Conversations().empty(), c.closed);
        // Removes the chat that Cancel kept; for the other cases nothing is left to close.
        controller->CloseAllDialog();
    }
}

// The pages the chat's buttons and menus open, as lines.
struct OpenedPages : RecordingUiModules {
    void ShowHistory(int32_t contact) override { opened.push_back(L"history " + std::to_wstring(contact)); }
    void OpenGroupSms(const std::vector<int32_t>& receivers) override {
        std::wstring line = L"group sms";
        for (int32_t r : receivers) line += L" " + std::to_wstring(r);
        opened.push_back(line);
    }
    void ShowAddFriend(int32_t group, const std::wstring& number, const std::wstring& text) override {
        // The brackets make an empty text visible in the line.
        opened.push_back(L"add friend " + std::to_wstring(group) + L" " + number + L" [" + text + L"]");
    }
    std::vector<std::wstring> opened;
};

// The participant menu offers to add a participant only while it is a stranger; adding opens the add-friend
// dialog with its service number.
TEST_F(ChatPage, TheParticipantMenuOffersToAddOnlyAStranger) {
    OpenedPages pages;
    auto conversation = Open(kZhang);
    conversation->InitConversationHandle();
    // The stranger joins the friend's chat, so one list holds both kinds of participant and the
    // two menus differ only by the contact clicked.
    Participant(PARTICIPANT_ENTERED_MSG, ZqQueryCurrentDialog(1, conversation->GetConversationId()), kStranger);
    two_person_chat_page& page = Page(conversation);
    InputScript::Pump();
    for (const int32_t contact : {static_cast<int32_t>(kZhang), static_cast<int32_t>(kStranger)}) {
        SCOPED_TRACE(contact);
        std::vector<std::wstring> menus;
        qwin32::SetMenuTrackHandler([&](HMENU menu, UINT, POINT, HWND) -> UINT {
            menus.push_back(Describe(menu));
            const UINT add = CMenuManager::Instance().GetCommandId(L"ID_QUILLO_CONVERSATION_FRIEND_ADD");
            // Picks the add entry only when it is enabled. GetMenuState gives -1 for an entry that
            // does not exist, and that value has the grayed bit set too, so a missing entry also
            // ends as no choice.
            return (GetMenuState(menu, add, MF_BYCOMMAND) & MF_GRAYED) ? 0 : add;
        });
        RightClickParticipant(page, contact);
        qwin32::SetMenuTrackHandler(nullptr);
        // Describe puts a minus before a grayed entry: the entry is still in a friend's menu but
        // cannot be chosen.
        const std::wstring add = contact == kZhang ? L"-ID_QUILLO_CONVERSATION_FRIEND_ADD" : L"ID_QUILLO_CONVERSATION_FRIEND_ADD";
        EXPECT_EQ(menus, (std::vector<std::wstring>{L"ID_QUILLO_CONVERSATION_MULTICHAT_TWOCHAT "
                                                    L"ID_QUILLO_CONVERSATION_FRIEND_INFO | " + add}));
    }
    // One line only, as the friend's menu was left without a choice. The number is the service
    // number ChatContact builds, 360000000 + 107; the group is -1 and the text is empty.
    EXPECT_EQ(pages.opened, (std::vector<std::wstring>{L"add friend -1 360000107 []"}));
}

// The participant, history and same-font menus' handlers go with the chat: a menu shown under their keys after it
// closed reaches none of them, and a handler another window registered under one of the keys since stays.
TEST_F(ChatPage, TheChatsMenuHandlersGoWithIt) {
    Receive(core.OpenIncoming({kZhang, kLi, kWang}), kZhang, L"开会了", 0);
    auto multi = controller->Conversations().at(0);
    controller->ShowMultiChatDialog(multi->Id());
    InputScript::Pump();
    two_person_chat_page& page = Page(multi);
    int shown = 0;
    // Returning 0 leaves each menu without a choice. Showing it is enough, because a menu's
    // handler is registered when the menu is shown.
    qwin32::SetMenuTrackHandler([&](HMENU, UINT, POINT, HWND) -> UINT {
        ++shown;
        return 0;
    });
    RightClickParticipant(page, kLi);
    Click(page.control(two_person_chat_page::kHistory));
    RECT button{};
    page.font_button()->get_rect(button);
    // Three pixels from the right edge is within the part of the button that opens the menu rather
    // than the font dialog.
    POINT right{button.right - 3, (button.top + button.bottom) / 2};
    ClientToScreen(page.get_hwnd(), &right);
    input.MoveTo(right.x, right.y);
    input.Click(right.x, right.y);
    qwin32::SetMenuTrackHandler(nullptr);
    ASSERT_EQ(shown, 3);  // each of the three menus registered its handler
    std::vector<std::wstring> heard;
    // Replaces the chat's own handler under this key while the chat is still open, so the close
    // that follows must see that the entry is no longer its own and leave it.
    CMenuManager::Instance().SetHandler(Biz::CChatDialogEvent::kSameFontMenu,
                                        [&](const std::wstring& id) { heard.push_back(id); });
    // A weak reference, so watching the event sink does not keep it alive.
    std::weak_ptr<Biz::CChatDialogEvent> sink = multi->GetChatDialog()->GetEvent();
    // The local reference goes first; otherwise the conversation, and the sink with it, would
    // outlive CloseAllDialog and the handlers would have nothing missing to reach.
    multi.reset();
    controller->CloseAllDialog();
    InputScript::Pump();
    ASSERT_TRUE(sink.expired());
    sink.reset();  // its memory goes with the last reference to it
    // Nothing is compared for these two keys: a handler left behind would run on a sink that no
    // longer exists, and that is how the test would fail.
    for (const wchar_t* key : {Biz::CChatDialogEvent::kMultiChatMenu, L"notxmlmenu"}) PickUnder(key);
    PickUnder(Biz::CChatDialogEvent::kSameFontMenu);
    EXPECT_EQ(heard, std::vector<std::wstring>{L"ID_OTHER"});
    // The handler writes to the local vector, so it must not stay in the shared manager after the
    // test.
    CMenuManager::Instance().SetHandler(Biz::CChatDialogEvent::kSameFontMenu, nullptr);
}

// One participant: the history button opens the contact's history and the SMS button switches the SMS mode (a
// mobile friend stays in it). Several: the history button offers each participant and the SMS button opens the
// group SMS to all of them.
TEST_F(ChatPage, HistoryAndSmsButtonsWithOneAndWithSeveralParticipants) {
    OpenedPages pages;
    auto zhang = Open(kZhang);
    InputScript::Pump();
    Click(Page(zhang).control(two_person_chat_page::kHistory));
    std::vector<bool> smsModes;
    // The first click switches the SMS mode on and the second switches it off again.
    for (int i = 0; i < 2; ++i) {
        Click(Page(zhang).control(two_person_chat_page::kSmsButton));
        smsModes.push_back(zhang->GetChatDialog()->IsSmsMode());
    }
    EXPECT_EQ(smsModes, (std::vector<bool>{true, false}));
    auto mobile = Open(kMobile);
    InputScript::Pump();
    // A friend known by mobile number only starts in SMS mode without a click, so the click below
    // tests that the mode cannot be left.
    ASSERT_TRUE(mobile->GetChatDialog()->IsSmsMode());
    Click(Page(mobile).control(two_person_chat_page::kSmsButton));
    EXPECT_TRUE(mobile->GetChatDialog()->IsSmsMode());
    // Both chats have to go, so that the incoming one is the first in the controller's list.
    controller->CloseAllDialog();

    Receive(core.OpenIncoming({kZhang, kLi, kWang}), kZhang, L"开会了", 0);
    auto multi = controller->Conversations().at(0);
    controller->ShowMultiChatDialog(multi->Id());
    InputScript::Pump();
    std::wstring offered;
    qwin32::SetMenuTrackHandler([&](HMENU menu, UINT, POINT, HWND) -> UINT {
        offered = Describe(menu);
        // Positions count from 0, so this chooses the second entry, the one for contact 102.
        return GetMenuItemID(menu, 1);
    });
    Click(Page(multi).control(two_person_chat_page::kHistory));
    qwin32::SetMenuTrackHandler(nullptr);
    // Each id ends in the contact's number, which is how the choice leads to one contact's
    // history. The spelling HISTROY is part of the id.
    EXPECT_EQ(offered, L"ID_MULTI_CHAT_HISTROY_101 ID_MULTI_CHAT_HISTROY_102 ID_MULTI_CHAT_HISTROY_103");
    Click(Page(multi).control(two_person_chat_page::kSmsButton));
    // With several participants the button hands the message over to the group SMS page and leaves
    // this chat's own mode as it was.
    EXPECT_FALSE(multi->GetChatDialog()->IsSmsMode());
    EXPECT_EQ(pages.opened, (std::vector<std::wstring>{L"history 101", L"history 102", L"group sms 101 102 103"}));
}

// A long caption in a window of the smallest width is cut to 450 pixels from its margin, more than the client
// width less the buttons' room would give.
TEST_F(ChatPage, ALongCaptionInANarrowWindowIsCutToItsWidth) {
    auto conversation = Open(kZhang);
    two_person_chat_page& page = Page(conversation);
    HWND window = page.get_hwnd();
    SetWindowPos(window, nullptr, 0, 0, 300, 300, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(window, &client);
    // Makes sure the window is narrow enough for the minimum to decide; in a wider one the client
    // width less the margin would be the limit and the bounds below would test nothing.
    ASSERT_LT(client.right - two_person_chat_page::kCaptionMargin, two_person_chat_page::kMinCaptionWidth);
    std::wstring title;
    while (title.size() < 450) title += L"张三,李四,王五,";
    // These are 450 characters, not pixels: fifty repeats of nine, far wider than the caption may
    // be in a font of normal size.
    title.resize(450);
    page.set_title(title);
    const QImage shot = GrabChat(conversation);
    PixelProbe(shot).Save("chat_long_caption");
    // The caption band: the client area's top 30 pixels.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT frame{};
    GetWindowRect(window, &frame);
    // The picture covers the whole window with its frame, so the client area's origin is taken
    // relative to the frame's corner before the band is cut out.
    const QImage band = shot.copy(origin.x - frame.left, origin.y - frame.top, client.right, 30);
    const QRect ink = PixelProbe(band).InkBox(qRgb(0x3C, 0x78, 0xC8), 24);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 5);
    // Cut with its ellipsis inside the 450 pixels, less the room the drawer keeps.
    EXPECT_GT(ink.right(), client.right - two_person_chat_page::kCaptionMargin);
    // The margin of 5 plus 450 gives 455 as the last column allowed, while the check before it
    // shows that the text went past the narrower limit.
    EXPECT_LE(ink.right(), 5 + two_person_chat_page::kMinCaptionWidth);
}

TEST_F(ChatPage, PicturesOfChats) {
    core.showLatest = 1;
    core.history[kZhang] = {{L"张三", 8, 30, 1, L"昨天的消息"}, {L"我", 8, 31, 1, L"收到"}};
    auto conversation = Open(kZhang);
    ASSERT_TRUE(core.CompleteHistory());
    const int32_t dialog = ZqQueryCurrentDialog(1, conversation->GetConversationId());
    // A chat that was only opened may have no dialog in the core yet, which shows as 0; an
    // incoming one from the same contact is opened then, so that the message has a dialog to
    // arrive in.
    Receive(dialog == 0 ? core.OpenIncoming({kZhang}) : dialog, kZhang, L"你好:)", 0, 9, 5);
    Type(Page(conversation).input_editor(), L"早上好:D");
    conversation->GetChatDialog()->SendIMText(false, true);
    // Set after the first message was sent, so the picture holds one message that went out and one
    // whose sending failed.
    core.SetResult("ZqSendImMessage", -1);
    Type(Page(conversation).input_editor(), L"网络不好");
    conversation->GetChatDialog()->SendIMText(false, true);
    ExpectMatchesReference(GrabChat(conversation), "chat_two_person");
    controller->CloseAllDialog();

    auto sms = Open(kLi, true);
    Type(Page(sms).input_editor(), L"短信");
    // The text was put in by the test and not typed, so the counter is brought up to date by hand
    // before the picture.
    sms->GetChatDialog()->UpdateCharCounter();
    ExpectMatchesReference(GrabChat(sms), "chat_sms");
    controller->CloseAllDialog();

    auto stranger = Open(kStranger);
    ExpectMatchesReference(GrabChat(stranger), "chat_stranger");
    // Closed before the group chat arrives, so that the group is the only conversation and stands
    // at index 0.
    controller->CloseAllDialog();

    const int32_t group = core.OpenIncoming({kZhang, kLi, kWang});
    Receive(group, kZhang, L"开会了", 0);
    auto multi = controller->Conversations().at(0);
    controller->ShowMultiChatDialog(multi->Id());
    // kWang leaves and comes back, so the list ends with the same three participants after both
    // changes have passed through the page.
    Participant(PARTICIPANT_LEFT_MSG, group, kWang);
    Participant(PARTICIPANT_ENTERED_MSG, group, kWang);
    ExpectMatchesReference(GrabChat(multi), "chat_multi_party");
}

}  // namespace
}  // namespace quillo::test
