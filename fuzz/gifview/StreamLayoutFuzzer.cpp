// Feeds arbitrary bytes to the control's stream loading, as a container's stored object could hold them; what loads
// is saved again and must load to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gifview/src/StreamLayout.h"
#include "objbase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return 0;
    if (size) stream->Write(data, static_cast<ULONG>(size), nullptr);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    gifview::ControlState state;
    if (gifview::LoadControlState(stream, &state) == S_OK) {
        IStream* again = nullptr;
        if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &again))) {
            if (gifview::SaveControlState(again, state) != S_OK) std::abort();
            again->Seek(start, STREAM_SEEK_SET, nullptr);
            gifview::ControlState reloaded;
            if (gifview::LoadControlState(again, &reloaded) != S_OK || reloaded.fileName != state.fileName ||
                reloaded.drawTarget != state.drawTarget)
                std::abort();
            again->Release();
        }
    }
    stream->Release();
    return 0;
}
