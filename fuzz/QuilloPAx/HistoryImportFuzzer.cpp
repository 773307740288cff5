// The older history's conversion on arbitrary reader rows: it never fails, each converted row keeps its own id,
// and a row converts the same way twice.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QuilloPAx/biz/MessageHistory/OldHistoryImport.h"
#include "fuzz/QuilloPAx/FuzzInput.h"

namespace {

// Joins up to max - 1 pieces. A byte below 64 adds a fixed text, so that the converter's keywords
// turn up often: 10 gives 10 % 9 = 1, "TRANSFILE". Other bytes are added as they are, so the
// result need not be valid UTF-8.
std::string Narrow(quillo::fuzz::FuzzInput& in, size_t max) {
    static const char* const pieces[] = {"PCMSG", "TRANSFILE", "PCGROUP", "PG", "@", "360000002", ";", ",", "0"};
    std::string out;
    for (size_t n = in.Byte() % max; n > 0; --n) {
        const uint8_t b = in.Byte();
        if (b < 64) out += pieces[b % 9];
        else out.push_back(static_cast<char>(b));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo::fuzz::FuzzInput in(data, size);
    std::vector<quillo::oldhistory::OldHistoryRow> rows;
    // The cap keeps long inputs from making a run slow.
    while (in.More() && rows.size() < 64) {
        quillo::oldhistory::OldHistoryRow row;
        row.showType = Narrow(in, 4);
        row.senderUserId = Narrow(in, 6);
        row.senderName = Narrow(in, 6);
        row.text = Narrow(in, 12);
        row.receiverUserIds = Narrow(in, 8);
        row.receiverNames = Narrow(in, 8);
        // The shift is at most 31, so the largest value, (2^32 - 1) * 2^31, still fits below 2^63
        // and the time is never negative.
        row.sendTime = static_cast<int64_t>(in.Word()) << (in.Byte() % 32);
        rows.push_back(row);
    }
    const std::map<std::wstring, std::wstring> addresses{{L"360000001", L"sip:360000001@example.com;p=1"},
                                                         {L"360000002", L"sip:360000002@example.com;p=2"}};
    const auto first = OldHistoryImport::Convert(L"360000001", addresses, rows);
    const auto second = OldHistoryImport::Convert(L"360000001", addresses, rows);
    // Conversion may drop rows but not add them. Equal sizes are also what lets the loop below
    // index second with first's positions.
    if (first.size() > rows.size() || first.size() != second.size()) __builtin_trap();
    std::set<std::wstring> ids;
    for (size_t i = 0; i < first.size(); ++i) {
        // insert reports false for an id already seen, so this catches both empty and repeated
        // ids.
        if (first[i].id.empty() || !ids.insert(first[i].id).second) __builtin_trap();
        if (first[i].id != second[i].id || first[i].body != second[i].body) __builtin_trap();
    }
    return 0;
}
