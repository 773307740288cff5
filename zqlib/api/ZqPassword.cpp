// The password digest and the calendar exports. They keep no state and write no log record.
#include <cwctype>

#include "zqlib/ZqPassword.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/LunarCalendar.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"

namespace {

constexpr uint32_t kShort = static_cast<uint32_t>(-1);
constexpr uint32_t kUnusable = static_cast<uint32_t>(-5);
constexpr uint32_t kMinCapacity = 50;

// The raw SHA-1 of the password domain, ":" and the password.
std::string Step1Digest(const wchar_t* password) {
    const std::wstring domain = zqbiz::GetGlobalContext().GetGlobalConfiguration().appSettings.pwdDomain;
    return zqsys::Sha1(zqsys::WideToUtf8(domain + L":" + password));
}

// The user id read as a wide stream reads a signed 32-bit number: blanks skipped, an optional sign, the digits
// up to the first other character. False without a digit or beyond 32 bits.
bool ReadUserId(const wchar_t* text, int32_t& value) {
    if (text == nullptr) return false;
    const wchar_t* p = text;
    while (*p != L'\0' && std::iswspace(static_cast<wint_t>(*p))) ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    int64_t number = 0;
    bool digits = false;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        digits = true;
        number = number * 10 + (*p - L'0');
        if (number > 2147483648LL) return false;
    }
    if (!digits) return false;
    if (negative) number = -number;
    if (number > INT32_MAX || number < INT32_MIN) return false;
    value = static_cast<int32_t>(number);
    return true;
}

bool IsDigest(const wchar_t* text) {
    if (text == nullptr) return false;
    size_t length = 0;
    for (; text[length] != L'\0'; ++length) {
        if (length >= 40 || !std::iswxdigit(static_cast<wint_t>(text[length]))) return false;
    }
    return length == 40;
}

// Step 2 on a hexadecimal step-1 text: the sign-in's own second stage over the id's 32-bit pattern.
std::wstring Step2Digest(int32_t id, const std::wstring& step1) {
    return zqbiz::CSsiManager::SecondStageDigest(std::to_wstring(static_cast<uint32_t>(id)), step1);
}

uint32_t Write(const _ZqMutableString& out, const std::wstring& digest) {
    if (digest.size() != 40) return kUnusable;
    return zqapi::WriteMutableString(out, digest) == 0 ? 0 : kShort;
}

}  // namespace

extern "C" {

ZQ_API uint32_t ZQ_CALL ZuEncryptPasswordV4Step1(const wchar_t* password, _ZqMutableString out) {
    if (out.capacity < kMinCapacity) return kShort;
    if (password == nullptr) return kUnusable;
    return zqapi::CallExport<uint32_t>(L"ZuEncryptPasswordV4Step1", kShort,
                                       [&] { return Write(out, zqsys::BytesToHex(Step1Digest(password), 1)); });
}

ZQ_API uint32_t ZQ_CALL ZuEncryptPasswordV4Step2(const wchar_t* step1, const wchar_t* userId, _ZqMutableString out) {
    if (out.capacity < kMinCapacity) return kShort;
    int32_t id = 0;
    if (userId == nullptr || *userId == L'\0' || !ReadUserId(userId, id)) return kUnusable;
    // A step-1 text that is not a digest would give the id's digest alone: refused.
    if (!IsDigest(step1)) return kUnusable;
    return zqapi::CallExport<uint32_t>(L"ZuEncryptPasswordV4Step2", kShort,
                                       [&] { return Write(out, Step2Digest(id, step1)); });
}

ZQ_API uint32_t ZQ_CALL ZuEncryptPasswordV4(const wchar_t* password, const wchar_t* userId, _ZqMutableString out) {
    if (out.capacity < kMinCapacity) return kShort;
    if (password == nullptr) return kUnusable;
    const bool withId = userId != nullptr && *userId != L'\0';
    int32_t id = 0;
    if (withId && !ReadUserId(userId, id)) return kUnusable;
    return zqapi::CallExport<uint32_t>(L"ZuEncryptPasswordV4", kShort, [&] {
        const std::wstring step1 = zqsys::BytesToHex(Step1Digest(password), 1);
        return Write(out, withId ? Step2Digest(id, step1) : step1);
    });
}

ZQ_API int32_t ZQ_CALL ZuComputeLunar(_ZqDate date) {
    const zqbiz::TLunarDate lunar = zqbiz::ComputeLunarDate(date.year, date.month, date.day);
    const int32_t year = lunar.year;
    if (year < 1901 || year > 2099) return 0;
    int32_t r = year - 1899;
    if (r > 12) r %= 12;
    if (r == 0) r = 12;
    return r;
}

ZQ_API int32_t ZQ_CALL ZuComputeHoroscope(_ZqDate date) {
    // The last day of the earlier sign in each month, and the sign that starts the month.
    static const int16_t kLastDay[12] = {19, 18, 20, 19, 20, 21, 22, 22, 22, 22, 21, 21};
    static const int32_t kFirstSign[12] = {10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return 0;
    const int32_t first = kFirstSign[date.month - 1];
    return date.day <= kLastDay[date.month - 1] ? first : first % 12 + 1;
}

}  // extern "C"
