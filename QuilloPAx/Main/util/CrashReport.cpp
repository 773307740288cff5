/*
 * Writes a text report when one of the handled signals strikes. InstallCrashHandler prepares the
 * paths, log lines, pipes and a waiting thread while the process is still healthy. OnSignal then
 * records registers and a backtrace in the shared CrashState, wakes that thread through one pipe
 * and waits for its answer on the other. Once the report and log lines are out, the crashing
 * thread restores the earlier action and lets the signal take effect. OnTerminate notes its reason
 * and aborts, which leads down the same path, and ReadCrashReport parses a report back.
 */
#include "QuilloPAx/Main/util/CrashReport.h"

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <fstream>
#include <thread>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostSettings.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace Util {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
constexpr size_t kPathMax = 512;

// Everything the handler needs is allocated here at install.
struct CrashState {
    // Indexed by signal number. Only the entries for kSignals are filled, and RestoreAndRaise puts
    // them back.
    struct sigaction previous[NSIG];
    // Two pipes join the threads: a byte on wake says that the request fields are filled, a byte
    // on done says that the handler thread has finished with them.
    int wakeRead = -1, wakeWrite = -1, doneRead = -1, doneWrite = -1;
    char reportPath[kPathMax + 64] = {};
    char id[33] = {};
    char version[64] = QUILLO_VERSION;
    char platform[64] = {};
    // The request, filled by the crashing thread.
    int signal = 0;
    int code = 0;
    long sender = 0;
    uintptr_t address = 0, ip = 0, sp = 0, fp = 0;
    long tid = 0;
    void* frames[kMaxFrames] = {};
    int frameCount = 0;
    char assertion[512] = {};
    // Log lines, made at install.
    wchar_t logPrefix[512] = {};
    wchar_t logMessage[64] = {};
    wchar_t logCommand[kPathMax + 64] = {};
    // Buffers of the handler thread.
    char line[2048] = {};
    char mapsBuffer[8192] = {};
    char mapsLine[kPathMax + 256] = {};
};

CrashState* g_state = nullptr;
std::atomic<bool> g_installed{false};
// Counts entries into OnSignal and is not reset, so one report at most is written per process.
std::atomic<int> g_handling{0};
std::terminate_handler g_previousTerminate = nullptr;

// ---- formatting without allocation

struct Out {
    char* buffer;
    size_t size;
    size_t used = 0;
    // Text that does not fit is dropped, and one byte stays free so that a caller can put a zero
    // at buffer[used]. Nothing in Out terminates the text itself.
    void Text(const char* text) {
        while (*text && used + 1 < size) buffer[used++] = *text++;
    }
    void Char(char c) {
        if (used + 1 < size) buffer[used++] = c;
    }
    void Decimal(long long value) {
        if (value < 0) {
            Char('-');
            value = -value;
        }
        // Digits come out lowest first and are then written backwards: 507 is stored as 7, 0, 5.
        // The do loop runs once even for 0, which therefore prints as "0".
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) Char(digits[--n]);
    }
    void Hex(unsigned long long value) {
        Text("0x");
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        while (n > 0) Char(digits[--n]);
    }
};

// A write may take only part of the data, so the rest is sent again. An interrupted write is
// retried; any other failure ends the output silently.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

