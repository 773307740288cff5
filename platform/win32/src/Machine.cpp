// The description of this machine: processors from /proc/cpuinfo, adapters from the interfaces and the routing
// table, screens from the display connectors in /sys, the locale from the environment. Tests replace it.
#include "Machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "iphlpapi.h"
#include "qwin32.h"
#include "winbase.h"
#include "winnls.h"
#include "winuser.h"

namespace qwin32::detail {
namespace {

// Describes the machine to the rest of the library and answers the Win32 locale and adapter
// queries from that description. LinuxMachine keeps no state: each call reads /proc, /sys, the
// interface list or the environment afresh, and a missing file shows up as empty text, not as an
// error. One shared slot holds the machine in use, built on first demand or put there by
// SetMachine, which also raises a generation number. The Win32 functions at the end go through
// Machine(), so a replacement takes effect on their next call.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// A file that can't be opened leaves the line empty, so callers can't tell a missing file from a
// blank first line and treat both as unknown.
std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return Trim(line);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A folder that can't be opened gives an empty list. Names are sorted because readdir promises no
// order, and both the adapter order and the choice of the first screen follow from this list.
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            // Drops the entries "." and ".." along with hidden names.
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The value must already be in network byte order, as s_addr holds it; no bytes are swapped here.
std::string Ipv4Text(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    struct in_addr a;
    a.s_addr = networkOrder;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

class LinuxMachine : public IMachine {
public:
    // Reads the file as blocks of "key : value" lines: each "processor" line opens a new record,
    // and the lines after it fill the last one opened.
    std::vector<ProcessorInfo> Processors() override {
        std::vector<ProcessorInfo> cpus;
        std::ifstream in("/proc/cpuinfo");
        std::string line;
        while (std::getline(in, line)) {
            const size_t colon = line.find(':');
            // The blank lines between blocks have no colon.
            if (colon == std::string::npos) continue;
            const std::string key = Trim(line.substr(0, colon));
            const std::string value = Trim(line.substr(colon + 1));
            if (key == "processor") cpus.emplace_back();
            // Nothing can be filled before the first "processor" line, and back() on an empty
            // vector is undefined.
            if (cpus.empty()) continue;
            if (key == "vendor_id") cpus.back().vendor = value;
            else if (key == "model name") cpus.back().name = value;
            else if (key == "cpu MHz") cpus.back().mhz = static_cast<DWORD>(std::atof(value.c_str()));
        }
        // The nominal clock, where the kernel knows it, rather than the momentary one.
        for (size_t i = 0; i < cpus.size(); ++i) {
            const std::string khz = ReadFirstLine("/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/cpuinfo_max_freq");
            // The file is in kHz, so 3600000 becomes 3600 MHz. Without the file the value from
            // /proc/cpuinfo stays.
            if (!khz.empty()) cpus[i].mhz = static_cast<DWORD>(std::strtoul(khz.c_str(), nullptr, 10) / 1000);
        }
        return cpus;
    }

    // Works in three passes: default gateways by interface name from the routing table, then a
    // record for each interface in /sys, then the IPv4 addresses, joined to those records by name.
    std::vector<NetworkAdapter> Adapters() override {
        std::map<std::string, std::string> gateways;
        {
            std::ifstream route("/proc/net/route");
            std::string line;
            // Discards the line of column headings.
            std::getline(route, line);
            while (std::getline(route, line)) {
                std::istringstream f(line);
                std::string iface, dest, gateway;
                f >> iface >> dest >> gateway;
                // An all-zero destination is the default route, and the first one listed for an
                // interface wins. The kernel prints the address as the hex of the raw 32-bit word,
                // so the parsed number fits s_addr without a swap: on a little-endian machine
                // 0101A8C0 is 192.168.1.1.
                if (dest == "00000000" && !gateways.count(iface))
                    gateways[iface] = Ipv4Text(static_cast<uint32_t>(std::strtoul(gateway.c_str(), nullptr, 16)));
            }
        }
        std::vector<NetworkAdapter> adapters;
        for (const std::string& name : ListFolder("/sys/class/net")) {
            const std::string base = "/sys/class/net/" + name;
            if (ReadFirstLine(base + "/type") == "772") continue;  // loopback
            NetworkAdapter a;
            a.name = name;
            a.index = if_nametoindex(name.c_str());
            // The wireless folder is tested first because wireless interfaces commonly report type
            // 1 as well and would otherwise pass for Ethernet.
            a.type = Exists(base + "/wireless") ? IF_TYPE_IEEE80211
                     : ReadFirstLine(base + "/type") == "1" ? MIB_IF_TYPE_ETHERNET
                                                             : MIB_IF_TYPE_OTHER;
            char driver[256] = {};
            // readlink adds no terminator, so the string is built from the returned length. An
            // interface without a device link yields -1 and an empty driver name.
            const ssize_t n = ::readlink((base + "/device/driver").c_str(), driver, sizeof driver - 1);
            const std::string driverName = n > 0 ? std::string(driver, static_cast<size_t>(n)) : std::string();
            // Only the last part of the link is kept: a target ending in "/drivers/e1000e" on eth0
            // gives "e1000e (eth0)". Without a driver the interface name stands alone.
            a.description = driverName.empty() ? name : driverName.substr(driverName.find_last_of('/') + 1) + " (" + name + ")";
            // Splits the address at the colons and reads each part as hex, so "00:1a:2b" gives the
            // bytes 0, 26 and 43.
            std::istringstream mac(ReadFirstLine(base + "/address"));
            std::string octet;
            while (std::getline(mac, octet, ':'))
                if (!octet.empty()) a.hardwareAddress.push_back(static_cast<BYTE>(std::strtoul(octet.c_str(), nullptr, 16)));
            // The count test keeps the lookup from adding an empty entry; no default route means
            // an empty gateway.
            a.gateway = gateways.count(name) ? gateways[name] : std::string();
            // DHCP is inferred from a lease file, which one location names by interface index and
            // the other by interface name.
            a.dhcp = Exists("/run/systemd/netif/leases/" + std::to_string(a.index)) ||
                     Exists("/var/lib/dhcp/dhclient." + name + ".leases");
            adapters.push_back(std::move(a));
        }
        struct ifaddrs* list = nullptr;
        if (getifaddrs(&list) == 0) {
            for (struct ifaddrs* i = list; i; i = i->ifa_next) {
                // getifaddrs may list an interface with no address at all, so the pointer is
                // tested before the family.
                if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
                for (NetworkAdapter& a : adapters) {
                    // Addresses of interfaces left out above, such as loopback, match no record
                    // and are dropped. An interface with several addresses gets one entry for
                    // each.
                    if (a.name != i->ifa_name) continue;
                    AdapterAddress addr;
                    addr.address = Ipv4Text(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
                    addr.mask = i->ifa_netmask ? Ipv4Text(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr)
                                               : std::string("0.0.0.0");
                    a.addresses.push_back(addr);
                }
            }
            // Can be freed here because the records hold text copies, not pointers into the list.
            freeifaddrs(list);
        }
        return adapters;
    }

    // Counts every connected connector, but takes the size from the first one whose mode can be
    // read. Entries without a status file read as empty and are skipped.
    ScreenInfo Screens() override {
        ScreenInfo s;
        for (const std::string& name : ListFolder("/sys/class/drm")) {
            const std::string base = "/sys/class/drm/" + name;
            if (ReadFirstLine(base + "/status") != "connected") continue;
            ++s.monitors;
            const std::string mode = ReadFirstLine(base + "/modes");
            int w = 0, h = 0;
            // Expects text such as "1920x1080"; if no mode parses, width and height keep their
            // initial values.
            if (s.width == 0 && std::sscanf(mode.c_str(), "%dx%d", &w, &h) == 2) {
                s.width = w;
                s.height = h;
            }
        }
        return s;
    }

    LCID DefaultLocale() override {
        std::string locale;
        // The first variable that is set and not empty decides, even if its value isn't in the
        // table below.
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(v);
            if (value && *value) {
                locale = value;
                break;
            }
        }
        // Cuts the encoding and modifier: "zh_CN.UTF-8" becomes "zh_CN" and gives 2052. With
        // neither present the whole text is kept, and an unlisted name such as "C" ends as 1033.
        locale = locale.substr(0, locale.find_first_of(".@"));
        static const std::map<std::string, LCID> kLocales = {
            {"zh_CN", 2052}, {"zh_SG", 4100}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"en_US", 1033}, {"en_GB", 2057},
            {"ja_JP", 1041}, {"ko_KR", 1042}, {"de_DE", 1031}, {"fr_FR", 1036}, {"ru_RU", 1049}, {"es_ES", 3082},
        };
        auto it = kLocales.find(locale);
        return it != kLocales.end() ? it->second : 1033;
    }
};

struct MachineSlot {
    // Guards machine; generation is atomic so that it can be read without the lock.
    std::mutex mutex;
    std::shared_ptr<IMachine> machine;
    std::atomic<uint64_t> generation{1};
};

MachineSlot& Slot() {
    // Never deleted, so the slot still works for code that runs during static destruction.
    static auto* slot = new MachineSlot;
    return *slot;
}

}  // namespace

uint64_t MachineGeneration() { return Slot().generation.load(); }

}  // namespace qwin32::detail

