#include "Layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace qwin32::richedit {
namespace {

// Qt's layout counts in 64ths of a pixel, cutting the rest off.
double Fix(double v) { return std::trunc(v * 64) / 64; }
long long Fixed(double v) { return static_cast<long long>(v * 64); }

Qt::Alignment Visual(Qt::LayoutDirection direction, Qt::Alignment alignment) {
    if (!(alignment & Qt::AlignHorizontal_Mask)) alignment |= Qt::AlignLeft;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft) alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

}  // namespace

EditorLayout::EditorLayout(QTextDocument* doc) : QAbstractTextDocumentLayout(doc), tops_(1, 0.0) {}

double EditorLayout::Right() const { return Fix(std::max(0.0, document()->pageSize().width())); }

void EditorLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    QTextDocument* doc = document();
    const int count = doc->blockCount();
    const int delta = count - static_cast<int>(entries_.size());
    QTextBlock first = doc->findBlock(from);
    if (!first.isValid()) first = doc->lastBlock();
    // The block after the change too: a change that ends at a paragraph's end may have made it.
    QTextBlock last = doc->findBlock(from + charsAdded);
    if (!last.isValid()) last = doc->lastBlock();
    int a = first.blockNumber();
    const int b = std::max(a, last.blockNumber());
    if (a == 0 && b == count - 1) {  // the whole text: the default font or the width may have changed
        metrics_.clear();
        paras_.clear();
    }
    // Text that starts with a paragraph break at the end of a laid-out paragraph (a message appended) leaves that
    // paragraph's text, format and lines as they were: only the paragraphs after it are new.
    const int kept = a + 1;
    if (charsRemoved == 0 && charsAdded > 0 && b > a && first.length() > 1 &&
        from == first.position() + first.length() - 1 && a < static_cast<int>(entries_.size()) &&
        entries_[static_cast<size_t>(a)].exact && first.layout()->lineCount() > 0) {
        a = kept;
        first = first.next();
        from += 1;
    }
    // Blocks before a are as they were; those after b are the old ones after b - delta.
    const int oldLast = std::clamp(b - delta, a - 1, static_cast<int>(entries_.size()) - 1);
    std::vector<Entry> fresh;
    fresh.reserve(static_cast<size_t>(b - a + 1));
    // The changed text's first character and format stand for all of it (a look each would cost what a large
    // change saves).
    const Metrics& m = MetricsOf(first);
    const QChar sample = doc->characterAt(std::min(from, doc->characterCount() - 1));
    const double advance = sample.unicode() >= 0x1100 && !sample.isSpace() ? m.wide : m.narrow;
    for (QTextBlock k = first; k.isValid() && static_cast<int>(fresh.size()) < b - a + 1; k = k.next()) {
        k.clearLayout();
        fresh.push_back(Estimate(k, m.line, advance));
    }
    // An anchor among the replaced blocks moves to the first of them.
    if (anchor_ > oldLast) anchor_ += delta;
    else if (anchor_ >= a) anchor_ = a;
    entries_.erase(entries_.begin() + a, entries_.begin() + (oldLast + 1));
    entries_.insert(entries_.begin() + a, fresh.begin(), fresh.end());
    // The next block's gap follows this one's bottom margin.
    if (b + 1 < static_cast<int>(entries_.size())) entries_[static_cast<size_t>(b) + 1].exact = false;
    tops_.resize(entries_.size() + 1);
    Changed(a);
    firstInexact_ = std::min(firstInexact_, a);
    changedBlock_ = changedBlock_ < 0 ? a : std::min(changedBlock_, a);
    ++generation_;
}

double EditorLayout::TakeChangedTop() {
    if (changedBlock_ < 0) return -1;
    // A block's top depends only on the blocks above it, which the change left as they were.
    const double top = Top(std::min(changedBlock_, static_cast<int>(entries_.size())));
    changedBlock_ = -1;
    return top;
}

const EditorLayout::Metrics& EditorLayout::MetricsOf(const QTextBlock& block) const {
    const int index = block.charFormatIndex();
    auto it = metrics_.find(index);
    if (it == metrics_.end()) {
        const QFontMetricsF fm(block.charFormat().font());
        Metrics m;
        m.line = std::ceil(fm.ascent() + fm.descent() + std::max(0.0, fm.leading()));
        m.narrow = std::max(1.0, fm.averageCharWidth());
        m.wide = std::max(1.0, fm.horizontalAdvance(QChar(0x4E2D)));
        it = metrics_.emplace(index, m).first;
    }
    return it->second;
}

