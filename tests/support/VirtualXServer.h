// An X server of the program's own (Xvfb) on the first free display, ended with the object: for tests and
// benchmarks that need a real X desktop. Header-only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/EventWait.h"

extern char** environ;

namespace quillo::test {

class VirtualXServer {
public:
    VirtualXServer() = default;
    VirtualXServer(const VirtualXServer&) = delete;
    VirtualXServer& operator=(const VirtualXServer&) = delete;
    ~VirtualXServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    // Starts Xvfb and waits until it takes connections; false (and why) when it cannot.
    bool Start(std::string* why) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return Fail(why, "no pipe");
        // Xvfb writes its display number to descriptor 9 once it takes connections.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 9);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("9"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-screen"),
                        const_cast<char*>("0"), const_cast<char*>("640x480x24"), nullptr};
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(ready[0]);
            return Fail(why, "Xvfb is not installed");
        }
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        char c;
        while (::poll(&wait, 1, kEventWaitMs) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (number.empty()) return Fail(why, "Xvfb did not start");
        display_ = ":" + number;
        return true;
    }
    const std::string& Display() const { return display_; }

private:
    static bool Fail(std::string* why, const char* reason) {
        *why = reason;
        return false;
    }
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace quillo::test
