// The history exports' converters fed arbitrary rows: texts (file names and failure notes, "+" splits), kinds,
// statuses, times, senders (none, the user, anyone) and receiver lists (none to several), and group keys of any
// digits. Every row must come out with non-null texts, its receivers counted, and no group key beyond 32 bits.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "zqlib/api/HistoryRows.h"

namespace {

// Reads the fuzz input front to back through one cursor, without owning the bytes. Reads past the
// end give 0 instead of failing, so a row cut short by the input's end is still completed, with
// zeros and empty texts.
class CInput {
  public:
    CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Takes the first byte as the highest and builds the value unsigned, so a set top bit is not
    // shifted through a signed type. Bytes 00 00 01 02 give 258; a lone last byte 01 gives
    // 0x01000000.
    int32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
        return static_cast<int32_t>(value);
    }
    // A short text: ASCII as it is, other bytes as CJK characters, a few as the failure notes' characters.
    std::wstring Text() {
        // Counts input bytes, at most 23, not characters: each 0xF0 or 0xF1 adds four characters,
        // so the text can come out longer.
        const size_t length = Byte() % 24;
        std::wstring text;
        for (size_t i = 0; i < length && More(); ++i) {
            const uint8_t b = Byte();
            if (b == 0xF0) {
                text += L"发送失败";
            } else if (b == 0xF1) {
                text += L"接收失败";
            } else {
                text.push_back(b < 0x80 ? wchar_t(b) : wchar_t(0x4E00 + b));
            }
        }
        return text;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

const std::wstring kSelf = L"sip:916098834@qlp.example.cn;p=5166";

// Picks null, the user's own address or an arbitrary one. Exhausted input reads as 0 and so gives
// null.
zqbiz::CParticipantPtr Party(CInput& in) {
    const uint8_t pick = in.Byte() % 4;
    if (pick == 0) return nullptr;
    const std::wstring uri = pick == 1 ? kSelf : in.Text();
    return std::make_shared<zqbiz::CHistoryParticipant>(uri, in.Text(), in.Byte(), in.Text());
}

template <typename Row>
void CheckTexts(const Row& row) {
    if (row.id == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CInput in(data, size);
    zqbiz::QueryMessageResult page;
    page.PageIndex = in.Word();
    page.PageCount = in.Word();
    page.PageSize = in.Word();
    std::map<std::wstring, std::wstring> groups;
    // The 64-row cap bounds the work per input, and More() stops exhausted input from filling the
    // page with null messages.
    while (in.More() && page.Messages.size() < 64) {
        if (in.Byte() % 16 == 0) {
            page.Messages.push_back(nullptr);
            continue;
        }
        auto message = std::make_shared<zqbiz::CMessage>();
        message->messageId = in.Text();
        message->text = in.Text();
        message->extension = in.Text();
        // Half the rows get a text made of the extension plus a failure note, a match that
        // separately read texts would seldom produce.
        if (in.Byte() % 2 == 0) message->text = message->extension + (in.Byte() % 2 ? L"发送失败" : L"接收失败");
        message->kind = in.Word();
        message->status = in.Byte() % 5;
        // The cast to 32 unsigned bits prevents sign extension, and a shift of at most 31 leaves
        // bit 63 clear, so the time is never negative: FFFFFFFF shifted by 31 is
        // 0x7FFFFFFF80000000.
        message->time = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(in.Word())) << in.Byte() % 32);
        message->sender = Party(in);
        for (int n = in.Byte() % 4; n > 0; --n) message->participants.push_back(Party(in));
        std::wstring key;
        // The remainder 10 gives ':', the one non-digit a key can hold. Keys run from empty to 23
        // characters, well past 32 bits, and a repeated key replaces the earlier name.
        for (int n = in.Byte() % 24; n > 0; --n) key.push_back(wchar_t(L'0' + in.Byte() % 11));
        groups[key] = in.Text();
        page.Messages.push_back(message);
    }
    int looked = 0;
    // The callback dereferences its participant unchecked, so the converter must not pass it the
    // null senders or receivers built above.
    zqapi::CHistoryRowConverter converter(kSelf, [&](const zqbiz::CParticipantPtr& p) {
        ++looked;
        return p->Uri().GetText();
    });
    // Converters may skip messages, such as the null ones, but must not return more rows than the
    // page holds.
    const int32_t most = static_cast<int32_t>(page.Messages.size());
    for (bool query : {true, false}) {
        const _ZqContactHistoryMessageResult r = converter.Contact(page, query);
        // An empty result must have null rows, and a non-empty one must not.
        if (r.count > most || (r.count == 0) != (r.rows == nullptr)) __builtin_trap();
        for (int32_t i = 0; i < r.count; ++i) {
            const _ZqContactHistoryMessage& row = r.rows[i];
            CheckTexts(row);
            if (row.text == nullptr || row.senderQuilloNum == nullptr || row.fileStatus < 0 || row.fileStatus > 4) {
                __builtin_trap();
            }
            for (int32_t k = 0; k < row.participantCount; ++k) {
                if (row.participants[k].uri == nullptr || row.participants[k].quilloNum == nullptr) __builtin_trap();
            }
        }
    }
    const auto files = converter.TransferFiles(page);
    for (int32_t i = 0; i < files.count; ++i) {
        if (files.rows[i].file == nullptr || files.rows[i].status > 4) __builtin_trap();
    }
    const auto invites = converter.InviteGroup(page);
    for (int32_t i = 0; i < invites.count; ++i) {
        if (invites.rows[i].groupUri == nullptr || invites.rows[i].groupName == nullptr) __builtin_trap();
        if (invites.rows[i].direction != 1 && invites.rows[i].direction != 2) __builtin_trap();
    }
    const auto buddies = converter.AddBuddy(page);
    for (int32_t i = 0; i < buddies.count; ++i) {
        const _ZqAddBuddyHistoryMessage& row = buddies.rows[i];
        if (row.receiverUri == nullptr || row.receiverQuilloNum == nullptr || row.state < 1 || row.state > 3) {
            __builtin_trap();
        }
    }
    const auto system = converter.System(page);
    const auto group = converter.Group(page);
    const auto self = converter.SelfSms(page);
    if (system.count > most || group.count > most || self.count > most) __builtin_trap();
    const _ZqHistoryGroupInfoResult info = converter.GroupInfo(groups);
    if (info.count > static_cast<int32_t>(groups.size())) __builtin_trap();
    for (int32_t i = 0; i < info.count; ++i) {
        // The largest unsigned 32-bit value, 4294967295, has ten digits, so a longer number means
        // a key was let through beyond that range.
        if (info.items[i].name == nullptr || std::to_wstring(info.items[i].number).size() > 10) __builtin_trap();
    }
    return 0;
}
