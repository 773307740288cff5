// The fake core's scheduled-SMS exports.
#include "tests/support/fakezq/FakeZqSchedule.h"

#include <algorithm>

#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/FakeZqExports.h"

using quillo::test::FakeScheduleSms;
using quillo::test::FakeZqCore;
using quillo::test::fakezq::Called;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::Quoted;

namespace {

// Plays the scheduled-SMS service in two steps. An export logs its call, checks the agent and any
// arguments, takes its scripted result and, on 0, queues the request on the installed
// FakeScheduleSms. The matching Complete method later pops the oldest request, applies it to the
// store on success and calls the completion. The pointer kept here links the free functions to the
// test's object; with none installed, an export still answers its result but nothing is queued.
FakeScheduleSms*& Installed() {
    static FakeScheduleSms* current = nullptr;
    return current;
}

// A null array prints as [] whatever the count, so the call can be logged before its arguments are
// checked.
std::wstring Ids(int32_t count, const int32_t* ids) {
    std::wstring text = L"[";
    for (int32_t i = 0; ids && i < count; ++i) text += (i ? L", " : L"") + Num(ids[i]);
    return text + L"]";
}

std::wstring Time(const _ZqDateTime& t) {
    wchar_t text[40];
    std::swprintf(text, 40, L"%04d-%02d-%02d %02d:%02d:%02d w%d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                  t.dayOfWeek);
    return text;
}

}  // namespace

namespace quillo::test {

FakeScheduleSms::FakeScheduleSms() { Installed() = this; }
FakeScheduleSms::~FakeScheduleSms() {
    // An object that dies after a newer one took its place must not unhook the newer one.
    if (Installed() == this) Installed() = nullptr;
}
FakeScheduleSms* FakeScheduleSms::Current() { return Installed(); }

bool FakeScheduleSms::CompleteSet(int32_t result, int32_t kind) {
    if (sets.empty()) return false;
    SetRequest request = sets.front();
    // The request leaves the queue before its completion runs, so a completion may queue another
    // set without disturbing this one.
    sets.erase(sets.begin());
    std::wstring id;
    if (result == 0) {
        // The first success gets sms1 and the next sms2; a failed set uses up no number.
        id = L"sms" + std::to_wstring(m_nextId++);
        request.sms.id = id;
        store.push_back(request.sms);
    }
    request.args.result = result;
    // The id points into a local string, so it holds only during the completion. A failed set
    // hands out null.
    if (request.completion) request.completion(request.args, _ZqSetScheduleSmsOut{id.empty() ? nullptr : id.c_str(), kind});
    return true;
}

bool FakeScheduleSms::CompleteGet(int32_t result) {
    if (gets.empty()) return false;
    GetRequest request = gets.front();
    gets.erase(gets.begin());
    std::vector<_ZqScheduleSmsItem> items;
    for (const Entry& e : store) {
        _ZqScheduleSmsItem item{};
        // The item borrows its texts and receivers from the store entry, so a completion must copy
        // what it keeps before the store changes.
        item.id = e.id.c_str();
        item.count = static_cast<int32_t>(e.receivers.size());
        item.receivers = e.receivers.data();
        item.text = e.text.c_str();
        item.type = e.type;
        item.sendTime = e.time;
        item.toSelf = e.toSelf;
        items.push_back(item);
    }
    request.args.result = result;
    _ZqGetScheduleSmsOut out{};
    // On failure the output stays zeroed, even though the items were gathered.
    if (result == 0) out = {items.empty() ? nullptr : items.data(), static_cast<int32_t>(items.size())};
    if (request.completion) request.completion(request.args, out);
    return true;
}

bool FakeScheduleSms::CompleteDelete(int32_t result) {
    if (deletes.empty()) return false;
    DeleteRequest request = deletes.front();
    deletes.erase(deletes.begin());
    // An id that is not in the store, or is named twice, changes nothing further.
    if (result == 0)
        for (const std::wstring& id : request.ids)
            store.erase(std::remove_if(store.begin(), store.end(), [&](const Entry& e) { return e.id == id; }),
                        store.end());
    request.args.result = result;
    if (request.completion) request.completion(request.args);
    return true;
}

}  // namespace quillo::test

int32_t ZqSetScheduleSms(_ZqAsyncArgs args, _ZqScheduleSms sms, ZqSetScheduleSmsCompletion completion) {
    FakeZqCore* core = Called(L"ZqSetScheduleSms(" + Num(args.agent) + L", " + Ids(sms.count, sms.receivers) + L", " +
                              Quoted(sms.text) + L", " + Num(sms.type) + L", " + Time(sms.sendTime) + L", " +
                              Num(sms.toSelf) + L")");
    if (!Known(core, args.agent)) return -2;
    if (!sms.text || (sms.count > 0 && !sms.receivers)) return -5;
    const int32_t result = core->Result("ZqSetScheduleSms");
    if (result == 0)
        if (FakeScheduleSms* store = FakeScheduleSms::Current()) {
            FakeScheduleSms::Entry entry;
            // A count of -3 becomes 0, so a null receivers pointer, which the check above lets
            // through for such counts, gives an empty range. The entry's id stays empty until
            // CompleteSet.
            entry.receivers.assign(sms.receivers, sms.receivers + std::max(sms.count, 0));
            entry.text = sms.text;
            entry.type = sms.type;
            entry.time = sms.sendTime;
            entry.toSelf = sms.toSelf;
            store->sets.push_back({args, entry, completion});
        }
    return result;
}

int32_t ZqGetScheduleSms(_ZqAsyncArgs args, ZqGetScheduleSmsCompletion completion) {
    FakeZqCore* core = Called(L"ZqGetScheduleSms(" + Num(args.agent) + L")");
    if (!Known(core, args.agent)) return -2;
    const int32_t result = core->Result("ZqGetScheduleSms");
    if (result == 0)
        if (FakeScheduleSms* store = FakeScheduleSms::Current()) store->gets.push_back({args, completion});
    return result;
}

int32_t ZqDeleteScheduleSms(_ZqAsyncArgs args, int32_t count, const wchar_t* const* ids, ZqAsyncCompletion completion) {
    std::vector<std::wstring> list;
    std::wstring text = L"[";
    for (int32_t i = 0; ids && i < count; ++i) {
        // The ids are copied because the request outlives this call; a null one is stored as empty
        // text.
        list.push_back(ids[i] ? ids[i] : L"");
        text += (i ? L", " : L"") + Quoted(ids[i]);
    }
    FakeZqCore* core = Called(L"ZqDeleteScheduleSms(" + Num(args.agent) + L", " + text + L"])");
    if (!Known(core, args.agent)) return -2;
    if (count <= 0 || !ids) return -5;
    const int32_t result = core->Result("ZqDeleteScheduleSms");
    if (result == 0)
        if (FakeScheduleSms* store = FakeScheduleSms::Current()) store->deletes.push_back({args, list, completion});
    return result;
}
