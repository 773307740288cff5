/*
 * Stores the program's data under one data folder: global files directly in it, user files and
 * portraits in a subfolder per user-id. Text is turned into UTF-8, raw deflate and Base64 behind a
 * short prefix, and loading undoes these steps in reverse. Portraits skip that encoding and are
 * stored as bytes behind a four-byte number. Both kinds of save end in WritePrivateFile, which
 * replaces the target by a rename. SetDataFolder has to run first, because without a folder loads
 * give empty results and saves return false.
 */
#include "zqlib/biz/store/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/FileUtil.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace fs = std::filesystem;

namespace {

const char kBom[] = "\xEF\xBB\xBF";
// 64 MiB, or 67108864 bytes; ReadAll refuses a file above this before allocating memory for it.
constexpr size_t kMaxFileSize = 64u << 20;
const wchar_t* const kLog = L"DataFile";

// Guards g_dataFolder, which is read on each path lookup.
std::mutex g_folderLock;
std::wstring g_dataFolder;

// The kind is the index into the table, so the order of the names must not change: kind 3 is
// _UserInfo.dat. A kind outside 0 to 10 gives null, which callers must check before building a
// path.
const wchar_t* UserFileName(int32_t kind) {
    static const wchar_t* const kNames[] = {L"Configuration.dat", L"_Setting.dat",         L"Extension.dat",
                                            L"_UserInfo.dat",     L"_Contacts.dat",        L"_ContactsInfo.dat",
                                            L"_ContactsPermission.dat", L"_UserPermissions.dat", L"_Capability.dat",
                                            L"_History.dat",      L"_SystemMessage.dat"};
    return kind >= 0 && kind <= 10 ? kNames[kind] : nullptr;
}

const wchar_t* GlobalFileName(int32_t kind) {
    switch (kind) {
        case GlobalFileAccounts: return L"Accounts.dat";
        case GlobalFileSetting: return L"Setting.dat";
        default: return nullptr;
    }
}

fs::path DataFolderPath() {
    const std::wstring folder = GetDataFolder();
    return folder.empty() ? fs::path() : zqsys::WideToPath(folder);
}

fs::path WithXml(const fs::path& path) {
    fs::path result = path;
    // Appends instead of replacing the extension, so Accounts.dat becomes Accounts.dat.xml.
    result += ".xml";
    return result;
}

// The user's folder; empty (and logged) for an unsafe user-id or without a data folder.
fs::path UserFolder(const std::wstring& userId) {
    // The id becomes a single folder name, so separators and dots are refused here and it cannot
    // lead out of the data folder. The log gets only the length of a refused id.
    if (!IsSafePathName(userId)) {
        zqsys::LogBizError3(kLog, L"UserFolder", L"Refused user-id: " + std::to_wstring(userId.size()) + L" chars");
        return {};
    }
    const fs::path data = DataFolderPath();
    if (data.empty()) return {};
    return data / zqsys::WideToPath(userId);
}

bool ReadAll(const fs::path& path, std::string& bytes) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxFileSize) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cuts the buffer to what was really read, in case the file shrank after its size was taken.
    // Such a short read sets eof and fail but not bad, so it still counts as success.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return !in.bad();
}

bool WriteTextFile(const fs::path& path, const std::wstring& text) {
    if (path.empty()) return false;
    if (!EnsurePrivateFolder(path.parent_path())) return false;
    return WritePrivateFile(path, EncodeDataFileText(text));
}

}  // namespace

// An empty result stands for a missing, oversized or undecodable file as well as for an empty
// text; callers cannot tell these apart.
std::wstring ReadTextFile(const fs::path& path) {
    std::string bytes;
    if (path.empty() || !ReadAll(path, bytes)) return {};
    return DecodeDataFileBytes(bytes);
}

bool IsBase64Text(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '=') --end;
    // At most two padding signs are allowed, and only at the end: QQ== passes, Q=== does not. The
    // length is not checked to be a multiple of four.
    if (text.size() - end > 2) return false;
    for (size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    }
    return true;
}

