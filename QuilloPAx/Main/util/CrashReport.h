// Crash reports of QuilloPAx. InstallCrashHandler catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on an
// alternate stack) and std::terminate; the crashing thread takes its backtrace into preallocated memory and wakes
// a handler thread started at install, which writes one report per process (O_EXCL, 0600) as <id>.dmp into the
// crash folder and logs the crash; the crashing thread waits for it at most 10 s, then the previous action is
// restored and the signal raised again. The handler thread allocates nothing and takes no lock the crashed thread
// may hold (the log is tried for 1 s at most).
//
// Report format: UTF-8 text, one "key: value" per line, in this order:
//   QuilloPAx crash report 1
//   id: <32 hex digits>            time: <seconds since 1970 UTC>.<milliseconds>
//   version: <client version>      platform: linux-<machine>
//   signal: <number> <name>        code: <si_code>        sender: <pid that sent it, 0 for a fault>
//   address: 0x<fault address>     thread: <tid> <name>
//   ip: 0x<..>   sp: 0x<..>   fp: 0x<..>
//   frame: <n> <module path> +0x<offset>       (one per frame; "?" for an address in no module)
//   module: 0x<start> <path> build-id <hex or ->   (one per mapped file)
//   task: <tid> <name>                          (one per thread of the process)
//   assertion: <kind> <text>                    (only after std::terminate: "terminate" and the exception type)
//   end
// Nothing else of the process's memory or registers is written.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Util {

// Installs the handler once per process, writing reports into the folder (made 0700). Later calls do nothing.
// Answers whether the handler is installed.
bool InstallCrashHandler(const std::wstring& folder);
// Installs the handler with the crash folder of the host settings under the base data folder.
void InitCrashReport();

// A report read back (for tests and tools): single keys, and the repeated frame, module and task lines in order.
struct CrashReport {
    std::map<std::string, std::string> fields;
    std::vector<std::string> frames;
    std::vector<std::string> modules;
    std::vector<std::string> tasks;
    bool complete = false;  // ends with "end"
};
bool ReadCrashReport(const std::string& path, CrashReport* report);

}  // namespace Util
