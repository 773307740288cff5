// Two clients chat in a personal group through the local service as their users do: this process is A (900001),
// the group's owner, and a second process of this program B (900002), a member, both over the real libzqlib.so.
// A opens the group's chat from the group tree's command while B is away, and sees B's row turn online when B
// signs in. B keeps the group's chat minimised; A sends "你好:)" with Enter; B's chat flashes, B's container hears
// the group sound and B's output shows A's header and the emoticon; B answers and A's output shows it. A message
// the service refuses shows as a failure line with its text. A's group SMS reaches the service for the group.
// Both windows are compared with their references, their times set to "00:00" first.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <richedit.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/UI/FlashWindow.h"
#include "QuilloPAx/UI/group_chat_page.h"
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatDialog.h"
#include "QuilloPAx/biz/ClusterChat/Controller/ClusterChatController.h"
#include "sim/lib/SimSeed.h"
#include "tests/QuilloPAx/UI/GroupChatRows.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/e2e/ClientUnderTest.h"
#include "tests/QuilloPAx/e2e/TwoClientFixture.h"

namespace quillo::test {
namespace {

constexpr char kPeerMode[] = "QUILLO_E2E_GROUP_PEER";
constexpr int32_t kNumber = 5005;

sim::TSimSeed GroupSeed() {
    sim::TSimSeed seed = DemoSeed(true);
    seed.personalGroups.push_back(SeedGroup(kNumber, "周末", {{"100001", 1, "小明"}, {"100002", 3, "小红"}}));
    return seed;
}

// The group's id once its member list is loaded; 0 before.
int32_t LoadedGroupId() {
    CClusterController* groups = CClusterController::Instance();
    const TClusterListPtr group = groups ? groups->FindCluster(kNumber) : nullptr;
    return group && groups->GetAllMembers(group->GetGroupId()).size() == 2 ? group->GetGroupId() : 0;
}

// Each header's "(HH:MM)" becomes "(00:00)" and the text is read with the emoticons' shortcuts.
std::wstring ShownText(CZqRichEdit& output) {
    std::wstring text = output.GetTextWithShortcuts(0, -1);
    for (size_t at = text.find(L":"); at != std::wstring::npos; at = text.find(L":", at + 1))
        if (at >= 2 && at + 2 < text.size() && iswdigit(text[at - 1]) && iswdigit(text[at + 1]))
            text.replace(at - 2, 5, L"00:00");
    for (wchar_t& c : text) c = c == L'\r' || c == L'\n' ? L'|' : c;
    return text;
}

// The editor's own positions: an emoticon is one character there.
void ClearTimes(CZqRichEdit& output) {
    std::wstring text(static_cast<size_t>(output.GetTextLengthEx()) + 1, L'\0');
    GETTEXTEX get{static_cast<DWORD>(text.size() * sizeof(wchar_t)), GT_DEFAULT, 1200, nullptr, nullptr};
    text.resize(static_cast<size_t>(SendMessageW(output.m_hWnd, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                                 reinterpret_cast<LPARAM>(text.data()))));
    for (size_t at = text.find(L":"); at != std::wstring::npos; at = text.find(L":", at + 1))
        if (at >= 2 && at + 2 < text.size() && iswdigit(text[at - 1]) && iswdigit(text[at + 1])) {
            output.SetSel(static_cast<LONG>(at - 2), static_cast<LONG>(at + 3));
            output.ReplaceSel(L"00:00", FALSE);
        }
}

// A click into the editor, as the user gives it the keys.
void ClickInto(QtInputScript& input, CZqRichEdit& editor) {
    RECT r{};
    GetWindowRect(editor.m_hWnd, &r);
    QtUiEnvironment::Ticks().Advance(1000);
    input.Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    InputScript::Pump();
}

class GroupChatE2e : public TwoClientFixture {
protected:
    void SetUp() override {
        TwoClientFixture::SetUp();
        StartServiceAndSignInA("quillopax-group-", GroupSeed());
    }
};

TEST_F(GroupChatE2e, AMessageWithAnEmoticonReachesBsMinimisedChatAndBAnswers) {
    ASSERT_TRUE(client->WaitFor([] { return LoadedGroupId() != 0; }));
    // The group tree's "send a message" command on the group's row opens its chat; B is not signed in yet.
    TreeItem row;
    row.kind = TreeItem::kGroup;
    row.group = CClusterController::Instance()->FindCluster(kNumber);
    UiModules::Groups().OnMenuCommand(2, {row});
    const auto chat = Biz::CClusterChatController::Instance().FindClusterChat(LoadedGroupId());
    ASSERT_TRUE(chat);
    group_chat_page* page = chat->GetPage();
    InputScript::Pump();
    EXPECT_EQ(page->caption(), L"周末 - 5005|群在线1/2");
    EXPECT_EQ(MemberPresenceRows(page), (std::vector<std::wstring>{L"小明 on", L"小红 off"}));

    peer = std::make_unique<SecondClientProcess>(
        std::vector<std::string>{"--gtest_filter=GroupChatE2ePeer.DISABLED_B", "--gtest_also_run_disabled_tests"},
        std::vector<std::string>{std::string(kPeerMode) + "=" + (folder / "b.png").string()});
    ASSERT_TRUE(peer->Started());
    ASSERT_EQ(peer->Line("ready"), "") << peer->output;
    // The service hands a group message only to the members whose link joined the group's conversation.
    const std::string uri = "sip:PG" + std::to_string(kNumber) + "@example.com";
    auto joined = [&](const std::string& user) {
        for (const sim::TSimTranscriptEntry& e : service.Transcript())
            if (e.incoming && e.user == user && e.text.rfind("I ", 0) == 0 && e.text.find(uri) != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(client->WaitFor([&] { return joined("100001") && joined("100002"); }));
    // B's sign-in reaches A's open chat: B's row turns online and the caption counts B.
    EXPECT_TRUE(client->WaitFor([&] { return page->caption() == L"周末 - 5005|群在线2/2"; })) << page->caption();
    EXPECT_EQ(MemberPresenceRows(page), (std::vector<std::wstring>{L"小明 on", L"小红 on"}));
    ClickInto(input, page->input_editor());
    input.Commit(L"你好:)");
    ASSERT_EQ(page->input_editor().GetTextWithShortcuts(0, -1), L"你好:)");
    input.Keys("Enter");
    InputScript::Pump();
    EXPECT_EQ(page->input_editor().GetTextWithShortcuts(0, -1), L"");

    EXPECT_EQ(peer->Line("flashed "), "1") << peer->output;
    EXPECT_EQ(peer->Line("sound "), "1");
    EXPECT_EQ(peer->Line("output "), "小明 (900001)  说(00:00):  |你好:)") << peer->output;
    EXPECT_EQ(peer->Line("objects "), "1");
    ASSERT_EQ(peer->Line("answered"), "") << peer->output;

    CZqRichEdit& output = page->output_editor();
    ASSERT_TRUE(client->WaitFor([&] { return ShownText(output).find(L"收到") != std::wstring::npos; }));
    ClearTimes(output);
    ExpectMatchesReference(Grab(page->get_frame()), "group_chat_two_clients_a");
    const QImage b(QString::fromStdString((folder / "b.png").string()));
    ASSERT_FALSE(b.isNull());
    ExpectMatchesReference(b, "group_chat_two_clients_b");

    // The service refuses A's next message: a failure line with A's text shows.
    sim::TSimFaultRule refuse;
    refuse.method = "M";
    refuse.action = sim::TSimFaultRule::Status;
    refuse.status = 403;
    const int rule = service.AddFaultRule(refuse);
    ClickInto(input, page->input_editor());
    input.Commit(L"晚上见");
    input.Keys("Enter");
    EXPECT_TRUE(client->WaitFor([&] { return ShownText(output).find(L"消息发送失败:【晚上见】") != std::wstring::npos; }))
        << Util::WideToUtf8(ShownText(output));
    service.RemoveFaultRule(rule);

    // A's group SMS: the service hears it for the group.
    chat->SetSmsMode(true);
    ClickInto(input, page->input_editor());
    input.Commit(L"明天见");
    input.Keys("Enter");
    const std::string group = "PG" + std::to_string(kNumber);
    EXPECT_TRUE(client->WaitFor([&] {
        for (const sim::TSimTranscriptEntry& e : service.Transcript())
            if (e.incoming && e.user == "100001" && e.text.find("SMS") != std::string::npos &&
                e.text.find(group) != std::string::npos)
                return true;
        return false;
    }));
}

// B's side, run only as the second process of the test above: it prints what it sees, one line each, saves its
// window's picture where the environment says and stays signed in until its standard input ends.
class GroupChatE2ePeer : public PaxUi {};

TEST_F(GroupChatE2ePeer, DISABLED_B) {
    const char* picture = std::getenv(kPeerMode);
    if (!picture) GTEST_SKIP() << "runs as the second client of GroupChatE2e only";
    factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
    ASSERT_TRUE(RegisterLinkedGifview());
    ClientUnderTest client(installDir.wstring());
    int flashes = 0;
    SetFlashObserver([&](const FLASHWINFO&) { ++flashes; });
    client.SignIn(L"900002", L"demo-pass-2");
    ASSERT_TRUE(client.WaitForEvent(L"OnUserStateChange(1)"));
    ASSERT_TRUE(client.WaitFor([] { return LoadedGroupId() != 0; }));
    // B keeps the group's chat minimised.
    const auto chat = Biz::CClusterChatController::Instance().OpenClusterChat(LoadedGroupId(), false, true);
    ASSERT_TRUE(chat);
    group_chat_page* page = chat->GetPage();
    std::printf("ready\n");
    std::fflush(stdout);

    CZqRichEdit& output = page->output_editor();
    ASSERT_TRUE(client.WaitFor([&] { return !ShownText(output).empty(); }));
    std::printf("flashed %d\n", flashes);
    std::printf("sound %zu\n", client.events.Starting(L"OnCommonEvent(2, ClusterMsgSound)").size());
    std::printf("output %s\n", Util::WideToUtf8(ShownText(output)).c_str());
    int objects = 0;
    const std::wstring text = output.GetTextWithShortcuts(0, -1);
    for (LONG i = 0; i < static_cast<LONG>(output.GetTextLengthEx()); ++i) objects += output.IsObjectAt(i) ? 1 : 0;
    std::printf("objects %d\n", objects);
    ShowWindow(page->get_hwnd(), SW_SHOWNORMAL);
    InputScript::Pump();
    ClearTimes(output);
    output.SetSel(-1, -1);
    InputScript::Pump();
    ASSERT_TRUE(qwin32::GrabWindowToPng(page->get_hwnd(), picture));

    ClickInto(input, page->input_editor());
    input.Commit(L"收到");
    input.Keys("Enter");
    std::printf("answered\n");
    std::fflush(stdout);
    SetFlashObserver(nullptr);
    ClientUnderTest::WaitFor([] {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        return ::poll(&in, 1, 0) > 0;
    });
}

}  // namespace
}  // namespace quillo::test
