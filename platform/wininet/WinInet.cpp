/*
 * Implements a WinINet-style HTTP client API on libcurl and OpenSSL. Opaque handles map to
 * reference-counted session, connection and request objects in one locked table, each child
 * keeping its parent alive. A send builds a fresh Transfer and pumps its private multi handle on
 * the caller's thread until the final headers are in; reads then pump the same transfer for body
 * bytes, which libcurl callbacks place in a bounded buffer. Settings, time-outs and the handle
 * table are shared under mutexes or atomics, but a request's own state has no lock: apart from
 * closing, use it from one thread at a time.
 */
#include <wininet.h>

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/wininet/ProxyEnvironment.h"
#include "qwininet.h"
#include "platform/wininet/WinInetText.h"

using wininet_detail::FromUtf8Lenient;
using wininet_detail::ToUtf8;
using wininet_detail::WideFrom;

namespace {

using Clock = std::chrono::steady_clock;

// Serves both connecting and receiving: 60000 ms is one minute.
constexpr DWORD kDefaultTimeoutMs = 60000;
// Process-wide time-outs for handles that set none, as InternetSetOptionW on a null handle sets them.
std::atomic<DWORD> g_connectTimeoutMs{kDefaultTimeoutMs};
std::atomic<DWORD> g_receiveTimeoutMs{kDefaultTimeoutMs};
// Received body bytes held for the reader before the transfer is paused.
constexpr size_t kMaxBuffered = 1024 * 1024;
// Largest header block of one answer (libcurl limits each line on its own).
constexpr size_t kMaxHeaderBlock = 300 * 1024;
// Passed to libcurl; a longer chain ends as CURLE_TOO_MANY_REDIRECTS, which MapCurlError turns
// into ERROR_HTTP_REDIRECT_FAILED.
constexpr long kMaxRedirects = 10;

// Sets the last error and yields FALSE, so a failing path can be written as one return statement.
// Functions that return a handle call it for the side effect and return null themselves.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Guards the CA file path and the deadline clock below; the time-outs above are atomics and need
// no lock.
std::mutex g_settingsMutex;
std::string g_extraCaFile;
std::function<Clock::time_point()> g_deadlineClock;  // WinInetSetDeadlineClock; empty: the steady clock

// The time that request deadlines are measured on.
Clock::time_point DeadlineNow() {
    // The installed clock function runs while this non-recursive mutex is held, so it must not
    // call back into any function that takes the same lock, such as WinInetGetExtraCaFile.
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_deadlineClock ? g_deadlineClock() : Clock::now();
}

// ---- handle objects ----

enum class Kind { Session, Connect, Request };

// Common base of what a handle can refer to. The kind is fixed at construction and is what makes
// the static casts elsewhere valid, so each derived type has to pass its own value.
struct HandleObject {
    explicit HandleObject(Kind k) : kind(k) {}
    virtual ~HandleObject() = default;
    const Kind kind;
    // Set by InternetCloseHandle, possibly from another thread while a call is still running on
    // the object; hence atomic.
    std::atomic<bool> closed{false};
    // An empty time-out means "inherit": see ConnectTimeoutOf and ReceiveTimeoutOf for the order
    // in which the levels are asked.
    std::optional<DWORD> connectTimeout;
    std::optional<DWORD> receiveTimeout;
};

// Holds what its connections share: agent, proxy choice and proxy login. It lives on while a
// connection refers to it, even after its own handle has been closed.
struct Session : HandleObject {
    Session() : HandleObject(Kind::Session) {}
    std::string agent;
    DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
    std::string proxy;
    std::string bypass;
    // Plain storage for INTERNET_OPTION_CONNECTED_STATE; sending a request does not consult it.
    DWORD connectedState = INTERNET_STATE_CONNECTED;
    std::wstring proxyUser;
    std::wstring proxyPassword;
};

// One host and port under a session. A proxy user or password set here takes precedence over the
// session's when a transfer is built.
struct Connect : HandleObject {
    Connect() : HandleObject(Kind::Connect) {}
    std::shared_ptr<Session> session;
    std::string host;
    // Zero until given; INTERNET_INVALID_PORT_NUMBER makes StartTransfer choose the port from the
    // request's secure flag.
    INTERNET_PORT port = 0;
    std::wstring proxyUser;
    std::wstring proxyPassword;
};

// One request header in two forms, so that lookups ignore case while the name is sent with the
// caller's spelling.
struct Header {
    std::string name;  // lower case, for comparison
    std::string line;  // "Name: value" as given
};

// One exchange with the server: the libcurl handles, the memory they point into and the state the
// callbacks fill. A new send gets a new Transfer rather than a reset one. The callbacks hold its
// raw address, so it must stay on the heap and must not be copied or moved.
struct Transfer {
    // The easy handle is detached and cleaned up first, because it still refers to the multi
    // handle, the header list, the URL and the body. Pump may have detached it already; libcurl
    // accepts a second removal. The null checks cover a transfer abandoned halfway through
    // StartTransfer.
    ~Transfer() {
        if (multi != nullptr && easy != nullptr) {
            curl_multi_remove_handle(multi, easy);
        }
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
        curl_slist_free_all(headers);
        if (url != nullptr) {
            curl_url_cleanup(url);
        }
    }
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    CURLU* url = nullptr;
    // Request body. libcurl is given a pointer to these bytes, not a copy, so the string must not
    // change after StartTransfer has set it.
    std::string body;
    bool followRedirects = true;
    // Points at the owning request's closed flag. The request owns the transfer, so the flag
    // outlives it.
    const std::atomic<bool>* closed = nullptr;

    // Header block being received, and the final one once known.
    std::string block;
    // Status of the block being received; it may belong to an interim answer or a redirect, unlike
    // status below.
    int blockStatus = 0;
    bool blockHasLocation = false;
    // Valid, together with status, once headersReady is true; later header lines are trailers and
    // leave both alone.
    std::string rawHeaders;
    int status = 0;
    bool headersReady = false;
    // Tells an oversized header block apart from other callback failures, since libcurl reports
    // only a generic write error when OnHeader returns 0.
    bool headersTooLarge = false;

    // Received body bytes. Those before dataPos have been handed to the reader already and are
    // erased lazily by OnWrite.
    std::string data;
    size_t dataPos = 0;
    // True while libcurl is holding back data because OnWrite refused it; InternetReadFile resumes
    // the transfer.
    bool paused = false;

    // Once true it stays true for this transfer, and result then says how it ended. Bytes still
    // buffered remain readable.
    bool done = false;
    CURLcode result = CURLE_OK;
    // Last moment at which bytes arrived or left, on the steady clock. Pump compares it with the
    // receive time-out, which is therefore a limit on silence and not on total duration.
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastUpload = 0;