// Reads a small file (a thread's name) into the buffer without its line break.
void ReadSmall(const char* path, char* buffer, size_t size) {
    buffer[0] = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // One byte is held back for the terminator. A failed read counts as length 0, so the caller
    // gets an empty string, for example when a thread ended before its name was read.
    const ssize_t n = ::read(fd, buffer, size - 1);
    ::close(fd);
    size_t len = n > 0 ? static_cast<size_t>(n) : 0;
    while (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r')) --len;
    buffer[len] = 0;
}

void ThreadName(long tid, char* name, size_t size) {
    char path[64];
    Out p{path, sizeof path};
    p.Text("/proc/self/task/");
    p.Decimal(tid);
    p.Text("/comm");
    path[p.used] = 0;
    ReadSmall(path, name, size);
}

// One mapping of /proc/self/maps.
struct Mapping {
    uintptr_t start = 0, end = 0, offset = 0;
    // Valid only during the visit, because ForEachMapping reuses the buffer for the next line.
    // After a successful parse an unnamed mapping has an empty path, not a null one.
    const char* path = nullptr;  // points into the line buffer
};

// Needs a zero-terminated line. "7000-8000 r-xp 1000 08:01 42 /lib/a.so" gives start 0x7000, end
// 0x8000, offset 0x1000 and the path; permissions, device and inode are skipped. A missing
// separator after one of the first three fields returns false.
bool ParseMapping(char* line, Mapping* m) {
    char* p = line;
    auto hex = [&p]() {
        uintptr_t v = 0;
        while (true) {
            const char c = *p;
            if (c >= '0' && c <= '9') v = v * 16 + static_cast<uintptr_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
            else break;
            ++p;
        }
        return v;
    };
    m->start = hex();
    if (*p++ != '-') return false;
    m->end = hex();
    if (*p++ != ' ') return false;
    while (*p && *p != ' ') ++p;  // permissions
    if (*p++ != ' ') return false;
    m->offset = hex();
    for (int field = 0; field < 2 && *p; ++field) {  // device, inode
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    m->path = p;
    return true;
}

// Calls visit for every line of /proc/self/maps, streamed through the state's buffers.
template <class Visit>
void ForEachMapping(Visit visit) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char* line = g_state->mapsLine;
    size_t lineUsed = 0;
    ssize_t n;
    // A read can end in the middle of a line. The part already copied stays in mapsLine, and the
    // next block continues it. Since the buffers are shared, visit must not start another walk.
    while ((n = ::read(fd, g_state->mapsBuffer, sizeof g_state->mapsBuffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            const char c = g_state->mapsBuffer[i];
            if (c != '\n') {
                // Characters beyond the buffer are dropped, so a very long path is cut while the
                // numbers before it still parse.
                if (lineUsed + 1 < sizeof g_state->mapsLine) line[lineUsed++] = c;
                continue;
            }
            line[lineUsed] = 0;
            lineUsed = 0;
            Mapping m;
            if (ParseMapping(line, &m)) visit(m);
        }
    }
    ::close(fd);
}

// The GNU build id of the ELF image whose header is mapped at base (within [base, end)); writes hex or "-".
void WriteBuildId(Out& out, uintptr_t base, uintptr_t end) {
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
    // The size test must come first: only then is the mapping known to be long enough for the
    // header fields that the other tests read.
    if (end - base < sizeof(Elf64_Ehdr) || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_phoff + header->e_phnum * sizeof(Elf64_Phdr) > end - base) {
        out.Text("-");
        return;
    }
    const auto* phdrs = reinterpret_cast<const Elf64_Phdr*>(base + header->e_phoff);
    uintptr_t firstLoad = 0;
    bool haveLoad = false;
    for (int i = 0; i < header->e_phnum; ++i) {
        if (phdrs[i].p_type == PT_LOAD && !haveLoad) {
            firstLoad = phdrs[i].p_vaddr & ~static_cast<uintptr_t>(0xFFF);
            haveLoad = true;
        }
    }
    // The bias turns the file's virtual addresses into real ones. An image whose first load
    // segment starts at 0 gets bias = base; one linked for 0x400000 and mapped there gets 0.
    const uintptr_t bias = base - firstLoad;
    for (int i = 0; i < header->e_phnum; ++i) {
        if (phdrs[i].p_type != PT_NOTE) continue;
        uintptr_t note = bias + phdrs[i].p_vaddr;
        const uintptr_t noteEnd = note + phdrs[i].p_filesz;
        // Only this one mapping is known to hold the image, so a note segment that reaches outside
        // it is passed over.
        if (note < base || noteEnd > end) continue;
        while (note + sizeof(Elf64_Nhdr) <= noteEnd) {
            const auto* n = reinterpret_cast<const Elf64_Nhdr*>(note);
            const uintptr_t name = note + sizeof(Elf64_Nhdr);
            // Name and descriptor are each padded to 4 bytes: a 5-byte name takes 8, a 20-byte
            // descriptor takes 20. Without the rounding the next note header would be read from
            // the wrong place. The length 4 tested below includes the zero after "GNU".
            const uintptr_t desc = name + ((n->n_namesz + 3) & ~3u);
            const uintptr_t next = desc + ((n->n_descsz + 3) & ~3u);
            if (next > noteEnd) break;
            if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && std::memcmp(reinterpret_cast<const char*>(name), "GNU", 4) == 0) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(desc);
                for (unsigned k = 0; k < n->n_descsz; ++k) {
                    out.Char("0123456789abcdef"[bytes[k] >> 4]);
                    out.Char("0123456789abcdef"[bytes[k] & 15]);
                }
                return;
            }
            note = next;
        }
    }
    out.Text("-");
}

