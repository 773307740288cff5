/*
 * Loads an image from a file or stream and steps through its frames. The bytes are read whole into
 * a Source, which keeps a GIF for GifDecoder and wraps anything else in a stream for the GDI+ base
 * class; the private constructor then builds the decoder and its bitmap, and LoadFrameInfo fills
 * in the frame count and delays. SelectNextFrame has the decoder compose a frame, and ShowCanvas
 * copies the changed rectangle to picture_, which Draw paints. For other formats picture_ stays
 * null and the base image itself is selected and drawn.
 */
#include "ImageEx.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <objbase.h>
#include <qwin32.h>
#include <windows.h>

namespace gifview {
namespace {

// Hundredths to milliseconds: 2 gives 20 ms and 7 gives 70 ms, while -1, 0 and 1 give the default.
UINT DelayMs(int hundredths) {
    if (hundredths <= 1) return kDefaultDelayMs;  // none given, 0 or 1
    return static_cast<UINT>(hundredths) * 10;
}

// The file's bytes when it is a regular file within the size bound.
bool ReadFile(const WCHAR* fileName, std::vector<uint8_t>* bytes) {
    if (!fileName || !*fileName) return false;
    const std::wstring wide(fileName);
    // This first call only measures. The length is passed without the terminator, so the result
    // counts none either, and std::string supplies its own.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) return false;
    std::string path(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), path.data(), size, nullptr,
                        nullptr);
    struct stat st {};
    // Type and size are checked before opening, so a pipe, which could block in fopen, is never
    // opened and the resize below stays within the bound.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxImageBytes)
        return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes->resize(static_cast<size_t>(st.st_size));
    const size_t read = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file);
    std::fclose(file);
    // Cut to what was really read, so a short read leaves no zero padding behind; it still counts
    // as success.
    bytes->resize(read);
    return true;
}

// What is left of the stream when its size is within the bound.
bool ReadStream(IStream* stream, std::vector<uint8_t>* bytes) {
    if (!stream) return false;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMaxImageBytes) return false;
    bytes->clear();
    bytes->reserve(static_cast<size_t>(stat.cbSize.QuadPart));
    uint8_t chunk[65536];
    for (;;) {
        ULONG read = 0;
        // A failed read ends the loop just as the end of the stream does: the bytes gathered so
        // far are kept and the result is true.
        if (FAILED(stream->Read(chunk, sizeof chunk, &read)) || read == 0) break;
        // Stat gives only the size the stream reports, so the bound is applied again to the bytes
        // that actually arrive.
        if (bytes->size() + read > kMaxImageBytes) return false;
        bytes->insert(bytes->end(), chunk, chunk + read);
    }
    return true;
}

}  // namespace

// The bytes of an image: a GIF's for our decoder, anything else as a stream for GDI+.
struct ImageEx::Source {
    // At most one of the two is set. Both stay empty when reading or making the stream fails, and
    // the image then has no frames.
    std::vector<uint8_t> gif;
    IStream* other = nullptr;

    explicit Source(std::vector<uint8_t> bytes, bool readable) {
        if (!readable) return;
        if (GifDecoder::LooksLikeGif(bytes.data(), bytes.size())) {
            gif = std::move(bytes);
            return;
        }
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        if (!block) return;
        if (!bytes.empty()) std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
        // TRUE hands the block to the stream, which frees it on its last release. On failure the
        // block is still ours and is freed here.
        if (FAILED(CreateStreamOnHGlobal(block, TRUE, &other))) {
            GlobalFree(block);
            other = nullptr;
        }
    }
    ~Source() {
        if (other) other->Release();
    }
    // A copy would release `other` a second time. OfFile and OfStream can still return by value
    // because the object is built directly in its destination.
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    static Source OfFile(const WCHAR* fileName) {
        std::vector<uint8_t> bytes;
        const bool readable = ReadFile(fileName, &bytes);
        return Source(std::move(bytes), readable);
    }
    static Source OfStream(IStream* stream) {
        std::vector<uint8_t> bytes;
        const bool readable = ReadStream(stream, &bytes);
        return Source(std::move(bytes), readable);
    }
};

// The temporary Source lives until the delegated constructor has finished, so its stream is still
// there while the base class loads from it.
ImageEx::ImageEx(const WCHAR* fileName) : ImageEx(Source::OfFile(fileName)) {}

ImageEx::ImageEx(IStream* stream) : ImageEx(Source::OfStream(stream)) {}

// A GIF leaves the GDI+ image empty (a null stream loads nothing).
ImageEx::ImageEx(Source&& source) : Gdiplus::Image(source.other, FALSE) {
    if (!source.gif.empty()) {
        gif_ = GifDecoder::Open(std::move(source.gif));
        if (gif_) {
            picture_ = std::make_unique<Gdiplus::Bitmap>(gif_->Width(), gif_->Height(), PixelFormat32bppARGB);
            if (picture_->GetLastStatus() != Gdiplus::Ok) {  // larger than GDI+ makes bitmaps
                picture_.reset();
                gif_.reset();
            } else {
                // Start returns the whole canvas as changed, so the new bitmap is filled
                // completely with frame 0.
                ShowCanvas(gif_->Start());
            }
        }
    }
    // Comes last because it chooses its path by whether gif_ survived the steps above.
    LoadFrameInfo();
}

ImageEx::~ImageEx() = default;

