// The event bridge's share of a busy chat: 10,000 received messages raised in one drain of the host queue reach
// the host's slot 8 (dialog, local time, sender and text converted), against the same drain with the slot left
// null. Target: 10,000 messages over the difference at 200,000 a second or more (the difference within 50 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/zqlib/BenchAgent.h"
#include "zqlib/biz/conversation/ConversationManager.h"

namespace {

constexpr int kMessages = 10000;
int64_t g_seen = 0;

void OnMessage(int32_t, _ZqMessageReceivedArgs args) { g_seen += args.dialog + args.senderContactId + args.time.minute; }

// The agent, one dialog and the messages it receives, made before the timing.
struct Chat {
    quillo::bench::BenchAgent agent{"message-bench"};
    zqbiz::CImDialogPtr dialog = std::make_shared<zqbiz::CImDialog>(0x1001, nullptr);
    std::vector<zqbiz::CImMessagePtr> messages;

    Chat() {
        auto sender = std::make_shared<zqbiz::CContact>();
        sender->m_contactId = 0x1001;
        for (int i = 0; i < kMessages; ++i) {
            auto message = std::make_shared<zqbiz::CImMessage>(L"消息 message " + std::to_wstring(i), sender);
            message->time = 13'400'000'000'000'000LL + i * 1'000'000LL;
            messages.push_back(message);
        }
    }
};

void RunDrain(benchmark::State& state, bool registered) {
    Chat chat;
    _ZqSessionEventHandlers table{};
    if (registered) table.OnMessageReceived = OnMessage;
    ZqRegisterEventHandlers(chat.agent.id, table);
    zqbiz::CConversationManager& conversations = chat.agent.Manager().GetConversationManager();
    for (auto _ : state) {
        state.PauseTiming();
        for (const zqbiz::CImMessagePtr& message : chat.messages) {
            zqsys::GetEventQueue().Post([&conversations, dialog = chat.dialog, message] {
                conversations.OnMessageReceived(dialog, message);
            });
        }
        state.ResumeTiming();
        zqsys::GetEventQueue().Drain();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    benchmark::DoNotOptimize(g_seen);
}

void BM_MessagesThroughSlot8(benchmark::State& state) { RunDrain(state, true); }
void BM_MessagesWithNullSlot8(benchmark::State& state) { RunDrain(state, false); }

BENCHMARK(BM_MessagesThroughSlot8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagesWithNullSlot8)->Unit(benchmark::kMillisecond);

}  // namespace
