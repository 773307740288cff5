// The fake core's presence change.
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/FakeZqExports.h"

using quillo::test::FakeZqCore;

using quillo::test::fakezq::Called;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::Quoted;

// Queues each presence change that answered 0 until the test completes it, oldest first, so the
// core's presence moves at completion and not at the request.
bool FakeZqCore::CompletePresenceChange(int32_t result) {
    if (presenceChanges.empty()) return false;
    PresenceChange change = presenceChanges.front();
    presenceChanges.erase(presenceChanges.begin());
    // Only the number is taken over: the description already held stays, or an empty one starts
    // when no presence was set. The requested desc appears in the log alone.
    if (result == 0) presence = std::make_pair(change.value, presence ? presence->second : std::wstring());
    change.args.result = result;
    if (change.completion) change.completion(change.args);
    return true;
}

extern "C" {

int32_t ZqChangePresence(_ZqAsyncArgs args, int32_t value, const wchar_t* desc, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqChangePresence(" + Num(args.agent) + L", " + Num(value) + L", " + Quoted(desc) + L")");
    if (!Known(core, args.agent)) return -2;
    const int32_t result = core->Result("ZqChangePresence");
    if (result == 0) core->presenceChanges.push_back({args, value, completion});
    return result;
}

}  // extern "C"
