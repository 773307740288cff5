// The group chat on the fake core with its real window and editors: messages routed by the chat's state, the
// user's policy and the focus, the kinds of group change that close it, its caption, member rows and search, the
// member menus of each role and their result boxes, sending with the hot keys, refusals that keep the input, group
// SMS, the bulletin, and the window as the user sees it.
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/UI/ChatSettings.h"
#include "QuilloPAx/UI/FlashWindow.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/group_chat_page.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatData.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatDialog.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatEvent.h"
#include "QuilloPAx/biz/ClusterChat/Controller/ClusterChatController.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "tests/QuilloPAx/biz/Cluster/ClusterRecords.h"
#include "tests/QuilloPAx/biz/ClusterDialogsFixture.h"
#include "tests/QuilloPAx/UI/GroupChatRows.h"
#include "tests/QuilloPAx/biz/MenuEntries.h"
#include "tests/support/PostsWindow.h"

#include <functional>
#include <string>
#include <vector>

namespace quillo::test {
namespace {

using Biz::CClusterChatController;
using Biz::ClusterChatDialog;
using Page = group_chat_page;

// The member handles serve as the members' public numbers too, because Load builds each number
// from the handle. That is why B's messages are headed "B (1002)".
constexpr int32_t kGroup = 10, kOtherGroup = 11;
constexpr int32_t kMe = 1001, kAdmin = 1002, kMember = 1003;

// Gives a test a loaded group with three members and the chat controller, and records sounds and
// flashes as short texts. Load may be called again to change the user's role or message policy;
// chats that are open should be closed before that, as the tests here do.
class ClusterChatTest : public ClusterDialogs {
protected:
    // The table is set up once for the whole suite. The member search needs it to find 王 under the
    // key "wang".
    static void SetUpTestSuite() { PinyinTable::Init(); }
    void SetUp() override {
        ClusterDialogs::SetUp();
        AttachLastingPostsWindow();  // a chat goes on the turn after its window's end
        RecordBoxes();
        // A sound is kept as its kind and its name, for example "2 ClusterMsgSound".
        ClusterHost::Get().commonEvent = [this](unsigned long kind, const std::wstring& text) {
            sounds.push_back(std::to_wstring(kind) + L" " + text);
        };
        // A flash is kept as flags, count and interval, for example "2,3,500".
        SetFlashObserver([this](const FLASHWINFO& f) {
            flashes.push_back(std::to_wstring(f.dwFlags) + L"," + std::to_wstring(f.uCount) + L"," +
                              std::to_wstring(f.dwTimeout));
        });
        Load(kClusterOwner, 1);
        // Receive speaks to MsgMgr and not to the controller, so the controller has to exist
        // before the first message of a test arrives.
        Chats();  // made at start-up, as the groups module makes it
    }
    // The chats are closed and their remaining messages run while the groups are still loaded. The
    // handlers are taken away after that, because they may refer to this fixture or to locals of a
    // test that has ended.
    void TearDown() override {
        Chats().CloseAllClusterChats();
        InputScript::Pump();
        qwin32::SetMenuTrackHandler(nullptr);
        SetFlashObserver(nullptr);
        CClusterController::Instance()->Clear();
        ClusterDialogs::TearDown();
    }
    static CClusterChatController& Chats() { return CClusterChatController::Instance(); }

