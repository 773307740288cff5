// Calendar conversions, parsing and formatting of TimeValue.
#pragma once

#include <string>

#include "zqlib/sys/util/TimeValue.h"
#include "zqlib/sys/util/ZqDateTime.h"

namespace zqsys {

// The time in local time, with the zone offset (daylight saving included) that was in force at that time.
// On failure the year is 0 and the other fields are not written.
_ZqDateTime GetLocalTime(const TimeValue& t);
// The current time of the process clock in local time.
_ZqDateTime GetLocalTime();
// The time split into UTC fields; on failure the year is 0 and the other fields are not written.
_ZqDateTime ToUtcFields(const TimeValue& t);
// Fields taken as UTC (day of week ignored, milliseconds kept); 0 when they are not a valid date.
TimeValue FromUtcFields(const _ZqDateTime& fields);

// Parses HTTP/cookie dates (RFC 822/1123, RFC 850, asctime), numeric dates ("2010-9-5 12:30:00", "9/5/2010",
// "2010/09/05"), zone names and numeric offsets; a time without zone is local time. On failure returns false and
// leaves the output alone.
bool ParseDateTime(const std::wstring& text, TimeValue& out);

// Kind 0 "y-m-d", 1 "m-d", 2 "h:m", 3 "y-m-d h:m:s", no zero padding; any other kind gives "".
std::wstring FormatDateTime(_ZqDateTime fields, int kind);

}  // namespace zqsys
