// Events, mutexes and semaphores. Named mutexes are shared by all processes of the user through lock files in the
// runtime folder: every process holding a handle keeps a read lock on byte 0 of the mutex's file (so the name
// exists while anyone holds it) and the owning process keeps a write lock on byte 1 (released by the system when
// the owner dies, as an abandoned mutex is).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Folders.h"
#include "Handles.h"
#include "Text.h"
#include "qwin32.h"

namespace qwin32::detail {
namespace {

class Event : public KernelObject {
public:
    Event(bool manualReset, bool signaled) : m_manualReset(manualReset), m_signaled(signaled) {}
    bool IsSignaled(DWORD) override { return m_signaled; }
    void Acquire(DWORD) override {
        if (!m_manualReset) m_signaled = false;
    }
    void Set(bool signaled) {
        std::lock_guard<std::mutex> lock(WaitMutex());
        m_signaled = signaled;
        if (signaled) NotifyWaitersLocked();
    }

private:
    const bool m_manualReset;
    bool m_signaled;
};

class Semaphore : public KernelObject {
public:
    Semaphore(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}
    bool IsSignaled(DWORD) override { return m_count > 0; }
    void Acquire(DWORD) override { --m_count; }
    bool Release(LONG n, LONG* previous) {
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (n <= 0 || n > m_maximum - m_count) return false;
        if (previous) *previous = m_count;
        m_count += n;
        NotifyWaitersLocked();
        return true;
    }

private:
    LONG m_count;
    const LONG m_maximum;
};

// A recursive mutex owned by a thread. A named one also holds the ownership lock of its file while owned.
class Mutex : public KernelObject {
public:
    Mutex() = default;
    explicit Mutex(int fd) : m_fd(fd) {}

    // Marks the mutex owned by thread tid, its file's ownership lock already taken.
    void StartOwned(DWORD tid) {
        m_fileOwned = true;
        m_owner = tid;
        m_count = 1;
    }
    ~Mutex() override {
        if (m_fd >= 0) ::close(m_fd);  // drops both locks of this process
    }

    bool IsSignaled(DWORD tid) override {
        if (m_owner == tid) return true;
        if (m_owner != 0) return false;
        if (m_fd >= 0 && !m_fileOwned) m_fileOwned = LockByte(F_WRLCK, kOwnerByte, false);
        return m_fd < 0 || m_fileOwned;
    }
    void Acquire(DWORD tid) override {
        m_owner = tid;
        ++m_count;
    }
    bool NeedsPolling() const override { return m_fd >= 0; }

    bool Release(DWORD tid) {
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (m_owner != tid || m_count == 0) return false;
        if (--m_count == 0) {
            m_owner = 0;
            if (m_fileOwned) {
                LockByte(F_UNLCK, kOwnerByte, false);
                m_fileOwned = false;
            }
            NotifyWaitersLocked();
        }
        return true;
    }