    size_t Buffered() const { return data.size() - dataPos; }
};

// State that outlasts a single send: headers, options and deadline are kept when the request is
// sent again, while the transfer is replaced.
struct Request : HandleObject {
    Request() : HandleObject(Kind::Request) {}
    std::shared_ptr<Connect> connect;
    std::string verb;
    std::string path;
    DWORD flags = 0;
    DWORD securityFlags = 0;
    std::vector<Header> headers;
    // An absolute point on the DeadlineNow clock. It is not restarted by a send, so it spans
    // sending, waiting for headers and reading the body.
    std::optional<Clock::time_point> deadline;  // WinInetSetRequestDeadline
    // Body collected between HttpSendRequestExW and HttpEndRequestW.
    bool sendingEx = false;
    // Grows with each InternetWriteFile and is moved into the transfer by HttpEndRequestW, so the
    // whole body is in memory before anything is sent.
    std::string exBody;
    std::unique_ptr<Transfer> transfer;
};

// Protects the table and the id counter, not the objects. Callers copy the shared pointer out
// under the lock and work on the object after releasing it.
std::mutex g_handlesMutex;
std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>> g_handles;
// Ids count up in steps of 0x10 (0x10, 0x20, 0x30) and are not handed out again after a close, so
// a stale handle is not found instead of reaching a newer object. Starting above zero keeps null
// free to mean failure or process-wide.
uintptr_t g_nextHandle = 0x10;

// Takes a share of the object; from here on the table keeps it alive until InternetCloseHandle
// removes the entry.
HINTERNET Register(std::shared_ptr<HandleObject> object) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    uintptr_t id = g_nextHandle;
    g_nextHandle += 0x10;
    g_handles.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);
}

// Null for an unknown or closed handle, without touching the last error; LookupAs adds that.
std::shared_ptr<HandleObject> Lookup(HINTERNET handle) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    return it == g_handles.end() ? nullptr : it->second;
}

