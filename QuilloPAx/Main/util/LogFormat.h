// printf-style formatting for QuilloPAx's log that checks every conversion against the type of its argument.
// %s and %ls take wide text (wchar_t pointers, std::wstring, std::wstring_view); %d, %i, %u, %x, %X, %o and %c take
// integers; %f, %e, %g and %a floating point; %p pointers. A conversion whose argument is missing or of another kind
// writes "<?>" instead; nothing is ever read past the arguments given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace Util::logfmt {

struct Arg {
    enum Kind { kSigned, kUnsigned, kFloat, kWideText, kPointer, kOther } kind = kOther;
    long long i = 0;
    unsigned long long u = 0;
    double f = 0;
    std::wstring_view text;
    bool nullText = false;
    const void* p = nullptr;
};

template <class T>
Arg MakeArg(const T& value) {
    using D = std::decay_t<T>;
    Arg a;
    if constexpr (std::is_same_v<D, bool>) {
        a.kind = Arg::kSigned;
        a.i = value ? 1 : 0;
    } else if constexpr (std::is_enum_v<D>) {
        a.kind = Arg::kSigned;
        a.i = static_cast<long long>(value);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = Arg::kSigned;
        a.i = value;
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = Arg::kUnsigned;
        a.u = value;
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = Arg::kFloat;
        a.f = static_cast<double>(value);
    } else if constexpr (std::is_same_v<D, const wchar_t*> || std::is_same_v<D, wchar_t*>) {
        a.kind = Arg::kWideText;
        if (value == nullptr) {
            a.nullText = true;
        } else {
            a.text = value;
        }
    } else if constexpr (std::is_same_v<D, std::wstring> || std::is_same_v<D, std::wstring_view>) {
        a.kind = Arg::kWideText;
        a.text = value;
    } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, wchar_t>) {
        a.kind = Arg::kWideText;
        a.text = value;
    } else if constexpr (std::is_pointer_v<D> && !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<D>>, char>) {
        a.kind = Arg::kPointer;
        a.p = static_cast<const void*>(value);
    } else {
        a.kind = Arg::kOther;
    }
    return a;
}

// Formats at most maxLength characters.
std::wstring Format(const wchar_t* format, const Arg* args, size_t count, size_t maxLength);

template <class... A>
std::wstring FormatChecked(size_t maxLength, const wchar_t* format, const A&... args) {
    const Arg list[] = {MakeArg(args)..., Arg{}};
    return Format(format, list, sizeof...(A), maxLength);
}

}  // namespace Util::logfmt
