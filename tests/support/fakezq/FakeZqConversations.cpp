// The fake core's chat exports: conversations and their dialogs, sends, invitations, SMS to the own phone, the
// history pages and the two queries the chat windows ask at opening.
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/FakeZqExports.h"

#include <algorithm>

using quillo::test::FakeZqCore;
using quillo::test::fakezq::Called;
using quillo::test::fakezq::HandOut;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::Quoted;
using quillo::test::fakezq::TakeBack;

namespace {

// Formats ids for the call text: 3 and 7 become "[3, 7]". A null pointer gives "[]" whatever the
// count, so a call can be described before its arguments are checked.
std::wstring Ids(uint32_t count, const int32_t* ids) {
    std::wstring text = L"[";
    for (uint32_t i = 0; ids && i < count; ++i) text += (i ? L", " : L"") + Num(ids[i]);
    return text + L"]";
}

// Uses find instead of indexing, so asking for an unknown id does not create a conversation.
FakeZqCore::Conversation* FindConversation(FakeZqCore* core, int32_t id) {
    auto found = core->conversations.find(id);
    return found == core->conversations.end() ? nullptr : &found->second;
}

}  // namespace

namespace quillo::test {

// Opens a new conversation each time, even if one with the same contacts exists. It returns the
// dialog id, not the conversation id; ZqQueryOwnerConversation leads from one to the other.
int32_t FakeZqCore::OpenIncoming(const std::vector<int32_t>& contacts) {
    const int32_t id = nextConversation++;
    conversations[id] = Conversation{contacts, nextDialog++};
    return conversations[id].dialog;
}

// Answers the oldest history request with one page cut from the scripted rows. With 45 rows and
// size 20 there are (45 + 19) / 20 = 3 pages: page 2 gives rows 20 to 39, and page 3 gives rows 40
// to 44.
bool FakeZqCore::CompleteHistory() {
    if (historyRequests.empty()) return false;
    // Copied and removed before the completion runs, so the callback may ask for the next page at
    // once.
    HistoryRequest request = historyRequests.front();
    historyRequests.erase(historyRequests.begin());
    const std::vector<HistoryRow>& rows = history[request.contact];
    // A size of at least 1 keeps the divisions below valid, although ZqQueryContactHistoryMessage
    // already refuses 0.
    const int32_t size = static_cast<int32_t>(std::max<uint32_t>(1, request.size));
    const int32_t total = static_cast<int32_t>(rows.size());
    const int32_t pageCount = std::max<int32_t>(1, (total + size - 1) / size);
    // Requests count pages from 1, results from 0. A page outside the range means the last one:
    // with 3 pages, both 0 and 9 give index 2.
    const int32_t index = request.page < 1 || request.page > pageCount ? pageCount - 1 : request.page - 1;
    std::vector<_ZqContactHistoryMessage> page;
    for (int32_t i = index * size; i < std::min(total, (index + 1) * size); ++i) {
        _ZqContactHistoryMessage row{};
        row.id = L"";
        // The row borrows its strings from history, and the rows themselves live in a local
        // vector. The receiver must copy what it wants to keep before its completion returns.
        row.senderName = rows[i].senderName.c_str();
        row.senderUri = L"";
        row.senderQuilloNum = L"";
        row.hour = rows[i].hour;
        row.minute = rows[i].minute;
        row.type = rows[i].type;
        row.text = rows[i].text.c_str();
        page.push_back(row);
    }
    _ZqContactHistoryMessageResult result{};
    result.count = static_cast<int32_t>(page.size());
    // An empty history reports a null row pointer and zero for index, page count and size,
    // although pageCount was raised to 1 for the arithmetic above.
    result.rows = page.empty() ? nullptr : page.data();
    result.pageIndex = page.empty() ? 0 : index;
    result.pageCount = page.empty() ? 0 : pageCount;
    result.pageSize = page.empty() ? 0 : size;
    // Completion here is always a success; a failure is scripted earlier, as the result of
    // ZqQueryContactHistoryMessage itself.
    request.args.result = 0;
    if (request.completion) request.completion(request.args, result);
    return true;
}

// Ends the oldest SMS request with the given result. The output record is zeroed whatever the
// result, and a request without a completion is still removed and counts as completed.
bool FakeZqCore::CompleteSms(int32_t result) {
    if (smsRequests.empty()) return false;
    SmsRequest request = smsRequests.front();
    smsRequests.erase(smsRequests.begin());
    request.args.result = result;
    if (request.completion) request.completion(request.args, _ZqSendSmsOut{0, 0});
    return true;
}

}  // namespace quillo::test

