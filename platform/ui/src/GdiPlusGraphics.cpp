// GDI+ drawing: Graphics over a bitmap or a DC, fonts, string formats and text layout.
#include <QGlyphRun>
#include <QPainterPath>
#include <QPainter>

#include <cmath>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "Fonts.h"
#include "GdiObjects.h"
#include "ImageAttributes.h"
#include "ImageCodec.h"
#include "gdiplus.h"

using namespace Gdiplus;
using namespace qwin32::gdi;

// A Graphics targets either a DC or an image, depending on its constructor, and the other pointer
// stays null. Neither is owned here. The modes are plain stored values: nothing reaches a painter
// until Paint reads them at the start of a drawing call.
struct Graphics::Native {
    HDC dc = nullptr;
    Image* image = nullptr;
    SmoothingMode smoothing = SmoothingModeDefault;
    InterpolationMode interpolation = InterpolationModeDefault;
    TextRenderingHint textHint = TextRenderingHintSystemDefault;
    CompositingMode compositing = CompositingModeSourceOver;
};

namespace {

// fromRgba keeps the alpha byte, which QColor's plain QRgb constructor would drop: 0x80FF0000
// becomes red at about half opacity, not solid red.
QColor ColorOfArgb(ARGB argb) { return QColor::fromRgba(argb); }

// The painter for one drawing call, set up with the Graphics' modes; the GDI lock is held throughout, since a DC's
// painter belongs to the GDI stand-in.
class Paint {
public:
    // Leaves painter_ null when the DC is no longer found, has no painter, or the image is
    // missing, empty or locked. Callers must test the object before using it, and they report
    // WrongState when it is false.
    explicit Paint(const Graphics::Native& g) : lock_(Lock()) {
        if (g.dc) {
            auto dc = FindDc(g.dc);
            painter_ = dc ? qwin32::gdi::Painter(*dc) : nullptr;
            // The DC keeps this painter between calls, so its state is saved here and restored in
            // the destructor. Otherwise the pens, clips and hints set by one call would leak into
            // later GDI drawing.
            if (painter_) painter_->save();
            dcPainter_ = true;
        } else if (g.image && g.image->GetNative() && !g.image->GetNative()->Empty() && !g.image->GetNative()->locked) {
            // An image has no lasting painter, so one is built inside this object and ends with
            // it. No save is needed, as its state dies with it.
            own_.emplace(&g.image->GetNative()->Frame());
            painter_ = &*own_;
        }
        if (!painter_) return;
        // Two modes turn antialiasing on; the default and the remaining modes draw hard edges.
        painter_->setRenderHint(QPainter::Antialiasing,
                                g.smoothing == SmoothingModeAntiAlias || g.smoothing == SmoothingModeHighQuality);
        // Everything but nearest neighbour, the default included, gets Qt's smooth scaling.
        painter_->setRenderHint(QPainter::SmoothPixmapTransform, g.interpolation != InterpolationModeNearestNeighbor);
        painter_->setRenderHint(QPainter::TextAntialiasing, true);
        // Source copy writes colour and alpha over what is there, while source over blends by
        // alpha.
        painter_->setCompositionMode(g.compositing == CompositingModeSourceCopy ? QPainter::CompositionMode_Source
                                                                               : QPainter::CompositionMode_SourceOver);
    }
    ~Paint() {
        if (painter_ && dcPainter_) painter_->restore();
    }
    QPainter* operator->() { return painter_; }
    explicit operator bool() const { return painter_ != nullptr; }
    QPainter& Get() { return *painter_; }

private:
    // Declared first so that it is taken before the DC lookup and released last, after own_ has
    // finished painting. Moving it below the painters would let them end outside the lock.
    Guard lock_;
    QPainter* painter_ = nullptr;
    // painter_ may point into this member, so a Paint must stay where it was built; the lock guard
    // already makes it impossible to copy.
    std::optional<QPainter> own_;
    bool dcPainter_ = false;
};

// ---- text layout
struct TextLine {
    // width is the sum of the advances of text. Whoever changes text must recompute it, because
    // alignment, underlines and the measured box rely on it.
    std::wstring text;
    int width = 0;
};

// Adds single-character advances, with no kerning between pairs. DrawString steps its pen by the
// same advances, so measured and drawn text agree.
int Width(FontEngine& engine, const std::wstring& s) {
    int w = 0;
    for (wchar_t c : s) w += engine.Advance(c);
    return w;
}

const std::wstring kEllipsis = L"...";

// Shortens a line to maxWidth by the trimming: characters or words cut at the end, "..." at the end, or "..." in the
// middle (EllipsisPath) keeping as much of both ends as fits.
void Trim(FontEngine& engine, TextLine& line, int maxWidth, StringTrimming trimming, bool forceEllipsis) {
    // A line that fits is left alone unless forceEllipsis is set. LayOut sets it for the last line
    // kept when lines below were dropped, so that the dots show there is more text.
    if (trimming == StringTrimmingNone || (line.width <= maxWidth && !forceEllipsis)) return;
    const bool ellipsis = trimming == StringTrimmingEllipsisCharacter || trimming == StringTrimmingEllipsisWord ||
                          trimming == StringTrimmingEllipsisPath;
    // The dots are paid for first. In a layout narrower than the dots this goes negative: with a
    // width of 10 and dots of 12 it is -2, and the line shrinks to the dots, which then stick out.
    const int room = maxWidth - (ellipsis ? Width(engine, kEllipsis) : 0);
    // This refers to the text being replaced. Both branches build the new string completely before
    // assigning it, so s must not be read after that.
    const std::wstring& s = line.text;
    if (trimming == StringTrimmingEllipsisPath) {
        // head and tail count the characters kept at each end. With "abcdef" at 10 pixels each and
        // room for 30, the loop takes a, f, b and stops, giving "ab...f". It ends at the first
        // character that does not fit, even if the next one from the other end would.
        size_t head = 0, tail = 0;
        int used = 0;
        // Alternately keep a character from the start and from the end while they fit.
        for (bool front = true; head + tail < s.size(); front = !front) {
            const wchar_t c = front ? s[head] : s[s.size() - 1 - tail];
            const int w = engine.Advance(c);
            if (used + w > room) break;
            used += w;
            (front ? head : tail) += 1;
        }
        line.text = s.substr(0, head) + kEllipsis + s.substr(s.size() - tail);
    } else {
        // keep becomes the length of the longest prefix that fits the room.
        size_t keep = 0;
        int used = 0;
        while (keep < s.size() && used + engine.Advance(s[keep]) <= std::max(0, room)) used += engine.Advance(s[keep++]);
        if ((trimming == StringTrimmingWord || trimming == StringTrimmingEllipsisWord) && keep < s.size()) {
            // The search includes the character at keep itself, so a cut that falls exactly at the
            // end of a word keeps that word. For "one two six" at 10 pixels each, room 70 gives
            // "one two" and room 60 gives "one". Without a blank after the first character, the
            // cut stays between characters.
            const size_t blank = s.find_last_of(L" \t", keep);
            if (blank != std::wstring::npos && blank > 0) keep = blank;
        }
        line.text = s.substr(0, keep) + (ellipsis ? kEllipsis : L"");
    }
    // The text has changed, so its width is measured again, dots included, before LayOut aligns
    // the line.
    line.width = Width(engine, line.text);
}

// Lines of the text for a layout width (0: no limit), wrapped at blanks (long words at characters) unless noWrap.
std::vector<TextLine> Lines(FontEngine& engine, const std::wstring& text, int maxWidth, bool noWrap) {
    std::vector<TextLine> lines;
    size_t start = 0;
    // The comparison includes the end of the text, so empty text still gives one empty line and
    // "a\n" gives two.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring paragraph = text.substr(start, end - start);
        // Drops the carriage return of a CR LF pair, so that it is neither measured nor drawn.
        if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.pop_back();
        if (noWrap || maxWidth <= 0) {
            lines.push_back({paragraph, Width(engine, paragraph)});
        } else {
            size_t i = 0;
            // The body runs at least once, so an empty paragraph still yields a line and keeps its
            // height.
            do {
                // fit runs to the first character that overflows, and lastBlank remembers the
                // latest space passed on the way.
                size_t fit = i, lastBlank = std::wstring::npos;
                int used = 0;
                while (fit < paragraph.size() && used + engine.Advance(paragraph[fit]) <= maxWidth) {
                    if (paragraph[fit] == L' ') lastBlank = fit;
                    used += engine.Advance(paragraph[fit++]);
                }
                // next is where the following line starts. It differs from fit when the blank at
                // the break is swallowed.
                size_t next = fit;
                if (fit < paragraph.size()) {
                    // Breaks at the last space inside the line. "aaa bb cc" at 10 pixels each in a
                    // width of 50 overflows at index 5 with lastBlank 3, so the lines are "aaa"
                    // and "bb cc". A space at the very start of the line does not count, since
                    // breaking there would give an empty piece.
                    if (lastBlank != std::wstring::npos && lastBlank > i) {
                        fit = lastBlank;
                        next = lastBlank + 1;
                    } else if (fit == i) {
                        // This also keeps the loop moving: without it i would stay put and the
                        // loop would never end.
                        next = fit = i + 1;  // one character wider than the layout still takes a line
                    }
                }
                std::wstring piece = paragraph.substr(i, fit - i);
                lines.push_back({piece, Width(engine, piece)});
                i = next;
            } while (i < paragraph.size());
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

// lines and origins run in parallel, one origin for each line, in the coordinates of the layout
// rectangle.
struct Layout {
    std::vector<TextLine> lines;
    std::vector<QPoint> origins;  // top-left of each line
    QRect box;
    // Counted before trimming, from the lines kept. Line ends and the blanks swallowed at wraps
    // are left out: "aaa bb cc" split into "aaa" and "bb cc" counts 8, not 9.
    int fitted = 0;
};

// Shared by DrawString and MeasureString, so both agree on where text goes. The order matters:
// wrap to the width, drop lines beyond the height, count characters, trim, and only then align,
// because alignment needs the final widths and line count. A width or height of zero or less means
// no limit in that direction.
Layout LayOut(FontEngine& engine, const std::wstring& text, const RectF& rect, const StringFormat* format) {
    static const StringFormat plain;
    const StringFormat& f = format ? *format : plain;
    const int flags = f.GetFormatFlags();
    // Rounded down, so a fraction of a pixel never lets another character in: 99.7 counts as 99.
    const int width = static_cast<int>(std::floor(rect.Width));
    const int height = static_cast<int>(std::floor(rect.Height));
    // At least 1, because the line count below divides by it.
    const int lineHeight = std::max(1, engine.Height());
    Layout out;
    out.lines = Lines(engine, text, width, flags & StringFormatFlagsNoWrap);
    bool cut = false;
    if (height > 0) {
        // Whole lines only with LineLimit or trimming; otherwise a partly visible last line stays.
        const bool whole = (flags & StringFormatFlagsLineLimit) || f.GetTrimming() != StringTrimmingNone;
        // For a height of 50 and lines of 20, whole lines give 2, while rounding up gives 3 with
        // the last one partly visible.
        size_t keep = static_cast<size_t>(whole ? height / lineHeight : (height + lineHeight - 1) / lineHeight);
        // Only LineLimit may leave no line at all. In a height of 10 with lines of 20, it keeps
        // none; trimming alone still keeps the first line.
        keep = std::max<size_t>(keep, whole && (flags & StringFormatFlagsLineLimit) ? 0 : 1);
        if (out.lines.size() > keep) {
            out.lines.resize(keep);
            cut = true;
        }
    }
    // Must come before trimming, which removes characters and adds dots that are not in the
    // caller's text.
    for (TextLine& line : out.lines) out.fitted += static_cast<int>(line.text.size());
    // Without a width there is nothing to trim to, so dropped lines leave no dots in that case.
    if (width > 0)
        for (size_t i = 0; i < out.lines.size(); ++i)
            Trim(engine, out.lines[i], width, f.GetTrimming(), cut && i + 1 == out.lines.size());
    // Height of the lines actually kept. Two lines of 20 centred in 100 start 30 below the top.
    // Without a height, rect.Y itself is the line to centre on or end at, so the block moves up by
    // half or all of its height.
    const int total = static_cast<int>(out.lines.size()) * lineHeight;
    int top = static_cast<int>(std::lround(rect.Y));
    if (f.GetLineAlignment() == StringAlignmentCenter)
        top += height > 0 ? (height - total) / 2 : -total / 2;
    else if (f.GetLineAlignment() == StringAlignmentFar)
        top += height > 0 ? height - total : -total;
    const int left = static_cast<int>(std::lround(rect.X));
    for (size_t i = 0; i < out.lines.size(); ++i) {
        int x = left;
        // The width after trimming. Centred text wider than the layout gets a negative shift and
        // overhangs on both sides.
        const int w = out.lines[i].width;
        if (f.GetAlignment() == StringAlignmentCenter)
            x += width > 0 ? (width - w) / 2 : -w / 2;
        else if (f.GetAlignment() == StringAlignmentFar)
            x += width > 0 ? width - w : -w;
        const QPoint origin(x, top + static_cast<int>(i) * lineHeight);
        out.origins.push_back(origin);
        // The box starts as a null rectangle, which Qt's union ignores, so it does not stretch to
        // (0, 0). An empty line has no width but still adds its height.
        out.box |= QRect(origin, QSize(std::max(w, 0), lineHeight));
    }
    return out;
}

// A negative length means the string ends at its zero. Otherwise exactly length characters are
// read, so the caller's buffer must hold that many.
std::wstring TextOf(const WCHAR* string, INT length) {
    if (!string) return {};
    return length < 0 ? std::wstring(string) : std::wstring(string, static_cast<size_t>(length));
}

}  // namespace

// ---- fonts
FontFamily::FontFamily(const WCHAR* name, const FontCollection*) {
    // wcsncpy writes no terminator when the name is too long, so the last cell is left for the
    // closing zero.
    if (name) std::wcsncpy(name_, name, LF_FACESIZE - 1);
}

// The caller's buffer must hold LF_FACESIZE characters even for a short name, because wcsncpy pads
// the rest with zeros.
Status FontFamily::GetFamilyName(LPWSTR name, LANGID) const {
    if (!name) return InvalidParameter;
    std::wcsncpy(name, name_, LF_FACESIZE);
    return Ok;
}

// Size, style and unit are recorded even when the font is refused, but log_ is not filled in then.
// Callers have to check the status before using it.
void Gdiplus::Font::Make(const WCHAR* face, REAL emSize, INT style, Unit unit) {
    size_ = emSize;
    style_ = style;
    unit_ = unit;
    // Written as a negated comparison so that NaN is refused too. The upper limit applies to the
    // size as given, before the unit is converted.
    if (!face || !*face || !(emSize > 0) || emSize > 4096) {
        status_ = InvalidParameter;
        return;
    }
    // Converted at a fixed 96 pixels per inch, whatever the device: 12 points become 16 pixels and
    // 25.4 millimetres become 96. Pixel and the units not listed pass through unchanged.
    REAL pixels = emSize;
    switch (unit) {
        case UnitPoint: pixels = emSize * 96.0f / 72.0f; break;
        case UnitInch: pixels = emSize * 96.0f; break;
        case UnitDocument: pixels = emSize * 96.0f / 300.0f; break;
        case UnitMillimeter: pixels = emSize * 96.0f / 25.4f; break;
        default: break;
    }
    // A negative height asks GDI for that em height rather than a cell height, so 12 points give
    // -16. The minimum of 1 matters because 0 would ask for a default size.
    log_.lfHeight = -std::max(1L, std::lround(pixels));
    log_.lfWeight = (style & FontStyleBold) ? FW_BOLD : FW_NORMAL;
    log_.lfItalic = (style & FontStyleItalic) ? 1 : 0;
    log_.lfUnderline = (style & FontStyleUnderline) ? 1 : 0;
    log_.lfStrikeOut = (style & FontStyleStrikeout) ? 1 : 0;
    log_.lfCharSet = DEFAULT_CHARSET;
    std::wcsncpy(log_.lfFaceName, face, LF_FACESIZE - 1);
}

Gdiplus::Font::Font(const WCHAR* familyName, REAL emSize, INT style, Unit unit, const FontCollection*) {
    Make(familyName, emSize, style, unit);
}

Gdiplus::Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit) {
    WCHAR name[LF_FACESIZE] = {};
    // A null family leaves the name empty, which Make then refuses.
    if (family) family->GetFamilyName(name);
    Make(name, emSize, style, unit);
}

Gdiplus::Font::Font(HDC, const LOGFONTW* logfont) {
    if (!logfont) {
        status_ = InvalidParameter;
        return;
    }
    log_ = *logfont;
    unit_ = UnitPixel;
    // The size is the magnitude of the height, so -16 and 16 both give 16. log_ keeps the sign,
    // which tells em height from cell height.
    size_ = static_cast<REAL>(log_.lfHeight < 0 ? -log_.lfHeight : log_.lfHeight);
    // Weights from FW_SEMIBOLD up report as bold, while log_ keeps the exact weight for drawing.
    style_ = (log_.lfWeight >= FW_SEMIBOLD ? FontStyleBold : 0) | (log_.lfItalic ? FontStyleItalic : 0) |
             (log_.lfUnderline ? FontStyleUnderline : 0) | (log_.lfStrikeOut ? FontStyleStrikeout : 0);
}

Gdiplus::Font::Font(HDC dc, HFONT font) {
    LOGFONTW log{};
    // GetObjectW returns the number of bytes written. Anything but a full LOGFONTW means the
    // handle is not a usable font.
    if (!font || GetObjectW(font, sizeof log, &log) != sizeof log) {
        status_ = InvalidParameter;
        return;
    }
    *this = Gdiplus::Font(dc, &log);
}

Status Gdiplus::Font::GetLogFontW(const Graphics*, LOGFONTW* logfont) const {
    if (!logfont || status_ != Ok) return InvalidParameter;
    *logfont = log_;
    return Ok;
}

// One shared instance that lives until the program ends; callers must not delete it.
const StringFormat* StringFormat::GenericDefault() {
    static const StringFormat format;
    return &format;
}

const StringFormat* StringFormat::GenericTypographic() {
    // Built by a lambda because the format is const once stored, while the trimming has to be set
    // first. In this code its flags mean that LayOut drops partly visible lines and DrawString
    // does not clip.
    static const StringFormat format = [] {
        StringFormat f(StringFormatFlagsNoClip | StringFormatFlagsLineLimit | StringFormatFlagsNoFitBlackBox);
        f.SetTrimming(StringTrimmingNone);
        return f;
    }();
    return &format;
}

// ---- Graphics
Graphics::Graphics(HDC dc) : native_(new Native) {
    native_->dc = dc;
    Guard lock(Lock());
    // The object is still created, with the failure left in its status. Paint looks the DC up
    // again on each call, because the handle may be gone by then.
    if (!FindDc(dc)) SetStatus(InvalidParameter);
}

Graphics::Graphics(Image* image) : native_(new Native) {
    // Only the pointer is kept, so the image must outlive this Graphics.
    native_->image = image;
    if (!image || !image->GetNative() || !image->GetNative()->isBitmap || image->GetNative()->Empty())
        SetStatus(InvalidParameter);
}

Graphics::~Graphics() { delete native_; }
// The caller owns the result. It is returned even for a bad DC, so the status has to be read to
// find out.
Graphics* Graphics::FromHDC(HDC dc) { return new Graphics(dc); }
Graphics* Graphics::FromImage(Image* image) { return new Graphics(image); }

Status Graphics::SetStatus(Status status) const {
    // Success does not overwrite an earlier failure, so an error survives later good calls until
    // GetLastStatus collects it.
    if (status != Ok) lastResult_ = status;
    return status;
}

// Reading clears the stored error: a second call in a row returns Ok.
Status Graphics::GetLastStatus() const {
    const Status s = lastResult_;
    lastResult_ = Ok;
    return s;
}

Status Graphics::Clear(const Color& color) {
    Paint p(*native_);
    if (!p) return SetStatus(WrongState);
    p->save();
    // Replaces the pixels outright. With blending, clearing to a transparent colour would change
    // nothing.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    // A DC's painter carries the DC's origin, which would shift the rectangle off the surface. The
    // painter's clip still limits what is cleared.
    p->resetTransform();
    p->fillRect(QRect(0, 0, p->device()->width(), p->device()->height()), ColorOfArgb(color.GetValue()));
    p->restore();
    return Ok;
}

// The other DrawImage overloads end here. The source is measured in pixels, and world units are
// taken as pixels.
Status Graphics::DrawImage(Image* image, const RectF& dest, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight,
                           Unit srcUnit, const ImageAttributes* attributes, DrawImageAbort, void*) {
    if (!image || !image->GetNative() || image->GetNative()->Empty() || (srcUnit != UnitPixel && srcUnit != UnitWorld))
        return SetStatus(InvalidParameter);
    Image::Native& source = *image->GetNative();
    // Checked here for the source; Paint makes the same check for the target.
    if (source.locked) return SetStatus(WrongState);
    const QRectF from(srcx, srcy, srcwidth, srcheight);
    const QRectF to(dest.X, dest.Y, dest.Width, dest.Height);
    // Zero or negative sizes draw nothing and count as success.
    if (from.isEmpty() || to.isEmpty()) return Ok;
    Paint p(*native_);
    if (!p) return SetStatus(WrongState);
    const bool changes = attributes && attributes->GetNative()->Changes();
    // A picture drawn onto itself, or changed on the way, is drawn from a copy.
    if (changes || image == native_->image) {
        // Copies the whole pixels that cover the source area. A source starting at 10.5 and 4 wide
        // copies columns 10 to 14, and the drawing then starts 0.5 into the copy, so the fraction
        // is not lost.
        QImage copy = source.Frame().copy(from.toAlignedRect());
        // Applied to the copy, so the caller's image keeps its own colours.
        if (changes) attributes->GetNative()->Apply(copy);
        p->drawImage(to, copy, QRectF(from.x() - from.toAlignedRect().x(), from.y() - from.toAlignedRect().y(),
                                      from.width(), from.height()));
    } else {
        p->drawImage(to, source.Frame(), from);
    }
    return Ok;
}

Status Graphics::DrawImage(Image* image, const Rect& dest, INT srcx, INT srcy, INT srcwidth, INT srcheight,
                           Unit srcUnit, const ImageAttributes* attributes, DrawImageAbort abort, void* data) {
    return DrawImage(image, RectF(dest.X, dest.Y, dest.Width, dest.Height), static_cast<REAL>(srcx),
                     static_cast<REAL>(srcy), static_cast<REAL>(srcwidth), static_cast<REAL>(srcheight), srcUnit,
                     attributes, abort, data);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) {
    if (!image) return SetStatus(InvalidParameter);
    // The source is the whole image, stretched to the given size.
    return DrawImage(image, RectF(x, y, width, height), 0, 0, static_cast<REAL>(image->GetWidth()),
                     static_cast<REAL>(image->GetHeight()), UnitPixel);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
    if (!image) return SetStatus(InvalidParameter);
    // Drawn at its size in pixels, with no scaling for the image's resolution.
    return DrawImage(image, x, y, static_cast<REAL>(image->GetWidth()), static_cast<REAL>(image->GetHeight()));
}

// The casts select the REAL overload; without them this function would call itself for ever. The
// same holds for the other INT versions that cast.
Status Graphics::DrawImage(Image* image, INT x, INT y) { return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y)); }
Status Graphics::DrawImage(Image* image, const Point& point) { return DrawImage(image, point.X, point.Y); }
Status Graphics::DrawImage(Image* image, const PointF& point) { return DrawImage(image, point.X, point.Y); }
Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height) {
    return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}
