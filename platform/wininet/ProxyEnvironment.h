// The system proxy of the stand-in: the usual environment variables (http_proxy, https_proxy, no_proxy),
// presented the way the per-connection settings of the Windows library present them.
#pragma once

#include <string>

namespace wininet_detail {

struct ProxyEnvironment {
    bool useProxy = false;
    std::wstring server;  // "host:port", or "http=host:port;https=host:port" when the two differ
    std::wstring bypass;  // no_proxy as given
    std::wstring user;    // from the proxy URL's user part, percent-decoded
    std::wstring password;
};

ProxyEnvironment ReadProxyEnvironment();

}  // namespace wininet_detail
