/*
 * Decodes picture files through GDI+ and hands out their frames in a cycle. Load gets a frame set
 * from FramesOf, which takes it from a process-wide map while another picture still holds it, or
 * else from Decode. A small animation is drawn completely while decoding; a larger one is drawn
 * frame by frame in NextFrame, into m_current. CurrentDelay refers to the frame NextFrame gave
 * last, so it is asked afterwards. GDI+ must be started before Load.
 */
#include "ImageMgr.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "QuilloPAx/Main/util/HostFolders.h"

// A file's picture with its delays and, when small enough, every frame drawn once.
struct CImageMgr::Frames {
    // Still needed once frames are drawn, because GetImage returns it.
    std::unique_ptr<Gdiplus::Image> image;
    UINT count = 0;
    GUID dimension = Gdiplus::FrameDimensionTime;
    std::vector<UINT> delays;  // milliseconds, one per frame
    std::vector<std::unique_ptr<Gdiplus::Bitmap>> drawn;  // empty: drawn when due
};

namespace {

using FramesPtr = std::shared_ptr<CImageMgr::Frames>;

// Shared frame sets by file and modification time (files of the install folder by file alone); an entry lives while
// a picture uses it.
std::map<std::wstring, std::weak_ptr<CImageMgr::Frames>>& SharedFrames() {
    // Not deleted, so it has no place in the destruction order at exit. An expired entry stays
    // until its key is asked for again.
    static auto* cache = new std::map<std::wstring, std::weak_ptr<CImageMgr::Frames>>();
    return *cache;
}

std::unique_ptr<Gdiplus::Bitmap> DrawFrame(Gdiplus::Image& image, const GUID& dimension, UINT index) {
    // Selecting changes the image itself, so the frame is copied into a bitmap that no longer
    // depends on the selection.
    if (image.SelectActiveFrame(&dimension, index) != Gdiplus::Ok) return nullptr;
    const INT width = static_cast<INT>(image.GetWidth());
    const INT height = static_cast<INT>(image.GetHeight());
    auto frame = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(frame.get());
    graphics.DrawImage(&image, 0, 0, width, height);
    return frame;
}

FramesPtr Decode(const std::wstring& path) {
    auto frames = std::make_shared<CImageMgr::Frames>();
    frames->image = std::make_unique<Gdiplus::Image>(path.c_str());
    Gdiplus::Image& image = *frames->image;
    const UINT dimensions = image.GetFrameDimensionsCount();
    // A file that cannot be read reports no dimensions, so count stays 0 and NextFrame returns
    // null.
    if (dimensions > 0) {
        std::vector<GUID> ids(dimensions);
        image.GetFrameDimensionsList(ids.data(), dimensions);
        frames->dimension = ids[0];
        frames->count = image.GetFrameCount(&ids[0]);
    }
    frames->delays.assign(frames->count, FrameDelayMilliseconds(0));
    if (frames->count > 1) {
        // The size covers the PropertyItem header and its values in one block, hence the raw
        // buffer, which must live until the delays are copied.
        const UINT size = image.GetPropertyItemSize(PropertyTagFrameDelay);
        if (size >= sizeof(Gdiplus::PropertyItem)) {
            std::vector<unsigned char> buffer(size);
            auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
            if (image.GetPropertyItem(PropertyTagFrameDelay, size, item) == Gdiplus::Ok && item->value) {
                // length is in bytes, 4 per delay. Frames beyond the list keep the default set
                // above.
                const UINT values = std::min<UINT>(frames->count, item->length / 4);
                const auto* delays = static_cast<const UINT*>(item->value);
                for (UINT i = 0; i < values; ++i) frames->delays[i] = FrameDelayMilliseconds(delays[i]);
            }
        }
        // At 100 x 100 pixels a frame takes 40,000 bytes: 26 frames fit into 1,048,576, 27 do not
        // and leave drawn empty.
        const size_t bytes = size_t{frames->count} * image.GetWidth() * image.GetHeight() * 4;
        if (bytes <= CImageMgr::kSharedFrameBytes) {
            for (UINT i = 0; i < frames->count; ++i) frames->drawn.push_back(DrawFrame(image, frames->dimension, i));
        }
    }
    return frames;
}

// Whether the file lies in the install folder, whose files do not change while the client runs (emoticons).
bool Installed(const std::wstring& path) {
    const std::wstring folder = Util::GetInstallPath();
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    const wchar_t last = folder.back(), next = path[folder.size()];
    // The match must end at a separator: the folder "C:/App" must not claim "C:/Apples/x.gif",
    // where next is "l".
    return last == L'/' || last == L'\\' || next == L'/' || next == L'\\';
}

// The file's shared frames when they fit, else frames of its own. A shared set of an installed file is taken without
// looking at the file again: a transcript's thousands of emoticons would each cost a look.
FramesPtr FramesOf(const std::wstring& path) {
    const bool installed = Installed(path);
    // A rewritten file has another time stamp and so another key; pictures already loaded keep
    // their old set.
    std::wstring key = path + L'|';
    if (!installed) {
        std::error_code error;
        const auto stamp = std::filesystem::last_write_time(std::filesystem::path(path), error);
        if (error) return Decode(path);
        key += std::to_wstring(stamp.time_since_epoch().count());
    }
    auto& cache = SharedFrames();
    if (auto found = cache.find(key); found != cache.end()) {
        if (FramesPtr shared = found->second.lock()) return shared;
        cache.erase(found);
    }
    FramesPtr frames = Decode(path);
    // Still pictures are shared whatever their size. An animation too large to be drawn beforehand
    // is left out, so each picture decodes its own.
    if (frames->count <= 1 || !frames->drawn.empty()) cache[key] = frames;
    return frames;
}

}  // namespace

