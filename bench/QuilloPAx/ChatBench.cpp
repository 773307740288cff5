// The chat window on the fake core, offscreen. Targets in a Release build:
// - a new chat (no recent history shown) from the user's open to its first painted frame: at most 40 ms median;
// - a received message with two emoticons into a window that holds up to 2,000: at most 2 ms median, and the
//   last 100 (/1900) at most 1.5 times the first 100 (/0).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include <GifviewCtl.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatHost.h"
#include "QuilloPAx/biz/Conversation/Controller/ConversationController.h"
#include "tests/QuilloPAx/biz/Conversation/ChatCore.h"
#include "bench/QuilloPAx/ChatWorld.h"

namespace {

using quillo::bench::ChatWorld;
using quillo::bench::Pump;
namespace contacts = quillo::test::chat_contacts;

void BM_NewChatToFirstPaint(benchmark::State& state) {
    ChatWorld world;
    world.core.showLatest = 0;
    for (auto _ : state) {
        auto chat = world.controller->OpenChatDialog(contacts::kLi, false, false, false, L"");
        Pump();
        benchmark::DoNotOptimize(chat.get());
        state.PauseTiming();
        world.controller->CloseAllDialog();
        Pump();
        world.controller->ReleaseClosed();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NewChatToFirstPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One received message with two emoticons, shown and painted, into a window that already holds range(0) of them;
// each repetition receives 100.
void BM_ReceivedMessageWithTwoEmoticons(benchmark::State& state) {
    ChatWorld world;
    world.controller->OpenChatDialog(contacts::kZhang, false, false, false, L"");
    const int32_t dialog = world.core.OpenIncoming({contacts::kZhang});
    const std::wstring text = L"收到:)，马上到:D";
    for (int64_t i = 0; i < state.range(0); ++i) world.Receive(dialog, text);
    Pump();
    for (auto _ : state) {
        world.Receive(dialog, text);
        Pump();
    }
}
BENCHMARK(BM_ReceivedMessageWithTwoEmoticons)
    ->Arg(0)
    ->Arg(1900)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