Status Graphics::DrawImage(Image* image, const Rect& rect) { return DrawImage(image, rect.X, rect.Y, rect.Width, rect.Height); }
Status Graphics::DrawImage(Image* image, const RectF& rect) { return DrawImage(image, rect.X, rect.Y, rect.Width, rect.Height); }

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
    if (!brush) return SetStatus(InvalidParameter);
    Paint p(*native_);
    if (!p) return SetStatus(WrongState);
    // fillRect uses no pen, so no outline needs switching off. The brush counts as the single
    // colour PaintColor returns.
    p->fillRect(QRectF(x, y, width, height), ColorOfArgb(brush->PaintColor()));
    return Ok;
}
Status Graphics::FillRectangle(const Brush* brush, const RectF& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height) {
    return FillRectangle(brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}
Status Graphics::FillRectangle(const Brush* brush, const Rect& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }

namespace {
QPen PenOf(const Gdiplus::Pen& pen) {
    QPen out(ColorOfArgb([&] {
        Color c;
        pen.GetColor(&c);
        return c.GetValue();
    }()));
    // Qt draws a pen of width 0 as one pixel under any transform, so widths below 1 come out as
    // one pixel too: 0.5 and 1 become 0, while 2.5 stays 2.5.
    out.setWidthF(std::max<REAL>(pen.GetWidth(), 1.0f) == 1.0f ? 0.0 : pen.GetWidth());  // width 1: one pixel
    out.setJoinStyle(Qt::MiterJoin);
    // A flat cap would leave the end point of a line uncovered; a square one reaches half the
    // width past it.
    out.setCapStyle(Qt::SquareCap);
    return out;
}
}  // namespace

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
    if (!pen) return SetStatus(InvalidParameter);
    Paint p(*native_);
    if (!p) return SetStatus(WrongState);
    p->setPen(PenOf(*pen));
    // drawRect also fills with the painter's current brush, so it is switched off to leave the
    // inside untouched.
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRectF(x, y, width, height));
    return Ok;
}
Status Graphics::DrawRectangle(const Pen* pen, const RectF& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height) {
    return DrawRectangle(pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}
Status Graphics::DrawRectangle(const Pen* pen, const Rect& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    if (!pen) return SetStatus(InvalidParameter);
    Paint p(*native_);
    if (!p) return SetStatus(WrongState);
    p->setPen(PenOf(*pen));
    p->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    return Ok;
}
Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
    return DrawLine(pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
    if (!brush) return SetStatus(InvalidParameter);
    Paint p(*native_);
    if (!p) return SetStatus(WrongState);
    // Without this the shape would be outlined with whatever pen the painter holds.
    p->setPen(Qt::NoPen);
    p->setBrush(ColorOfArgb(brush->PaintColor()));
    p->drawEllipse(QRectF(x, y, width, height));
    return Ok;
}
Status Graphics::FillEllipse(const Brush* brush, const RectF& r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
Status Graphics::FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height) {
    return FillEllipse(brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}

// ---- paths and polygons
struct GraphicsPath::Native {
    QPainterPath path;
    // AddLine and AddArc set it and CloseFigure clears it. It decides whether the next piece is
    // connected to the last point or starts apart from it.
    bool figureOpen = false;  // the next line or arc joins the current figure
};

namespace {
// Any mode other than winding is treated as alternate.
Qt::FillRule RuleOf(FillMode mode) { return mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill; }
}  // namespace

GraphicsPath::GraphicsPath(FillMode fillMode) : native_(new Native) { native_->path.setFillRule(RuleOf(fillMode)); }
GraphicsPath::~GraphicsPath() { delete native_; }

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
    // An open figure is joined to the new line by a straight piece. Adding (0,0)-(10,0) and then
    // (10,10)-(0,10) also creates the side from (10,0) to (10,10).
    if (native_->figureOpen) native_->path.lineTo(x1, y1);
    else native_->path.moveTo(x1, y1);
    native_->path.lineTo(x2, y2);
    native_->figureOpen = true;
    return Ok;
}
Status GraphicsPath::AddLine(INT x1, INT y1, INT x2, INT y2) {
    return AddLine(static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}
Status GraphicsPath::AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }

Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
    // The negated tests refuse NaN as well as zero and negative sizes, and the path is left
    // unchanged.
    if (!(width > 0) || !(height > 0)) return InvalidParameter;
    // Qt counts angles counter-clockwise.
    const QRectF box(x, y, width, height);
    // Both angles are negated because GDI+ counts clockwise: start 0 and sweep 90 run from the
    // right edge down to the bottom. Moving to the start first keeps a new figure apart, since
    // arcTo draws a line from the current point to the start of the arc.
    if (!native_->figureOpen) native_->path.arcMoveTo(box, -startAngle);
    native_->path.arcTo(box, -startAngle, -sweepAngle);
    native_->figureOpen = true;
    return Ok;
}
Status GraphicsPath::AddArc(INT x, INT y, INT width, INT height, REAL startAngle, REAL sweepAngle) {
    return AddArc(static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height),
                  startAngle, sweepAngle);
}
Status GraphicsPath::AddArc(const RectF& r, REAL startAngle, REAL sweepAngle) {
    return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
}