// Lookup with a type check that sets the last error for both failures. T and kind have to match,
// because the cast at the end relies on the kind comparison alone.
template <class T>
std::shared_ptr<T> LookupAs(HINTERNET handle, Kind kind) {
    auto object = Lookup(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// The proxy user name or password (by option) that a session or connection handle holds; null for a request.
std::wstring* ProxyLoginField(HandleObject& object, DWORD option) {
    const bool user = option == INTERNET_OPTION_PROXY_USERNAME;
    if (object.kind == Kind::Session) {
        auto& s = static_cast<Session&>(object);
        return user ? &s.proxyUser : &s.proxyPassword;
    }
    if (object.kind == Kind::Connect) {
        auto& c = static_cast<Connect&>(object);
        return user ? &c.proxyUser : &c.proxyPassword;
    }
    return nullptr;
}

// The nearest level that has a value wins: request, connection, session, then the process-wide
// setting. With 5000 on the session and 2000 on the request, the result is 2000; clearing nothing
// but the request's value would give 5000.
DWORD ConnectTimeoutOf(const Request& r) {
    return r.connectTimeout.value_or(
        r.connect->connectTimeout.value_or(r.connect->session->connectTimeout.value_or(g_connectTimeoutMs.load())));
}

// Same order as for connecting. Pump asks at its start, so a changed value counts from the next
// wait on.
DWORD ReceiveTimeoutOf(const Request& r) {
    return r.receiveTimeout.value_or(
        r.connect->receiveTimeout.value_or(r.connect->session->receiveTimeout.value_or(g_receiveTimeoutMs.load())));
}

// curl_global_init must run before other libcurl use and is made to run once, even when several
// threads send their first request together.
void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Lower(std::string s) {
    for (auto& c : s) {
        // The cast to unsigned char matters: std::tolower is undefined for negative values, which
        // bytes above 0x7F are where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Strips spaces and tabs, the blanks allowed around header values; line ends are left in place for
// ParseHeaderLine to reject.
std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return {};
    }
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// ---- request headers ----

bool ParseHeaderLine(const std::string& line, Header& out, std::string& value) {
    // A colon at position 0 would mean an empty name. As the first colon counts, later ones stay
    // in the value: "Host: a:80" gives the name "Host" and the value "a:80".
    auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string name = Trim(line.substr(0, colon));
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        // Control characters, blanks and non-ASCII bytes are refused inside a name; blanks around
        // it were trimmed before this test.
        if (u <= 0x20 || u >= 0x7F || c == ':') {
            return false;
        }
    }
    value = Trim(line.substr(colon + 1));
    for (char c : value) {
        // A stray CR, LF or zero inside the value would end the header early on the wire or cut
        // the C string handed to libcurl.
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    // Example: " Accept :  text/html " gives the name "accept" and the line "Accept: text/html".
    // The outputs out.name and out.line are written only after every check has passed.
    out.name = Lower(name);
    out.line = value.empty() ? name + ":" : name + ": " + value;
    return true;
}

// Splits at LF, drops one CR before it and skips empty lines, so "A: 1\r\n\r\nB: 2" yields two
// entries and a trailing line end adds none.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The comparison includes equality, so text ending in LF takes one more round with an empty
    // remainder and leaves through the npos test.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Applies each line in turn under the same modifiers. Processing stops at the first bad line, and
// the lines before it stay applied.
bool AddHeaders(Request& request, const std::string& text, DWORD modifiers) {
    auto lines = SplitLines(text);
    if (lines.empty()) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    for (const auto& line : lines) {
        Header header;
        std::string value;
        if (!ParseHeaderLine(line, header, value)) {
            return Fail(ERROR_HTTP_INVALID_HEADER);
        }
        // Finds the first header of that name regardless of case. The iterator is looked up anew
        // for each line because push_back and erase invalidate it.
        auto it = std::find_if(request.headers.begin(), request.headers.end(),
                               [&](const Header& h) { return h.name == header.name; });
        // Replace is tested first and so wins when combined with other modifiers. An empty value
        // here means removal: "Accept:" deletes an existing Accept header and does nothing if
        // there is none.
        if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
            if (it != request.headers.end()) {
                if (value.empty()) {
                    request.headers.erase(it);
                } else {
                    it->line = header.line;
                }
            } else if (!value.empty()) {
                request.headers.push_back(header);
            }
        } else if (modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
            if (it != request.headers.end()) {
                return Fail(ERROR_HTTP_HEADER_ALREADY_EXISTS);
            }
            request.headers.push_back(header);
        } else {
            // A plain add does not look for duplicates: a second header of the same name becomes a
            // line of its own.
            request.headers.push_back(header);
        }
    }
    return TRUE;
}

// Header lines handed to a send call: none at all is no error there.
bool AddSendHeaders(Request& request, LPCWSTR headers, DWORD length) {
    if (headers == nullptr || length == 0) {
        return true;
    }
    std::string extra = ToUtf8(WideFrom(headers, length));
    // Text made up of line ends alone also counts as no headers; AddHeaders by itself would refuse
    // it with ERROR_INVALID_PARAMETER.
    return SplitLines(extra).empty() || AddHeaders(request, extra, HTTP_ADDREQ_FLAG_ADD);
}

// ---- transfer ----

size_t OnHeader(char* buffer, size_t size, size_t count, void* user) {
    // libcurl calls this once per header line, for interim answers and followed redirects too. The
    // function collects one block at a time and publishes the first that is final.
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->lastActivity = Clock::now();
    if (t->headersReady) {
        return n;  // trailers
    }
    if (t->block.size() + n > kMaxHeaderBlock) {
        t->headersTooLarge = true;
        return 0;  // ends the transfer
    }
    std::string line(buffer, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    // A status line starts a new block, which discards the headers of an earlier 100 answer or
    // followed redirect.
    if (line.compare(0, 5, "HTTP/") == 0) {
        t->block = line + "\r\n";
        auto sp = line.find(' ');
        // For "HTTP/1.1 200 OK" the space is at index 8 and atoi reads "200 OK" from index 9 on,
        // giving 200. Without a space the status is 0, which does not pass as final below.
        t->blockStatus = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
        t->blockHasLocation = false;
        return n;
    }
    // The blank line ends the block. A 302 with Location is skipped while redirects are followed,
    // but is final when they are not, or when it names no Location. Statuses below 200 are
    // interim.
    if (line.empty()) {
        t->block += "\r\n";
        int s = t->blockStatus;
        bool redirect = t->followRedirects && t->blockHasLocation &&
                        (s == 301 || s == 302 || s == 303 || s == 307 || s == 308);
        if (s >= 200 && !redirect) {
            t->rawHeaders = t->block;
            t->status = s;
            t->headersReady = true;
        }
        return n;
    }
    t->block += line + "\r\n";
    if (Lower(line.substr(0, line.find(':'))) == "location") {
        t->blockHasLocation = true;
    }
    return n;
}

// Appends body bytes for the reader. Returning anything other than n or the pause code makes
// libcurl fail the transfer.
size_t OnWrite(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (!t->headersReady) {
        // A body for a response that did not look final (an unfollowed redirect): it is the answer after all.
        t->rawHeaders = t->block;
        t->status = t->blockStatus;
        t->headersReady = true;
    }
    // When pausing, libcurl keeps this piece and delivers it again after the resume, so nothing
    // may be appended here. The test comes before the append, so the buffer can pass the limit by
    // the size of one piece.
    if (t->Buffered() >= kMaxBuffered) {
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Drops consumed bytes once they make up at least half of the string, so the cost of shifting
    // the rest stays in proportion to what was read. With 1000 bytes held and 500 read, the first
    // 500 go.
    if (t->dataPos > 0 && t->dataPos >= t->data.size() / 2) {
        t->data.erase(0, t->dataPos);
        t->dataPos = 0;
    }
    t->data.append(buffer, n);
    t->lastActivity = Clock::now();
    return n;
}

// Uploading triggers neither of the other callbacks, so progress of the sent byte count is what
// keeps a long upload from looking idle.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (ulnow != t->lastUpload) {
        t->lastUpload = ulnow;
        t->lastActivity = Clock::now();
    }
    // A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, the same code Pump sets
    // when it sees the closed mark itself.
    return t->closed != nullptr && t->closed->load() ? 1 : 0;
}

// The trusted certificates every HTTPS request verifies against: the system's bundle and folder that libcurl
// would load, plus the configured extra CA file. Loading the bundle costs far more than a loopback exchange, so it
// is read once per process and shared (OpenSSL stores are reference-counted and safe to verify with from many
// threads); it is read again only when the extra file's path or its size and modification time change.
struct CaStoreCache {
    std::mutex mutex;
    X509_STORE* store = nullptr;  // reachable until exit, released when replaced
    std::string extraFile;
    // Whether the extra file could be examined. A missing file is remembered as such, so it causes
    // no reload each time, but one when it appears.
    bool extraStat = false;
    off_t extraSize = 0;
    struct timespec extraTime {};
};

CaStoreCache& CaCache() {
    // Allocated and deliberately not destroyed, so that a thread still in a handshake during
    // process exit does not meet a destroyed mutex.
    static CaStoreCache* cache = new CaStoreCache;
    return *cache;
}

// Returns a new store that the caller owns, or null if none could be allocated. Sources that
// cannot be read do not make it fail.
X509_STORE* LoadCaStore(const std::string& extraFile) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        return nullptr;
    }
    // The system's hashed certificate folder holds the same authorities as its bundle, and OpenSSL reads from it
    // only the certificates a chain names; the bundle, parsed whole into memory (about 0.7 MB for its 140
    // authorities), is read only where there is no such folder.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    bool loaded = false;
    struct stat folder {};
    if (info != nullptr && info->capath != nullptr && info->capath[0] != '\0' && ::stat(info->capath, &folder) == 0 &&
        S_ISDIR(folder.st_mode)) {
        loaded = X509_STORE_load_path(store, info->capath) == 1;
    }
    if (!loaded && info != nullptr && info->cainfo != nullptr && info->cainfo[0] != '\0') {
        loaded = X509_STORE_load_file(store, info->cainfo) == 1;
    }
    // Last resort when libcurl names no usable folder or bundle: OpenSSL's own built-in locations.
    if (!loaded) {
        X509_STORE_set_default_paths(store);
    }
    if (!extraFile.empty()) {
        // A file that cannot be read adds nothing; verification then fails for certificates that needed it.
        X509_STORE_load_file(store, extraFile.c_str());
    }
    // What libcurl sets on the stores it fills itself.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    // Failed loads leave entries in this thread's OpenSSL error queue, where a later TLS call
    // could mistake them for its own.
    ERR_clear_error();
    return store;
}