// A stream is accepted when it ends, or when it stops after a sync flush (the form older writers left); anything
// else is a truncated or damaged stream.
bool InflateRawBytes(const std::string& in, std::string& out, size_t limit) {
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KiB window and no zlib header or checksum.
    // DeflateRawBytes must use the same setting.
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buffer[16384];
    int rc = Z_OK;
    bool ok = false;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_SYNC_FLUSH);
        const size_t produced = sizeof buffer - z.avail_out;
        // Checked before appending, so out does not grow past the limit however far a small input
        // expands. Bytes already in out count towards it.
        if (out.size() + produced > limit) break;
        out.append(buffer, produced);
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        // All input is used and the output buffer was not filled, so inflate holds nothing back
        // and no more data can come. The stream is complete only if it ends in the empty stored
        // block a sync flush writes, 00 00 FF FF.
        if (z.avail_in == 0 && produced < sizeof buffer) {
            ok = in.size() >= 4 && std::memcmp(in.data() + in.size() - 4, "\x00\x00\xFF\xFF", 4) == 0;
            break;
        }
        // No progress is possible any more; going on would loop forever.
        if (rc == Z_BUF_ERROR && produced == 0) break;
    }
    inflateEnd(&z);
    if (!ok) out.clear();
    return ok;
}

bool DeflateRawBytes(const std::string& in, std::string& out) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
    // the stream. The buffer is cut to the real length afterwards.
    out.resize(deflateBound(&z, in.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}


void SetDataFolder(const std::wstring& folder) {
    std::lock_guard<std::mutex> guard(g_folderLock);
    g_dataFolder = folder;
}

// Returns a copy, so the caller does not hold a reference to the string outside the lock.
std::wstring GetDataFolder() {
    std::lock_guard<std::mutex> guard(g_folderLock);
    return g_dataFolder;
}

bool IsSafePathName(const std::wstring& name, bool allowInnerDot) {
    if (name.empty() || name.size() > 64) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const wchar_t c = name[i];
        const bool plain = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                           c == L'-' || c == L'_';
        // A dot must have a character on both sides: a.b passes, while .a, a. and the parent name
        // .. are refused.
        const bool innerDot = allowInnerDot && c == L'.' && i > 0 && i + 1 < name.size();
        if (!plain && !innerDot) return false;
    }
    return true;
}

std::string EncodeDataFileText(const std::wstring& text) {
    std::string compressed;
    DeflateRawBytes(zqsys::WideToUtf8(text), compressed);
    // The 01 byte after the byte order mark tells DecodeDataFileBytes that packed text follows.
    // For the text A the deflated bytes are 73 04 00, so the file holds EF BB BF 01 and then cwQA,
    // eight bytes in all.
    return std::string(kBom) + '\x01' + zqsys::Base64Encode(compressed);
}

std::wstring DecodeDataFileBytes(const std::string& bytes) {
    if (bytes.size() < 3 || bytes.compare(0, 3, kBom) != 0) return {};
    std::string body = bytes.substr(3);
    if (body.empty()) return {};
    try {
        // Without the 01 marker the rest of the file is taken as plain UTF-8, so unpacked files
        // load as well.
        if (body[0] != '\x01') return zqsys::Utf8ToWide(body);
        body.erase(0, 1);
        if (!IsBase64Text(body)) return {};
        std::string inflated;
        if (!InflateRawBytes(zqsys::Base64Decode(body), inflated, kMaxInflatedSize)) return {};
        return zqsys::Utf8ToWide(inflated);
    } catch (...) {
        // An exception while decoding ends like any other damage, as an empty text.
        return {};
    }
}

fs::path GetUserDataFilePath(const std::wstring& userId, int32_t kind) {
    const wchar_t* name = UserFileName(kind);
    if (!name) return {};
    const fs::path folder = UserFolder(userId);
    return folder.empty() ? fs::path() : folder / name;
}

std::wstring LoadUserDataFile(const std::wstring& userId, int32_t kind) {
    // Returns before UserFolder would log an empty id as refused.
    if (userId.empty()) return {};
    const fs::path path = GetUserDataFilePath(userId, kind);
    return path.empty() ? std::wstring() : ReadTextFile(WithXml(path));
}

bool SaveUserDataFile(const std::wstring& userId, int32_t kind, const std::wstring& text) {
    const fs::path path = GetUserDataFilePath(userId, kind);
    if (path.empty()) return false;
    if (!WriteTextFile(WithXml(path), text)) {
        zqsys::LogBizError3(kLog, L"SaveUserDataFile", L"Write failed: kind " + std::to_wstring(kind));
        return false;
    }
    return true;
}

