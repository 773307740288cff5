// The message history window and its export on the fake core, offscreen; the core's answers are made in the
// benchmark's thread, so the figures are the client's own work. Targets in a Release build:
// - the window for 2,000 contacts in 100 groups, each with a portrait, to its painted tree: 300 ms;
// - a partner with 100,000 messages to its painted newest page: 100 ms; a page step: 30 ms;
// - export: at least 50,000 rows a second;
// - importing the older client's 100,000 rows never keeps the UI thread from its messages for 50 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

#include "BenchApplication.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/MessageHistory/ExportMessageHistory.h"
#include "QuilloPAx/biz/MessageHistory/MessageHistoryManager.h"
#include "QuilloPAx/biz/MessageHistory/OldHistoryImport.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "bench/QuilloPAx/GeneratedAccount.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PostsWindow.h"
#include "tests/support/fakezq/FakeZqHistory.h"

namespace {

constexpr int32_t kPartner = 1;  // the generated contact whose history is read

struct World {
    World() {
        quillo::bench::EnsureApplication("bench_quillo_history", quillo::bench::kSharedImages);
        quillo::bench::FillGeneratedAccount(core, link, 2000, 100);
        core.personal = quillo::test::FakeZqCore::Personal{L"我", L"", L"360000001", L"13800000000"};
        // Every contact and the user with a 96 x 96 portrait, as the tree scales them.
        const QByteArray jpeg = quillo::test::images::Jpeg(96, 96);
        const std::vector<uint8_t> bytes(jpeg.begin(), jpeg.end());
        for (const auto& contact : core.contacts) core.contactPortraits[contact.contactId] = {contact.contactId, bytes};
        core.userPortrait = quillo::test::FakeZqCore::Portrait{1, bytes};
        CContactController::Instance().Load();
    }
    static void Paint(HWND window) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UpdateWindow(window);
    }

    quillo::test::FakeZqCore core;
    quillo::test::FakeCoreLink link;
};

World& W() {
    static World* world = new World;
    return *world;
}

// A chat history of `total` rows as the core pages it: row i says "消息 <i>"; a page below 1 or past the end is
// the last one.
class ChatRows {
public:
    explicit ChatRows(int64_t total) : m_total(total) {}
    void Answer(const quillo::test::FakeZqCore::HistoryRequest& call) {
        const int64_t size = call.size, pages = m_total == 0 ? 1 : (m_total + size - 1) / size;
        const int64_t page = call.page < 1 || call.page > pages ? pages : call.page;
        const int64_t begin = (page - 1) * size, end = std::min<int64_t>(m_total, begin + size);
        m_ids.clear();
        m_texts.clear();
        for (int64_t i = begin; i < end; ++i) {
            m_ids.push_back(L"id" + std::to_wstring(i));
            m_texts.push_back(L"消息 " + std::to_wstring(i));
        }
        m_rows.assign(m_ids.size(), _ZqContactHistoryMessage{});
        for (size_t i = 0; i < m_rows.size(); ++i) {
            _ZqContactHistoryMessage& r = m_rows[i];
            r.id = m_ids[i].c_str();
            r.senderName = L"张三";
            r.senderUri = L"sip:360000002@example.com;p=2";
            r.year = 2026, r.month = 5, r.day = 10, r.hour = 9, r.minute = 30, r.second = 15;
            r.participants = &m_receiver;
            r.participantCount = 1;
            r.type = 1;  // a chat message
            r.text = m_texts[i].c_str();
        }
        call.completion(call.args, _ZqContactHistoryMessageResult{static_cast<int32_t>(m_rows.size()),
                                                                  m_rows.empty() ? nullptr : m_rows.data(),
                                                                  static_cast<int32_t>(page - 1),
                                                                  static_cast<int32_t>(pages), static_cast<int32_t>(size)});
    }
    // Runs the window's posted work and answers every contact query it makes until none waits (answers may ask
    // again); the other kinds' queries are dropped.
    void AnswerAll(HWND window = nullptr) {
        auto& waiting = W().core.historyRequests;
        for (;;) {
            World::Paint(window);
            quillo::test::HistoryCalls().clear();
            if (waiting.empty()) return;
            while (!waiting.empty()) {
                const auto call = waiting.front();
                waiting.erase(waiting.begin());
                Answer(call);
            }
        }
    }

private:
    int64_t m_total;
    std::vector<std::wstring> m_ids, m_texts;
    std::vector<_ZqContactHistoryMessage> m_rows;
    _ZqHistoryMessageParticipant m_receiver{L"我", L"sip:360000001@example.com;p=1", L"360000001"};
};

void Close() {
    if (CMessageHistoryManager* m = CMessageHistoryManager::Current())
        if (m->window) get_factory(nullptr)->destroy_window(m->window, 1);
    World::Paint(nullptr);
    quillo::test::HistoryCalls().clear();
    W().core.historyRequests.clear();
}

