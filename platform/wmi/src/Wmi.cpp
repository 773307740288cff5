// Services, queries and enumeration over the facts provider. A query is answered on a worker thread, so that a
// provider that hangs costs the caller only its own time-out.
#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "wmi.h"

namespace wmi {
namespace {

// The cast matters for bytes of 0x80 and above: toupper is undefined for a negative argument other
// than EOF.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct FactsSlot {
    std::mutex mutex;
    std::shared_ptr<IFacts> facts;
};

FactsSlot& Slot() {
    // Allocated once and never deleted, so the mutex stays usable for a thread that still runs
    // while static objects are destroyed at exit.
    static auto* slot = new FactsSlot;
    return *slot;
}

// Creates the default provider on first use, and again after SetFacts(nullptr). The caller gets
// its own reference, so SetFacts can swap the provider while a running query keeps the old one
// alive.
std::shared_ptr<IFacts> CurrentFacts() {
    std::lock_guard<std::mutex> lock(Slot().mutex);
    if (!Slot().facts) Slot().facts = DefaultFacts();
    return Slot().facts;
}

// A parsed "SELECT * FROM Class [WHERE Property = Value]".
struct Query {
    std::string className;
    std::string whereProperty;
    std::string whereValue;
};

bool ParseQuery(const std::string& text, Query* q) {
    std::istringstream in(text);
    std::vector<std::string> words;
    // Splitting at white space fixes the accepted forms: "WHERE Index = 1" brings the query to 8
    // words, but "WHERE Index=1" makes 6 and a quoted value with one space in it makes 9, and both
    // are refused.
    for (std::string w; in >> w;) words.push_back(w);
    if (words.size() != 4 && words.size() != 8) return false;
    if (Upper(words[0]) != "SELECT" || words[1] != "*" || Upper(words[2]) != "FROM") return false;
    q->className = words[3];
    if (words.size() == 8) {
        if (Upper(words[4]) != "WHERE" || words[6] != "=") return false;
        q->whereProperty = words[5];
        q->whereValue = words[7];
        // One matching pair of quotes is stripped; the size check keeps a lone quote from counting
        // as both ends.
        if (q->whereValue.size() >= 2 && (q->whereValue.front() == '\'' || q->whereValue.front() == '"') &&
            q->whereValue.back() == q->whereValue.front())
            q->whereValue = q->whereValue.substr(1, q->whereValue.size() - 2);
    }
    return true;
}

bool Matches(const Object& object, const Query& q) {
    if (q.whereProperty.empty()) return true;
    auto it = object.find(q.whereProperty);
    if (it == object.end()) return false;
    const Value& v = it->second;
    switch (v.kind) {
    case Value::Kind::Boolean: return Upper(q.whereValue) == (v.boolean ? "TRUE" : "FALSE");
    // The comparison is of text, so 7 matches the integer 7 while 07 and +7 do not.
    case Value::Kind::Integer: return q.whereValue == std::to_string(v.integer);
    case Value::Kind::Text: return Upper(q.whereValue) == Upper(v.text);
    default: return false;
    }
}

// What the worker hands the enumerator.
struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::vector<Object> objects;
};

class QueryEnumerator : public Enumerator {
public:
    explicit QueryEnumerator(std::shared_ptr<Answer> answer) : m_answer(std::move(answer)) {}

    HRESULT Next(DWORD timeoutMs, Object* object, ULONG* returned) override {
        // Cleared first so that a time-out or the end of the list reports 0 objects. A time-out
        // leaves m_next alone, so a later call still delivers the same object.
        if (returned) *returned = 0;
        std::unique_lock<std::mutex> lock(m_answer->mutex);
        // The predicate covers an answer that came before the wait began, as well as spurious
        // wake-ups.
        auto done = [&] { return m_answer->done; };
        if (timeoutMs == WBEM_INFINITE) m_answer->ready.wait(lock, done);
        else if (!m_answer->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)) return WBEM_S_TIMEDOUT;
        if (m_next >= m_answer->objects.size()) return WBEM_S_FALSE;
        if (object) *object = m_answer->objects[m_next];
        ++m_next;
        if (returned) *returned = 1;
        return WBEM_S_NO_ERROR;
    }

private:
    std::shared_ptr<Answer> m_answer;
    size_t m_next = 0;
};

class CimServices : public Services {
public:
    HRESULT ExecQuery(const std::string& language, const std::string& text,
                      std::unique_ptr<Enumerator>* enumerator) override {
        if (!enumerator) return E_POINTER;
        if (Upper(language) != "WQL") return WBEM_E_INVALID_QUERY_TYPE;
        Query query;
        if (!ParseQuery(text, &query)) return WBEM_E_INVALID_QUERY;
        auto answer = std::make_shared<Answer>();
        auto facts = CurrentFacts();
        // The worker owns what it uses; an enumerator given up on before the answer comes leaves it to finish alone.
        std::thread([answer, facts, query] {
            std::vector<Object> all;
            // The provider and the filter run without the answer's mutex: a Next whose time-out
            // expires has to take that lock again before it can return, even while the provider
            // hangs.
            facts->Instances(query.className, &all);
            std::vector<Object> kept;
            for (Object& o : all)
                if (Matches(o, query)) kept.push_back(std::move(o));
            std::lock_guard<std::mutex> lock(answer->mutex);
            answer->objects = std::move(kept);
            answer->done = true;
            answer->ready.notify_all();
        }).detach();
        *enumerator = std::make_unique<QueryEnumerator>(answer);
        return WBEM_S_NO_ERROR;
    }
};

}  // namespace

// Folds case as Upper does, so two names that differ only in case are equivalent keys in a
// container ordered by this.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
}

std::string Value::AsText() const {
    switch (kind) {
    case Kind::Text: return text;
    case Kind::Integer: return std::to_string(integer);
    case Kind::Boolean: return boolean ? "True" : "False";
    default: return {};
    }
}

void SetFacts(std::shared_ptr<IFacts> facts) {
    std::lock_guard<std::mutex> lock(Slot().mutex);
    Slot().facts = std::move(facts);
}

HRESULT ConnectServer(const std::string& nameSpace, std::unique_ptr<Services>* services) {
    if (!services) return E_POINTER;
    std::string ns = Upper(nameSpace);
    // "root/cimv2" becomes "ROOT\CIMV2" and is accepted; a path with a server name in front is
    // not.
    std::replace(ns.begin(), ns.end(), '/', '\\');
    if (ns != "ROOT\\CIMV2") return WBEM_E_INVALID_NAMESPACE;
    *services = std::make_unique<CimServices>();
    return WBEM_S_NO_ERROR;
}

}  // namespace wmi
