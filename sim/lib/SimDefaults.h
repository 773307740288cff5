// The service constants the local service shares with the client. Each is the local service's own default,
// equal to the client's default for the same setting; an end-to-end test with both at their defaults pins the
// agreement. None comes from the client's code, so a fault on one side cannot hide behind shared code.
#pragma once

namespace quillo::sim {

// The service's own domain: request URIs, URIs of users without one of their own, the main credential's domain.
inline constexpr const char* kDefaultServiceDomain = "example.com";
// The single-sign-on domain list the client sends and the credentials are issued for.
inline constexpr const char* kDefaultSsoDomains = "example.com;example.net;example.org";
// The password domain of the first digest stage ("<domain>:<password>").
inline constexpr const char* kDefaultPasswordDomain = "example.com";
// AES-CBC initialisation vector of the credentials in registration answers, 32 hexadecimal digits.
inline constexpr const char* kDefaultCredentialIvHex = "5175696C6C6F43726564656E7469616C";
// The client marker that precedes the session GUID in the tunnel's Pragma header.
inline constexpr const char* kTunnelClientMarker = "QLPCLNT";
// What ends every tunnel body and reply.
inline constexpr const char* kTunnelIdleMarker = "SIPP";

}  // namespace quillo::sim