    // G (5005): the user A (1001) with that identity, B the administrator (online), C a member (offline); 爬山 too.
    void Load(uint8_t identity, int32_t policy) {
        FakeZqCore::PGroupRecord group = GroupRecord(kGroup, 5005, L"G", identity);
        // These two counts make the caption's "2/3": two members online out of three.
        group.currentMemberCount = 3;
        group.knownMemberCount = 2;
        group.bulletin = L"周五聚餐";
        group.introduce = L"同学";
        group.enableMemberInvited = 1;
        group.validType = 2;
        core.pgroups = std::vector<FakeZqCore::PGroupRecord>{group, GroupRecord(kOtherGroup, 5006, L"爬山", 3)};
        auto member = [](int32_t handle, const wchar_t* name, uint8_t role, bool online) {
            FakeZqCore::PGroupMemberRecord r = MemberRecord(kGroup, handle, name, role, online);
            r.sid = std::to_wstring(handle);
            return r;
        };
        core.pgroupMembers[kGroup] = {member(kMe, L"A", identity, true), member(kAdmin, L"B", kClusterAdmin, true),
                                      member(kMember, L"C", kClusterMember, false)};
        // When the user is the administrator, B becomes the owner. With Load(kClusterAdmin, 1) A
        // is the administrator and B the owner, which lets the menu test right-click an owner.
        if (identity == kClusterAdmin) core.pgroupMembers[kGroup][1].identity = kClusterOwner;
        // The last value is the user's message policy for the group. With 1 a message opens a
        // closed chat, with 2 it is dropped unless the chat is already open.
        core.pgroupPersonal[kGroup] = {kMe, L"", 1, policy};
        core.groupWebsites[kGroup] = L"https://example.com/group/5005";
        // Clear drops what an earlier Load left in the controller. The last notification is the
        // one that brings in the group's members; the search test repeats it alone after adding
        // three more.
        CClusterController::Instance()->Clear();
        CClusterController::Instance()->GroupLoadStatusChanged({0, 1});
        CClusterController::Instance()->GroupLoadStatusChanged({kGroup, 2});
    }
    // Opens the chat, or finds the one already open, and returns its page, or null if the
    // controller gives no chat. The page belongs to the chat and must not be used after the chat
    // has closed.
    Page* Open(bool sms = false) {
        const auto chat = Chats().OpenClusterChat(kGroup, sms, false);
        if (!chat) return nullptr;
        Track(chat->GetPage()->get_frame());
        InputScript::Pump();
        // The window's own focus on the member list, the caret in the input, where the user types: a blinking
        // caret in the notice would spoil the grabs.
        chat->GetPage()->control(Page::kMemberList)->set_focus();
        SetFocus(chat->GetPage()->input_editor().m_hWnd);
        InputScript::Pump();
        return chat->GetPage();
    }
    // The sender is fixed as B, so a shown message carries the heading "B (1002)". The group can
    // be changed to send a message to one the user does not have.
    static void Receive(const std::wstring& text, int32_t type = 0, int32_t group = kGroup) {
        _ZqDateTime time{2024, 3, 5, 2, 10, 5, 0, 0};
        MsgMgr::Notify(PGROUP_MESSAGE_RECEIVED_MSG, MsgValue::PGroupMessageReceived(group, kAdmin, text, time, type),
                       false);
    }
    QImage GrabChat(Page* page) {
        // Lets waiting messages run first, so that the picture shows the finished state and not
        // one still to be painted.
        InputScript::Pump();
        return Grab(page->get_frame());
    }
    static std::wstring Output(Page* page) { return page->output_editor().GetTextWithShortcuts(0, -1); }
    static std::wstring Input(Page* page) { return page->input_editor().GetTextWithShortcuts(0, -1); }
    // The input's text as typed: the editor reports the change to its window.
    static void TypeIntoInput(Page* page, const std::wstring& text) {
        CZqRichEdit& editor = page->input_editor();
        editor.SetWindowText(text.c_str());
        editor.SetSel(static_cast<LONG>(text.size()), static_cast<LONG>(text.size()));
        // The text was set by the program, so the page is told of the change here. The SMS counter
        // test depends on it to see the new length.
        SendMessageW(page->get_hwnd(), Biz::ClusterChatEvent::kInputChanged, 0, 0);
    }
    // What the input tells its window for the send key of the hot-key setting (13) and Alt+S ('S').
    static void SendKey(Page* page, WPARAM key) {
        SendMessageW(page->get_hwnd(), Biz::ClusterChatEvent::kEditorCommand, key, 0);
        InputScript::Pump();
    }
    // The menu shown for a right click on the member's row: its entries (see Describe), the chosen command run.
    std::wstring MemberMenu(Page* page, int32_t member, const std::wstring& choose = L"") {
        ns_quillo_ui::itree* list = page->member_list();
        HTREEITEM node = nullptr;
        for (HTREEITEM n = list->get_child(TVI_ROOT); n; n = list->get_next_sibling(n))
            if (reinterpret_cast<const CltsterTreeLParamdata*>(list->get_item_data(n))->member == member) node = n;
        std::wstring shown = L"none";
        qwin32::SetMenuTrackHandler([&](HMENU menu, UINT, POINT, HWND) {
            shown = Describe(menu);
            // 0 is what a dismissed menu returns, so without a chosen command the menu is
            // described and nothing is run.
            return choose.empty() ? 0u : static_cast<UINT>(CMenuManager::Instance().GetCommandId(choose));
        });
        list->get_control()->get_event_source()->fire(ns_quillo_ui::kEventTreeRightClick,
                                                       reinterpret_cast<WPARAM>(node), 0);
        InputScript::Pump();
        return shown;
    }

