// Loads arbitrary bytes as an enterprise directory file of each kind, then saves and reloads what was kept.
#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_util.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        char name[] = "/tmp/imps_ent_fuzz_XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    imps_ex_set_file_basedir(folder.c_str());
    const std::string path = folder + "/in.dat";
    FILE* f = std::fopen(path.c_str(), "wb");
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
    imps_str_set(&agent->eid, "corp");
    agent->ent_info_complete = 1;
    imps_load_ent_contacts(agent, path.c_str());
    imps_load_cnt_contacts(agent, path.c_str());
    imps_load_ctm_contacts(agent, path.c_str());
    const std::string out = folder + "/out.dat";
    if (imps_save_cnt_contacts(agent, out.c_str()) == 0) {
        imps_load_cnt_contacts(agent, out.c_str());
    }
    imps_agent_destroy(agent);
    return 0;
}
