/*
 * Lends the library plain C functions for files, dictionaries and a time stamp. The base folder is
 * one value for the whole process: imps_ex_set_file_basedir writes it, and opening and renaming
 * both read it through Compose, so it has to be set before relative names are used. Dictionaries
 * are heap objects the caller creates and deletes; nothing here takes a lock.
 */
#include "pylink/binding/imps_ex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <string_view>

struct imps_ex_intmap {
    std::map<int32_t, intptr_t> items;
};

struct imps_ex_strmap {
    // std::string compares bytewise, shorter prefix first; look-ups compare views and copy no key.
    std::map<std::string, intptr_t, std::less<>> items;
};

namespace {

// Composed names must fit the 1,024-byte buffers the library was written against.
constexpr size_t kMaxPath = 1023;

// Built at first use, so it is ready even when called during static initialisation. The setter
// writes through the returned reference.
std::string& BaseDir() {
    static std::string dir;
    return dir;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The drive test searches the whole name, so "C:/logs" is absolute. An empty name counts as
// relative.
bool IsAbsolute(const char* name) {
    return IsSeparator(name[0]) || std::strstr(name, ":\\") != nullptr || std::strstr(name, ":/") != nullptr;
}

// The name below the base folder (or as given); empty when it does not fit.
std::string Compose(const char* name) {
    std::string path;
    if (IsAbsolute(name) || BaseDir().empty()) {
        path = name;
    } else {
        path = BaseDir() + '/' + name;
    }
    // Base "/data" and name "a/b.txt" give "/data/a/b.txt". A path of 1,023 bytes passes, leaving
    // one byte for the terminator; 1,024 gives the empty text callers test for.
    return path.size() > kMaxPath ? std::string() : path;
}

// Creates the missing folders of a path below the base folder, each 0700.
void MakeParents(const std::string& path) {
    const size_t base = BaseDir().size();
    // Starting past the slash after the base means the base folder itself is not created. With
    // base "/data", the path "/data/a/b/c.txt" makes "/data/a" and "/data/a/b"; the last part is
    // left to open().
    for (size_t i = base + 1; i < path.size(); ++i) {
        if (path[i] == '/') {
            const std::string dir = path.substr(0, i);
            // A folder that is already there is the normal case. Any other error ends the walk,
            // and the open that follows then reports the failure.
            if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
                return;
            }
        }
    }
}

}  // namespace

extern "C" {

int imps_ex_set_file_basedir(const char* folder) {
    if (folder == nullptr) {
        BaseDir().clear();
        return 0;
    }
    const size_t len = std::strlen(folder);
    std::string dir(folder, len);
    if (!dir.empty() && IsSeparator(dir.back())) {
        dir.pop_back();
    }
    if (dir.size() > kMaxPath) {
        dir.clear();
    }
    BaseDir() = dir;
    // The length is that of the argument, not of what is kept: "/data/" stores "/data" and returns
    // 6.
    return static_cast<int>(len);
}

FILE* imps_ex_fopen(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) {
        return nullptr;
    }
    const bool relative = !IsAbsolute(name) && !BaseDir().empty();
    const std::string path = Compose(name);
    if (path.empty()) {
        return nullptr;
    }
    // Reading modes, "r+" included, create no folders, and names outside the base get the ordinary
    // fopen treatment.
    if (!relative || (mode[0] != 'w' && mode[0] != 'a')) {
        return std::fopen(path.c_str(), mode);
    }
    // Files the library writes below its folder are the user's alone: missing folders 0700, new files 0600.
    MakeParents(path);
    // The flags mirror fopen: "w" becomes write-only with truncation, "a+" read-write with append.
    // The 0600 applies only when the file is created; an existing file keeps its permissions.
    int flags = O_CREAT | O_CLOEXEC | (std::strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY);
    flags |= mode[0] == 'w' ? O_TRUNC : O_APPEND;
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = ::fdopen(fd, mode);
    // When fdopen fails the descriptor still belongs to this function; after success fclose on the
    // stream closes it.
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

int imps_ex_rename(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        return -1;
    }
    const std::string a = Compose(from);
    const std::string b = Compose(to);
    if (a.empty() || b.empty()) {
        return -1;
    }
    // No folders are made for the new name, so its folder must exist.
    return std::rename(a.c_str(), b.c_str()) == 0 ? 0 : -1;
}

