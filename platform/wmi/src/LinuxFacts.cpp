// The machine's own facts for the WMI classes our programs ask about.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <qwin32.h>

#include "wmi.h"

namespace wmi {
namespace {

// A file that cannot be opened gives the same empty string as a blank first line; callers take
// empty as "no such fact" and move on to a fallback.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// A KEY=value file such as os-release, values unquoted.
std::map<std::string, std::string> KeyValues(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        // Finding '=' proves the line is not empty, so line[0] is valid here.
        if (eq == std::string::npos || line[0] == '#') continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
        // A key that appears twice keeps its last value.
        values[line.substr(0, eq)] = value;
    }
    return values;
}

// An id not in the table is returned unchanged, so the caller still has something to show. The
// lookup is exact, so keys need the "0x" prefix and lower-case digits.
std::string VendorName(const std::string& id) {
    static const std::map<std::string, std::string> kVendors = {
        {"0x8086", "Intel Corporation"}, {"0x10de", "NVIDIA"}, {"0x1002", "Advanced Micro Devices, Inc."},
        {"0x1af4", "Red Hat, Inc."},      {"0x1234", "QEMU"},   {"0x15ad", "VMware, Inc."},
        {"0x1414", "Microsoft Corporation"}, {"0x102b", "Matrox"}, {"0x1a03", "ASPEED Technology"},
    };
    auto it = kVendors.find(id);
    return it != kVendors.end() ? it->second : id;
}

class LinuxFacts : public IFacts {
public:
    // Matches the class name without regard to case and appends to objects without clearing it.
    // True means the class is known, even when nothing was appended; false is kept for unknown
    // classes.
    bool Instances(const std::string& className, std::vector<Object>* objects) override {
        const std::string c = Upper(className);
        if (c == "WIN32_LOGICALMEMORYCONFIGURATION") {
            std::ifstream in("/proc/meminfo");
            for (std::string key, unit; in >> key;) {
                long long kb = 0;
                in >> kb;
                // Consumes the rest of the line, with or without a unit, so the next key starts on
                // a fresh line. "MemTotal: 16384256 kB" gives key "MemTotal:", kb 16384256 and
                // unit " kB".
                std::getline(in, unit);
                if (key == "MemTotal:") objects->push_back({{"TotalPhysicalMemory", Value::Integer(kb)}});
            }
            return true;
        }
        if (c == "WIN32_VIDEOCONTROLLER") {
            for (int card = 0; card < 8; ++card) {
                const std::string base = "/sys/class/drm/card" + std::to_string(card) + "/device";
                const std::string vendor = FirstLine(base + "/vendor");
                // Skips rather than stops, because card numbers may have gaps.
                if (vendor.empty()) continue;
                const std::string vram = FirstLine(base + "/mem_info_vram_total");
                const qwin32::ScreenInfo s = qwin32::Machine()->Screens();
                // AdapterRAM is 0 when the driver offers no mem_info_vram_total file.
                Object o{{"AdapterCompatibility", Value::Text(VendorName(vendor))},
                         {"AdapterRAM", Value::Integer(vram.empty() ? 0 : std::atoll(vram.c_str()))}};
                // Without a known screen width the property is still present but null, so a query
                // finds the name either way. A 1920 by 1080 screen gives "1920 x 1080 x 4294967296
                // colors".
                if (s.width > 0)
                    o["VideoModeDescription"] =
                        Value::Text(std::to_string(s.width) + " x " + std::to_string(s.height) + " x 4294967296 colors");
                else
                    o["VideoModeDescription"] = Value();
                objects->push_back(o);
            }
            return true;
        }
        if (c == "WIN32_NETWORKADAPTERCONFIGURATION") {
            for (const auto& a : qwin32::Machine()->Adapters()) {
                char caption[32];
                // The index is zero-padded to eight digits: 7 gives "[00000007] ", and the
                // description follows it.
                std::snprintf(caption, sizeof caption, "[%08u] ", a.index);
                objects->push_back({{"Caption", Value::Text(caption + a.description)},
                                    {"Description", Value::Text(a.description)},
                                    {"IPEnabled", Value::Boolean(!a.addresses.empty())},
                                    {"Index", Value::Integer(a.index)}});
            }
            return true;
        }
        if (c == "WIN32_OPERATINGSYSTEM") {
            auto release = KeyValues("/etc/os-release");
            // The second path is read only if the first yielded no pairs at all; the two files are
            // never merged.
            if (release.empty()) release = KeyValues("/usr/lib/os-release");
            struct utsname u;
            ::uname(&u);
            const std::string name = release.count("PRETTY_NAME") ? release["PRETTY_NAME"] : std::string(u.sysname);
            objects->push_back({{"Caption", Value::Text(name)},
                                {"CreationClassName", Value::Text("Win32_OperatingSystem")},
                                {"Version", Value::Text(u.release)},
                                {"CSDVersion", Value()}});
            return true;
        }
        if (c == "WIN32_TIMEZONE") {
            std::string zone;
            // The zone name is sought in order: TZ, /etc/timezone, the /etc/localtime link, then
            // "UTC". A leading colon in TZ is dropped, so ":Europe/Paris" becomes "Europe/Paris".
            if (const char* tz = std::getenv("TZ"); tz && *tz) zone = tz[0] == ':' ? tz + 1 : tz;
            if (zone.empty()) zone = FirstLine("/etc/timezone");
            if (zone.empty()) {
                char target[256] = {};
                const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
                // readlink does not add a terminating zero, so the string is built from the
                // returned length; a failure (-1) becomes an empty link and ends in "UTC".
                const std::string link = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
                const size_t at = link.find("zoneinfo/");
                // 9 is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Paris" gives
                // "Europe/Paris".
                zone = at == std::string::npos ? "UTC" : link.substr(at + 9);
            }
            objects->push_back({{"StandardName", Value::Text(zone)}});
            return true;
        }
        return false;
    }

private:
    static std::string Upper(std::string s) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    }
};

}  // namespace

// Each call makes a new object, which costs little: LinuxFacts has no fields and gathers its facts
// afresh on every Instances call.
std::shared_ptr<IFacts> DefaultFacts() { return std::make_shared<LinuxFacts>(); }

}  // namespace wmi
