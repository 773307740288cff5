// The caret: one per thread, shown when its hide count reaches zero, blinking on the tick source, hidden while its
// window paints. The backend draws it.
#include "Windows.h"
#include "qwin32.h"

namespace qwin32::detail {
namespace {

// Tracks each thread's caret in its message queue and tells the backend when it appears,
// disappears or moves. State changes happen under WaitMutex, where DrawLocked compares the wanted
// state with the last one reported and queues notes. FlushCaret delivers those notes once the lock
// is released, so the backend is not called by it with the mutex held. The blink timer flips the
// on phase and takes the same path.
struct CaretNote {
    HWND hwnd;
    RECT rect;
    bool shown;
};
// The list belongs to the thread that queued the notes, so that same thread must call FlushCaret.
// CaretPaintLocked and DropCaretLocked only queue; their callers have to flush after unlocking.
thread_local std::vector<CaretNote> t_notes;

UINT& BlinkTime() {
    static UINT blink = 530;
    return blink;
}

void DrawLocked(Caret& c) {
    if (!c.hwnd) return;
    const bool shown = c.hidden == 0 && c.on && !c.painting;
    // A caret that stays hidden reports nothing even if it moved; a visible one reports only a new
    // position.
    if (shown == c.drawn && (!shown || (c.pos.x == c.drawnPos.x && c.pos.y == c.drawnPos.y))) return;
    // A visible move needs two notes in this order: from x 10 to x 18, the rectangle at 10 is
    // hidden first, then the one at 18 is shown.
    if (c.drawn && shown) t_notes.push_back({c.hwnd, RECT{c.drawnPos.x, c.drawnPos.y, c.drawnPos.x + c.width, c.drawnPos.y + c.height}, false});
    c.drawn = shown;
    c.drawnPos = c.pos;
    t_notes.push_back({c.hwnd, RECT{c.pos.x, c.pos.y, c.pos.x + c.width, c.pos.y + c.height}, shown});
}

void Blink(DWORD tid) {
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto queue = QueueOfLocked(tid, false);
        // A tick that finds no queue or no caret window changes nothing.
        if (!queue || !queue->caret.hwnd) return;
        queue->caret.on = !queue->caret.on;
        DrawLocked(queue->caret);
    }
    FlushCaret();
}

void RestartBlinkLocked(Queue& queue) {
    Caret& c = queue.caret;
    // Starting in the on phase makes the caret visible right after a move or show, not halfway
    // through an off phase.
    c.on = true;
    const DWORD tid = queue.threadId;
    // The callback captures the thread id by value and looks the queue up again on each tick, so
    // it holds no reference to it.
    if (c.hidden == 0) SetSystemTimerLocked(c.hwnd, kCaretTimer, BlinkTime(), [tid] { Blink(tid); });
    else KillSystemTimerLocked(c.hwnd, kCaretTimer);
}

// Runs f on the calling thread's caret when hwnd is null or the caret's window.
template <typename F>
BOOL WithCaret(HWND hwnd, F f) {
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto queue = MyQueueLocked();
        if (!queue->caret.hwnd || (hwnd && hwnd != queue->caret.hwnd)) return FALSE;
        // f runs with WaitMutex held and may not take it again, so it must call only the Locked
        // helpers.
        f(*queue);
        DrawLocked(queue->caret);
    }
    FlushCaret();
    return TRUE;
}

}  // namespace

void CaretPaintLocked(Queue& queue, bool painting) {
    queue.caret.painting = painting;
    DrawLocked(queue.caret);
}

void DropCaretLocked(Queue& queue) {
    // Hiding comes first so that DrawLocked queues the erase note. Both that note and the timer
    // call need the window handle, which the reset below clears.
    queue.caret.hidden = 1;
    DrawLocked(queue.caret);
    KillSystemTimerLocked(queue.caret.hwnd, kCaretTimer);
    queue.caret = Caret{};
}

void FlushCaret() {
    std::vector<CaretNote> notes;
    // Emptying the list before the calls lets the backend call caret functions without disturbing
    // this loop. With no backend the notes are dropped.
    notes.swap(t_notes);
    auto* backend = qwin32::UiBackend();
    if (!backend) return;
    for (const CaretNote& n : notes) backend->CaretChanged(n.hwnd, n.rect, n.shown);
}

}  // namespace qwin32::detail

using namespace qwin32::detail;

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto w = FindLocked(hwnd);
        // The caret is stored in the calling thread's queue, so the window must belong to that
        // thread.
        if (!w || w->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        auto queue = MyQueueLocked();
        if (queue->caret.hwnd) DropCaretLocked(*queue);
        queue->caret.hwnd = hwnd;
        queue->caret.width = width > 0 ? width : 1;
        queue->caret.height = height > 0 ? height : 1;
    }
    FlushCaret();
    return TRUE;
}

BOOL DestroyCaret() {
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        auto queue = MyQueueLocked();
        if (!queue->caret.hwnd) return FALSE;
        DropCaretLocked(*queue);
    }
    FlushCaret();
    return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
    return WithCaret(hwnd, [](Queue& q) {
        // Extra calls are not saved up, as the count stops at 0. After two hides, the first show
        // gives 1 and only the second restarts the blink.
        if (q.caret.hidden > 0 && --q.caret.hidden == 0) RestartBlinkLocked(q);
    });
}

BOOL HideCaret(HWND hwnd) {
    return WithCaret(hwnd, [](Queue& q) {
        // Only the step from 0 to 1 matters for the timer: RestartBlinkLocked then sees a nonzero
        // count and stops it.
        if (q.caret.hidden++ == 0) RestartBlinkLocked(q);
    });
}

BOOL SetCaretPos(int x, int y) {
    return WithCaret(nullptr, [&](Queue& q) {
        q.caret.pos = POINT{x, y};
        RestartBlinkLocked(q);
    });
}

BOOL GetCaretPos(LPPOINT point) {
    if (!point) return FALSE;
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto queue = MyQueueLocked();
    if (!queue->caret.hwnd) return FALSE;
    *point = queue->caret.pos;
    return TRUE;
}

UINT GetCaretBlinkTime() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return BlinkTime();
}

BOOL SetCaretBlinkTime(UINT milliseconds) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    // Zero restores the default. A running timer is not reset here; the value is read the next
    // time RestartBlinkLocked sets one.
    BlinkTime() = milliseconds ? milliseconds : 530;
    return TRUE;
}
