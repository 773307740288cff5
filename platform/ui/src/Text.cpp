// Text: our own simple layout (whole-pixel advances, no kerning or shaping), so that what is measured is what is
// drawn. DrawTextW's lines, word breaks, ellipses and prefixes; TextOut and ExtTextOut; extents and metrics.
#include <QGlyphRun>

#include <cstring>
#include <cwchar>

#include "Fonts.h"
#include "GdiObjects.h"
#include "winbase.h"

namespace qwin32::gdi {
namespace {

// Measures and draws text by adding up whole-pixel advances, character by character. DrawTextW
// strips prefixes, cuts the text into paragraphs, wraps them with Wrap, shortens lines with
// Ellipsize and passes each Line to DrawLine. ExtTextOutW does no such layout and gives DrawLine
// its own advances. Measurer and the glyph placement share one FontEngine, taken from the device
// context. The functions that look up a device context hold the lock for the whole call, while
// TextOutW and GetTextExtentPoint32W only forward to them.
bool IsCjk(wchar_t c) {
    const auto u = static_cast<uint32_t>(c);
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0x20000 && u <= 0x3FFFF);
}

// Line breaks are not blanks here; DrawTextW has taken them out before Wrap sees the text.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

const std::wstring kEllipsis = L"...";

// Advances of a text laid out from x = 0; with expanded tabs a tab reaches the next stop of eight average widths.
class Measurer {
public:
    Measurer(FontEngine& engine, bool expandTabs) : engine_(engine), expandTabs_(expandTabs) {
        // At least 1, because Advance divides by it and a font could report an average width of 0.
        tabWidth_ = std::max(1, 8 * engine.AverageWidth());
    }
    // x is the distance from the start of the line and matters only for tabs. With stops every 48
    // pixels, a tab at x = 50 advances 46, to 96, and a tab exactly on a stop advances the full
    // 48.
    int Advance(wchar_t c, int x) {
        if (c == L'\t' && expandTabs_) return tabWidth_ - x % tabWidth_;
        return engine_.Advance(c);
    }
    // Has to add from the left, since the width of a tab depends on what stands before it.
    int Width(const std::wstring& s) {
        int x = 0;
        for (wchar_t c : s) x += Advance(c, x);
        return x;
    }
    // extents[i] = width of the first i characters.
    std::vector<int> Extents(const std::wstring& s) {
        std::vector<int> out(s.size() + 1, 0);
        for (size_t i = 0; i < s.size(); ++i) out[i + 1] = out[i] + Advance(s[i], out[i]);
        return out;
    }
    FontEngine& Engine() { return engine_; }

private:
    FontEngine& engine_;
    bool expandTabs_;
    int tabWidth_;
};

// The underline index counts within this line's own text, not within the paragraph or the whole
// string.
struct Line {
    std::wstring text;
    int underline = -1;  // index of the prefixed character in text, or -1
    int width = 0;
};

// Removes "&" prefixes: "&&" is one "&", "&x" underlines x, a final lone "&" is dropped.
std::wstring StripPrefixes(const std::wstring& text, int* underline) {
    std::wstring out;
    *underline = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) break;
        ++i;
        // Taken before the character is appended, so it is the place that character will get. A
        // later prefix replaces an earlier one: "&File &Open" becomes "File Open" with index 5.
        if (text[i] != L'&') *underline = static_cast<int>(out.size());
        out += text[i];
    }
    return out;
}