    std::vector<std::wstring> sounds;
    std::vector<std::wstring> flashes;
};

// One message is sent to a chat in different states. It must appear in the right chat, open one
// where the policy allows, and draw attention just as far as the user cannot see the window.
TEST_F(ClusterChatTest, AMessageReachesItsGroupsChatByStatePolicyAndFocus) {
    struct Case {
        const char* name;
        int policy;
        int state;  // 0 closed, 1 open in front, 2 open behind another window, 3 open and minimised
        int32_t group;
        size_t chats;
        size_t flashes;
        size_t sounds;
    };
    // Read the last three numbers as chats, flashes and sounds. A chat in front gives 1, 0, 0; one
    // behind another window adds a flash; a minimised one adds a flash and a sound. Dropped
    // messages leave all three at 0.
    const Case cases[] = {
        {"closed, policy 1: a minimised chat", 1, 0, kGroup, 1, 1, 1},
        {"in front", 1, 1, kGroup, 1, 0, 0},
        {"behind", 1, 2, kGroup, 1, 1, 0},
        {"minimised", 2, 3, kGroup, 1, 1, 1},
        {"closed, policy 2: dropped", 2, 0, kGroup, 0, 0, 0},
        {"open, policy 2: shown", 2, 1, kGroup, 1, 0, 0},
        {"no such group: dropped", 1, 0, 99, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(kClusterOwner, c.policy);
        Page* page = c.state ? Open() : nullptr;
        HWND other = nullptr;
        if (c.state == 2) {
            // A real visible window takes the foreground, so the chat is open and not minimised,
            // yet not the one the user works in.
            other = CreateWindowExW(0, PostsWindow::kClass, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50,
                                    nullptr, nullptr, nullptr, nullptr);
            SetForegroundWindow(other);
        } else if (c.state == 1) {
            SetForegroundWindow(page->get_hwnd());
        } else if (c.state == 3) {
            ShowWindow(page->get_hwnd(), SW_MINIMIZE);
        }
        // Cleared after the chat has been put into its state, so that opening or minimising it
        // does not count as a reaction to the message.
        sounds.clear();
        flashes.clear();
        Receive(L"开会了", 0, c.group);
        EXPECT_EQ(Chats().Count(), c.chats);
        EXPECT_EQ(flashes.size(), c.flashes);
        EXPECT_EQ(sounds.size(), c.sounds);
        if (!flashes.empty()) {
            // 2 is the flag for flashing the taskbar button alone; it flashes three times at 500
            // ms.
            EXPECT_EQ(flashes[0], L"2,3,500");
        }
        if (!sounds.empty()) {
            EXPECT_EQ(sounds[0], L"2 ClusterMsgSound");
        }
        // For dropped messages no chat is found and the block is skipped. The pointer lives just
        // inside this block, so the test does not keep the chat alive when the chats are closed
        // below.
        if (const auto chat = Chats().FindClusterChat(c.group)) {
            Track(chat->GetPage()->get_frame());
            EXPECT_NE(Output(chat->GetPage()).find(L"B (1002) "), std::wstring::npos);
            EXPECT_NE(Output(chat->GetPage()).find(L"开会了"), std::wstring::npos);
            if (c.state == 0) {
                EXPECT_TRUE(IsIconic(chat->GetWindowHandle()));
            }
        }
        if (other) DestroyWindow(other);
        Chats().CloseAllClusterChats();
        InputScript::Pump();
        EXPECT_EQ(Chats().Count(), 0u);
    }
}

TEST_F(ClusterChatTest, OnlyADeletedLeftOrLostGroupClosesItsChatAndLogoutClosesThemAll) {
    // Kinds 2, 3 and 4 close the chat, while 1 and 5 leave it open. After kind 1 the next Open
    // meets a chat that is still there, and the count must not grow.
    for (int kind = 1; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(Open());
        MsgMgr::Notify(PGROUP_MODIFIED_MSG, MsgValue::PGroupModified{kGroup, kind}, false);
        InputScript::Pump();
        EXPECT_EQ(Chats().Count(), kind >= 2 && kind <= 4 ? 0u : 1u);
    }
    ASSERT_TRUE(Open());
    MsgMgr::Notify(LOGOUT_MSG, MsgValue::LogonState(0, 1), false);
    InputScript::Pump();
    EXPECT_EQ(Chats().Count(), 0u);
    // A value of another type is dropped.
    MsgMgr::Notify(PGROUP_MESSAGE_RECEIVED_MSG, std::wstring(L"x"), false);
    EXPECT_EQ(Chats().Count(), 0u);
}

// Checks what a freshly opened chat shows an owner, then the tooltip of the role icon, and finally
// that folding the member panel can be undone without a trace.
TEST_F(ClusterChatTest, TheWindowShowsTheGroupItsMembersInOrderAndTheirRoles) {
    Page* page = Open();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->caption(), L"G - 5005|群在线2/3");
    wchar_t title[64] = {};
    GetWindowTextW(page->get_hwnd(), title, 64);
    EXPECT_STREQ(title, L"G - 5005|群在线2/3");
    std::wstring notice;
    EXPECT_EQ(page->get_notice_text(notice), L"周五聚餐");
    // Online first, then by role; the user's row marked; role icons for owner and administrator only.
    ns_quillo_ui::itree* list = page->member_list();
    std::vector<std::wstring> rows;
    for (HTREEITEM n = list->get_child(TVI_ROOT); n; n = list->get_next_sibling(n)) {
        const auto* row = reinterpret_cast<const CltsterTreeLParamdata*>(list->get_item_data(n));
        // A star marks the user's own row and a plus a row with a role icon, whose index is
        // negative when there is none. The owner A thus reads "A*+" and the plain member C just
        // "C".
        rows.push_back(list->get_item_text(n) + (row->self ? L"*" : L"") + (row->roleIcon >= 0 ? L"+" : L""));
    }
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"A*+", L"B+", L"C"}));
    EXPECT_TRUE(page->control(Page::kInvite)->is_visible());
    EXPECT_TRUE(page->control(Page::kSmsSwitch)->is_visible());

    // The role icon's tooltip answers only over the icon's box.
    HTREEITEM admin = list->get_next_sibling(list->get_child(TVI_ROOT));
    RECT row{};
    ASSERT_TRUE(list->get_item_rect(admin, &row));
    // The event carries the row and a text buffer but no position, so the cursor itself is moved
    // to the point first. The result joins the return value and the text: "1 管理员" over the icon,
    // "0 " with an empty buffer elsewhere.
    auto tooltip = [&](int x) {
        POINT at{x, (row.top + row.bottom) / 2};
        ClientToScreen(page->get_hwnd(), &at);
        SetCursorPos(at.x, at.y);
        wchar_t text[ns_quillo_ui::kTooltipChars] = {};
        const int shown = list->get_control()->get_event_source()->fire(
            ns_quillo_ui::kEventTreeTooltip, reinterpret_cast<WPARAM>(admin), reinterpret_cast<LPARAM>(text));
        return std::to_wstring(shown) + L" " + text;
    };
    EXPECT_EQ(tooltip(row.right - 10), L"1 管理员");
    EXPECT_EQ(tooltip(row.left + 30), L"0 ");
    ExpectMatchesReference(GrabChat(page), "group_chat");

    // Folded, the chat takes the member panel's room; twice gives it back.
    const RECT block = RectOf(page->control(Page::kChatBlock));
    Click(page->control(Page::kPanelSwitch));
    InputScript::Pump();
    EXPECT_FALSE(page->control(Page::kMemberPanel)->is_visible());
    ExpectMatchesReference(GrabChat(page), "group_chat_folded");
    Click(page->control(Page::kPanelSwitch));
    InputScript::Pump();
    EXPECT_TRUE(page->control(Page::kMemberPanel)->is_visible());
    const RECT after = RectOf(page->control(Page::kChatBlock));
    EXPECT_TRUE(EqualRect(&block, &after));
}

