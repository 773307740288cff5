/*
 * Gathers the host services that need the system: registry and COM registration, time stamps,
 * starting the browser, file loading, window lookup and region names. Most functions stand alone
 * and report failure through their result. EnsureGifviewRegistered ties the registry read and the
 * library call together, and OpenUrlInBrowser starts a process only after IsBrowsableUrl has
 * accepted the address. The region table is shared state without a lock, filled from XML by a
 * lookup that finds it empty, so lookups and resets must stay on one thread.
 */
#include "QuilloPAx/Main/util/HostUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <new>
#include <vector>

#include "QuilloPAx/Main/util/HostClock.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostSettings.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace Util {

const wchar_t kGifviewClassId[] = L"{2CCFBF0B-B27F-4146-9310-43E130954BCA}";
const wchar_t kGifviewModuleName[] = L"libgifview.so";

LSTATUS ReadRegistryDefault(const std::wstring& subKey, std::wstring& value, HKEY root) {
    value.clear();
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS) return status;
    wchar_t buffer[261] = {};
    // The size is given in bytes and leaves out the last element of the buffer, which stays zero.
    DWORD size = sizeof(wchar_t) * 260;
    DWORD type = 0;
    status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return status;
    // The size may count a stored terminator: "ab" can arrive as three characters, and the loop
    // below drops the zero at the end.
    value.assign(buffer, std::min<size_t>(size / sizeof(wchar_t), 260));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return ERROR_SUCCESS;
}

std::wstring AnsiToWide(const std::string& text) { return CodePageToWide(CP_ACP, text); }
std::string WideToOem(const std::wstring& text) { return WideToCodePage(CP_OEMCP, text); }

std::wstring IntToDecimalWString(int value) { return std::to_wstring(value); }

std::wstring GetJoinPolicyText(int kind) {
    switch (kind) {
    case 1: return L"\u5141\u8BB8\u4EFB\u4F55\u4EBA\u52A0\u5165\u8BE5\u7FA4\u7EC4";
    case 2: return L"\u4E0D\u5141\u8BB8\u4EFB\u4F55\u4EBA\u52A0\u5165\u8BE5\u7FA4\u7EC4";
    default: return L"\u9700\u8981\u8EAB\u4EFD\u9A8C\u8BC1\u624D\u80FD\u52A0\u5165\u8BE5\u7FA4\u7EC4";
    }
}

bool IsMobileNumber(const std::wstring& text) { return text.size() == 11 && text[0] == L'1'; }

void GetLocalTimeNow(std::tm* now) {
    if (now != nullptr) *now = ToLocalStamp(HostNow()).fields;
}

std::wstring MakeTimestamp17() {
    // One stamp supplies each field, so the seconds and milliseconds belong to the same moment.
    // tm_year counts from 1900 and tm_mon from 0: 100 and 0 print as "2000" and "01".
    const LocalStamp s = ToLocalStamp(HostNow());
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d%02d%02d%02d%02d%02d%03d", s.fields.tm_year + 1900, s.fields.tm_mon + 1,
                  s.fields.tm_mday, s.fields.tm_hour, s.fields.tm_min, s.fields.tm_sec, s.milliseconds);
    return text;
}

bool IsBrowsableUrl(const std::wstring& url) {
    std::wstring lower;
    for (wchar_t c : url.substr(0, 8)) lower += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    size_t rest;
    if (lower.compare(0, 7, L"http://") == 0) {
        rest = 7;
    } else if (lower.compare(0, 8, L"https://") == 0) {
        rest = 8;
    } else {
        return false;
    }
    if (url.size() <= rest || url[rest] == L'/') return false;
    for (wchar_t c : url) {
        // Beyond ASCII blanks and control characters this covers Unicode spaces, line separators,
        // the zero-width space and the byte order mark, which are hard to see in an address.
        if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xA0 || c == 0x1680 ||
            (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
            c == 0x3000 || c == 0xFEFF) {
            return false;
        }
    }
    return true;
}

namespace {

// One argument of a command line, quoted so that the process stand-in splits it back out unchanged.
std::wstring QuoteArgument(const std::wstring& arg) {
    // An argument without blanks or quotes passes as it is, backslashes included. An empty one
    // must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            // Backslashes are held back until the next character is known, because they need
            // doubling only in front of a quote.
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Doubles the held backslashes and adds one to escape the quote: one backslash and a
            // quote become three backslashes and a quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so backslashes at the end are doubled too; otherwise the last one
    // would escape it.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

int OpenUrlInBrowser(const std::wstring& url, int show) {
    if (!IsBrowsableUrl(url)) {
        ZQLOG_WARNING(L"address not opened: not an absolute http or https address");
        return 0;
    }
    const std::wstring opener = GetHostSettings().browserOpener;
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring commandLine = QuoteArgument(opener) + L" " + QuoteArgument(url);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        ZQLOG_WARNING(L"browser %ls not started: error %u", opener, static_cast<unsigned>(GetLastError()));
        return 0;
    }
    // Closing the handles does not end the process; keeping them would leak two per opened
    // address. Success means that the opener started, not that a page was shown.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 33;
}

bool IsComServerRegistered(const std::wstring& path, const std::wstring& classId) {
    std::wstring value;
    if (ReadRegistryDefault(L"CLSID\\" + classId + L"\\Inprocserver32", value, HKEY_CLASSES_ROOT) != ERROR_SUCCESS) {
        return false;
    }
    // The comparison is by exact text, so the same file registered under another spelling of its
    // path counts as not registered.
    return value == path;
}

bool RegisterComServer(const std::wstring& path) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) return false;
    using RegisterFunction = HRESULT (*)();
    const auto registerServer = reinterpret_cast<RegisterFunction>(GetProcAddress(module, "DllRegisterServer"));
    // A library without the export counts as a failure, and so does a result other than 0, S_FALSE
    // included. The pointer must not be used after FreeLibrary below.
    const bool registered = registerServer != nullptr && registerServer() == 0;
    FreeLibrary(module);
    return registered;
}

