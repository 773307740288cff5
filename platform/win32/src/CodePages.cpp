// Code pages through iconv. The ANSI and OEM code pages are 936; wide text is wchar_t (UTF-32).
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Text.h"
#include "winbase.h"
#include "winnls.h"

namespace {

// Converts between code pages and wide text with iconv, behind the Win32 calls and the two string
// helpers at the end. Each conversion resolves the code page, tries a plain copy for pure ASCII,
// and otherwise borrows a converter from the pool and runs Convert into a temporary string. Only a
// result that fits is copied to the caller's buffer, and a buffer size of 0 asks for the length
// needed. The pool is shared by all threads under its own mutex, while a borrowed descriptor
// belongs to one call.
constexpr UINT kAnsiCodePage = 936;

// The symbolic pages all map to 936, including the thread's; real numbers pass through unchanged.
UINT ResolveCodePage(UINT codePage) {
    switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_MACCP:
    case CP_THREAD_ACP: return kAnsiCodePage;
    default: return codePage;
    }
}

// Code pages in which a text of ASCII characters reads as the same characters, byte for byte.
bool AsciiCompatible(UINT codePage) { return codePage == CP_UTF8 || codePage == kAnsiCodePage; }
bool IsAscii(unsigned char c) { return c < 0x80; }
bool IsAsciiUnit(wchar_t c) { return static_cast<uint32_t>(c) < 0x80; }

// Unlisted pages become "CP" plus the number, so 1252 gives "CP1252", and iconv_open decides
// whether it exists.
std::string IconvName(UINT codePage) {
    switch (codePage) {
    case 936: return "CP936";
    case CP_UTF8: return "UTF-8";
    case CP_UTF7: return "UTF-7";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 950: return "BIG5";
    case 20936: return "GB2312";
    case 54936: return "GB18030";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 154: return "PT154";
    case 708:
    case 28596: return "ISO-8859-6";
    case 858: return "IBM858";
    case 1361: return "JOHAB";
    case 10000: return "MACINTOSH";
    case 10007: return "MACCYRILLIC";
    case 10017: return "MACUKRAINIAN";
    case 10029: return "MAC-CENTRALEUROPE";
    case 10079: return "MAC-IS";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 20866: return "KOI8-R";
    case 20932:
    case 51932: return "EUC-JP";
    case 21866: return "KOI8-U";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28597: return "ISO-8859-7";
    case 28598:
    case 38598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 50220:
    case 50221:
    case 50222: return "ISO-2022-JP";
    case 50225: return "ISO-2022-KR";
    case 51936: return "EUC-CN";
    case 51949: return "EUC-KR";
    // Pages glibc has no converter for get a name iconv refuses, so they stay invalid.
    case 720:
    case 853:
    case 52936: return "none-" + std::to_string(codePage);
    default: return "CP" + std::to_string(codePage);
    }
}

// Naming the byte order keeps iconv from adding a byte order mark, and the units match a 4-byte
// little-endian wchar_t.
constexpr const char* kWide = "UTF-32LE";

// Converters are pooled: a descriptor serves one conversion at a time and goes back to the pool after it.
class ConverterPool {
public:
    // Reuses a free descriptor for this exact direction or opens one outside the lock. The result
    // may be the -1 of a failed iconv_open, which the caller must check.
    iconv_t Take(const std::string& to, const std::string& from) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto& list = m_free[{to, from}];
            if (!list.empty()) {
                iconv_t cd = list.back();
                list.pop_back();
                return cd;
            }
        }
        return iconv_open(to.c_str(), from.c_str());
    }
    void Give(const std::string& to, const std::string& from, iconv_t cd) {
        // Without the reset, the next borrower could start in a shifted state left by a page such
        // as ISO-2022-JP.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free[{to, from}].push_back(cd);
    }

private:
    std::mutex m_mutex;
    // Keyed by target, then source. Descriptors are never closed, so each list grows to the
    // largest number in use at once.
    std::map<std::pair<std::string, std::string>, std::vector<iconv_t>> m_free;
};

// Never destroyed: destructors of other statics convert text at exit (a profile saved by its owner's destructor).
ConverterPool& Pool() {
    static ConverterPool* pool = new ConverterPool;
    return *pool;
}

// A converter for the length of one call.
class Converter {
public:
    Converter(std::string to, std::string from)
        : m_to(std::move(to)), m_from(std::move(from)), m_cd(Pool().Take(m_to, m_from)) {}
    ~Converter() {
        // A failed open must not enter the pool, where a later Take would receive it.
        if (ok()) Pool().Give(m_to, m_from, m_cd);
    }
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    // These must stay declared before m_cd, because its initializer reads both and members are
    // initialized in declaration order.
    std::string m_to, m_from;
    iconv_t m_cd;
};

