// Running quillo-oldhistory and reading its records.
#include "QuilloPAx/oldhistory/OldHistoryReader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

extern char** environ;

namespace quillo::oldhistory {

namespace {

// Owns one descriptor and closes it on every return path. Resetting to -1 keeps the destructor
// from closing a number that has since been reused.
struct Fd {
    int fd = -1;
    ~Fd() { Close(); }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Close-on-exec leaves the program only the copies that dup2 puts on 0 and 1. If it inherited the
// write end of its own input, it would never see that input end.
bool MakePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
    return true;
}

}  // namespace

std::string DefaultOldHistoryTool() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("quillo-oldhistory") : (self.parent_path() / "quillo-oldhistory").string();
}

OldHistoryRead ReadOldHistory(const std::string& tool, const std::string& file, const std::string& key,
                              int timeoutMs) {
    OldHistoryRead read;
    // A newline ends the key on the pipe, so a key containing one is refused. Early returns keep
    // the default result, Failed.
    if (key.empty() || key.size() > kOldHistoryMaxKey || key.find('\n') != std::string::npos) return read;
    Fd inRead, inWrite, outRead, outWrite;
    if (!MakePipe(inRead, inWrite) || !MakePipe(outRead, outWrite)) return read;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
    // argv needs writable character pointers, hence the copies.
    std::string program = tool, path = file;
    char* argv[] = {program.data(), path.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the output's write end, reading could never reach end of file.
    inRead.Close();
    outWrite.Close();
    if (spawned != 0) return read;

    // The key is far below a pipe's capacity, so this write never waits for the program.
    std::string line = key + "\n";
    const bool keySent = ::write(inWrite.fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // Wipes this copy of the key; unlike a plain memset, the call is not optimised away.
    explicit_bzero(line.data(), line.size());
    // The program reads its input to the end, so it starts work only after this close.
    inWrite.Close();

    OldHistoryFrameParser parser;
    // One deadline covers the whole read. The remaining time is recomputed on each pass, so output
    // arriving in small pieces does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    char buffer[65536];
    while (keySent && !parser.Failed()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        struct pollfd p {outRead.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = ::read(outRead.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The loop runs to end of file even after the end record, so that stray bytes behind it
        // still reach the parser and fail it.
        if (n <= 0) break;
        parser.Feed(buffer, static_cast<size_t>(n));
    }
    outRead.Close();
    // Killing comes before waitpid, which would otherwise wait for a program that may still be
    // running. The wait then reaps it in every case, so no zombie stays.
    if (timedOut || parser.Failed() || !keySent) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        read.result = OldHistoryResult::TimedOut;
        return read;
    }
    // The end record and the exit status must agree: 3 in both gives NoTable, but an end status of
    // 0 followed by death from a signal stays Failed.
    if (parser.Failed() || !parser.Finished() || !WIFEXITED(status) ||
        static_cast<uint32_t>(WEXITSTATUS(status)) != parser.Status()) {
        return read;
    }
    switch (parser.Status()) {
        case OldHistoryOk:
            read.result = OldHistoryResult::Ok;
            read.rows = std::move(parser.Rows());
            break;
        case OldHistoryNoTable:
            read.result = OldHistoryResult::NoTable;
            break;
        case OldHistoryUnreadable:
            read.result = OldHistoryResult::Unreadable;
            break;
        default:
            break;
    }
    return read;
}

}  // namespace quillo::oldhistory
