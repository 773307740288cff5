// Helpers of the fake core's exports: the call's log line, the call-log forms of arguments and the copies that
// records hand out.
#pragma once

#include <cwchar>
#include <string>

#include "tests/support/fakezq/FakeZqCore.h"

namespace quillo::test::fakezq {

inline std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

inline std::wstring Quoted(const wchar_t* text) { return text ? L"\"" + std::wstring(text) + L"\"" : L"null"; }

inline std::wstring Num(long long value) { return std::to_wstring(value); }

// A copy the matching free export deletes with delete[].
inline wchar_t* Copy(const std::wstring& text) {
    auto* copy = new wchar_t[text.size() + 1];
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The current fake with the call's line written, or null.
inline FakeZqCore* Called(const std::wstring& line) {
    FakeZqCore* core = FakeZqCore::Current();
    if (core) core->Line(line);
    return core;
}

inline bool Known(FakeZqCore* core, int32_t agent) { return core && core->agents.count(agent) != 0; }

// A record a query hands out: counted in liveRecords until its free export takes it back.
template <class Record>
Record* HandOut(FakeZqCore* core, Record* record) {
    core->handedOut.insert(record);
    ++core->liveRecords;
    return record;
}

// True when the record was handed out and not yet freed (it is then forgotten); otherwise a bad free is counted.
inline bool TakeBack(FakeZqCore* core, const void* record) {
    if (!core || record == nullptr) return false;
    if (core->handedOut.erase(record) == 0) {
        ++core->badFrees;
        return false;
    }
    --core->liveRecords;
    return true;
}

// An asynchronous export's answer: its scripted result (default 0); a request answered 0 waits for the test in
// asyncRequests under the export's name.
inline int32_t Waiting(FakeZqCore* core, const wchar_t* name, _ZqAsyncArgs args, ZqAsyncCompletion completion) {
    const int32_t result = core->Result(std::string(name, name + std::wcslen(name)));
    if (result == 0) core->asyncRequests.push_back({name, args, completion});
    return result;
}

}  // namespace quillo::test::fakezq