UINT FrameDelayMilliseconds(UINT hundredths) {
    if (hundredths <= 1) return 100;
    return std::max<UINT>(hundredths * 10, 20);
}

CImageMgr::CImageMgr() = default;

CImageMgr::~CImageMgr() = default;

void CImageMgr::SetState(int) {}

void CImageMgr::UpdateProgress(unsigned long long, unsigned long long, unsigned long long) {}

bool CImageMgr::Create(TFileDescription&) { return true; }

Gdiplus::Image* CImageMgr::GetImage() { return m_frames ? m_frames->image.get() : nullptr; }

bool CImageMgr::IsAnimated() { return GetFrameCount() > 1; }

UINT CImageMgr::GetFrameCount() const { return m_frames ? m_frames->count : 0; }

UINT CImageMgr::CurrentDelay() const {
    if (!m_frames || m_shown >= m_frames->delays.size()) return FrameDelayMilliseconds(0);
    return m_frames->delays[m_shown];
}

void CImageMgr::Load(const std::wstring& path) {
    // As the old set is let go first, loading the same file again decodes it anew unless another
    // picture holds the set.
    m_current.reset();
    m_frames.reset();
    m_index = m_shown = 0;
    if (path.empty()) return;
    m_frames = FramesOf(path);
}

Gdiplus::Bitmap* CImageMgr::NextFrame() {
    if (!m_frames || m_frames->count == 0) return nullptr;
    Gdiplus::Bitmap* frame = nullptr;
    if (!m_frames->drawn.empty()) {
        frame = m_frames->drawn[m_index].get();
    } else {
        m_current = DrawFrame(*m_frames->image, m_frames->dimension, m_index);
        frame = m_current.get();
    }
    // m_index has not moved, so the next call tries the same frame again.
    if (frame == nullptr) return nullptr;
    m_shown = m_index;
    m_index = (m_index + 1) % m_frames->count;
    return frame;
}

// Frees just a frame drawn for this picture alone; frames in the shared set stay.
void CImageMgr::FreeFrame() { m_current.reset(); }
