// A stand-in for the animated image control's module: its registration call appends a line to the file named by
// QUILLO_FAKE_GIFVIEW_LOG, so a test can count the registrations.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) long DllRegisterServer() {
    const char* log = std::getenv("QUILLO_FAKE_GIFVIEW_LOG");
    if (log == nullptr) return 1;
    if (FILE* f = std::fopen(log, "a")) {
        std::fputs("registered\n", f);
        std::fclose(f);
    }
    return 0;
}
