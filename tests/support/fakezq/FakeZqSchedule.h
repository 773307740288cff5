// The fake core's scheduled-SMS exports (ZqSetScheduleSms, ZqGetScheduleSms, ZqDeleteScheduleSms): each writes its
// line to the current FakeZqCore and answers its scripted result; a request that answered 0 waits here until the
// test completes it. One store at a time (it installs itself for its lifetime). Host thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zqlib/ZqSms.h>

namespace quillo::test {

class FakeScheduleSms {
public:
    FakeScheduleSms();
    ~FakeScheduleSms();
    FakeScheduleSms(const FakeScheduleSms&) = delete;
    FakeScheduleSms& operator=(const FakeScheduleSms&) = delete;
    static FakeScheduleSms* Current();

    // One scheduled SMS as the list hands it out.
    struct Entry {
        std::wstring id;
        std::vector<int32_t> receivers;
        std::wstring text;
        uint8_t type = 0;
        _ZqDateTime time{};
        uint8_t toSelf = 0;
    };
    std::vector<Entry> store;

    struct SetRequest {
        _ZqAsyncArgs args;
        Entry sms;
        ZqSetScheduleSmsCompletion completion;
    };
    struct GetRequest {
        _ZqAsyncArgs args;
        ZqGetScheduleSmsCompletion completion;
    };
    struct DeleteRequest {
        _ZqAsyncArgs args;
        std::vector<std::wstring> ids;
        ZqAsyncCompletion completion;
    };
    std::vector<SetRequest> sets;
    std::vector<GetRequest> gets;
    std::vector<DeleteRequest> deletes;

    // Complete the oldest waiting request; false when none waits. A set that succeeds joins the store with a new
    // id, a list hands out the store, a delete that succeeds removes its ids from the store.
    bool CompleteSet(int32_t result, int32_t kind = 0);
    bool CompleteGet(int32_t result = 0);
    bool CompleteDelete(int32_t result = 0);

private:
    int m_nextId = 1;
};

}  // namespace quillo::test
