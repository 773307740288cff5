/*
 * Turns result codes of scheduled and immediate SMS into the text shown to the user, builds the
 * request for a scheduled SMS and formats wide text. The functions keep no state. Both result
 * tables fall back to UnknownText for codes they do not cover.
 */
#include "SmsTexts.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

#include <zqlib/ZqLogon.h>

namespace SmsTexts {

std::wstring UnknownText(int32_t code) { return L"发生未知错误(" + std::to_wstring(code) + L")"; }

std::wstring ScheduleResultText(int32_t result, int32_t kind) {
    if (result == kTimeRange) return kRangeText;
    if (result == kScheduleWords) return L"消息内容包含敏感词";
    if (result == kScheduleNoService) return L"未开通直接短信服务";
    // Only this result looks at kind. An unlisted kind such as 9 falls through to the unknown
    // text, which shows 32062486 and not the 9.
    if (result == kScheduleRefused) {
        switch (kind) {
        case 1: return L"指定时间上已经有定时短信";
        case 2: return L"定时短信数量超过日限制";
        case 3: return L"定时短信数量超过月限制";
        case 4: return kUnsentLimitText;
        case 5: return L"超过接收人数的限制";
        case 6: return kRangeText;
        default: break;
        }
    }
    return UnknownText(result);
}

std::wstring SendResultText(int32_t result, int32_t kind, const std::wstring& name) {
    const std::wstring quoted = L"\"" + name + L"\"";
    switch (result) {
    case 0: return L"短信发送完毕!";
    case kSendNoRight: return L"没有权限给" + quoted + L"发送短信";
    case kSendNoSuchUser: return quoted + L"不存在";
    case kSendNotAccepted: return quoted + L"不接受";
    case kSendWords: return L"消息内容包含敏感词";
    case kSendLimit:
        if (kind == 1) return quoted + L"超过日限制";
        if (kind == 2) return quoted + L"超过月限制";
        break;
    default: break;
    }
    return UnknownText(result);
}

std::wstring MyNickname(int32_t agent) {
    std::wstring nickname;
    if (_ZqPersonalInfo* info = ZqQueryPersonalInfo(agent)) {
        // Copied before the info is freed, since the pointer belongs to it.
        if (info->nickname) nickname = info->nickname;
        ZqFreePersonalInfo(info);
    }
    return nickname;
}

_ZqScheduleSms ScheduleRequest(const std::vector<int32_t>& ids, const std::wstring& text,
                               const SchedualSmsTime::Fields& at, bool toSelf) {
    // Zeroed first, so fields not set below stay 0.
    _ZqScheduleSms sms{};
    sms.count = static_cast<int32_t>(ids.size());
    sms.receivers = ids.empty() ? nullptr : ids.data();
    sms.text = text.c_str();
    sms.type = 0;
    sms.sendTime.year = at.year;
    sms.sendTime.month = at.month;
    sms.sendTime.day = at.day;
    sms.sendTime.hour = at.hour;
    sms.sendTime.minute = at.minute;
    sms.toSelf = toSelf ? 1 : 0;
    return sms;
}

}  // namespace SmsTexts

std::wstring& FormatWString(std::wstring& target, const wchar_t* format, ...) {
    // Cleared before formatting, so neither format nor an argument may point into target.
    target.clear();
    if (format == nullptr) return target;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        // Started anew on each pass, because vswprintf uses up the list.
        va_start(args, format);
        const int written = std::vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (written >= 0 && static_cast<size_t>(written) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(written));
            return target;
        }
        // A negative result can mean a short buffer or a bad conversion, so both are retried with
        // 256, 1024, 4096, 16384 and 65536 characters. If the last fails too, target stays empty.
        if (buffer.size() >= 65536) return target;
        buffer.resize(buffer.size() * 4);
    }
}