// libcurl calls this for a new TLS context before the handshake. The cached store is compared with
// the present state of the extra file and replaced if that differs.
CURLcode OnSslContext(CURL*, void* sslContext, void*) {
    std::string extraFile = WinInetGetExtraCaFile();
    struct stat st {};
    bool hasStat = !extraFile.empty() && ::stat(extraFile.c_str(), &st) == 0;
    CaStoreCache& cache = CaCache();
    // Held during the load as well, so threads that connect together wait for one load instead of
    // each doing their own.
    std::lock_guard<std::mutex> lock(cache.mutex);
    bool same = cache.store != nullptr && cache.extraFile == extraFile && cache.extraStat == hasStat &&
                (!hasStat || (cache.extraSize == st.st_size && cache.extraTime.tv_sec == st.st_mtim.tv_sec &&
                              cache.extraTime.tv_nsec == st.st_mtim.tv_nsec));
    if (!same) {
        X509_STORE* fresh = LoadCaStore(extraFile);
        if (fresh == nullptr) {
            return CURLE_OUT_OF_MEMORY;
        }
        // Gives up only the cache's reference; contexts that were given the old store hold their
        // own and keep using it. On the first load this is null, which OpenSSL ignores.
        X509_STORE_free(cache.store);
        cache.store = fresh;
        cache.extraFile = extraFile;
        cache.extraStat = hasStat;
        cache.extraSize = hasStat ? st.st_size : 0;
        cache.extraTime = hasStat ? st.st_mtim : timespec{};
    }
    // The set1 form adds a reference for the context, so the cache keeps its own. The set form
    // would take the cache's reference over and free the shared store with the context.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), cache.store);
    return CURLE_OK;
}

