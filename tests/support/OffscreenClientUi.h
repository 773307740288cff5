// The client's UI for a program without a test fixture (a benchmark, a fuzz target): one QApplication on the
// offscreen platform, the Qt backend attached, and QuilloUI's factory on the install folder's default theme. Made
// on the first call, kept for the process. Header-only.
#pragma once

#include <stdlib.h>

#include <QApplication>

#include <quilloui.h>
#include <qwin32ui.h>

#include <string>

#include "QuilloPAx/Main/util/HostFolders.h"

namespace quillo::test {

inline void StartOffscreenClientUi(const char* program, const std::wstring& installFolder) {
    static QApplication* app = [&] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static std::string name = program;
        static char* argv[] = {name.data(), nullptr};
        auto* a = new QApplication(argc, argv);
        qwin32::AttachUiBackend();
        Util::SetInstallPath(installFolder);
        auto* factory = get_factory(nullptr);
        factory->get_resources()->set_folder((installFolder + L"/theme/default").c_str());
        factory->get_resources()->load(L"resource.xml");
        return a;
    }();
    (void)app;
}

}  // namespace quillo::test
