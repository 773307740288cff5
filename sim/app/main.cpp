// quillo-sim: the local service as a program. Starts the service on 127.0.0.1, prints a line per listener and
// "READY <navigation URL> <CA file>", and runs until SIGINT or SIGTERM (exit 0). Also writes a generated
// account ("gen") and checks a seed file ("check"). Exit codes: 2 usage, 3 seed, 4 bind or data folder.
// --credential USER=FILE writes a live credential of the seeded user USER into FILE (0600) before READY, for a
// program of the demo that uses the web applications without signing in (the weather card of the host stand-in).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "sim/lib/SimSeed.h"
#include "sim/lib/SimService.h"

namespace {

using namespace quillo::sim;

constexpr int kExitUsage = 2;
constexpr int kExitSeed = 3;
constexpr int kExitData = 4;

const char kUsage[] =
    "usage: quillo-sim [--data DIR] [--seed FILE] [--http-port N] [--https-port N] [--qlp-port N] "
    "[--qlp-alt-port N] [--credential USER=FILE]...\n"
    "       quillo-sim gen --contacts N --groups G [--online P] --out FILE\n"
    "       quillo-sim check FILE\n";

// Returns the exit code, so a caller can report the problem and leave in one statement.
int Usage(const std::string& problem) {
    std::cerr << "quillo-sim: " << problem << "\n" << kUsage;
    return kExitUsage;
}

// A whole decimal number within [low, high].
std::optional<long> Number(const std::string& text, long low, long high) {
    // Nine digits at most keep the value within even a 32-bit long, so strtol cannot overflow.
    // Signs, spaces and empty text are refused, while leading zeros pass: "007" gives 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Writes text and a line end to a new file only the user may read; an existing file is replaced.
bool WriteSecretFile(const std::string& path, const std::string& text) {
    ::unlink(path.c_str());
    // O_EXCL makes the open fail if something has taken the name since the unlink, a link
    // included. The mode applies from creation, so the file is at no moment readable by others.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string line = text + "\n";
    // A short write counts as a failure; the rest is not retried.
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // close stands first so that the descriptor is released even after a failed write, and so that
    // an error it reports also counts.
    return ::close(fd) == 0 && ok;
}

int Generate(const std::vector<std::string>& args) {
    // Optionals tell a missing option from a given 0, which is a valid count for both.
    std::optional<long> contacts;
    std::optional<long> groups;
    long online = 30;
    std::string out;
    // Options come as name and value pairs, so the index moves by two. A name left without a value
    // is a usage error, and a repeated option overwrites the earlier one.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return Usage(args[i] + " needs a value");
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--contacts") {
            contacts = Number(value, 0, 100000);
            if (!contacts) return Usage("--contacts: a number from 0 to 100000 is expected");
        } else if (name == "--groups") {
            groups = Number(value, 0, 1000);
            if (!groups) return Usage("--groups: a number from 0 to 1000 is expected");
        } else if (name == "--online") {
            auto p = Number(value, 0, 100);
            if (!p) return Usage("--online: a percentage from 0 to 100 is expected");
            online = *p;
        } else if (name == "--out") {
            out = value;
        } else {
            return Usage("unknown option " + name);
        }
    }
    if (!contacts || !groups || out.empty()) return Usage("gen needs --contacts, --groups and --out");
    const std::string text = WriteSeedText(GenerateSeed(static_cast<int>(*contacts), static_cast<int>(*groups),
                                                        static_cast<int>(online)));
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << text;
    // Closed before the test, because buffered text may reach the disk only now. The stream state
    // then covers a failed open, write or close alike.
    file.close();
    if (!file) {
        std::cerr << "quillo-sim: " << out << ": cannot be written\n";
        return kExitData;
    }
    return 0;
}

// Loading the file is the check itself: a CSimSeedError becomes the seed exit code, and a file
// that loads gets a one-line summary on standard output.
int Check(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("check needs one seed file");
    try {
        const TSimSeed seed = LoadSeedFile(args[0]);
        std::size_t contacts = 0;
        for (const TSimUser& user : seed.users) contacts += user.contacts.size();
        std::cout << args[0] << ": schema " << seed.schema << ", " << seed.users.size() << " users, " << contacts
                  << " contacts\n";
    } catch (const CSimSeedError& e) {
        std::cerr << "quillo-sim: " << e.what() << "\n";
        return kExitSeed;
    }
    return 0;
}