// Resets everything first, so each early return leaves an image with no frames. The result tells
// whether there is more than one frame.
bool ImageEx::LoadFrameInfo() {
    frameCount_ = 0;
    activeFrame_ = 0;
    delaysMs_.clear();
    if (gif_) {
        frameCount_ = static_cast<UINT>(gif_->FrameCount());
        for (size_t i = 0; i < gif_->FrameCount(); ++i) delaysMs_.push_back(DelayMs(gif_->DelayHundredths(i)));
        return frameCount_ > 1;
    }
    const UINT dimensions = GetFrameDimensionsCount();
    if (dimensions == 0 || Image::GetWidth() == 0 || Image::GetHeight() == 0 || Image::GetWidth() > kMaxImageSide ||
        Image::GetHeight() > kMaxImageSide)
        return false;
    std::vector<GUID> ids(dimensions);
    if (GetFrameDimensionsList(ids.data(), dimensions) != Gdiplus::Ok) return false;
    // Frames are counted in the first dimension listed.
    const UINT frames = GetFrameCount(&ids[0]);
    if (frames == 0 || frames > kMaxFrames) return false;
    frameCount_ = frames;
    delaysMs_.assign(frames, kDefaultDelayMs);
    const UINT size = GetPropertyItemSize(PropertyTagFrameDelay);
    // The size covers the item's header and the values behind it, so one buffer holds both; a file
    // without delays fails this test.
    if (size >= sizeof(Gdiplus::PropertyItem)) {
        std::vector<unsigned char> buffer(size);
        auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
        if (GetPropertyItem(PropertyTagFrameDelay, size, item) == Gdiplus::Ok && item->value) {
            // Only the values the item holds are read; frames past them keep the default.
            const size_t given = std::min<size_t>(item->length / 4, frames);
            const auto* values = static_cast<const unsigned char*>(item->value);
            for (size_t i = 0; i < given; ++i) {
                const uint32_t hundredths = static_cast<uint32_t>(values[4 * i]) | values[4 * i + 1] << 8 |
                                            values[4 * i + 2] << 16 | static_cast<uint32_t>(values[4 * i + 3]) << 24;
                // Values 0 and 1 keep the default. 10 becomes 100 ms, and anything above
                // 214,748,364 is held at 0x7FFFFFFF because ten times it would pass that limit.
                if (hundredths > 1) delaysMs_[i] = hundredths > 0x7FFFFFFF / 10 ? 0x7FFFFFFF : hundredths * 10;
            }
        }
    }
    return frameCount_ > 1;
}

UINT ImageEx::GetFrameDelay() const {
    return activeFrame_ < delaysMs_.size() ? delaysMs_[activeFrame_] : kDefaultDelayMs;
}

// Shows first and advances afterwards, so with three frames the calls show 0, 1, 2, 0. Between
// calls activeFrame_ names the frame the next call will show.
void ImageEx::SelectNextFrame() {
    if (frameCount_ == 0) return;
    if (gif_)
        ShowCanvas(gif_->Select(activeFrame_));
    else
        SelectActiveFrame(&Gdiplus::FrameDimensionTime, activeFrame_);
    if (++activeFrame_ >= frameCount_) activeFrame_ = 0;
}

// The base image is empty for a GIF, so the size has to come from the decoder.
UINT ImageEx::GetWidth() { return gif_ ? static_cast<UINT>(gif_->Width()) : Image::GetWidth(); }
UINT ImageEx::GetHeight() { return gif_ ? static_cast<UINT>(gif_->Height()) : Image::GetHeight(); }

// The pointer stays owned by this object and must not be deleted or kept beyond it.
Gdiplus::Image* ImageEx::Picture() { return picture_ ? static_cast<Gdiplus::Image*>(picture_.get()) : this; }

void ImageEx::Draw(Gdiplus::Graphics& graphics, const Gdiplus::Rect& to) {
    Gdiplus::Image* picture = Picture();
    const INT width = static_cast<INT>(GetWidth()), height = static_cast<INT>(GetHeight());
    if (to.Width != width || to.Height != height) {
        graphics.DrawImage(picture, to);
        return;
    }
    constexpr INT kBand = 64;
    // A picture 150 rows high goes out as bands of 64, 64 and 22 rows.
    for (INT top = 0; top < height; top += kBand) {
        const INT rows = std::min<INT>(kBand, height - top);
        graphics.DrawImage(picture, Gdiplus::Rect(to.X, to.Y + top, width, rows), 0, top, width, rows,
                           Gdiplus::UnitPixel);
    }
}

void ImageEx::ShowCanvas(const GifDecoder::Rect& changed) {
    if (changed.Empty() || !picture_) return;
    // The canvas's pixels are opaque or 0, so its premultiplied values are the straight ones the bitmap takes:
    // they go in as they are, from the canvas's own rows.
    const size_t stride = static_cast<size_t>(gif_->Width());
    Gdiplus::BitmapData data{};
    data.Width = static_cast<UINT>(changed.width);
    data.Height = static_cast<UINT>(changed.height);
    // The stride is that of a full canvas row, not of the changed part, so GDI+ steps correctly
    // from one row to the next.
    data.Stride = static_cast<INT>(stride * 4);
    data.PixelFormat = PixelFormat32bppARGB;
    // Points at the first changed pixel: on a canvas 100 wide, a change at x 10, y 5 starts 510
    // pixels in. The const_cast is needed for the field's type; in write mode GDI+ takes pixels
    // from this buffer.
    data.Scan0 = const_cast<uint32_t*>(gif_->Canvas() + static_cast<size_t>(changed.y) * stride + changed.x);
    const Gdiplus::Rect rect(changed.x, changed.y, changed.width, changed.height);
    // With a caller's buffer, locking only registers it; UnlockBits does the actual copy into the
    // bitmap.
    if (picture_->LockBits(&rect, Gdiplus::ImageLockModeWrite | Gdiplus::ImageLockModeUserInputBuf,
                           PixelFormat32bppARGB, &data) == Gdiplus::Ok)
        picture_->UnlockBits(&data);
}

}  // namespace gifview
