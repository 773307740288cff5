/*
 * Translates between Windows character and paragraph records and Qt's text formats. ToQt and
 * StorePara work out the Qt look from a record and also pack its raw values into the format;
 * ReadRecord and ReadPara take those raw values back, never the look, so rounding to pixels loses
 * nothing. Apply and ApplyPara merge the fields a caller's mask selects into a record, while Write
 * and WritePara fill a caller's structure from one. The order of the packed values is a contract
 * between each writer and its reader. ToQt keeps a small cache per thread.
 */
#include "Formats.h"

#include <QColor>
#include <QFont>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "../Fonts.h"

namespace qwin32::richedit {
namespace {

// Where the Windows values live inside Qt's formats: the face, and the other values packed into one property, so
// that a format carries few properties (Qt looks its properties up one by one on every layout pass).
enum Property : int {
    kFace = QTextFormat::UserProperty + 0x510,
    kCharValues,
    kParaValues,
};

// The numeric values of a record as 32-bit fields in one byte array.
template <size_t N> QByteArray Pack(const std::array<int32_t, N>& values) {
    // QByteArray copies the bytes here, so the temporary array may go. They are in the machine's
    // own byte order, which suits formats living in memory.
    return QByteArray(reinterpret_cast<const char*>(values.data()), static_cast<qsizetype>(N * sizeof(int32_t)));
}
// The inverse of Pack. A property that is missing or has another size gives all zeros, so a caller
// that needs other defaults must test for the property first, as ReadPara does.
template <size_t N> std::array<int32_t, N> Unpack(const QTextFormat& format, int property) {
    std::array<int32_t, N> values{};
    const QByteArray bytes = format.property(property).toByteArray();
    if (bytes.size() == static_cast<qsizetype>(N * sizeof(int32_t))) std::memcpy(values.data(), bytes.constData(), N * sizeof(int32_t));
    return values;
}

// The effect bits sit at the positions of their mask bits.
constexpr DWORD kEffectBits = 0x00037FFF | CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
// Limits a short record twice: which mask bits it may carry, and, together with kEffectBits, which
// effects Write reports.
constexpr DWORD kShortMask = CFM_ALL;

COLORREF SysColor(int index) { return GetSysColor(index); }
QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

DWORD FullMask(bool two) { return two ? static_cast<DWORD>(CFM_ALL2) : kShortMask; }

// Each kind is known by a fixed size as well as by this build's sizeof, so either is accepted.
int CharFormatKind(UINT cbSize) {
    if (cbSize == 92 || cbSize == sizeof(CHARFORMATW)) return 1;
    if (cbSize == 116 || cbSize == sizeof(CHARFORMAT2W)) return 2;
    return 0;
}

// Fields outside the mask keep the base's values. With two false, nothing beyond the short
// structure is read, as the caller's record may end there.
CharRecord Apply(const CharRecord& base, const CHARFORMAT2W& f, bool two) {
    CharRecord r = base;
    const DWORD mask = f.dwMask & FullMask(two);
    const DWORD effects = mask & kEffectBits;
    // Clears the masked effects, then copies them from the caller: bold and italic (3) with only
    // the bold bit masked and dwEffects 0 gives (3 & ~1) | 0 = 2, italic alone.
    r.effects = (r.effects & ~effects) | (f.dwEffects & effects);
    if (mask & CFM_SIZE) r.height = f.yHeight;
    if (mask & CFM_OFFSET) r.offset = f.yOffset;
    // CFE_AUTOCOLOR is the same bit as CFM_COLOR, so the line for the effects has already switched
    // the automatic colour on or off. The background colour works the same way.
    if (mask & CFM_COLOR) r.color = f.crTextColor;
    if (mask & CFM_CHARSET) r.charset = f.bCharSet;
    if (mask & CFM_FACE) {
        // The search stops at the array's end, so a name without a terminator is cut there and not
        // read past.
        r.face.assign(f.szFaceName, std::find(f.szFaceName, f.szFaceName + LF_FACESIZE, L'\0'));
        r.pitch = f.bPitchAndFamily;
    }
    // Keeps the weight in step with the bold effect; an explicit weight below replaces it.
    if (mask & CFM_BOLD) r.weight = (f.dwEffects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
    if (!two) return r;
    if (mask & CFM_WEIGHT) {
        r.weight = f.wWeight;
        // A weight given alone decides the bold effect: 700 sets it, 600 clears it. If the caller
        // masks bold as well, the effect stays as the caller set it.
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

// Fills in every field the structure has, whatever the mask; the mask only tells the reader which
// of them to rely on.
void Write(const CharRecord& r, DWORD mask, CHARFORMAT2W* f, bool two) {
    // Saved first, because clearing the structure wipes it.
    const UINT size = f->cbSize;
    // A short record is cleared only to the size of CHARFORMATW, since the caller's memory may end
    // there.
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
    // At most 31 characters of the face fit, leaving the last place for the terminator.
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

// Starts with every bit and takes away those whose fields differ.
DWORD Agreement(const CharRecord& a, const CharRecord& b) {
    DWORD mask = CFM_ALL2;
    // Effects and their mask bits share positions, so the exclusive or is itself the set to drop:
    // bold against bold and italic gives 1 ^ 3 = 2, which removes the italic bit and leaves bold.
    mask &= ~((a.effects ^ b.effects) & kEffectBits);
    auto drop = [&](bool differs, DWORD bits) {
        if (differs) mask &= ~bits;
    };
    // Face and pitch fall together because Apply sets both under CFM_FACE.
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

// The indexes must follow the order in which ToQt packs. A format without packed values gives
// zeros in place of the struct's defaults, so its weight is 0, which ToQt shows as normal.
CharRecord ReadRecord(const QTextCharFormat& q) {
    CharRecord r;
    r.face = q.property(kFace).toString().toStdWString();
    const auto v = Unpack<15>(q, kCharValues);
    r.height = v[0];
    r.effects = static_cast<DWORD>(v[1]);
    r.offset = v[2];
    r.color = static_cast<COLORREF>(v[3]);
    r.charset = static_cast<BYTE>(v[4]);
    r.pitch = static_cast<BYTE>(v[5]);
    r.weight = static_cast<WORD>(v[6]);
    r.spacing = static_cast<SHORT>(v[7]);
    r.back = static_cast<COLORREF>(v[8]);
    r.lcid = static_cast<LCID>(v[9]);
    r.style = static_cast<SHORT>(v[10]);
    r.kerning = static_cast<WORD>(v[11]);
    r.underlineType = static_cast<BYTE>(v[12]);
    r.animation = static_cast<BYTE>(v[13]);
    r.revAuthor = static_cast<BYTE>(v[14]);
    return r;
}

// Builds the look from the record and stores the record beside it. An equal record returns a kept
// format, which is cheap to copy because Qt shares its data.
QTextCharFormat ToQt(const CharRecord& r) {
    struct Made {
        CharRecord record;
        COLORREF text;
        QString family;
        QTextCharFormat format;
    };
    // A few recent ones: a chat message alternates between its sender line's format and its body's.
    thread_local std::array<std::optional<Made>, 4> made;
    // The slot to overwrite next, going round the four; being per thread, it and the cache need no
    // lock.
    thread_local size_t next = 0;
    // The system colour and the font table can change between calls.
    const COLORREF text = SysColor(COLOR_WINDOWTEXT);
    // Colour and family are looked up on every call and compared with the kept ones, so a format
    // made under an older colour or font table no longer matches.
    const QString family = gdi::FamilyOfFace(r.face);
    for (const auto& m : made)
        if (m && m->text == text && m->family == family && m->record == r) return m->format;
    QTextCharFormat q;
    // The look: the face through the font table at 1/15 pixel a twip.
    QFont font(family);
    // Adding 7 rounds to the nearest pixel: 220 twips give 227 / 15 = 15. The lower bound of 1
    // covers a height of zero, which Qt would not accept as a pixel size.
    font.setPixelSize(std::max(1, static_cast<int>((r.height + 7) / 15)));
    font.setHintingPreference(QFont::PreferFullHinting);  // whole-pixel advances, as GDI measures
    const int weight = r.weight ? r.weight : FW_NORMAL;
    // Qt takes weights from 1 to 1000, so others are brought into that range.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    font.setItalic(r.effects & CFE_ITALIC);
    font.setStrikeOut(r.effects & CFE_STRIKEOUT);
    const bool link = r.effects & CFE_LINK;
    // A link is underlined even when its underline effect is off; the stored effects stay as they
    // were set.
    font.setUnderline((r.effects & CFE_UNDERLINE) || link);
    if (r.spacing) font.setLetterSpacing(QFont::AbsoluteSpacing, r.spacing / 15.0);
    q.setFont(font, QTextCharFormat::FontPropertiesAll);
    // The automatic colour is resolved now for the look, while the packed values keep the flag and
    // the record's own colour.
    const COLORREF color = (r.effects & CFE_AUTOCOLOR) ? text : r.color;
    q.setForeground(ToColor(color));
    // An automatic background is left unset, so whatever lies behind the text shows through.
    if (!(r.effects & CFE_AUTOBACKCOLOR)) q.setBackground(ToColor(r.back));
    // Superscript wins over subscript, and either wins over a free offset. Qt takes the offset as
    // a percentage of the height: 60 twips at a height of 200 give 30. The height test avoids
    // dividing by zero.
    if (r.effects & CFE_SUPERSCRIPT) q.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (r.effects & CFE_SUBSCRIPT) q.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    else if (r.offset && r.height > 0) q.setBaselineOffset(100.0 * r.offset / r.height);
    // The Windows values last: Qt reads the look's properties far more often.
    q.setProperty(kFace, QString::fromStdWString(r.face));
    // ReadRecord reads these by position, so a field added or moved here must change there too,
    // along with the count of 15.
    q.setProperty(kCharValues, Pack(std::array<int32_t, 15>{
        r.height, static_cast<int32_t>(r.effects), r.offset, static_cast<int32_t>(r.color), r.charset, r.pitch,
        r.weight, r.spacing, static_cast<int32_t>(r.back), static_cast<int32_t>(r.lcid), r.style, r.kerning,
        r.underlineType, r.animation, r.revAuthor}));
    made[next] = Made{r, text, family, q};
    next = (next + 1) % made.size();
    return q;
}

ParaRecord ReadPara(const QTextBlockFormat& q) {
    ParaRecord r;
    // Without this test Unpack's zeros would replace the defaults, and the alignment would be 0
    // and not PFA_LEFT.
    if (!q.hasProperty(kParaValues)) return r;
    const auto v = Unpack<8>(q, kParaValues);
    r.startIndent = v[0];
    r.rightIndent = v[1];
    r.offset = v[2];
    r.alignment = static_cast<WORD>(v[3]);
    r.spaceBefore = v[4];
    r.spaceAfter = v[5];
    r.lineSpacing = v[6];
    r.lineSpacingRule = static_cast<BYTE>(v[7]);
    return r;
}

ParaRecord ApplyPara(const ParaRecord& base, const PARAFORMAT2& f, bool two) {
    ParaRecord r = base;
    if (f.dwMask & PFM_STARTINDENT) r.startIndent = f.dxStartIndent;
    // This indent is relative: a start of 300 with a value of 200 becomes 500.
    if (f.dwMask & PFM_OFFSETINDENT) r.startIndent += f.dxStartIndent;
    if (f.dwMask & PFM_RIGHTINDENT) r.rightIndent = f.dxRightIndent;
    if (f.dwMask & PFM_OFFSET) r.offset = f.dxOffset;
    // An alignment outside left to justify is ignored, and the old one stays.
    if ((f.dwMask & PFM_ALIGNMENT) && f.wAlignment >= PFA_LEFT && f.wAlignment <= PFA_JUSTIFY) r.alignment = f.wAlignment;
    if (!two) return r;
    if (f.dwMask & PFM_SPACEBEFORE) r.spaceBefore = f.dySpaceBefore;
    if (f.dwMask & PFM_SPACEAFTER) r.spaceAfter = f.dySpaceAfter;
    // Rules above 5 have no case in StorePara; such a request is dropped together with its
    // spacing, so that the two always belong to each other.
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
    // Only fields the record holds are marked as valid; numbering and tabs are not among them, so
    // their bits stay off.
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
    // The first line starts at the start indent, the others at start + offset. What equals Qt's default (a zero
    // length, left alignment in the left-to-right paragraphs, single spacing) is left unset, since Qt looks each
    // property up in a list on every layout pass.
    auto length = [&](int property, double value) {
        // The format may carry values from an earlier record, so a zero must clear the property
        // and not merely skip it.
        if (value != 0) q->setProperty(property, value);
        else q->clearProperty(property);
    };
    // With a start of 300 and an offset of 150, the margin is 30 pixels and the text indent -10:
    // the first line begins at 20, the others at 30.
    length(QTextFormat::BlockLeftMargin, (r.startIndent + r.offset) / 15.0);
    length(QTextFormat::TextIndent, -r.offset / 15.0);
    length(QTextFormat::BlockRightMargin, r.rightIndent / 15.0);
    length(QTextFormat::BlockTopMargin, r.spaceBefore / 15.0);
    length(QTextFormat::BlockBottomMargin, r.spaceAfter / 15.0);
    switch (r.alignment) {
    // AlignAbsolute keeps this on the right side in right-to-left paragraphs too, where Qt would
    // otherwise mirror it.
    case PFA_RIGHT: q->setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case PFA_CENTER: q->setAlignment(Qt::AlignHCenter); break;
    case PFA_JUSTIFY: q->setAlignment(Qt::AlignJustify); break;
    default: q->clearProperty(QTextFormat::BlockAlignment); break;
    }
    switch (r.lineSpacingRule) {
    case 1: q->setLineHeight(150, QTextBlockFormat::ProportionalHeight); break;
    case 2: q->setLineHeight(200, QTextBlockFormat::ProportionalHeight); break;
    case 3: q->setLineHeight(r.lineSpacing / 15.0, QTextBlockFormat::MinimumHeight); break;
    case 4: q->setLineHeight(r.lineSpacing / 15.0, QTextBlockFormat::FixedHeight); break;
    // Here the spacing counts twentieths of a line: 20 gives 100 percent, 30 gives 150. The
    // minimum of 1 keeps lines from having no height or a negative one.
    case 5: q->setLineHeight(std::max<LONG>(r.lineSpacing, 1) * 100.0 / 20, QTextBlockFormat::ProportionalHeight); break;
    default:
        q->clearProperty(QTextFormat::LineHeight);
        q->clearProperty(QTextFormat::LineHeightType);
        break;
    }
    // Holds the record as given, in the order ReadPara reads it, so values the look has rounded or
    // ignored still come back.
    q->setProperty(kParaValues, Pack(std::array<int32_t, 8>{r.startIndent, r.rightIndent, r.offset, r.alignment,
                                                            r.spaceBefore, r.spaceAfter, r.lineSpacing,
                                                            r.lineSpacingRule}));
}

}  // namespace qwin32::richedit