    // The process that owns the mutex, or else one that holds a handle to it; 0 when unknown.
    DWORD HolderProcessId() {
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (m_owner != 0) return GetCurrentProcessId();
        if (m_fd < 0) return 0;
        for (off_t byte : {kOwnerByte, kExistsByte}) {
            struct flock probe = {};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            probe.l_start = byte;
            probe.l_len = 1;
            if (::fcntl(m_fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return static_cast<DWORD>(probe.l_pid);
        }
        return 0;
    }

    static constexpr off_t kExistsByte = 0;
    static constexpr off_t kOwnerByte = 1;

    bool LockByte(short type, off_t byte, bool wait) { return LockFileByte(m_fd, type, byte, wait); }

    static bool LockFileByte(int fd, short type, off_t byte, bool wait) {
        struct flock fl = {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = byte;
        fl.l_len = 1;
        for (;;) {
            if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == 0) return true;
            if (errno != EINTR) return false;
        }
    }

private:
    int m_fd = -1;
    bool m_fileOwned = false;
    DWORD m_owner = 0;
    LONG m_count = 0;
};

// The file of a named mutex: the name is kept readable where it is plain and escaped elsewhere.
std::string MutexFilePath(const std::wstring& name) {
    std::string utf8 = WideToUtf8(name);
    std::string file = "mutex.";
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : utf8) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    if (file.size() > 200) {
        // Long names keep a prefix and a hash of the whole name.
        uint64_t h = 1469598103934665603ULL;
        for (unsigned char c : utf8) h = (h ^ c) * 1099511628211ULL;
        file = file.substr(0, 180) + "#" + std::to_string(h);
    }
    return PrivateSubfolder("objects") + "/" + file;
}

enum class NamedOpen { Create, OpenExisting };

// Joins the named mutex of the user's processes. With Create, a missing one is made (created tells whether this
// process made it), owned by the calling thread when initialOwner is set; with OpenExisting, a name nobody holds
// gives null.
std::shared_ptr<Mutex> JoinNamedMutex(const std::wstring& name, NamedOpen mode, bool* created, bool initialOwner = false) {
    const std::string path = MutexFilePath(name);
    if (path.empty()) return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // Nobody else holds the name while we can take byte 0 exclusively.
    if (Mutex::LockFileByte(fd, F_WRLCK, Mutex::kExistsByte, false)) {
        if (mode == NamedOpen::OpenExisting) {
            ::close(fd);
            return nullptr;
        }
        auto mutex = std::make_shared<Mutex>(fd);
        // Ownership is taken while nobody else can join yet, so nobody sees the new mutex unowned.
        if (initialOwner && Mutex::LockFileByte(fd, F_WRLCK, Mutex::kOwnerByte, false))
            mutex->StartOwned(GetCurrentThreadId());
        Mutex::LockFileByte(fd, F_RDLCK, Mutex::kExistsByte, false);  // atomic downgrade
        *created = true;
        return mutex;
    }
    Mutex::LockFileByte(fd, F_RDLCK, Mutex::kExistsByte, true);  // waits only while a creator downgrades
    *created = false;
    return std::make_shared<Mutex>(fd);
}

template <typename T>
HANDLE CreateNamed(const std::wstring& name, const std::function<std::shared_ptr<KernelObject>()>& create) {
    bool existed = false;
    auto object = FindOrCreateNamedObject(name, create, &existed);
    if (!object) {
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (!std::dynamic_pointer_cast<T>(object)) {
        SetLastError(ERROR_INVALID_HANDLE);  // the name belongs to an object of another kind
        return nullptr;
    }
    HANDLE handle = AddHandle(object);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

template <typename T>
HANDLE OpenNamed(const std::wstring& name) {
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    auto object = FindOrCreateNamedObject(name, nullptr, &existed);
    if (!object) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!std::dynamic_pointer_cast<T>(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return AddHandle(object);
}

HANDLE CreateMutexImpl(BOOL initialOwner, const std::wstring& name) {
    const DWORD tid = GetCurrentThreadId();
    bool madeHere = false;
    auto take = [&](const std::shared_ptr<KernelObject>& object) {
        if (!initialOwner) return;
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (object->IsSignaled(tid)) object->Acquire(tid);
    };
    if (name.empty()) {
        auto mutex = std::make_shared<Mutex>();
        take(mutex);
        SetLastError(ERROR_SUCCESS);
        return AddHandle(mutex);
    }
    HANDLE handle = CreateNamed<Mutex>(name, [&]() -> std::shared_ptr<KernelObject> {
        bool created = false;
        auto mutex = JoinNamedMutex(name, NamedOpen::Create, &created, initialOwner);
        madeHere = created;
        return mutex;
    });
    if (!handle) return nullptr;
    // As on Windows, initial ownership is given only to the creator of the name.
    SetLastError((GetLastError() == ERROR_ALREADY_EXISTS || !madeHere) ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE OpenMutexImpl(const std::wstring& name) {
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    auto object = FindOrCreateNamedObject(
        name,
        [&]() -> std::shared_ptr<KernelObject> {
            bool created = false;
            return JoinNamedMutex(name, NamedOpen::OpenExisting, &created);
        },
        &existed);
    if (!object) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!std::dynamic_pointer_cast<Mutex>(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return AddHandle(object);
}

HANDLE CreateEventImpl(BOOL manualReset, BOOL initialState, const std::wstring& name) {
    auto create = [&]() -> std::shared_ptr<KernelObject> { return std::make_shared<Event>(manualReset, initialState); };
    if (name.empty()) {
        SetLastError(ERROR_SUCCESS);
        return AddHandle(create());
    }
    return CreateNamed<Event>(name, create);
}

HANDLE CreateSemaphoreImpl(LONG initial, LONG maximum, const std::wstring& name) {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto create = [&]() -> std::shared_ptr<KernelObject> { return std::make_shared<Semaphore>(initial, maximum); };
    if (name.empty()) {
        SetLastError(ERROR_SUCCESS);
        return AddHandle(create());
    }
    return CreateNamed<Semaphore>(name, create);
}

}  // namespace

DWORD MutexHolderProcessId(HANDLE mutex) {
    auto m = LookupHandleAs<Mutex>(mutex);
    return m ? m->HolderProcessId() : 0;
}

}  // namespace qwin32::detail

using namespace qwin32::detail;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return CreateEventImpl(manualReset, initialState, WideArg(name));
}
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return CreateEventImpl(manualReset, initialState, AnsiArg(name));
}
HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return OpenNamed<Event>(WideArg(name)); }
HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return OpenNamed<Event>(AnsiArg(name)); }

BOOL SetEvent(HANDLE event) {
    auto e = LookupHandleAs<Event>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Set(true);
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = LookupHandleAs<Event>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Set(false);
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    return CreateMutexImpl(initialOwner, WideArg(name));
}
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    return CreateMutexImpl(initialOwner, AnsiArg(name));
}
HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) { return OpenMutexImpl(WideArg(name)); }
HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) { return OpenMutexImpl(AnsiArg(name)); }

BOOL ReleaseMutex(HANDLE mutex) {
    auto m = LookupHandleAs<Mutex>(mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m->Release(GetCurrentThreadId())) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    return CreateSemaphoreImpl(initialCount, maximumCount, WideArg(name));
}
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
    return CreateSemaphoreImpl(initialCount, maximumCount, AnsiArg(name));
}
HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) { return OpenNamed<Semaphore>(WideArg(name)); }

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    auto s = LookupHandleAs<Semaphore>(semaphore);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!s->Release(releaseCount, previousCount)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

DWORD qwin32::MutexHolderProcessId(HANDLE mutex) { return qwin32::detail::MutexHolderProcessId(mutex); }
