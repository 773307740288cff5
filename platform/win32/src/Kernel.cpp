// Last error, critical sections, interlocked operations and time.
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "qwin32time.h"
#include "winbase.h"

namespace {
// Carries the Win32 calls for last error, thread and process ids, locks, atomics, sleeping and
// time on pthreads, the compiler's atomic builtins and POSIX clocks. The last error and the cached
// thread id are kept per thread, so they need no lock. Calendar time comes from WallClock, which
// asks a replaceable source guarded by a mutex, while the performance counter reads the monotonic
// clock and ignores that source. File times are converted through one 64-bit count of
// 100-nanosecond units since 1601, and system times through struct tm.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 4294967298.
uint64_t ToFileTimeValue(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FromFileTimeValue(uint64_t v) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

// Undoes the offsets of struct tm, whose years count from 1900 and months from 0: tm_year 124 and
// tm_mon 0 become 2024 and 1. The nanoseconds must lie within one second; they are cut, not
// rounded, to milliseconds.
void FillSystemTime(const struct tm& tm, long nanoseconds, LPSYSTEMTIME out) {
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

// Seconds of the local time zone's offset from UTC at the given UTC second.
long LocalOffsetAt(time_t utc) {
    struct tm local;
    localtime_r(&utc, &local);
    // The offset is positive east of Greenwich and includes daylight saving in force at that
    // instant, so it can differ between two times in the same zone.
    return local.tm_gmtoff;
}
}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace {
// The thread id is asked for on every message call, so each thread keeps it; a forked child forgets the copy
// of the forking thread.
thread_local DWORD t_threadId = 0;
// Runs in the child, on the one thread that survives a fork, so clearing this thread's copy is
// enough.
void ForgetThreadId() { t_threadId = 0; }
}  // namespace

// Zero marks an id not fetched yet; the first call on a thread makes the system call and later
// calls return the stored value.
DWORD GetCurrentThreadId() {
    if (t_threadId == 0) {
        // The static makes the registration happen once per process, even when threads race here.
        // It comes before the id is stored, so a thread that holds a cached id can't fork without
        // the handler in place.
        static const int registered = pthread_atfork(nullptr, nullptr, &ForgetThreadId);
        (void)registered;
        t_threadId = static_cast<DWORD>(::syscall(SYS_gettid));
    }
    return t_threadId;
}
DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The owner of a critical section may enter it again; a mutex of the normal type would
    // deadlock on the second enter.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    section->RecursionCount = 0;
    section->OwningThread = 0;
}

// The spin count is ignored, and the section works exactly like one from
// InitializeCriticalSection.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
    InitializeCriticalSection(section);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(&section->Mutex);
    // Owner and count are written only once the mutex is held, so the mutex protects them too.
    // Entering twice on one thread leaves the count at 2.
    section->OwningThread = GetCurrentThreadId();
    ++section->RecursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    // Fails at once when another thread holds the section, leaving owner and count alone; for the
    // owner itself the recursive mutex lets the call succeed.
    if (pthread_mutex_trylock(&section->Mutex) != 0) return FALSE;
    section->OwningThread = GetCurrentThreadId();
    ++section->RecursionCount;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    // Must come before the unlock, after which another thread may be writing these fields. After
    // two enters, the first leave brings the count to 1 and keeps the owner; the second clears it.
    if (--section->RecursionCount == 0) section->OwningThread = 0;
    pthread_mutex_unlock(&section->Mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->Mutex); }

// Returns the new value, so 4 becomes 5 and 5 is returned; InterlockedExchangeAdd returns the
// value from before the addition.
LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    // On a mismatch the builtin stores the value it found into comparand, and on a match comparand
    // already equals the old value. Returning comparand therefore yields the old value both ways.
    // With target 7, comparand 5 gives back 7 and changes nothing.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

