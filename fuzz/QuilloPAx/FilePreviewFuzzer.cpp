// Feeds arbitrary bytes to the file-transfer card as a peer's preview, as offers arrive: the card is drawn (the
// preview only within its bounds, else the icon of the name), then progress and the end state over it.
#include <stdlib.h>

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

#include "RichEdit/FileShareImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QGuiApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz_quillo_file_preview";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    CFileShareImage card;
    TFileDescription description;
    description.path = L"peer.png";
    description.size = size;
    description.preview.assign(data, data + size);
    if (!card.Create(description)) return 0;
    card.UpdateProgress(size, size / 2, size);
    card.SetState(4);
    return 0;
}