int imps_ex_fread(FILE* file, void* buffer, int count) {
    if (file == nullptr || buffer == nullptr || count <= 0) {
        return 0;
    }
    // With an element size of 1 the result is a byte count; a short count means end of file or an
    // error.
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), file));
}

int imps_ex_fwrite(FILE* file, const void* bytes, int count) {
    if (file == nullptr || bytes == nullptr || count <= 0) {
        return 0;
    }
    return static_cast<int>(std::fwrite(bytes, 1, static_cast<size_t>(count), file));
}

int imps_ex_remove(const char* path) { return 0; }

imps_ex_stamp imps_ex_time_stamp(void) {
    imps_ex_stamp stamp{};
    using namespace std::chrono;
    const auto now = system_clock::now().time_since_epoch();
    // Drops whole days, leaving 0 to 86,399,999 ms. 3,723,004 ms prints as "1:02:03.004"; the hour
    // has no leading zero.
    const long long ms = duration_cast<milliseconds>(now).count() % (24LL * 3600 * 1000);
    std::snprintf(stamp.text, sizeof stamp.text, "%d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return stamp;
}

imps_ex_intmap* imps_ex_intmap_new(void) { return new (std::nothrow) imps_ex_intmap; }

void imps_ex_intmap_delete(imps_ex_intmap* map) { delete map; }

void imps_ex_intmap_set(imps_ex_intmap* map, int32_t key, intptr_t value) {
    if (map != nullptr) {
        try {
            // emplace leaves a present key alone, so replacing a value takes a remove first.
            map->items.emplace(key, value);
        } catch (...) {  // out of memory: the pair is not stored
        }
    }
}

intptr_t imps_ex_intmap_get(const imps_ex_intmap* map, int32_t key) {
    if (map == nullptr) {
        return 0;
    }
    auto it = map->items.find(key);
    // 0 also stands for a missing key, so a stored 0 cannot be told from none.
    return it == map->items.end() ? 0 : it->second;
}

void imps_ex_intmap_remove(imps_ex_intmap* map, int32_t key) {
    if (map != nullptr) {
        map->items.erase(key);
    }
}

void imps_ex_intmap_clear(imps_ex_intmap* map) {
    if (map != nullptr) {
        // Values are plain numbers to the map: if one carries a pointer, what it points to is not
        // freed here, nor by remove or delete.
        map->items.clear();
    }
}

imps_ex_strmap* imps_ex_strmap_new(void) { return new (std::nothrow) imps_ex_strmap; }

void imps_ex_strmap_delete(imps_ex_strmap* map) { delete map; }

int imps_ex_strmap_set(imps_ex_strmap* map, const char* key, intptr_t value) {
    if (map == nullptr || key == nullptr) {
        return 0;
    }
    try {
        // The key's text is copied into the map, so the caller's buffer may go afterwards.
        map->items.emplace(key, value);
        return 1;
    } catch (...) {  // out of memory: the pair is not stored
        return 0;
    }
}

intptr_t imps_ex_strmap_get(const imps_ex_strmap* map, const char* key) {
    if (map == nullptr || key == nullptr) {
        return 0;
    }
    auto it = map->items.find(std::string_view(key));
    return it == map->items.end() ? 0 : it->second;
}

void imps_ex_strmap_remove(imps_ex_strmap* map, const char* key) {
    if (map != nullptr && key != nullptr) {
        // Finding by view and erasing by iterator avoids building a std::string, so removal needs
        // no memory.
        auto it = map->items.find(std::string_view(key));
        if (it != map->items.end()) {
            map->items.erase(it);
        }
    }
}

void imps_ex_strmap_clear(imps_ex_strmap* map) {
    if (map != nullptr) {
        map->items.clear();
    }
}

int imps_ex_strmap_size(const imps_ex_strmap* map) { return map == nullptr ? 0 : static_cast<int>(map->items.size()); }

}  // extern "C"