// The core's records are changed first and the notification follows, as it says which member
// changed but not the new state. The caption and the rows must then both come from the core again.
TEST_F(ClusterChatTest, AMembersPresenceChangeRedrawsItsRowAndTheOnlineCount) {
    struct Case {
        const char* name;
        int32_t member;
        bool online;
        // Set by the test in the group's record and not worked out from the rows, so it has to fit
        // the members: 3 with C online, 1 with B offline.
        int32_t onlineCount;  // the core's, in the group's record
        const wchar_t* caption;
        std::vector<std::wstring> rows;
    };
    const Case cases[] = {
        {"C comes online", kMember, true, 3, L"G - 5005|群在线3/3", {L"A on", L"B on", L"C on"}},
        {"B goes offline", kAdmin, false, 1, L"G - 5005|群在线1/3", {L"A on", L"B off", L"C off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(kClusterOwner, 1);
        Page* page = Open();
        ASSERT_TRUE(page);
        for (FakeZqCore::PGroupMemberRecord& r : core.pgroupMembers[kGroup])
            if (r.memberHandle == c.member) r.stateFlag = c.online ? 1 : 0;
        (*core.pgroups)[0].knownMemberCount = c.onlineCount;
        const _ZqPGroupMemberChangedItem changed{c.member, 8};
        CClusterController::Instance()->OnMemberChanged({&changed, 1});
        InputScript::Pump();
        EXPECT_EQ(page->caption(), c.caption);
        // With B offline the order stays A, B, C: B and C are now both offline, and B's role keeps
        // it ahead of the plain member.
        EXPECT_EQ(MemberPresenceRows(page), c.rows);
        Chats().CloseAllClusterChats();
        InputScript::Pump();
    }
}

// Looks for members by character and by pinyin, then without a match and with an empty key. The
// matches come with those online first: 小王 and 王二 stand before 王五.
TEST_F(ClusterChatTest, TheMemberSearchListsMatchesInTheEnginesOrder) {
    // Three more members whose names all hold "王".
    for (const auto& [handle, name, online] : {std::tuple{1004, L"王五", false}, std::tuple{1005, L"王二", true},
                                               std::tuple{1006, L"小王", true}}) {
        FakeZqCore::PGroupMemberRecord r = MemberRecord(kGroup, handle, name, kClusterMember, online);
        core.pgroupMembers[kGroup].push_back(r);
    }
    // The chat would not know the three new members without this, since the controller took the
    // member list during SetUp.
    CClusterController::Instance()->GroupLoadStatusChanged({kGroup, 2});
    Page* page = Open();
    ASSERT_TRUE(page);
    ns_quillo_ui::icontrol* edit = page->control(page->get_search_edit_id());
    ASSERT_TRUE(edit);
    struct Case {
        const wchar_t* key;
        std::vector<std::wstring> results;  // empty: the results' background
        bool members;
    };
    // The key decides which of three views is shown: the matches, the background for no result, or
    // the full member list when the key is empty.
    const Case cases[] = {
        {L"王", {L"小王", L"王二", L"王五"}, false},
        {L"wang", {L"小王", L"王二", L"王五"}, false},
        {L"zzz", {}, false},
        {L"", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.key)));
        edit->set_text(c.key);
        // The event is fired by hand with the key as its argument, because the search listens for
        // it.
        edit->get_event_source()->fire(ns_quillo_ui::kEventTextChanged, 0, reinterpret_cast<LPARAM>(c.key));
        EXPECT_EQ(page->control(Page::kMemberList)->is_visible(), c.members);
        EXPECT_EQ(page->control(Page::kResultList)->is_visible(), !c.results.empty());
        EXPECT_EQ(page->control(Page::kNoResult)->is_visible(), c.results.empty() && !c.members);
        std::vector<std::wstring> shown;
        ns_quillo_ui::itree* results = page->result_list();
        // The rows are read just for cases with matches; in the others the result list is hidden
        // and what it holds does not matter.
        for (HTREEITEM n = results->get_child(TVI_ROOT); n && !c.results.empty(); n = results->get_next_sibling(n))
            shown.push_back(results->get_item_text(n));
        if (!c.results.empty()) {
            EXPECT_EQ(shown, c.results);
        }
    }
}

