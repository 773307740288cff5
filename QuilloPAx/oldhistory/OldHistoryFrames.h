// The records quillo-oldhistory writes on its standard output, one per row of the older client's "msgs" table,
// and their bounded reader.
//
// A row: a 32-bit little-endian payload length, then the payload: six texts (MsgShowType, SenderUserId,
// SenderName, MsgText, OtherReceiverUserId, OtherReceiverName), each a 32-bit little-endian length and its UTF-8
// bytes, then SendTime as a 64-bit little-endian integer. The end: the length 0xFFFFFFFF and a 32-bit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillo::oldhistory {

struct OldHistoryRow {
    std::string showType;
    std::string senderUserId;
    std::string senderName;
    std::string text;
    std::string receiverUserIds;
    std::string receiverNames;
    int64_t sendTime = 0;
};

// The tool's exit status and end status.
enum OldHistoryStatus : uint32_t {
    OldHistoryOk = 0,
    OldHistoryUsage = 1,
    OldHistoryUnreadable = 2,  // cannot open, wrong key, not a database
    OldHistoryNoTable = 3,     // no "msgs" table (or not a plain table)
    OldHistoryReadError = 4,
    OldHistoryBadKey = 5,  // no key, or one longer than the limit
};

inline constexpr size_t kOldHistoryMaxKey = 1024;
inline constexpr uint32_t kOldHistoryMaxPayload = 4u << 20;
inline constexpr uint32_t kOldHistoryMaxText = 1u << 20;
inline constexpr size_t kOldHistoryMaxRows = 5000000;
inline constexpr uint32_t kOldHistoryEnd = 0xFFFFFFFFu;

// The bytes of one row's record, or of the end record.
std::string EncodeOldHistoryRow(const OldHistoryRow& row);
std::string EncodeOldHistoryEnd(uint32_t status);

// Reads records from bytes fed in any pieces. A record over the limits, a malformed one, bytes after the end or
// too many rows make it fail; it then takes nothing more.
class OldHistoryFrameParser {
  public:
    // False once the input is refused.
    bool Feed(const char* data, size_t size);
    bool Failed() const { return m_failed; }
    bool Finished() const { return m_finished; }
    uint32_t Status() const { return m_status; }
    std::vector<OldHistoryRow>& Rows() { return m_rows; }

  private:
    bool ParseRow(const std::string& payload);

    std::string m_buffer;
    std::vector<OldHistoryRow> m_rows;
    bool m_failed = false;
    bool m_finished = false;
    uint32_t m_status = 0;
};

}  // namespace quillo::oldhistory
