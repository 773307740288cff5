// The group chat on the fake core, offscreen, with the real animated image control. Targets in a Release build:
// - the chat of a 2,000-member group from the user's open to its first painted frame: at most 100 ms median;
// - a keystroke of the member search over those 2,000 to the painted result list: at most 16 ms median;
// - a received message into the open chat of one of 200 groups: at most 1 ms beyond the editor's own append
//   (BM_EditorAppendAlone) median;
// - the invite window's contact tree of 2,000 contacts in 60 groups, built and painted: at most 60 ms median.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <quilloui.h>
#include <windows.h>

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/UI/group_chat_page.h"
#include "QuilloPAx/UI/multicontact_invitation_page.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/InviteClusterDlg.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatDialog.h"
#include "QuilloPAx/biz/ClusterChat/Controller/ClusterChatController.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "bench/QuilloPAx/ChatWorld.h"

namespace {

using quillo::bench::Pump;
using quillo::test::FakeZqCore;

constexpr int32_t kBigGroup = 1;

// The user in 200 groups: the first has 2,000 members, the others 10; the user owns the first.
struct GroupWorld {
    GroupWorld() {
        quillo::bench::EnsureChatApplication();
        PinyinTable::Init();
        CreateImages();
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        const wchar_t* const family = L"张王李赵刘陈杨黄周吴";
        const wchar_t* const given = L"伟芳娜敏静丽强磊军洋";
        std::vector<FakeZqCore::PGroupRecord> groups;
        int32_t handle = 1000;
        for (int32_t g = 0; g < 200; ++g) {
            FakeZqCore::PGroupRecord group;
            group.groupHandle = kBigGroup + g;
            group.number = 70000 + static_cast<uint32_t>(g);
            group.name = L"群" + std::to_wstring(g);
            group.identity = g == 0 ? 1 : 3;
            const int members = g == 0 ? 2000 : 10;
            group.currentMemberCount = members;
            for (int i = 0; i < members; ++i) {
                FakeZqCore::PGroupMemberRecord m;
                m.groupHandle = group.groupHandle;
                m.memberHandle = handle++;
                m.nickname = std::wstring(1, family[i % 10]) + given[(i / 10) % 10] + std::to_wstring(i);
                m.sid = std::to_wstring(360000000 + m.memberHandle);
                m.uri = L"sip:" + m.sid + L"@q";
                m.identity = static_cast<uint8_t>(i == 0 ? 1 : i < 20 ? 2 : 3);
                m.stateFlag = static_cast<uint8_t>(i % 3 == 0);
                core.pgroupMembers[group.groupHandle].push_back(m);
            }
            core.pgroupPersonal[group.groupHandle] = {core.pgroupMembers[group.groupHandle][0].memberHandle, L"", 1, 1};
            groups.push_back(group);
        }
        core.pgroups = groups;
        CClusterController& controller = *CClusterController::Instance();
        controller.GroupLoadStatusChanged({0, 1});
        for (const auto& group : groups) controller.GroupLoadStatusChanged({group.groupHandle, 2});
    }
    ~GroupWorld() {
        Biz::CClusterChatController::Instance().CloseAllClusterChats();
        Pump();
        CClusterController::Instance()->Clear();
        DestroyImages();
    }
    static void Paint(group_chat_page* page) {
        Pump();
        if (page && page->get_hwnd()) UpdateWindow(page->get_hwnd());
    }

