// Feeds arbitrary bytes to gifview's ImageEx through a stream over global memory, as the control's InsertImage gets
// them: reads the frames and their delays within the bounds and steps through every frame (at most 50).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gifview/src/ImageEx.h"
#include "objbase.h"
#include "windows.h"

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
    {
        gifview::ImageEx image(stream);
        UINT total = 0;
        for (UINT i = 0; i < image.FrameCount() && i < 50; ++i) {
            total += image.GetFrameDelay();
            image.SelectNextFrame();
        }
        (void)total;
    }
    stream->Release();
    return 0;
}