Status GraphicsPath::CloseFigure() {
    // Draws back to the start of the figure. With no open figure this does nothing and still
    // reports Ok.
    if (native_->figureOpen) native_->path.closeSubpath();
    native_->figureOpen = false;
    return Ok;
}

FillMode GraphicsPath::GetFillMode() const {
    return native_->path.fillRule() == Qt::WindingFill ? FillModeWinding : FillModeAlternate;
}
Status GraphicsPath::SetFillMode(FillMode fillMode) {
    native_->path.setFillRule(RuleOf(fillMode));
    return Ok;
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
    if (!brush || !path) return SetStatus(InvalidParameter);
    Paint p(*native_);
    if (!p) return SetStatus(WrongState);
    // The path carries its own fill rule, so none is passed here, unlike for a polygon.
    p->fillPath(path->GetNative()->path, ColorOfArgb(brush->PaintColor()));
    return Ok;
}

Status Graphics::FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode fillMode) {
    // A count of 0 is accepted and draws nothing.
    if (!brush || !points || count < 0) return SetStatus(InvalidParameter);
    QPolygonF polygon;
    polygon.reserve(count);
    for (INT i = 0; i < count; ++i) polygon << QPointF(points[i].X, points[i].Y);
    Paint p(*native_);
    if (!p) return SetStatus(WrongState);
    p->setPen(Qt::NoPen);
    p->setBrush(ColorOfArgb(brush->PaintColor()));
    p->drawPolygon(polygon, RuleOf(fillMode));
    return Ok;
}
Status Graphics::FillPolygon(const Brush* brush, const Point* points, INT count, FillMode fillMode) {
    // Checked here because the points are read before the other overload can look at them; the
    // brush is left for that overload to check.
    if (!points || count < 0) return SetStatus(InvalidParameter);
    std::vector<PointF> real;
    real.reserve(static_cast<size_t>(count));
    for (INT i = 0; i < count; ++i) real.emplace_back(static_cast<REAL>(points[i].X), static_cast<REAL>(points[i].Y));
    return FillPolygon(brush, real.data(), count, fillMode);
}