void WriteLine(int fd, Out& out) {
    out.Char('\n');
    // Each line goes to the file at once, so the lines before a failure survive. Resetting used
    // then lets the next line start in the same buffer.
    WriteAll(fd, out.buffer, out.used);
    out.used = 0;
}

void WriteReport() {
    CrashState& s = *g_state;
    // O_EXCL refuses an existing file, so an earlier report is not overwritten, and mode 0600
    // limits access to the owner.
    const int fd = ::open(s.reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    Out out{s.line, sizeof s.line};
    auto text = [&](const char* key, const char* value) {
        out.Text(key);
        out.Text(value);
        WriteLine(fd, out);
    };
    auto decimal = [&](const char* key, long long value) {
        out.Text(key);
        out.Decimal(value);
        WriteLine(fd, out);
    };
    auto hex = [&](const char* key, unsigned long long value) {
        out.Text(key);
        out.Hex(value);
        WriteLine(fd, out);
    };
    // This title has no ": ", so ReadCrashReport skips it. The lines that follow are key, ": " and
    // value, up to the closing "end".
    text("QuilloPAx crash report 1", "");
    text("id: ", s.id);
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long ms = now.tv_nsec / 1000000;
    out.Text("time: ");
    out.Decimal(now.tv_sec);
    out.Char('.');
    // The three digits are written singly to keep leading zeros: 7 ms gives ".007", where Decimal
    // would give ".7".
    out.Char(static_cast<char>('0' + ms / 100));
    out.Char(static_cast<char>('0' + ms / 10 % 10));
    out.Char(static_cast<char>('0' + ms % 10));
    WriteLine(fd, out);
    text("version: ", s.version);
    text("platform: ", s.platform);
    out.Text("signal: ");
    out.Decimal(s.signal);
    out.Char(' ');
    text("", SignalName(s.signal));
    decimal("code: ", s.code);
    decimal("sender: ", s.sender);
    hex("address: ", s.address);
    char name[64];
    ThreadName(s.tid, name, sizeof name);
    out.Text("thread: ");
    out.Decimal(s.tid);
    out.Char(' ');
    text("", name);
    hex("ip: ", s.ip);
    hex("sp: ", s.sp);
    hex("fp: ", s.fp);
    // Frames as module + offset from the module's first mapping.
    for (int i = 0; i < s.frameCount; ++i) {
        const auto address = reinterpret_cast<uintptr_t>(s.frames[i]);
        uintptr_t moduleBase = 0;
        bool found = false;
        out.Text("frame: ");
        out.Decimal(i);
        out.Char(' ');
        // The base of a path is its mapping at offset 0, which comes before its other mappings.
        ForEachMapping([&](const Mapping& m) {
            if (found) return;
            if (m.offset == 0 && m.path[0] == '/') moduleBase = m.start;
            // With a library's offset-0 mapping at 0x7000 and its code at 0x8000-0x9000, address
            // 0x8123 is written as +0x1123. The walk cannot be stopped early, so found makes the
            // remaining mappings pass without effect. An address in no file mapping is written
            // bare after "?".
            if (address >= m.start && address < m.end && m.path[0] == '/') {
                out.Text(m.path);
                out.Text(" +");
                out.Hex(address - moduleBase);
                found = true;
            }
        });
        if (!found) {
            out.Text("? ");
            out.Hex(address);
        }
        WriteLine(fd, out);
    }
    // Every file mapped from offset 0 is listed, so a data file can appear too, with "-" for its
    // build id.
    ForEachMapping([&](const Mapping& m) {
        if (m.offset != 0 || m.path[0] != '/') return;
        out.Text("module: ");
        out.Hex(m.start);
        out.Char(' ');
        out.Text(m.path);
        out.Text(" build-id ");
        WriteBuildId(out, m.start, m.end);
        WriteLine(fd, out);
    });
    // Threads of the process.
    const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks >= 0) {
        char entries[4096];
        long n;
        // The raw call fills a buffer on the stack, whereas opendir would allocate.
        while ((n = ::syscall(SYS_getdents64, tasks, entries, sizeof entries)) > 0) {
            for (long offset = 0; offset < n;) {
                struct Entry {
                    uint64_t ino;
                    int64_t off;
                    unsigned short reclen;
                    unsigned char type;
                    char name[1];
                };
                const auto* entry = reinterpret_cast<const Entry*>(entries + offset);
                // Entries vary in length, so each one's reclen leads to the next.
                offset += entry->reclen;
                // Thread directories have numeric names; this skips "." and "..".
                if (entry->name[0] < '0' || entry->name[0] > '9') continue;
                long tid = 0;
                for (const char* c = entry->name; *c; ++c) tid = tid * 10 + (*c - '0');
                ThreadName(tid, name, sizeof name);
                out.Text("task: ");
                out.Decimal(tid);
                out.Char(' ');
                text("", name);
            }
        }
        ::close(tasks);
    }
    // Only OnTerminate fills this text, so a plain fault has no such line.
    if (s.assertion[0] != 0) text("assertion: ", s.assertion);
    text("end", "");
    ::fsync(fd);
    ::close(fd);
}

