// WMI without COM: connect to a namespace, run a WQL query ("SELECT * FROM Class [WHERE Property = Value]") and
// walk the objects with a bounded wait. The objects come from a facts provider: by default the machine's own
// (/proc, /sys, os-release, the interfaces), in tests an injected one.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#define WBEM_S_NO_ERROR 0
#define WBEM_S_FALSE 1
#define WBEM_S_TIMEDOUT 0x40004
#define WBEM_E_FAILED (static_cast<HRESULT>(0x80041001L))
#define WBEM_E_NOT_FOUND (static_cast<HRESULT>(0x80041002L))
#define WBEM_E_INVALID_NAMESPACE (static_cast<HRESULT>(0x8004100EL))
#define WBEM_E_INVALID_CLASS (static_cast<HRESULT>(0x80041010L))
#define WBEM_E_INVALID_QUERY (static_cast<HRESULT>(0x80041017L))
#define WBEM_E_INVALID_QUERY_TYPE (static_cast<HRESULT>(0x80041018L))
#define WBEM_INFINITE 0xFFFFFFFFu

namespace wmi {

// A property value: absent (null), text (UTF-8), a whole number or a truth value.
struct Value {
    enum class Kind { Null, Text, Integer, Boolean };
    Kind kind = Kind::Null;
    std::string text;
    int64_t integer = 0;
    bool boolean = false;

    static Value Text(std::string t) { return Value{Kind::Text, std::move(t), 0, false}; }
    static Value Integer(int64_t n) { return Value{Kind::Integer, {}, n, false}; }
    static Value Boolean(bool b) { return Value{Kind::Boolean, {}, 0, b}; }
    // The value as text, as a VARIANT changed to a string gives it: numbers in decimal, "True" or "False", null
    // as the empty text.
    std::string AsText() const;
};

// One object of a class: its properties by name (names compare without regard to case).
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Object = std::map<std::string, Value, CaseInsensitiveLess>;

// Answers the objects of a class of ROOT\CIMV2; an unknown class answers false.
class IFacts {
public:
    virtual ~IFacts() = default;
    virtual bool Instances(const std::string& className, std::vector<Object>* objects) = 0;
};

std::shared_ptr<IFacts> DefaultFacts();
// Replaces the facts provider (null restores the default). For tests.
void SetFacts(std::shared_ptr<IFacts> facts);

class Enumerator {
public:
    virtual ~Enumerator() = default;
    // Waits at most timeoutMs for the next object. WBEM_S_NO_ERROR with *returned 1 gives an object;
    // WBEM_S_FALSE with 0 ends the list; WBEM_S_TIMEDOUT with 0 means the answer did not come in time.
    virtual HRESULT Next(DWORD timeoutMs, Object* object, ULONG* returned) = 0;
};

class Services {
public:
    virtual ~Services() = default;
    // language must be "WQL".
    virtual HRESULT ExecQuery(const std::string& language, const std::string& query,
                              std::unique_ptr<Enumerator>* enumerator) = 0;
};

// Only "ROOT\CIMV2" (either separator, any case) is served.
HRESULT ConnectServer(const std::string& nameSpace, std::unique_ptr<Services>* services);

}  // namespace wmi
