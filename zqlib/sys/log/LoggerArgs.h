// The settings from which the log writer builds its outputs, and the host's log callback.
#pragma once

#include <string>

namespace zqsys {

// The host's log callback: receives the XML text of one record (zero-terminated, valid only during the call),
// on the log writer's thread.
using LogCallback = void (*)(const wchar_t* text);

namespace logimpl {

// Bits of the logger type.
enum ELoggerType : int {
    LoggerTypeFile = 1,  // write the log files
    LoggerTypeHost = 2,  // hand every record to the host's log callback
};

struct CLoggerArgs {
    int loggerType = 0;              // ELoggerType bits; both may be set
    LogCallback callback = nullptr;  // the host's log callback; may be null
    std::wstring folder;             // log root, ending in a separator; empty: no log files
    int maxFolders = 20;             // per-start log folders kept in the root, the new one included
    int levelMask = 255;             // levels that the category files accept
    std::wstring
        subCategoryFilter;  // text a sub-category must contain to reach the category files; empty: all
};

}  // namespace logimpl
}  // namespace zqsys
