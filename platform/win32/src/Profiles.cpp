// Settings files: "[section]" lines, each followed by its "key=value" lines, in the ANSI code page. Names match
// without case. A read takes the whole file (at most 1 MiB) each time; a write rewrites it through a private
// temporary file renamed over it, so a reader never sees half a file and a crash leaves the old one whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

std::string_view Trim(std::string_view text) {
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::wstring NameKey(std::string_view ansi) { return UpperKey(AnsiToWide(std::string(Trim(ansi)))); }

bool HasLineBreak(LPCSTR text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

// A file as read, and views of its lines without their line ends: a value is never copied to be looked at or
// kept (a note's text may be hundreds of KiB).
struct ProfileLines {
    std::string text;
    std::vector<std::string_view> lines;
};

// Answers ERROR_SUCCESS, ERROR_FILE_TOO_LARGE or the file's error.
DWORD ReadLines(const std::string& path, ProfileLines& file) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    // Read in one piece where the size is known: a file may hold a value of hundreds of KiB (a note). One byte
    // more than its size sees a file that grew meanwhile.
    struct stat info {};
    const size_t expected = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    std::string& text = file.text;
    text.assign(std::min(expected, kMaxProfileBytes) + 1, '\0');
    size_t got = 0;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        if (got == text.size()) {
            if (got > kMaxProfileBytes) {
                error = ERROR_FILE_TOO_LARGE;
                break;
            }
            text.resize(std::min(std::max<size_t>(got * 2, 16384), kMaxProfileBytes + 1));
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = ErrorFromErrno(errno);
            break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    ::close(fd);
    if (error != ERROR_SUCCESS) return error;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        file.lines.push_back(std::string_view(text).substr(start, stop - start));
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

std::optional<std::string_view> SectionName(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
    const size_t close = trimmed.find(']');
    return trimmed.substr(1, (close == std::string_view::npos ? trimmed.size() : close) - 1);
}

// Where a section lies among the lines: its header, and the line after its last line.
struct Span {
    size_t header = 0;
    size_t end = 0;
};

std::optional<Span> FindSection(const std::vector<std::string_view>& lines, const std::wstring& section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        if (!name || NameKey(*name) != section) continue;
        size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end])) ++end;
        return Span{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<std::string_view>& lines, const Span& span, const std::wstring& key) {
    for (size_t i = span.header + 1; i < span.end; ++i) {
        const size_t equals = lines[i].find('=');
        if (equals != std::string_view::npos && NameKey(lines[i].substr(0, equals)) == key) return i;
    }
    return std::nullopt;
}

// The value of section/key in file, when the file is readable and holds it.
std::optional<std::string> ReadValue(LPCSTR section, LPCSTR key, LPCSTR file) {
    if (!section || !key || !file) return std::nullopt;
    ProfileLines read;
    {
        std::lock_guard<std::mutex> lock(ProfileMutex());
        if (ReadLines(ToPath(AnsiArg(file)), read) != ERROR_SUCCESS) return std::nullopt;
    }
    const auto& lines = read.lines;
    const auto span = FindSection(lines, NameKey(section));
    if (!span) return std::nullopt;
    const auto line = FindKey(lines, *span, NameKey(key));
    if (!line) return std::nullopt;
    return std::string(Trim(lines[*line].substr(lines[*line].find('=') + 1)));
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Replaces the file by the pieces, written in order: a 0600 temporary file beside it, renamed over it once written
// whole. A crash leaves the old file or the new one. It is not flushed to the disk first, as Windows does not flush
// it either: waiting for the disk would stall the UI thread that saves.
BOOL ReplaceFile(const std::string& path, std::vector<std::string_view> pieces) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    int error = 0;
    for (size_t next = 0; next < pieces.size();) {
        iovec vector[64];
        int count = 0;
        for (size_t i = next; i < pieces.size() && count < 64; ++i)
            vector[count++] = iovec{const_cast<char*>(pieces[i].data()), pieces[i].size()};
        const ssize_t n = ::writev(fd, vector, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        // Drop what was written, also when the write stopped within a piece.
        size_t written = static_cast<size_t>(n);
        while (next < pieces.size() && written >= pieces[next].size()) written -= pieces[next++].size();
        if (next < pieces.size()) pieces[next].remove_prefix(written);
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
    ProfileLines read;
    const DWORD status = ReadLines(path, read);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return Fail(status);
    auto& lines = read.lines;

    // The new entry is written where this view stands among the old lines: it is never built apart.
    static const char kEntryMark = 0;
    const std::string_view entry(&kEntryMark, 0);
    std::string header;  // a new section's, viewed by its line
    const auto span = FindSection(lines, NameKey(section));
    if (!key) {
        if (!span) return TRUE;
        lines.erase(lines.begin() + static_cast<long>(span->header), lines.begin() + static_cast<long>(span->end));
    } else {
        const auto line = span ? FindKey(lines, *span, NameKey(key)) : std::nullopt;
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
            header.append("[").append(section).append("]");
            lines.push_back(header);
            lines.push_back(entry);
        }
    }
    const auto isEntry = [&](std::string_view line) { return line.data() == entry.data(); };
    const size_t entrySize = key && value ? std::strlen(key) + 1 + std::strlen(value) : 0;
    size_t size = 0;
    for (const auto line : lines) size += (isEntry(line) ? entrySize : line.size()) + 2;
    if (size > kMaxProfileBytes) return Fail(ERROR_FILE_TOO_LARGE);
    // The new file is written from views of the old one and of the new value, never joined in memory.
    std::vector<std::string_view> pieces;
    pieces.reserve(lines.size() * 2 + 2);
    for (const auto line : lines) {
        if (isEntry(line)) {
            pieces.push_back(key);
            pieces.push_back("=");
            pieces.push_back(value);
        } else {
            pieces.push_back(line);
        }
        pieces.push_back("\r\n");
    }
    return ReplaceFile(path, std::move(pieces));
}
