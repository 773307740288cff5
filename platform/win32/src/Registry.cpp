// The registry: one file per root key in RegistryFolder(), each kept in memory as a tree. A read works on the tree
// as long as the file is the one last loaded or written here; otherwise, and for every change, the call takes the
// root's file lock, reloads the file when another process changed it, works on the tree and writes it back (to a new
// file renamed over the old one) when it changed something. Handles name their key by path, so a key deleted by
// someone else is noticed.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "Folders.h"
#include "Handles.h"
#include "Machine.h"
#include "Text.h"
#include "qwin32.h"
#include "winreg.h"

namespace qwin32::detail {
namespace {

// Serves registry calls from per-root trees of keys and values that are loaded from and saved to
// text files. A call resolves its handle to a hive and a path, then hands a lambda to the hive,
// which runs it on the tree while holding the hive's mutex. Reads go through Hive::Read, which can
// skip the file lock; changes go through Hive::Run, and the lambda sets a flag when the file must
// be rewritten. FolderWatch gives all hives one shared change count that spares reads a look at
// the file. The exported W and A functions convert their arguments and share the same internals.
struct Value {
    // Empty for the key's default value; otherwise spelled as it was last set.
    std::wstring name;
    DWORD type = REG_NONE;
    std::wstring text;        // string types
    std::vector<BYTE> bytes;  // other types
};

// A key owns its subkeys by value, so erasing one destroys everything below it. Pointers into the
// tree hold only while the hive's mutex is held, because a reload replaces the whole tree.
struct Key {
    std::wstring name;
    bool readOnly = false;  // filled from the machine description, never saved
    std::map<std::wstring, Key> subkeys;  // by UpperKey(name)
    std::map<std::wstring, Value> values;
};

// Decides which field of Value is in use, and so how a value is converted on its way to the file
// and to callers. The file and the API must agree on this split.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Keeps a name on one line and in one field of the file. The percent sign is itself escaped so
// that Unescape can reverse it: with escapeBlank, "50% off" becomes "50%25%20off". Bytes from 0x80
// up pass through, so UTF-8 text stays as it is.
std::string Escape(const std::string& s, bool escapeBlank) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned so that the shift below gives an index from 0 to 15 for bytes above 0x7F
    // as well.
    for (unsigned char c : s) {
        if (c == '%' || c == '\\' || c < 0x20 || c == 0x7F || (escapeBlank && c == ' ')) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign with fewer than two characters after it is kept literally.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Two digits for each byte with no separator, so the data of any value forms a single field
// without blanks.
std::string Hex(const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& s) {
    std::string out;
    // Works in pairs; a lone last digit is ignored, and an empty string gives no bytes.
    for (size_t i = 0; i + 1 < s.size(); i += 2) out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::wstring> SplitPath(const std::wstring& path) {
    std::vector<std::wstring> parts;
    std::wstring current;
    for (wchar_t c : path) {
        if (c == L'\\') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// Counts what happens to the hives' files in the registry folder, whichever process does it: an inotify watch on
// the folder, whose events the kernel queues before a write, rename or removal returns. A reader that finds the
// count unchanged since it last looked at the file knows the file is the same without asking the file system.
// Count 0 means no watch stands (none could be made): the caller then looks at the file itself.
class FolderWatch {
public:
    // Made at the first call and never destroyed, so it can still be used while the process shuts
    // down.
    static FolderWatch& Instance() {
        static auto* watch = [] {
            auto* w = new FolderWatch();
            // A forked child must not drain the parent's queue: it makes a watch of its own.
            ::pthread_atfork(nullptr, nullptr, [] { Instance().m_fd = -1; });
            return w;
        }();
        return *watch;
    }

    uint64_t Count(const std::string& folder) {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A different folder needs a new watch. The count carries on from its old value, so
        // numbers remembered for the former folder don't match by chance.
        if (m_fd >= 0 && folder != m_folder) Drop();
        if (m_fd < 0 && !Watch(folder)) return 0;
        // Aligned because the bytes are read in place as inotify_event structures.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // The descriptor is non-blocking, so a read with nothing queued fails at once and ends
            // the loop instead of waiting.
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events vary in length: each header is followed by len bytes of name, and both
                // must be skipped to reach the next one.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    Drop();  // events may be lost or the folder is gone: watch again at the next question
                    return 0;
                }
                // One save can raise the count several times. That does no harm, since readers
                // only compare for equality. The count is shared, so a change to one hive also
                // makes the others look at their stamp once.
                if (event->len > 0 && IsHiveFile(event->name)) ++m_count;
            }
        }
        return m_count;
    }

private:
    // The hives' own files; their lock files and the files written before a rename do not count.
    static bool IsHiveFile(const char* name) {
        // The name must have something before the ending. "HKCU.reg" counts; "HKCU.reg.lock" and
        // "HKCU.reg.new" don't end in it.
        const size_t length = std::strlen(name);
        return length > 4 && std::strcmp(name + length - 4, ".reg") == 0;
    }

    bool Watch(const std::string& folder) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) return false;
        const uint32_t events = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        if (::inotify_add_watch(m_fd, folder.c_str(), events) < 0) {
            Drop();
            return false;
        }
        m_folder = folder;
        // This also lifts the very first count to 1, keeping 0 free to mean that there is no
        // watch.
        ++m_count;  // whatever was read before the watch stood may have changed
        return true;
    }