bool EnsureGifviewRegistered(const std::wstring& folder) {
    const std::wstring path = folder + L"/" + kGifviewModuleName;
    // Asking the registry first avoids loading the library and running its registration again when
    // the path is already there.
    if (IsComServerRegistered(path, kGifviewClassId)) return true;
    if (RegisterComServer(path)) return true;
    ZQLOG_WARNING(L"\u6CE8\u518Cgifview.dll\u5931\u8D25!");
    return false;
}

HWND GetVisibleMainWindow() {
    HWND control = MsgMgr::Instance().GetWindow();
    if (control == nullptr || !IsWindow(control)) return nullptr;
    HWND parent = GetParent(control);
    HWND main = parent != nullptr ? GetParent(parent) : nullptr;
    if (main == nullptr || !IsWindowVisible(main)) return nullptr;
    // A minimised window still has the visible style, so this state needs its own test.
    if (GetWindowLongW(main, GWL_STYLE) & WS_MINIMIZE) return nullptr;
    return main;
}

// Clears this buffer before reading the other, so a call with itself would leave it empty;
// operator= checks for that first. When memory is short the buffer stays empty, which the caller
// can tell only from Length().
void CByteBuffer::Assign(const CByteBuffer& other) {
    Clear();
    if (other.m_length == 0) return;
    m_data.reset(new (std::nothrow) unsigned char[other.m_length]);
    if (!m_data) return;
    std::copy(other.m_data.get(), other.m_data.get() + other.m_length, m_data.get());
    // Set last, so that a length above 0 means that many bytes are held.
    m_length = other.m_length;
}

void CByteBuffer::Clear() {
    m_data.reset();
    m_length = 0;
}

// Reads into a local array and hands it to the members only after the last byte has arrived. A
// failure therefore leaves the buffer empty, not half filled. An empty file succeeds with length 0
// and null data.
bool CByteBuffer::LoadFile(const std::wstring& path) {
    Clear();
    const int fd = ::open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Only regular files are taken, since the size from fstat decides how much is allocated and
    // read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (static_cast<off_t>(1) << 31);
    size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
    std::unique_ptr<unsigned char[]> data;
    if (ok && size > 0) {
        data.reset(new (std::nothrow) unsigned char[size]);
        ok = data != nullptr;
    }
    size_t got = 0;
    while (ok && got < size) {
        const ssize_t n = ::read(fd, data.get() + got, size - got);
        // A read interrupted by a signal is tried again. A result of 0 here means that the file
        // became shorter than its reported size, which counts as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) return false;
    m_data = std::move(data);
    m_length = size;
    return true;
}

namespace {

using RegionRow = std::array<std::wstring, 6>;

// A row holds code and name of the country, then of the province, then of the city.
std::vector<RegionRow>& RegionTable() {
    static std::vector<RegionRow> rows;
    return rows;
}

// Adds a row at each level, with empty text for the levels below. A country with one province and
// two cities gives four rows, so a lookup can stop at country or province. If the file does not
// load, the table stays empty and the next lookup tries again.
void LoadRegionTable() {
    CXmlDoc doc;
    if (!doc.Load(ResolveInstallPath(L"resource/WorldCountryInfo.xml"))) return;
    std::vector<RegionRow>& rows = RegionTable();
    doc.FindElem();
    doc.IntoElem();
    while (doc.FindElem(L"Country")) {
        // Read before stepping into the children, because the province and city rows repeat these
        // values.
        const std::wstring countryCode = doc.GetAttrib(L"Code"), countryName = doc.GetAttrib(L"Name");
        rows.push_back({countryCode, countryName, L"", L"", L"", L""});
        doc.IntoElem();
        while (doc.FindElem(L"Province")) {
            const std::wstring provinceCode = doc.GetAttrib(L"Code"), provinceName = doc.GetAttrib(L"Name");
            rows.push_back({countryCode, countryName, provinceCode, provinceName, L"", L""});
            doc.IntoElem();
            while (doc.FindElem(L"City")) {
                rows.push_back({countryCode, countryName, provinceCode, provinceName, doc.GetAttrib(L"Code"),
                                doc.GetAttrib(L"Name")});
            }
            doc.OutOfElem();
        }
        doc.OutOfElem();
    }
}

}  // namespace

RegionNames GetRegionNames(const std::wstring& countryCode, const std::wstring& provinceCode,
                           const std::wstring& cityCode) {
    if (RegionTable().empty()) LoadRegionTable();
    for (const RegionRow& row : RegionTable()) {
        // The three codes must match together: empty province and city codes select the country's
        // own row, while an unknown city gives no names at all, not even the country's. The first
        // matching row wins.
        if (row[0] == countryCode && row[2] == provinceCode && row[4] == cityCode) return {row[1], row[3], row[5]};
    }
    return {};
}

void ResetRegionTableForTest() { RegionTable().clear(); }

}  // namespace Util
