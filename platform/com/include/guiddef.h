#pragma once
// GUIDs (class, interface and other identifiers) and their text forms.

#include "wtypes.h"

#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/Guid.h"

typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
    return false;
  }
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) {
      return false;
    }
  }
  return true;
}
constexpr bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
constexpr bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

namespace quillo::com {

namespace detail {
constexpr int HexDigit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : throw "not a hexadecimal digit";
}
constexpr uint64_t Hex(const char* s, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) {
    v = v * 16 + static_cast<uint64_t>(HexDigit(s[i]));
  }
  return v;
}
}  // namespace detail

// Builds a GUID constant at compile time from its registry form without braces,
// "C5C1A453-DFBA-44F9-8416-CF9573547437"; a malformed text does not compile.
consteval GUID MakeGuid(const char (&s)[37]) {
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') {
    throw "GUID text must be 8-4-4-4-12";
  }
  GUID g{};
  g.Data1 = static_cast<uint32_t>(detail::Hex(s, 8));
  g.Data2 = static_cast<uint16_t>(detail::Hex(s + 9, 4));
  g.Data3 = static_cast<uint16_t>(detail::Hex(s + 14, 4));
  g.Data4[0] = static_cast<uint8_t>(detail::Hex(s + 19, 2));
  g.Data4[1] = static_cast<uint8_t>(detail::Hex(s + 21, 2));
  for (int i = 0; i < 6; ++i) {
    g.Data4[2 + i] = static_cast<uint8_t>(detail::Hex(s + 24 + 2 * i, 2));
  }
  return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as the registry stores it.
std::wstring GuidToString(REFGUID guid);
// Accepts the braced form (case-insensitive); false for anything else.
bool GuidFromString(const std::wstring& text, GUID* out);

struct GuidHash {
  size_t operator()(REFGUID g) const noexcept;
};
struct GuidLess {
  bool operator()(REFGUID a, REFGUID b) const noexcept;
};

}  // namespace quillo::com

// The braced text form into a caller buffer of cchMax characters; returns the characters written including the
// terminator, or 0 when the buffer is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The braced text form in memory from CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Braced text into a GUID: CO_E_CLASSSTRING for a malformed text.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
