// Writing and reading the records of quillo-oldhistory.
#include "QuilloPAx/oldhistory/OldHistoryFrames.h"

namespace quillo::oldhistory {

namespace {

// Low byte first whatever the machine's byte order: 0x00000102 goes out as 02 01 00 00.
void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Checks no bounds, so callers first make sure four bytes remain at the offset. The cast to
// unsigned char matters: a byte of 0xFF taken as a signed char would fill the upper bits with
// ones.
uint32_t GetU32(const std::string& in, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return value;
}

}  // namespace

std::string EncodeOldHistoryRow(const OldHistoryRow& row) {
    std::string payload;
    for (const std::string* text : {&row.showType, &row.senderUserId, &row.senderName, &row.text,
                                    &row.receiverUserIds, &row.receiverNames}) {
        PutU32(payload, static_cast<uint32_t>(text->size()));
        payload += *text;
    }
    // Going through an unsigned type lets a negative time split into two halves and come back
    // unchanged in ParseRow.
    const auto time = static_cast<uint64_t>(row.sendTime);
    PutU32(payload, static_cast<uint32_t>(time & 0xFFFFFFFFu));
    PutU32(payload, static_cast<uint32_t>(time >> 32));
    std::string frame;
    PutU32(frame, static_cast<uint32_t>(payload.size()));
    return frame + payload;
}

std::string EncodeOldHistoryEnd(uint32_t status) {
    std::string frame;
    PutU32(frame, kOldHistoryEnd);
    PutU32(frame, status);
    return frame;
}

bool OldHistoryFrameParser::ParseRow(const std::string& payload) {
    OldHistoryRow row;
    size_t at = 0;
    for (std::string* text : {&row.showType, &row.senderUserId, &row.senderName, &row.text, &row.receiverUserIds,
                              &row.receiverNames}) {
        // The offset never passes the payload's end, so this subtraction cannot wrap.
        if (payload.size() - at < 4) return false;
        const uint32_t length = GetU32(payload, at);
        at += 4;
        if (length > kOldHistoryMaxText || payload.size() - at < length) return false;
        text->assign(payload, at, length);
        at += length;
    }
    // Exactly the eight bytes of the time must remain; a shorter or longer rest refuses the row.
    if (payload.size() - at != 8) return false;
    const uint64_t low = GetU32(payload, at);
    const uint64_t high = GetU32(payload, at + 4);
    row.sendTime = static_cast<int64_t>(low | (high << 32));
    m_rows.push_back(std::move(row));
    return true;
}

// Decodes every complete record and leaves a partial one in the buffer for the next call. After
// the end record only empty input is still accepted.
bool OldHistoryFrameParser::Feed(const char* data, size_t size) {
    if (m_failed) return false;
    if (m_finished) {
        if (size > 0) m_failed = true;
        return !m_failed;
    }
    m_buffer.append(data, size);
    size_t at = 0;
    while (!m_failed && m_buffer.size() - at >= 4) {
        const uint32_t length = GetU32(m_buffer, at);
        // Tested before the size limit, which the end marker's value would exceed.
        if (length == kOldHistoryEnd) {
            if (m_buffer.size() - at < 8) break;
            m_status = GetU32(m_buffer, at + 4);
            m_finished = true;
            at += 8;
            if (at != m_buffer.size()) m_failed = true;
            break;
        }
        // Refusing on the length alone, before the payload has arrived, keeps an oversized record
        // from being buffered.
        if (length > kOldHistoryMaxPayload || m_rows.size() >= kOldHistoryMaxRows) {
            m_failed = true;
            break;
        }
        // Six empty texts and the time make a payload of 32 bytes; with only 20 of them here, the
        // record waits whole, length included.
        if (m_buffer.size() - at - 4 < length) break;
        if (!ParseRow(m_buffer.substr(at + 4, length))) m_failed = true;
        at += 4 + length;
    }
    m_buffer.erase(0, at);
    if (m_failed) m_buffer.clear();
    return !m_failed;
}

}  // namespace quillo::oldhistory