// Splits a paragraph into lines no wider than maxWidth where it can: after blanks, between two CJK characters, and
// with DT_EDITCONTROL inside a word that is too long alone. Each piece is {start, end} with trailing blanks dropped.
std::vector<std::pair<size_t, size_t>> Wrap(Measurer& m, const std::wstring& p, int maxWidth, bool editControl) {
    // An empty paragraph gives the one piece {0, 0}, so a blank line keeps its height. A line is
    // broken only after its first character, so each round moves on and the loop ends even when
    // maxWidth is zero or negative.
    std::vector<std::pair<size_t, size_t>> pieces;
    size_t i = 0;
    const size_t n = p.size();
    for (;;) {
        int x = 0;
        size_t lastBreak = 0;
        size_t end = n;
        for (size_t j = i; j < n; ++j) {
            const wchar_t c = p[j];
            // The break is placed where the next word starts, which leaves the blanks between two
            // words at the end of the earlier line.
            if (j > i && ((IsBlank(p[j - 1]) && !IsBlank(c)) || (IsCjk(p[j - 1]) && IsCjk(c)))) lastBreak = j;
            const int advance = m.Advance(c, x);
            // Blanks may hang over the edge, as they are trimmed below. With characters 10 wide
            // and a limit of 50, "aa bb cc" overflows at the first c and gives {0, 5} and {6, 8}.
            if (!IsBlank(c) && x + advance > maxWidth && j > i) {
                if (lastBreak > i) {
                    end = lastBreak;
                    break;
                }
                // Without a break to go back to, the word is cut here; without DT_EDITCONTROL it
                // runs past the limit until the next break.
                if (editControl) {
                    end = j;
                    break;
                }
            }
            x += advance;
        }
        size_t visible = end;
        while (visible > i && IsBlank(p[visible - 1])) --visible;
        pieces.emplace_back(i, visible);
        if (end >= n) break;
        i = end;
    }
    return pieces;
}

// Shortens a line that is wider than maxWidth: "..." at the end, or for a path in place of the start of the folder
// part, keeping the last path element.
bool Ellipsize(Measurer& m, Line& line, int maxWidth, UINT format) {
    // Answers whether the line was changed, which DrawTextW needs to know for DT_MODIFYSTRING.
    if (line.width <= maxWidth) return false;
    const int ellipsisWidth = m.Width(kEllipsis);
    std::wstring head = line.text, tail;
    // "C:\long\file.txt" splits into "C:\long" and "\file.txt", and only the first part is
    // shortened. Without a separator the line is cut at its end as usual.
    if (format & DT_PATH_ELLIPSIS) {
        const size_t slash = line.text.find_last_of(L"\\/");
        if (slash != std::wstring::npos) {
            head = line.text.substr(0, slash);
            tail = line.text.substr(slash);
        }
    }
    const int tailWidth = m.Width(tail);
    const std::vector<int> extents = m.Extents(head);
    // Gives up characters from the end of head until the rest fits. At 0 it stops with the dots
    // and the tail, which can still be wider than maxWidth.
    size_t keep = head.size();
    while (keep > 0 && extents[keep] + ellipsisWidth + tailWidth > maxWidth) --keep;
    // A marked character that was cut off, or that lies in the tail, loses its underline, as its
    // index would now point at something else.
    if (line.underline >= static_cast<int>(keep)) line.underline = -1;
    line.text = head.substr(0, keep) + kEllipsis + tail;
    // Measured again as a whole, because a tab has another width once it has moved.
    line.width = m.Width(line.text);
    return true;
}

