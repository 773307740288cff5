/*
 * Writes time-stamped log lines as UTF-16LE into numbered HTML or text files, moving to the next
 * number at a size limit and reusing the numbers in a ring. CZQLog is the process-wide entry: it
 * masks and shortens a message, takes the time, then calls its one LogWriter under a timed mutex.
 * LogWriter takes no lock itself, so its callers must serialise their calls. The crash path uses
 * the file already open and the writer's own buffers, and gives up when it cannot get the lock.
 * Starting a run deletes the files of the oldest runs.
 */
#include "QuilloPAx/Main/util/ZQLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <vector>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostSettings.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "pcutil/LogRedact.h"

namespace Util {

namespace {

// These pieces must stay plain ASCII, because WriteAsciiAsUtf16 widens them byte by byte. The body
// is left open since lines are appended after it.
const char* const kHead[] = {
    "<html><head><meta http-equiv=\"Content-Language\" content=\"zh-cn\">",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
    "<title>LogPages</title></head><body>",
};
// The fourth piece of the head holds the font name 宋体.
const char16_t kHeadFont[] = u"<p><font face=\"\u5B8B\u4F53\" size=\"2\">";

struct LevelLook {
    const char* name;
    const char* colour;
};

// The names are all nine characters wide, so the text after them lines up from line to line. An
// unknown level still gets a look and is not dropped here.
LevelLook Look(int level) {
    switch (level) {
    case kLogDebug: return {"[ debug ]", "#ffffff"};
    case kLogTrace: return {"[ trace ]", "#efefef"};
    case kLogMessage: return {"[message]", "#ccff00"};
    case kLogWarning: return {"[warning]", "#ffdd00"};
    case kLogError: return {"[ error ]", "#ee5500"};
    default: return {"[ undef ]", "#ffffff"};
    }
}

// Repeats after short writes and interrupted calls until everything is out. It allocates nothing,
// which the crash path depends on.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Puts the low byte first whatever the host's byte order, to match the FF FE mark. The buffer size
// is even and two bytes go in per round, so the fill level meets the full mark exactly.
bool WriteUtf16(int fd, const char16_t* text, size_t units) {
    unsigned char buffer[512];
    size_t used = 0;
    for (size_t i = 0; i < units; ++i) {
        buffer[used++] = static_cast<unsigned char>(text[i] & 0xFF);
        buffer[used++] = static_cast<unsigned char>(text[i] >> 8);
        if (used == sizeof buffer) {
            if (!WriteAll(fd, buffer, used)) return false;
            used = 0;
        }
    }
    return used == 0 || WriteAll(fd, buffer, used);
}

bool WriteAsciiAsUtf16(int fd, const char* text) {
    char16_t buffer[256];
    size_t n = 0;
    for (; *text; ++text) {
        buffer[n++] = static_cast<unsigned char>(*text);
        if (n == 256) {
            if (!WriteUtf16(fd, buffer, n)) return false;
            n = 0;
        }
    }
    // Writes what is left; with nothing left it succeeds without a system call.
    return WriteUtf16(fd, buffer, n);
}

// An empty name becomes SoapLog and an empty folder gives a relative path. The joined path is cut
// at 511 characters, before the file number and extension are added.
std::wstring FolderJoin(const std::wstring& folder, const std::wstring& name) {
    const std::wstring n = name.empty() ? std::wstring(L"SoapLog") : name;
    std::wstring path = folder.empty() ? n : folder + L"/" + n;
    if (path.size() > 511) path.resize(511);
    return path;
}

// "Ax_<stamp>_<n>.html" or ".txt": the run's name part, or empty when the name is not a log file's.
std::string RunOf(const std::string& name) {
    // PruneRuns deletes files by this answer, so a name must match in every part. "Ax_run_12.html"
    // gives "Ax_run". "Ax_5.html" is refused because its last underscore belongs to the prefix,
    // and "Ax_run_x.txt" because x is not a number.
    if (name.compare(0, 3, "Ax_") != 0) return std::string();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::string();
    const std::string ext = name.substr(dot);
    if (ext != ".html" && ext != ".txt") return std::string();
    const size_t underscore = name.rfind('_', dot);
    if (underscore == std::string::npos || underscore < 3 || underscore + 1 == dot) return std::string();
    for (size_t i = underscore + 1; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::string();
    }
    return name.substr(0, underscore);
}

// Local fields of a UTC time with a fixed offset, computed without the time-zone lock.
LocalStamp StampWithOffset(HostTimePoint when, long offsetSeconds) {
    LocalStamp stamp;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    long long seconds = ms / 1000 + offsetSeconds;
    stamp.milliseconds = static_cast<int>(ms % 1000);
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds toward zero, so a negative remainder is moved into the day before. Second 0
    // with an offset of -3600 gives rest 82800 and day -1, which is 23:00.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    stamp.fields.tm_hour = static_cast<int>(rest / 3600);
    stamp.fields.tm_min = static_cast<int>(rest % 3600 / 60);
    stamp.fields.tm_sec = static_cast<int>(rest % 60);
    // Shifts the count to start at 1 March of year 0. With years that begin in March the leap day
    // comes last, and each 400-year era has exactly 146097 days.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // Year within the era, corrected for leap days. Day 0 of the Unix epoch becomes 719468: era 4,
    // doe 135080, yoe 369, doy 306, mp 10, and so day 1 of month 1 in 1970.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // From March on, each run of five months has 153 days, so this linear formula gives the month
    // without a table; mp 0 is March.
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    // January and February end the March-based year, so they belong to the next calendar year.
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    stamp.fields.tm_year = static_cast<int>(y - 1900);
    stamp.fields.tm_mon = static_cast<int>(m - 1);
    stamp.fields.tm_mday = static_cast<int>(d);
    return stamp;
}

// Seconds east of UTC, stored when the log is created. WriteFromCrash uses it so as not to ask the
// time-zone code; a later change of offset is not followed.
long g_crashOffset = 0;

}  // namespace

// Opens no file; that happens at the first Write. PruneRuns can therefore run before the new run
// has a file.
LogWriter::LogWriter(const std::wstring& folder, const std::wstring& namePart, Options options)
    : m_folder(folder), m_namePart(namePart), m_options(options) {
    if (m_namePart.size() > 511) m_namePart.resize(511);
    m_basePath = FolderJoin(folder, m_namePart);
}

LogWriter::~LogWriter() { CloseFile(); }

void LogWriter::CloseFile() {
    if (m_fd >= 0) ::close(m_fd);
    // Marks the file as closed, so a second call does nothing and OpenLogFile opens again.
    m_fd = -1;
}

// Opens the file for the current index if none is open. With restart an existing file of that name
// is deleted first, as rotation needs; otherwise it is continued.
bool LogWriter::OpenLogFile(bool restart) {
    if (m_fd >= 0) return true;
    m_currentFile = m_basePath + L"_" + std::to_wstring(m_index + 1) + (m_options.html ? L".html" : L".txt");
    const std::string path = ToFsPath(m_currentFile);
    bool writeMark = true;
    bool writeHead = m_options.html;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (restart) {
            ::unlink(path.c_str());
        } else if (st.st_size > 100) {
            writeMark = false;
            writeHead = false;
        } else if (st.st_size >= 3) {
            writeMark = false;
        }
    }
    // With O_APPEND each write goes to the end of the file, also when an existing log is
    // continued. The mode lets only the owner read a new log.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0) return false;
    // The mark must be the first bytes of the file, so it goes out ahead of the head.
    if (writeMark) {
        const unsigned char mark[] = {0xFF, 0xFE};
        WriteAll(m_fd, mark, 2);
    }
    if (writeHead) {
        for (const char* piece : kHead) WriteAsciiAsUtf16(m_fd, piece);
        // Minus one leaves out the terminating zero of the literal.
        WriteUtf16(m_fd, kHeadFont, sizeof kHeadFont / sizeof kHeadFont[0] - 1);
    }
    return true;
}

