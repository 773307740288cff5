// Pieces the item controls (tree, list) share: their image sets, their vertical scroll bar drawn from an image
// strip, and the maker of every control object by kind.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "Resources.h"
#include "Window.h"

class QPainter;

namespace quilloui {

// A control object of the kind (tree, list, drawer and spin get their own classes).
std::unique_ptr<Control> MakeControl(Window* window, Control* parent, const KindInfo* kind, std::string name, int id);

// Square images of a few allowed sizes, by index.
class ImageSet {
public:
    explicit ImageSet(std::vector<int> sizes) : sizes_(std::move(sizes)) {}
    // The index, or -1 for a size not allowed or an image that cannot be read.
    int Add(const QImage& image, int width, int height);
    // From a theme image path or a bitmap (the caller keeps its handle).
    int AddFile(Resources& theme, const wchar_t* path, int width, int height);
    int AddBitmap(HBITMAP bitmap, int width, int height);
    const QImage* At(int index) const;
    // Draws the image centred in the rectangle; nothing for a bad index.
    void Draw(QPainter* painter, int index, const RECT& rect) const;
    int Count() const { return static_cast<int>(images_.size()); }

private:
    std::vector<int> sizes_;
    std::vector<QImage> images_;
};

// A vertical scroll bar over content of a height: arrows, track and thumb, from an image strip of four parts
// (up, down, track, thumb) side by side, or plain shapes without one. Positions are in pixels.
class ScrollBar {
public:
    enum Part { kNone, kUp, kDown, kPageUp, kPageDown, kThumb };

    void SetImages(const QImage& strip, int width, int height);
    int Width() const { return partWidth_; }
    // The content's height and the view's; the position is kept in range. True when it changed.
    bool SetRange(int content, int view);
    bool SetPosition(int position);
    int Position() const { return position_; }
    int MaxPosition() const { return std::max(0, content_ - view_); }
    bool Needed() const { return content_ > view_; }
    void Paint(QPainter* painter, const RECT& bar) const;
    Part HitTest(const RECT& bar, POINT p) const;
    // Thumb dragging: starts at a point, follows the mouse; true when the position changed.
    void BeginDrag(const RECT& bar, POINT p);
    bool DragTo(const RECT& bar, POINT p);
    bool Dragging() const { return dragging_; }
    void EndDrag() { dragging_ = false; }

private:
    RECT ThumbRect(const RECT& bar) const;

    QImage parts_[4];
    int partWidth_ = 18, partHeight_ = 18;
    int content_ = 0, view_ = 0, position_ = 0;
    bool dragging_ = false;
    int dragOffset_ = 0;
};

// Registers a window class of a plain procedure once (the hosts of hosted widgets).
void RegisterHostWindowClass(const wchar_t* name, WNDPROC procedure);

QColor Qc(COLORREF c);
QRect Qr(const RECT& r);

}  // namespace quilloui