Status Graphics::DrawEllipse(const Pen* pen, INT x, INT y, INT width, INT height) {
    if (!pen) return SetStatus(InvalidParameter);
    Paint p(*native_);
    if (!p) return SetStatus(WrongState);
    p->setPen(PenOf(*pen));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(QRectF(x, y, width, height));
    return Ok;
}

Status Graphics::DrawString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                            const StringFormat* format, const Brush* brush) {
    if (!string || !font || !brush || font->GetLastStatus() != Ok) return SetStatus(InvalidParameter);
    // Comes before the engine lookup because it takes the GDI lock, which the font engine and the
    // layout need for the whole call.
    Paint p(*native_);
    if (!p) return SetStatus(WrongState);
    auto engine = EngineFor(font->LogFont());
    if (!engine) return SetStatus(FontFamilyNotFound);
    const Layout layout = LayOut(*engine, TextOf(string, length), layoutRect, format);
    // The overloads that take a point pass an empty rectangle, and clipping to that would hide all
    // the text.
    const bool clip = !(format && (format->GetFormatFlags() & StringFormatFlagsNoClip)) && !layoutRect.IsEmptyArea();
    // Intersecting keeps the DC's own clip in force. Paint's destructor brings the earlier clip
    // back.
    if (clip) p->setClipRect(QRectF(layoutRect.X, layoutRect.Y, layoutRect.Width, layoutRect.Height), Qt::IntersectClip);
    const QColor ink = ColorOfArgb(brush->PaintColor());
    // Glyph runs take their colour from the pen, not from the brush.
    p->setPen(ink);
    const LOGFONTW& log = font->LogFont();
    // A twentieth of the pixel size, at least one pixel: 16 gives 1 and 40 gives 2.
    const int thickness = std::max(1, engine->PixelSize() / 20);
    const bool singleBit = native_->textHint == TextRenderingHintSingleBitPerPixel ||
                           native_->textHint == TextRenderingHintSingleBitPerPixelGridFit;
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        const std::wstring& text = layout.lines[i].text;
        const QPoint origin = layout.origins[i];
        // Layout origins are the tops of lines, while glyphs are placed on the baseline.
        const int baseline = origin.y() + engine->Ascent();
        // Without a valid raw font no glyphs are drawn, but underline and strikeout still are.
        if (engine->Raw().isValid()) {
            // Glyph indexes mean something only within their own font, so glyphs are collected in
            // groups that each carry the raw font to draw them with.
            std::vector<GlyphGroup> groups;
            int pen = 0;
            for (wchar_t c : text) {
                // Blanks have nothing to draw, but they still move the pen below.
                if (c != L' ' && c != L'\t') engine->Place(c, QPointF(pen, 0), groups);
                pen += engine->Advance(c);
            }
            if (singleBit) p->setRenderHint(QPainter::Antialiasing, false);
            for (const GlyphGroup& group : groups) {
                if (group.glyphs.isEmpty()) continue;
                if (singleBit) {
                    // Glyph outlines filled without antialiasing: every pixel is ink or not.
                    QPainterPath outline;
                    for (qsizetype g = 0; g < group.glyphs.size(); ++g) {
                        QPainterPath glyph = group.font.pathForGlyph(group.glyphs[g]);
                        glyph.translate(origin.x() + group.positions[g].x(), baseline);
                        outline.addPath(glyph);
                        if (engine->SyntheticBold()) outline.addPath(glyph.translated(1, 0));
                    }
                    p->fillPath(outline, ink);
                } else {
                    QGlyphRun run;
                    run.setRawFont(group.font);
                    run.setGlyphIndexes(group.glyphs);
                    run.setPositions(group.positions);
                    p->drawGlyphRun(QPointF(origin.x(), baseline), run);
                    // Bold is imitated by drawing the run again one pixel to the right, which
                    // thickens upright strokes. The advances are not changed for it here.
                    if (engine->SyntheticBold()) p->drawGlyphRun(QPointF(origin.x() + 1, baseline), run);
                }
            }
        }
        // The bar covers the line's width after trimming, dots included, and starts one pixel
        // below the baseline.
        if (log.lfUnderline) p->fillRect(QRect(origin.x(), baseline + 1, layout.lines[i].width, thickness), ink);
        // The strike line sits three tenths of the ascent above the baseline: 6 pixels for an
        // ascent of 20.
        if (log.lfStrikeOut)
            p->fillRect(QRect(origin.x(), baseline - engine->Ascent() * 3 / 10, layout.lines[i].width, thickness), ink);
    }
    return Ok;
}

