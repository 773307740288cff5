// TProxySetting: the proxy record that the exported interface fills from the user's choice or the system proxy and
// hands to the QLP connections and the web request factories, which keep their own copies.
#pragma once

#include <cstdint>
#include <string>

namespace zqsys {

struct TProxySetting {
    int32_t mode = 0;       // 0 no proxy, 1 the system's proxy, 2 a proxy the user entered
    int32_t proxyType = 0;  // 0 and 1: HTTP proxies (CONNECT written with HTTP/1.1 for 0, HTTP/1.0 for 1)
    std::wstring server;
    uint16_t port = 0;
    std::wstring user;
    std::wstring password;  // a secret: never log it
    std::wstring extra;     // carried along; not read by the connections
};

}  // namespace zqsys
