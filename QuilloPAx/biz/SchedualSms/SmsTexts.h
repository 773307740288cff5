// The texts the SMS windows show for the core's results, one table for the scheduled-SMS wizard's boxes and the
// group-SMS page's output lines, and the small helpers both use. A code the tables do not know gives the generic
// text followed by the code, so that no failure reads as nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zqlib/ZqSms.h>

#include "QuilloPAx/UI/SchedualSms/SendTimeRule.h"

namespace SmsTexts {

constexpr int32_t kTimeRange = 32061;  // ZQ_E_SEND_TIME
constexpr int32_t kScheduleWords = 32062406;
constexpr int32_t kScheduleNoService = 32062422;
constexpr int32_t kScheduleRefused = 32062486;
constexpr int32_t kSendNoRight = 32052401;
constexpr int32_t kSendNoSuchUser = 32052404;
constexpr int32_t kSendNotAccepted = 32052405;
constexpr int32_t kSendWords = 32052406;
constexpr int32_t kSendLimit = 32052486;

inline constexpr const wchar_t* kRangeText = L"您设定的发送时间超过了允许时间范围，本条信息不能发送成功。";
inline constexpr const wchar_t* kUnsentLimitText = L"您未发送的短信数量已经达到数量上限。";
inline constexpr const wchar_t* kSystemPrefix = L"【系统提示】：";

// "发生未知错误" and the code.
std::wstring UnknownText(int32_t code);
// A refusal of a scheduled SMS (result and sub-code); the range text for 32061 and sub-code 6.
std::wstring ScheduleResultText(int32_t result, int32_t kind);
// A result of an SMS sent now, naming the receiver it concerns; "短信发送完毕!" for 0.
std::wstring SendResultText(int32_t result, int32_t kind, const std::wstring& name);

// The user's nickname from the core (empty when there is none).
std::wstring MyNickname(int32_t agent);
// A scheduled SMS as the core takes it, of type 0; the send time's day of week and seconds are 0. It points into
// ids and text, which must outlive the call.
_ZqScheduleSms ScheduleRequest(const std::vector<int32_t>& ids, const std::wstring& text,
                               const SchedualSmsTime::Fields& at, bool toSelf);

}  // namespace SmsTexts

// printf-style formatting of a wide text into target (empty for a null format); answers target.
std::wstring& FormatWString(std::wstring& target, const wchar_t* format, ...);
