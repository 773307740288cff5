/*
 * Logs history calls and keeps the queries, searches and imports for the test to complete, while
 * deletes answer at once. Queries and searches go through one helper that logs the call, applies
 * the scripted result and queues the request with its completion; the test then takes requests out
 * by export name, oldest first. Imports are copied into a second list. Both lists are static and
 * not part of the current fake, so their entries outlive it until something removes them. Here a
 * scripted result is read before the agent is checked.
 */
#include "tests/support/fakezq/FakeZqHistory.h"

#include "tests/support/fakezq/FakeZqExports.h"

namespace quillo::test {

// Returned by reference, so callers append to and erase from the one shared list.
std::vector<FakeHistoryCall>& HistoryCalls() {
    static std::vector<FakeHistoryCall> calls;
    return calls;
}

std::vector<FakeImportCall>& HistoryImports() {
    static std::vector<FakeImportCall> imports;
    return imports;
}

// Wait appends, so the first match is the oldest request of that export. Requests of other exports
// keep their places, and call is left untouched when the answer is false.
bool TakeHistoryCall(const std::wstring& name, FakeHistoryCall& call) {
    auto& calls = HistoryCalls();
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        if (it->name != name) continue;
        call = *it;
        // Erasing invalidates the iterator, so the request is copied out first and the loop is
        // left straight after.
        calls.erase(it);
        return true;
    }
    return false;
}

}  // namespace quillo::test

using namespace quillo::test;
using namespace quillo::test::fakezq;

namespace {

// Logs the call, then answers -2 without a fake, the scripted result if not 0, -2 for an unknown
// agent and -5 for a size of 0. Only a request that passes all of these is queued and answered 0.
// The name serves as log text, script key and the key for TakeHistoryCall, so it must be the
// export's exact spelling.
template <class Completion>
int32_t Wait(const std::wstring& name, _ZqAsyncArgs args, int32_t page, uint32_t size, int32_t subject,
             const wchar_t* text, Completion completion) {
    std::wstring line = name + L"(" + Num(args.agent) + L", " + Num(page) + L", " + Num(size);
    // A subject of 0 and a null text are left out of the line, but an empty text is logged as "".
    // A plain query thus reads "ZqQuerySystemHistoryMessage(1, 1, 20)", and a search with no text
    // ends in ', "")'.
    if (subject) line += L", " + Num(subject);
    if (text) line += L", " + Quoted(text);
    FakeZqCore* core = Called(line + L")");
    if (!core) return -2;
    // Narrowing each character is enough because the export names are plain ASCII.
    std::string key(name.begin(), name.end());
    if (const int32_t result = core->Result(key)) return result;
    if (!Known(core, args.agent)) return -2;
    if (size == 0) return -5;
    // The text is copied because the caller's buffer may be gone when the test completes the
    // request. The completion is stored as a generic function pointer and must be cast back to the
    // export's own completion type before it is called.
    HistoryCalls().push_back({name, args, page, size, subject, Text(text), reinterpret_cast<void (*)()>(completion)});
    return 0;
}

// Logs and answers without removing anything from the fake's scripted history. A scripted result
// wins even for an unknown agent.
int32_t Deleted(const std::wstring& line, const std::string& name, int32_t agent) {
    FakeZqCore* core = Called(line);
    if (!core) return -2;
    if (const int32_t result = core->Result(name)) return result;
    return Known(core, agent) ? 0 : -2;
}

}  // namespace

