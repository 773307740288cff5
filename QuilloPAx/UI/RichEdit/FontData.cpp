/*
 * Fills a rich edit CHARFORMAT2W from plain font settings and hands out copies of it. The
 * constructors, Assign and Reset write the one stored format, which GetCharFormat copies out,
 * while GetDefaultCharFormat builds its result without reading it.
 */
#include "FontData.h"

#include <cstdint>
#include <cstring>

namespace {

// A twip is a twentieth of a point, so 12 points become 240.
LONG PointsToTwips(int size) { return static_cast<LONG>(static_cast<int64_t>(size) * 20); }

void Clear(CHARFORMAT2W& cf) { std::memset(&cf, 0, sizeof cf); }

}  // namespace

void SetFaceName(CHARFORMAT2W& cf, const std::wstring& face) {
    const size_t length = face.size() < LF_FACESIZE - 1 ? face.size() : LF_FACESIZE - 1;
    face.copy(cf.szFaceName, length);
    cf.szFaceName[length] = L'\0';
}

CFontData::CFontData() {
    Clear(m_cf);
    m_cf.dwMask = kMask;
}

CFontData::CFontData(const std::wstring& face, COLORREF color, int size, DWORD effects) {
    Clear(m_cf);
    SetFaceName(m_cf, face);
    m_cf.dwEffects = effects;
    m_cf.crTextColor = color;
    m_cf.yHeight = PointsToTwips(size);
    m_cf.dwMask = kMask;
}

CFontData::~CFontData() = default;

int CFontData::Assign(const std::wstring& face, COLORREF color, int size, DWORD effects) {
    SetFaceName(m_cf, face);
    m_cf.crTextColor = color;
    m_cf.yHeight = PointsToTwips(size);
    // Bits are only added here; to switch bold off, call Reset first.
    m_cf.dwEffects |= effects;
    m_cf.dwMask = kMask;
    return 1;
}

int CFontData::Reset() {
    Clear(m_cf);
    m_cf.dwMask = kMask;
    m_cf.yHeight = 240;
    m_cf.crTextColor = 0x808080;
    SetFaceName(m_cf, L"新宋体");
    return 1;
}

void CFontData::GetCharFormat(CHARFORMAT2W& out) const { out = m_cf; }

void CFontData::GetDefaultCharFormat(CHARFORMAT2W& out) const {
    Clear(out);
    out.cbSize = 116;
    // Colour and charset are in the mask, so their zeroes from Clear take effect as black and
    // charset 0.
    out.dwMask = kMask | CFM_CHARSET;
    out.yHeight = 240;
    SetFaceName(out, L"宋体");
}
