/*
 * Expands a printf-style wide format from an array of arguments that carry their kind. Each
 * directive is parsed by hand and checked against its argument; a mismatch, an unknown conversion
 * or a missing argument prints "<?>" instead of reading memory wrongly. Numbers go through
 * snprintf with a rebuilt narrow directive, while characters and text are padded here. One index
 * runs through the arguments, and "*" widths and precisions take theirs from the same sequence.
 */
#include "QuilloPAx/Main/util/LogFormat.h"

#include <cstdio>
#include <cwchar>

namespace Util::logfmt {

namespace {

const wchar_t kBad[] = L"<?>";

void AppendNarrow(std::wstring& out, const char* text) {
    // The step through unsigned char keeps bytes from 0x80 up from turning into negative values.
    for (; *text; ++text) out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
}

void AppendPadded(std::wstring& out, std::wstring_view text, bool left, int width) {
    const int pad = width > static_cast<int>(text.size()) ? width - static_cast<int>(text.size()) : 0;
    if (!left) out.append(static_cast<size_t>(pad), L' ');
    out.append(text);
    if (left) out.append(static_cast<size_t>(pad), L' ');
}

}  // namespace

std::wstring Format(const wchar_t* format, const Arg* args, size_t count, size_t maxLength) {
    std::wstring out;
    if (format == nullptr) return out;
    size_t next = 0;
    const wchar_t* p = format;
    // The limit is tested only between steps, so one directive can overshoot it; the resize at the
    // end cuts the excess.
    while (*p != 0 && out.size() < maxLength) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        ++p;
        if (*p == L'%') {
            out += L'%';
            ++p;
            continue;
        }
        std::string directive = "%";
        bool left = false;
        while (*p == L'-' || *p == L'+' || *p == L' ' || *p == L'#' || *p == L'0') {
            // The minus is remembered separately, because the padding of characters and text does
            // not use the rebuilt directive.
            left = left || *p == L'-';
            directive += static_cast<char>(*p++);
        }
        int width = -1;
        bool bad = false;
        // Takes the next argument as a width or precision. One that is not an integer is still
        // used up and marks the directive as bad, so the value after it is skipped too and later
        // directives keep their own arguments.
        auto takeStar = [&]() {
            if (next < count && args[next].kind == Arg::kSigned) return static_cast<int>(args[next++].i);
            if (next < count && args[next].kind == Arg::kUnsigned) return static_cast<int>(args[next++].u);
            if (next < count) ++next;
            bad = true;
            return 0;
        };
        if (*p == L'*') {
            ++p;
            width = takeStar();
            // As in printf, a negative width from "*" means left alignment: -5 becomes width 5
            // with a minus flag.
            if (width < 0) {
                left = true;
                directive += '-';
                width = -width;
            }
        } else {
            for (width = 0; *p >= L'0' && *p <= L'9'; ++p) width = width * 10 + (*p - L'0');
            if (width > 4096) width = 4096;
        }
        if (width > 4096) width = 4096;
        if (width > 0) directive += std::to_string(width);
        // -1 stands for no precision; a negative one from "*" counts as none too, while a "."
        // without digits means 0.
        int precision = -1;
        if (*p == L'.') {
            ++p;
            if (*p == L'*') {
                ++p;
                precision = takeStar();
            } else {
                for (precision = 0; *p >= L'0' && *p <= L'9'; ++p) precision = precision * 10 + (*p - L'0');
            }
            if (precision > 4096) precision = 4096;
            if (precision >= 0) directive += "." + std::to_string(precision);
        }
        // Length modifiers do not matter: every argument arrives widened.
        while (*p == L'h' || *p == L'l' || *p == L'L' || *p == L'z' || *p == L'j' || *p == L't' || *p == L'q') ++p;
        // Skips the Microsoft size prefixes I, I64 and I32, so "%I64d" is handled like "%d".
        if (*p == L'I') {
            ++p;
            if ((p[0] == L'6' && p[1] == L'4') || (p[0] == L'3' && p[1] == L'2')) p += 2;
        }
        const wchar_t conv = *p;
        // A format that ends inside a directive drops that unfinished part.
        if (conv == 0) break;
        ++p;
        const Arg* arg = next < count ? &args[next] : nullptr;
        // Counts the argument as used even if its kind turns out wrong, so that one mismatch does
        // not shift the rest.
        ++next;
        if (bad || arg == nullptr) {
            out += kBad;
            continue;
        }
        // Has room for the widest padding of 4096 characters; snprintf cuts longer output at the
        // end of the buffer.
        char buffer[4200 + 64];
        switch (conv) {
        case L'd':
        case L'i':
        case L'u':
        case L'x':
        case L'X':
        case L'o':
            if (arg->kind == Arg::kSigned || arg->kind == Arg::kUnsigned) {
                // The value is passed as long long, so the modifier must be "ll" whatever the
                // format said: "%-5hd" is rebuilt as "%-5lld". A signed -1 under "%x" therefore
                // prints sixteen f digits.
                const std::string full = directive + "ll" + static_cast<char>(conv);
                const bool asSigned = conv == L'd' || conv == L'i';
                if (arg->kind == Arg::kSigned) {
                    if (asSigned) {
                        std::snprintf(buffer, sizeof buffer, full.c_str(), arg->i);
                    } else {
                        std::snprintf(buffer, sizeof buffer, full.c_str(), static_cast<unsigned long long>(arg->i));
                    }
                } else {
                    if (asSigned) {
                        std::snprintf(buffer, sizeof buffer, full.c_str(), static_cast<long long>(arg->u));
                    } else {
                        std::snprintf(buffer, sizeof buffer, full.c_str(), arg->u);
                    }
                }
                AppendNarrow(out, buffer);
            } else {
                out += kBad;
            }
            break;
        case L'c':
        case L'C':
            if (arg->kind == Arg::kSigned || arg->kind == Arg::kUnsigned) {
                const auto c = static_cast<wchar_t>(arg->kind == Arg::kSigned ? arg->i : static_cast<long long>(arg->u));
                AppendPadded(out, std::wstring_view(&c, 1), left, width);
            } else {
                out += kBad;
            }
            break;
        case L's':
        case L'S':
            if (arg->kind == Arg::kWideText) {
                std::wstring_view text = arg->nullText ? std::wstring_view(L"(null)") : arg->text;
                // Precision cuts the text before padding, and the null marker as well: "%5.3s" of
                // "abcdef" gives two blanks and "abc".
                if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text = text.substr(0, precision);
                AppendPadded(out, text, left, width);
            } else {
                out += kBad;
            }
            break;
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            if (arg->kind == Arg::kFloat) {
                const std::string full = directive + static_cast<char>(conv);
                std::snprintf(buffer, sizeof buffer, full.c_str(), arg->f);
                AppendNarrow(out, buffer);
            } else {
                out += kBad;
            }
            break;
        case L'p':
            if (arg->kind == Arg::kPointer) {
                // Flags, width and precision are not applied to pointers.
                std::snprintf(buffer, sizeof buffer, "%p", arg->p);
                AppendNarrow(out, buffer);
            } else {
                out += kBad;
            }
            break;
        // Unknown conversions end here, "%n" among them, so a format cannot make this function
        // write through an argument.
        default: out += kBad; break;
        }
    }
    if (out.size() > maxLength) out.resize(maxLength);
    return out;
}

}  // namespace Util::logfmt