EditorLayout::Entry EditorLayout::Estimate(const QTextBlock& block, double line, double advance) const {
    const int index = block.blockFormatIndex();
    auto it = paras_.find(index);
    if (it == paras_.end()) {
        const QTextBlockFormat format = block.blockFormat();
        Para p;
        p.gap = Fix(std::max(0.0, format.topMargin()));
        p.width = Right() - format.leftMargin() - format.rightMargin();
        if (document()->pageSize().width() < 0 || format.nonBreakableLines()) p.width = 0;
        p.format = format;
        it = paras_.emplace(index, p).first;
    }
    const Para& p = it->second;
    Entry e;
    e.gap = p.gap;
    const int chars = block.length() - 1;
    const double lines = chars > 0 && p.width > 0 ? std::max(1.0, std::ceil(chars * advance / p.width)) : 1;
    e.lines = Fix(lines * p.format.lineHeight(line, 1.0));
    return e;
}

void EditorLayout::LayOut(const QTextBlock& block, int number) const {
    QTextDocument* doc = document();
    QTextLayout* tl = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    Entry& e = entries_[static_cast<size_t>(number)];
    const double before = e.gap + e.lines;
    // Qt leaves out the first paragraph's top margin (and the last one's bottom margin).
    const double gap = number > 0 ? std::max(format.topMargin(), block.previous().blockFormat().bottomMargin()) : 0;
    e.gap = Fix(std::max(0.0, gap));

    const Qt::LayoutDirection direction = block.textDirection();
    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    Qt::Alignment alignment = doc->defaultTextOption().alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment)) alignment = format.alignment();
    option.setAlignment(Visual(direction, alignment));
    if (format.nonBreakableLines() || doc->pageSize().width() < 0) option.setWrapMode(QTextOption::ManualWrap);
    tl->setTextOption(option);
    // The shaped text is kept with the lines: drawing the paragraph and finding its objects would shape it again.
    tl->setCacheEnabled(true);

    const double indent = format.indent() ? Fix(format.indent() * doc->indentWidth()) : 0;
    const bool rtl = direction == Qt::RightToLeft;
    const double leftMargin = Fix(format.leftMargin()) + (rtl ? 0 : indent);
    const double rightMargin = Fix(format.rightMargin()) + (rtl ? indent : 0);
    const double l = leftMargin, r = Right() - rightMargin;
    const double textIndent = Fix(format.textIndent());

    long long y = 0;  // 64ths of a pixel from the block's first line
    double widest = 0;
    tl->beginLayout();
    for (bool firstLine = true;; firstLine = false) {
        QTextLine line = tl->createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        double left = l, right = r;
        if (firstLine) {
            if (rtl) right -= textIndent;
            else left += textIndent;
        }
        line.setLineWidth(right - left);
        // Without wrapping a line is as wide as its text (so alignment does not move it).
        if (option.wrapMode() == QTextOption::ManualWrap && line.naturalTextWidth() > line.width())
            line.setLineWidth(line.naturalTextWidth());
        // The line's height as the paragraph's line spacing makes it; fixed and minimum heights put the baseline
        // four fifths down.
        const double raw = std::ceil(line.ascent() + line.descent() + line.leading());
        const long long height = Fixed(format.lineHeight(raw, 1.0));
        long long adjustment = 0;
        const int type = format.lineHeightType();
        if (type == QTextBlockFormat::FixedHeight)
            adjustment = Fixed(line.ascent() + std::max(line.leading(), 0.0)) - (height * 4) / 5;
        else if (type == QTextBlockFormat::MinimumHeight)
            adjustment = Fixed(line.height()) - height;  // a line made taller sits at its foot
        line.setPosition(QPointF(left, static_cast<double>(y - adjustment) / 64));
        y += height;
        widest = std::max(widest, line.x() + line.naturalTextWidth() + rightMargin);
    }
    tl->endLayout();
    e.lines = static_cast<double>(y) / 64;
    e.width = widest;
    e.exact = true;
    e.laidOut = ++layouts_;
    // The tops below this block move with its height; its own top stays.
    Changed(number);
    if (number < anchor_) shift_ += e.gap + e.lines - before;
    ++generation_;
}