// The first part compares the menu for pairs of the user's role and the clicked member. The second
// follows two commands of the owner through the question, the call and the box for its result.
TEST_F(ClusterChatTest, EachRoleGetsItsMemberMenuAndItsCommandsAskFirst) {
    const std::wstring common = L"ID_CLUSTERCHATTREE_SENDMSG ID_CLUSTERCHATTREE_ADDBUDY ID_CLUSTERCHATTREE_PERINFO "
                                L"ID_CLUSTERCHATTREE_HISTROY";
    struct Case {
        uint8_t mine;
        int32_t member;
        std::wstring menu;
    };
    // The leading "-" follows the roles. For the administrator B it stands at SETMANAGER, for the
    // plain member C at CANCLEMANAGER, and when the user is an administrator it stands at
    // everything in the submenu except DELMEMBER.
    const Case cases[] = {
        {kClusterOwner, kAdmin,
         common + L" | ID_CLUSTERCHATTREE_MANAGER[-ID_CLUSTERCHATTREE_MANAGER_SETMANAGER "
                  L"ID_CLUSTERCHATTREE_MANAGER_CANCLEMANAGER ID_CLUSTERCHATTREE_MANAGER_SETSUPPEROWNER "
                  L"IID_CLUSTERCHATTREE_MANAGER_DELMEMBER]"},
        {kClusterOwner, kMember,
         common + L" | ID_CLUSTERCHATTREE_MANAGER[ID_CLUSTERCHATTREE_MANAGER_SETMANAGER "
                  L"-ID_CLUSTERCHATTREE_MANAGER_CANCLEMANAGER ID_CLUSTERCHATTREE_MANAGER_SETSUPPEROWNER "
                  L"IID_CLUSTERCHATTREE_MANAGER_DELMEMBER]"},
        {kClusterAdmin, kMember,
         common + L" | ID_CLUSTERCHATTREE_MANAGER[-ID_CLUSTERCHATTREE_MANAGER_SETMANAGER "
                  L"-ID_CLUSTERCHATTREE_MANAGER_CANCLEMANAGER -ID_CLUSTERCHATTREE_MANAGER_SETSUPPEROWNER "
                  L"IID_CLUSTERCHATTREE_MANAGER_DELMEMBER]"},
        {kClusterAdmin, kAdmin, common},  // the owner: no management
        {kClusterMember, kAdmin, common},
        {kClusterOwner, kMe,
         L"ID_CLUSTERCHATTREE_SELF_PERINFO ID_CLUSTERCHATTREE_SELF_SETSELFNICKNAME ID_CLUSTERCHATTREE_SELF_HISTROY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mine) + " on " + std::to_string(c.member));
        Load(c.mine, 1);
        Page* page = Open();
        ASSERT_TRUE(page);
        EXPECT_EQ(MemberMenu(page, c.member), c.menu);
        EXPECT_EQ(page->control(Page::kInvite)->is_visible(), c.mine == kClusterOwner);
        Chats().CloseAllClusterChats();
        InputScript::Pump();
    }

    // The owner removes C: asked first, declined sends nothing; an unknown refusal is a warning over the chat.
    Load(kClusterOwner, 1);
    Page* page = Open();
    ASSERT_TRUE(page);
    core.ClearLines();
    // Answers 2, which declines. " owned" is added when the box has an owner window, so the
    // expected list also proves that the question belongs to the chat.
    ClusterHost::Get().messageBox = [this](HWND owner, const std::wstring& text, const std::wstring&, UINT style) {
        boxes.push_back(std::to_wstring(style) + L" " + text + (owner ? L" owned" : L""));
        return 2;
    };
    MemberMenu(page, kMember, L"IID_CLUSTERCHATTREE_MANAGER_DELMEMBER");
    EXPECT_TRUE(Calls(L"ZqDeletePGroupMember").empty());
    // Puts back the recorder that confirms. The list is not cleared, so the declined question
    // stays in it as the first entry.
    RecordBoxes();
    MemberMenu(page, kMember, L"IID_CLUSTERCHATTREE_MANAGER_DELMEMBER");
    EXPECT_EQ(Calls(L"ZqDeletePGroupMember"), std::vector<std::wstring>{L"ZqDeletePGroupMember(1, 1003)"});
    // The box is expected to show 50222999, the base 50222000 plus 999. The offset 999 has no text
    // of its own and ends in the general warning with the full code.
    ASSERT_TRUE(core.CompleteAsync(L"ZqDeletePGroupMember", CCluster::kRemoveMemberBase + 999));
    MemberMenu(page, kMember, L"ID_CLUSTERCHATTREE_MANAGER_SETMANAGER");
    // The offset 437 does have its own text, about the limit on administrators, and is shown as
    // information (64) and not as a warning (48).
    ASSERT_TRUE(core.CompleteAsync(L"ZqSetMemberPermission", CCluster::kPermissionBase + 437));
    EXPECT_EQ(boxes, (std::vector<std::wstring>{
                         L"68 确认要删除群用户C吗？ owned", L"68 确认要删除群用户C吗？ owned",
                         L"48 群成员操作失败，错误码：50222999 owned", L"68 确认设置C为管理员吗？ owned",
                         L"64 管理员人数达到系统上限！！ owned"}));
}

// Sending is started by a notice from the input and not by a key message to the window. Esc is
// tried by both ways, first with a draft in the input and then without one.
TEST_F(ClusterChatTest, OnlyTheInputsSendKeysSendAndEscClosesOnlyAnEmptyInput) {
    struct Case {
        UINT message;
        WPARAM key;
        bool sends;
    };
    // The input's notices send; keys of the window itself ('S' or F4 without Alt) do not.
    const Case cases[] = {{Biz::ClusterChatEvent::kEditorCommand, VK_RETURN, true},
                          {Biz::ClusterChatEvent::kEditorCommand, 'S', true},
                          {WM_KEYDOWN, 'S', false},
                          {WM_KEYDOWN, VK_F4, false},
                          {WM_KEYDOWN, VK_RETURN, false}};
    Page* page = Open();
    ASSERT_TRUE(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + " " + std::to_string(c.key));
        // Typed anew for each case, because a message that was sent empties the input.
        TypeIntoInput(page, L"你好");
        core.ClearLines();
        SendMessageW(page->get_hwnd(), c.message, c.key, 0);
        InputScript::Pump();
        EXPECT_EQ(Calls(L"ZqSendPGroupImMessage").size(), c.sends ? 1u : 0u);
        // The input is empty exactly when the message was sent, so a key that does not send must
        // not lose the text either.
        EXPECT_EQ(Input(page).empty(), c.sends);
    }
    // The own message is headed by the user's name and number.
    EXPECT_NE(Output(page).find(L"A (1001) "), std::wstring::npos);

    TypeIntoInput(page, L"草稿");
    SendMessageW(page->get_hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    InputScript::Pump();
    EXPECT_EQ(Chats().Count(), 1u) << "a non-empty input stays";
    TypeIntoInput(page, L"");
    // With nothing typed, Esc closes the chat. The page is gone after this, so just the controller
    // is asked.
    SendKey(page, VK_ESCAPE);
    EXPECT_EQ(Chats().Count(), 0u);
}

// Two failures are told apart: a call refused at once leaves the text in the input and writes
// nothing, while a message that fails later is quoted in the output.
TEST_F(ClusterChatTest, ARefusedSendKeepsTheInputAndFailuresAreWrittenIntoTheOutput) {
    Page* page = Open();
    ASSERT_TRUE(page);
    // The core refuses the send immediately, so the text has not gone out and must still be there
    // for another try.
    core.SetResult("ZqSendPGroupImMessage", -1);
    TypeIntoInput(page, L"留下");
    SendKey(page, VK_RETURN);
    EXPECT_EQ(Input(page), L"留下");
    EXPECT_EQ(Output(page), L"");

    // A message the service refused later: its text in the failure line.
    MsgMgr::Notify(PGROUP_MESSAGE_SEND_FAILED_MSG,
                   MsgValue::PGroupMessageSendFailed(kGroup, _ZqDateTime{}, L"timeout", L"晚上见", 0), false);
    EXPECT_NE(Output(page).find(L"消息发送失败:【晚上见】"), std::wstring::npos);
}

// Goes from a text that is too long, through a valid one, to the answers of the service. The
// counter shows how many characters are left of 180.
TEST_F(ClusterChatTest, TheOwnerSendsGroupSmsAndALongTextWaitsForTheUser) {
    // 250 characters typed, then the SMS switch: the text stays, the counter shows 0.
    Page* page = Open();
    ASSERT_TRUE(page);
    TypeIntoInput(page, std::wstring(250, L'字'));
    page->control(Page::kSmsSwitch)->get_event_source()->fire(ns_quillo_ui::kEventCommand, Page::kSmsSwitch, 0);
    InputScript::Pump();
    EXPECT_TRUE(page->is_sms_switch_on());
    EXPECT_TRUE(page->control(Page::kCounter)->is_visible());
    // 180 less 250 would be -70; the counter stops at 0 instead. Turning the switch on does not
    // cut the text.
    EXPECT_EQ(page->counter_text(), L"0");
    ExpectMatchesReference(GrabChat(page), "group_chat_sms");
    SendKey(page, VK_RETURN);
    EXPECT_EQ(Input(page).size(), 250u) << "kept, and nothing sent";
    EXPECT_TRUE(Calls(L"ZqSendPGroupSMS").empty());

    TypeIntoInput(page, L"明天八点");
    // Four characters are typed, and 180 less 4 leaves 176.
    EXPECT_EQ(page->counter_text(), L"176");
    SendKey(page, VK_RETURN);
    EXPECT_EQ(Calls(L"ZqSendPGroupSMS"), std::vector<std::wstring>{L"ZqSendPGroupSMS(1, 10, 10, \"明天八点\")"});
    // The day's limit, then another code.
    ASSERT_TRUE(core.CompleteAsync(L"ZqSendPGroupSMS", ClusterChatDialog::kDailyLimitCode));
    TypeIntoInput(page, L"再试");
    SendKey(page, VK_RETURN);
    // A code without a text of its own is written out as a number, so the output must contain
    // 32052400.
    ASSERT_TRUE(core.CompleteAsync(L"ZqSendPGroupSMS", 32052400));
    const std::wstring output = Output(page);
    EXPECT_NE(output.find(L"消息发送失败:【明天八点】您今天发送短信的数量超过了限额！"), std::wstring::npos);
    EXPECT_NE(output.find(L"消息发送失败:【再试】错误码：32052400"), std::wstring::npos);

    // The own phone: the outcome is written when the request completes.
    Chats().FindClusterChat(kGroup)->SendSmsToSelf(L"备忘");
    EXPECT_EQ(Output(page).find(L"短信发送完毕"), std::wstring::npos);
    ASSERT_TRUE(core.CompleteSms(0));
    EXPECT_NE(Output(page).find(L"【系统提示】：短信发送完毕!"), std::wstring::npos);
}

// The chat is opened in SMS mode, but the user is an administrator and gets no SMS switch. The
// text must go out as an ordinary group message and not be lost.
TEST_F(ClusterChatTest, AnAdministratorInSmsModeSendsAGroupMessage) {
    Load(kClusterAdmin, 1);
    Page* page = Open(true);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->control(Page::kSmsSwitch)->is_visible());
    TypeIntoInput(page, L"大家好");
    SendKey(page, VK_RETURN);
    EXPECT_EQ(core.Count(L"ZqSendPGroupSMS"), 0u);
    // The text searched for ends after the group handle, so the remaining arguments of the call
    // are left open.
    EXPECT_EQ(core.Count(L"ZqSendPGroupImMessage(1, 10, "), 1u);
}