// Working on a separate stack lets the report be written even when the crashing thread has used up
// its own.
void HandlerThread() {
    // Warm what the crash path calls, so that nothing is loaded or allocated then.
    GetCurrentThreadId();
    char byte;
    for (;;) {
        const ssize_t n = ::read(g_state->wakeRead, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        WriteReport();
        CZQLog& log = CZQLog::Instance();
        log.WriteFromCrash(kLogError, g_state->logPrefix);
        log.WriteFromCrash(kLogError, g_state->logMessage);
        log.WriteFromCrash(kLogError, g_state->logPrefix);
        log.WriteFromCrash(kLogError, g_state->logCommand);
        // Sent even if the report file could not be opened; otherwise OnSignal would wait out its
        // whole limit.
        WriteAll(g_state->doneWrite, "x", 1);
    }
}

void RestoreAndRaise(int signal, const siginfo_t* info) {
    // The earlier action must be back in place before the signal recurs, or it would enter
    // OnSignal again.
    sigaction(signal, &g_state->previous[signal], nullptr);
    // A fault repeats when the handler returns; a sent signal is raised again (it stays pending until then).
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT) {
        ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signal);
    }
}

void OnSignal(int signal, siginfo_t* info, void* context) {
    // Only the entry that finds 0 goes on to report. A fault in HandlerThread itself, or in
    // another thread meanwhile, comes here and ends the process without waiting for a report.
    if (g_handling.fetch_add(1) != 0) {
        // A signal while a report is being written: the default action.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(signal, &dfl, nullptr);
        ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signal);
        return;
    }
    // The calls below can change errno, and the interrupted code may resume if the earlier handler
    // lets it.
    const int savedErrno = errno;
    CrashState& s = *g_state;
    s.signal = signal;
    s.code = info != nullptr ? info->si_code : 0;
    // Codes of zero or below mark sent signals, such as SI_USER from kill. A fault raised by the
    // kernel has a positive code and carries an address where the pid would be.
    s.sender = (info != nullptr && info->si_code <= 0) ? info->si_pid : 0;
    s.address = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    s.tid = ::syscall(SYS_gettid);
    if (context != nullptr) {
        // These are the registers of the interrupted code, not of this handler. On aarch64
        // register 29 is the frame pointer; on processors without a branch here the values stay 0.
        const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
        s.ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
        s.sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
        s.fp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
        s.ip = static_cast<uintptr_t>(uc->uc_mcontext.pc);
        s.sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
        s.fp = static_cast<uintptr_t>(uc->uc_mcontext.regs[29]);
#endif
    }
    // backtrace walks the calling thread's stack, so it has to run here and not in HandlerThread.
    s.frameCount = backtrace(s.frames, kMaxFrames);
    // The byte goes out only after the fields are set, because the other thread starts reading
    // them at once.
    WriteAll(s.wakeWrite, "x", 1);
    struct pollfd done {s.doneRead, POLLIN, 0};
    // Up to 100 timeouts of 100 ms, about ten seconds, so a stuck report cannot hold the process
    // forever. An interrupted poll adds nothing to the count.
    for (int waited = 0; waited < 10000;) {
        const int r = ::poll(&done, 1, 100);
        if (r > 0) break;
        if (r == 0) waited += 100;
    }
    errno = savedErrno;
    RestoreAndRaise(signal, info);
}

