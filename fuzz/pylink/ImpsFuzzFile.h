// What the imps file fuzzers share: the input written as a file in a private folder, and a fresh agent.
#pragma once

#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_agent.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Makes the folder once per process (named after tag), makes it the agent library's file folder and writes the
// input to in.dat there; the folder, or "" when the file cannot be written.
inline std::string WriteImpsFuzzFile(const char* tag, const uint8_t* data, size_t size) {
    static const std::string folder = [tag] {
        std::string name = std::string("/tmp/") + tag + "_XXXXXX";
        const char* made = mkdtemp(name.data());
        return made != nullptr ? name : std::string("/tmp");
    }();
    imps_ex_set_file_basedir(folder.c_str());
    FILE* f = std::fopen((folder + "/in.dat").c_str(), "wb");
    if (f == nullptr) {
        return std::string();
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return folder;
}

// A freshly initialised agent, or null.
inline imps_agent* NewImpsFuzzAgent() {
    imps_agent* agent = nullptr;
    if (imps_agent_init(&agent) != 0) {
        imps_agent_destroy(agent);
        return nullptr;
    }
    return agent;
}
