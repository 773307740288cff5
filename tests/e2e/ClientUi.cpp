/*
 * Sets up an offscreen Qt application with the UI backend attached, and tears both down in reverse
 * order.
 */
#include <stdlib.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>

#include <qwin32ui.h>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "tests/e2e/ClientDriver.h"

namespace quillo::e2e {

CClientUi::CClientUi() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    m_app = std::make_unique<QApplication>(argc, argv);
    qwin32::AttachUiBackend();
    const char* install = std::getenv("QUILLOPAX_INSTALL");
    m_installed = install != nullptr;
    if (m_installed) Util::SetInstallPath(std::filesystem::path(install).wstring());
}

CClientUi::~CClientUi() {
    // Detaching comes first, while the QApplication still exists.
    qwin32::DetachUiBackend();
    m_app.reset();
}

}  // namespace quillo::e2e