void OnTerminate() {
    if (g_state != nullptr) {
        Out out{g_state->assertion, sizeof g_state->assertion};
        out.Text("terminate ");
        if (std::type_info* type = abi::__cxa_current_exception_type()) {
            out.Text("uncaught exception of type ");
            // This is the mangled name: a std::runtime_error appears as "St13runtime_error" with
            // libstdc++.
            out.Text(type->name());
        } else {
            out.Text("called without an exception");
        }
        g_state->assertion[out.used] = 0;
    }
    std::abort();
}

// size counts wide characters, not bytes, and must be at least 1. Longer text is cut to size - 1
// characters and the result is always terminated.
void CopyWide(wchar_t* to, size_t size, const std::wstring& from) {
    const size_t n = std::min(from.size(), size - 1);
    std::copy(from.begin(), from.begin() + static_cast<long>(n), to);
    to[n] = 0;
}

}  // namespace

bool InstallCrashHandler(const std::wstring& folder) {
    // Only the first call installs. Later calls report whether the state exists, so after a failed
    // first attempt they return false without trying again.
    if (g_installed.exchange(true)) return g_state != nullptr;
    ZQLOG_MESSAGE(L"\u521D\u59CB\u5316\u5F02\u5E38\u6355\u6349\u6A21\u5757\uFF01");
    auto* state = new CrashState();
    int wake[2], done[2];
    if (::pipe2(wake, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) {
        delete state;
        return false;
    }
    state->wakeRead = wake[0];
    state->wakeWrite = wake[1];
    state->doneRead = done[0];
    state->doneWrite = done[1];
    unsigned char random[16] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        for (unsigned char& b : random) b = static_cast<unsigned char>(std::rand());
    }
    // Each byte becomes two hex digits: 0xA7 gives "a7". The 32 digits leave id[32] at its initial
    // zero, which ends the string.
    for (int i = 0; i < 16; ++i) {
        state->id[2 * i] = "0123456789abcdef"[random[i] >> 4];
        state->id[2 * i + 1] = "0123456789abcdef"[random[i] & 15];
    }
    // The folder is made now because the crash path only opens the file.
    CreateDirectoryRecursive(folder);
    const std::string path = ToFsPath(folder) + "/" + state->id + ".dmp";
    std::strncpy(state->reportPath, path.c_str(), sizeof state->reportPath - 1);
    struct utsname names {};
    ::uname(&names);
    std::string platform = std::string("linux-") + names.machine;
    std::strncpy(state->platform, platform.c_str(), sizeof state->platform - 1);
    // The log lines of a crash: the source prefix, the message, and the command line as program and count only.
    const std::wstring prefix = L"\u6587\u4EF6:" + LogSourceFile(__FILE__) + L" \u7B2C" + std::to_wstring(__LINE__) +
                                L"\u884C \u51FD\u6570\uFF1ADumpDoneCallback :";
    CopyWide(state->logPrefix, sizeof state->logPrefix / sizeof(wchar_t), prefix);
    CopyWide(state->logMessage, sizeof state->logMessage / sizeof(wchar_t),
             L"\u53D1\u751F\u5F02\u5E38\uFF01\u8FDB\u5165\u5F02\u5E38\u5D29\u6E83\u6355\u6349\u7A0B\u5E8F\u3002");
    std::string program;
    size_t arguments = 0;
    {
        std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(cmdline)), {});
        program = all.substr(0, all.find('\0'));
        // Each argument in cmdline ends with a zero, so "app", "-a", "b" gives three zeros; taking
        // off the program leaves 2 arguments.
        for (char c : all) arguments += c == '\0' ? 1 : 0;
        if (arguments > 0) --arguments;
    }
    CopyWide(state->logCommand, sizeof state->logCommand / sizeof(wchar_t),
             Utf8ToWide(program) + L" (" + std::to_wstring(arguments) + L" arguments)");
    // Published before the thread starts and the signals are hooked, since both HandlerThread and
    // OnSignal use g_state without a null test.
    g_state = state;
    // Load what backtrace needs now, not in the handler.
    void* warm[4];
    backtrace(warm, 4);
    CZQLog::Instance();
    std::thread(HandlerThread).detach();
    // An alternate stack, unless the thread has one.
    stack_t current {};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        // SA_ONSTACK below makes OnSignal run here, which matters after a stack overflow, when the
        // normal stack has no room. The setting belongs to the calling thread alone, and the
        // memory must stay allocated while it is in force.
        stack_t alternate {};
        alternate.ss_size = 64 * 1024 + SIGSTKSZ;
        alternate.ss_sp = new char[alternate.ss_size];
        ::sigaltstack(&alternate, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = &OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // The mask is completed before the first sigaction because each call copies it. It keeps the
    // other handled signals from interrupting OnSignal on the same thread.
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals) sigaction(signal, &action, &state->previous[signal]);
    g_previousTerminate = std::set_terminate(&OnTerminate);
    return true;
}

void InitCrashReport() {
    InstallCrashHandler(GetBaseDataFolder() + L"/" + GetHostSettings().crashFolderName);
}

// True means only that the file opened; complete tells whether the "end" line was found.
bool ReadCrashReport(const std::string& path, CrashReport* report) {
    std::ifstream in(path);
    if (!in) return false;
    *report = CrashReport();
    std::string line;
    while (std::getline(in, line)) {
        if (line == "end") {
            report->complete = true;
            continue;
        }
        // The first ": " splits the line, so a value may contain another. "signal: 11 SIGSEGV"
        // gives key "signal" and value "11 SIGSEGV". Frames, modules and tasks collect in file
        // order; for other keys a repeated one replaces the earlier value.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (key == "frame") report->frames.push_back(value);
        else if (key == "module") report->modules.push_back(value);
        else if (key == "task") report->tasks.push_back(value);
        else report->fields[key] = value;
    }
    return true;
}

}  // namespace Util
