// A program that crashes on request, for tests of the crash handler. Arguments: the report folder and what to do
// (segv: fault in CrashChildFault; abort; throw: an uncaught exception; wait: wait to be killed). It keeps a
// secret marker on its heap and stack, installs the handler, starts the threads "worker-one" and "worker-two",
// prints "ready 0x<address of CrashChildFault>" and then does what it was asked.
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "QuilloPAx/Main/util/CrashReport.h"
#include "QuilloPAx/Main/util/HostText.h"

extern "C" __attribute__((noinline)) void CrashChildFault() {
    *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(16)) = 1;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string* heapSecret = new std::string("QUILLO-SECRET-MARKER-heap-4b1d");
    volatile char stackSecret[64];
    std::strcpy(const_cast<char*>(stackSecret), "QUILLO-SECRET-MARKER-stack-9c2e");
    if (!Util::InstallCrashHandler(Util::Utf8ToWide(argv[1]))) return 3;
    std::mutex mutex;
    std::condition_variable named;
    int namedCount = 0;
    for (const char* name : {"worker-one", "worker-two"}) {
        std::thread([&, name] {
            pthread_setname_np(pthread_self(), name);
            std::unique_lock<std::mutex> lock(mutex);
            ++namedCount;
            named.notify_all();
            named.wait(lock, [] { return false; });
        }).detach();
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        named.wait(lock, [&] { return namedCount == 2; });
    }
    std::printf("ready %p\n", reinterpret_cast<void*>(&CrashChildFault));
    std::fflush(stdout);
    const std::string mode = argv[2];
    if (mode == "segv") CrashChildFault();
    if (mode == "abort") std::abort();
    if (mode == "throw") throw std::runtime_error("nobody catches this");
    if (mode == "wait") {
        for (;;) pause();
    }
    delete heapSecret;
    return static_cast<int>(stackSecret[0]) == 0 ? 1 : 0;
}
