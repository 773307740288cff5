// The contact tree's tip card on the fake core, offscreen, with the window system on a fake clock. Target in a
// Release build: from the 600 ms timer's end to the filled and painted card, at most 16 ms (users see a card that
// comes later than a frame after the delay as a lag).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <windows.h>

#include "QuilloPAx/Main/util/HostThread.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/biz/BuddyManage/BaseTree.h"
#include "QuilloPAx/biz/BuddyManage/CContactTips.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/FakeTicks.h"
#include "tests/support/OffscreenClientUi.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace {

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Two online contacts with moods and mobile numbers in one group, loaded into the process's controller.
struct TipWorld {
    TipWorld() {
        quillo::test::StartOffscreenClientUi("bench_quillo_contact_tips", QUILLOPAX_INSTALL_DIR);
        Util::BindUiThread();
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        core.contactGroups = {{1, L"同事"}};
        for (int32_t id : {101, 102}) {
            quillo::test::FakeZqCore::ContactRecord r;
            r.contactId = id;
            r.groupIds = {1};
            r.nickname = id == 101 ? L"张三" : L"李四";
            r.impresa = L"今天也要加油";
            r.mobileNo = L"1380000" + std::to_wstring(id * 10);
            r.sid = std::to_wstring(360000000 + id);
            r.userId = L"u" + std::to_wstring(id);
            r.presence = r.basicPresence = 400;
            r.scoreLevel = 13;
            core.contacts.push_back(r);
        }
        CreateImages();
        CContactController::Instance().Load();
        tips.Create();
        tips.SetPosition(40, 40);
        SetCursorPos(780, 580);
        Pump();
    }
    ~TipWorld() {
        tips.Close();
        CContactController::Instance().Clear();
        DestroyImages();
        Pump();
    }
    TreeItem Entry(int32_t id) {
        TreeItem item;
        item.kind = TreeItem::kContact;
        item.contact = CContactController::Instance().FindContact(id);
        item.group = CContactController::Instance().FindGroup(1);
        return item;
    }

    quillo::test::FakeTicks ticks;
    quillo::test::FakeZqCore core;
    quillo::test::FakeCoreLink link;
    CContactTips tips;
};

// Each iteration hovers the other contact; the timing starts when the show delay has run out.
void BM_TipTimerToPaintedCard(benchmark::State& state) {
    TipWorld world;
    const TreeItem entries[] = {world.Entry(101), world.Entry(102)};
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.tips.ShowTip(entries[next]);
        next ^= 1;
        world.ticks.Advance(CContactTips::kShowDelayMs);
        state.ResumeTiming();
        Pump();
        UpdateWindow(world.tips.Card().get_hwnd());
    }
    if (!world.tips.GetShownItem() || !IsWindowVisible(world.tips.Card().get_hwnd()))
        state.SkipWithError("the card did not show");
}
BENCHMARK(BM_TipTimerToPaintedCard)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
