// Loads arbitrary bytes as an inbox file, saves what was kept and loads that again.
#include "fuzz/pylink/ImpsFuzzFile.h"
#include "pylink/imps/imps_inbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (WriteImpsFuzzFile("imps_inbox_fuzz", data, size).empty()) {
        return 0;
    }
    imps_agent* agent = NewImpsFuzzAgent();
    if (agent == nullptr) {
        return 0;
    }
    imps_load_inbox(agent, "in.dat");
    if (imps_save_inbox(agent, "out.dat") == 0) {
        imps_load_inbox(agent, "out.dat");
    }
    imps_agent_destroy(agent);
    return 0;
}
