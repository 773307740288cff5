// Loads arbitrary bytes as an inbox file, saves what was kept and loads that again.
#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_inbox.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        char name[] = "/tmp/imps_inbox_fuzz_XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    imps_ex_set_file_basedir(folder.c_str());
    FILE* f = std::fopen((folder + "/in.dat").c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    imps_agent* agent = nullptr;
    if (imps_agent_init(&agent) != 0) {
        imps_agent_destroy(agent);
        return 0;
    }
    imps_load_inbox(agent, "in.dat");
    if (imps_save_inbox(agent, "out.dat") == 0) {
        imps_load_inbox(agent, "out.dat");
    }
    imps_agent_destroy(agent);
    return 0;
}