// The notice is sent when it loses the focus, and just when its text differs from the bulletin. An
// owner may edit it, while for a plain member it is read-only.
TEST_F(ClusterChatTest, OnlyAManagersChangedNoticeIsSentAsTheBulletin) {
    Page* page = Open();
    ASSERT_TRUE(page);
    ns_quillo_ui::icontrol* notice = page->control(Page::kNotice);
    EXPECT_EQ(notice->get_state() & ns_quillo_ui::kStateReadOnly, 0u);
    core.ClearLines();
    // Losing the focus without an edit must not reach the core, or every click into the notice
    // would send the bulletin again.
    notice->get_event_source()->fire(ns_quillo_ui::kEventFocusLost, 0, 0);
    EXPECT_TRUE(Calls(L"ZqUpdatePGroupInfo").empty()) << "unchanged";
    notice->set_text(L"周六爬山\n带水\n八点");
    notice->get_event_source()->fire(ns_quillo_ui::kEventFocusLost, 0, 0);
    // The call carries the group's name and introduction along with the new bulletin, both as they
    // stand in the record. Line breaks in the notice are passed on unchanged.
    EXPECT_EQ(Calls(L"ZqUpdatePGroupInfo"),
              std::vector<std::wstring>{
                  L"ZqUpdatePGroupInfo(1, 10, \"G\", null, null, \"同学\", \"周六爬山\n带水\n八点\", 65794)"});
    ExpectMatchesReference(GrabChat(page), "group_chat_notice");

    // The role changes with the next Load, so the chat is closed and opened again to be built for
    // a plain member.
    Chats().CloseAllClusterChats();
    InputScript::Pump();
    Load(kClusterMember, 1);
    page = Open();
    ASSERT_TRUE(page);
    EXPECT_NE(page->control(Page::kNotice)->get_state() & ns_quillo_ui::kStateReadOnly, 0u);
}

