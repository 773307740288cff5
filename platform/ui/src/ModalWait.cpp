/*
 * Idles a modal loop whose queue is empty, through the UI backend on its own thread and the plain
 * message wait elsewhere.
 */
#include "ModalWait.h"

#include "qwin32.h"
#include "qwin32timers.h"
#include "windows.h"

namespace qwin32::ui {

void WaitForModalInput() {
    const DWORD thread = GetCurrentThreadId();
    if (auto* backend = qwin32::UiBackend(); backend && backend->IsUiThread(thread)) {
        backend->WaitForInput(thread, qwin32::MillisecondsToNextTimer());
        return;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
}

}  // namespace qwin32::ui
