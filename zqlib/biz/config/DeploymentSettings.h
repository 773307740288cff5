// Values of the operator's deployment that the client would otherwise carry built in: the domain of its servers,
// a few service numbers and sign-on domains. Each is declared here once with its default; the default addresses of
// the configuration models are https addresses on the deployment domain. Process-wide; set before agents exist.
#pragma once

#include <string>

namespace zqbiz {

struct TDeploymentSettings {
    // Domain of the operator's servers; every default address is https://<host>.<domain><path>.
    std::wstring domain = L"example.com";
    // Ring-back-tone service number (default of the service-no "rbt").
    std::wstring ringBackNo = L"12590";
    // Short number of the password service (local setting ChangePasswordNo).
    std::wstring changePasswordNo = L"12591";
    // Domain of passwords (local setting PwdDomain).
    std::wstring pwdDomain = L"example.com";
    // The three single-sign-on domains, separated by ";".
    std::wstring ssiDomains = L"example.com;example.net;example.org";
    // The registration's machine code when no client key is set: 12 upper-case hex digits.
    std::wstring defaultMachineCode = L"0A1B2C3D4E5F";
    // Pin of the registration key: lower-case hex SHA-256 of the key text the service sends; empty: no pin.
    std::wstring registrationKeyPin;
    // The 11-digit mobile number the proxy test asks the navigation service about.
    std::wstring proxyTestMobileNo = L"13900000000";
};

TDeploymentSettings GetDeploymentSettings();
void SetDeploymentSettings(const TDeploymentSettings& settings);

// "https://" host "." domain path.
std::wstring DeploymentUrl(const wchar_t* host, const wchar_t* path);

}  // namespace zqbiz