namespace qwin32 {

// Makes a new object on each call and doesn't install it in the slot.
std::shared_ptr<IMachine> DefaultMachine() { return std::make_shared<detail::LinuxMachine>(); }

// Passing null drops the current description, and the next Machine() call builds the default one.
void SetMachine(std::shared_ptr<IMachine> machine) {
    auto& slot = detail::Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.machine = std::move(machine);
    // Raised after the new machine is stored and still under the lock, so whoever sees the new
    // number and then calls Machine() can't get the replaced description.
    ++slot.generation;
}

// Returns a shared pointer, so a caller can go on using its description while SetMachine replaces
// it. Building the default here leaves the generation unchanged.
std::shared_ptr<IMachine> Machine() {
    auto& slot = detail::Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.machine) slot.machine = DefaultMachine();
    return slot.machine;
}

}  // namespace qwin32

LCID GetSystemDefaultLCID() { return qwin32::Machine()->DefaultLocale(); }
LCID GetUserDefaultLCID() { return GetSystemDefaultLCID(); }
LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(GetSystemDefaultLCID()); }
LANGID GetUserDefaultLangID() { return GetSystemDefaultLangID(); }

// Meant to be called twice: once with a null or short buffer to learn the size, then with enough
// room. The adapters are read anew each time, so the needed size can grow between the calls.
DWORD GetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    const auto adapters = qwin32::Machine()->Adapters();
    if (adapters.empty()) return ERROR_NO_DATA;
    size_t extra = 0;
    // The first address sits inside the adapter record; only further ones need a node of their
    // own. Two adapters with three and no addresses need two records and two nodes.
    for (const auto& a : adapters) extra += a.addresses.size() > 1 ? a.addresses.size() - 1 : 0;
    const size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
    if (!info || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    // The copies below rely on these zeros for string terminators and for the null Next that ends
    // each address list.
    std::memset(info, 0, needed);
    // The extra address nodes start right behind the last adapter record, in the caller's same
    // buffer.
    auto* more = reinterpret_cast<IP_ADDR_STRING*>(info + adapters.size());
    auto copy = [](char* dst, size_t room, const std::string& text) {
        // Copies at most room - 1 characters, so longer text is cut and the last byte stays zero.
        std::strncpy(dst, text.c_str(), room - 1);
    };
    for (size_t i = 0; i < adapters.size(); ++i) {
        const auto& a = adapters[i];
        IP_ADAPTER_INFO& out = info[i];
        out.Next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
        out.ComboIndex = a.index;
        copy(out.AdapterName, sizeof out.AdapterName, a.name);
        copy(out.Description, sizeof out.Description, a.description);
        // Longer hardware addresses are cut to what the fixed array in the record holds.
        out.AddressLength = static_cast<UINT>(std::min<size_t>(a.hardwareAddress.size(), MAX_ADAPTER_ADDRESS_LENGTH));
        if (out.AddressLength) std::memcpy(out.Address, a.hardwareAddress.data(), out.AddressLength);
        out.Index = a.index;
        out.Type = a.type;
        out.DhcpEnabled = a.dhcp ? 1 : 0;
        IP_ADDR_STRING* node = &out.IpAddressList;
        for (size_t k = 0; k < a.addresses.size(); ++k) {
            // From the second address on, a node is taken from the shared tail and linked to the
            // previous one; more runs on across adapters and uses exactly the nodes counted in
            // extra.
            if (k > 0) {
                node->Next = more;
                node = more++;
            }
            // Sixteen bytes hold the longest dotted address, 15 characters, and its terminator.
            copy(node->IpAddress.String, 16, a.addresses[k].address);
            copy(node->IpMask.String, 16, a.addresses[k].mask);
        }
        copy(out.GatewayList.IpAddress.String, 16, a.gateway);
    }
    *size = static_cast<ULONG>(needed);
    return ERROR_SUCCESS;
}
