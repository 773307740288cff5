/*
 * Checks events, mutexes, semaphores and threads through their handles. A wait with a zero or
 * short timeout serves as a probe of the object's state, and longer timeouts are used where a
 * signal is expected from another thread. A mutex belongs to a thread, so its tests run some waits
 * on a second thread through a helper. Tests of named objects use names made for the run and rely
 * on the object vanishing with its last handle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <qwin32.h>
#include <windows.h>

namespace {

// Process id and tick count keep the name apart from objects of other processes and earlier runs.
std::wstring UniqueName(const wchar_t* base) {
    return std::wstring(base) + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount64());
}

// Joins before returning, so result is complete when read. The helper thread has ended by then,
// and a mutex it obtained was never released.
DWORD WaitFromOtherThread(HANDLE h, DWORD ms) {
    DWORD result = 0;
    std::thread([&] { result = WaitForSingleObject(h, ms); }).join();
    return result;
}

}  // namespace

TEST(Sync, EventsResetAsAsked) {
    // The second argument selects manual reset and the third the initial state, so this one starts
    // set and the next one starts unset.
    HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);  // consumed by the first wait
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    // Here the signal comes while the main thread is waiting; 2000 ms leaves ample room for the 20
    // ms delay.
    std::thread setter([&] {
        Sleep(20);
        SetEvent(autoReset);
    });
    EXPECT_EQ(WaitForSingleObject(autoReset, 2000), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(autoReset);
    CloseHandle(manual);
}

TEST(Sync, ClosedHandleStaysInvalid) {
    HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(e));
    // Created right after the close, when a reused value would be most likely to show.
    HANDLE next = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_NE(next, e);  // values are not reused
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(e));
    CloseHandle(next);
}

TEST(Sync, MutexIsRecursiveAndOwnedByOneThread) {
    // Created as owned, which is the first level; the wait below adds a second, so two releases
    // are needed.
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second level
    EXPECT_EQ(WaitFromOtherThread(m, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitFromOtherThread(m, 10), WAIT_TIMEOUT);  // still one level held
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    BOOL otherRelease = TRUE;
    // Wait and release share one thread, since only the owner may release.
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        otherRelease = ReleaseMutex(m);
    }).join();
    EXPECT_TRUE(otherRelease);
    CloseHandle(m);
}

TEST(Sync, SemaphoreCountsAndRefusesOverflow) {
    // Starts at 1 with a maximum of 2.
    HANDLE s = CreateSemaphoreW(nullptr, 1, 2, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    // Takes the count from 0 to its maximum of 2 and reports the value before. One more would make
    // 3 and is refused.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
    CloseHandle(s);
}

TEST(Sync, WaitAnyAndAll) {
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE both[] = {a, b};
    // With FALSE one set object is enough, and the result carries its index: b is at 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Sync, NamedObjectsShareOneNameSpace) {
    const std::wstring name = UniqueName(L"SyncTest.Event");
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    // The last error must be read directly after the call; it is the only thing that tells a new
    // object from an existing one, as both return a handle.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    SetEvent(opened);
    // Set through one handle and seen through another, so both lead to the same event.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr);  // taken by an event
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    for (HANDLE h : {first, second, opened}) CloseHandle(h);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);  // gone with its last handle
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Sync, NamedMutexExistsWhileHeld) {
    const std::wstring name = UniqueName(L"SyncTest.Mutex");
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    HANDLE owner = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Asks for ownership too, but the mutex already exists and the request has no effect: the
    // single release below is enough to free it.
    HANDLE again = CreateMutexW(nullptr, TRUE, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitFromOtherThread(again, 20), WAIT_TIMEOUT);
    // The holder is found through a handle other than the one that took the mutex.
    EXPECT_EQ(qwin32::MutexHolderProcessId(again), GetCurrentProcessId());
    ReleaseMutex(owner);
    EXPECT_EQ(WaitFromOtherThread(again, 0), WAIT_OBJECT_0);  // that thread ended holding it
    CloseHandle(owner);
    CloseHandle(again);
}

TEST(Threads, ExitCodeAndSuspendedStart) {
    std::atomic<int> ran{0};
    DWORD id = 0;
    // The lambda captures nothing, so it converts to a plain function pointer, and the counter
    // travels as the parameter. It is a local, so the thread has to finish before the test
    // returns.
    HANDLE t = CreateThread(
        nullptr, 0, [](LPVOID p) -> DWORD {
            ++*static_cast<std::atomic<int>*>(p);
            return 42;
        },
        &ran, CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    // The timeout and the untouched counter together show that the thread has not started.
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
    EXPECT_EQ(ran.load(), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    ResumeThread(t);
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ran.load(), 1);
    // The id given at creation still answers after the thread has ended, as long as the handle is
    // open.
    EXPECT_EQ(GetThreadId(t), id);
    CloseHandle(t);
}