Status Graphics::DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush) {
    // The empty rectangle turns off wrapping, the height limit and clipping. The origin is then
    // the point the text is aligned to, so centred text spreads to both sides of it.
    return DrawString(string, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

Status Graphics::DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin, const Brush* brush) {
    return DrawString(string, length, font, origin, nullptr, brush);
}

Status Graphics::MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                               const StringFormat* format, RectF* box, INT* fitted, INT* lines) const {
    if (!string || !font || !box || font->GetLastStatus() != Ok) return SetStatus(InvalidParameter);
    // Nothing is painted, so there is no Paint to hold the lock and it is taken directly.
    // Measuring therefore works even when the target cannot be drawn on.
    Guard lock(Lock());
    auto engine = EngineFor(font->LogFont());
    if (!engine) return SetStatus(FontFamilyNotFound);
    const Layout layout = LayOut(*engine, TextOf(string, length), layoutRect, format);
    *box = RectF(static_cast<REAL>(layout.box.x()), static_cast<REAL>(layout.box.y()),
                 static_cast<REAL>(layout.box.width()), static_cast<REAL>(layout.box.height()));
    // This and the line count are optional, and either pointer may be null.
    if (fitted) *fitted = layout.fitted;
    if (lines) *lines = static_cast<INT>(layout.lines.size());
    return Ok;
}

