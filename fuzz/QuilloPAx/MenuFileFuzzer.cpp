// Reads arbitrary bytes as a menu file through the menu manager: the size and nesting pre-scan, the XML parser and
// the build of the owner-drawn menus and their tables.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "MenuManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = "/tmp/";
    static const std::string name = "quillo-menu-fuzz-" + std::to_string(::getpid()) + ".xml";
    if (FILE* f = std::fopen((folder + name).c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CMenuManager& manager = CMenuManager::Instance();
    const std::wstring key = manager.LoadMenu(std::wstring(folder.begin(), folder.end()),
                                              std::wstring(name.begin(), name.end()));
    manager.EnableItem(L"a", false);
    manager.CheckItem(L"b", true);
    manager.DeleteItem(L"c", true);
    (void)manager.GetCommandId(L"a");
    std::remove((folder + name).c_str());
    return 0;
}
