// A private staged copy of the build's install tree for quillo_host, as users install the client: staged by
// scripts/stage-client, its Client.config pointed at the local service, its control registered with quillo-regsvr.
// Header-only; the tests and benchmarks of the hosted client share it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/lib/SimService.h"
#include "tests/support/ChildProgram.h"

namespace quillo::test {

// Empty when the client is ready in install; else the step that failed. The programs' output goes to files in
// logFolder; env is added to their environment.
inline std::string StageClient(const std::string& sourceDir, const std::string& buildDir, const std::string& regsvr,
                               const std::filesystem::path& install, const sim::TSimEndpoints& endpoints,
                               const std::filesystem::path& logFolder, const std::vector<std::string>& env = {}) {
    if (RunChildProgram({sourceDir + "/scripts/stage-client", "--build", buildDir, install.string()}, "/dev/null",
                        (logFolder / "stage.txt").string(), env) != 0)
        return "stage-client failed";
    std::ofstream(install / "Client.config", std::ios::binary | std::ios::trunc)
        << "\xEF\xBB\xBF<ImpsConfiguration><AppSettings><NavigatorUrl>" << endpoints.navigationUrl
        << "</NavigatorUrl><TestConnectionUrl>https://127.0.0.1:" << endpoints.httpsPort
        << "/test</TestConnectionUrl><ExtraCaFile>" << endpoints.caFile << "</ExtraCaFile></AppSettings>"
        << "</ImpsConfiguration>";
    if (RunChildProgram({regsvr, (install / "libQuilloPAx.so").string()}, "/dev/null",
                        (logFolder / "regsvr.txt").string(), env) != 0)
        return "registration failed";
    return {};
}

}  // namespace quillo::test
