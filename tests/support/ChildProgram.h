// Runs a program as a child with its standard input read from a file and its standard output written to one, the
// environment of this process plus the given entries: at once to its end (RunChildProgram), or started and waited
// for later (StartChildProgram, WaitChildProgram). Header-only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace quillo::test {

// The child's process id; -1 when it could not start.
inline pid_t StartChildProgram(std::vector<std::string> argv, const std::string& input, const std::string& output,
                               std::vector<std::string> env = {}) {
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, raw[0], &actions, nullptr, raw.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

// The exit code of a started child once it has ended; -1 when it did not end normally.
inline int WaitChildProgram(pid_t child) {
    int status = 0;
    if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Whether a started child is still running (not yet waited for).
inline bool ChildProgramRunning(pid_t child) {
    siginfo_t info{};
    return child > 0 && ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// The child's exit code; -1 when it could not start or did not end normally.
inline int RunChildProgram(std::vector<std::string> argv, const std::string& input, const std::string& output,
                           std::vector<std::string> env = {}) {
    return WaitChildProgram(StartChildProgram(std::move(argv), input, output, std::move(env)));
}

}  // namespace quillo::test
