// The offscreen application the client's window benchmarks run in, made once per program: the Qt application
// with the window system's backend attached and the client's install folder set, plus what a program asks for.
#pragma once

#include <stdlib.h>

#include <QApplication>

#include <GifviewCtl.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/UI/PaxUiInit.h"
#include "QuilloPAx/UI/SharedControls.h"

namespace quillo::bench {

enum ApplicationParts : unsigned {
    kTheme = 1,         // QuilloUI's factory holds the default theme's resources
    kSharedImages = 2,  // the pages' shared pictures are loaded (with the theme)
};

// `more` runs once, after the parts, for what only one program needs (COM registration and the like).
inline void EnsureApplication(const char* name, unsigned parts = 0, void (*more)() = nullptr) {
    static QApplication* app = [&] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(name), nullptr};
        auto* a = new QApplication(argc, argv);
        qwin32::AttachUiBackend();
        Util::SetInstallPath(QUILLOPAX_INSTALL_DIR);
        if (parts & (kTheme | kSharedImages)) {
            auto* factory = get_factory(nullptr);
            factory->get_resources()->set_folder(QUILLOPAX_INSTALL_DIR L"/theme/default");
            factory->get_resources()->load(L"resource.xml");
        }
        if (parts & kSharedImages) LoadSharedImages(QUILLOPAX_INSTALL_DIR);
        if (more != nullptr) more();
        return a;
    }();
    (void)app;
}

// For EnsureApplication's `more` in programs that link gifview: COM started and the animated image control
// registered, as the editors need it; StartComPages adds the client pages' own start-up.
inline void StartComServer() {
    CoInitialize(nullptr);
    DllRegisterServer();
}
inline void StartComPages() {
    StartComServer();
    PaxUi::Init();
}

// Dispatches what the thread's queue holds until it is empty.
inline void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace quillo::bench
