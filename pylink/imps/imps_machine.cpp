/*
 * Builds one stable identifier for the computer and returns it as an MD5 text. imps_machine_id
 * asks a disk source first and an adapter source second, then hands the text it got to
 * imps_machine_id_from_text, which trims, rearranges and hashes it. The built-in sources read
 * small text files below the sysfs root. The sources and the root are plain globals without a
 * lock, so set them before other threads ask for the identifier. imps_mac_address_parse stands
 * apart and works on captured command output.
 */
#include "pylink/imps/imps_machine.h"

#include "pylink/imps/imps_crypto.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A null member makes imps_machine_id use the built-in reader for that source.
imps_machine_sources g_sources = {nullptr, nullptr};
std::string g_sysfs = "/sys";

constexpr int kMaxText = 1024;

std::string ReadLine(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    if (in) {
        std::getline(in, text);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Directory iteration has no fixed order, so the names are sorted; otherwise the disk text, and
// the identifier with it, could change between runs. A missing folder gives an empty list.
std::vector<std::string> SortedEntries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool IsVirtualDisk(const std::string& name) {
    static const char* const kPrefixes[] = {"loop", "ram", "dm-", "sr", "zram", "md", "nbd"};
    // Searching at position 0 tests the start of the name alone: "sr0" matches "sr", while "sda"
    // matches nothing.
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&](const char* p) { return name.rfind(p, 0) == 0; });
}

// GBK bytes of the Chinese labels of the adapter listing.
const char kLocalConnection[] = "\xb1\xbe\xb5\xd8\xc1\xac\xbd\xd3:";  // 本地连接:
const char kPhysicalAddressEn[] = "Physical Address. . . . . . . . . : ";
const char kPhysicalAddressZh[] =
    "\xce\xef\xc0\xed\xb5\xd8\xd6\xb7. . . . . . . . . . . . . : ";  // 物理地址

}  // namespace

extern "C" {

void imps_machine_set_sources(const imps_machine_sources* sources) {
    g_sources = sources != nullptr ? *sources : imps_machine_sources{nullptr, nullptr};
}

void imps_machine_set_sysfs_root(const char* root) { g_sysfs = root != nullptr ? root : "/sys"; }

int imps_disk_id(char* buf, int* length, int capacity) {
    *length = 0;
    std::string text;
    int drives = 0;
    const std::filesystem::path block = std::filesystem::path(g_sysfs) / "block";
    for (const std::string& name : SortedEntries(block)) {
        if (drives == 4 || IsVirtualDisk(name)) {
            continue;
        }
        const auto device = block / name / "device";
        const std::string serial = ReadLine(device / "serial");
        const std::string model = ReadLine(device / "model");
        if (serial.empty() && model.empty()) {
            continue;
        }
        // A disk that would pass the limit ends the listing and is left out whole, so no serial or
        // model is cut in half.
        if (text.size() + serial.size() + model.size() > static_cast<size_t>(std::min(capacity - 1, kMaxText))) {
            break;
        }
        text += serial;
        text += model;
        ++drives;
    }
    // No NUL is written; the text ends where *length says.
    std::memcpy(buf, text.data(), text.size());
    *length = static_cast<int>(text.size());
    return text.empty() ? 0 : 1;
}

int imps_mac_address(char* buf, int* length, int capacity) {
    *length = 0;
    const std::filesystem::path net = std::filesystem::path(g_sysfs) / "class" / "net";
    for (const std::string& name : SortedEntries(net)) {
        std::error_code ec;
        if (name == "lo" || !std::filesystem::exists(net / name / "device", ec)) {
            continue;  // only adapters backed by a device are physical
        }
        std::string digits;
        // Separators are dropped and letters raised: "00:1a:2b:3c:4d:5e" becomes "001A2B3C4D5E".
        for (char c : ReadLine(net / name / "address")) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        if (digits.size() != 12 || digits == "000000000000" || capacity < 13) {
            continue;
        }
        std::memcpy(buf, digits.c_str(), 13);
        *length = 12;
        return 1;
    }
    return 0;
}

int imps_mac_address_parse(const char* output, int output_length, char* buf, int capacity) {
    if (buf == nullptr || capacity < 1) {
        return 0;
    }
    buf[0] = '\0';
    if (output == nullptr || output_length <= 0) {
        return 0;
    }
    std::string text(output, static_cast<size_t>(output_length));
    text.resize(std::strlen(text.c_str()));
    // Starting at this adapter's heading skips the addresses of adapters listed before it. Without
    // the heading, the first address in the whole text is taken.
    const size_t adapter = text.find(kLocalConnection);
    if (adapter != std::string::npos) {
        text.erase(0, adapter);
    }
    size_t label = text.find(kPhysicalAddressEn);
    size_t skip = sizeof kPhysicalAddressEn - 1;
    if (label == std::string::npos) {
        label = text.find(kPhysicalAddressZh);
        skip = sizeof kPhysicalAddressZh - 1;
    }
    if (label != std::string::npos) {
        text.erase(0, label + skip);
    }
    // Copies up to the line end without the dashes and keeps one byte of buf for the NUL.
    int n = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n' || n >= capacity - 1) {
            break;
        }
        if (c != '-') {
            buf[n++] = c;
        }
    }
    buf[n] = '\0';
    return 1;
}

void imps_machine_id_from_text(const char* text, int length, char out[33]) {
    std::string s(text, static_cast<size_t>(std::max(length, 0)));
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    const size_t lead = s.find_first_not_of(' ');
    s.erase(0, lead == std::string::npos ? s.size() : lead);
    s.resize(std::strlen(s.c_str()));  // identification fields may hold NUL bytes; the text ends at the first
    const size_t n = s.size();
    // Only the first and last n / 3 characters trade places: with n = 9, "abcdefghi" becomes
    // "ihgdefcba" and the middle "def" stays.
    for (size_t i = 0; i < n / 3; ++i) {
        std::swap(s[i], s[n - 1 - i]);
    }
    imps_md5_hex(s.data(), static_cast<int>(n), out);
}

int imps_machine_id(char* out, int size) {
    if (out == nullptr || size < 33) {
        if (out != nullptr && size > 0) {
            out[0] = '\0';
        }
        return 0;
    }
    out[0] = '\0';
    char text[kMaxText + 1] = {};
    int length = 0;
    auto disk = g_sources.disk_text != nullptr ? g_sources.disk_text : imps_disk_id;
    auto mac = g_sources.mac_text != nullptr ? g_sources.mac_text : imps_mac_address;
    if (!disk(text, &length, kMaxText) || length <= 0) {
        // A failed disk source may have left a length behind, so it is cleared before the adapter
        // source runs.
        length = 0;
        if (!mac(text, &length, kMaxText) || length <= 0) {
            return 0;
        }
    }
    // An installed source may report more than it was offered, so the length is held to the
    // buffer.
    imps_machine_id_from_text(text, std::min(length, kMaxText), out);
    return 1;
}

}  // extern "C"