void EditorLayout::EnsureTops(int through) const {
    const int n = static_cast<int>(entries_.size());
    through = std::min(through, n);
    for (int i = validTops_; i < through; ++i) {
        const Entry& e = entries_[static_cast<size_t>(i)];
        tops_[static_cast<size_t>(i) + 1] = tops_[static_cast<size_t>(i)] + e.gap + e.lines;
    }
    validTops_ = std::max(validTops_, through);
}

double EditorLayout::Top(int block) const {
    EnsureTops(block);
    return tops_[static_cast<size_t>(block)];
}

QTextLayout* EditorLayout::Ensure(const QTextBlock& block) const { return Place(block, true); }

QTextLayout* EditorLayout::Place(const QTextBlock& block, bool redoDropped) const {
    QTextLayout* tl = block.layout();
    const int n = block.blockNumber();
    if (n < 0 || n >= static_cast<int>(entries_.size())) return tl;
    if (!entries_[static_cast<size_t>(n)].exact || (redoDropped && tl->lineCount() == 0)) LayOut(block, n);
    tl->setPosition(QPointF(0, Top(n) + entries_[static_cast<size_t>(n)].gap));
    return tl;
}

void EditorLayout::EnsureThrough(int block) const {
    const int n = static_cast<int>(entries_.size());
    const int last = block < 0 ? n - 1 : std::min(block, n - 1);
    // Start at the first block not laid out.
    int i = std::min(firstInexact_, n);
    while (i <= last && entries_[static_cast<size_t>(i)].exact) ++i;
    for (QTextBlock b = document()->findBlockByNumber(i); b.isValid() && i <= last; b = b.next(), ++i)
        if (!entries_[static_cast<size_t>(i)].exact) LayOut(b, i);
    firstInexact_ = std::max(firstInexact_, last + 1);  // every block before it is laid out
}

unsigned long long EditorLayout::LayoutNumber(int block) const {
    return block >= 0 && block < static_cast<int>(entries_.size()) ? entries_[static_cast<size_t>(block)].laidOut : 0;
}

bool EditorLayout::Exact(int block) const {
    return block >= 0 && block < static_cast<int>(entries_.size()) && entries_[static_cast<size_t>(block)].exact;
}

double EditorLayout::Height() const {
    const int n = static_cast<int>(entries_.size());
    EnsureTops(n);
    return tops_[static_cast<size_t>(n)];
}

QTextBlock EditorLayout::BlockAt(double y) const {
    const int n = static_cast<int>(entries_.size());
    if (n == 0) return document()->begin();
    EnsureTops(n);
    int i = static_cast<int>(std::upper_bound(tops_.begin(), tops_.begin() + n, y) - tops_.begin()) - 1;
    i = std::clamp(i, 0, n - 1);
    QTextBlock b = document()->findBlockByNumber(i);
    // Laying a block out changes its height: walk on while y lies below it.
    for (;;) {
        Ensure(b);
        const int k = b.blockNumber();
        if (k + 1 >= n || y < Top(k + 1)) break;
        b = b.next();
    }
    return b;
}

void EditorLayout::EnsureTail(double height) const {
    const int n = static_cast<int>(entries_.size());
    double filled = 0;
    QTextBlock b = document()->lastBlock();
    for (int i = n - 1; i >= 0 && b.isValid() && filled < height; --i, b = b.previous()) {
        if (!entries_[static_cast<size_t>(i)].exact) LayOut(b, i);
        filled += entries_[static_cast<size_t>(i)].gap + entries_[static_cast<size_t>(i)].lines;
    }
}

void EditorLayout::EnsureSpan(double top, double bottom) const {
    if (top == spanTop_ && bottom == spanBottom_ && generation_ == spanGeneration_) return;
    const int n = static_cast<int>(entries_.size());
    for (QTextBlock b = BlockAt(top); b.isValid(); b = b.next()) {
        Ensure(b);
        if (b.blockNumber() + 1 >= n || Top(b.blockNumber() + 1) >= bottom) break;
    }
    spanTop_ = top;
    spanBottom_ = bottom;
    spanGeneration_ = generation_;
}

