#include "ImageEx.h"

#include <sys/stat.h>

#include <string>

#include <qwin32.h>
#include <windows.h>

namespace gifview {
namespace {

// The file's name when it is a regular file within the size bound, else an empty name (which loads nothing).
const WCHAR* Bounded(const WCHAR* fileName) {
    static const WCHAR kNone[] = L"";
    if (!fileName || !*fileName) return kNone;
    const std::wstring wide(fileName);
    std::string path;
    path.reserve(wide.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                          nullptr);
    path.resize(static_cast<size_t>(bytes > 0 ? bytes : 0));
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), path.data(), bytes, nullptr,
                            nullptr);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxImageBytes)
        return kNone;
    return fileName;
}

// The stream when its size is within the bound (read from its current position), else null.
IStream* Bounded(IStream* stream) {
    if (!stream) return nullptr;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMaxImageBytes) return nullptr;
    return stream;
}

}  // namespace

ImageEx::ImageEx(const WCHAR* fileName) : Gdiplus::Image(Bounded(fileName), FALSE) { LoadFrameInfo(); }

ImageEx::ImageEx(IStream* stream) : Gdiplus::Image(Bounded(stream), FALSE) { LoadFrameInfo(); }

bool ImageEx::LoadFrameInfo() {
    frameCount_ = 0;
    activeFrame_ = 0;
    delaysMs_.clear();
    const UINT dimensions = GetFrameDimensionsCount();
    if (dimensions == 0 || GetWidth() == 0 || GetHeight() == 0 || GetWidth() > kMaxImageSide ||
        GetHeight() > kMaxImageSide)
        return false;
    std::vector<GUID> ids(dimensions);
    if (GetFrameDimensionsList(ids.data(), dimensions) != Gdiplus::Ok) return false;
    const UINT frames = GetFrameCount(&ids[0]);
    if (frames == 0 || frames > kMaxFrames) return false;
    frameCount_ = frames;
    delaysMs_.assign(frames, kDefaultDelayMs);
    const UINT size = GetPropertyItemSize(PropertyTagFrameDelay);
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
                if (hundredths > 1) delaysMs_[i] = hundredths > 0x7FFFFFFF / 10 ? 0x7FFFFFFF : hundredths * 10;
            }
        }
    }
    return frameCount_ > 1;
}

UINT ImageEx::GetFrameDelay() const {
    return activeFrame_ < delaysMs_.size() ? delaysMs_[activeFrame_] : kDefaultDelayMs;
}

void ImageEx::SelectNextFrame() {
    if (frameCount_ == 0) return;
    SelectActiveFrame(&Gdiplus::FrameDimensionTime, activeFrame_);
    if (++activeFrame_ >= frameCount_) activeFrame_ = 0;
}

}  // namespace gifview
