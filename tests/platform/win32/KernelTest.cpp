/*
 * Checks the basic kernel services: the last error, result codes, time conversion, critical
 * sections and thread ids. Where a rule concerns threads, a short-lived second thread makes the
 * call and is joined before its result is read, so the captured variables need no lock.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <windows.h>

TEST(Kernel, LastErrorIsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts non-zero so that the new thread's ERROR_SUCCESS, which is 0, shows as a real answer.
    DWORD other = 1;
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Kernel, HresultHelpers) {
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    const LONG packed = MAKELONG(0x1234, 0xABCD);
    EXPECT_EQ(LOWORD(packed), 0x1234);
    EXPECT_EQ(HIWORD(packed), 0xABCD);
}

TEST(Kernel, SystemTimeAndFileTimeRoundTrip) {
    struct Case {
        SYSTEMTIME st;
        uint64_t fileTime;
    };
    // File times count 100-nanosecond units from the start of 1601. The year 1970 begins 134774
    // days later, and 134774 x 864000000000 gives the second value. The third case adds a leap day
    // and milliseconds: .123 s is 1230000 units.
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
        {{2024, 2, 4, 29, 23, 59, 58, 123}, 133537247981230000ULL},
    };
    for (const Case& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
        EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.fileTime);
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wDayOfWeek, c.st.wDayOfWeek);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
    }
    // Month 13 and day 0 are both out of range.
    SYSTEMTIME bad = {2024, 13, 0, 1, 0, 0, 0, 0};
    FILETIME ft;
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
}

TEST(Kernel, CriticalSectionIsRecursive) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    BOOL otherGot = TRUE;
    // The attempt needs another thread, because the owner would simply enter once more.
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGot);
    // Two successful entries need two leaves; after only one, the thread below would still be shut
    // out.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        otherGot = TryEnterCriticalSection(&cs);
        if (otherGot) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGot);
    DeleteCriticalSection(&cs);
}

TEST(Kernel, ThreadIdIsTheSystemsInEveryThreadAndAfterFork) {
    const auto systemId = [] { return static_cast<DWORD>(::syscall(SYS_gettid)); };
    EXPECT_EQ(systemId(), GetCurrentThreadId());
    // The second call checks that a remembered id, if there is one, equals the first answer.
    EXPECT_EQ(systemId(), GetCurrentThreadId());
    DWORD other = 0, otherSystem = 0;
    std::thread([&] {
        other = GetCurrentThreadId();
        otherSystem = systemId();
    }).join();
    EXPECT_EQ(otherSystem, other);
    EXPECT_NE(GetCurrentThreadId(), other);
    const pid_t child = ::fork();
    // The forked child has a thread id of its own, so an id remembered from the parent would be
    // wrong here. It leaves through _exit, which keeps it from running the remaining tests or the
    // parent's exit handlers.
    if (child == 0) _exit(GetCurrentThreadId() == systemId() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