    // Leaves m_count alone: starting again from zero could repeat a number that a hive still
    // remembers.
    void Drop() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_folder.clear();
    }

    std::mutex m_mutex;
    int m_fd = -1;
    std::string m_folder;
    uint64_t m_count = 0;
};

// One root's tree together with its file. The mutex orders threads of this process and the file
// lock orders processes. The mutex isn't recursive and is held while op runs, so op must not call
// Run or Read on the same hive.
class Hive {
public:
    explicit Hive(std::string fileName) : m_fileName(std::move(fileName)) {}

    // Runs op on the loaded tree under the file lock; op answers whether it changed the tree.
    template <typename Op>
    LSTATUS Run(Op op) {
        std::lock_guard<std::mutex> guard(m_mutex);
        return RunLocked(op);
    }

    // Runs op, which never changes the tree, on the tree in memory while the file is still the one it was loaded
    // from: the folder's watch unchanged since then, else (or without a watch) the file's stamp unchanged, instead
    // of the lock file's open, lock and close. The file is only ever replaced whole (by a rename), so an unchanged
    // stamp means an unchanged file.
    template <typename Op>
    LSTATUS Read(Op op) {
        std::lock_guard<std::mutex> guard(m_mutex);
        const std::string folder = qwin32::RegistryFolder();
        const uint64_t seen = FolderWatch::Instance().Count(folder);
        // An empty stamp means the tree can't be reused. The machine generation is compared
        // separately because a matching count skips the stamp, which also contains it. The order
        // of the last test matters for speed: the file is only looked at when the count has moved
        // or is 0.
        const bool same = !m_loadedStamp.empty() && m_loadedMachine == MachineGeneration() &&
                          ((seen != 0 && seen == m_seen) || CurrentStamp(folder + "/" + m_fileName) == m_loadedStamp);
        // Goes to RunLocked and not to Run, which would lock m_mutex a second time.
        if (!same) return RunLocked(op);
        // Remembers the new count after the stamp matched. This happens after our own save, whose
        // rename raises the count: the next read checks the stamp once, and later ones are quick
        // again.
        m_seen = seen;
        // Only there to fit op's signature; on this path nothing is saved, whatever op sets.
        bool changed = false;
        return op(m_root, changed);
    }

