// The send-time rule of scheduled SMS as the pages apply it. The service takes a send time from ten minutes after
// the current minute up to the same local date and minute one year on (29 February as 28 February), both
// inclusive, counted on local calendar fields to the minute; the pages compute that same window, so that they never
// accept a time the service refuses, also on days when the clock changes. All times are local calendar fields.
#pragma once

#include <ctime>
#include <string>

#include "QuilloPAx/Main/util/HostClock.h"

namespace SchedualSmsTime {

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

enum class Verdict { Valid, Earlier, OutOfRange };

// The local fields of a moment (TZ applies).
Fields LocalFields(Util::HostTimePoint when);
// Minutes since 1970-01-01 00:00 of the fields' calendar date and minute (seconds ignored), without any zone.
long long CivilMinutes(const Fields& f);
// The fields of such a minute number (seconds 0).
Fields FromCivilMinutes(long long minutes);
// The first and the last minute the service takes for a send at now.
Fields Earliest(const Fields& now);
Fields Latest(const Fields& now);
// Earlier: before now, to the second; OutOfRange: outside the window, or not a valid date and time.
Verdict Check(const Fields& chosen, const Fields& now);
// "yyyy-mm-dd hh:mm - yyyy-mm-dd hh:mm": the window at now.
std::wstring RangeLabel(const Fields& now);
// The send time a page proposes: now rounded up to the next multiple of five minutes, then 30 minutes on, as the
// clock will then read (with its date).
Fields DefaultTime(Util::HostTimePoint now);
// A strict decimal number of one or two digits within [low, high]; -1 otherwise.
int ReadNumber(const std::wstring& text, int low, int high);

}  // namespace SchedualSmsTime
