// The per-module resource registry behind FindResource, LoadResource, LockResource and SizeofResource, and the
// dialog templates modules register by the same names.
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Text.h"
#include "qwin32.h"
#include "winbase.h"

using qwin32::detail::UpperKey;

namespace {

// An integer id or an upper-cased name.
struct Key {
    // A name key carries the id ~0, which no integer id can reach, so ids sort before names and
    // two names are compared by their text.
    ULONG_PTR id = 0;
    std::wstring name;
    bool operator<(const Key& o) const { return id != o.id ? id < o.id : name < o.name; }
};

// "#123" is the id 123, as on Windows.
bool ToKey(LPCWSTR text, Key* key) {
    // An integer id travels in the pointer value itself, as MAKEINTRESOURCE makes it, so anything
    // below 0x10000 must not be read as a string.
    const auto value = reinterpret_cast<ULONG_PTR>(text);
    if (value == 0) return false;
    if (value < 0x10000) {
        key->id = value;
        return true;
    }
    std::wstring s(text);
    if (s.size() > 1 && s[0] == L'#') {
        ULONG_PTR id = 0;
        // For "#123" the id grows 1, 12, 123. Testing it before each multiplication keeps it from
        // overflowing, and the check after the loop catches a last digit that takes it past
        // 0xFFFF. "#12a" and "#0" are refused rather than taken as names, while a lone "#" is a
        // name.
        for (size_t i = 1; i < s.size(); ++i) {
            if (s[i] < L'0' || s[i] > L'9' || id > 0xFFFF) return false;
            id = id * 10 + static_cast<ULONG_PTR>(s[i] - L'0');
        }
        if (id == 0 || id > 0xFFFF) return false;
        key->id = id;
        return true;
    }
    key->name = UpperKey(s);
    key->id = ~ULONG_PTR(0);
    return true;
}

struct Resource {
    std::vector<BYTE> bytes;
};

struct Registry {
    std::mutex mutex;
    // module -> (type, name) -> resource. Replaced resources stay alive: their bytes may still be in use.
    std::map<HMODULE, std::map<std::pair<Key, Key>, Resource*>> modules;
    // Owns the resources, and entries are only ever added. A handle is the address of its
    // Resource, which must stay put for as long as a caller may hold it.
    std::list<std::unique_ptr<Resource>> all;
};

// Built on first use and never destroyed, so static constructors and destructors elsewhere can
// still call in.
Registry& Resources() {
    static auto* registry = new Registry;
    return *registry;
}

// Null stands for the main program, so null and its explicit handle reach the same entries.
HMODULE ModuleKey(HMODULE module) { return module ? module : GetModuleHandleW(nullptr); }

// The resource behind a handle FindResource gave; null and ERROR_INVALID_HANDLE for anything else.
Resource* Known(Registry& r, HRSRC resource) {
    // Compares addresses without following the handle, so a stray value merely fails to match. The
    // caller holds r.mutex.
    for (const auto& owned : r.all)
        if (reinterpret_cast<HRSRC>(owned.get()) == resource) return owned.get();
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace

void qwin32::RegisterResource(HMODULE module, LPCWSTR type, LPCWSTR name, std::vector<BYTE> bytes) {
    Key typeKey, nameKey;
    // A type or name that makes no key drops the resource without an error.
    if (!ToKey(type, &typeKey) || !ToKey(name, &nameKey)) return;
    Registry& r = Resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.all.push_back(std::make_unique<Resource>());
    r.all.back()->bytes = std::move(bytes);
    // Registering the same pair again redirects later lookups to the new resource, while handles
    // given earlier keep the old bytes.
    r.modules[ModuleKey(module)][{typeKey, nameKey}] = r.all.back().get();
}

// The name comes before the type here, but the map key is (type, name).
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    Key typeKey, nameKey;
    if (!ToKey(type, &typeKey) || !ToKey(name, &nameKey)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Registry& r = Resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto m = r.modules.find(ModuleKey(module));
    // The type error is given only when the module has nothing registered; other misses give the
    // name error.
    if (m == r.modules.end()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    auto it = m->second.find({typeKey, nameKey});
    if (it == m->second.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(it->second);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    Registry& r = Resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    Resource* found = Known(r, resource);
    if (!found) return nullptr;
    // An empty resource still answers a unique non-null address.
    if (found->bytes.empty()) found->bytes.reserve(1);
    // This points into the registry's own bytes, not a copy, and outlives the lock because
    // resources are not removed.
    return static_cast<HGLOBAL>(found->bytes.data());
}

// LoadResource already answered the address.
LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    Registry& r = Resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    Resource* found = Known(r, resource);
    return found ? static_cast<DWORD>(found->bytes.size()) : 0;
}

namespace {

struct DialogTemplates {
    std::mutex mutex;
    std::map<HMODULE, std::map<Key, qwin32::DialogTemplate>> modules;
};

DialogTemplates& Dialogs() {
    static auto* dialogs = new DialogTemplates;
    return *dialogs;
}

}  // namespace

void qwin32::RegisterDialogTemplate(HMODULE module, LPCWSTR name, DialogTemplate dialog) {
    Key key;
    if (!ToKey(name, &key)) return;
    DialogTemplates& d = Dialogs();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.modules[ModuleKey(module)][key] = std::move(dialog);
}

bool qwin32::FindDialogTemplate(HMODULE module, LPCWSTR name, DialogTemplate* dialog) {
    Key key;
    if (!ToKey(name, &key)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DialogTemplates& d = Dialogs();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto m = d.modules.find(ModuleKey(module));
    // When the module is missing, the placeholder iterator is never compared, because the next
    // line tests m first.
    auto it = m == d.modules.end() ? decltype(m->second.end())() : m->second.find(key);
    if (m == d.modules.end() || it == m->second.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    *dialog = it->second;
    return true;
}
