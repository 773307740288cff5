// Events, mutexes and semaphores. Named ones are shared by all processes of the user through files in the runtime
// folder: every process holding a handle keeps a read lock on byte 0 of the object's file (so the name exists while
// anyone holds it). The owning process of a mutex keeps a write lock on byte 1 (released by the system when the
// owner dies, as an abandoned mutex is); the state of an event or semaphore is kept in the file and changed under a
// write lock on byte 2; a process joining or looking up a name holds a write lock on byte 3 meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "Folders.h"
#include "Handles.h"
#include "Text.h"
#include "qwin32.h"

namespace qwin32::detail {
namespace {

class EventBase : public KernelObject {
public:
    virtual void Set(bool signaled) = 0;
};

class SemaphoreBase : public KernelObject {
public:
    virtual bool Release(LONG n, LONG* previous) = 0;
};

class Event : public EventBase {
public:
    Event(bool manualReset, bool signaled) : m_manualReset(manualReset), m_signaled(signaled) {}
    bool IsSignaled(DWORD) override { return m_signaled; }
    void Acquire(DWORD) override {
        if (!m_manualReset) m_signaled = false;
    }
    void Set(bool signaled) override {
        std::lock_guard<std::mutex> lock(WaitMutex());
        m_signaled = signaled;
        if (signaled) NotifyWaitersLocked();
    }

private:
    const bool m_manualReset;
    bool m_signaled;
};

class Semaphore : public SemaphoreBase {
public:
    Semaphore(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}
    bool IsSignaled(DWORD) override { return m_count > 0; }
    void Acquire(DWORD) override { --m_count; }
    bool Release(LONG n, LONG* previous) override {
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

// The file of a named object: the name is kept readable where it is plain and escaped elsewhere.
std::string NamedFilePath(const char* kind, const std::wstring& name) {
    std::string utf8 = WideToUtf8(name);
    std::string file = kind;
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

constexpr off_t kJoinByte = 3;

// Joins the named object's file shared by the user's processes: answers its descriptor, holding the read lock on
// byte 0. With Create, a missing object is made (created tells whether this process made it) and initialise runs
// while nobody else can join yet; with OpenExisting, a name nobody holds gives -1.
// Joining is serialised by a write lock on byte 3: without it, a process that only looks whether the name exists
// holds byte 0 exclusively for a moment, and a creator meeting it there would take the name as someone else's.
int JoinNamedFile(const char* kind, const std::wstring& name, NamedOpen mode, bool* created,
                  const std::function<void(int fd)>& initialise) {
    const std::string path = NamedFilePath(kind, name);
    if (path.empty()) return -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    Mutex::LockFileByte(fd, F_WRLCK, kJoinByte, true);
    // Nobody else holds the name while we can take byte 0 exclusively.
    if (Mutex::LockFileByte(fd, F_WRLCK, Mutex::kExistsByte, false)) {
        if (mode == NamedOpen::OpenExisting) {
            ::close(fd);  // drops the join lock too
            return -1;
        }
        if (initialise) initialise(fd);
        Mutex::LockFileByte(fd, F_RDLCK, Mutex::kExistsByte, false);  // atomic downgrade
        *created = true;
    } else {
        Mutex::LockFileByte(fd, F_RDLCK, Mutex::kExistsByte, true);  // the holders all share byte 0
        *created = false;
    }
    Mutex::LockFileByte(fd, F_UNLCK, kJoinByte, false);
    return fd;
}

// Joins the named mutex of the user's processes; a new one is owned by the calling thread when initialOwner is
// set, taken before anyone else can open it.
std::shared_ptr<Mutex> JoinNamedMutex(const std::wstring& name, NamedOpen mode, bool* created, bool initialOwner = false) {
    bool owned = false;
    const int fd = JoinNamedFile("mutex.", name, mode, created, [&](int newFd) {
        owned = initialOwner && Mutex::LockFileByte(newFd, F_WRLCK, Mutex::kOwnerByte, false);
    });
    if (fd < 0) return nullptr;
    auto mutex = std::make_shared<Mutex>(fd);
    if (owned) mutex->StartOwned(GetCurrentThreadId());
    return mutex;
}

// The state of a named event or semaphore, in its file: the state (signalled 0 or 1, or the count) and a
// parameter (manual reset, or the maximum count). Every access holds WaitMutex() and the file's byte-2 lock.
class SharedState {
public:
    explicit SharedState(int fd) : m_fd(fd) {}
    ~SharedState() { ::close(m_fd); }
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    static void Write(int fd, int64_t state, int64_t parameter) {
        ::pwrite(fd, &state, sizeof state, kStateOffset);
        ::pwrite(fd, &parameter, sizeof parameter, kParameterOffset);
    }
    // Runs change on the state under the cross-process lock; change answers whether it wrote a new state.
    template <typename F>
    auto Update(F change) {
        Mutex::LockFileByte(m_fd, F_WRLCK, kStateByte, true);
        int64_t state = Read(kStateOffset);
        const int64_t before = state;
        auto result = change(state, Read(kParameterOffset));
        if (state != before) ::pwrite(m_fd, &state, sizeof state, kStateOffset);
        Mutex::LockFileByte(m_fd, F_UNLCK, kStateByte, false);
        return result;
    }
    int64_t Parameter() {
        return Update([](int64_t&, int64_t parameter) { return parameter; });
    }

private:
    static constexpr off_t kStateByte = 2;
    static constexpr off_t kStateOffset = 16;
    static constexpr off_t kParameterOffset = 24;
    int64_t Read(off_t offset) {
        int64_t v = 0;
        return ::pread(m_fd, &v, sizeof v, offset) == static_cast<ssize_t>(sizeof v) ? v : 0;
    }
    const int m_fd;
};

class SharedEvent : public EventBase {
public:
    explicit SharedEvent(int fd) : m_state(fd), m_manualReset(m_state.Parameter() != 0) {}
    bool NeedsPolling() const override { return true; }
    bool IsSignaled(DWORD) override {
        return m_state.Update([](int64_t& state, int64_t) { return state != 0; });
    }
    void Acquire(DWORD) override {
        if (!m_manualReset) m_state.Update([](int64_t& state, int64_t) { return state = 0; });
    }
    bool TryAcquire(DWORD) override {
        const bool manual = m_manualReset;
        return m_state.Update([manual](int64_t& state, int64_t) {
            if (state == 0) return false;
            if (!manual) state = 0;
            return true;
        });
    }
    void Set(bool signaled) override {
        std::lock_guard<std::mutex> lock(WaitMutex());
        m_state.Update([signaled](int64_t& state, int64_t) { return state = signaled ? 1 : 0; });
        if (signaled) NotifyWaitersLocked();
    }

private:
    SharedState m_state;
    const bool m_manualReset;
};

class SharedSemaphore : public SemaphoreBase {
public:
    explicit SharedSemaphore(int fd) : m_state(fd) {}
    bool NeedsPolling() const override { return true; }
    bool IsSignaled(DWORD) override {
        return m_state.Update([](int64_t& count, int64_t) { return count > 0; });
    }
    void Acquire(DWORD) override {
        m_state.Update([](int64_t& count, int64_t) { return --count; });
    }
    bool TryAcquire(DWORD) override {
        return m_state.Update([](int64_t& count, int64_t) {
            if (count <= 0) return false;
            --count;
            return true;
        });
    }
    bool Release(LONG n, LONG* previous) override {
        std::lock_guard<std::mutex> lock(WaitMutex());
        const bool ok = m_state.Update([&](int64_t& count, int64_t maximum) {
            if (n <= 0 || n > maximum - count) return false;
            if (previous) *previous = static_cast<LONG>(count);
            count += n;
            return true;
        });
        if (ok) NotifyWaitersLocked();
        return ok;
    }

private:
    SharedState m_state;
};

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

HANDLE CreateEventImpl(BOOL manualReset, BOOL initialState, const std::wstring& name) {
    if (name.empty()) {
        SetLastError(ERROR_SUCCESS);
        return AddHandle(std::make_shared<Event>(manualReset, initialState));
    }
    return CreateNamed<EventBase>(name, [&]() -> std::shared_ptr<KernelObject> {
        bool created = false;
        const int fd = JoinNamedFile("event.", name, NamedOpen::Create, &created, [&](int newFd) {
            SharedState::Write(newFd, initialState ? 1 : 0, manualReset ? 1 : 0);
        });
        if (fd < 0) return nullptr;
        return std::make_shared<SharedEvent>(fd);
    });
}

HANDLE CreateSemaphoreImpl(LONG initial, LONG maximum, const std::wstring& name) {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name.empty()) {
        SetLastError(ERROR_SUCCESS);
        return AddHandle(std::make_shared<Semaphore>(initial, maximum));
    }
    return CreateNamed<SemaphoreBase>(name, [&]() -> std::shared_ptr<KernelObject> {
        bool created = false;
        const int fd = JoinNamedFile("semaphore.", name, NamedOpen::Create, &created,
                                     [&](int newFd) { SharedState::Write(newFd, initial, maximum); });
        if (fd < 0) return nullptr;
        return std::make_shared<SharedSemaphore>(fd);
    });
}

// Opens a named object that this or another process of the user holds; join joins another process's one.
template <typename Base>
HANDLE OpenNamedObject(const std::wstring& name, const std::function<std::shared_ptr<KernelObject>()>& join) {
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    auto object = FindOrCreateNamedObject(name, join, &existed);
    if (!object) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!std::dynamic_pointer_cast<Base>(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return AddHandle(object);
}

HANDLE OpenMutexImpl(const std::wstring& name) {
    return OpenNamedObject<Mutex>(name, [&]() -> std::shared_ptr<KernelObject> {
        bool created = false;
        return JoinNamedMutex(name, NamedOpen::OpenExisting, &created);
    });
}

template <typename Base, typename Shared>
HANDLE OpenShared(const char* kind, const std::wstring& name) {
    return OpenNamedObject<Base>(name, [&]() -> std::shared_ptr<KernelObject> {
        bool created = false;
        const int fd = JoinNamedFile(kind, name, NamedOpen::OpenExisting, &created, nullptr);
        if (fd < 0) return nullptr;
        return std::make_shared<Shared>(fd);
    });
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
HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return OpenShared<EventBase, SharedEvent>("event.", WideArg(name)); }
HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return OpenShared<EventBase, SharedEvent>("event.", AnsiArg(name)); }

BOOL SetEvent(HANDLE event) {
    auto e = LookupHandleAs<EventBase>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Set(true);
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = LookupHandleAs<EventBase>(event);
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
HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) {
    return OpenShared<SemaphoreBase, SharedSemaphore>("semaphore.", WideArg(name));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    auto s = LookupHandleAs<SemaphoreBase>(semaphore);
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
