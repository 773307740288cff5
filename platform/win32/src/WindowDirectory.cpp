/*
 * Keeps one file per window in a folder that other processes read, named after the window's
 * handle. PublishWindow writes or replaces an entry and UnpublishWindow deletes it;
 * LookupPublishedWindow reads the entry of a known handle, while FindPublishedWindow scans the
 * folder. No lock is taken here: entries are replaced by rename, and both readers check that the
 * process named in an entry still exists. The upper 32 bits of a handle are taken as the id of its
 * process.
 */
#include "WindowDirectory.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <vector>

#include <dirent.h>

#include "Folders.h"
#include "Text.h"
#include "winbase.h"

namespace qwin32::detail {
namespace {

std::string EntryName(HWND hwnd) {
    char name[32];
    // Leading zeros give names of equal length that sort in handle order: 0x123400000001 becomes
    // 0000123400000001.
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    return name;
}

// Signal 0 only tests for existence, and EPERM means the process exists but may not be signalled.
// Id 0, which ReadEntry also yields for a line that isn't a number, is refused because kill would
// take it as the caller's process group.
bool ProcessAlive(DWORD pid) { return pid != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

struct Entry {
    DWORD pid = 0;
    DWORD tid = 0;
    std::wstring className;
    std::wstring title;
};

// Layout: process id, thread id and class name on lines of their own; the rest of the file is the title.
bool ReadEntry(const std::string& path, Entry* entry) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string pid, tid, cls;
    if (!std::getline(in, pid) || !std::getline(in, tid) || !std::getline(in, cls)) return false;
    std::stringstream rest;
    rest << in.rdbuf();
    entry->pid = static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10));
    entry->tid = static_cast<DWORD>(std::strtoul(tid.c_str(), nullptr, 10));
    entry->className = Utf8ToWide(cls);
    entry->title = Utf8ToWide(rest.str());
    return true;
}

}  // namespace

void PublishWindow(HWND hwnd, DWORD threadId, const std::wstring& className, const std::wstring& title) {
    const std::string folder = PrivateSubfolder("windows");
    if (folder.empty()) return;
    const std::string path = folder + "/" + EntryName(hwnd);
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // A line break in the class name would push its remainder into the title, which comes last
        // and may hold line breaks itself.
        std::string cls = WideToUtf8(className);
        for (char& c : cls)
            if (c == '\n') c = ' ';
        out << GetCurrentProcessId() << "\n" << threadId << "\n" << cls << "\n" << WideToUtf8(title);
    }
    // The block above has closed the stream, so buffered text is written out before the file takes
    // its final name.
    std::rename(temp.c_str(), path.c_str());
}

void UnpublishWindow(HWND hwnd) {
    const std::string folder = PrivateSubfolder("windows");
    if (!folder.empty()) ::unlink((folder + "/" + EntryName(hwnd)).c_str());
}

bool LookupPublishedWindow(HWND hwnd, DWORD* processId, std::wstring* className, std::wstring* title,
                           DWORD* threadId) {
    const std::string folder = PrivateSubfolder("windows");
    Entry e;
    if (folder.empty() || !ReadEntry(folder + "/" + EntryName(hwnd), &e) || !ProcessAlive(e.pid)) return false;
    // Handle 0x0000123400000001 is accepted only if its entry names process 0x1234, which is 4660.
    if ((reinterpret_cast<uintptr_t>(hwnd) >> 32) != e.pid) return false;
    if (processId) *processId = e.pid;
    if (threadId) *threadId = e.tid;
    if (className) *className = e.className;
    if (title) *title = e.title;
    return true;
}

HWND FindPublishedWindow(const std::function<bool(const std::wstring&, const std::wstring&)>& match) {
    const std::string folder = PrivateSubfolder("windows");
    if (folder.empty()) return nullptr;
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // Passes over "." and ".." as well as the ".new" files, whose names have 20
            // characters.
            if (name.size() == 16 && name.find('.') == std::string::npos) names.push_back(name);
        }
        ::closedir(d);
    }
    // readdir promises no order; sorting makes the lowest matching handle win.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const uintptr_t value = static_cast<uintptr_t>(std::strtoull(name.c_str(), nullptr, 16));
        if ((value >> 32) == GetCurrentProcessId()) continue;  // ours are looked up in memory
        Entry e;
        if (!ReadEntry(folder + "/" + name, &e)) continue;
        if (!ProcessAlive(e.pid)) {
            ::unlink((folder + "/" + name).c_str());  // left behind by a process that died
            continue;
        }
        if (match(e.className, e.title)) return reinterpret_cast<HWND>(value);
    }
    return nullptr;
}

}  // namespace qwin32::detail
