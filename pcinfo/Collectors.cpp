/*
 * Gathers facts about the machine from the registry, WMI, the IP helper library and the system
 * metrics, and turns them into records of text. Registry reads go through Key, which turns a
 * missing key or value into empty text. The WMI collectors share the caller's session, where each
 * query replaces the one before, so they copy their values out before they return. Installed
 * programs are read one uninstall entry at a time and sorted into browsers and mail clients.
 */
#include "pcinfo/Collectors.h"

#include <cstdio>
#include <cstdlib>

#include <iphlpapi.h>

#include "pcinfo/AnsiText.h"
#include "pcutil/AutoBuffer.h"

namespace pcinfo {
namespace {

// Registry keys are only read, so every key opens for reading only.
constexpr REGSAM kReadAccess = KEY_READ;
constexpr int32_t kValueBufferSize = 261;

// Owns one open registry key and closes it on destruction. After a failed open the handle is null:
// the object tests false, String answers empty text and Subkeys an empty list.
class Key {
public:
    Key(HKEY parent, const std::string& path, bool defaultAccess = false) {
        const LSTATUS status = defaultAccess ? RegOpenKeyA(parent, path.c_str(), &m_key)
                                             : RegOpenKeyExA(parent, path.c_str(), 0, kReadAccess, &m_key);
        if (status != ERROR_SUCCESS) m_key = nullptr;
    }
    ~Key() {
        if (m_key) RegCloseKey(m_key);
    }
    // A copy would close the same handle twice.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return m_key != nullptr; }
    HKEY get() const { return m_key; }

    // A string value read into a zero-filled buffer of 261 bytes (260 used); empty when missing or unreadable.
    std::string String(const char* name) const {
        pcutil::CAutoBuffer buffer;
        if (!m_key || !buffer.Resize(kValueBufferSize)) return {};
        // One byte is held back because the registry may return a string without its terminator;
        // the zero in the last byte then ends it. A value longer than 260 bytes fails with
        // ERROR_MORE_DATA and counts as empty.
        DWORD size = kValueBufferSize - 1;
        DWORD type = 0;
        if (RegQueryValueExA(m_key, name, nullptr, &type, buffer.GetData(), &size) != ERROR_SUCCESS) return {};
        return std::string(reinterpret_cast<const char*>(buffer.GetData()));
    }

    // Subkey names from index 0 until the first failure.
    std::vector<std::string> Subkeys() const {
        std::vector<std::string> names;
        char name[MAX_PATH + 1];
        for (DWORD i = 0; m_key; ++i) {
            // Running out of subkeys is also reported as a failure, so this is the normal way out
            // of the loop.
            if (RegEnumKeyA(m_key, i, name, MAX_PATH) != ERROR_SUCCESS) break;
            names.emplace_back(name);
        }
        return names;
    }

private:
    HKEY m_key = nullptr;
};

// The first object of a WMI class, read as the named properties.
std::optional<std::vector<std::string>> FirstObject(WmiSession& wmi, const std::string& query,
                                                    const std::vector<std::string>& names) {
    // The query must succeed before WmiNext has anything to step through. A class without objects
    // counts as a failure here.
    if (!wmi.WmiQuery(query) || !wmi.WmiNext()) return std::nullopt;
    return wmi.WmiGetProperties(names);
}

// A number as WMI gives it in text; text that is no number counts as 0.
unsigned long long Number(const std::string& text) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    // strtoull leaves end at the start when it finds no digits. Trailing text is ignored, so "512
    // MB" gives 512.
    return (end == text.c_str()) ? 0 : n;
}

}  // namespace

