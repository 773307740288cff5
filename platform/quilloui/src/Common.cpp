/*
 * Shared helpers for the quilloui namespace: logging, string conversion through QString, path
 * resolution, number and colour parsing, and bounded file reads. Parsers return an empty optional
 * on malformed input, while the file reader returns false and fills in a reason. Log lines go to a
 * replaceable sink, which is the only state kept between calls and is guarded by one mutex.
 */
#include "Common.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <QString>

#include "qquilloui.h"

namespace quilloui {
namespace {

std::mutex g_logLock;
std::function<void(const std::string&)> g_logSink;

// Folds case for ASCII only; bytes of 0x80 and above, such as those in UTF-8 sequences, must match
// exactly.
bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x < 0x80 && y < 0x80) {
            if (std::tolower(x) != std::tolower(y)) return false;
        } else if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace

void Log(const std::string& line) {
    // The sink is copied under the lock but called after its release, so a sink may itself call
    // Log or SetLogSink without deadlocking. It can also run on several threads at once, or just
    // after being replaced.
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        sink = g_logSink;
    }
    if (sink)
        sink(line);
    else
        std::fprintf(stderr, "quilloui: %s\n", line.c_str());
}

std::string Narrow(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }

std::wstring Widen(const std::string& text) { return QString::fromStdString(text).toStdWString(); }

// Walks the path one component at a time from the root or the base, accepting both slash kinds. A
// component that doesn't exist as spelled is replaced by a directory entry differing only in ASCII
// case. If none matches, the spelling is kept, so the result may name a file that doesn't exist.
std::string ResolvePath(const std::wstring& base, const std::wstring& path) {
    namespace fs = std::filesystem;
    auto split = [](const std::wstring& text, std::vector<std::string>* parts) {
        std::wstring part;
        // The added slash flushes the last component; empty ones from doubled separators are
        // dropped.
        for (wchar_t c : text + L"/") {
            if (c == L'/' || c == L'\\') {
                if (!part.empty()) parts->push_back(Narrow(part));
                part.clear();
            } else {
                part += c;
            }
        }
    };
    std::vector<std::string> parts;
    const bool absolute = !path.empty() && path[0] == L'/';
    fs::path built = "/";
    if (!absolute) {
        std::vector<std::string> baseParts;
        split(base, &baseParts);
        const bool baseAbsolute = !base.empty() && base[0] == L'/';
        built = baseAbsolute ? fs::path("/") : fs::path(".");
        parts = baseParts;
    }
    split(path, &parts);
    for (const std::string& part : parts) {
        fs::path exact = built / part;
        std::error_code error;
        if (!fs::exists(exact, error) && fs::is_directory(built, error)) {
            for (const auto& entry : fs::directory_iterator(built, error)) {
                if (SameNoCase(entry.path().filename().string(), part)) {
                    exact = entry.path();
                    break;
                }
            }
        }
        built = exact;
    }
    return built.lexically_normal().string();
}

std::optional<COLORREF> ParseColor(const std::wstring& text) {
    if (text.size() != 7 || text[0] != L'#') return std::nullopt;
    unsigned value = 0;
    for (size_t i = 1; i < 7; ++i) {
        wchar_t c = text[i];
        int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'a' && c <= L'f' ? c - L'a' + 10
                  : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        // Each digit shifts in four bits, so "#1A2B3C" gives 0x1A2B3C, split below into 0x1A, 0x2B
        // and 0x3C.
        value = value * 16 + digit;
    }
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// Accepts decimal or 0x-prefixed hex with an optional sign, from -0x80000000 to 0xFFFFFFFF:
// "-0x10" gives -16, while "-" and "0x" are rejected for having no digits.
std::optional<long long> ParseNumber(const std::wstring& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    int radix = 10;
    if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
        radix = 16;
        i += 2;
    }
    if (i >= text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        wchar_t c = text[i];
        int digit = c >= L'0' && c <= L'9' ? c - L'0'
                  : radix == 16 && c >= L'a' && c <= L'f' ? c - L'a' + 10
                  : radix == 16 && c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * radix + digit;
        // Checking after every digit keeps long input from overflowing value.
        if (value > 0xFFFFFFFFLL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < -0x80000000LL) return std::nullopt;
    return value;
}

bool ReadSmallFile(const std::string& path, std::string* bytes, std::string* reason) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        *reason = "cannot open the file";
        return false;
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFileBytes) {
        *reason = error ? "cannot read the file" : "file larger than 1 MiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // The size limit is checked before this allocation. If the read then falls short, bytes has
    // already been overwritten.
    bytes->assign(size, '\0');
    if (!in.read(bytes->data(), static_cast<std::streamsize>(size))) {
        *reason = "cannot read the file";
        return false;
    }
    return true;
}

}  // namespace quilloui

namespace qquilloui {
// Passing an empty function sends log lines back to stderr.
void SetLogSink(std::function<void(const std::string& line)> sink) {
    std::lock_guard<std::mutex> lock(quilloui::g_logLock);
    quilloui::g_logSink = std::move(sink);
}
}  // namespace qquilloui
