// The card's forecast: the weather service's query, its answer read within bounds, and the worker thread that fetches
// it. The query carries the user's single-sign-on credential, which the service reads from it: it goes only to an
// https address, over a verified connection, and is never logged, nor is the answer.
#pragma once

#include <wininet.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace weather {

struct DayForecast {
    std::string date;
    std::vector<std::string> codes;  // pictogram codes, "1;2;" read as 1 and 2
    std::string description;
    std::string temperature;
    std::string windDirection;
    std::string windPower;
};

struct Forecast {
    std::string city;
    std::string time;
    std::vector<DayForecast> days;  // at most kMaxDays
};

inline constexpr size_t kMaxAnswer = 256 * 1024;
inline constexpr int kMaxDepth = 16;
inline constexpr size_t kMaxDays = 10;
// A request that has not been answered whole by then fails.
inline constexpr unsigned kRequestDeadlineMs = 30'000;

// <service>GetWeatherInfo.aspx?Region=<region>&c=<credential>, both percent-encoded as the client's own query
// encodes them (the region's & = # % + and blank; the credential's UTF-8 bytes but letters and digits). Empty when
// the service's address is not https.
std::string ForecastUrl(const std::string& service, const std::string& region, const std::string& credential);

// Reads a weather-info answer (UTF-8). False for one that is not XML, passes a bound, has another root or no day.
bool ParseForecast(std::string_view xml, Forecast* forecast);

// Fetches one forecast at a time on a thread of its own. The result reaches `done` on the worker thread: the caller
// posts it on. Stop (and the destructor) aborts the request by closing its handle and joins the thread.
class ForecastWorker {
public:
    ~ForecastWorker() { Stop(); }
    bool Busy() const;
    // False when a fetch is running already.
    bool Fetch(const std::string& url, std::function<void(bool ok, Forecast forecast)> done);
    void Stop();

private:
    void Run(std::string url, std::function<void(bool, Forecast)> done);

    mutable std::mutex mutex_;
    std::thread thread_;
    bool running_ = false;
    bool stopping_ = false;
    HINTERNET request_ = nullptr;  // closed by Stop to abort a blocking call
};

}  // namespace weather