void BM_HistoryWindowToPaintedTree(benchmark::State& state) {
    W();
    for (auto _ : state) {
        CMessageHistoryManager::Show(0, false);
        CMessageHistoryManager& m = *CMessageHistoryManager::Current();
        World::Paint(m.window->get_hwnd());
        state.PauseTiming();
        state.counters["items"] = TreeView_GetCount(m.tree_view);
        Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryWindowToPaintedTree)->Unit(benchmark::kMillisecond);

void BM_NewestPageOf100000(benchmark::State& state) {
    W();
    ChatRows rows(100000);
    for (auto _ : state) {
        CMessageHistoryManager::Show(kPartner, false);
        CMessageHistoryManager& m = *CMessageHistoryManager::Current();
        rows.AnswerAll(m.window->get_hwnd());
        state.PauseTiming();
        const bool shown = m.row_count() == 100000 && m.page_rows().size() == 30u;
        Close();
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("the newest page is not shown");
            break;
        }
    }
}
BENCHMARK(BM_NewestPageOf100000)->Unit(benchmark::kMillisecond);

void BM_PageStep(benchmark::State& state) {
    W();
    ChatRows rows(100000);
    CMessageHistoryManager::Show(kPartner, false);
    CMessageHistoryManager& m = *CMessageHistoryManager::Current();
    const HWND window = m.window->get_hwnd();
    rows.AnswerAll(window);
    for (auto _ : state) {
        if (m.current_page <= 1) {
            m.on_last_page();
            rows.AnswerAll(window);
        }
        m.on_prev_page();
        rows.AnswerAll(window);
    }
    if (m.page_rows().size() != 30u) state.SkipWithError("a page is not shown whole");
    Close();
}
BENCHMARK(BM_PageStep)->Unit(benchmark::kMillisecond);

void BM_ExportContactRows(benchmark::State& state) {
    W();
    const int64_t total = state.range(0);
    ChatRows rows(total);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench-history-export-" + std::to_string(::getpid()));
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        state.ResumeTiming();
        auto run = std::make_shared<CExportRun>(1, folder.wstring(), state.range(1) != 0);
        ExportMessageHistory::ExportContactMessageHistory(run, {kPartner});
        rows.AnswerAll();
        if (!run->finished() || run->written() != 1) {
            state.SkipWithError("the export did not complete");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * total);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportContactRows)->ArgNames({"rows", "xml"})->Args({50000, 1})->Args({50000, 0})
    ->Unit(benchmark::kMillisecond);

// The older client's history of 100,000 rows imported from its folder: the reader program and the conversion run
// on their thread; the UI thread's steps are the posted rows and each batch handed to the core (answered at once).
// "longest_ui_step_ms" is the longest the UI thread spent in one step; "longest_ui_step_cpu_ms" the longest CPU time
// of one step, which a loaded machine does not stretch.
void BM_ImportOf100000(benchmark::State& state) {
    W();
    quillo::test::AttachLastingPostsWindow();
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("bench-oldhistory-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    const std::wstring number = L"13800138000";
    const std::filesystem::path folder(Util::ToFsPath(OldHistoryImport::UserFolder(number)));
    const std::filesystem::path made = home / "many.db";
    std::filesystem::create_directories(folder);
    const std::string key = OldHistoryImport::MakeKey(number);
    if (quillo::test::RunChildProgram({QUILLO_OLDHISTORY_FIXTURE, made.string(), key, "many"}, "/dev/null",
                                      "/dev/null") != 0) {
        state.SkipWithError("no fixture");
        return;
    }
    GetOldHistorySettings().tool = QUILLO_OLDHISTORY_TOOL;
    const OldHistoryIdentity identity{1, number, {{L"13800138000", L"sip:360000001@example.com;p=1"}}};
    auto& imports = quillo::test::HistoryImports();
    using Clock = std::chrono::steady_clock;
    double longest = 0, longestCpu = 0;
    size_t rows = 0;
    const auto threadCpuMs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    };
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(made, folder / "msg.db", std::filesystem::copy_options::overwrite_existing);
        imports.clear();
        rows = 0;
        state.ResumeTiming();
        const auto step = [&](const std::function<void()>& work) {
            const auto begin = Clock::now();
            const double cpu = threadCpuMs();
            work();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            longestCpu = std::max(longestCpu, threadCpuMs() - cpu);
        };
        OldHistoryImport::Start(identity);
        while (OldHistoryImport::Running()) {
            if (!imports.empty()) {
                const quillo::test::FakeImportCall call = std::move(imports.front());
                imports.erase(imports.begin());
                rows += call.messages.size();
                step([&] { call.completion(call.args); });
                continue;
            }
            MSG msg;
            if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
            step([&] { DispatchMessageW(&msg); });
        }
    }
    state.counters["longest_ui_step_ms"] = longest;
    state.counters["longest_ui_step_cpu_ms"] = longestCpu;
    state.counters["rows"] = static_cast<double>(rows);
    if (rows != 100000 || std::filesystem::exists(folder / "msg.db")) state.SkipWithError("the import did not complete");
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_ImportOf100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