// Unsafe bytes of a request path are percent-encoded; '%' is kept so that encoded paths pass unchanged.
std::string EncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || std::strchr("\"<>\\^`{|}#", c) != nullptr) {
            out += '%';
            // High four bits first: 0x7C ('|') gives hex[7] and hex[12], hence "%7C".
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Turns the end of a transfer into a WinINet error. It reads details from the easy handle, so it
// has to be called before the transfer is released.
DWORD MapCurlError(CURL* easy, CURLcode code) {
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // The status of the proxy's CONNECT answer is more telling than the general code libcurl gives
    // for a refused tunnel. It stays 0 without a tunnel and is in the 200s for one that opened, so
    // neither case enters here.
    if (code != CURLE_OK && connectCode >= 300) {
        // The proxy refused the tunnel.
        return connectCode == 407 ? ERROR_INTERNET_LOGIN_FAILURE : ERROR_INTERNET_CANNOT_CONNECT;
    }
    switch (code) {
        case CURLE_OK:
            return ERROR_SUCCESS;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        // One libcurl code covers every failed certificate check; OpenSSL's verify result tells
        // name, date and issuer problems apart.
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify = X509_V_OK;
            curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
            // The chain checked out but the name did not: libcurl checks the name itself and then reports
            // no chain error or an unspecified one.
            if (verify == X509_V_OK || verify == X509_V_ERR_UNSPECIFIED || verify == X509_V_ERR_HOSTNAME_MISMATCH) {
                return ERROR_INTERNET_SEC_CERT_CN_INVALID;
            }
            if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID) {
                return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
            }
            return ERROR_INTERNET_INVALID_CA;
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        case CURLE_TOO_MANY_REDIRECTS:
            return ERROR_HTTP_REDIRECT_FAILED;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        case CURLE_ABORTED_BY_CALLBACK:
            return ERROR_INTERNET_OPERATION_CANCELLED;
        case CURLE_OUT_OF_MEMORY:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// Runs the transfer until `ready` holds or the transfer ends. Gives up when nothing arrives or leaves for the
// receive time-out, when the request's deadline passes, or when the handle is closed.
template <class Ready>
void Pump(Request& request, Ready ready) {
    // The predicate is asked first, so data already buffered satisfies a call without any network
    // work, even after the deadline has passed.
    Transfer& t = *request.transfer;
    const auto idle = std::chrono::milliseconds(ReceiveTimeoutOf(request));
    const auto deadline = request.deadline.value_or(Clock::time_point::max());
    // Time the caller spent between two calls does not count as silence, since nothing was being
    // received then.
    t.lastActivity = Clock::now();
    while (!ready() && !t.done) {
        int running = 0;
        // Does what is possible without blocking; OnHeader, OnWrite and OnProgress run inside this
        // call, on this thread.
        curl_multi_perform(t.multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(t.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
                t.done = true;
                t.result = msg->data.result;
            }
        }
        // Checked before cancellation and time-outs, so an answer that arrived in this very round
        // is still delivered.
        if (ready() || t.done) {
            break;
        }
        if (request.closed.load()) {
            t.done = true;
            t.result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        const auto now = Clock::now();
        // Without a deadline the steady time stands in, which spares the settings lock and keeps
        // the subtraction below in range against time_point::max().
        const auto deadlineNow = request.deadline ? DeadlineNow() : now;
        if (now - t.lastActivity >= idle || deadlineNow >= deadline) {
            t.done = true;
            t.result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min<Clock::duration>(idle - (now - t.lastActivity), deadline - deadlineNow));
        // The conversion rounds down, so one is added: with 0.4 ms left the count is 0 and the
        // wait 1 ms, not a busy loop. The cap of 50 ms bounds how long a close, or a jump of an
        // installed deadline clock, goes unnoticed.
        int wait = static_cast<int>(std::min<long long>(left.count() + 1, 50));
        curl_multi_poll(t.multi, nullptr, 0, wait, nullptr);
    }
    if (t.done) {
        // Stop the transfer so that a timed-out or cancelled connection is closed now.
        curl_multi_remove_handle(t.multi, t.easy);
    }
}

// Builds the transfer for the request's current headers and body and starts it.
bool StartTransfer(Request& request, std::string body) {
    EnsureCurl();
    const Connect& connect = *request.connect;
    const Session& session = *connect.session;
    auto t = std::make_unique<Transfer>();
    t->closed = &request.closed;
    t->body = std::move(body);
    t->followRedirects = (request.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
    t->easy = curl_easy_init();
    t->multi = curl_multi_init();
    t->url = curl_url();
    // Any of the three may have failed; the destructor of Transfer deals with the ones that exist.
    if (t->easy == nullptr || t->multi == nullptr || t->url == nullptr) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }

    bool secure = (request.flags & INTERNET_FLAG_SECURE) != 0;
    INTERNET_PORT port = connect.port;
    if (port == INTERNET_INVALID_PORT_NUMBER) {
        port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    }
    std::string path = request.path.empty() ? "/" : request.path;
    if (path[0] != '/') {
        path = "/" + path;
    }
    // Path and query are set separately so the first '?' survives as separator. "/a b?x=1|2" is
    // split into "/a b" and "x=1|2" and sent as "/a%20b?x=1%7C2".
    auto q = path.find('?');
    std::string query = q == std::string::npos ? std::string() : path.substr(q + 1);
    path = path.substr(0, q);
    // The host goes in as a host part, so no character of it can turn into user, port or path.
    if (curl_url_set(t->url, CURLUPART_SCHEME, secure ? "https" : "http", 0) != CURLUE_OK ||
        curl_url_set(t->url, CURLUPART_HOST, connect.host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(t->url, CURLUPART_PORT, std::to_string(port).c_str(), 0) != CURLUE_OK ||
        curl_url_set(t->url, CURLUPART_PATH, EncodePath(path).c_str(), 0) != CURLUE_OK ||
        (q != std::string::npos &&
         curl_url_set(t->url, CURLUPART_QUERY, EncodePath(query).c_str(), 0) != CURLUE_OK)) {
        return Fail(ERROR_INTERNET_INVALID_URL);
    }

    CURL* e = t->easy;
    // libcurl refers to the URL object and does not copy it, which is why Transfer keeps it until
    // after the easy handle is gone.
    curl_easy_setopt(e, CURLOPT_CURLU, t->url);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets come from the server, so they are held to the same two protocols.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for time-outs, which would not suit a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t->followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutOf(request)));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name; together with the peer check
    // this stays fixed whatever security flags the request stores.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl loads no CA file of its own: the shared store comes in through OnSslContext.
    curl_easy_setopt(e, CURLOPT_CAINFO, static_cast<char*>(nullptr));
    curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    // libcurl does not call OnProgress unless progress is switched on; without it, uploads would
    // run into the receive time-out.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    // Otherwise the proxy's "200" answer to CONNECT would reach OnHeader and be taken for the
    // final response.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    if (session.accessType == INTERNET_OPEN_TYPE_PROXY && !session.proxy.empty()) {
        // A proxy given as plain "host:port" is treated as an HTTP proxy; one with its own scheme
        // is passed as it stands.
        std::string proxy = session.proxy.find("://") == std::string::npos ? "http://" + session.proxy : session.proxy;
        curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(e, CURLOPT_NOPROXY, session.bypass.c_str());
        // User and password fall back separately: a connection with a user but no password is
        // combined with the session's password.
        const std::wstring& user = connect.proxyUser.empty() ? session.proxyUser : connect.proxyUser;
        const std::wstring& password = connect.proxyPassword.empty() ? session.proxyPassword : connect.proxyPassword;
        if (!user.empty()) {
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            // libcurl copies string options such as these, so the temporary strings may end with
            // the statement. The body and the header list are different and live in Transfer.
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, ToUtf8(user).c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, ToUtf8(password).c_str());
        }
    } else {
        // Direct: the environment's proxy variables must not apply.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    }

    bool hasAgent = false;
    bool hasType = false;
    bool hasAccept = false;
    // Notes which of these headers the caller set, so that the defaults below do not compete with
    // them.
    for (const auto& h : request.headers) {
        t->headers = curl_slist_append(t->headers, h.line.c_str());
        hasAgent = hasAgent || h.name == "user-agent";
        hasType = hasType || h.name == "content-type";
        hasAccept = hasAccept || h.name == "accept";
    }
    if (!hasAgent && !session.agent.empty()) {
        t->headers = curl_slist_append(t->headers, ("User-Agent: " + session.agent).c_str());
    }
    // A name with nothing after the colon tells libcurl to leave the header out. For a POST it
    // would otherwise add a form content type that the caller did not ask for.
    if (!hasType) {
        t->headers = curl_slist_append(t->headers, "Content-Type:");
    }
    if (!hasAccept) {
        t->headers = curl_slist_append(t->headers, "Accept:");
    }
    // Stops libcurl from announcing a large body with "Expect: 100-continue" and then waiting for
    // the server's go-ahead.
    t->headers = curl_slist_append(t->headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    // A GET goes out without the collected body. Other verbs use libcurl's POST path, which also
    // sends a length for an empty body; CUSTOMREQUEST then changes just the word, for example to
    // PUT.
    if (request.verb == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
        // With an explicit size the body may contain zero bytes; without one, libcurl would
        // measure it as a C string.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
        if (request.verb != "POST") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
        }
    }
    curl_multi_add_handle(t->multi, e);
    // Moving the pointer does not move the object, so the addresses given to the callbacks above
    // remain correct.
    request.transfer = std::move(t);
    return TRUE;
}

// Sends the request and waits for the final response's headers.
BOOL SendAndWait(Request& request, std::string body) {
    // The handle may have been closed between the lookup and this point; then no connection is
    // opened.
    if (request.closed.load()) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Ends the previous exchange first. Its unread body and headers are lost, and if this send
    // fails, queries and reads find no transfer.
    request.transfer.reset();
    if (!StartTransfer(request, std::move(body))) {
        return FALSE;
    }
    Transfer& t = *request.transfer;
    // Returns with the headers; the body, apart from what has already arrived, is fetched by later
    // InternetReadFile calls.
    Pump(request, [&] { return t.headersReady; });
    if (t.headersReady) {
        return TRUE;
    }
    // libcurl reports a header line or block beyond its limit as running out of memory: that is a malformed
    // answer of the server, not a lack of memory here.
    const bool malformed = t.result == CURLE_OK || t.result == CURLE_OUT_OF_MEMORY || t.headersTooLarge;
    // The error is worked out before the reset, because MapCurlError still needs the easy handle.
    DWORD error = malformed ? ERROR_HTTP_INVALID_SERVER_RESPONSE : MapCurlError(t.easy, t.result);
    request.transfer.reset();
    return Fail(error);
}

// Lengths are in bytes. The size asked for includes the terminating zero, the size reported on
// success does not: "200" needs 4 * sizeof(WCHAR) and reports 3 * sizeof(WCHAR). A null buffer
// serves to ask for the size.
BOOL WriteWide(const std::wstring& text, LPVOID buffer, LPDWORD length) {
    DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    if (buffer == nullptr || *length < needed) {
        *length = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, text.c_str(), needed);
    *length = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    return TRUE;
}

// Same protocol as WriteWide for a fixed-size value: too small a buffer gets the needed length and
// ERROR_INSUFFICIENT_BUFFER.
BOOL WriteDword(DWORD value, LPVOID buffer, LPDWORD length) {
    if (buffer == nullptr || *length < sizeof(DWORD)) {
        *length = sizeof(DWORD);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, &value, sizeof(DWORD));
    *length = sizeof(DWORD);
    return TRUE;
}

// Empty if the buffer is missing or too short; a longer one is accepted and its first bytes are
// used.
std::optional<DWORD> ReadDword(LPVOID buffer, DWORD length) {
    if (buffer == nullptr || length < sizeof(DWORD)) {
        return std::nullopt;
    }
    DWORD value = 0;
    // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
    std::memcpy(&value, buffer, sizeof(DWORD));
    return value;
}

// Null stands both for an empty text and for a failed allocation.
LPWSTR AllocWide(const std::wstring& text) {
    if (text.empty()) {
        return nullptr;
    }
    // The caller frees option texts with GlobalFree.
    auto* p = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
    if (p != nullptr) {
        std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    }
    return p;
}

BOOL QueryPerConnection(LPVOID buffer, LPDWORD length) {
    if (buffer == nullptr || *length < sizeof(INTERNET_PER_CONN_OPTION_LISTW)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    auto* list = static_cast<INTERNET_PER_CONN_OPTION_LISTW*>(buffer);
    if (list->dwOptionCount > 0 && list->pOptions == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Read once per call, so flags, server and bypass in one answer belong together.
    auto env = wininet_detail::ReadProxyEnvironment();
    for (DWORD i = 0; i < list->dwOptionCount; ++i) {
        INTERNET_PER_CONN_OPTIONW& option = list->pOptions[i];
        switch (option.dwOption) {
            case INTERNET_PER_CONN_FLAGS:
                // Direct is reported in every case; the proxy bit is added when the environment
                // names one.
                option.Value.dwValue = PROXY_TYPE_DIRECT | (env.useProxy ? PROXY_TYPE_PROXY : 0);
                break;
            case INTERNET_PER_CONN_PROXY_SERVER:
                option.Value.pszValue = AllocWide(env.server);
                break;
            case INTERNET_PER_CONN_PROXY_BYPASS:
                option.Value.pszValue = AllocWide(env.bypass);
                break;
            case INTERNET_PER_CONN_AUTOCONFIG_URL:
                option.Value.pszValue = nullptr;
                break;
            case INTERNET_PER_CONN_AUTODISCOVERY_FLAGS:
                option.Value.dwValue = 0;
                break;
            default:
                // Tells the caller which entry was not understood. Entries before it are already
                // filled in, and their texts belong to the caller.
                list->dwOptionError = i;
                return Fail(ERROR_INVALID_PARAMETER);
        }
    }
    return TRUE;
}

}  // namespace

// Takes effect with the next new TLS context, when OnSslContext notices the different path;
// connections already established are not affected.
void WinInetSetExtraCaFile(const std::string& pemPath) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_extraCaFile = pemPath;
}

// An empty function brings back the steady clock. Stored deadlines are not converted, so install
// the clock before setting them.
void WinInetSetDeadlineClock(std::function<std::chrono::steady_clock::time_point()> now) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_deadlineClock = std::move(now);
}

