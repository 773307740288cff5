/*
 * Converts one page of stored messages into arrays of flat C records. Each page method allocates
 * zeroed rows through Rows, fills one per non-null message and lets Page wrap the array with the
 * paging numbers. Texts are copied into the converter's arena, and participant arrays and rows are
 * kept in its members, so the pointers in a result depend on the converter staying alive. Several
 * methods also read structure out of a message's extension text: a file name, a group address with
 * its name, or the state of a buddy request.
 */
#include "zqlib/api/HistoryRows.h"

#include <cstdint>
#include <memory>

#include "zqlib/sys/util/DateTime.h"

namespace zqapi {
namespace {

// UriOf returns a reference, so a null participant needs an object that outlives the call.
const std::wstring kEmpty;

const std::wstring& UriOf(const zqbiz::CParticipantPtr& participant) {
    return participant ? participant->Uri().GetText() : kEmpty;
}

std::wstring NameOf(const zqbiz::CParticipantPtr& participant) {
    return participant ? participant->GetDisplayName() : std::wstring();
}

// The stored time as local calendar fields (all 0 when it cannot be broken down).
_ZqDateTime LocalFields(int64_t time) {
    _ZqDateTime fields{};
    const _ZqDateTime local = zqsys::GetLocalTime(zqsys::TimeValue(time));
    // Year 0 marks a time that could not be broken down; the zeroed fields are then returned
    // instead of whatever else came back.
    if (local.year != 0) fields = local;
    return fields;
}

// Works for any row type that has these six fields, so the different records share one time
// conversion.
template <typename Row>
void SetTime(Row& row, int64_t time) {
    const _ZqDateTime t = LocalFields(time);
    row.year = t.year;
    row.month = t.month;
    row.day = t.day;
    row.hour = t.hour;
    row.minute = t.minute;
    row.second = t.second;
}

// Tests bits 4 to 7 only: 0x10 and 0x25 are file kinds, 0x0F and 0x100 are not.
bool IsFileKind(int32_t kind) { return (kind & 0xF0) != 0; }

}  // namespace

uint8_t CHistoryRowConverter::FileStatus(const zqbiz::CMessage& message, const std::wstring& selfUri) {
    const bool sent = UriOf(message.sender) == selfUri;
    // For the file "a.txt" the body must equal "a.txt发送失败" or "a.txt接收失败"; a longer text that
    // merely contains the note does not count. Either note means failure, and the sender alone
    // decides between the sent and received codes.
    const bool failed =
        message.text == message.extension + L"发送失败" || message.text == message.extension + L"接收失败";
    if (sent) return failed ? 2 : 1;
    return failed ? 4 : 3;
}

// Caches by URI, so participants with the same address share one copied text, and an empty answer
// is remembered as well. Null participants share the empty key.
const wchar_t* CHistoryRowConverter::Number(const zqbiz::CParticipantPtr& participant) {
    const std::wstring& uri = UriOf(participant);
    const auto found = m_numbers.find(uri);
    if (found != m_numbers.end()) return found->second;
    // An empty lookup function would throw when called, so it is tested first; a missing
    // participant or lookup gives an empty text.
    const wchar_t* number = Text(participant && m_lookup ? m_lookup(participant) : std::wstring());
    m_numbers.emplace(uri, number);
    return number;
}

const _ZqHistoryMessageParticipant* CHistoryRowConverter::Participants(const zqbiz::CMessage& message,
                                                                       int32_t& count) {
    count = 0;
    if (message.participants.empty()) return nullptr;
    // Each message gets its own vector, owned by m_participants, so the array returned here
    // outlives the call and later messages leave it untouched.
    std::vector<_ZqHistoryMessageParticipant>& list = m_participants.emplace_back();
    list.reserve(message.participants.size());
    for (const zqbiz::CParticipantPtr& participant : message.participants) {
        // A null participant still gets an entry, with empty texts, so the count matches the
        // message's list.
        list.push_back({Text(NameOf(participant)), Text(UriOf(participant)), Number(participant)});
    }
    count = static_cast<int32_t>(list.size());
    return list.data();
}

template <typename Row>
Row* CHistoryRowConverter::Rows(size_t count) {
    // The trailing parentheses zero every field, which lets callers leave out those that do not
    // apply. Stored as shared_ptr<void>, the array keeps its own deleter, so m_rows can own arrays
    // of different row types.
    std::shared_ptr<Row[]> rows(new Row[count]());
    m_rows.push_back(rows);
    return rows.get();
}

// count is the number of rows filled, not the number of messages. When it is 0 the result carries
// no rows pointer, even if an array was allocated.
template <typename Result, typename Row>
Result CHistoryRowConverter::Page(const zqbiz::QueryMessageResult& page, const Row* rows, size_t count) {
    Result result{};
    if (count == 0) {
        // A read that failed is told apart from an empty page by its index.
        result.pageIndex = page.PageIndex < 0 ? -1 : 0;
        return result;
    }
    result.count = static_cast<int32_t>(count);
    result.rows = rows;
    result.pageIndex = page.PageIndex;
    result.pageCount = page.PageCount;
    result.pageSize = page.PageSize;
    return result;
}

_ZqContactHistoryMessageResult CHistoryRowConverter::Contact(const zqbiz::QueryMessageResult& page, bool query) {
    const size_t n = page.Messages.size();
    // Sized for all messages, although null ones are skipped and written advances only for real
    // ones: three messages with a null second fill rows 0 and 1 and report a count of 2.
    _ZqContactHistoryMessage* rows = n != 0 ? Rows<_ZqContactHistoryMessage>(n) : nullptr;
    size_t written = 0;
    for (const zqbiz::CMessagePtr& message : page.Messages) {
        if (!message) continue;
        _ZqContactHistoryMessage& row = rows[written++];
        row.id = Text(message->messageId);
        row.senderName = Text(NameOf(message->sender));
        row.senderUri = Text(UriOf(message->sender));
        row.senderQuilloNum = Number(message->sender);
        SetTime(row, message->time);
        row.participants = Participants(*message, row.participantCount);
        row.type = message->kind;
        // In the search form a file row keeps its full message text, and fileStatus stays at the 0
        // it was allocated with.
        if (query && IsFileKind(message->kind)) {
            row.text = Text(message->extension);
            row.fileStatus = FileStatus(*message, m_self);
        } else {
            row.text = Text(message->text);
        }
    }
    return Page<_ZqContactHistoryMessageResult>(page, rows, written);
}

_ZqSystemHistoryMessageResult CHistoryRowConverter::System(const zqbiz::QueryMessageResult& page) {
    const size_t n = page.Messages.size();
    _ZqSystemHistoryMessage* rows = n != 0 ? Rows<_ZqSystemHistoryMessage>(n) : nullptr;
    size_t written = 0;
    for (const zqbiz::CMessagePtr& message : page.Messages) {
        if (!message) continue;
        _ZqSystemHistoryMessage& row = rows[written++];
        row.id = Text(message->messageId);
        row.body = Text(message->text);
        // The extension goes out as stored here, without being split or interpreted.
        row.extend = Text(message->extension);
        SetTime(row, message->time);
    }
    return Page<_ZqSystemHistoryMessageResult>(page, rows, written);
}

_ZqTransferFilesHistoryMessageResult CHistoryRowConverter::TransferFiles(const zqbiz::QueryMessageResult& page) {
    const size_t n = page.Messages.size();
    _ZqTransferFilesHistoryMessage* rows = n != 0 ? Rows<_ZqTransferFilesHistoryMessage>(n) : nullptr;
    size_t written = 0;
    for (const zqbiz::CMessagePtr& message : page.Messages) {
        if (!message) continue;
        _ZqTransferFilesHistoryMessage& row = rows[written++];
        row.id = Text(message->messageId);
        row.file = Text(message->extension);
        row.senderName = Text(NameOf(message->sender));
        row.senderUri = Text(UriOf(message->sender));
        row.senderQuilloNum = Number(message->sender);
        row.participants = Participants(*message, row.participantCount);
        SetTime(row, message->time);
        // Only a message with status 1 gets a code of 1 to 4; any other status gives 0.
        row.status = message->status == 1 ? FileStatus(*message, m_self) : 0;
    }
    return Page<_ZqTransferFilesHistoryMessageResult>(page, rows, written);
}

_ZqInviteGroupHistoryMessageResult CHistoryRowConverter::InviteGroup(const zqbiz::QueryMessageResult& page) {
    const size_t n = page.Messages.size();
    _ZqInviteGroupHistoryMessage* rows = n != 0 ? Rows<_ZqInviteGroupHistoryMessage>(n) : nullptr;
    size_t written = 0;
    for (const zqbiz::CMessagePtr& message : page.Messages) {
        if (!message) continue;
        _ZqInviteGroupHistoryMessage& row = rows[written++];
        row.id = Text(message->messageId);
        row.senderName = Text(NameOf(message->sender));
        row.senderUri = Text(UriOf(message->sender));
        row.senderQuilloNum = Number(message->sender);
        row.participants = Participants(*message, row.participantCount);
        // The extension is split at the first "+", so a name may itself contain one:
        // "sip:PG7@x+Team+A" gives the address "sip:PG7@x" and the name "Team+A". Without a "+"
        // both texts are empty.
        const size_t plus = message->extension.find(L'+');
        row.groupUri = Text(plus == std::wstring::npos ? std::wstring() : message->extension.substr(0, plus));
        row.groupName = Text(plus == std::wstring::npos ? std::wstring() : message->extension.substr(plus + 1));
        SetTime(row, message->time);
        // 1 when the user's own URI sent the invitation, 2 otherwise.
        row.direction = UriOf(message->sender) == m_self ? 1 : 2;
    }
    return Page<_ZqInviteGroupHistoryMessageResult>(page, rows, written);
}

_ZqAddBuddyHistoryMessageResult CHistoryRowConverter::AddBuddy(const zqbiz::QueryMessageResult& page) {
    const size_t n = page.Messages.size();
    _ZqAddBuddyHistoryMessage* rows = n != 0 ? Rows<_ZqAddBuddyHistoryMessage>(n) : nullptr;
    size_t written = 0;
    for (const zqbiz::CMessagePtr& message : page.Messages) {
        if (!message) continue;
        _ZqAddBuddyHistoryMessage& row = rows[written++];
        row.id = Text(message->messageId);
        row.senderName = Text(NameOf(message->sender));
        row.senderUri = Text(UriOf(message->sender));
        row.senderQuilloNum = Number(message->sender);
        // A request without receivers has empty receiver texts.
        const zqbiz::CParticipantPtr receiver =
            message->participants.empty() ? nullptr : message->participants.front();
        row.receiverName = Text(NameOf(receiver));
        row.receiverUri = Text(UriOf(receiver));
        row.receiverQuilloNum = receiver ? Number(receiver) : Text(std::wstring());
        const size_t plus = message->extension.find(L'+');
        // No "+" gives state 1. Otherwise the whole part before the first "+" is compared with
        // "1": "1+x" gives 3, while "0+x", "10+x" and "+x" give 2.
        if (plus == std::wstring::npos) {
            row.state = 1;
        } else {
            row.state = message->extension.compare(0, plus, L"1") == 0 ? 3 : 2;
        }
        SetTime(row, message->time);
    }
    return Page<_ZqAddBuddyHistoryMessageResult>(page, rows, written);
}

_ZqGroupHistoryMessageResult CHistoryRowConverter::Group(const zqbiz::QueryMessageResult& page) {
    const size_t n = page.Messages.size();
    _ZqGroupHistoryMessage* rows = n != 0 ? Rows<_ZqGroupHistoryMessage>(n) : nullptr;
    size_t written = 0;
    for (const zqbiz::CMessagePtr& message : page.Messages) {
        if (!message) continue;
        _ZqGroupHistoryMessage& row = rows[written++];
        row.id = Text(message->messageId);
        row.body = Text(message->text);
        row.senderName = Text(NameOf(message->sender));
        row.senderUri = Text(UriOf(message->sender));
        row.senderQuilloNum = Number(message->sender);
        SetTime(row, message->time);
        // The kind is passed on unchanged, and body holds the message text even for file kinds.
        row.type = message->kind;
    }
    return Page<_ZqGroupHistoryMessageResult>(page, rows, written);
}

_ZqSelfSmsHistoryMessageResult CHistoryRowConverter::SelfSms(const zqbiz::QueryMessageResult& page) {
    const size_t n = page.Messages.size();
    _ZqSelfSmsHistoryMessage* rows = n != 0 ? Rows<_ZqSelfSmsHistoryMessage>(n) : nullptr;
    size_t written = 0;
    for (const zqbiz::CMessagePtr& message : page.Messages) {
        if (!message) continue;
        _ZqSelfSmsHistoryMessage& row = rows[written++];
        row.id = Text(message->messageId);
        row.body = Text(message->text);
        SetTime(row, message->time);
    }
    return Page<_ZqSelfSmsHistoryMessageResult>(page, rows, written);
}

_ZqHistoryGroupInfoResult CHistoryRowConverter::GroupInfo(const std::map<std::wstring, std::wstring>& groups) {
    _ZqHistoryGroupInfoResult result{};
    if (groups.empty()) return result;
    // Allocated for all groups; keys that are refused leave unused entries at the end, beyond the
    // reported count.
    _ZqHistoryGroupInfoArgs* items = Rows<_ZqHistoryGroupInfoArgs>(groups.size());
    int32_t written = 0;
    for (const auto& [key, name] : groups) {
        // Only a key that reads whole as an unsigned 32-bit number names a group the host can ask for.
        if (key.empty() || key.size() > 10) continue;
        uint64_t number = 0;
        bool digits = true;
        for (wchar_t c : key) {
            if (c < L'0' || c > L'9') {
                digits = false;
                break;
            }
            number = number * 10 + static_cast<uint64_t>(c - L'0');
        }
        // At most ten digits fit easily in 64 bits, so the range can be tested after the loop:
        // "4294967295" is kept, "4294967296" is dropped.
        if (!digits || number > UINT32_MAX) continue;
        items[written].number = static_cast<uint32_t>(number);
        items[written].name = Text(name);
        ++written;
    }
    // When no key qualifies, the result stays zeroed, just as for an empty map.
    if (written != 0) {
        result.count = written;
        result.items = items;
    }
    return result;
}

}  // namespace zqapi