// Formats one line into out and returns its length in units, without a terminator. It uses only
// the stack and the caller's buffer, because WriteNoAlloc calls it during a crash. out must have
// room for kMaxText units.
size_t LogWriter::BuildLine(int level, std::wstring_view message, unsigned long threadId, const LocalStamp& when,
                            char16_t* out) {
    size_t n = 0;
    const size_t cap = LogWriter::kMaxText;
    auto ascii = [&](const char* text) {
        for (; *text && n < cap; ++text) out[n++] = static_cast<unsigned char>(*text);
    };
    // Digits come out lowest first, are padded with zeros and then copied backwards: 7 with two
    // digits is stored as "70" and written as "07".
    auto number = [&](unsigned long long value, int digits) {
        char buffer[24];
        int len = 0;
        do {
            buffer[len++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (len < digits) buffer[len++] = '0';
        while (len > 0 && n < cap) out[n++] = static_cast<char16_t>(buffer[--len]);
    };
    auto stamp = [&]() {
        number(static_cast<unsigned long long>(when.fields.tm_year + 1900), 4);
        ascii("-");
        number(static_cast<unsigned long long>(when.fields.tm_mon + 1), 2);
        ascii("-");
        number(static_cast<unsigned long long>(when.fields.tm_mday), 2);
        ascii(" ");
        number(static_cast<unsigned long long>(when.fields.tm_hour), 2);
        ascii(":");
        number(static_cast<unsigned long long>(when.fields.tm_min), 2);
        ascii(":");
        number(static_cast<unsigned long long>(when.fields.tm_sec), 2);
        ascii(":");
        number(static_cast<unsigned long long>(when.milliseconds), 3);
    };
    const char* tail = m_options.html ? "<br></span></table>\r\n" : "]\r\n";
    // Space held back for the closing piece, so that cutting a long message does not leave the
    // line without its end.
    const size_t room = cap - std::strlen(tail);
    auto text = [&](bool escape) {
        for (size_t i = 0; i < message.size(); ++i) {
            const wchar_t c = message[i];
            const char* replacement = nullptr;
            // In HTML the message must not act as markup. A carriage return, alone or with a line
            // feed, becomes one <br>.
            if (escape) {
                if (c == L'<') replacement = "&lt;";
                else if (c == L'>') replacement = "&gt;";
                else if (c == L'&') replacement = "&amp;";
                else if (c == L'\r') {
                    replacement = "<br>";
                    if (i + 1 < message.size() && message[i + 1] == L'\n') ++i;
                }
            }
            if (replacement != nullptr) {
                // A replacement goes in whole or not at all, so a cut cannot leave half an entity
                // such as "&am". The rest of the message is dropped silently.
                if (n + std::strlen(replacement) > room) return;
                ascii(replacement);
                continue;
            }
            const auto cp = static_cast<char32_t>(c);
            if (cp > 0xFFFF && cp <= 0x10FFFF) {
                // Both halves of a surrogate pair must fit, or neither is written.
                if (n + 2 > room) return;
                out[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[n++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                if (n + 1 > room) return;
                out[n++] = cp > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(cp);
            }
        }
    };
    const LevelLook look = Look(level);
    if (m_options.html) {
        ascii("<table><span style=\"background-color: #C0C0C0\">");
        stamp();
        ascii("</span>  <span style=\"background-color: ");
        ascii(look.colour);
        ascii("\">");
        ascii(look.name);
        ascii("-[");
        number(threadId, 1);
        ascii("]-");
        text(true);
    } else {
        ascii("[");
        stamp();
        ascii("]-");
        ascii(look.name);
        ascii("-[");
        number(threadId, 1);
        ascii("]-[");
        text(false);
    }
    // Copied without a bounds test; this relies on the space kept back in room.
    for (const char* t = tail; *t; ++t) out[n++] = static_cast<unsigned char>(*t);
    return n;
}

// Converts through the member buffer so that nothing is allocated. m_bytes must hold two bytes for
// each unit passed in.
bool LogWriter::WriteUnits(const char16_t* units, size_t count) {
    unsigned char* bytes = m_bytes.data();
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
    }
    return WriteAll(m_fd, bytes, count * 2);
}

// Writes one or two messages, each as a full line, and returns 0, or -1 when the level or count is
// refused or the file fails. Both lines are built side by side in m_line, which must hold two
// lines of kMaxText units, and go out together.
int LogWriter::Write(int level, std::initializer_list<std::wstring_view> messages, unsigned long threadId,
                     const LocalStamp& when) {
    if (level < m_options.minimumLevel || messages.size() == 0 || messages.size() > 2) return -1;
    if (!OpenLogFile(false)) return -1;
    struct stat st;
    // The size is tested before writing, so a file may pass the limit by its last write.
    if (::fstat(m_fd, &st) == 0 && st.st_size >= m_options.sizeLimit) {
        CloseFile();
        // With a fileCount of 3 the index runs 0, 1, 2, 0 and the files are _1, _2, _3 and _1
        // again. Opening with restart deletes the old content of the reused number. fileCount must
        // not be zero.
        m_index = (m_index + 1) % m_options.fileCount;
        if (!OpenLogFile(true)) return -1;
    }
    size_t units = 0;
    for (std::wstring_view message : messages) units += BuildLine(level, message, threadId, when, m_line.data() + units);
    return WriteUnits(m_line.data(), units) ? 0 : -1;
}

// For the crash path: it neither opens nor rotates files, since both build path strings on the
// heap. If no file is open yet, the line is refused. message must be zero-terminated.
bool LogWriter::WriteNoAlloc(int level, const wchar_t* message, unsigned long threadId, const LocalStamp& when) {
    if (m_fd < 0 || level < m_options.minimumLevel) return false;
    const size_t units = BuildLine(level, std::wstring_view(message), threadId, when, m_line.data());
    return WriteUnits(m_line.data(), units);
}

// Moves logging to another path and takes the current file's content along as a copy; the old file
// stays where it was. An empty name keeps the present one, and an unchanged path does nothing.
void LogWriter::SetLogPath(const std::wstring& folder, const std::wstring& name) {
    if (!name.empty()) {
        m_namePart = name;
        if (m_namePart.size() > 511) m_namePart.resize(511);
    }
    const std::wstring base = FolderJoin(folder, m_namePart);
    if (base == m_basePath) return;
    m_folder = folder;
    m_basePath = base;
    CloseFile();
    // Copied now because OpenLogFile below overwrites m_currentFile. It is empty when nothing has
    // been logged yet, and then there is nothing to copy.
    const std::wstring oldFile = m_currentFile;
    const std::wstring newFile = m_basePath + L"_" + std::to_wstring(m_index + 1) + (m_options.html ? L".html" : L".txt");
    const int in = oldFile.empty() ? -1 : ::open(ToFsPath(oldFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (in >= 0) {
        const int out = ::open(ToFsPath(newFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            char buffer[65536];
            ssize_t n;
            while ((n = ::read(in, buffer, sizeof buffer)) > 0) {
                if (!WriteAll(out, buffer, static_cast<size_t>(n))) break;
            }
            ::close(out);
        }
        ::close(in);
    }
    // Continues the copy just made. Its size tells OpenLogFile that mark and head are already
    // there.
    OpenLogFile(false);
}

// Deletes the files of older runs so that keepRuns runs remain, the current one included. A run
// may have several numbered files, and they are kept or dropped together.
void LogWriter::PruneRuns(int keepRuns) const {
    const std::string folder = ToFsPath(m_folder);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string current = WideToUtf8(m_namePart);
    std::vector<std::pair<std::string, std::string>> files;  // run, file name
    std::set<std::string> runs;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string run = RunOf(name);
        if (run.empty()) continue;
        files.emplace_back(run, name);
        // The current run stays out of the set, so it can never be chosen for deletion.
        if (run != current) runs.insert(run);
    }
    ::closedir(dir);
    // Stamps sort in time order; the current run is one of the runs kept.
    std::vector<std::string> older(runs.rbegin(), runs.rend());
    // With keepRuns 3 two older runs stay: from D, C, B, A, newest first, B and A are dropped. A
    // value of 1 or less keeps just the current run.
    const size_t keepOthers = keepRuns > 1 ? static_cast<size_t>(keepRuns - 1) : 0;
    // The minimum keeps the start from passing the end when there are fewer runs than may be kept.
    std::set<std::string> drop(older.begin() + static_cast<long>(std::min(keepOthers, older.size())), older.end());
    for (const auto& [run, name] : files) {
        if (drop.count(run) != 0) ::unlink((folder + "/" + name).c_str());
    }
}

// Shortens a source path for the log by removing the repository root and any leading "./" or "../"
// steps: "../../QuilloPAx/Main/a.cpp" becomes "QuilloPAx/Main/a.cpp". Null gives an empty text.
std::wstring LogSourceFile(const char* file) {
    std::string path = file != nullptr ? file : "";
#ifdef QUILLO_REPO_ROOT
    const std::string root = QUILLO_REPO_ROOT;
    if (path.compare(0, root.size(), root) == 0) path = path.substr(root.size());
#endif
    // A build folder inside the repository names sources relative to itself ("../../QuilloPAx/...").
    while (path.compare(0, 3, "../") == 0 || path.compare(0, 2, "./") == 0) path = path.substr(path[0] == '.' && path[1] == '/' ? 2 : 3);
    return Utf8ToWide(path);
}

// Takes the qualified name out of a full signature: "int Util::CZQLog::Write(int, const T&)" is
// cut at the parameter list, then after the last space, giving "Util::CZQLog::Write". Parentheses
// and spaces inside template arguments are ignored by counting angle brackets.
std::wstring LogFunctionName(const char* prettyFunction) {
    const std::string text = prettyFunction != nullptr ? prettyFunction : "";
    int depth = 0;
    size_t open = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') ++depth;
        else if (c == '>' && depth > 0) --depth;
        else if (c == '(' && depth == 0) {
            // In "operator()(int)" the first pair of parentheses belongs to the name, so the scan
            // steps over it and stops at the second.
            if (i >= 8 && text.compare(i - 8, 8, "operator") == 0 && i + 1 < text.size() && text[i + 1] == ')') {
                ++i;
                continue;
            }
            open = i;
            break;
        }
    }
    const std::string head = text.substr(0, open);
    depth = 0;
    size_t start = 0;
    // Runs backwards, so here > opens a template argument list and < closes it. Without a space
    // outside such lists, as for a constructor, start stays 0 and the whole head is the name.
    for (size_t i = head.size(); i > 0; --i) {
        const char c = head[i - 1];
        if (c == '>') ++depth;
        else if (c == '<' && depth > 0) --depth;
        else if (c == ' ' && depth == 0) {
            start = i;
            break;
        }
    }
    return Utf8ToWide(head.substr(start));
}

CZQLog& CZQLog::Instance() {
    // Created at first use, with initialisation that C++ makes thread-safe. The object is not
    // destroyed at exit, so code that runs during shutdown can still log.
    static CZQLog* log = new CZQLog();
    return *log;
}

CZQLog::CZQLog() {
    const std::wstring folder = GetBaseDataFolder() + L"/AxLog";
    CreateDirectoryRecursive(folder);
    const HostTimePoint now = HostNow();
    const LocalStamp start = ToLocalStamp(now);
    g_crashOffset = start.fields.tm_gmtoff;
    // Zero-padded fields from year down to second make the names sort in time order, which
    // PruneRuns needs to find the oldest runs.
    wchar_t stamp[64];
    std::swprintf(stamp, 64, L"%04d%02d%02d %02d%02d%02d", start.fields.tm_year + 1900, start.fields.tm_mon + 1,
                  start.fields.tm_mday, start.fields.tm_hour, start.fields.tm_min, start.fields.tm_sec);
    m_writer = new LogWriter(folder, std::wstring(L"Ax_") + stamp, LogWriter::Options{});
    // Comes after the writer exists, because pruning compares against the writer's own name part
    // to spare this run.
    m_writer->PruneRuns(GetHostSettings().logRunsKept);
}

CZQLog::~CZQLog() { delete m_writer; }

// Levels below kLogMessage are refused before any work is done. The result is the writer's: 0 when
// written, otherwise -1.
int CZQLog::Write(int level, const std::wstring& message) {
    if (level < kLogMessage) return -1;
    std::wstring masked = pcutil::RedactCredentials(message);
    // Shortened after masking, since a credential cut in half might no longer be recognised.
    if (masked.size() > LogWriter::kMaxText) masked.resize(LogWriter::kMaxText);
    // Taken before waiting for the lock, so the line shows when the event happened. Under
    // contention, lines can therefore stand slightly out of time order.
    const LocalStamp when = ToLocalStamp(HostNow());
    std::lock_guard<std::timed_mutex> lock(m_mutex);
    return m_writer->Write(level, {masked}, GetCurrentThreadId(), when);
}

void CZQLog::WritePair(int level, const std::wstring& prefix, const std::wstring& message) {
    std::wstring masked = pcutil::RedactCredentials(message);
    if (masked.size() > LogWriter::kMaxText) masked.resize(LogWriter::kMaxText);
    const LocalStamp when = ToLocalStamp(HostNow());
    std::lock_guard<std::timed_mutex> lock(m_mutex);
    // Both lines go through one call under one lock, so no other thread's line can come between
    // the prefix and its message.
    m_writer->Write(level, {prefix, masked}, GetCurrentThreadId(), when);
}

void CZQLog::SetLogPath(const std::wstring& folder, const std::wstring& name) {
    std::lock_guard<std::timed_mutex> lock(m_mutex);
    m_writer->SetLogPath(folder, name);
}

bool CZQLog::WriteFromCrash(int level, const wchar_t* message) {
    // A thread stopped in the middle of a write may hold the lock for good. After one second the
    // line is given up so that crash handling can go on.
    if (!m_mutex.try_lock_for(std::chrono::seconds(1))) return false;
    const LocalStamp when = StampWithOffset(std::chrono::system_clock::now(), g_crashOffset);
    const bool written = m_writer->WriteNoAlloc(level, message, GetCurrentThreadId(), when);
    m_mutex.unlock();
    return written;
}

std::wstring CZQLog::CurrentFile() {
    std::lock_guard<std::timed_mutex> lock(m_mutex);
    // The name changes with rotation and SetLogPath, so it is copied while the lock is held.
    return m_writer->CurrentFile();
}

LogSite::LogSite(const char* file, const char* prettyFunction)
    : file(LogSourceFile(file)), function(LogFunctionName(prettyFunction)) {}

// Builds the source line that stands before a message: file, line number and function, with
// Chinese labels between them.
std::wstring CZQLog::Prefix(const LogSite& site, int line) {
    std::wstring prefix = L"\u6587\u4EF6:";
    // The labels and separators take 12 characters, which leaves 12 for the line number, so the
    // text grows without a second allocation.
    prefix.reserve(site.file.size() + site.function.size() + 24);
    prefix += site.file;
    prefix += L" \u7B2C";
    prefix += std::to_wstring(line);
    prefix += L"\u884C \u51FD\u6570\uFF1A";
    prefix += site.function;
    prefix += L" :";
    return prefix;
}

}  // namespace Util