// Changes only the ASCII letters a to z, whatever the locale.
std::string ToUpper(const std::string& text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Finds a keyword anywhere in the name, ignoring ASCII case: "My OUTLOOK" matches "OutLook". An
// empty keyword would match every name, and an empty list matches none.
bool MatchesAny(const std::string& name, const std::vector<std::string>& keywords) {
    const std::string upper = ToUpper(name);
    for (const std::string& k : keywords)
        if (upper.find(ToUpper(k)) != std::string::npos) return true;
    return false;
}

std::optional<CpuRecord> CollectCpu() {
    Key key(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    if (!key) return std::nullopt;
    CpuRecord cpu;
    DWORD mhz = 0, size = sizeof mhz;
    // A missing clock value leaves the text empty; the record is still returned.
    if (RegQueryValueExA(key.get(), "~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&mhz), &size) == ERROR_SUCCESS)
        cpu.clock = std::to_string(mhz);
    cpu.vendor = key.String("VendorIdentifier");
    cpu.name = key.String("ProcessorNameString");
    return cpu;
}

std::optional<MemoryRecord> CollectMemory(WmiSession& wmi) {
    auto values = FirstObject(wmi, "SELECT * FROM Win32_LogicalMemoryConfiguration", {"TotalPhysicalMemory"});
    if (!values) return std::nullopt;
    MemoryRecord memory;
    // Whole division drops the remainder: 2097151 gives 1 and 2097152 gives 2. Index 0 exists even
    // when the property is missing, because WmiGetProperties answers one entry per name; the empty
    // text then becomes "0".
    memory.capacity = std::to_string(Number((*values)[0]) / 1048576);
    return memory;
}

std::optional<VideoRecord> CollectVideo(WmiSession& wmi) {
    auto values = FirstObject(wmi, "SELECT * FROM WIN32_VIDEOCONTROLLER",
                              {"AdapterCompatibility", "AdapterRAM", "VideoModeDescription"});
    if (!values) return std::nullopt;
    VideoRecord video;
    video.brand = (*values)[0];
    // The adapter's memory comes in bytes, so 1073741824 becomes 1024 megabytes.
    video.memory = std::to_string(Number((*values)[1]) / 1048576);
    video.mode = (*values)[2];
    return video;
}

std::vector<NetworkConfigRecord> CollectNetworkConfig(WmiSession& wmi) {
    std::vector<NetworkConfigRecord> configs;
    if (!wmi.WmiQuery("SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled = True")) return configs;
    // A failure or timeout ends the loop like the end of the list, so the configurations read so
    // far are kept.
    while (wmi.WmiNext()) {
        const auto values = wmi.WmiGetProperties({"Caption", "AdapterType"});
        configs.push_back(NetworkConfigRecord{values[0], "", values[1]});
    }
    return configs;
}

std::optional<OsRecord> CollectOs(WmiSession& wmi) {
    auto values = FirstObject(wmi, "SELECT * FROM WIN32_OPERATINGSYSTEM",
                              {"Caption", "CreationClassName", "Version", "CSDVersion"});
    if (!values) return std::nullopt;
    // The fields are filled by position, so the property names in the query above must stay in the
    // order of OsRecord's members.
    return OsRecord{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

std::optional<TimeZoneRecord> CollectTimeZone(WmiSession& wmi) {
    auto values = FirstObject(wmi, "SELECT * FROM Win32_TimeZone", {"StandardName"});
    if (!values) return std::nullopt;
    return TimeZoneRecord{"", (*values)[0]};
}

std::optional<LanguageRecord> CollectLanguage() {
    LanguageRecord language;
    language.id = GetSystemDefaultLCID();
    // Another identifier keeps its number but leaves both texts empty; the record is returned
    // either way.
    switch (language.id) {
    case 1033: language.name = Ansi(L"美国英语"); language.word = "English"; break;
    case 1028: language.name = Ansi(L"中文(繁体)"); language.word = "Chinese"; break;
    case 2052: language.name = Ansi(L"中文(简体)"); language.word = "Chinese"; break;
    default: break;
    }
    return language;
}

std::vector<std::string> CollectCompactFramework() {
    Key key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\.NETCompactFramework");
    return key.Subkeys();
}

std::optional<MonitorsRecord> CollectMonitors() {
    const long count = GetSystemMetrics(SM_CMONITORS);
    const long width = GetSystemMetrics(SM_CXSCREEN);
    const long height = GetSystemMetrics(SM_CYSCREEN);
    // GetSystemMetrics answers 0 on failure, so a single zero discards the whole record. The size
    // is that of the primary screen, while the count covers the display monitors on the desktop.
    if (count == 0 || width == 0 || height == 0) return std::nullopt;
    char resolution[64];
    std::snprintf(resolution, sizeof resolution, "%ld * %ld", width, height);
    return MonitorsRecord{resolution, std::to_string(count)};
}

// Empty when the adapter has no Connection key or the key has no Name.
std::string ConnectionName(const std::string& adapterName) {
    Key key(HKEY_LOCAL_MACHINE,
            "SYSTEM\\ControlSet001\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" + adapterName +
                "\\Connection",
            true);
    return key.String("Name");
}

namespace {
// The adapter list in a buffer that grows to the size asked for; false when there are no adapters.
bool QueryAdapters(pcutil::CAutoBuffer& buffer) {
    ULONG size = 648;
    for (;;) {
        if (!buffer.Resize(static_cast<int32_t>(size))) return false;
        // On overflow the call writes the size it needs into size, and the next round resizes to
        // that. It loops rather than retrying once because the adapter list can grow between two
        // calls.
        const DWORD result = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.GetData()), &size);
        if (result == ERROR_SUCCESS) return true;
        if (result != ERROR_BUFFER_OVERFLOW) return false;
    }
}
}  // namespace

std::vector<AdapterRecord> CollectAdapters() {
    std::vector<AdapterRecord> adapters;
    pcutil::CAutoBuffer buffer;
    if (!QueryAdapters(buffer)) return adapters;
    // The list's nodes lie inside the buffer, so it must outlive this loop; the records hold their
    // own copies of the texts.
    for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.GetData()); a; a = a->Next) {
        AdapterRecord record;
        record.adapterName = a->AdapterName;
        record.connectionName = ConnectionName(record.adapterName);
        record.description = a->Description;
        // An adapter can carry several addresses, and blank ones are skipped. An unconnected
        // adapter usually reports an all-zero address, which is not blank and is kept.
        for (const IP_ADDR_STRING* ip = &a->IpAddressList; ip; ip = ip->Next)
            if (ip->IpAddress.String[0]) record.addresses.emplace_back(ip->IpAddress.String, ip->IpMask.String);
        // Only the first gateway of the list is taken.
        record.gateway = a->GatewayList.IpAddress.String;
        record.dhcp = a->DhcpEnabled != 0;
        adapters.push_back(std::move(record));
    }
    return adapters;
}

// Gives one record per adapter in the same order; an adapter without addresses gets an empty first
// address.
std::vector<AddressRecord> CollectAddresses(const std::vector<AdapterRecord>& adapters) {
    std::vector<AddressRecord> addresses;
    for (const AdapterRecord& a : adapters)
        addresses.push_back(AddressRecord{a.addresses.empty() ? std::string() : a.addresses.front().first, a.gateway});
    return addresses;
}

namespace {
std::optional<ProgramRecord> ReadUninstallEntry(const Key& uninstall, const std::string& name) {
    // Opened relative to the uninstall key, so name is the bare subkey name from Subkeys.
    Key entry(uninstall.get(), name);
    if (!entry) return std::nullopt;
    ProgramRecord program{entry.String("DisplayName"), entry.String("DisplayVersion")};
    // Updates of another product name their parent; they are not programs of their own.
    if (program.displayName.empty() || !entry.String("ParentDisplayName").empty()) return std::nullopt;
    return program;
}
}  // namespace

SoftwareRecord DetectSoftware() {
    SoftwareRecord software;
    Key uninstall(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    if (!uninstall) return software;
    // Registry names are read as ANSI bytes, so the word is converted to the same code page before
    // the search.
    const std::string browserWord = Ansi(L"浏览器");
    for (const std::string& name : uninstall.Subkeys()) {
        auto program = ReadUninstallEntry(uninstall, name);
        if (!program) continue;
        if (program->displayName.find(browserWord) != std::string::npos ||
            program->displayName.find("Internet Explorer") != std::string::npos)
            software.browsers.push_back(*program);
        // Tested independently of the browser words, so a program whose name fits both ends up in
        // both lists.
        if (MatchesAny(program->displayName, {"Foxmail", "OutLook"})) software.mailClients.push_back(*program);
    }
    return software;
}

}  // namespace pcinfo
