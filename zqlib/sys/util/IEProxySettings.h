// The proxy configured for the system's default connection, which zqlib offers as the HTTP proxy of its QLP and
// web connections (the business layer and the exported interface call it).
#pragma once

#include <cstdint>
#include <string>

namespace zqsys {

// Writes the connection flags (PROXY_TYPE_* bits), the HTTP proxy's server and port when a proxy is configured,
// and the proxy user name and password when the system has them; outputs not written keep the caller's values.
// True when server is non-empty afterwards. Nothing is logged.
bool GetIEProxySettings(uint32_t& flags, std::wstring& server, uint16_t& port, std::wstring& user,
                        std::wstring& password);

}  // namespace zqsys
