// Settings files: "[section]" lines, each followed by its "key=value" lines, in the ANSI code page. Names match
// without case. A read takes the whole file (at most 1 MiB) each time; a write rewrites it through a private
// temporary file renamed over it, so a reader never sees half a file and a crash leaves the old one whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Handles.h"
#include "Text.h"
#include "qwin32ansi.h"
#include "winbase.h"

namespace qwin32::detail {
namespace {

constexpr size_t kMaxProfileBytes = 1u << 20;

// Writes of this process are made one at a time, so that two threads changing different keys both keep theirs.
std::mutex& ProfileMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::wstring NameKey(const std::string& ansi) { return UpperKey(AnsiToWide(Trim(ansi))); }

bool HasLineBreak(LPCSTR text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

// The file's lines without their line ends. Answers ERROR_SUCCESS, ERROR_FILE_TOO_LARGE or the file's error.
DWORD ReadLines(const std::string& path, std::vector<std::string>& lines) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    std::string text;
    char chunk[16384];
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = ErrorFromErrno(errno);
            break;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
        if (text.size() > kMaxProfileBytes) {
            error = ERROR_FILE_TOO_LARGE;
            break;
        }
    }
    ::close(fd);
    if (error != ERROR_SUCCESS) return error;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

std::optional<std::string> SectionName(const std::string& line) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
    const size_t close = trimmed.find(']');
    return trimmed.substr(1, (close == std::string::npos ? trimmed.size() : close) - 1);
}

// Where a section lies among the lines: its header, and the line after its last line.
struct Span {
    size_t header = 0;
    size_t end = 0;
};

std::optional<Span> FindSection(const std::vector<std::string>& lines, const std::wstring& section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        if (!name || NameKey(*name) != section) continue;
        size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end])) ++end;
        return Span{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<std::string>& lines, const Span& span, const std::wstring& key) {
    for (size_t i = span.header + 1; i < span.end; ++i) {
        const size_t equals = lines[i].find('=');
        if (equals != std::string::npos && NameKey(lines[i].substr(0, equals)) == key) return i;
    }
    return std::nullopt;
}

// The value of section/key in file, when the file is readable and holds it.
std::optional<std::string> ReadValue(LPCSTR section, LPCSTR key, LPCSTR file) {
    if (!section || !key || !file) return std::nullopt;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(ProfileMutex());
        if (ReadLines(ToPath(AnsiArg(file)), lines) != ERROR_SUCCESS) return std::nullopt;
    }
    const auto span = FindSection(lines, NameKey(section));
    if (!span) return std::nullopt;
    const auto line = FindKey(lines, *span, NameKey(key));
    if (!line) return std::nullopt;
    return Trim(lines[*line].substr(lines[*line].find('=') + 1));
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Replaces the file by text: a 0600 temporary file beside it, renamed over it once written whole. A crash leaves
// the old file or the new one. It is not flushed to the disk first, as Windows does not flush it either: waiting
// for the disk would stall the UI thread that saves.
BOOL ReplaceFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        return Fail(ErrorFromErrno(error));
    }
    return TRUE;
}

}  // namespace
}  // namespace qwin32::detail

using namespace qwin32::detail;

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file) {
    const auto value = ReadValue(section, key, file);
    if (!value) return static_cast<UINT>(defaultValue);
    // A decimal or 0x-prefixed hexadecimal number, read up to its first other character; none at all reads as 0.
    const char* p = value->c_str();
    const bool negative = *p == '-';
    if (negative) ++p;
    UINT base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    UINT result = 0;
    for (;; ++p) {
        UINT digit;
        if (*p >= '0' && *p <= '9') digit = static_cast<UINT>(*p - '0');
        else if (base == 16 && *p >= 'a' && *p <= 'f') digit = static_cast<UINT>(*p - 'a' + 10);
        else if (base == 16 && *p >= 'A' && *p <= 'F') digit = static_cast<UINT>(*p - 'A' + 10);
        else break;
        result = result * base + digit;
    }
    return negative ? 0u - result : result;
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR file) {
    if (!buffer || size == 0) return 0;
    if (!section || !key || !file) {
        buffer[0] = '\0';
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text;
    if (const auto value = ReadValue(section, key, file)) {
        text = *value;
    } else if (defaultValue) {
        text = defaultValue;
        text.erase(text.find_last_not_of(' ') + 1);
    }
    const DWORD length = text.size() < size ? static_cast<DWORD>(text.size()) : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    SetLastError(length < text.size() ? ERROR_MORE_DATA : ERROR_SUCCESS);
    return length;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!section || !file || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return Fail(ERROR_INVALID_PARAMETER);
    const std::string path = ToPath(AnsiArg(file));
    std::lock_guard<std::mutex> lock(ProfileMutex());
    std::vector<std::string> lines;
    const DWORD read = ReadLines(path, lines);
    if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND) return Fail(read);

    const auto span = FindSection(lines, NameKey(section));
    if (!key) {
        if (!span) return TRUE;
        lines.erase(lines.begin() + static_cast<long>(span->header), lines.begin() + static_cast<long>(span->end));
    } else {
        const auto line = span ? FindKey(lines, *span, NameKey(key)) : std::nullopt;
        const std::string entry = value ? std::string(key) + "=" + value : std::string();
        if (!value) {
            if (!line) return TRUE;
            lines.erase(lines.begin() + static_cast<long>(*line));
        } else if (line) {
            lines[*line] = entry;
        } else if (span) {
            // After the section's last entry, ahead of the blank lines that part it from the next one.
            size_t at = span->end;
            while (at > span->header + 1 && Trim(lines[at - 1]).empty()) --at;
            lines.insert(lines.begin() + static_cast<long>(at), entry);
        } else {
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(entry);
        }
    }
    size_t size = 0;
    for (const auto& line : lines) size += line.size() + 2;
    if (size > kMaxProfileBytes) return Fail(ERROR_FILE_TOO_LARGE);
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) text.append(line).append("\r\n");
    return ReplaceFile(path, text);
}