void EditorLayout::SetAnchor(double y) {
    const int n = static_cast<int>(entries_.size());
    EnsureTops(n);
    const int i = static_cast<int>(std::upper_bound(tops_.begin(), tops_.begin() + n, y) - tops_.begin()) - 1;
    anchor_ = std::clamp(i, 0, std::max(0, n - 1));
    shift_ = 0;
}

int EditorLayout::TakeShift() {
    const int whole = static_cast<int>(std::trunc(shift_));
    shift_ -= whole;
    return whole;
}

QSizeF EditorLayout::documentSize() const {
    double width = Right();
    if (document()->pageSize().width() < 0)
        for (const Entry& e : entries_) width = std::max(width, e.width);
    return QSizeF(width, Height());
}

QRectF EditorLayout::frameBoundingRect(QTextFrame* frame) const {
    if (frame != document()->rootFrame()) return QRectF();
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF EditorLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid()) return QRectF();
    // Inside an edit Qt has dropped the lines of the blocks it changed and asks for their rectangles (a cursor's
    // x): those are laid out once, when the change ends.
    const QTextLayout* tl = Place(block, false);
    QRectF rect = tl->boundingRect();
    rect.moveTopLeft(tl->position());
    return rect;
}

int EditorLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    const QTextBlock b = BlockAt(point.y());
    const QTextLayout* tl = Ensure(b);
    if (accuracy == Qt::ExactHit) {
        QRectF rect = tl->boundingRect();
        rect.moveTopLeft(tl->position());
        if (!rect.contains(point)) return -1;
    }
    const QPointF at = point - tl->position();
    for (int i = 0; i < tl->lineCount(); ++i) {
        const QTextLine line = tl->lineAt(i);
        if (at.y() < line.y() + line.height() || i + 1 == tl->lineCount())
            return b.position() + line.xToCursor(at.x());
    }
    return b.position();
}

void EditorLayout::draw(QPainter* painter, const PaintContext& context) {
    const QSizeF size = documentSize();
    const QRectF frame(QPointF(0, 0), size);
    const QRectF clip = context.clip.isValid() ? (context.clip & frame) : frame;
    QTextBlock b = context.clip.isValid() ? BlockAt(context.clip.top()) : document()->begin();
    for (; b.isValid(); b = b.next()) {
        const QTextLayout* tl = Ensure(b);
        QRectF r = tl->boundingRect();
        r.translate(tl->position());
        if (context.clip.isValid() && r.top() > context.clip.bottom()) break;
        if (context.clip.isValid() && r.bottom() < context.clip.y()) continue;
        const QTextBlockFormat format = b.blockFormat();
        if (format.background() != Qt::NoBrush) painter->fillRect(r, format.background());
        // The selections' parts in this block (its paragraph mark included).
        QList<QTextLayout::FormatRange> selections;
        const int position = b.position(), length = b.length();
        for (const Selection& selection : context.selections) {
            const int s = selection.cursor.selectionStart() - position;
            const int e = selection.cursor.selectionEnd() - position;
            if (s < length && e > 0 && e > s) {
                QTextLayout::FormatRange range;
                range.start = s;
                range.length = e - s;
                range.format = selection.format;
                selections.append(range);
            }
        }
        const QPen pen = painter->pen();
        painter->setPen(context.palette.color(QPalette::Text));
        tl->draw(painter, QPointF(), selections, clip);
        painter->setPen(pen);
    }
}

void EditorLayout::resizeInlineObject(QTextInlineObject item, int position, const QTextFormat& format) {
    // As Qt's document layout sizes an inline object: on the baseline, or centred on the x-height.
    const QTextCharFormat f = format.toCharFormat();
    QTextObjectInterface* handler = handlerForObject(f.objectType());
    if (!handler) return;
    const QSizeF size = handler->intrinsicSize(document(), position, format);
    item.setWidth(size.width());
    if (f.verticalAlignment() == QTextCharFormat::AlignMiddle) {
        const double halfX = QFontMetrics(f.font()).xHeight() / 2.;
        item.setAscent((size.height() + halfX) / 2.);
        item.setDescent((size.height() - halfX) / 2.);
    } else {
        item.setDescent(0);
        item.setAscent(size.height());
    }
}

}  // namespace qwin32::richedit