Status Graphics::MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* box) const {
    return MeasureString(string, length, font, RectF(origin.X, origin.Y, 0, 0), format, box);
}

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
    // Only stored; Paint applies it from the next drawing call on. The interpolation and
    // compositing modes work the same way.
    native_->smoothing = mode;
    return Ok;
}
SmoothingMode Graphics::GetSmoothingMode() const { return native_->smoothing; }
Status Graphics::SetInterpolationMode(InterpolationMode mode) {
    native_->interpolation = mode;
    return Ok;
}
InterpolationMode Graphics::GetInterpolationMode() const { return native_->interpolation; }
Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
    // Read by DrawString alone, which tells the two single-bit hints from the rest; the remaining
    // values draw alike.
    native_->textHint = hint;
    return Ok;
}
TextRenderingHint Graphics::GetTextRenderingHint() const { return native_->textHint; }
Status Graphics::SetCompositingMode(CompositingMode mode) {
    native_->compositing = mode;
    return Ok;
}
CompositingMode Graphics::GetCompositingMode() const { return native_->compositing; }
// Accepted so that callers see success. Neither this value nor the pixel offset mode is stored,
// and drawing does not depend on them.
Status Graphics::SetCompositingQuality(CompositingQuality) { return Ok; }
Status Graphics::SetPixelOffsetMode(PixelOffsetMode) { return Ok; }