std::string WinInetGetExtraCaFile() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_extraCaFile;
}

// Counts from this call, not from the send. With 5000 ms, headers that take 4000 ms leave 1000 ms
// for the body. Calling it again replaces the deadline.
BOOL WinInetSetRequestDeadline(HINTERNET request, DWORD milliseconds) {
    auto object = LookupAs<Request>(request, Kind::Request);
    if (!object) {
        return FALSE;
    }
    object->deadline = DeadlineNow() + std::chrono::milliseconds(milliseconds);
    return TRUE;
}

HINTERNET InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                        DWORD dwFlags) {
    // Other access types, including the one that asks for the system's configuration, are refused;
    // a caller wanting the system proxy queries it and passes it here explicitly.
    if (dwAccessType != INTERNET_OPEN_TYPE_DIRECT && dwAccessType != INTERNET_OPEN_TYPE_PROXY) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto session = std::make_shared<Session>();
    session->agent = ToUtf8(WideFrom(lpszAgent, 0xFFFFFFFFu));
    session->accessType = dwAccessType;
    // For a direct session the proxy arguments are ignored.
    if (dwAccessType == INTERNET_OPEN_TYPE_PROXY) {
        session->proxy = ToUtf8(WideFrom(lpszProxy, 0xFFFFFFFFu));
        session->bypass = ToUtf8(WideFrom(lpszProxyBypass, 0xFFFFFFFFu));
    }
    return Register(session);
}

HINTERNET InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                           LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                           DWORD_PTR dwContext) {
    auto session = LookupAs<Session>(hInternet, Kind::Session);
    if (!session) {
        return nullptr;
    }
    std::wstring host = WideFrom(lpszServerName, 0xFFFFFFFFu);
    // HTTP is the one service offered, and a request could not be addressed without a host. No
    // connection is made here; that waits for the send.
    if (dwService != INTERNET_SERVICE_HTTP || host.empty()) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto connect = std::make_shared<Connect>();
    connect->session = session;
    connect->host = ToUtf8(host);
    connect->port = nServerPort;
    return Register(connect);
}

