/*
 * Builds the weather query, fetches the answer over HTTPS on a worker thread and turns its XML
 * into a Forecast. Fetch starts Run on a new thread; Run splits the URL, sends the request,
 * collects the body up to kMaxAnswer, parses it and calls the caller's function there. The mutex
 * guards the running and stopping flags and the open request handle, which Stop closes to wake a
 * blocked worker. A Forecast that parses has at least one day, and the card's code relies on that.
 */
#include "Forecast.h"

#include <AddinController.h>
#include <qflashxml.h>
#include <qwininet.h>

#include <cstdio>

namespace weather {

namespace {

// Four characters hold the percent sign, two hex digits and the terminator. The unsigned parameter
// keeps the value at FF or below: a blank becomes %20 and the byte E5 becomes %E5.
void PercentByte(std::string& out, unsigned char c) {
    char code[4];
    std::snprintf(code, sizeof code, "%%%02X", c);
    out += code;
}

// The region as the client's query sends it: only the characters that would change the query are encoded.
std::string EncodeRegion(const std::string& region) {
    std::string out;
    // Bytes of 80 and above pass through as they are, so UTF-8 names stay raw: "a b&c" becomes
    // "a%20b%26c".
    for (unsigned char c : region) {
        if (c == '&' || c == '=' || c == '#' || c == '%' || c == '+' || c == ' ')
            PercentByte(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Every byte but letters and digits encoded.
std::string EncodeCredential(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // The ranges are written out because isalnum depends on the locale. "a+b=" becomes
        // "a%2Bb%3D".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else
            PercentByte(out, c);
    }
    return out;
}

// A missing child reads as empty text, so an answer lacking some fields still parses.
std::string ChildText(const qflash::XmlElement& element, std::string_view name) {
    const qflash::XmlElement* child = element.Child(name);
    return child ? child->text : std::string();
}

// The host, port and target of an https URL; false for any other.
bool SplitHttpsUrl(const std::string& url, std::wstring* host, INTERNET_PORT* port, std::wstring* target) {
    constexpr std::string_view kScheme = "https://";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; it is case-sensitive.
    if (url.rfind(kScheme, 0) != 0) return false;
    const size_t slash = url.find('/', kScheme.size());
    std::string authority = url.substr(kScheme.size(), slash == std::string::npos ? std::string::npos
                                                                                  : slash - kScheme.size());
    *target = addins::WideOfUtf8(slash == std::string::npos ? "/" : url.substr(slash));
    *port = INTERNET_DEFAULT_HTTPS_PORT;
    // In a bracketed IPv6 address the last colon may belong to the address. "[::1]" has a bracket
    // after it, so no port is read; "[::1]:8443" has none and gives 8443.
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string digits = authority.substr(colon + 1);
        // Allowing five digits at most keeps stoul from throwing on overflow; the range check then
        // refuses values such as 70000.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long value = std::stoul(digits);
        if (value == 0 || value > 65535) return false;
        *port = static_cast<INTERNET_PORT>(value);
        authority.resize(colon);
    }
    // Tested after the port is cut off, so ":443" fails as well. An "@" would put user info ahead
    // of the host name.
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    *host = addins::WideOfUtf8(authority);
    return true;
}

}  // namespace

std::string ForecastUrl(const std::string& service, const std::string& region, const std::string& credential) {
    // The scheme alone is 8 characters, so an address must have something after it. The empty
    // result is what the card tests for.
    if (service.rfind("https://", 0) != 0 || service.size() <= 8) return {};
    // The page name is appended with no separator, so the service address has to end in a slash.
    return service + "GetWeatherInfo.aspx?Region=" + EncodeRegion(region) + "&c=" + EncodeCredential(credential);
}

bool ParseForecast(std::string_view xml, Forecast* forecast) {
    qflash::XmlLimits limits;
    limits.bytes = kMaxAnswer;
    limits.depth = kMaxDepth;
    qflash::XmlElement root;
    std::string error;
    // Everything is read into a local Forecast, so the caller's object keeps its old content when
    // the answer is refused.
    if (!qflash::ParseXml(xml, limits, &root, &error) || root.name != "weather-info") return false;
    Forecast out;
    if (const qflash::XmlElement* display = root.Child("display")) {
        out.city = ChildText(*display, "city");
        out.time = ChildText(*display, "time");
    }
    for (const qflash::XmlElement& day : root.children) {
        if (day.name != "weather") continue;
        // Days past the limit are ignored; they don't make the answer fail.
        if (out.days.size() == kMaxDays) break;
        DayForecast d;
        d.date = ChildText(day, "date");
        const std::string codes = ChildText(day, "code");
        // Splits at semicolons and skips empty pieces. For "1;2;" start moves from 0 to 2 to 4,
        // the string's size, and the result is "1" and "2".
        for (size_t start = 0; start < codes.size();) {
            size_t end = codes.find(';', start);
            if (end == std::string::npos) end = codes.size();
            if (end > start) d.codes.push_back(codes.substr(start, end - start));
            start = end + 1;
        }
        d.description = ChildText(day, "description");
        d.temperature = ChildText(day, "temperature");
        d.windDirection = ChildText(day, "wind-direction");
        d.windPower = ChildText(day, "wind-power");
        out.days.push_back(std::move(d));
    }
    if (out.days.empty()) return false;
    *forecast = std::move(out);
    return true;
}

// Takes the lock because Run clears the flag on the worker thread.
bool ForecastWorker::Busy() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool ForecastWorker::Fetch(const std::string& url, std::function<void(bool ok, Forecast forecast)> done) {
    std::lock_guard lock(mutex_);
    if (running_ || stopping_) return false;
    // Assigning to a std::thread that is still joinable would terminate the process. Joining under
    // the lock can't deadlock: Run clears running_ in its last locked step, so seeing false here
    // means it no longer needs the mutex.
    if (thread_.joinable()) thread_.join();  // the last fetch has finished
    running_ = true;
    thread_ = std::thread(&ForecastWorker::Run, this, url, std::move(done));
    return true;
}

// Must not be called from the done function, since the worker would then join itself. Without a
// running fetch it falls straight through.
void ForecastWorker::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Closing the request aborts the call the worker is blocked in; the worker closes the rest.
        if (request_) {
            InternetCloseHandle(request_);
            request_ = nullptr;
        }
        // The thread is moved out so that the join happens without the lock, which Run needs in
        // order to finish.
        thread.swap(thread_);
    }
    if (thread.joinable()) thread.join();
    std::lock_guard lock(mutex_);
    // Cleared after the join, so the same worker can fetch again later.
    stopping_ = false;
}

