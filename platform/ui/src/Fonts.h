// Fonts: the face table, the font engines behind LOGFONTs and their whole-pixel metrics.
#pragma once

#include <QPointF>
#include <QRawFont>
#include <QVector>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "GdiObjects.h"

namespace qwin32::gdi {

// Glyphs of a line grouped by the font that draws them, each at its pen position: one glyph run a font.
struct GlyphGroup {
    QRawFont font;
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
};

// One font file or family at one pixel size. Every advance is the glyph's design advance at the pixel size rounded to
// a whole pixel (plus one for synthesised bold), so a run's width is the sum of its advances. A character that the
// font lacks, or holds without an outline, is drawn from the first other font of the face table or of the installed
// families that has it.
class FontEngine {
public:
    FontEngine(std::string source, QRawFont design, QRawFont raw, int pixelSize, bool syntheticBold);
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    int Height() const { return ascent_ + descent_; }
    int PixelSize() const { return pixelSize_; }
    bool SyntheticBold() const { return syntheticBold_; }
    int AverageWidth() { return Advance(L'x'); }
    int MaxWidth() const { return maxWidth_; }
    QString Family() const { return raw_.familyName(); }
    int Advance(wchar_t c) { return Entry(c).advance; }
    const QRawFont& Raw() const { return raw_; }
    // Adds c's glyph at the position to the group of its font.
    void Place(wchar_t c, QPointF position, std::vector<GlyphGroup>& groups);

private:
    struct CharEntry {
        quint32 glyph = 0;
        int advance = -1;
        uint8_t font = 0;  // 0: this engine's own; else fallbacks_[font - 1]
    };
    struct Fallback {
        std::string source;
        QRawFont raw;
    };
    CharEntry& Entry(wchar_t c);
    uint8_t FallbackIndex(const std::string& source);
    std::string source_;
    QRawFont design_;  // at the units-per-em size: advances in font units
    QRawFont raw_;     // at the pixel size, unhinted: what is drawn
    int pixelSize_;
    bool syntheticBold_;
    int ascent_ = 0, descent_ = 0, maxWidth_ = 0;
    std::vector<std::unique_ptr<CharEntry[]>> pages_;  // BMP characters in pages of 256
    std::unordered_map<wchar_t, CharEntry> others_;
    std::vector<Fallback> fallbacks_;
};

// The engine for a LOGFONT, shared by every font of the same resolution and size.
std::shared_ptr<FontEngine> EngineFor(const LOGFONTW& font);
// The engine of the DC's selected font.
std::shared_ptr<FontEngine> EngineOf(const Dc& dc);
std::shared_ptr<Font> StockFont(int index);
// The Qt font family a face resolves to through the face table (a table file is added to Qt's font database
// once), for stand-ins that lay text out with Qt; UI thread only.
QString FamilyOfFace(const std::wstring& face);

}  // namespace qwin32::gdi