    // Adds keys that aren't in the file. Optional, and called after each rebuild of the tree,
    // since the rebuild starts from nothing.
    std::function<void(Key&)> addVolatile;

private:
    // The caller must hold m_mutex. The file lock is taken before the file is examined and kept
    // until after the save, so no other process using the lock can write between our load and our
    // save and lose its change.
    template <typename Op>
    LSTATUS RunLocked(Op op) {
        const std::string folder = qwin32::RegistryFolder();
        if (!MakeFolders(folder, 0700)) return ERROR_CANTOPEN;
        const std::string path = folder + "/" + m_fileName;
        // The lock sits on a file of its own because a save replaces the hive's file. A lock on
        // that file would stay with the replaced one, and another process could lock the new one
        // at the same time.
        const int lockFd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0) return ERROR_CANTOPEN;
        // EINTR means a signal broke off the wait before the lock was granted, so it is asked for
        // again.
        while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Counted before the file is looked at: a change after this shows at the next read.
        m_seen = FolderWatch::Instance().Count(folder);
        Load(path);
        bool changed = false;
        const LSTATUS status = op(m_root, changed);
        // Saving depends on the flag alone, not on the status op returns.
        if (changed && !Save(path)) {
            ::close(lockFd);
            // The tree now holds a change that the file lacks. Clearing the stamp makes the next
            // call reload, which throws that change away.
            m_loadedStamp.clear();
            return ERROR_CANTWRITE;
        }
        ::close(lockFd);
        return status;
    }

    // Inode, size and modification time down to the nanosecond. A missing file has the fixed stamp
    // "none", so a registry that was never saved can be kept in memory as well.
    static std::string Stamp(const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return "none";
        return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
               "." + std::to_string(st.st_mtim.tv_nsec);
    }

    // The file's stamp with what else decides the tree's contents: the folder and the machine description.
    static std::string CurrentStamp(const std::string& path) {
        return Stamp(path) + "|" + qwin32::RegistryFolder() + "|" + std::to_string(MachineGeneration());
    }

    void Load(const std::string& path) {
        const std::string stamp = CurrentStamp(path);
        // The usual case when no one else wrote: the tree in memory is kept, including its
        // volatile keys.
        if (stamp == m_loadedStamp) return;
        // Starts empty so that keys deleted by another process vanish. If the file doesn't exist,
        // the loop below reads nothing and the tree stays empty up to addVolatile.
        m_root = Key();
        std::ifstream in(path, std::ios::binary);
        std::string line;
        Key* current = nullptr;
        while (std::getline(in, line)) {
            // A K line names a key by its full path and the V lines after it belong to that key.
            // The header line starts with neither letter and is passed over.
            if (line.size() > 2 && line[0] == 'K' && line[1] == ' ') {
                current = &m_root;
                // Split first and unescaped after, part by part, so that an escaped backslash
                // inside a name isn't taken for a separator. Parents that don't exist yet are
                // created on the way down.
                for (const std::wstring& part : SplitPath(Utf8ToWide(line.substr(2)))) {
                    const std::wstring name = Utf8ToWide(Unescape(WideToUtf8(part)));
                    Key& sub = current->subkeys[UpperKey(name)];
                    sub.name = name;
                    current = &sub;
                }
            } else if (line.size() > 2 && line[0] == 'V' && line[1] == ' ' && current) {
                // Fields are separated by blanks, which is why value names have theirs escaped. A
                // value without data has no third field, and data stays empty.
                std::istringstream fields(line.substr(2));
                std::string name, type, data;
                fields >> name >> type >> data;
                Value v;
                // A bare "@" is the default value. A value really named "@" is written as "%40"
                // and so doesn't match here.
                v.name = name == "@" ? std::wstring() : Utf8ToWide(Unescape(name));
                v.type = static_cast<DWORD>(std::stoul(type));
                const std::string raw = Unhex(data);
                if (IsText(v.type)) v.text = Utf8ToWide(raw);
                else v.bytes.assign(raw.begin(), raw.end());
                current->values[UpperKey(v.name)] = std::move(v);
            }
        }
        // Comes after the file was read, so the volatile keys replace any of the same name that
        // the file contained.
        if (addVolatile) addVolatile(m_root);
        m_loadedStamp = stamp;
        m_loadedMachine = MachineGeneration();
    }

    // Writes the tree depth first, passing the escaped path of the parent down. Load depends on
    // the resulting line order.
    static void Write(std::ostream& out, const Key& key, const std::string& path) {
        for (const auto& [upper, sub] : key.subkeys) {
            // Skips the whole branch, since the recursion below isn't reached for it.
            if (sub.readOnly) continue;
            // Blanks in key names may stay because a K line is read to its end as one path.
            const std::string subPath = (path.empty() ? "" : path + "\\") + Escape(WideToUtf8(sub.name), false);
            out << "K " << subPath << "\n";
            // Values must come before the recursion: Load gives each V line to the latest K line,
            // and after the recursion that could be a subkey. A REG_DWORD of 5 named "Run Count"
            // becomes "V Run%20Count 4 05000000".
            for (const auto& [vupper, v] : sub.values) {
                const std::string name = v.name.empty() ? "@" : Escape(WideToUtf8(v.name), true);
                const std::string raw = IsText(v.type) ? WideToUtf8(v.text) : std::string(v.bytes.begin(), v.bytes.end());
                out << "V " << (name == "@" && !v.name.empty() ? "%40" : name) << " " << v.type << " " << Hex(raw)
                    << "\n";
            }
            Write(out, sub, subPath);
        }
    }

    // Must run under the file lock, because all processes use the same temporary name.
    bool Save(const std::string& path) {
        // Written beside the real file and then renamed over it, so a reader finds either the old
        // contents or the new, and a failed write leaves the old file in place.
        const std::string temp = path + ".new";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (!out) return false;
            ::chmod(temp.c_str(), 0600);
            out << "QUILLO-REGISTRY 1\n";
            Write(out, m_root, "");
            out.flush();
            // Checked after the flush, so that a write error such as a full disk shows before the
            // rename. The end of the block closes the stream.
            if (!out) return false;
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) return false;
        // Takes the stamp of the file just written, so the next call doesn't reload what is
        // already in memory.
        m_loadedStamp = CurrentStamp(path);
        m_loadedMachine = MachineGeneration();
        return true;
    }

    std::mutex m_mutex;
    std::string m_fileName;
    std::string m_loadedStamp;
    uint64_t m_loadedMachine = 0;
    uint64_t m_seen = 0;  // the folder watch's count when the file was last looked at (0: none)
    Key m_root;
};

