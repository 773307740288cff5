// The fake core's history exports (FakeZqHistory.cpp): each query and search is logged, answers its scripted
// result (FakeZqCore::SetResult by export name) and, when that is 0, waits in HistoryCalls() for the test to
// complete it with records of its own. Deletions answer their scripted result; imports keep copies of their
// records. ZqQueryContactInfo hands out the fake's contact records.
#pragma once

#include <string>
#include <vector>

#include <zqlib/zqlib.h>

namespace quillo::test {

struct FakeHistoryCall {
    std::wstring name;  // the export, as "ZqQuerySelfSmsHistoryMessage"
    _ZqAsyncArgs args{};
    int32_t page = 0;
    uint32_t size = 0;
    int32_t subject = 0;  // contact id, group number
    std::wstring text;    // searches
    void (*completion)() = nullptr;

    // Runs the completion with the error word and the result record of the export's kind.
    template <class Result>
    void Complete(int32_t error, const Result& result) const {
        _ZqAsyncArgs back = args;
        back.result = error;
        reinterpret_cast<void(ZQ_CALL*)(_ZqAsyncArgs, Result)>(completion)(back, result);
    }
};

struct FakeImportedMessage {
    std::wstring id, body, senderUri, senderName, groupId, groupName;
    int32_t type = 0;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::vector<std::pair<std::wstring, std::wstring>> receivers;  // name, address
};

struct FakeImportCall {
    _ZqAsyncArgs args{};
    std::vector<FakeImportedMessage> messages;
    ZqAsyncCompletion completion = nullptr;
};

// The waiting history calls, oldest first; the test removes what it completes.
std::vector<FakeHistoryCall>& HistoryCalls();
std::vector<FakeImportCall>& HistoryImports();
// Takes the oldest waiting call of that export; false when none waits.
bool TakeHistoryCall(const std::wstring& name, FakeHistoryCall& call);

}  // namespace quillo::test
