/*
 * Turns the proxy environment variables into one ProxyEnvironment holding a server string, a
 * bypass list and a single user and password. Each proxy variable is read as text, then parsed
 * into host, port and decoded credentials; a value that can't be used counts as if it were unset.
 * The results are then merged and converted from UTF-8.
 */
#include "platform/wininet/ProxyEnvironment.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/wininet/WinInetText.h"

namespace wininet_detail {
namespace {

struct ProxyUrl {
    std::string hostPort;
    std::string user;
    std::string password;
};

// An empty lower-case variable counts as unset, so the upper-case one is tried next; a null upper
// turns that fallback off.
std::string Getenv(const char* lower, const char* upper) {
    const char* v = std::getenv(lower);
    if ((v == nullptr || *v == '\0') && upper != nullptr) {
        v = std::getenv(upper);
    }
    return v != nullptr ? std::string(v) : std::string();
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both hex digits must be present, so "%4" or "%zz" is copied through unchanged, while
        // "%41" becomes "A".
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// "[scheme://][user[:password]@]host[:port][/]" with an http or https scheme (or none).
std::optional<ProxyUrl> ParseProxyUrl(std::string url) {
    if (url.empty()) {
        return std::nullopt;
    }
    std::string scheme = "http";
    auto sep = url.find("://");
    if (sep != std::string::npos) {
        scheme = url.substr(0, sep);
        for (auto& ch : scheme) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        url = url.substr(sep + 3);
    }
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    // The path goes before the search for '@', so an '@' in the path is not mistaken for the end
    // of the credentials.
    auto slash = url.find('/');
    if (slash != std::string::npos) {
        url.resize(slash);
    }
    ProxyUrl out;
    // The last '@' splits, so a password may hold a raw one: "u:a@b@host" gives password "a@b".
    auto at = url.rfind('@');
    if (at != std::string::npos) {
        std::string userInfo = url.substr(0, at);
        url = url.substr(at + 1);
        auto colon = userInfo.find(':');
        out.user = PercentDecode(userInfo.substr(0, colon));
        if (colon != std::string::npos) {
            out.password = PercentDecode(userInfo.substr(colon + 1));
        }
    }
    if (url.empty()) {
        return std::nullopt;
    }
    auto bracket = url.rfind(']');
    auto colon = url.rfind(':');
    // Colons inside an IPv6 literal are not port separators: "[::1]" becomes "[::1]:80", while
    // "[::1]:3128" stays as it is.
    bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    out.hostPort = hasPort ? url : url + (scheme == "https" ? ":443" : ":80");
    return out;
}

}  // namespace

ProxyEnvironment ReadProxyEnvironment() {
    ProxyEnvironment env;
    // Like most programs, the upper-case HTTP_PROXY is not read: a web server's CGI environment can set it.
    auto http = ParseProxyUrl(Getenv("http_proxy", nullptr));
    auto https = ParseProxyUrl(Getenv("https_proxy", "HTTPS_PROXY"));
    // Filled before the early return, so the bypass list is reported even without a proxy.
    env.bypass = FromUtf8Lenient(Getenv("no_proxy", "NO_PROXY"));
    if (!http && !https) {
        return env;
    }
    env.useProxy = true;
    std::string server;
    if (http && (!https || https->hostPort == http->hostPort)) {
        server = http->hostPort;
    } else if (http) {
        server = "http=" + http->hostPort + ";https=" + https->hostPort;
    } else {
        server = "https=" + https->hostPort;
    }
    const ProxyUrl& credentials = http ? *http : *https;
    env.server = FromUtf8Lenient(server);
    env.user = FromUtf8Lenient(credentials.user);
    env.password = FromUtf8Lenient(credentials.password);
    return env;
}

}  // namespace wininet_detail
