// The send-time window of scheduled SMS: from ten minutes after now to the same minute a year later, compared as
// local calendar fields to the minute (seconds are not looked at).
#pragma once

#include <cstdint>

#include "zqlib/ZqTypes.h"

namespace zqapi {

// 0 inside the window, ZQ_E_SEND_TIME (32061) outside, -5 for a field of send out of its range (year 1-9999,
// month 1-12, the month's days, hour 0-23, minute 0-59). From 29 February the last allowed day is 28 February.
int32_t CheckSendTime(const _ZqDateTime& send, const _ZqDateTime& now);

}  // namespace zqapi
