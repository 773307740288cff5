/*
 * Allocates, replaces, measures and frees length-prefixed wide strings on the malloc heap. One
 * helper makes each block and writes the byte count ahead of the text; freeing and measuring step
 * back from the text pointer to that count. Text may therefore hold embedded zeros, and a pointer
 * not made here must not be passed in.
 */
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

// Layout: a 32-bit byte length, then the characters and a zero character. The BSTR points at the characters.
namespace {
constexpr size_t kPrefix = sizeof(uint32_t);
// Leaves room for the prefix and the terminator, so the byte count always fits the 32-bit header.
constexpr UINT kMaxChars = (std::numeric_limits<uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1;

uint32_t* Header(BSTR s) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(s) - kPrefix); }

BSTR Allocate(const OLECHAR* text, UINT len) {
  if (len > kMaxChars) return nullptr;
  void* block = std::malloc(kPrefix + (static_cast<size_t>(len) + 1) * sizeof(OLECHAR));
  if (!block) return nullptr;
  *static_cast<uint32_t*>(block) = static_cast<uint32_t>(len * sizeof(OLECHAR));
  BSTR s = reinterpret_cast<BSTR>(static_cast<char*>(block) + kPrefix);
  if (text) {
    std::wmemcpy(s, text, len);
  } else {
    std::wmemset(s, 0, len);
  }
  s[len] = 0;
  return s;
}
}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return Allocate(psz, static_cast<UINT>(std::wcslen(psz)));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) { return Allocate(strIn, ui); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  BSTR fresh = Allocate(psz, len);  // psz may point into the old string
  // On failure the old string stays valid and still belongs to the caller.
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

// A null psz yields an allocated empty string, not a null BSTR.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  return SysReAllocStringLen(pbstr, psz, psz ? static_cast<UINT>(std::wcslen(psz)) : 0);
}

void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(Header(bstrString));
}

UINT SysStringLen(BSTR pbstr) { return pbstr ? *Header(pbstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? *Header(bstr) : 0; }