void Sleep(DWORD milliseconds) {
    // Zero gives up the processor to other ready threads without waiting for any time to pass.
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The count is in nanoseconds, which must agree with the fixed frequency below: 2 seconds and
    // 5 nanoseconds give 2000000005.
    count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

namespace {

// Built on first use, so it also works for callers that run during the static initialisation of
// other files.
std::mutex& WallClockMutex() {
    static std::mutex mutex;
    return mutex;
}
// Read or write the returned source only while holding WallClockMutex.
qwin32::WallClockSource& WallClockSourceRef() {
    static qwin32::WallClockSource source;
    return source;
}

// The calendar time now: the fixed source's when one is set, else the system's.
struct timespec WallClock() {
    // The source is copied under the lock and called after its release, so a slow source blocks
    // nobody and one that calls SetWallClockSource itself doesn't deadlock.
    qwin32::WallClockSource source;
    {
        std::lock_guard<std::mutex> lock(WallClockMutex());
        source = WallClockSourceRef();
    }
    struct timespec ts;
    if (!source) {
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(source().time_since_epoch()).count();
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    // Division truncates toward zero, so times before 1970 can leave a negative remainder. Minus 1
    // nanosecond first gives 0 and -1, then -1 second and 999999999 nanoseconds, which keeps
    // tv_nsec in its range.
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        --ts.tv_sec;
    }
    return ts;
}

}  // namespace

// An empty source brings the system clock back, since WallClock tests for one.
void qwin32::SetWallClockSource(WallClockSource source) {
    std::lock_guard<std::mutex> lock(WallClockMutex());
    WallClockSourceRef() = std::move(source);
}

void GetSystemTime(LPSYSTEMTIME time) {
    const struct timespec ts = WallClock();
    struct tm tm;
    gmtime_r(&ts.tv_sec, &tm);
    FillSystemTime(tm, ts.tv_nsec, time);
}

void GetLocalTime(LPSYSTEMTIME time) {
    const struct timespec ts = WallClock();
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    FillSystemTime(tm, ts.tv_nsec, time);
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
    const struct timespec ts = WallClock();
    *time = FromFileTimeValue(kFileTimeUnixEpoch + static_cast<uint64_t>(ts.tv_sec) * 10000000u +
                              static_cast<uint64_t>(ts.tv_nsec / 100));
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    // Out-of-range fields are refused before anything is written to ft. The day of the week isn't
    // looked at, as the date alone fixes it. Year 1601 is where file times begin.
    if (st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 || st->wDay > 31 || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999 || st->wYear < 1601) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct tm tm = {};
    tm.tm_year = st->wYear - 1900;
    tm.tm_mon = st->wMonth - 1;
    tm.tm_mday = st->wDay;
    tm.tm_hour = st->wHour;
    tm.tm_min = st->wMinute;
    tm.tm_sec = st->wSecond;
    // Reads the fields as UTC; mktime would apply the local time zone.
    const time_t seconds = timegm(&tm);
    // A millisecond is 10000 units, so 250 ms past the start of 1970 gives the epoch constant plus
    // 2500000.
    const int64_t units = (static_cast<int64_t>(seconds) * 10000000) + st->wMilliseconds * 10000LL +
                          static_cast<int64_t>(kFileTimeUnixEpoch);
    *ft = FromFileTimeValue(static_cast<uint64_t>(units));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    const uint64_t v = ToFileTimeValue(*ft);
    // Values with the top bit set don't fit the signed arithmetic below.
    if (v >= 0x8000000000000000ULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t sinceUnix = static_cast<int64_t>(v) - static_cast<int64_t>(kFileTimeUnixEpoch);
    int64_t seconds = sinceUnix / 10000000;
    int64_t rest = sinceUnix % 10000000;
    // Makes the remainder non-negative for times before 1970: one unit before the epoch becomes
    // second -1 with rest 9999999, shown as 999 ms.
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    FillSystemTime(tm, static_cast<long>(rest * 100), st);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
    const uint64_t v = ToFileTimeValue(*ft);
    // Whole seconds serve only to look up the offset; the shift is applied to the full value, so
    // the fraction of a second survives. One hour east adds 36000000000 units.
    const time_t utc = static_cast<time_t>((static_cast<int64_t>(v) - static_cast<int64_t>(kFileTimeUnixEpoch)) / 10000000);
    *local = FromFileTimeValue(v + static_cast<uint64_t>(static_cast<int64_t>(LocalOffsetAt(utc)) * 10000000));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
    const uint64_t v = ToFileTimeValue(*local);
    // The offset lookup wants a UTC second, but only the local time is known, so that is used in
    // its place; it differs from the true instant by the offset itself.
    const time_t approx = static_cast<time_t>((static_cast<int64_t>(v) - static_cast<int64_t>(kFileTimeUnixEpoch)) / 10000000);
    *ft = FromFileTimeValue(v - static_cast<uint64_t>(static_cast<int64_t>(LocalOffsetAt(approx)) * 10000000));
    return TRUE;
}
