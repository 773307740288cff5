// TimeValue: zqlib's point in time, a signed 64-bit count of microseconds since 1601-01-01 00:00:00 UTC (a system
// file time divided by 10); 0 stands for "no time". GetTickCountMs is the process clock: system time advanced by
// a millisecond tick counter and pulled back to the system time once more than 60 s have passed.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <functional>

namespace zqsys {

// Microseconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsTimeValue = 11644473600000000LL;

class TimeValue {
public:
    TimeValue() = default;
    explicit TimeValue(int64_t count) : m_count(count) {}

    int64_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    bool operator==(const TimeValue& other) const { return m_count == other.m_count; }
    bool operator!=(const TimeValue& other) const { return m_count != other.m_count; }

    // The signed duration this - other.
    boost::posix_time::time_duration operator-(const TimeValue& other) const {
        return boost::posix_time::microseconds(m_count - other.m_count);
    }

private:
    int64_t m_count = 0;
};

// The current time from the process clock. Thread-safe.
TimeValue GetTickCountMs();

// (count - 1970 epoch) / 1,000,000 truncated; 0 for the empty time.
int64_t ToUnixSeconds(const TimeValue& t);

// The clock's inputs: a 32-bit millisecond tick counter that wraps, and the system time as a TimeValue count.
// Tests install fakes; an empty function restores the system source. Installing resets the clock's state.
struct ClockSource {
    std::function<uint32_t()> tickMs;
    std::function<int64_t()> systemTime;
};
void SetClockSource(ClockSource source);

}  // namespace zqsys