// Draws one line with its top-left at (x, top) in logical coordinates. clip (logical) limits the drawing when set.
void DrawLine(Dc& dc, FontEngine& engine, Measurer& m, const std::wstring& text, const int* advances, int x, int top,
              int lineHeight, const QRect* clip, bool opaqueBox, int underline, bool prefixOnly, const LOGFONTW* log) {
    // Without a target bitmap this is empty, so the fills below draw nothing.
    QRect deviceClip = dc.Target() ? dc.Target()->Bounds() : QRect();
    // The fills work in device coordinates, so the logical clip is shifted by the offset first.
    if (clip) deviceClip &= clip->translated(dc.Offset());
    std::vector<int> own;
    if (!advances) {
        own.resize(text.size());
        int pos = 0;
        // Passing the running position lets tabs reach their stops exactly as they did when the
        // line was measured.
        for (size_t i = 0; i < text.size(); ++i) pos += own[i] = m.Advance(text[i], pos);
        advances = own.data();
    }
    int width = 0;
    for (size_t i = 0; i < text.size(); ++i) width += advances[i];
    const QPoint o = dc.Offset();
    // Comes before the glyphs, which it would otherwise cover.
    if (opaqueBox) FillDevice(dc, QRect(x + o.x(), top + o.y(), width, lineHeight) & deviceClip, PixelOf(dc.state.bkColor));
    const uint32_t ink = PixelOf(dc.state.textColor);
    const int baseline = top + engine.Ascent();
    // One pixel up to a font size of 39, two from 40 on.
    const int thickness = std::max(1, engine.PixelSize() / 20);

    if (!prefixOnly && engine.Raw().isValid()) {
        std::vector<GlyphGroup> groups;
        int pen = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const wchar_t c = text[i];
            // Blanks, tabs and line breaks only move the pen; no glyph is looked up for them.
            if (c != L'\t' && c != L'\r' && c != L'\n' && !IsBlank(c)) engine.Place(c, QPointF(pen, 0), groups);
            pen += advances[i];
        }
        if (!groups.empty()) {
            if (QPainter* p = Painter(dc)) {
                // The painter's pen, clip and mode are saved and put back, so that they do not
                // carry over into later drawing.
                p->save();
                p->setRenderHint(QPainter::TextAntialiasing, true);
                p->setCompositionMode(QPainter::CompositionMode_SourceOver);
                p->setPen(QColor::fromRgb(ink));
                // The painter takes logical coordinates, so the clip and x go in without the
                // offset that the fills add.
                if (clip) p->setClipRect(*clip, Qt::IntersectClip);
                for (const GlyphGroup& group : groups) {
                    if (group.glyphs.isEmpty()) continue;
                    QGlyphRun run;
                    run.setRawFont(group.font);
                    run.setGlyphIndexes(group.glyphs);
                    run.setPositions(group.positions);
                    p->drawGlyphRun(QPointF(x, baseline), run);
                    // A font without a bold face of its own gets its weight from a second copy,
                    // one pixel to the right. The advances do not change.
                    if (engine.SyntheticBold()) p->drawGlyphRun(QPointF(x + 1, baseline), run);
                }
                p->restore();
            }
        }
        if (log && log->lfUnderline)
            FillDevice(dc, QRect(x + o.x(), baseline + o.y() + 1, width, thickness) & deviceClip, ink);
        // Struck through at three tenths of the ascent above the baseline: 6 pixels up for an
        // ascent of 20.
        if (log && log->lfStrikeOut)
            FillDevice(dc, QRect(x + o.x(), baseline + o.y() - engine.Ascent() * 3 / 10, width, thickness) & deviceClip, ink);
    }
    // Outside the glyph block, so that DT_PREFIXONLY, which draws no text, still gets this line.
    if (underline >= 0 && underline < static_cast<int>(text.size())) {
        int start = 0;
        for (int i = 0; i < underline; ++i) start += advances[i];
        FillDevice(dc, QRect(x + start + o.x(), baseline + o.y() + 1, advances[underline], 1) & deviceClip, ink);
    }
}

}  // namespace
}  // namespace qwin32::gdi

using namespace qwin32::gdi;