// Converts in to out; on an invalid or unmappable unit, either fails (strict) or calls replace and skips
// skipBytes of input. Answers false on failure.
bool Convert(iconv_t cd, const char* in, size_t inSize, std::string* out, bool strict, size_t skipBytes,
             const std::string& replacement, bool* replaced) {
    // Converted a piece at a time: a buffer for the whole text would be zeroed for nothing.
    std::vector<char> buffer(std::min<size_t>(inSize * 4 + 16, 64 * 1024));
    out->reserve(out->size() + inSize);
    char* src = const_cast<char*>(in);
    size_t left = inSize;
    while (left > 0) {
        char* dst = buffer.data();
        size_t room = buffer.size();
        // iconv advances src and left past what it consumed, so each pass resumes where the last
        // one stopped.
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        // Output is saved before the error check because iconv may have converted valid text
        // before it stopped.
        out->append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
        if (r != static_cast<size_t>(-1)) continue;
        // The piece buffer is full, which is no error: the next pass starts with an empty one.
        if (errno == E2BIG) continue;
        // Text converted so far remains in out, so callers must ignore it on failure.
        if (strict) return false;
        // EILSEQ or EINVAL (a truncated sequence at the end)
        const size_t skip = std::min(skipBytes, left);
        // Skipping one unit at a time can yield several replacements: UTF-8 input cut off after E2
        // 82 gives two, one for each byte.
        src += skip;
        left -= skip;
        out->append(replacement);
        if (replaced) *replaced = true;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

// The unit size sets both how the terminator is found and how much bad input is skipped.
size_t UnitBytes(UINT codePage) { return (codePage == 1200 || codePage == 1201) ? 2 : 1; }

}  // namespace

UINT GetACP() { return kAnsiCodePage; }
UINT GetOEMCP() { return kAnsiCodePage; }

BOOL IsValidCodePage(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP) return FALSE;
    // Opening a converter is the whole test; it bypasses the pool and is closed again at once.
    iconv_t cd = iconv_open(kWide, IconvName(codePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return FALSE;
    iconv_close(cd);
    return TRUE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wideSize) {
    // A length of -1 means zero-terminated text; 0 and other negative lengths are errors.
    if (!text || length == 0 || length < -1 || wideSize < 0 || (wideSize > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT cp = ResolveCodePage(codePage);
    // With -1 the terminator is converted and counted too, so "abc" gives 4.
    size_t inSize = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    if (length == -1 && UnitBytes(cp) == 2) {
        // A UTF-16 text ends at its first zero unit.
        inSize = 0;
        while (text[inSize] != 0 || text[inSize + 1] != 0) inSize += 2;
        inSize += 2;
    }
    // Each ASCII byte becomes exactly one wide character, so the input size is already the answer
    // and iconv is not needed.
    if (AsciiCompatible(cp) && std::all_of(text, text + inSize, [](char c) { return IsAscii(static_cast<unsigned char>(c)); })) {
        if (wideSize == 0) return static_cast<int>(inSize);
        if (inSize > static_cast<size_t>(wideSize)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::transform(text, text + inSize, wide, [](char c) { return static_cast<wchar_t>(c); });
        return static_cast<int>(inSize);
    }
    Converter cd(kWide, IconvName(cp));
    if (!cd.ok()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string bytes;
    const char32_t replacement = 0xFFFD;
    // Convert appends the replacement unconverted, so it has to be given as the raw bytes of a
    // UTF-32 unit.
    const std::string rep(reinterpret_cast<const char*>(&replacement), sizeof replacement);
    if (!Convert(cd.get(), text, inSize, &bytes, (flags & MB_ERR_INVALID_CHARS) != 0, UnitBytes(cp), rep, nullptr)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // Each code point is one wchar_t here, so characters beyond U+FFFF count as one, not as a
    // surrogate pair.
    const size_t count = bytes.size() / sizeof(wchar_t);
    if (wideSize == 0) return static_cast<int>(count);
    // The size is checked after the full conversion, so a buffer that is too small is left
    // untouched.
    if (count > static_cast<size_t>(wideSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(wide, bytes.data(), count * sizeof(wchar_t));
    return static_cast<int>(count);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int textSize,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!wide || length == 0 || length < -1 || textSize < 0 || (textSize > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT cp = ResolveCodePage(codePage);
    // As in Win32, UTF-8 accepts neither a default character nor a request to report its use.
    if (cp == CP_UTF8 && (defaultChar || usedDefaultChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t count = length == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(length);
    if (AsciiCompatible(cp) && std::all_of(wide, wide + count, IsAsciiUnit)) {
        if (usedDefaultChar) *usedDefaultChar = FALSE;
        if (textSize == 0) return static_cast<int>(count);
        if (count > static_cast<size_t>(textSize)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::transform(wide, wide + count, text, [](wchar_t c) { return static_cast<char>(c); });
        return static_cast<int>(count);
    }
    Converter cd(IconvName(cp), kWide);
    if (!cd.ok()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out;
    bool replaced = false;
    // The default character is appended as given, so its bytes must already be in the target code
    // page.
    std::string rep = defaultChar ? std::string(defaultChar) : std::string("?");
    if (cp == CP_UTF8) rep = "\xEF\xBF\xBD";
    // UTF-8 and UTF-16 targets use U+FFFD in their own byte order, and for UTF-16 this overrides
    // the caller's default character.
    if (UnitBytes(cp) == 2) rep = cp == 1200 ? std::string("\xFD\xFF", 2) : std::string("\xFF\xFD", 2);
    // One bad wide character is 4 bytes of input, so it is skipped whole and replaced once.
    if (!Convert(cd.get(), reinterpret_cast<const char*>(wide), count * sizeof(wchar_t), &out,
                 (flags & WC_ERR_INVALID_CHARS) != 0, sizeof(wchar_t), rep, &replaced)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // This is set before the size checks, so a length query or a buffer that is too small reports
    // it as well.
    if (usedDefaultChar) *usedDefaultChar = replaced ? TRUE : FALSE;
    if (textSize == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(textSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(text, out.data(), out.size());
    return static_cast<int>(out.size());
}

namespace qwin32::detail {

// The first call measures and the second fills. The explicit length keeps embedded zeros and adds
// no terminator; invalid bytes become U+FFFD.
std::wstring AnsiToWide(const std::string& text) {
    // An empty string has to return early, because a length of 0 is rejected as an invalid
    // parameter.
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Works in the same two passes; characters that code page 936 lacks become "?", and a failed
// measurement gives an empty string.
std::string WideToAnsi(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace qwin32::detail