// The member, group and same-font menus' handlers go with the chat: a menu shown under their keys after it closed
// reaches none of them, and a handler another window registered under one of the keys since stays.
TEST_F(ClusterChatTest, TheChatsMenuHandlersGoWithIt) {
    using Biz::ClusterChatEvent;
    Page* page = Open();
    ASSERT_TRUE(page);
    // A weak pointer, so that the test itself does not keep the chat alive and can see that it has
    // really gone.
    std::weak_ptr<ClusterChatDialog> chat = Chats().FindClusterChat(kGroup);
    // Shows the member menu once, so that the chat has its handler registered under that key
    // before it closes.
    MemberMenu(page, kMember);
    // The handler set by MemberMenu refers to that method's locals, which are gone by now. It has
    // to be replaced before the next menu opens.
    qwin32::SetMenuTrackHandler([](HMENU, UINT, POINT, HWND) -> UINT { return 0; });
    ClickOn(page->control(Page::kMoreButton));
    const RECT font = qquilloui::ScreenRect(page->control(Page::kFontButton));
    // Moves the fake clock on by a second, which sets this click apart in time from the one
    // before.
    QtUiEnvironment::Ticks().Advance(1000);
    input.Click(font.right - 3, (font.top + font.bottom) / 2);
    InputScript::Pump();
    std::vector<std::wstring> heard;
    // Takes the key over from the chat while the chat still lives. Closing the chat must then
    // leave this handler alone, although the chat once used the same key.
    CMenuManager::Instance().SetHandler(ClusterChatEvent::kDropMenu, [&](const std::wstring& id) { heard.push_back(id); });
    Chats().CloseAllClusterChats();
    InputScript::Pump();
    // Must hold before the menus are tried: with a chat still alive, the picks below would prove
    // nothing about handlers left behind.
    ASSERT_TRUE(chat.expired());
    for (const wchar_t* key : {ClusterChatEvent::kMemberMenu, ClusterChatEvent::kSameFontMenu}) PickUnder(key);
    PickUnder(ClusterChatEvent::kDropMenu);
    // One entry means that the new handler heard the pick under its own key and nothing from the
    // two other menus.
    EXPECT_EQ(heard, std::vector<std::wstring>{L"ID_OTHER"});
    // The handler writes to a local vector, so it is removed before the test returns.
    CMenuManager::Instance().SetHandler(ClusterChatEvent::kDropMenu, nullptr);
}

