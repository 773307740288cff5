// Settings of the login crypto, process-wide. Each was a constant built into earlier clients; the defaults keep
// those values so that the service and the local test service still agree.
#pragma once

#include <string>

namespace zqsys {
namespace crypto {

struct TCryptoSettings {
    // AES-CBC initialisation vector for the credentials in sign-on answers, as 32 hexadecimal digits.
    // Default: "5175696C6C6F43726564656E7469616C".
    std::wstring credentialIvHex = L"5175696C6C6F43726564656E7469616C";
};

// A copy of the current settings. Thread-safe.
TCryptoSettings GetCryptoSettings();
// Replaces the settings (at start-up, from the configuration). Thread-safe.
void SetCryptoSettings(const TCryptoSettings& settings);

}  // namespace crypto
}  // namespace zqsys
