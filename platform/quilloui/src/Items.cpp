/*
 * Supplies what the item controls draw and scroll with: Win32 to Qt conversions, control creation
 * by kind, image sets and scroll bar arithmetic. An image is scaled once as it enters a set, so
 * drawing only centres and copies it. A scroll bar has no window of its own: it keeps content
 * height, view height and position in pixels, and works out thumb, hit test and drag from them and
 * the bar rectangle given to each call. Its owner must therefore set the range before painting or
 * testing a point, and repaint when a setter returns true.
 */
#include "Items.h"

#include <QPainter>

#include <algorithm>

#include <qwin32ui.h>

#include "Drawer.h"
#include "List.h"
#include "Spin.h"
#include "Tree.h"

namespace quilloui {

QColor Qc(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
QRect Qr(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

std::unique_ptr<Control> MakeControl(Window* window, Control* parent, const KindInfo* kind, std::string name, int id) {
    switch (kind->kind) {
    case ns_quillo_ui::kind_tree: return std::make_unique<Tree>(window, parent, kind, std::move(name), id);
    case ns_quillo_ui::kind_list: return std::make_unique<List>(window, parent, kind, std::move(name), id);
    case ns_quillo_ui::kind_drawer: return std::make_unique<Drawer>(window, parent, kind, std::move(name), id);
    case ns_quillo_ui::kind_spin: return std::make_unique<Spin>(window, parent, kind, std::move(name), id);
    default: return std::make_unique<Control>(window, parent, kind, std::move(name), id);
    }
}

void RegisterHostWindowClass(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // A class of this name that already exists keeps its own procedure; the one passed in is then
    // ignored.
    if (GetClassInfoExW(nullptr, name, &wc)) return;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

// ---- images

int ImageSet::Add(const QImage& image, int width, int height) {
    // The requested size must be square and allowed, but the source image may have any size: it is
    // stretched to fit, without keeping its proportions. A refused image leaves the set unchanged,
    // so indexes stay dense and in order of adding.
    if (width != height || std::find(sizes_.begin(), sizes_.end(), width) == sizes_.end() || image.isNull()) return -1;
    QImage scaled = image.size() == QSize(width, height)
                        ? image
                        : image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    images_.push_back(scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return static_cast<int>(images_.size()) - 1;
}

int ImageSet::AddFile(Resources& theme, const wchar_t* path, int width, int height) {
    return path ? Add(theme.Image(path), width, height) : -1;
}

int ImageSet::AddBitmap(HBITMAP bitmap, int width, int height) {
    QImage image;
    if (!bitmap || !qwin32::BitmapImage(bitmap, &image)) return -1;
    return Add(image, width, height);
}

// The pointer leads into the vector, so it must not be kept across a later Add, which may move the
// images.
const QImage* ImageSet::At(int index) const {
    return index >= 0 && index < Count() ? &images_[static_cast<size_t>(index)] : nullptr;
}

void ImageSet::Draw(QPainter* painter, int index, const RECT& rect) const {
    const QImage* image = At(index);
    if (!image || !painter) return;
    painter->drawImage(QPoint(rect.left + (rect.right - rect.left - image->width()) / 2,
                              rect.top + (rect.bottom - rect.top - image->height()) / 2),
                       *image);
}

// ---- scroll bar

void ScrollBar::SetImages(const QImage& strip, int width, int height) {
    partWidth_ = std::clamp(width, 4, 64);
    partHeight_ = std::clamp(height, 4, 64);
    for (auto& part : parts_) part = QImage();
    // The old parts are cleared first, so a strip too small for four parts leaves them null and
    // Paint falls back to plain shapes.
    if (strip.width() < 4 * width || strip.height() < height) return;
    for (int i = 0; i < 4; ++i) parts_[i] = strip.copy(i * width, 0, width, height);
}

bool ScrollBar::SetRange(int content, int view) {
    const int before = position_;
    content_ = std::max(0, content);
    view_ = std::max(0, view);
    // Shrinking content pulls the position back: with a view of 200, content going from 1000 to
    // 300 moves position 400 to 100, and the result is true.
    position_ = std::clamp(position_, 0, MaxPosition());
    return before != position_;
}

bool ScrollBar::SetPosition(int position) {
    position = std::clamp(position, 0, MaxPosition());
    if (position == position_) return false;
    position_ = position;
    return true;
}

RECT ScrollBar::ThumbRect(const RECT& bar) const {
    const int track = std::max(0, static_cast<int>(bar.bottom - bar.top) - 2 * partHeight_);
    if (content_ <= 0 || track <= 0) return RECT{bar.left, bar.top + partHeight_, bar.right, bar.top + partHeight_};
    // The thumb takes the view's share of the track, but at least 12 pixels, or the whole track if
    // that is shorter. With a track of 200, content 1000 and view 200 it is 40 long; at position
    // 400 of 800 it starts (200 - 40) * 400 / 800 = 80 below the up arrow. The products are
    // 64-bit, so long content does not overflow them.
    const int length = std::clamp(static_cast<int>(static_cast<long long>(track) * view_ / content_), std::min(track, 12), track);
    const int range = MaxPosition();
    const int offset = range > 0 ? static_cast<int>(static_cast<long long>(track - length) * position_ / range) : 0;
    const int top = bar.top + partHeight_ + offset;
    return RECT{bar.left, top, bar.right, top + length};
}

void ScrollBar::Paint(QPainter* painter, const RECT& bar) const {
    if (!painter || !Needed()) return;
    const QRect up(bar.left, bar.top, bar.right - bar.left, partHeight_);
    const QRect down(bar.left, bar.bottom - partHeight_, bar.right - bar.left, partHeight_);
    const QRect track(bar.left, bar.top + partHeight_, bar.right - bar.left, bar.bottom - bar.top - 2 * partHeight_);
    const QRect thumb = Qr(ThumbRect(bar));
    // The track goes first because the thumb lies on top of it.
    if (!parts_[0].isNull()) {
        painter->drawImage(track, parts_[2]);
        painter->drawImage(up, parts_[0]);
        painter->drawImage(down, parts_[1]);
        painter->drawImage(thumb, parts_[3]);
        return;
    }
    painter->fillRect(Qr(bar), QColor(0xF0, 0xF0, 0xF0));
    painter->fillRect(thumb.adjusted(3, 0, -3, 0), QColor(0xC1, 0xC1, 0xC1));
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0x60, 0x60, 0x60));
    const int cx = up.center().x() + 1, w = 4;
    const QPoint upArrow[3] = {{cx - w, up.center().y() + 2}, {cx + w, up.center().y() + 2}, {cx, up.center().y() - 2}};
    const QPoint downArrow[3] = {{cx - w, down.center().y() - 2}, {cx + w, down.center().y() - 2}, {cx, down.center().y() + 2}};
    painter->drawPolygon(upArrow, 3);
    painter->drawPolygon(downArrow, 3);
    painter->setBrush(Qt::NoBrush);
}

ScrollBar::Part ScrollBar::HitTest(const RECT& bar, POINT p) const {
    if (!Needed() || !PtInRect(&bar, p)) return kNone;
    if (p.y < bar.top + partHeight_) return kUp;
    if (p.y >= bar.bottom - partHeight_) return kDown;
    // The arrows are ruled out by now, so what is left of the track lies above, below or on the
    // thumb.
    const RECT thumb = ThumbRect(bar);
    if (p.y < thumb.top) return kPageUp;
    if (p.y >= thumb.bottom) return kPageDown;
    return kThumb;
}

void ScrollBar::BeginDrag(const RECT& bar, POINT p) {
    dragging_ = true;
    // Remembers where in the thumb it was gripped, so that it does not jump to the pointer on the
    // first move.
    dragOffset_ = p.y - ThumbRect(bar).top;
}

bool ScrollBar::DragTo(const RECT& bar, POINT p) {
    if (!dragging_) return false;
    const RECT thumb = ThumbRect(bar);
    const int track = std::max(0, static_cast<int>(bar.bottom - bar.top) - 2 * partHeight_);
    const int free = track - (thumb.bottom - thumb.top);
    // A thumb that fills the track has nowhere to go; leaving here also avoids dividing by zero
    // below.
    if (free <= 0) return false;
    const int offset = std::clamp(static_cast<int>(p.y - dragOffset_ - (bar.top + partHeight_)), 0, free);
    // The inverse of ThumbRect's offset: 80 of 160 free pixels with a maximum of 800 gives
    // position 400.
    return SetPosition(static_cast<int>(static_cast<long long>(offset) * MaxPosition() / free));
}

}  // namespace quilloui