// The font button's same-font switch is in the profile the moment the user switches it, and a chat that goes
// writes nothing: a chat left at the program's end may go after the profile.
TEST_F(ClusterChatTest, TheSameFontSwitchIsSavedWhenSwitchedAndNotWhenTheChatGoes) {
    Page* page = Open();
    ASSERT_TRUE(page);
    CConfigManager& profile = CConfigManager::GetCurUserConfig();
    // The default is -1, which is neither on nor off, so a value missing from the profile cannot
    // pass for a stored 0 or 1.
    auto stored = [&profile] {
        const int none = -1;
        return profile.GetInt(ChatSettings::kClusterSameFontSection, ChatSettings::kIsSameFont, &none);
    };
    // Chooses the same-font command whenever a menu opens, so one click on the button's right part
    // is one switch.
    qwin32::SetMenuTrackHandler([](HMENU, UINT, POINT, HWND) {
        return static_cast<UINT>(CMenuManager::Instance().GetCommandId(L"ID_QUILLO_CONVERSATION_SAME_FONT"));
    });
    // The button's right part opens the menu (its left part the font box).
    const RECT button = qquilloui::ScreenRect(page->control(Page::kFontButton));
    auto switchSameFont = [&] {
        QtUiEnvironment::Ticks().Advance(1000);
        input.Click(button.right - 3, (button.top + button.bottom) / 2);
        InputScript::Pump();
    };
    // Starts from a known 0, so the two switches must give 1 and then 0, each read while the chat
    // is still open.
    profile.SetInt(ChatSettings::kClusterSameFontSection, ChatSettings::kIsSameFont, 0, false);
    switchSameFont();
    EXPECT_EQ(stored(), 1);
    switchSameFont();
    EXPECT_EQ(stored(), 0);

    // The chat's own switch is off after the second click, and the profile is set to 1 behind its
    // back. If the chat wrote its state on closing, the value read below would be 0.
    profile.SetInt(ChatSettings::kClusterSameFontSection, ChatSettings::kIsSameFont, 1, false);
    Chats().CloseAllClusterChats();
    InputScript::Pump();
    EXPECT_EQ(Chats().Count(), 0u);
    EXPECT_EQ(stored(), 1);
    // Puts the value back to 0, so that a later test does not start with the switch on.
    profile.SetInt(ChatSettings::kClusterSameFontSection, ChatSettings::kIsSameFont, 0, false);
}

}  // namespace
}  // namespace quillo::test
