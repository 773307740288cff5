/*
 * Reads the system proxy through WinINet and reduces its proxy text to one host and port. A single
 * query fetches the connection options, the proxy text is narrowed to the entry for http and split
 * at the colon, and two further queries fetch the credentials. If the first query fails, no output
 * is touched.
 */
#include "zqlib/sys/util/IEProxySettings.h"

#include <wininet.h>

#include <vector>

#include "zqlib/sys/util/StringUtil.h"

namespace zqsys {
namespace {

constexpr DWORD kCredentialBufferBytes = 4096;

// Assigns out only after a successful query, so a user name or password that cannot be read leaves
// the caller's value in place.
bool QueryText(DWORD option, std::wstring& out) {
    std::vector<wchar_t> buffer(kCredentialBufferBytes / sizeof(wchar_t), L'\0');
    DWORD size = kCredentialBufferBytes;
    if (!InternetQueryOptionW(nullptr, option, buffer.data(), &size)) {
        return false;
    }
    out.assign(buffer.data(), size / sizeof(wchar_t));
    return true;
}

}  // namespace

bool GetIEProxySettings(uint32_t& flags, std::wstring& server, uint16_t& port, std::wstring& user,
                        std::wstring& password) {
    INTERNET_PER_CONN_OPTIONW options[5] = {};
    options[0].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    options[1].dwOption = INTERNET_PER_CONN_AUTODISCOVERY_FLAGS;
    options[2].dwOption = INTERNET_PER_CONN_FLAGS;
    options[3].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[4].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr;
    list.dwOptionCount = 5;
    list.pOptions = options;
    DWORD size = sizeof(list);
    if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
        return false;
    }

    flags = options[2].Value.dwValue;
    if ((flags & PROXY_TYPE_PROXY) != 0 && options[4].Value.pszValue != nullptr) {
        std::wstring text = options[4].Value.pszValue;
        std::vector<std::wstring> entries;
        SplitString(text, L";", entries);
        // Entries of the form "scheme=host:port": only the http one applies. A single plain "host:port" serves
        // every scheme.
        bool perScheme = text.find(L'=') != std::wstring::npos;
        if (entries.size() >= 2 || perScheme) {
            // "http=a:80;https=b:81" leaves "a:80". With scheme entries but none for http, chosen
            // stays empty and so does text, so no server is written. Several plain entries keep
            // the whole text.
            std::wstring chosen;
            for (const auto& entry : entries) {
                auto at = entry.find(L"http=");
                if (at != std::wstring::npos) {
                    chosen = entry.substr(at + 5);
                    break;
                }
            }
            if (!chosen.empty() || perScheme) {
                text = chosen;
            }
        }
        std::vector<std::wstring> pieces;
        SplitString(text, L":", pieces);
        // Only text that splits into exactly two non-empty pieces is accepted; a host without a
        // port leaves server and port as they were.
        if (pieces.size() == 2) {
            server = pieces[0];
            unsigned value = 0;
            // Reading stops at the first character that is not a digit, so "8080/" gives 8080.
            for (wchar_t c : pieces[1]) {
                if (c < L'0' || c > L'9') {
                    break;
                }
                value = value * 10 + static_cast<unsigned>(c - L'0');
            }
            port = static_cast<uint16_t>(value);
        }
    }

    QueryText(INTERNET_OPTION_PROXY_USERNAME, user);
    QueryText(INTERNET_OPTION_PROXY_PASSWORD, password);

    // The strings returned by the query belong to the caller and must be freed. Options 1 and 2
    // hold plain numbers and are left out. server is a copy, so it stays valid afterwards.
    GlobalFree(options[0].Value.pszValue);
    GlobalFree(options[3].Value.pszValue);
    GlobalFree(options[4].Value.pszValue);
    return !server.empty();
}

}  // namespace zqsys
