// Loads arbitrary bytes as one of the agent's local files, picked by the first byte (parameters of type 1 or 2,
// contact list 1 or 2), then saves what was kept and loads it again.
#include "fuzz/pylink/ImpsFuzzFile.h"
#include "pylink/imps/imps_contacts_file.h"
#include "pylink/imps/imps_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string folder = WriteImpsFuzzFile("imps_local_fuzz", data + 1, size - 1);
    if (folder.empty()) {
        return 0;
    }
    imps_agent* agent = NewImpsFuzzAgent();
    if (agent == nullptr) {
        return 0;
    }
    const std::string in = folder + "/in.dat";
    const std::string out = folder + "/out.dat";
    switch (data[0] % 4) {
        case 0:
        case 1: {
            const int type = 1 + data[0] % 4;
            imps_load_parameters(agent, in.c_str(), type);
            imps_save_parameters(agent, out.c_str(), type);
            imps_load_parameters(agent, out.c_str(), type);
            break;
        }
        case 2:
            imps_load_contacts(agent, in.c_str());
            if (imps_save_contacts(agent, out.c_str()) == 0) {
                imps_load_contacts(agent, out.c_str());
            }
            break;
        default:
            imps_load_pe_contacts(agent, in.c_str());
            if (imps_save_pe_contacts(agent, out.c_str()) == 0) {
                imps_load_pe_contacts(agent, out.c_str());
            }
            break;
    }
    imps_agent_destroy(agent);
    return 0;
}