// Builds HARDWARE\DESCRIPTION\System\CentralProcessor with one subkey for each processor, named
// "0", "1" and so on. Each level is marked readOnly separately, because the checks elsewhere look
// at a single key and not at its parents.
void AddHardwareKeys(Key& root) {
    auto processors = qwin32::Machine()->Processors();
    Key& hardware = root.subkeys[L"HARDWARE"];
    // Discards whatever was there, such as a HARDWARE key read from the file.
    hardware = Key();
    hardware.name = L"HARDWARE";
    hardware.readOnly = true;
    Key* k = &hardware;
    for (const wchar_t* part : {L"DESCRIPTION", L"System", L"CentralProcessor"}) {
        Key& sub = k->subkeys[UpperKey(part)];
        sub.name = part;
        sub.readOnly = true;
        k = &sub;
    }
    for (size_t i = 0; i < processors.size(); ++i) {
        Key& cpu = k->subkeys[std::to_wstring(i)];
        cpu.name = std::to_wstring(i);
        cpu.readOnly = true;
        Value mhz;
        mhz.name = L"~MHz";
        mhz.type = REG_DWORD;
        const DWORD m = processors[i].mhz;
        // A REG_DWORD is kept as its four bytes in memory order: 3000 is B8 0B 00 00 on a
        // little-endian machine.
        mhz.bytes.assign(reinterpret_cast<const BYTE*>(&m), reinterpret_cast<const BYTE*>(&m) + sizeof m);
        cpu.values[UpperKey(mhz.name)] = mhz;
        for (auto [name, text] : {std::pair<const wchar_t*, std::string>{L"VendorIdentifier", processors[i].vendor},
                                  {L"ProcessorNameString", processors[i].name}}) {
            Value v;
            v.name = name;
            v.type = REG_SZ;
            v.text = Utf8ToWide(text);
            cpu.values[UpperKey(v.name)] = v;
        }
    }
}

// The order must match RootIndex: 0, 1 and 2 are HKCR, HKCU and HKLM. The index isn't checked
// here. The hives are built once at the first call and live until the process ends, with
// addVolatile set before anyone can load the tree.
Hive& RootHive(int index) {
    static Hive* hives[] = {new Hive("HKCR.reg"), new Hive("HKCU.reg"), [] {
                                auto* h = new Hive("HKLM.reg");
                                h->addVolatile = AddHardwareKeys;
                                return h;
                            }()};
    return *hives[index];
}

// What an opened key's handle refers to. It holds names and no pointer to a Key, because any
// reload rebuilds the tree and would leave such a pointer dangling.
class RegKey : public KernelObject {
public:
    bool Waitable() const override { return false; }
    int hive = 0;
    std::vector<std::wstring> path;
    REGSAM access = 0;
};

// The predefined roots are fixed numbers, not entries in the handle table: 0x80000001 gives 1, the
// HKCU hive. Anything outside the three gives -1.
int RootIndex(HKEY key) {
    const auto v = reinterpret_cast<uintptr_t>(key);
    if (v >= 0x80000000u && v <= 0x80000002u) return static_cast<int>(v - 0x80000000u);
    return -1;
}

// Resolves a handle (a root or an opened key) to its hive and path.
bool Resolve(HKEY key, int* hive, std::vector<std::wstring>* path, REGSAM* access) {
    // Roots are tested first, since they have no RegKey to look up. They have an empty path and
    // full access.
    const int root = RootIndex(key);
    if (root >= 0) {
        *hive = root;
        path->clear();
        *access = KEY_ALL_ACCESS;
        return true;
    }
    // The result is copied out, so callers don't depend on the handle staying open for the rest of
    // the call.
    auto k = LookupHandleAs<RegKey>(key);
    if (!k) return false;
    *hive = k->hive;
    *path = k->path;
    *access = k->access;
    return true;
}