int DrawTextW(HDC handle, LPCWSTR text, int count, LPRECT rect, UINT format) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    // A null text is accepted only with a count of 0, which lays out one empty line.
    if (!dc || !rect || (!text && count != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative count means that the text ends in a null.
    const size_t length = count < 0 ? std::wcslen(text) : static_cast<size_t>(count);
    const std::wstring original(text ? text : L"", length);
    auto engine = EngineOf(*dc);
    Measurer m(*engine, (format & DT_EXPANDTABS) != 0);
    int underline = -1;
    std::wstring shown = (format & DT_NOPREFIX) ? original : StripPrefixes(original, &underline);
    if (format & DT_SINGLELINE) {
        // Line breaks do not break a single line and take no room in it.
        std::wstring kept;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == L'\r' || shown[i] == L'\n') {
                // Each break removed before the marked character moves it one place to the left:
                // in "a", LF, "b" with b marked, the index goes from 2 to 1.
                if (underline > static_cast<int>(kept.size())) --underline;
                continue;
            }
            kept += shown[i];
        }
        shown = std::move(kept);
    }
    if (format & DT_HIDEPREFIX) underline = -1;

    const int maxWidth = rect->right - rect->left;
    std::vector<Line> lines;
    // Paragraphs end at CR, LF or CR LF, except on a single line.
    size_t start = 0;
    // Runs at least once, so empty text still counts as one line high.
    while (true) {
        size_t end = (format & DT_SINGLELINE) ? shown.size() : shown.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = shown.size();
        const std::wstring paragraph = shown.substr(start, end - start);
        std::vector<std::pair<size_t, size_t>> pieces;
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
            pieces = Wrap(m, paragraph, maxWidth, (format & DT_EDITCONTROL) != 0);
        else
            pieces.emplace_back(0, paragraph.size());
        for (const auto& [from, to] : pieces) {
            Line line;
            line.text = paragraph.substr(from, to - from);
            // underline counts within the whole shown text; taking off the paragraph's and the
            // piece's start makes it an index into this line. A result outside the line means that
            // the mark belongs to another one.
            const int at = underline - static_cast<int>(start + from);
            if (at >= 0 && at < static_cast<int>(line.text.size())) line.underline = at;
            line.width = m.Width(line.text);
            lines.push_back(std::move(line));
        }
        if (end >= shown.size()) break;
        // CR LF is stepped over as one break, so that it does not produce an empty line in
        // between.
        start = end + ((shown[end] == L'\r' && end + 1 < shown.size() && shown[end + 1] == L'\n') ? 2 : 1);
    }

    bool shortened = false;
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
        for (Line& line : lines) shortened = Ellipsize(m, line, maxWidth, format) || shortened;
    if ((format & DT_MODIFYSTRING) && shortened && count != 0 && !(format & DT_CALCRECT)) {
        // The caller's buffer holds the text and four more characters; the terminator is one of them.
        std::wstring modified;
        // Lines are joined with CR LF, so places where the text was only wrapped become real
        // breaks in the caller's string.
        for (size_t i = 0; i < lines.size(); ++i) modified += (i ? L"\r\n" : L"") + lines[i].text;
        const size_t room = length + 4;
        // For a text of 5 characters room is 9, which leaves at most 8 for the text and one for
        // the null.
        const size_t n = std::min(modified.size(), room - 1);
        std::wmemcpy(const_cast<LPWSTR>(text), modified.data(), n);
        const_cast<LPWSTR>(text)[n] = 0;
    }

    const int lineHeight = engine->Height() + 0;
    const int total = lineHeight * static_cast<int>(lines.size());
    // Only measures: the right and bottom edges are moved to fit the text, after any shortening,
    // and nothing is drawn.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : lines) widest = std::max(widest, line.width);
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }

    int top = rect->top;
    if (format & DT_SINGLELINE) {
        // A line of 13 in a rectangle of 20 starts (20 - 13) / 2 = 3 pixels down. When both flags
        // are set, centring wins.
        if (format & DT_VCENTER) top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM) top = rect->bottom - lineHeight;
    }
    // QRect's corners are inclusive while a RECT's right and bottom are not, hence the
    // subtractions.
    const QRect clip(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
    const bool noClip = (format & DT_NOCLIP) != 0;
    for (const Line& line : lines) {
        // With DT_EDITCONTROL a line that would show only in part at the bottom is left out,
        // except the first.
        if ((format & DT_EDITCONTROL) && !noClip && top + lineHeight > rect->bottom && top != rect->top) break;
        int x = rect->left;
        if (format & DT_CENTER) x = rect->left + (maxWidth - line.width) / 2;
        else if (format & DT_RIGHT) x = rect->right - line.width;
        DrawLine(*dc, *engine, m, line.text, nullptr, x, top, lineHeight, noClip ? nullptr : &clip,
                 dc->state.bkMode == OPAQUE && !(format & DT_PREFIXONLY), line.underline,
                 (format & DT_PREFIXONLY) != 0, &dc->state.font->log);
        top += lineHeight;
    }
    // The height then counts from the top of the rectangle to the bottom of the line: in the
    // example above, 3 + 13 = 16.
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return top - rect->top;
    return total;
}

