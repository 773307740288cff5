// A page of the contact history as the host receives it: the 100 rows a query read (a multi-party chat of 40
// people, so each row carries several receivers) converted into the C rows, each address's QuilloNum asked from
// the history (from its database where the row holds none), handed to the host's completion and freed. Target:
// within 2 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "bench/zqlib/BenchAgent.h"
#include "zqlib/api/HistoryExports.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/EventQueue.h"

namespace {

constexpr int kRows = 100;
constexpr int kPeople = 40;

int64_t g_rows = 0;
void OnPage(_ZqAsyncArgs, _ZqContactHistoryMessageResult result) { g_rows += result.count; }

zqbiz::CParticipantPtr Person(int i, bool withNumber) {
    const std::wstring number = std::to_wstring(700000000 + i);
    return std::make_shared<zqbiz::CHistoryParticipant>(L"sip:" + number + L"@qlp.example.cn;p=" + std::to_wstring(i),
                                                        L"联系人" + std::to_wstring(i), 0,
                                                        withNumber ? number : std::wstring());
}

void BM_ContactHistoryPageDelivered(benchmark::State& state) {
    zqbiz::GetGlobalContext().GetGlobalConfiguration().featureFlags |= ZQ_FEATURE_HISTORY;
    quillo::bench::BenchAgent agent("history-rows-bench");
    zqbiz::CHistoryManager& history = agent.Manager().GetHistoryManager();
    if (!history.Initialize()) {
        state.SkipWithError("no history");
        return;
    }
    // The people's Player rows, so that the look-ups of rows without a number read the database.
    const zqbiz::CParticipantPtr self = std::make_shared<zqbiz::CHistoryParticipant>(
        agent.Manager().GetUserManager().GetUser()->Uri().GetText(), L"我", 1, L"");
    for (int i = 0; i < kPeople; ++i) {
        auto message = std::make_shared<zqbiz::CMessage>();
        message->messageId = L"seed-" + std::to_wstring(i);
        message->text = L"seed";
        message->kind = 1;
        message->sender = Person(i, true);
        message->participants = {self};
        history.SaveMessage(message);
    }
    bool seeded = false;
    history.QueryHistoryGroupInfo([&](std::map<std::wstring, std::wstring>&) { seeded = true; });
    for (int i = 0; i < 10000 && !seeded; ++i) {
        zqsys::GetEventQueue().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    zqbiz::QueryMessageResult page;
    page.PageIndex = 4;
    page.PageCount = 9;
    page.PageSize = kRows;
    for (int r = 0; r < kRows; ++r) {
        auto message = std::make_shared<zqbiz::CMessage>();
        message->messageId = L"{3F2504E0-4F89-11D3-9A0C-0305E82C" + std::to_wstring(1000 + r) + L"}";
        message->text = L"今天下午三点在三楼会议室开会，请大家准时参加。Meeting at 3 pm, room 301, row " +
                        std::to_wstring(r);
        message->kind = r % 10 == 0 ? 0x10 : 1;
        message->extension = message->kind == 0x10 ? L"报告" + std::to_wstring(r) + L".docx" : L"";
        message->time = 13350000000000000LL + r * 1000000LL;
        message->sender = r % 3 == 0 ? self : Person(r % kPeople, r % 2 == 0);
        message->participants = {self, Person((r + 1) % kPeople, false), Person((r + 7) % kPeople, true)};
        page.Messages.push_back(message);
    }
    const zqbiz::HistoryQueryCallback deliver = zqapi::ContactDelivery({agent.id, 0, 0}, OnPage, true);
    // The benchmark calls this function once per trial run; only this run's rows count.
    g_rows = 0;
    for (auto _ : state) {
        deliver(page);
    }
    state.counters["rows"] = static_cast<double>(g_rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ContactHistoryPageDelivered)->Unit(benchmark::kMillisecond);

}  // namespace
