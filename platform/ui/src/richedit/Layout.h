// The rich edit control's text layout: paragraphs are laid out (shaped and broken into lines) only when something
// needs them (drawing, a hit test, a position or line query); until then each counts with a height estimated from
// its length and font, refined when it is laid out. So a large paste or text set at once costs the text's storage
// and the lines shown, not the shaping of every paragraph. Lines sit where Qt's own document layout puts them
// (paragraph margins collapsing, indents, alignment, line heights, inline objects). UI thread of its document only.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace qwin32::richedit {

class EditorLayout final : public QAbstractTextDocumentLayout {
public:
    explicit EditorLayout(QTextDocument* doc);

    // The block's layout, laid out and placed at the block's current top (its position() and lines hold).
    QTextLayout* Ensure(const QTextBlock& block) const;
    // Lays out the blocks up to and including the numbered one (-1: all), so that heights above it are exact.
    void EnsureThrough(int block) const;
    // At most this many blocks are not laid out.
    int Pending() const { return std::max(0, static_cast<int>(entries_.size()) - firstInexact_); }
    // Whether the block's height is its laid-out one rather than an estimate.
    bool Exact(int block) const;
    // Changes whenever a block's lines or place may have changed (an edit, a width, a block laid out).
    unsigned Generation() const { return generation_; }
    // Numbers each laying out of a block anew: the block's lines are the same while its number is (0: not laid out).
    unsigned long long LayoutNumber(int block) const;
    // Content height: exact for the blocks laid out, estimated for the others.
    double Height() const;
    // The block that holds a document y (the first or last one outside), laid out.
    QTextBlock BlockAt(double y) const;
    // Lays out the blocks that reach into [top, bottom) (the view), so that positions in it are exact.
    void EnsureSpan(double top, double bottom) const;
    // Lays out the last blocks until they fill the height, so that the end of the text shows exactly there.
    void EnsureTail(double height) const;
    // The view's top: the block at y stays where it is shown when blocks above it are laid out (their estimated
    // heights refined); TakeShift answers the whole pixels it moved down by since (the rest kept for later).
    void SetAnchor(double y);
    int TakeShift();
    // The document y from which the text may look different since the last call (everything above it is drawn as
    // it was), or -1 when nothing changed.
    double TakeChangedTop();

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void resizeInlineObject(QTextInlineObject item, int position, const QTextFormat& format) override;

private:
    struct Entry {
        double gap = 0;     // space above the block's first line (collapsed paragraph margins)
        double lines = 0;   // its lines' height
        double width = 0;   // widest line with the block's margins (laid-out blocks)
        bool exact = false;
        unsigned long long laidOut = 0;  // the laying out that made its lines
    };
    struct Metrics {
        double line = 0, narrow = 0, wide = 0;
    };
    double Right() const;  // the line box's right edge (huge without wrapping)
    struct Para {
        double gap = 0, width = 0;  // width 0: no wrapping
        QTextBlockFormat format;
    };
    const Metrics& MetricsOf(const QTextBlock& block) const;
    // From the paragraph's length at the line height and average advance given.
    Entry Estimate(const QTextBlock& block, double line, double advance) const;
    void LayOut(const QTextBlock& block, int number) const;
    // Ensure; a block whose lines Qt dropped is laid out again only when redoDropped.
    QTextLayout* Place(const QTextBlock& block, bool redoDropped) const;
    // tops_[i] is where block i's gap starts; valid for i <= validTops_.
    void EnsureTops(int through) const;
    double Top(int block) const;
    void Changed(int block) const { validTops_ = std::min(validTops_, block); }

    mutable std::vector<Entry> entries_;
    mutable std::vector<double> tops_;
    mutable int validTops_ = 0;
    mutable int firstInexact_ = 0;  // every block before it is laid out
    mutable unsigned generation_ = 0;  // counts changes of heights
    mutable unsigned long long layouts_ = 0;  // counts blocks laid out
    mutable double spanTop_ = -1, spanBottom_ = -1;
    mutable unsigned spanGeneration_ = 0;
    int anchor_ = 0;                // block number
    mutable double shift_ = 0;
    int changedBlock_ = -1;         // the first block changed since TakeChangedTop
    mutable std::unordered_map<int, Metrics> metrics_;  // by character format index
    mutable std::unordered_map<int, Para> paras_;  // by block format index, for the current width
};

}  // namespace qwin32::richedit
