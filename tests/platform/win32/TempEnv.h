// A fresh temporary folder for one test, with the XDG variables of the stand-in pointing into it, and a bounded
// wait for a condition that another process or thread brings about.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <windows.h>

class TempEnv {
public:
    TempEnv() {
        char pattern[] = "/tmp/quillo-win32-XXXXXX";
        m_root = ::mkdtemp(pattern);
        Save("XDG_CONFIG_HOME", m_root + "/config");
        Save("XDG_DATA_HOME", m_root + "/data");
        Save("XDG_RUNTIME_DIR", m_root + "/run");
        std::filesystem::create_directories(m_root + "/run");
    }
    ~TempEnv() {
        for (auto& [name, value] : m_saved) {
            if (value.first) ::setenv(name.c_str(), value.second.c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    const std::string& Root() const { return m_root; }

private:
    void Save(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, std::make_pair(old != nullptr, old ? std::string(old) : std::string()));
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::string m_root;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

// Polls condition every 10 ms for up to 3 seconds.
template <typename F>
bool Eventually(F condition) {
    for (int i = 0; i < 300; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return false;
}