extern "C" {

int32_t ZqQuerySelfSmsHistoryMessage(_ZqAsyncArgs a, int32_t page, uint32_t size, ZqSelfSmsHistoryCompletion c) {
    return Wait(L"ZqQuerySelfSmsHistoryMessage", a, page, size, 0, nullptr, c);
}
// A null text becomes an empty one, as in the other searches, so the log line still shows a text
// argument.
int32_t ZqSearchSelfSmsHistoryMessage(_ZqAsyncArgs a, int32_t page, uint32_t size, const wchar_t* text,
                                      ZqSelfSmsHistoryCompletion c) {
    return Wait(L"ZqSearchSelfSmsHistoryMessage", a, page, size, 0, text ? text : L"", c);
}
int32_t ZqQuerySystemHistoryMessage(_ZqAsyncArgs a, int32_t page, uint32_t size, ZqSystemHistoryCompletion c) {
    return Wait(L"ZqQuerySystemHistoryMessage", a, page, size, 0, nullptr, c);
}
int32_t ZqSearchSystemHistroyMessage(_ZqAsyncArgs a, int32_t page, uint32_t size, const wchar_t* text,
                                     ZqSystemHistoryCompletion c) {
    return Wait(L"ZqSearchSystemHistroyMessage", a, page, size, 0, text ? text : L"", c);
}
int32_t ZqQueryTransferFilesHistoryMessage(_ZqAsyncArgs a, int32_t page, uint32_t size,
                                           ZqTransferFilesHistoryCompletion c) {
    return Wait(L"ZqQueryTransferFilesHistoryMessage", a, page, size, 0, nullptr, c);
}
int32_t ZqSearchTransferFilesHistoryMessage(_ZqAsyncArgs a, int32_t page, uint32_t size, const wchar_t* text,
                                            ZqTransferFilesHistoryCompletion c) {
    return Wait(L"ZqSearchTransferFilesHistoryMessage", a, page, size, 0, text ? text : L"", c);
}
int32_t ZqQueryInviteGroupHistoryMessage(_ZqAsyncArgs a, int32_t page, uint32_t size,
                                         ZqInviteGroupHistoryCompletion c) {
    return Wait(L"ZqQueryInviteGroupHistoryMessage", a, page, size, 0, nullptr, c);
}
int32_t ZqSearchInviteGroupHistroyMessage(_ZqAsyncArgs a, int32_t page, uint32_t size, const wchar_t* text,
                                          ZqInviteGroupHistoryCompletion c) {
    return Wait(L"ZqSearchInviteGroupHistroyMessage", a, page, size, 0, text ? text : L"", c);
}
int32_t ZqQueryAddBuddyHistoryMessage(_ZqAsyncArgs a, int32_t page, uint32_t size, ZqAddBuddyHistoryCompletion c) {
    return Wait(L"ZqQueryAddBuddyHistoryMessage", a, page, size, 0, nullptr, c);
}
int32_t ZqSearchAddBuddyHistroyMessage(_ZqAsyncArgs a, int32_t page, uint32_t size, const wchar_t* text,
                                       ZqAddBuddyHistoryCompletion c) {
    return Wait(L"ZqSearchAddBuddyHistroyMessage", a, page, size, 0, text ? text : L"", c);
}
int32_t ZqQueryGroupHistoryMessage(_ZqAsyncArgs a, int32_t page, uint32_t size, int32_t group,
                                   ZqGroupHistoryCompletion c) {
    return Wait(L"ZqQueryGroupHistoryMessage", a, page, size, group, nullptr, c);
}
// The export takes the group before the page, but the line is logged in Wait's order: group 7,
// page 1, size 20 and "hi" for agent 1 give 'ZqSearchGroupHistoryMessage(1, 1, 20, 7, "hi")'.
int32_t ZqSearchGroupHistoryMessage(_ZqAsyncArgs a, int32_t group, int32_t page, uint32_t size, const wchar_t* text,
                                    ZqGroupHistoryCompletion c) {
    return Wait(L"ZqSearchGroupHistoryMessage", a, page, size, group, text ? text : L"", c);
}
int32_t ZqSearchContactsHistoryMessage(_ZqAsyncArgs a, int32_t page, uint32_t size, uint32_t count,
                                       const zq_contact_t* contacts, const wchar_t* text,
                                       ZqContactHistoryCompletion c) {
    // Only the first contact is logged and kept: {5, 6} gives 5. An empty or null list gives 0,
    // which Wait leaves out of the line.
    return Wait(L"ZqSearchContactsHistoryMessage", a, page, size, count > 0 && contacts ? contacts[0] : 0,
                text ? text : L"", c);
}
int32_t ZqQueryHistoryGroupInfo(_ZqAsyncArgs a, ZqHistoryGroupInfoCompletion c) {
    // There is no paging here, so page and size are fixed; the size must not be 0 or Wait would
    // answer -5.
    return Wait(L"ZqQueryHistoryGroupInfo", a, 0, 1, 0, nullptr, c);
}

// The line holds the count and the first contact only, so contacts {5, 6} for agent 1 read
// "ZqDeleteContactsHistoryMessage(1, 2, 5)".
int32_t ZqDeleteContactsHistoryMessage(int32_t agent, uint32_t count, const zq_contact_t* contacts) {
    return Deleted(L"ZqDeleteContactsHistoryMessage(" + Num(agent) + L", " + Num(count) + L", " +
                       Num(count > 0 && contacts ? contacts[0] : 0) + L")",
                   "ZqDeleteContactsHistoryMessage", agent);
}
int32_t ZqDeleteHistoryMessage(int32_t agent, const wchar_t* id) {
    return Deleted(L"ZqDeleteHistoryMessage(" + Num(agent) + L", " + Quoted(id) + L")", "ZqDeleteHistoryMessage",
                   agent);
}
int32_t ZqClearHistoryMessage(int32_t agent, int32_t kind) {
    // Scripted per kind: "ZqClearHistoryMessage:0x200".
    wchar_t hex[16];
    // A kind of 512 becomes "0x200". The longest form, "0x" with eight digits and the terminator,
    // takes 11 of the 16 characters.
    swprintf(hex, 16, L"0x%x", kind);
    FakeZqCore* core = FakeZqCore::Current();
    const int32_t scripted = core ? core->Result("ZqClearHistoryMessage:" + std::string(hex, hex + wcslen(hex))) : 0;
    // Called even when the kind has its own scripted result, because this writes the log line. The
    // result for the kind then wins over the one scripted for the export as a whole.
    const int32_t result = Deleted(L"ZqClearHistoryMessage(" + Num(agent) + L", " + hex + L")",
                                   "ZqClearHistoryMessage", agent);
    return scripted ? scripted : result;
}
int32_t ZqDeleteGroupHistoryMessage(int32_t agent, int32_t group) {
    return Deleted(L"ZqDeleteGroupHistoryMessage(" + Num(agent) + L", " + Num(group) + L")",
                   "ZqDeleteGroupHistoryMessage", agent);
}
int32_t ZqDeleteSelfSmsHistoryMessage(int32_t agent) {
    return Deleted(L"ZqDeleteSelfSmsHistoryMessage(" + Num(agent) + L")", "ZqDeleteSelfSmsHistoryMessage", agent);
}

int32_t ZqImportHistoryMessages(_ZqAsyncArgs args, uint32_t count, const _ZqImportHistoryMessage* messages,
                                ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqImportHistoryMessages(" + Num(args.agent) + L", " + Num(count) + L")");
    if (!core) return -2;
    if (const int32_t result = core->Result("ZqImportHistoryMessages")) return result;
    if (!Known(core, args.agent)) return -2;
    // An empty import succeeds at once and queues nothing, so its completion is not kept for the
    // test.
    if (messages == nullptr || count == 0) return 0;
    FakeImportCall call{args, {}, completion};
    for (uint32_t i = 0; i < count; ++i) {
        const _ZqImportHistoryMessage& m = messages[i];
        // Strings are copied one by one, with null as empty, so the queued import does not depend
        // on the caller's arrays.
        FakeImportedMessage copy;
        copy.id = Text(m.id);
        copy.type = m.type;
        copy.body = Text(m.body);
        copy.senderUri = Text(m.senderUri);
        copy.senderName = Text(m.senderName);
        copy.year = m.year, copy.month = m.month, copy.day = m.day;
        copy.hour = m.hour, copy.minute = m.minute, copy.second = m.second;
        // Any bit of 0xF000 in the type selects the group fields: 0x2001 reads groupId and
        // groupName, while 0x0200 reads the receivers. The two forms share the members to and
        // count, so only the one the type selects may be read.
        if (m.type & 0xF000) {
            copy.groupId = Text(m.to.groupId);
            copy.groupName = Text(m.count.groupName);
        } else {
            // A null receivers pointer ends the loop at once, whatever receiverCount says.
            for (uint32_t r = 0; m.to.receivers && r < m.count.receiverCount; ++r)
                copy.receivers.emplace_back(Text(m.to.receivers[r].name), Text(m.to.receivers[r].uri));
        }
        call.messages.push_back(copy);
    }
    HistoryImports().push_back(std::move(call));
    return 0;
}

}  // extern "C"
