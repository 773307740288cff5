/*
 * Converts GUIDs to and from their braced text form, and supplies hashing and ordering for
 * containers keyed by GUID. GuidToString and GuidFromString do the conversion; the COM functions
 * at the end wrap them and add their own buffer, allocation and error rules.
 */
#include <objbase.h>
#include <qcom.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace quillo::com {

std::wstring GuidToString(REFGUID g) {
  wchar_t buf[40];
  std::swprintf(buf, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

namespace {
// Reads exactly count hex digits of either case: 1F gives 1 * 16 + 15 = 31. Up to 16 digits fit in
// the result, and *out stays unchanged when a character is no hex digit.
bool ParseHex(const wchar_t* s, int count, uint64_t* out) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) {
    wchar_t c = s[i];
    int d;
    if (c >= L'0' && c <= L'9') {
      d = c - L'0';
    } else if (c >= L'a' && c <= L'f') {
      d = c - L'a' + 10;
    } else if (c >= L'A' && c <= L'F') {
      d = c - L'A' + 10;
    } else {
      return false;
    }
    v = v * 16 + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}
}  // namespace

bool GuidFromString(const std::wstring& text, GUID* out) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' || text[14] != L'-' ||
      text[19] != L'-' || text[24] != L'-') {
    return false;
  }
  // s starts after the brace, so offsets are one less than in text: s + 9 is text[10], just past
  // the first dash. The last 16 digits fill Data4 byte by byte, two bytes before the dash at
  // text[24] and six after it.
  const wchar_t* s = text.c_str() + 1;
  GUID g{};
  uint64_t v = 0;
  if (!ParseHex(s, 8, &v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ParseHex(s + 9, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ParseHex(s + 14, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 2; ++i) {
    if (!ParseHex(s + 19 + 2 * i, 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  for (int i = 0; i < 6; ++i) {
    if (!ParseHex(s + 24 + 2 * i, 2, &v)) return false;
    g.Data4[2 + i] = static_cast<uint8_t>(v);
  }
  *out = g;
  return true;
}

size_t GuidHash::operator()(REFGUID g) const noexcept {
  uint64_t a = 0;
  uint64_t b = 0;
  std::memcpy(&a, &g, 8);
  std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
  return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
}

// Orders by raw bytes. On a little-endian machine this differs from the order of the texts, but it
// is consistent, which is what a map needs.
bool GuidLess::operator()(REFGUID a, REFGUID b) const noexcept { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

}  // namespace quillo::com

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  std::wstring text = quillo::com::GuidToString(rguid);
  // The count includes the terminator, so 39 is the smallest size that works and also the value
  // returned.
  if (!lpsz || cchMax < static_cast<int>(text.size()) + 1) return 0;
  std::wmemcpy(lpsz, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size()) + 1;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  std::wstring text = quillo::com::GuidToString(rclsid);
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  *lplpsz = out;
  return S_OK;
}

HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) { return StringFromCLSID(riid, lplpsz); }

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz || !quillo::com::GuidFromString(lpsz, pclsid)) {
    *pclsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (!lpiid) return E_INVALIDARG;
  // Unlike CLSIDFromString, a failure leaves *lpiid untouched, since GuidFromString writes only
  // after the whole text has parsed.
  if (!lpsz || !quillo::com::GuidFromString(lpsz, lpiid)) return E_INVALIDARG;
  return S_OK;
}
