#include "Formats.h"

#include <QColor>
#include <QFont>

#include <algorithm>
#include <cstring>

#include "../Fonts.h"

namespace qwin32::richedit {
namespace {

// Where the Windows values live inside Qt's formats.
enum Property : int {
    kFace = QTextFormat::UserProperty + 0x510,
    kHeight,
    kEffects,
    kOffset,
    kColor,
    kCharset,
    kPitch,
    kWeight,
    kSpacing,
    kBack,
    kLcid,
    kStyle,
    kKerning,
    kUnderlineType,
    kAnimation,
    kRevAuthor,
    kStartIndent,
    kRightIndent,
    kParaOffset,
    kAlignment,
    kSpaceBefore,
    kSpaceAfter,
    kLineSpacing,
    kLineSpacingRule,
};

// The effect bits sit at the positions of their mask bits.
constexpr DWORD kEffectBits = 0x00037FFF | CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
constexpr DWORD kShortMask = CFM_ALL;

COLORREF SysColor(int index) { return GetSysColor(index); }
QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

DWORD FullMask(bool two) { return two ? static_cast<DWORD>(CFM_ALL2) : kShortMask; }

int CharFormatKind(UINT cbSize) {
    if (cbSize == 92 || cbSize == sizeof(CHARFORMATW)) return 1;
    if (cbSize == 116 || cbSize == sizeof(CHARFORMAT2W)) return 2;
    return 0;
}

CharRecord Apply(const CharRecord& base, const CHARFORMAT2W& f, bool two) {
    CharRecord r = base;
    const DWORD mask = f.dwMask & FullMask(two);
    const DWORD effects = mask & kEffectBits;
    r.effects = (r.effects & ~effects) | (f.dwEffects & effects);
    if (mask & CFM_SIZE) r.height = f.yHeight;
    if (mask & CFM_OFFSET) r.offset = f.yOffset;
    if (mask & CFM_COLOR) r.color = f.crTextColor;
    if (mask & CFM_CHARSET) r.charset = f.bCharSet;
    if (mask & CFM_FACE) {
        r.face.assign(f.szFaceName, std::find(f.szFaceName, f.szFaceName + LF_FACESIZE, L'\0'));
        r.pitch = f.bPitchAndFamily;
    }
    if (mask & CFM_BOLD) r.weight = (f.dwEffects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
    if (!two) return r;
    if (mask & CFM_WEIGHT) {
        r.weight = f.wWeight;
        if (!(mask & CFM_BOLD)) r.effects = f.wWeight >= FW_BOLD ? (r.effects | CFE_BOLD) : (r.effects & ~CFE_BOLD);
    }
    if (mask & CFM_SPACING) r.spacing = f.sSpacing;
    if (mask & CFM_BACKCOLOR) r.back = f.crBackColor;
    if (mask & CFM_LCID) r.lcid = f.lcid;
    if (mask & CFM_STYLE) r.style = f.sStyle;
    if (mask & CFM_KERNING) r.kerning = f.wKerning;
    if (mask & CFM_UNDERLINETYPE) r.underlineType = f.bUnderlineType;
    if (mask & CFM_ANIMATION) r.animation = f.bAnimation;
    if (mask & CFM_REVAUTHOR) r.revAuthor = f.bRevAuthor;
    return r;
}

void Write(const CharRecord& r, DWORD mask, CHARFORMAT2W* f, bool two) {
    const UINT size = f->cbSize;
    if (two) *f = CHARFORMAT2W{};
    else std::memset(f, 0, sizeof(CHARFORMATW));
    f->cbSize = size;
    f->dwMask = mask & FullMask(two);
    f->dwEffects = r.effects & (two ? kEffectBits : (kShortMask & kEffectBits));
    f->yHeight = r.height;
    f->yOffset = r.offset;
    f->crTextColor = r.color;
    f->bCharSet = r.charset;
    f->bPitchAndFamily = r.pitch;
    const size_t n = std::min<size_t>(r.face.size(), LF_FACESIZE - 1);
    std::copy_n(r.face.begin(), n, f->szFaceName);
    f->szFaceName[n] = L'\0';
    if (!two) return;
    f->wWeight = r.weight;
    f->sSpacing = r.spacing;
    f->crBackColor = r.back;
    f->lcid = r.lcid;
    f->sStyle = r.style;
    f->wKerning = r.kerning;
    f->bUnderlineType = r.underlineType;
    f->bAnimation = r.animation;
    f->bRevAuthor = r.revAuthor;
}

DWORD Agreement(const CharRecord& a, const CharRecord& b) {
    DWORD mask = CFM_ALL2;
    mask &= ~((a.effects ^ b.effects) & kEffectBits);
    auto drop = [&](bool differs, DWORD bits) {
        if (differs) mask &= ~bits;
    };
    drop(a.face != b.face || a.pitch != b.pitch, CFM_FACE);
    drop(a.height != b.height, CFM_SIZE);
    drop(a.offset != b.offset, CFM_OFFSET);
    drop(a.color != b.color, CFM_COLOR);
    drop(a.charset != b.charset, CFM_CHARSET);
    drop(a.weight != b.weight, CFM_WEIGHT);
    drop(a.spacing != b.spacing, CFM_SPACING);
    drop(a.back != b.back, CFM_BACKCOLOR);
    drop(a.lcid != b.lcid, CFM_LCID);
    drop(a.style != b.style, CFM_STYLE);
    drop(a.kerning != b.kerning, CFM_KERNING);
    drop(a.underlineType != b.underlineType, CFM_UNDERLINETYPE);
    drop(a.animation != b.animation, CFM_ANIMATION);
    drop(a.revAuthor != b.revAuthor, CFM_REVAUTHOR);
    return mask;
}

CharRecord ReadRecord(const QTextCharFormat& q) {
    CharRecord r;
    auto u = [&](int p) { return static_cast<DWORD>(q.property(p).toUInt()); };
    auto i = [&](int p) { return q.property(p).toInt(); };
    r.face = q.property(kFace).toString().toStdWString();
    r.height = i(kHeight);
    r.effects = u(kEffects);
    r.offset = i(kOffset);
    r.color = u(kColor);
    r.charset = static_cast<BYTE>(u(kCharset));
    r.pitch = static_cast<BYTE>(u(kPitch));
    r.weight = static_cast<WORD>(u(kWeight));
    r.spacing = static_cast<SHORT>(i(kSpacing));
    r.back = u(kBack);
    r.lcid = u(kLcid);
    r.style = static_cast<SHORT>(i(kStyle));
    r.kerning = static_cast<WORD>(u(kKerning));
    r.underlineType = static_cast<BYTE>(u(kUnderlineType));
    r.animation = static_cast<BYTE>(u(kAnimation));
    r.revAuthor = static_cast<BYTE>(u(kRevAuthor));
    return r;
}

QTextCharFormat ToQt(const CharRecord& r) {
    QTextCharFormat q;
    q.setProperty(kFace, QString::fromStdWString(r.face));
    q.setProperty(kHeight, static_cast<int>(r.height));
    q.setProperty(kEffects, static_cast<uint>(r.effects));
    q.setProperty(kOffset, static_cast<int>(r.offset));
    q.setProperty(kColor, static_cast<uint>(r.color));
    q.setProperty(kCharset, static_cast<uint>(r.charset));
    q.setProperty(kPitch, static_cast<uint>(r.pitch));
    q.setProperty(kWeight, static_cast<uint>(r.weight));
    q.setProperty(kSpacing, static_cast<int>(r.spacing));
    q.setProperty(kBack, static_cast<uint>(r.back));
    q.setProperty(kLcid, static_cast<uint>(r.lcid));
    q.setProperty(kStyle, static_cast<int>(r.style));
    q.setProperty(kKerning, static_cast<uint>(r.kerning));
    q.setProperty(kUnderlineType, static_cast<uint>(r.underlineType));
    q.setProperty(kAnimation, static_cast<uint>(r.animation));
    q.setProperty(kRevAuthor, static_cast<uint>(r.revAuthor));

    // The look: the face through the font table at 1/15 pixel a twip.
    QFont font(gdi::FamilyOfFace(r.face));
    font.setPixelSize(std::max(1, static_cast<int>((r.height + 7) / 15)));
    font.setHintingPreference(QFont::PreferFullHinting);  // whole-pixel advances, as GDI measures
    const int weight = r.weight ? r.weight : FW_NORMAL;
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    font.setItalic(r.effects & CFE_ITALIC);
    font.setStrikeOut(r.effects & CFE_STRIKEOUT);
    const bool link = r.effects & CFE_LINK;
    font.setUnderline((r.effects & CFE_UNDERLINE) || link);
    if (r.spacing) font.setLetterSpacing(QFont::AbsoluteSpacing, r.spacing / 15.0);
    q.setFont(font, QTextCharFormat::FontPropertiesAll);
    const COLORREF color = (r.effects & CFE_AUTOCOLOR) ? SysColor(COLOR_WINDOWTEXT) : r.color;
    q.setForeground(ToColor(color));
    if (!(r.effects & CFE_AUTOBACKCOLOR)) q.setBackground(ToColor(r.back));
    if (r.effects & CFE_SUPERSCRIPT) q.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (r.effects & CFE_SUBSCRIPT) q.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    else if (r.offset && r.height > 0) q.setBaselineOffset(100.0 * r.offset / r.height);
    return q;
}

ParaRecord ReadPara(const QTextBlockFormat& q) {
    ParaRecord r;
    if (!q.hasProperty(kAlignment)) return r;
    r.startIndent = q.property(kStartIndent).toInt();
    r.rightIndent = q.property(kRightIndent).toInt();
    r.offset = q.property(kParaOffset).toInt();
    r.alignment = static_cast<WORD>(q.property(kAlignment).toUInt());
    r.spaceBefore = q.property(kSpaceBefore).toInt();
    r.spaceAfter = q.property(kSpaceAfter).toInt();
    r.lineSpacing = q.property(kLineSpacing).toInt();
    r.lineSpacingRule = static_cast<BYTE>(q.property(kLineSpacingRule).toUInt());
    return r;
}

ParaRecord ApplyPara(const ParaRecord& base, const PARAFORMAT2& f, bool two) {
    ParaRecord r = base;
    if (f.dwMask & PFM_STARTINDENT) r.startIndent = f.dxStartIndent;
    if (f.dwMask & PFM_OFFSETINDENT) r.startIndent += f.dxStartIndent;
    if (f.dwMask & PFM_RIGHTINDENT) r.rightIndent = f.dxRightIndent;
    if (f.dwMask & PFM_OFFSET) r.offset = f.dxOffset;
    if ((f.dwMask & PFM_ALIGNMENT) && f.wAlignment >= PFA_LEFT && f.wAlignment <= PFA_JUSTIFY) r.alignment = f.wAlignment;
    if (!two) return r;
    if (f.dwMask & PFM_SPACEBEFORE) r.spaceBefore = f.dySpaceBefore;
    if (f.dwMask & PFM_SPACEAFTER) r.spaceAfter = f.dySpaceAfter;
    if ((f.dwMask & PFM_LINESPACING) && f.bLineSpacingRule <= 5) {
        r.lineSpacing = f.dyLineSpacing;
        r.lineSpacingRule = f.bLineSpacingRule;
    }
    return r;
}

void WritePara(const ParaRecord& r, PARAFORMAT2* f, bool two) {
    const UINT size = f->cbSize;
    *f = PARAFORMAT2{};
    f->cbSize = size;
    f->dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT;
    f->dxStartIndent = r.startIndent;
    f->dxRightIndent = r.rightIndent;
    f->dxOffset = r.offset;
    f->wAlignment = r.alignment;
    if (!two) return;
    f->dwMask |= PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING;
    f->dySpaceBefore = r.spaceBefore;
    f->dySpaceAfter = r.spaceAfter;
    f->dyLineSpacing = r.lineSpacing;
    f->bLineSpacingRule = r.lineSpacingRule;
}

void StorePara(const ParaRecord& r, QTextBlockFormat* q) {
    q->setProperty(kStartIndent, static_cast<int>(r.startIndent));
    q->setProperty(kRightIndent, static_cast<int>(r.rightIndent));
    q->setProperty(kParaOffset, static_cast<int>(r.offset));
    q->setProperty(kAlignment, static_cast<uint>(r.alignment));
    q->setProperty(kSpaceBefore, static_cast<int>(r.spaceBefore));
    q->setProperty(kSpaceAfter, static_cast<int>(r.spaceAfter));
    q->setProperty(kLineSpacing, static_cast<int>(r.lineSpacing));
    q->setProperty(kLineSpacingRule, static_cast<uint>(r.lineSpacingRule));
    // The first line starts at the start indent, the others at start + offset.
    q->setLeftMargin((r.startIndent + r.offset) / 15.0);
    q->setTextIndent(-r.offset / 15.0);
    q->setRightMargin(r.rightIndent / 15.0);
    q->setTopMargin(r.spaceBefore / 15.0);
    q->setBottomMargin(r.spaceAfter / 15.0);
    switch (r.alignment) {
    case PFA_RIGHT: q->setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case PFA_CENTER: q->setAlignment(Qt::AlignHCenter); break;
    case PFA_JUSTIFY: q->setAlignment(Qt::AlignJustify); break;
    default: q->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    }
    switch (r.lineSpacingRule) {
    case 1: q->setLineHeight(150, QTextBlockFormat::ProportionalHeight); break;
    case 2: q->setLineHeight(200, QTextBlockFormat::ProportionalHeight); break;
    case 3: q->setLineHeight(r.lineSpacing / 15.0, QTextBlockFormat::MinimumHeight); break;
    case 4: q->setLineHeight(r.lineSpacing / 15.0, QTextBlockFormat::FixedHeight); break;
    case 5: q->setLineHeight(std::max<LONG>(r.lineSpacing, 1) * 100.0 / 20, QTextBlockFormat::ProportionalHeight); break;
    default: q->setLineHeight(100, QTextBlockFormat::ProportionalHeight); break;
    }
}

}  // namespace qwin32::richedit
