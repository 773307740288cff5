// Loads arbitrary bytes as an enterprise directory file of each kind, then saves and reloads what was kept.
#include "fuzz/pylink/ImpsFuzzFile.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = WriteImpsFuzzFile("imps_ent_fuzz", data, size);
    if (folder.empty()) {
        return 0;
    }
    imps_agent* agent = NewImpsFuzzAgent();
    if (agent == nullptr) {
        return 0;
    }
    const std::string path = folder + "/in.dat";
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