BOOL GetTextExtentExPointW(HDC handle, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT extents, LPSIZE size) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc || count < 0 || (!text && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto engine = EngineOf(*dc);
    int width = 0;
    int fitting = 0;
    for (int i = 0; i < count; ++i) {
        width += engine->Advance(text[i]);
        // Counts only an unbroken run from the start: once a character does not fit, fitting stays
        // behind i and no later one is added.
        if (width <= maxExtent && fitting == i) fitting = i + 1;
        // With fit given, only extents within the limit are written; without it the limit does not
        // apply and all are.
        if (extents && (!fit || width <= maxExtent)) extents[i] = width;
    }
    if (fit) *fit = fitting;
    // The size covers the whole text, whatever the limit.
    if (size) *size = SIZE{width, engine->Height()};
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    // The limit of 0 has no effect, because neither fit nor extents is asked for.
    return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL ExtTextOutW(HDC handle, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    // The upper bound on count, about 16.7 million, keeps the copies below to a sensible size.
    if (!dc || (!text && count > 0) || count > (1u << 24)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto engine = EngineOf(*dc);
    Measurer m(*engine, false);
    const std::wstring s(text ? text : L"", count);
    std::vector<int> advances(count);
    int width = 0;
    // The caller's own spacing replaces the font's advances, and the alignment, the background and
    // the lines below follow it.
    for (UINT i = 0; i < count; ++i) width += advances[i] = dx ? dx[i] : engine->Advance(s[i]);
    const UINT align = dc->state.textAlign;
    // The device context's current position then replaces the x and y passed in.
    if (align & TA_UPDATECP) {
        x = dc->state.position.x();
        y = dc->state.position.y();
    }
    int left = x;
    // TA_CENTER contains the bit of TA_RIGHT, so it is compared as a whole and first. TA_BASELINE
    // and TA_BOTTOM below are related in the same way.
    if ((align & TA_CENTER) == TA_CENTER) left = x - width / 2;
    else if (align & TA_RIGHT) left = x - width;
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE) top = y - engine->Ascent();
    else if (align & TA_BOTTOM) top = y - engine->Height();
    QRect clip;
    if (rect) clip = QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
    // Fills the whole rectangle, not just the part behind the text, and has to come before the
    // text.
    if ((options & ETO_OPAQUE) && rect) FillDevice(*dc, clip.translated(dc->Offset()), PixelOf(dc->state.bkColor));
    const bool opaqueBox = !(options & ETO_OPAQUE) && dc->state.bkMode == OPAQUE;
    DrawLine(*dc, *engine, m, s, advances.data(), left, top, engine->Height(), (options & ETO_CLIPPED) && rect ? &clip : nullptr,
             opaqueBox, -1, false, &dc->state.font->log);
    // Text aligned to the left moves the position on by its width, text aligned to the right moves
    // it back, and centred text leaves it where it was.
    if (align & TA_UPDATECP) {
        if ((align & TA_CENTER) == TA_CENTER) {
        } else if (align & TA_RIGHT) {
            dc->state.position.rx() -= width;
        } else {
            dc->state.position.rx() += width;
        }
    }
    return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    // Has to come before the cast, which would turn -1 into a huge count.
    if (count < 0) return FALSE;
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL GetTextMetricsW(HDC handle, LPTEXTMETRICW metrics) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc || !metrics) return FALSE;
    auto engine = EngineOf(*dc);
    const LOGFONTW& log = dc->state.font->log;
    TEXTMETRICW& tm = *metrics;
    tm = TEXTMETRICW{};
    tm.tmHeight = engine->Height();
    tm.tmAscent = engine->Ascent();
    tm.tmDescent = engine->Descent();
    // The part of the line height beyond the font size: height 16 at 13 pixels gives 3.
    tm.tmInternalLeading = std::max(0, engine->Height() - engine->PixelSize());
    tm.tmExternalLeading = 0;
    tm.tmAveCharWidth = engine->AverageWidth();
    tm.tmMaxCharWidth = engine->MaxWidth();
    tm.tmWeight = log.lfWeight ? log.lfWeight : FW_NORMAL;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFD;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    // These styles repeat what the selected font asked for; they are not read from the face in
    // use.
    tm.tmItalic = log.lfItalic;
    tm.tmUnderlined = log.lfUnderline;
    tm.tmStruckOut = log.lfStrikeOut;
    // TMPF_VECTOR | TMPF_TRUETYPE; the low bit set means variable pitch.
    tm.tmPitchAndFamily = static_cast<BYTE>(0x06 | ((log.lfPitchAndFamily & 3) == FIXED_PITCH ? 0 : 1));
    tm.tmCharSet = log.lfCharSet;
    return TRUE;
}

int GetTextFaceW(HDC handle, int count, LPWSTR face) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    if (!dc) return 0;
    const LOGFONTW& log = dc->state.font->log;
    // The search is bounded, because a name that fills the array may have no null.
    const size_t length = wcsnlen(log.lfFaceName, LF_FACESIZE);
    // Without a buffer the answer is the size needed, null included: 6 for "Arial".
    if (!face) return static_cast<int>(length + 1);
    if (count <= 0) return 0;
    // Cuts the name to fit: with a count of 4, "Arial" is copied as "Ari" and the answer is 4.
    const size_t n = std::min(length, static_cast<size_t>(count - 1));
    std::wmemcpy(face, log.lfFaceName, n);
    face[n] = 0;
    return static_cast<int>(n + 1);
}
