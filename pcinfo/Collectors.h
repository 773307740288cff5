// The collectors of the PC inventory: each answers its record, or none when its source fails.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "pcinfo/WmiSession.h"

namespace pcinfo {

struct CpuRecord {
    std::string clock, vendor, name;
};
// CollectMemory fills only the capacity; type and manufacturer stay empty.
struct MemoryRecord {
    std::string type, manufacturer, capacity;
};
// The frequency stays empty, as CollectVideo does not query it.
struct VideoRecord {
    std::string brand, frequency, memory, mode;
};
// Filled by position in CollectNetworkConfig, with rate left empty. Since all three are strings,
// reordering them would swap values without a compile error.
struct NetworkConfigRecord {
    std::string brand, rate, standard;
};
struct OsRecord {
    std::string name, type, version, servicePack;
};
struct TimeZoneRecord {
    std::string bias, standardName;
};
// The id is the system default locale; name and word are empty for locales the collector does not
// list.
struct LanguageRecord {
    LCID id = 0;
    std::string name, word;
};
struct MonitorsRecord {
    std::string resolution, count;
};
// The addresses keep the order in which the system lists them, so the first one is what
// AddressRecord takes.
struct AdapterRecord {
    std::string connectionName, adapterName, description;
    std::vector<std::pair<std::string, std::string>> addresses;  // address and mask
    std::string gateway;
    bool dhcp = false;
};
struct AddressRecord {
    std::string firstAddress, gateway;
};
struct ProgramRecord {
    std::string displayName, version;
};
struct SoftwareRecord {
    std::vector<ProgramRecord> browsers, mailClients;
};

std::optional<CpuRecord> CollectCpu();
std::optional<MemoryRecord> CollectMemory(WmiSession& wmi);
std::optional<VideoRecord> CollectVideo(WmiSession& wmi);
// An empty list can mean a failed query as well as no IP-enabled adapter.
std::vector<NetworkConfigRecord> CollectNetworkConfig(WmiSession& wmi);
std::optional<OsRecord> CollectOs(WmiSession& wmi);
std::optional<TimeZoneRecord> CollectTimeZone(WmiSession& wmi);
// Holds a value even for an unlisted locale.
std::optional<LanguageRecord> CollectLanguage();
std::vector<std::string> CollectCompactFramework();
std::optional<MonitorsRecord> CollectMonitors();
std::vector<AdapterRecord> CollectAdapters();
std::vector<AddressRecord> CollectAddresses(const std::vector<AdapterRecord>& adapters);
// Both lists are empty when the uninstall key cannot be opened.
SoftwareRecord DetectSoftware();

// Helpers of the collectors, open for tests.
std::string ToUpper(const std::string& text);
bool MatchesAny(const std::string& name, const std::vector<std::string>& keywords);
std::string ConnectionName(const std::string& adapterName);

}  // namespace pcinfo