// Uses find rather than the index operator, which would create the missing keys. An empty path
// gives the root itself.
Key* Find(Key& root, const std::vector<std::wstring>& path) {
    Key* k = &root;
    for (const std::wstring& part : path) {
        auto it = k->subkeys.find(UpperKey(part));
        if (it == k->subkeys.end()) return nullptr;
        k = &it->second;
    }
    return k;
}

// Asking for one of these rights on a readOnly key is refused.
constexpr REGSAM kWriteBits = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK;

HKEY NewKeyHandle(int hive, std::vector<std::wstring> path, REGSAM access) {
    auto k = std::make_shared<RegKey>();
    k->hive = hive;
    k->path = std::move(path);
    k->access = access;
    return reinterpret_cast<HKEY>(AddHandle(k));
}

LSTATUS OpenKey(HKEY key, const std::wstring& subKey, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    int hive;
    std::vector<std::wstring> path;
    REGSAM parentAccess;
    if (!Resolve(key, &hive, &path, &parentAccess)) return ERROR_INVALID_HANDLE;
    // The subkey's parts are added to the handle's own path. With an empty subkey the result is a
    // second handle to the same key.
    for (auto& part : SplitPath(subKey)) path.push_back(part);
    std::vector<std::wstring> canonical;
    const LSTATUS status = RootHive(hive).Read([&](Key& root, bool&) -> LSTATUS {
        Key* k = &root;
        for (const std::wstring& part : path) {
            auto it = k->subkeys.find(UpperKey(part));
            if (it == k->subkeys.end()) return ERROR_FILE_NOT_FOUND;
            k = &it->second;
            // Collects each name as it is stored, so the new handle carries the key's own spelling
            // and not the caller's.
            canonical.push_back(k->name);
        }
        if (k->readOnly && (access & kWriteBits)) return ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = NewKeyHandle(hive, canonical, access);
    return ERROR_SUCCESS;
}

LSTATUS CreateKey(HKEY key, const std::wstring& subKey, REGSAM access, PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    int hive;
    std::vector<std::wstring> path;
    REGSAM parentAccess;
    if (!Resolve(key, &hive, &path, &parentAccess)) return ERROR_INVALID_HANDLE;
    // Marks where the handle's own path ends. With a handle on A\B and subkey C\D it is 2: a
    // missing B means the key was deleted and isn't brought back, while a missing C or D is
    // created.
    const size_t parentDepth = path.size();
    for (auto& part : SplitPath(subKey)) path.push_back(part);
    std::vector<std::wstring> canonical;
    bool madeNew = false;
    // Takes the locked path even if the key turns out to exist, because whether it must be created
    // has to be decided on the current file.
    const LSTATUS status = RootHive(hive).Run([&](Key& root, bool& changed) -> LSTATUS {
        Key* k = &root;
        for (size_t i = 0; i < path.size(); ++i) {
            const std::wstring upper = UpperKey(path[i]);
            auto it = k->subkeys.find(upper);
            if (it == k->subkeys.end()) {
                if (i < parentDepth) return ERROR_KEY_DELETED;
                // At this point k is still the parent, so this refuses new keys below a readOnly
                // one.
                if (k->readOnly) return ERROR_ACCESS_DENIED;
                Key& sub = k->subkeys[upper];
                sub.name = path[i];
                // A new key has no subkeys, so once one level is created all deeper ones are too.
                // madeNew therefore always tells about the last key in the path, which is what
                // disposition reports.
                changed = madeNew = true;
                k = &sub;
            } else {
                k = &it->second;
            }
            canonical.push_back(k->name);
        }
        if (k->readOnly && (access & kWriteBits)) return ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (disposition) *disposition = madeNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewKeyHandle(hive, canonical, access);
    return ERROR_SUCCESS;
}

// Selects between Hive::Read and Hive::Run. An operation that sets its changed flag must use
// Change, or the change would never reach the file.
enum class Intent { Read, Change };

// Runs op on the key of the handle; fails when it was deleted or the handle lacks the access bits.
template <typename Op>
LSTATUS OnKey(HKEY key, REGSAM needed, Intent intent, Op op) {
    int hive;
    std::vector<std::wstring> path;
    REGSAM access;
    if (!Resolve(key, &hive, &path, &access)) return ERROR_INVALID_HANDLE;
    // Just the low 16 bits are compared, so rights above them neither help nor hinder. A needed of
    // 0 passes for any handle.
    if ((access & needed & 0xFFFF) != (needed & 0xFFFF)) return ERROR_ACCESS_DENIED;
    auto onKey = [&](Key& root, bool& changed) -> LSTATUS {
        // The path is looked up anew in each call, which is how a key deleted since the handle was
        // opened gets noticed.
        Key* k = Find(root, path);
        if (!k) return ERROR_KEY_DELETED;
        if (k->readOnly && (needed & kWriteBits)) return ERROR_ACCESS_DENIED;
        return op(*k, changed);
    };
    return intent == Intent::Read ? RootHive(hive).Read(onKey) : RootHive(hive).Run(onKey);
}

// Selects the text encoding at the API's edge; inside the tree, text is always wide.
enum class Width { Wide, Ansi };

// The bytes of a value as the W or A functions hand them out.
std::string ValueBytes(const Value& v, Width width) {
    if (!IsText(v.type)) return std::string(v.bytes.begin(), v.bytes.end());
    std::wstring text = v.text;
    // Text is stored without the terminator that callers expect, so one is added unless the text
    // already ends in one. A stored "ab" is handed out as three characters, and an empty text as a
    // lone terminator.
    if (text.empty() || text.back() != L'\0') text.push_back(L'\0');
    if (width == Width::Wide) return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    std::string ansi = WideToAnsi(text);
    return ansi;
}

Value MakeValue(const std::wstring& name, DWORD type, const BYTE* data, DWORD size, Width width) {
    Value v;
    v.name = name;
    v.type = type;
    if (IsText(type)) {
        // Size is in bytes; the division ignores an incomplete last character.
        if (width == Width::Wide) v.text.assign(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
        else v.text = AnsiToWide(std::string(reinterpret_cast<const char*>(data), size));
        if (!v.text.empty() && v.text.back() == L'\0' && type != REG_MULTI_SZ) v.text.pop_back();
        // A string ends at its first terminator, so "ab", a zero and "cd" are stored as "ab".
        // Without a terminator find gives npos and the whole text stays. REG_MULTI_SZ is exempt
        // because zeros separate its strings.
        if (type != REG_MULTI_SZ) v.text = v.text.substr(0, v.text.find(L'\0'));
    } else if (data) {
        v.bytes.assign(data, data + size);
    }
    return v;
}

// Callers may ask for the type or the size alone by leaving data null. The type and the needed
// size are also delivered with ERROR_MORE_DATA, so a caller can enlarge the buffer and try again.
LSTATUS QueryValue(HKEY key, const std::wstring& name, LPDWORD type, LPBYTE data, LPDWORD dataSize, Width width) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    return OnKey(key, KEY_QUERY_VALUE, Intent::Read, [&](Key& k, bool&) -> LSTATUS {
        auto it = k.values.find(UpperKey(name));
        if (it == k.values.end()) return ERROR_FILE_NOT_FOUND;
        const std::string bytes = ValueBytes(it->second, width);
        if (type) *type = it->second.type;
        if (!dataSize) return ERROR_SUCCESS;
        // Saved first, because *dataSize is overwritten with the needed size before the two are
        // compared.
        const DWORD room = *dataSize;
        *dataSize = static_cast<DWORD>(bytes.size());
        if (!data) return ERROR_SUCCESS;
        if (room < bytes.size()) return ERROR_MORE_DATA;
        std::memcpy(data, bytes.data(), bytes.size());
        return ERROR_SUCCESS;
    });
}

LSTATUS SetValue(HKEY key, const std::wstring& name, DWORD type, const BYTE* data, DWORD size, Width width) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    return OnKey(key, KEY_SET_VALUE, Intent::Change, [&](Key& k, bool& changed) -> LSTATUS {
        // Replaces the whole entry, so the type and the spelling of the name follow the latest
        // call.
        k.values[UpperKey(name)] = MakeValue(name, type, data, size, width);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS DeleteValue(HKEY key, const std::wstring& name) {
    return OnKey(key, KEY_SET_VALUE, Intent::Change, [&](Key& k, bool& changed) -> LSTATUS {
        // With nothing erased the flag stays false, and the file isn't rewritten.
        if (k.values.erase(UpperKey(name)) == 0) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS DeleteKey(HKEY key, const std::wstring& subKey, bool tree) {
    const auto parts = SplitPath(subKey);
    // An empty path means the handle's own key, which can be emptied by a tree deletion but not
    // removed.
    if (parts.empty() && !tree) return ERROR_INVALID_PARAMETER;
    // No rights are asked for, so OnKey doesn't turn away readOnly keys here; the lambda tests for
    // them itself.
    return OnKey(key, 0, Intent::Change, [&](Key& k, bool& changed) -> LSTATUS {
        Key* parent = &k;
        // Stops one part early, at the parent of the key to delete, because erasing needs the
        // parent's map. Written as i + 1 so that an empty list doesn't wrap around below zero.
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            auto it = parent->subkeys.find(UpperKey(parts[i]));
            if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
            parent = &it->second;
        }
        if (parts.empty()) {  // the contents of key itself
            if (k.readOnly) return ERROR_ACCESS_DENIED;
            k.subkeys.clear();
            k.values.clear();
            changed = true;
            return ERROR_SUCCESS;
        }
        auto it = parent->subkeys.find(UpperKey(parts.back()));
        if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
        if (it->second.readOnly) return ERROR_ACCESS_DENIED;
        // Without tree, a key that still has subkeys is left alone; its values don't prevent the
        // deletion.
        if (!tree && !it->second.subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

// Copies a name into a W or A buffer of *size characters (including the terminator).
template <typename Char>
LSTATUS CopyName(const std::basic_string<Char>& name, Char* buffer, LPDWORD size) {
    if (!buffer || !size) return ERROR_INVALID_PARAMETER;
    // The terminator needs room as well: a name of 5 characters needs *size of at least 6, and
    // *size is 5 afterwards. If the buffer is too small, neither it nor *size is changed.
    if (*size <= name.size()) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(Char));
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

LSTATUS EnumKey(HKEY key, DWORD index, std::wstring* name) {
    return OnKey(key, KEY_ENUMERATE_SUB_KEYS, Intent::Read, [&](Key& k, bool&) -> LSTATUS {
        // The index counts in the map's order, by UpperKey of the names. Each call sees the tree
        // as it is then, so adding or deleting keys during an enumeration shifts the later
        // indexes.
        if (index >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
        auto it = k.subkeys.begin();
        std::advance(it, index);
        *name = it->second.name;
        return ERROR_SUCCESS;
    });
}

}  // namespace
}  // namespace qwin32::detail

using namespace qwin32::detail;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return OpenKey(key, WideArg(subKey), access, result);
}
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return OpenKey(key, AnsiArg(subKey), access, result);
}
LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) { return OpenKey(key, WideArg(subKey), KEY_ALL_ACCESS, result); }
LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    // The default access: everything the key allows (read-only keys open for reading).
    LSTATUS status = OpenKey(key, AnsiArg(subKey), KEY_ALL_ACCESS, result);
    // Only a refusal is tried again, as for the processor keys, which can't be opened with write
    // access. Other errors are returned as they are.
    if (status == ERROR_ACCESS_DENIED) status = OpenKey(key, AnsiArg(subKey), KEY_READ, result);
    return status;
}
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
    return CreateKey(key, WideArg(subKey), access, result, disposition);
}
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
    return CreateKey(key, AnsiArg(subKey), access, result, disposition);
}
LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
    return CreateKey(key, WideArg(subKey), KEY_ALL_ACCESS, result, nullptr);
}
LSTATUS RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    return CreateKey(key, AnsiArg(subKey), KEY_ALL_ACCESS, result, nullptr);
}

LSTATUS RegCloseKey(HKEY key) {
    // Roots have no entry in the handle table, so closing one succeeds and does nothing.
    if (RootIndex(key) >= 0) return ERROR_SUCCESS;
    // The type is checked first, so a handle to some other kind of object is rejected and stays
    // open.
    if (!LookupHandleAs<RegKey>(key)) return ERROR_INVALID_HANDLE;
    CloseHandle(key);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return QueryValue(key, WideArg(valueName), type, data, dataSize, Width::Wide);
}
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return QueryValue(key, AnsiArg(valueName), type, data, dataSize, Width::Ansi);
}
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    return SetValue(key, WideArg(valueName), type, data, dataSize, Width::Wide);
}
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    return SetValue(key, AnsiArg(valueName), type, data, dataSize, Width::Ansi);
}

LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                     LPDWORD dataSize) {
    HKEY opened = key;
    // Without a subkey the value is read through the caller's own handle, which must then survive:
    // opened stays equal to key, and the close below is skipped.
    if (subKey && *subKey) {
        const LSTATUS status = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &opened);
        if (status != ERROR_SUCCESS) return status;
    }
    DWORD actual = REG_NONE;
    // The type goes to a local variable because the filter below needs it even if the caller
    // passed no type pointer.
    LSTATUS status = RegQueryValueExW(opened, valueName, nullptr, &actual, static_cast<LPBYTE>(data), dataSize);
    if (opened != key) RegCloseKey(opened);
    // ERROR_MORE_DATA continues, so the type is still filtered and reported to a caller whose
    // buffer is too small.
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return status;
    // Each type passes if its own flag is set. The last test needs all bits of RRF_RT_ANY and then
    // also admits types that have no flag in this list.
    const DWORD allowed = (actual == REG_SZ && (flags & RRF_RT_REG_SZ)) ||
                          (actual == REG_EXPAND_SZ && (flags & RRF_RT_REG_EXPAND_SZ)) ||
                          (actual == REG_BINARY && (flags & RRF_RT_REG_BINARY)) ||
                          (actual == REG_DWORD && (flags & RRF_RT_REG_DWORD)) ||
                          (actual == REG_MULTI_SZ && (flags & RRF_RT_REG_MULTI_SZ)) ||
                          (actual == REG_QWORD && (flags & RRF_RT_REG_QWORD)) || (flags & RRF_RT_ANY) == RRF_RT_ANY;
    if (!allowed) return ERROR_INVALID_DATA;
    if (type) *type = actual;
    return status;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) { return DeleteValue(key, WideArg(valueName)); }
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) { return DeleteValue(key, AnsiArg(valueName)); }
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, WideArg(subKey), false); }
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) { return DeleteKey(key, AnsiArg(subKey), false); }
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, WideArg(subKey), true); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR, LPDWORD, LPFILETIME) {
    std::wstring found;
    const LSTATUS status = EnumKey(key, index, &found);
    // The name was copied out of the tree, so the caller's buffer is filled after the hive's mutex
    // is released.
    return status == ERROR_SUCCESS ? CopyName(found, name, nameSize) : status;
}
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR, LPDWORD, LPFILETIME) {
    std::wstring found;
    const LSTATUS status = EnumKey(key, index, &found);
    // Converted before the size check, because the ANSI form can have a different length from the
    // wide one.
    return status == ERROR_SUCCESS ? CopyName(WideToAnsi(found), name, nameSize) : status;
}
LSTATUS RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameSize) {
    // nameSize is a copy here, so the caller doesn't get the length and has to rely on the
    // terminator.
    return RegEnumKeyExW(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
}
LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
    return RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    Value found;
    const LSTATUS status = OnKey(key, KEY_QUERY_VALUE, Intent::Read, [&](Key& k, bool&) -> LSTATUS {
        if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
        auto it = k.values.begin();
        std::advance(it, index);
        // Copies the whole value, so that the name, type and data below come from the same moment
        // although the mutex is no longer held.
        found = it->second;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    const LSTATUS nameStatus = CopyName(found.name, name, nameSize);
    // A name that doesn't fit ends the call before type and data are touched.
    if (nameStatus != ERROR_SUCCESS) return nameStatus;
    if (type) *type = found.type;
    if (dataSize) {
        const std::string bytes = ValueBytes(found, Width::Wide);
        const DWORD room = *dataSize;
        *dataSize = static_cast<DWORD>(bytes.size());
        if (data) {
            // By now the name has been delivered and *nameSize holds its length without the
            // terminator, so a caller must set it again before retrying with a larger data buffer.
            if (room < bytes.size()) return ERROR_MORE_DATA;
            std::memcpy(data, bytes.data(), bytes.size());
        }
    }
    return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR, LPDWORD, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD, LPFILETIME) {
    return OnKey(key, KEY_QUERY_VALUE, Intent::Read, [&](Key& k, bool&) -> LSTATUS {
        DWORD maxSub = 0, maxName = 0, maxData = 0;
        // Name lengths are in characters without the terminator, so a buffer for RegEnumKeyExW
        // needs one more than this.
        for (const auto& [u, sub] : k.subkeys) maxSub = std::max<DWORD>(maxSub, static_cast<DWORD>(sub.name.size()));
        for (const auto& [u, v] : k.values) {
            maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
            // Measured in bytes as the W functions deliver them, added terminator included, so a
            // buffer of this size holds any value of the key. A key without values gives 0.
            maxData = std::max<DWORD>(maxData, static_cast<DWORD>(ValueBytes(v, Width::Wide).size()));
        }
        if (subKeys) *subKeys = static_cast<DWORD>(k.subkeys.size());
        if (maxSubKeyLength) *maxSubKeyLength = maxSub;
        if (values) *values = static_cast<DWORD>(k.values.size());
        if (maxValueNameLength) *maxValueNameLength = maxName;
        if (maxValueLength) *maxValueLength = maxData;
        return ERROR_SUCCESS;
    });
}
