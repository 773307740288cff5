// Small host utilities of QuilloPAx: registry reads, text conversions, time stamps, the browser, the animated
// image control's registration, whole-file reads, the main window and the world region table. UI thread unless
// said otherwise.
#pragma once

#include <windows.h>
#include <winreg.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>

namespace Util {

// The default value of a key (at most 260 characters); ERROR_MORE_DATA for a longer one, which is not cut.
LSTATUS ReadRegistryDefault(const std::wstring& subKey, std::wstring& value, HKEY root);

std::wstring AnsiToWide(const std::string& text);
std::string WideToOem(const std::wstring& text);
std::wstring IntToDecimalWString(int value);
std::wstring GetJoinPolicyText(int kind);
// Eleven characters beginning with the digit 1.
bool IsMobileNumber(const std::wstring& text);
// The host clock's local time.
void GetLocalTimeNow(std::tm* now);
// "YYYYMMDDhhmmssmmm" of the host clock's local time.
std::wstring MakeTimestamp17();

// An absolute http or https address without blanks or control characters.
bool IsBrowsableUrl(const std::wstring& url);
// Starts the opener of the host settings with the address as its one argument: above 31 when started, else 0
// (also for an address that IsBrowsableUrl refuses).
int OpenUrlInBrowser(const std::wstring& url, int show);

// Whether the class is registered as an in-process server at exactly this file.
bool IsComServerRegistered(const std::wstring& path, const std::wstring& classId);
// Loads the file and calls its DllRegisterServer; true when that answered 0.
bool RegisterComServer(const std::wstring& path);
// Registers the animated image control of the folder (libgifview.so) unless it is registered there already;
// a failure is logged. Answers whether it is registered afterwards.
bool EnsureGifviewRegistered(const std::wstring& folder);
extern const wchar_t kGifviewClassId[];
extern const wchar_t kGifviewModuleName[];

// The window that owns the control (the parent of the message manager window's parent) when it is visible and
// not minimised; otherwise null.
HWND GetVisibleMainWindow();

// A byte array that owns its bytes.
class CByteBuffer {
public:
    CByteBuffer() = default;
    CByteBuffer(const CByteBuffer& other) { Assign(other); }
    CByteBuffer& operator=(const CByteBuffer& other) {
        if (this != &other) Assign(other);
        return *this;
    }

    void Init() { Clear(); }
    void Assign(const CByteBuffer& other);
    void Clear();
    // Reads the whole file; false when it cannot be read, is 2 GiB or larger, or memory is short.
    bool LoadFile(const std::wstring& path);

    const unsigned char* Data() const { return m_data.get(); }
    size_t Length() const { return m_length; }

private:
    std::unique_ptr<unsigned char[]> m_data;
    size_t m_length = 0;
};

struct RegionNames {
    std::wstring country;
    std::wstring province;
    std::wstring city;
};
// Names of a country, province and city by their codes, from the install folder's resource/WorldCountryInfo.xml
// (loaded at the first lookup that finds the table empty); three empty names when no row matches.
RegionNames GetRegionNames(const std::wstring& countryCode, const std::wstring& provinceCode,
                           const std::wstring& cityCode);
void ResetRegionTableForTest();

}  // namespace Util
