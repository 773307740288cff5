// The control shell on the fake core: a burst of received messages through the core callback adapter to a slot of
// notification 4010, as after a reconnect (target: 500,000 messages a second or more).
#include <benchmark/benchmark.h>

#include <string>

#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"

namespace {

void BM_MessageBurstToTheConversationSlot(benchmark::State& state) {
    Login::Instance().OnLoginSuccess(LOGIN_SUCCESS_MSG, boost::any());
    int64_t received = 0;
    boost::signals2::scoped_connection slot = MsgMgr::Connect(MESSAGE_RECEIVED_MSG, [&](unsigned long, boost::any v) {
        received += boost::any_cast<const MsgValue::MessageReceived&>(v).get<3>().size() > 0;
    }, -1);
    const auto handler = CQuilloMain::Instance().GetEventHandlers().OnMessageReceived;
    const std::wstring text = L"<Font Face='宋体' Size='10'>今天下午三点开会，请准时参加。</Font>";
    _ZqMessageReceivedArgs args{3, {2026, 12, 3, 16, 14, 40, 0, 0}, 0x1001, text.c_str(), 1};
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            args.dialog = i;
            handler(1, args);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    if (received != state.iterations() * 10000) state.SkipWithError("messages lost");
}
BENCHMARK(BM_MessageBurstToTheConversationSlot)->Unit(benchmark::kMillisecond);

}  // namespace