HINTERNET HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName, LPCWSTR lpszVersion,
                           LPCWSTR lpszReferrer, LPCWSTR* lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR dwContext) {
    auto connect = LookupAs<Connect>(hConnect, Kind::Connect);
    if (!connect) {
        return nullptr;
    }
    auto request = std::make_shared<Request>();
    request->connect = connect;
    request->verb = ToUtf8(WideFrom(lpszVerb, 0xFFFFFFFFu));
    if (request->verb.empty()) {
        request->verb = "GET";
    }
    for (char c : request->verb) {
        // Only capital letters pass, so "get" is refused, and no blank or line end can get into
        // the request line through the verb.
        if (!std::isupper(static_cast<unsigned char>(c))) {
            Fail(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    request->path = ToUtf8(WideFrom(lpszObjectName, 0xFFFFFFFFu));
    request->flags = dwFlags;
    // The initial answer for INTERNET_OPTION_SECURITY_FLAGS. Whether HTTPS is used depends on
    // flags, not on this field.
    request->securityFlags = (dwFlags & INTERNET_FLAG_SECURE) ? SECURITY_FLAG_SECURE : 0;
    if (lpszReferrer != nullptr && *lpszReferrer != 0) {
        request->headers.push_back({"referer", "Referer: " + ToUtf8(lpszReferrer)});
    }
    if (lplpszAcceptTypes != nullptr) {
        std::string accept;
        // The array must end with a null pointer. The entries "text/html" and "image/png" become
        // the single line "Accept: text/html, image/png".
        for (LPCWSTR* p = lplpszAcceptTypes; *p != nullptr; ++p) {
            accept += (accept.empty() ? "" : ", ") + ToUtf8(*p);
        }
        if (!accept.empty()) {
            request->headers.push_back({"accept", "Accept: " + accept});
        }
    }
    return Register(request);
}

BOOL HttpAddRequestHeadersW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, DWORD dwModifiers) {
    auto request = LookupAs<Request>(hRequest, Kind::Request);
    if (!request) {
        return FALSE;
    }
    if (lpszHeaders == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return AddHeaders(*request, ToUtf8(WideFrom(lpszHeaders, dwHeadersLength)), dwModifiers);
}

// Sends headers and body in one step and returns when the final headers are in. Headers given here
// are added to the request and remain on it.
BOOL HttpSendRequestW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                      DWORD dwOptionalLength) {
    auto request = LookupAs<Request>(hRequest, Kind::Request);
    if (!request) {
        return FALSE;
    }
    if (!AddSendHeaders(*request, lpszHeaders, dwHeadersLength)) {
        return FALSE;
    }
    std::string body;
    if (lpOptional != nullptr && dwOptionalLength > 0) {
        body.assign(static_cast<const char*>(lpOptional), dwOptionalLength);
    }
    // Leaves the collecting mode of an earlier HttpSendRequestExW, so a later HttpEndRequestW
    // cannot send a second time.
    request->sendingEx = false;
    return SendAndWait(*request, std::move(body));
}

// Begins a send in pieces: this call, any number of InternetWriteFile calls, then HttpEndRequestW.
// It merely prepares; network errors surface in the last step.
BOOL HttpSendRequestExW(HINTERNET hRequest, INTERNET_BUFFERSW* lpBuffersIn, INTERNET_BUFFERSW* lpBuffersOut,
                        DWORD dwFlags, DWORD_PTR dwContext) {
    auto request = LookupAs<Request>(hRequest, Kind::Request);
    if (!request) {
        return FALSE;
    }
    if (request->closed.load()) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // The earlier answer is dropped right away, so reads and queries fail with
    // ERROR_INTERNET_INCORRECT_HANDLE_STATE until HttpEndRequestW has succeeded.
    request->transfer.reset();
    request->exBody.clear();
    if (lpBuffersIn != nullptr) {
        if (!AddSendHeaders(*request, lpBuffersIn->lpcszHeader, lpBuffersIn->dwHeadersLength)) {
            return FALSE;
        }
        if (lpBuffersIn->lpvBuffer != nullptr && lpBuffersIn->dwBufferLength > 0) {
            // A first piece of the body may come with the call itself; later writes are appended
            // after it.
            request->exBody.assign(static_cast<const char*>(lpBuffersIn->lpvBuffer), lpBuffersIn->dwBufferLength);
        }
    }
    request->sendingEx = true;
    return TRUE;
}

// Appends to memory and reports the full count as written; no byte has gone to the server at that
// point.
BOOL InternetWriteFile(HINTERNET hFile, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                       LPDWORD lpdwNumberOfBytesWritten) {
    auto request = LookupAs<Request>(hFile, Kind::Request);
    if (!request) {
        return FALSE;
    }
    if (!request->sendingEx) {
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    }
    if (lpBuffer == nullptr && dwNumberOfBytesToWrite > 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (dwNumberOfBytesToWrite > 0) {
        request->exBody.append(static_cast<const char*>(lpBuffer), dwNumberOfBytesToWrite);
    }
    if (lpdwNumberOfBytesWritten != nullptr) {
        *lpdwNumberOfBytesWritten = dwNumberOfBytesToWrite;
    }
    return TRUE;
}

BOOL HttpEndRequestW(HINTERNET hRequest, INTERNET_BUFFERSW* lpBuffersOut, DWORD dwFlags, DWORD_PTR dwContext) {
    auto request = LookupAs<Request>(hRequest, Kind::Request);
    if (!request) {
        return FALSE;
    }
    if (!request->sendingEx) {
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    }
    // Cleared before sending, so a second call fails even if this send did. To try again, start
    // over with HttpSendRequestExW, which also empties the moved-from body.
    request->sendingEx = false;
    return SendAndWait(*request, std::move(request->exBody));
}

// Delivers the next body bytes in order. Success with a count of 0 marks the end of the body for a
// caller that asked for at least one byte.
BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead, LPDWORD lpdwNumberOfBytesRead) {
    auto request = LookupAs<Request>(hFile, Kind::Request);
    if (!request) {
        return FALSE;
    }
    if (lpdwNumberOfBytesRead == nullptr || (lpBuffer == nullptr && dwNumberOfBytesToRead > 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *lpdwNumberOfBytesRead = 0;
    if (!request->transfer) {
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    }
    Transfer& t = *request->transfer;
    // As WinINet does, a read fills the caller's buffer unless the body ends first.
    const size_t wanted = std::clamp<size_t>(dwNumberOfBytesToRead, 1, kMaxBuffered);
    Pump(*request, [&] { return t.Buffered() >= wanted; });
    // Bytes received before a failure are handed out first, and the error is reported by the read
    // that finds the buffer empty.
    if (t.Buffered() == 0) {
        if (t.result != CURLE_OK) {
            return Fail(MapCurlError(t.easy, t.result));
        }
        return TRUE;
    }
    size_t n = std::min<size_t>(dwNumberOfBytesToRead, t.Buffered());
    std::memcpy(lpBuffer, t.data.data() + t.dataPos, n);
    t.dataPos += n;
    *lpdwNumberOfBytesRead = static_cast<DWORD>(n);
    // Resumes only once the buffer is below the limit, or OnWrite would refuse the data again at
    // once. While it stays above, reads are met from the buffer and need no network.
    if (t.paused && t.Buffered() < kMaxBuffered) {
        // Cleared before the resume, because curl_easy_pause can call OnWrite immediately, and
        // that may set the flag again.
        t.paused = false;
        curl_easy_pause(t.easy, CURLPAUSE_CONT);
    }
    return TRUE;
}

BOOL HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                    LPDWORD lpdwIndex) {
    auto request = LookupAs<Request>(hRequest, Kind::Request);
    if (!request) {
        return FALSE;
    }
    if (lpdwBufferLength == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // A failed send leaves no transfer behind, so an answer is available only after a successful
    // one.
    if (!request->transfer || !request->transfer->headersReady) {
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    }
    const Transfer& t = *request->transfer;
    // The low 16 bits name the item; the bits above them are modifiers, of which the number flag
    // is looked at.
    DWORD level = dwInfoLevel & 0xFFFF;
    bool number = (dwInfoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    switch (level) {
        case HTTP_QUERY_STATUS_CODE:
            return number ? WriteDword(static_cast<DWORD>(t.status), lpBuffer, lpdwBufferLength)
                          : WriteWide(std::to_wstring(t.status), lpBuffer, lpdwBufferLength);
        // Gives the status line and headers of the final answer alone, each line ending in CRLF,
        // with the blank line at the end.
        case HTTP_QUERY_RAW_HEADERS_CRLF:
            if (number) {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            return WriteWide(FromUtf8Lenient(t.rawHeaders), lpBuffer, lpdwBufferLength);
        default:
            return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    }
}

BOOL InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength) {
    if (lpdwBufferLength == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // A null handle is a valid argument here and selects process-wide settings; it must be dealt
    // with before the lookup, which would not find it.
    if (hInternet == nullptr) {
        // Process-wide settings: the system proxy of the environment.
        switch (dwOption) {
            case INTERNET_OPTION_PER_CONNECTION_OPTION:
                return QueryPerConnection(lpBuffer, lpdwBufferLength);
            case INTERNET_OPTION_PROXY_USERNAME:
                return WriteWide(wininet_detail::ReadProxyEnvironment().user, lpBuffer, lpdwBufferLength);
            case INTERNET_OPTION_PROXY_PASSWORD:
                return WriteWide(wininet_detail::ReadProxyEnvironment().password, lpBuffer, lpdwBufferLength);
            case INTERNET_OPTION_CONNECTED_STATE:
                return WriteDword(INTERNET_STATE_CONNECTED, lpBuffer, lpdwBufferLength);
            case INTERNET_OPTION_CONNECT_TIMEOUT:
                return WriteDword(g_connectTimeoutMs.load(), lpBuffer, lpdwBufferLength);
            case INTERNET_OPTION_RECEIVE_TIMEOUT:
                return WriteDword(g_receiveTimeoutMs.load(), lpBuffer, lpdwBufferLength);
            default:
                return Fail(ERROR_INTERNET_INVALID_OPTION);
        }
    }
    auto object = Lookup(hInternet);
    if (!object) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    switch (dwOption) {
        case INTERNET_OPTION_CONNECTED_STATE:
            if (object->kind != Kind::Session) {
                return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
            }
            return WriteDword(static_cast<Session&>(*object).connectedState, lpBuffer, lpdwBufferLength);
        case INTERNET_OPTION_SECURITY_FLAGS:
            if (object->kind != Kind::Request) {
                return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
            }
            return WriteDword(static_cast<Request&>(*object).securityFlags, lpBuffer, lpdwBufferLength);
        case INTERNET_OPTION_PROXY_USERNAME:
        case INTERNET_OPTION_PROXY_PASSWORD: {
            // Null for a request handle, since the login belongs to the session or connection.
            const std::wstring* field = ProxyLoginField(*object, dwOption);
            if (field == nullptr) {
                return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
            }
            return WriteWide(*field, lpBuffer, lpdwBufferLength);
        }
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            return WriteDword(object->connectTimeout.value_or(kDefaultTimeoutMs), lpBuffer, lpdwBufferLength);
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            return WriteDword(object->receiveTimeout.value_or(kDefaultTimeoutMs), lpBuffer, lpdwBufferLength);
        default:
            return Fail(ERROR_INTERNET_INVALID_OPTION);
    }
}

BOOL InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
    // These two are the process-wide options that can be set; any other option with a null handle
    // falls through to the lookup and fails with ERROR_INVALID_HANDLE.
    if (hInternet == nullptr &&
        (dwOption == INTERNET_OPTION_CONNECT_TIMEOUT || dwOption == INTERNET_OPTION_RECEIVE_TIMEOUT)) {
        auto value = ReadDword(lpBuffer, dwBufferLength);
        if (!value) {
            return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
        }
        (dwOption == INTERNET_OPTION_CONNECT_TIMEOUT ? g_connectTimeoutMs : g_receiveTimeoutMs).store(*value);
        return TRUE;
    }
    auto object = Lookup(hInternet);
    if (!object) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    switch (dwOption) {
        case INTERNET_OPTION_CONNECTED_STATE: {
            if (object->kind != Kind::Session) {
                return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
            }
            if (lpBuffer == nullptr || dwBufferLength < sizeof(INTERNET_CONNECTED_INFO)) {
                return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
            }
            INTERNET_CONNECTED_INFO info;
            std::memcpy(&info, lpBuffer, sizeof(info));
            // Just the state is kept; the other contents of the structure are ignored.
            static_cast<Session&>(*object).connectedState = info.dwConnectedState;
            return TRUE;
        }
        case INTERNET_OPTION_SECURITY_FLAGS: {
            // Stored and answered only: certificate checks are never relaxed.
            if (object->kind != Kind::Request) {
                return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
            }
            auto value = ReadDword(lpBuffer, dwBufferLength);
            if (!value) {
                return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
            }
            static_cast<Request&>(*object).securityFlags = *value;
            return TRUE;
        }
        case INTERNET_OPTION_PROXY_USERNAME:
        case INTERNET_OPTION_PROXY_PASSWORD: {
            // The length counts characters.
            std::wstring* field = ProxyLoginField(*object, dwOption);
            if (field == nullptr) {
                return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
            }
            *field = WideFrom(static_cast<LPCWSTR>(lpBuffer), dwBufferLength);
            return TRUE;
        }
        // Accepted on any kind of handle, where it applies to the requests below that have no
        // nearer value. A connect time-out is read when a transfer is built, so it does not alter
        // one already under way.
        case INTERNET_OPTION_CONNECT_TIMEOUT:
        case INTERNET_OPTION_RECEIVE_TIMEOUT: {
            auto value = ReadDword(lpBuffer, dwBufferLength);
            if (!value) {
                return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
            }
            (dwOption == INTERNET_OPTION_CONNECT_TIMEOUT ? object->connectTimeout : object->receiveTimeout) = *value;
            return TRUE;
        }
        default:
            return Fail(ERROR_INTERNET_INVALID_OPTION);
    }
}

// Reports success without trying anything; whether a server can be reached shows when a request is
// sent.
DWORD InternetAttemptConnect(DWORD) {
    return ERROR_SUCCESS;
}

// Judges by the local interfaces and sends nothing, so TRUE means that a network is attached, not
// that a server answers.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved) {
    if (dwReserved != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    bool up = false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* a = list; a != nullptr && !up; a = a->ifa_next) {
            // An interface may have no address at all, hence the null test before the family is
            // read.
            const bool addressed = a->ifa_addr != nullptr &&
                                   (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
            // Counts an interface that is up, running, not loopback and has an IPv4 or IPv6
            // address; the loop stops at the first. If the list cannot be obtained, the answer is
            // offline.
            up = addressed && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) &&
                 !(a->ifa_flags & IFF_LOOPBACK);
        }
        freeifaddrs(list);
    }
    if (lpdwFlags != nullptr) {
        *lpdwFlags = up ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
    }
    return up ? TRUE : FALSE;
}

// Removes the handle at once, so further calls with it fail, while the object itself lives until
// its last user is done. Connections or requests made from it keep their own handles.
BOOL InternetCloseHandle(HINTERNET hInternet) {
    std::shared_ptr<HandleObject> object;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        auto it = g_handles.find(reinterpret_cast<uintptr_t>(hInternet));
        if (it == g_handles.end()) {
            return Fail(ERROR_INVALID_HANDLE);
        }
        // Moved out so that the last reference is released after the table lock: destroying a
        // request tears down its connection, and other threads should not wait for that.
        object = std::move(it->second);
        g_handles.erase(it);
    }
    // A call still running on another thread holds its own reference and sees the mark within one poll.
    object->closed.store(true);
    return TRUE;
}
