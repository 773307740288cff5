/*
 * Starts a local service on the first FuzzService call and hands out that same instance for the
 * rest of the process. The holder seeds two users, the first with the second as a contact, and
 * names the data folder after the process id so that parallel fuzz processes stay apart. Nothing
 * is reset between inputs, so what one input changes is there for the next.
 */
#include "fuzz/sim/SimFuzzService.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quillo::sim::fuzz {
namespace {

struct Holder {
    Holder() {
        dir = std::filesystem::temp_directory_path() / ("quillo-sim-fuzz-" + std::to_string(::getpid()));
        TSimStartOptions options;
        options.dataDir = dir;
        TSimUser user;
        user.userId = "100001";
        user.sid = "900001";
        user.mobile = "13800000001";
        user.password = "fuzz";
        TSimContact contact;
        contact.userId = "100002";
        contact.uri = "sip:900002@example.com;p=100002";
        contact.localName = "b";
        contact.groups = {1};
        contact.presence = 400;
        contact.nickname = "n";
        contact.impresa = "i";
        contact.relation = 1;
        user.contacts.push_back(contact);
        user.groups.push_back({1, "g"});
        options.seed.users.push_back(user);
        TSimUser other;
        other.userId = "100002";
        other.sid = "900002";
        other.password = "fuzz";
        options.seed.users.push_back(other);
        if (service.Start(options).code != 0) std::abort();
    }
    ~Holder() {
        service.Stop();
        // The error_code form keeps a failed removal from throwing out of the destructor; the
        // service is stopped first, while its folder still exists.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    CSimService service;
};

}  // namespace

CSimService& FuzzService() {
    static Holder holder;
    return holder.service;
}

}  // namespace quillo::sim::fuzz
