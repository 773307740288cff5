// Feeds arbitrary bytes to GDI+ image decoding through a stream over global memory, as pictures from the service
// and from peers arrive: walks the frames and their delays, draws each one and makes a 40 x 40 thumbnail.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gdiplus.h"
#include "objbase.h"
#include "windows.h"

using namespace Gdiplus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return 0;
    if (size) std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return 0;
    }
    std::unique_ptr<Image> image(Image::FromStream(stream));
    stream->Release();
    if (image->GetLastStatus() != Ok) return 0;

    const UINT dimensions = image->GetFrameDimensionsCount();
    std::vector<GUID> ids(dimensions);
    if (dimensions) image->GetFrameDimensionsList(ids.data(), dimensions);
    const UINT frames = dimensions ? image->GetFrameCount(&ids[0]) : 0;
    const UINT delaySize = image->GetPropertyItemSize(PropertyTagFrameDelay);
    if (delaySize) {
        std::vector<uint8_t> buffer(delaySize);
        image->GetPropertyItem(PropertyTagFrameDelay, delaySize, reinterpret_cast<PropertyItem*>(buffer.data()));
    }
    Bitmap canvas(24, 24, PixelFormat32bppARGB);
    Graphics graphics(&canvas);
    for (UINT i = 0; i < frames && i < 50; ++i) {
        image->SelectActiveFrame(&ids[0], i);
        graphics.DrawImage(image.get(), 0, 0, 24, 24);
    }
    std::unique_ptr<Image> thumbnail(image->GetThumbnailImage(40, 40));
    return 0;
}