bool DeleteUserDataFile(const std::wstring& userId, int32_t kind) {
    const fs::path path = GetUserDataFilePath(userId, kind);
    if (path.empty()) return false;
    std::error_code ec;
    fs::remove(WithXml(path), ec);
    // Removing a file that does not exist sets no error, so this also answers true when there was
    // nothing to delete.
    return !ec;
}

std::wstring LoadGlobalFile(int32_t kind) {
    const wchar_t* name = GlobalFileName(kind);
    const fs::path data = DataFolderPath();
    if (!name || data.empty()) return {};
    return ReadTextFile(WithXml(data / name));
}

bool SaveGlobalFile(const std::wstring& text, int32_t kind) {
    const wchar_t* name = GlobalFileName(kind);
    const fs::path data = DataFolderPath();
    if (!name || data.empty()) return false;
    if (!WriteTextFile(WithXml(data / name), text)) {
        zqsys::LogBizError3(kLog, L"SaveGlobalFile", L"Write failed: kind " + std::to_wstring(kind));
        return false;
    }
    return true;
}

bool WritePortraitFile(const std::wstring& userId, const std::wstring& name, const std::string& image, int32_t crc) {
    if (!IsSafePathName(name, true)) {
        zqsys::LogBizError3(kLog, L"WritePortraitFile", L"Refused portrait name");
        return false;
    }
    const fs::path folder = UserFolder(userId);
    if (folder.empty()) return false;
    const fs::path portraits = folder / "Portrait";
    std::string bytes(4, '\0');
    const uint32_t value = static_cast<uint32_t>(crc);
    // Lowest byte first, independent of the machine's byte order: 0x01020304 is stored as 04 03 02
    // 01. The number is stored as given and is not checked against the image.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    bytes += image;
    fs::path file = portraits / zqsys::WideToPath(name);
    file += ".dat";
    if (!EnsurePrivateFolder(portraits) || !WritePrivateFile(file, bytes)) {
        zqsys::LogBizError3(kLog, L"WritePortraitFile", L"Write failed");
        return false;
    }
    return true;
}

bool ReadPortraitFile(const std::wstring& name, const std::wstring& userId, int32_t& crc, std::string& image) {
    if (!IsSafePathName(name, true)) {
        zqsys::LogBizError3(kLog, L"ReadPortraitFile", L"Refused portrait name");
        return false;
    }
    const fs::path folder = UserFolder(userId);
    if (folder.empty()) return false;
    fs::path file = folder / "Portrait" / zqsys::WideToPath(name);
    file += ".dat";
    std::string bytes;
    // Exactly four bytes are valid and give an empty image. On failure crc and image stay as the
    // caller passed them.
    if (!ReadAll(file, bytes) || bytes.size() < 4) return false;
    uint32_t value = 0;
    // The cast to unsigned char prevents sign extension; a byte such as 0xFF would otherwise set
    // all the higher bits too.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    crc = static_cast<int32_t>(value);
    image = bytes.substr(4);
    return true;
}

bool WritePrivateFile(const fs::path& path, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    fs::path temp = path;
    // The process id and the counter keep parallel writers apart. The temporary file lies beside
    // the target, so the rename stays within one file system.
    temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // O_EXCL makes the open fail if the name already exists, so a file or link found there is not
    // written through.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    bool ok = true;
    // write may take only part of the data, so the loop continues from the count reached. A call
    // interrupted by a signal is repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // The umask can remove bits from the mode given to open; this sets exactly 0600. The call
    // stands before ok in the condition so that it runs after a failed write too, and the same
    // order below makes sure the descriptor is closed.
    ok = ::fchmod(fd, 0600) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The target is replaced in one step and only after a complete write, so readers see the old
    // or the new content, and a failure leaves the old file in place.
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool EnsurePrivateFolder(const fs::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    // Missing parents are created first, from the top down. The comparison with folder ends the
    // recursion at the root, whose parent is itself. Folders that already exist keep their mode.
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !EnsurePrivateFolder(parent)) return false;
    // EEXIST is accepted because another thread or process may have created the folder since the
    // check above. The last test then makes sure that it is a folder and not a file of that name.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return fs::is_directory(folder, ec);
}

}  // namespace zqbiz