extern "C" {

zq_im_conversation_t ZqOpenConversation(int32_t agent, uint32_t count, const int32_t* contacts) {
    FakeZqCore* core = Called(L"ZqOpenConversation(" + Num(agent) + L", " + Ids(count, contacts) + L")");
    // Zero means that no conversation was opened, so a scripted non-zero result of any kind ends
    // up as 0 for the caller.
    if (!Known(core, agent) || count == 0 || !contacts || core->Result("ZqOpenConversation") != 0) return 0;
    // A single contact gets its existing one-to-one conversation back: opening {5} twice returns
    // the same id. Opening {5, 6} twice makes two conversations.
    if (count == 1)
        for (const auto& [id, conversation] : core->conversations)
            if (conversation.contacts == std::vector<int32_t>{contacts[0]}) return id;
    // Conversations and dialogs are numbered by separate counters, so their ids must not be used
    // in place of each other.
    const int32_t id = core->nextConversation++;
    core->conversations[id] = FakeZqCore::Conversation{std::vector<int32_t>(contacts, contacts + count),
                                                       core->nextDialog++};
    return id;
}

int32_t ZqQueryCurrentDialog(int32_t agent, zq_im_conversation_t conversation) {
    FakeZqCore* core = Called(L"ZqQueryCurrentDialog(" + Num(agent) + L", " + Num(conversation) + L")");
    if (!Known(core, agent)) return 0;
    FakeZqCore::Conversation* found = FindConversation(core, conversation);
    return found ? found->dialog : 0;
}

// Refuses null text but accepts empty text. The dialog is not looked up, so a send to a closed or
// unknown dialog still gets the scripted result.
int32_t ZqSendImMessage(int32_t agent, int32_t dialog, const wchar_t* text, int32_t markup) {
    FakeZqCore* core =
        Called(L"ZqSendImMessage(" + Num(agent) + L", " + Num(dialog) + L", " + Quoted(text) + L", " + Num(markup) + L")");
    if (!Known(core, agent)) return -2;
    if (!text) return -5;
    return core->Result("ZqSendImMessage");
}

// Searches by dialog because conversations are keyed by their own id. A dialog whose conversation
// was closed is no longer found.
zq_dialog_info_st* ZqQueryDialogInfo(int32_t agent, int32_t dialog) {
    FakeZqCore* core = Called(L"ZqQueryDialogInfo(" + Num(agent) + L", " + Num(dialog) + L")");
    if (!Known(core, agent)) return nullptr;
    for (const auto& [id, conversation] : core->conversations)
        if (conversation.dialog == dialog) {
            auto* info = new zq_dialog_info_st{};
            info->dialog = dialog;
            info->count = static_cast<int32_t>(conversation.contacts.size());
            info->participants = new int32_t[conversation.contacts.size() + 1];
            std::copy(conversation.contacts.begin(), conversation.contacts.end(), info->participants);
            info->contentType = 1;
            // Goes through HandOut, so the record has to come back through ZqFreeDialogInfo, which
            // asks TakeBack about it.
            return HandOut(core, info);
        }
    return nullptr;
}

void ZqFreeDialogInfo(zq_dialog_info_st* info) {
    FakeZqCore* core = Called(L"ZqFreeDialogInfo");
    // TakeBack decides whether the record may be deleted; when it refuses, nothing behind the
    // pointer is touched.
    if (!TakeBack(core, info)) return;
    delete[] info->participants;
    delete info;
}

int32_t ZqCloseConversation(int32_t agent, zq_im_conversation_t conversation) {
    FakeZqCore* core = Called(L"ZqCloseConversation(" + Num(agent) + L", " + Num(conversation) + L")");
    if (!Known(core, agent)) return -2;
    // The conversation is gone before the scripted result is read, so it stays closed even if the
    // call then reports a failure. A second close of the same id returns -1.
    if (core->conversations.erase(conversation) == 0) return -1;
    return core->Result("ZqCloseConversation");
}

zq_im_conversation_t ZqQueryOwnerConversation(int32_t agent, int32_t dialog) {
    FakeZqCore* core = Called(L"ZqQueryOwnerConversation(" + Num(agent) + L", " + Num(dialog) + L")");
    if (!Known(core, agent)) return 0;
    for (const auto& [id, conversation] : core->conversations)
        if (conversation.dialog == dialog) return id;
    return 0;
}

// Finds a listed contact by service number (kind 1) or mobile number (kind 2); creates none (0).
zq_contact_t ZqFindOrCreateContact(int32_t agent, int32_t kind, const wchar_t* number) {
    FakeZqCore* core = Called(L"ZqFindOrCreateContact(" + Num(agent) + L", " + Num(kind) + L", " +
                              Quoted(number) + L")");
    // Refusing an empty number matters here: contacts with no service or mobile number would
    // otherwise match it.
    if (!Known(core, agent) || !number || !*number) return 0;
    for (const auto& contact : core->contacts)
        if ((kind == 1 && contact.sid == number) || (kind == 2 && contact.mobileNo == number)) return contact.contactId;
    return 0;
}

zq_im_conversation_t ZqFindConversationByContact(int32_t agent, int32_t contact) {
    FakeZqCore* core = Called(L"ZqFindConversationByContact(" + Num(agent) + L", " + Num(contact) + L")");
    if (!Known(core, agent)) return 0;
    // Only a conversation with exactly this one contact matches; a group that includes the contact
    // does not.
    for (const auto& [id, conversation] : core->conversations)
        if (conversation.contacts == std::vector<int32_t>{contact}) return id;
    return 0;
}

// Inviting does not add anyone to the conversation, so ZqQueryDialogInfo still reports the earlier
// participants.
int32_t ZqInviteParticipants(int32_t agent, int32_t dialog, uint32_t count, const int32_t* contacts) {
    FakeZqCore* core = Called(L"ZqInviteParticipants(" + Num(agent) + L", " + Num(dialog) + L", " +
                              Ids(count, contacts) + L")");
    if (!Known(core, agent)) return -2;
    if (count == 0 || !contacts) return -5;
    return core->Result("ZqInviteParticipants");
}

int32_t ZqSendSmsMessage(int32_t agent, int32_t dialog, const wchar_t* text) {
    FakeZqCore* core = Called(L"ZqSendSmsMessage(" + Num(agent) + L", " + Num(dialog) + L", " + Quoted(text) + L")");
    if (!Known(core, agent)) return -2;
    if (!text) return -5;
    return core->Result("ZqSendSmsMessage");
}

int32_t ZqSendSms(_ZqAsyncArgs args, int32_t count, const int32_t* receivers, const wchar_t* text, uint8_t toSelf,
                  ZqSendSmsCompletion completion) {
    // A negative count is shown as an empty list. Cast directly, -1 would become 4294967295 and
    // Ids would read far past the array.
    FakeZqCore* core = Called(L"ZqSendSms(" + Num(args.agent) + L", " +
                              Ids(count > 0 ? static_cast<uint32_t>(count) : 0, receivers) + L", " + Quoted(text) +
                              L", " + Num(toSelf) + L")");
    if (!Known(core, args.agent)) return -2;
    // No receivers is acceptable only when the message goes to the sender's own phone. Unlike
    // ZqSendImMessage, empty text is refused too.
    if (!text || !*text || (count == 0 && !toSelf)) return -5;
    const int32_t result = core->Result("ZqSendSms");
    // Only an accepted send waits for CompleteSms; after any other result the completion is not
    // queued.
    if (result == 0) core->smsRequests.push_back({args, completion});
    return result;
}

int32_t ZqQueryContactHistoryMessage(_ZqAsyncArgs args, int32_t page, uint32_t size, zq_contact_t contact,
                                     ZqContactHistoryCompletion completion) {
    FakeZqCore* core = Called(L"ZqQueryContactHistoryMessage(" + Num(args.agent) + L", " + Num(page) + L", " +
                              Num(size) + L", " + Num(contact) + L")");
    if (!core) return -2;
    // The scripted result is read before the agent is checked, so a scripted failure wins even for
    // an unknown agent. That order is why core needs its own null check above.
    if (const int32_t result = core->Result("ZqQueryContactHistoryMessage")) return result;
    if (!Known(core, args.agent)) return -2;
    if (size == 0) return -5;
    core->historyRequests.push_back({args, page, size, contact, completion});
    return 0;
}

int32_t ZqQueryIsShowLastestMessage(int32_t agent, uint8_t* out) {
    FakeZqCore* core = Called(L"ZqQueryIsShowLastestMessage(" + Num(agent) + L")");
    if (!Known(core, agent)) return -2;
    if (!out) return -5;
    *out = core->showLatest;
    return 0;
}

int32_t ZqQueryGlobalPermission(int32_t agent, _ZqGlobalPermission* out) {
    FakeZqCore* core = Called(L"ZqQueryGlobalPermission(" + Num(agent) + L")");
    // A permission that was not scripted gives the same -2 as an unknown agent, and out stays
    // untouched.
    if (!Known(core, agent) || !core->globalPermission) return -2;
    if (!out) return -5;
    *out = *core->globalPermission;
    return 0;
}

}  // extern "C"
