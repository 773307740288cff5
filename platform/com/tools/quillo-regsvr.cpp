// quillo-regsvr [-u] LIBRARY: registers an in-process COM server (its DllRegisterServer) or, with -u, unregisters
// it (DllUnregisterServer), in the current user's class registry. Exit 0 on success, 1 when the library cannot be
// loaded, lacks the entry point or the entry point fails, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <objbase.h>
#include <windows.h>

int main(int argc, char** argv) {
    bool unregister = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0) {
            unregister = true;
        } else if (!library) {
            library = argv[i];
        } else {
            library = nullptr;
            break;
        }
    }
    if (!library) {
        std::fprintf(stderr, "usage: quillo-regsvr [-u] LIBRARY\n");
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(library, ec);
    HMODULE module = LoadLibraryW((ec ? std::filesystem::path(library) : path).wstring().c_str());
    if (!module) {
        std::fprintf(stderr, "quillo-regsvr: cannot load %s\n", library);
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    using Entry = HRESULT (*)();
    const auto call = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, entry)));
    if (!call) {
        std::fprintf(stderr, "quillo-regsvr: %s has no %s\n", library, entry);
        return 1;
    }
    const HRESULT hr = call();
    if (FAILED(hr)) {
        std::fprintf(stderr, "quillo-regsvr: %s of %s failed: 0x%08X\n", entry, library, static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("%s: %s succeeded\n", library, entry);
    return 0;
}