    FakeZqCore core;
    quillo::test::FakeCoreLink link;
};

void BM_GroupChatOf2000ToFirstPaint(benchmark::State& state) {
    GroupWorld world;
    Biz::CClusterChatController& chats = Biz::CClusterChatController::Instance();
    for (auto _ : state) {
        const auto chat = chats.OpenClusterChat(kBigGroup, false, false);
        GroupWorld::Paint(chat ? chat->GetPage() : nullptr);
        state.PauseTiming();
        if (!chat) state.SkipWithError("no chat");
        chats.CloseAllClusterChats();
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GroupChatOf2000ToFirstPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MemberSearchKeystrokeOver2000(benchmark::State& state) {
    GroupWorld world;
    const auto chat = Biz::CClusterChatController::Instance().OpenClusterChat(kBigGroup, false, false);
    group_chat_page* page = chat->GetPage();
    ns_quillo_ui::icontrol* edit = page->control(page->get_search_edit_id());
    GroupWorld::Paint(page);
    // Typing "张" then "张伟" and back: each keystroke a search and a painted list.
    const std::wstring keys[] = {L"张", L"张伟"};
    size_t n = 0;
    for (auto _ : state) {
        const std::wstring& key = keys[n++ % 2];
        edit->set_text(key.c_str());
        edit->get_event_source()->fire(ns_quillo_ui::kEventTextChanged, 0, reinterpret_cast<LPARAM>(key.c_str()));
        GroupWorld::Paint(page);
    }
    state.counters["results"] = static_cast<double>(chat->GetPage()->result_list()->get_count());
}
BENCHMARK(BM_MemberSearchKeystrokeOver2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

_ZqDateTime Now() {
    _ZqDateTime time{};
    time.year = 2026;
    time.hour = 9;
    time.minute = 5;
    return time;
}

// One received message routed to the open chat of the last of 200 groups, shown and painted.
void BM_MessageIntoOpenChatOf200Groups(benchmark::State& state) {
    GroupWorld world;
    const int32_t group = kBigGroup + 199;
    const auto chat = Biz::CClusterChatController::Instance().OpenClusterChat(group, false, false);
    const int32_t sender = world.core.pgroupMembers[group][1].memberHandle;
    GroupWorld::Paint(chat->GetPage());
    for (auto _ : state) {
        MsgMgr::Notify(PGROUP_MESSAGE_RECEIVED_MSG,
                       MsgValue::PGroupMessageReceived(group, sender, L"收到，马上到", Now(), 0), false);
        GroupWorld::Paint(chat->GetPage());
    }
}
BENCHMARK(BM_MessageIntoOpenChatOf200Groups)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same message appended by the editor alone, the baseline of the one above.
void BM_EditorAppendAlone(benchmark::State& state) {
    GroupWorld world;
    const int32_t group = kBigGroup + 199;
    const auto chat = Biz::CClusterChatController::Instance().OpenClusterChat(group, false, false);
    GroupWorld::Paint(chat->GetPage());
    CHARFORMAT2W none{};
    none.cbSize = sizeof(none);
    for (auto _ : state) {
        chat->GetPage()->output_editor().AppendMessage(0, L"收到，马上到", L"王芳 (360001001) ", true, false, none,
                                                       L"09:05");
        GroupWorld::Paint(chat->GetPage());
    }
}
BENCHMARK(BM_EditorAppendAlone)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The invite window of a group over 2,000 online contacts spread over 60 groups, from the open to its painted
// tree.
void BM_InviteTreeOf2000In60Groups(benchmark::State& state) {
    GroupWorld world;
    std::vector<FakeZqCore::ContactGroup> groups;
    for (int32_t g = 0; g < 60; ++g) groups.push_back({100 + g, L"分组" + std::to_wstring(g)});
    world.core.contactGroups = groups;
    world.core.contacts.clear();
    for (int32_t i = 0; i < 2000; ++i)
        world.core.contacts.push_back(quillo::test::ChatContact(5000 + i, L"联系人" + std::to_wstring(i), {100 + i % 60}, 400));
    CContactController::Instance().Clear();
    CContactController::Instance().Load();
    CInviteClusterMessage& invites = CInviteClusterMessage::Instance();
    for (auto _ : state) {
        invites.ShowInviteDlg(kBigGroup);
        const auto dialog = invites.Find(kBigGroup, 0);
        Pump();
        if (dialog && dialog->GetPage()) UpdateWindow(dialog->GetPage()->get_frame()->get_hwnd());
        state.PauseTiming();
        if (!dialog) state.SkipWithError("no window");
        invites.CloseDialog(kBigGroup);
        Pump();
        state.ResumeTiming();
    }
    CContactController::Instance().Clear();
}
BENCHMARK(BM_InviteTreeOf2000In60Groups)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
