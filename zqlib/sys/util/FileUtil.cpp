/*
 * Converts wide paths to UTF-8 and wraps whole-file text access and common filesystem operations.
 * Writes go through ReplaceFile, so readers of the target see either the old content or the
 * complete new one. Error reporting differs: functions that pass an error_code return a failure
 * value, while the others let filesystem_error out.
 */
#include "zqlib/sys/util/FileUtil.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "zqlib/sys/util/StringUtil.h"

namespace zqsys {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // write may accept fewer bytes than asked; the loop continues with the rest.
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes bytes to a fresh file beside target and renames it over target once complete and flushed.
bool ReplaceFile(const std::filesystem::path& target, const std::string& bytes) {
    unsigned char r[8];
    if (RAND_bytes(r, sizeof r) != 1) return false;
    std::filesystem::path temp = target;
    temp += ".tmp-" + WideToUtf8(BytesToHex(std::string(reinterpret_cast<char*>(r), sizeof r), 1));

    // O_EXCL makes the open fail if the name already exists, so another writer's temporary file is
    // never overwritten.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The data is flushed before the rename, so that the target name does not come to refer to
    // unwritten content after a crash.
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::filesystem::path WideToPath(const std::wstring& path) { return std::filesystem::path(WideToUtf8(path)); }

bool WriteUtf8File(const std::wstring& text, const std::wstring& path, int kind) {
    if ((kind != 1 && kind != 2) || path.empty()) return false;
    // Kind 1 puts the UTF-8 byte order mark in front and kind 2 does not. ReadUtf8File requires
    // the mark.
    std::string bytes = kind == 1 ? "\xEF\xBB\xBF" : "";
    bytes += WideToUtf8(text);
    return ReplaceFile(WideToPath(path), bytes);
}

bool ReadUtf8File(const std::wstring& path, std::wstring& text) {
    if (path.empty()) return false;
    const std::filesystem::path p = WideToPath(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return false;
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    char mark[3];
    // Files shorter than three bytes fail here too, while a file holding only the mark gives empty
    // text.
    if (!in.read(mark, 3) || mark[0] != '\xEF' || mark[1] != '\xBB' || mark[2] != '\xBF') return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    text = Utf8ToWide(bytes);
    return true;
}

bool EnsureDirectory(const std::wstring& path) {
    if (path.empty()) return true;
    const std::filesystem::path p = WideToPath(path);
    // Creates missing parents as well; failures surface as exceptions, not as a false result.
    if (!std::filesystem::exists(p)) std::filesystem::create_directories(p);
    return true;
}

bool DirectoryExists(const std::wstring& path) { return std::filesystem::exists(WideToPath(path)); }

// True when b was modified later than a; equal times give false, and a missing file throws.
bool IsFileNewer(const std::wstring& a, const std::wstring& b) {
    return std::filesystem::last_write_time(WideToPath(b)) > std::filesystem::last_write_time(WideToPath(a));
}

// Deletes a directory with its contents. A path that does not exist is no error and gives true.
bool RemovePath(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::remove_all(WideToPath(path), ec);
    return !ec;
}

// Gives -1 for a missing path, a directory or a failed size query, which keeps 0 for an empty
// file.
int64_t GetFileLength(const std::wstring& path) {
    std::error_code ec;
    const std::filesystem::path p = WideToPath(path);
    if (!std::filesystem::is_regular_file(p, ec)) return -1;
    const auto size = std::filesystem::file_size(p, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

}  // namespace zqsys