void ForecastWorker::Run(std::string url, std::function<void(bool, Forecast)> done) {
    Forecast forecast;
    bool ok = false;
    // With no flags the session is synchronous: the calls below block this thread until they
    // finish or their handle is closed.
    HINTERNET session = InternetOpenW(L"Quillo", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = nullptr;
    std::wstring host;
    std::wstring target;
    INTERNET_PORT port = 0;
    if (session && SplitHttpsUrl(url, &host, &port, &target)) {
        connection = InternetConnectW(session, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET request = connection ? HttpOpenRequestW(connection, L"GET", target.c_str(), nullptr, nullptr,
                                                          nullptr, INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD, 0)
                                       : nullptr;
        if (request) {
            WinInetSetRequestDeadline(request, kRequestDeadlineMs);
            std::lock_guard lock(mutex_);
            // Stop may have run before there was a handle to close. Testing the flag and
            // publishing the handle under one lock leaves no gap in which a stop goes unnoticed.
            if (stopping_) {
                InternetCloseHandle(request);
                request = nullptr;
            }
            request_ = request;
        }
        if (request && HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
            DWORD status = 0;
            DWORD size = sizeof status;
            if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) &&
                status == 200) {
                std::string body;
                char buffer[8192];
                DWORD got = 0;
                bool within = true;
                // A successful read of zero bytes marks the end of the body.
                while (InternetReadFile(request, buffer, sizeof buffer, &got) && got > 0) {
                    // Checked before appending, so the body never grows past kMaxAnswer, 262,144
                    // bytes.
                    if (body.size() + got > kMaxAnswer) {
                        within = false;
                        break;
                    }
                    body.append(buffer, got);
                }
                ok = within && ParseForecast(body, &forecast);
            }
        }
    }
    bool stopped;
    {
        std::lock_guard lock(mutex_);
        // Whoever finds request_ set closes it and clears it under the lock, so Stop and Run can't
        // both close the handle.
        if (request_) InternetCloseHandle(request_);
        request_ = nullptr;
        stopped = stopping_;
    }
    if (connection) InternetCloseHandle(connection);
    if (session) InternetCloseHandle(session);
    // Called without the lock and before running_ is cleared, so Busy still says true while done
    // runs. A stop that arrives after the flag was read waits in its join until done has returned.
    if (!stopped) done(ok, std::move(forecast));
    std::lock_guard lock(mutex_);
    running_ = false;
}

}  // namespace weather