// Parses all options before anything starts, so a usage error leaves nothing running. Then it
// loads the seed, blocks the signals, starts the service, writes the credentials, announces READY
// and sleeps until a signal arrives. Failures after a successful start must call Stop before
// returning.
int Serve(const std::vector<std::string>& args) {
    TSimStartOptions options;
    std::string seedFile;
    std::vector<std::pair<std::string, std::string>> credentials;  // user id, file
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return Usage(args[i] + " needs a value");
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        // Reads the current value as a port and changes the target only when it is valid; the
        // range check makes the cast to 16 bits lossless.
        auto port = [&](uint16_t& target) {
            auto n = Number(value, 0, 65535);
            if (!n) return false;
            target = static_cast<uint16_t>(*n);
            return true;
        };
        if (name == "--data") {
            if (value.empty()) return Usage("--data needs a folder");
            options.dataDir = value;
        } else if (name == "--seed") {
            seedFile = value;
        } else if (name == "--http-port") {
            if (!port(options.httpPort)) return Usage(name + ": a port from 0 to 65535 is expected");
        } else if (name == "--https-port") {
            if (!port(options.httpsPort)) return Usage(name + ": a port from 0 to 65535 is expected");
        } else if (name == "--qlp-port") {
            if (!port(options.qlpPort)) return Usage(name + ": a port from 0 to 65535 is expected");
        } else if (name == "--qlp-alt-port") {
            if (!port(options.qlpAltPort)) return Usage(name + ": a port from 0 to 65535 is expected");
        } else if (name == "--credential") {
            // The first '=' splits, so the file name may contain more of them: "7=a=b" gives user
            // "7" and file "a=b". An empty user or an empty file is refused.
            const std::size_t equals = value.find('=');
            if (equals == 0 || equals == std::string::npos || equals + 1 == value.size())
                return Usage("--credential: USER=FILE is expected");
            credentials.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else {
            return Usage("unknown option " + name);
        }
    }
    // Applied after parsing, so the default folder is looked up only when --data was not given.
    if (options.dataDir.empty()) options.dataDir = DefaultDataDir();
    if (!seedFile.empty()) {
        try {
            options.seed = LoadSeedFile(seedFile);
        } catch (const CSimSeedError& e) {
            std::cerr << "quillo-sim: " << e.what() << "\n";
            return kExitSeed;
        }
    }

    // The signals are taken by sigwait on this thread; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before Start: a thread created earlier would leave these signals unblocked, and
    // their default action could then end the process without Stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, writing to a connection the peer has closed returns an error instead
    // of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    CSimService service;
    const TSimStartResult started = service.Start(options);
    if (started.code != 0) {
        std::cerr << "quillo-sim: " << started.message << "\n";
        return kExitData;
    }
    // Done before READY is printed, so a program that waits for that line finds its file complete.
    // The first failure stops the service, but files already written for earlier entries stay in
    // place.
    for (const auto& [user, file] : credentials) {
        const std::string credential = service.SeedCredential(user);
        if (credential.empty() || !WriteSecretFile(file, credential)) {
            std::cerr << "quillo-sim: no credential for user " << user << " in " << file << "\n";
            service.Stop();
            return kExitData;
        }
    }
    const TSimEndpoints e = service.Endpoints();
    std::printf("http 127.0.0.1:%u\nhttps 127.0.0.1:%u\nqlp 127.0.0.1:%u\nqlp-alt 127.0.0.1:%u\nREADY %s %s\n",
                e.httpPort, e.httpsPort, e.qlpPort, e.qlpAltPort, e.navigationUrl.c_str(), e.caFile.c_str());
    // Standard output is fully buffered when it is a pipe, so without the flush a waiting reader
    // would not see READY while this thread sits in sigwait.
    std::fflush(stdout);
    int signal = 0;
    // Either signal ends the wait, and both lead to the same orderly stop and exit code 0.
    sigwait(&signals, &signal);
    service.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // Commands are recognised only as the first argument. Everything else, an empty list
        // included, goes to Serve, so a lone unknown word such as "foo" is reported as an option
        // that needs a value.
        if (!args.empty() && args[0] == "gen") return Generate({args.begin() + 1, args.end()});
        if (!args.empty() && args[0] == "check") return Check({args.begin() + 1, args.end()});
        if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
            std::cout << kUsage;
            return 0;
        }
        return Serve(args);
    } catch (const std::exception& e) {
        // Standard exceptions that the commands do not handle themselves end here, as a message
        // and an exit code rather than an abort.
        std::cerr << "quillo-sim: " << e.what() << "\n";
        return kExitData;
    }
}
