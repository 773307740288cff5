// The tree view of the history manager and the export page, offscreen: 2,000 items (text, image, param) inserted
// within 20 ms; a full repaint of a 325 x 600 tree within 4 ms; scrolling through every row by wheel with a repaint
// per notch within 4 ms a notch; expanding every item within 30 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <string>
#include <vector>

#include <commctrl.h>
#include <qwin32ui.h>
#include <windows.h>

namespace {

// Builds a populated tree view in a popup parent and times inserting, expanding, repainting and
// wheel scrolling on it. The benchmarks go through Tree: its constructor starts the Qt application
// and Win32 backend, Fill creates the items and records the group handles, and ExpandAll needs
// those handles, so it must follow Fill. Setup runs outside the measured time, either before the
// loop or while the timer is paused.
constexpr int kGroups = 40;
constexpr int kPerGroup = 49;  // 40 groups of 49 contacts: 2,000 items

// Safe to call for each Tree, since the function-local statics run their initialisers once.
// QApplication keeps references to argc and argv, so these must live as long as it does.
void StartUi() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_common_controls";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    static const bool attached = [] {
        qwin32::AttachUiBackend();
        InitCommonControls();
        return true;
    }();
    (void)attached;
}

// The 64 x 16 bitmap is cut into four 16 x 16 images, indexes 0 to 3, which is the range Fill
// uses. The list copies the pixels, so the bitmap can be deleted. All trees share the one list,
// and Tree does not destroy it.
HIMAGELIST Images() {
    static HIMAGELIST list = [] {
        HIMAGELIST l = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
        HDC screen = GetDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 16);
        ReleaseDC(nullptr, screen);
        ImageList_AddMasked(l, bitmap, RGB(255, 255, 255));
        DeleteObject(bitmap);
        return l;
    }();
    return list;
}

struct Tree {
    HWND parent = nullptr;
    HWND tree = nullptr;
    std::vector<HTREEITEM> groups;
    Tree() {
        StartUi();
        parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 340, 620, nullptr, nullptr, nullptr, nullptr);
        tree = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_CHECKBOXES | TVS_SHOWSELALWAYS |
                                   TVS_LINESATROOT | TVS_HASLINES | TVS_HASBUTTONS,
                               0, 0, 325, 600, parent, nullptr, nullptr, nullptr);
        TreeView_SetImageList(tree, Images(), TVSIL_NORMAL);
    }
    // Destroying the parent also destroys its child, the tree control.
    ~Tree() { DestroyWindow(parent); }
    void Fill() {
        TVINSERTSTRUCTW is = {};
        is.hInsertAfter = TVI_LAST;
        is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        std::wstring text;
        for (int g = 0; g < kGroups; ++g) {
            text = L"我的好友 " + std::to_wstring(g);
            is.hParent = TVI_ROOT;
            // The pointer is taken again after each assignment to text, because a longer string
            // may move the buffer.
            is.item.pszText = text.data();
            is.item.lParam = g;
            groups.push_back(TreeView_InsertItem(tree, &is));
            for (int c = 0; c < kPerGroup; ++c) {
                text = L"联系人 " + std::to_wstring(g * kPerGroup + c);
                is.hParent = groups.back();
                is.item.pszText = text.data();
                // The last contact of a group has c = 48 and leaves image 0 behind (48 % 4), so
                // the next group header gets image 0 without a reset.
                is.item.iImage = is.item.iSelectedImage = c % 4;
                is.item.lParam = 1000 + c;
                TreeView_InsertItem(tree, &is);
            }
        }
    }
    void ExpandAll() {
        for (HTREEITEM g : groups) TreeView_Expand(tree, g, TVE_EXPAND);
    }
    void Repaint() {
        // Marks the whole client area dirty; UpdateWindow then paints it before returning, so the
        // painting cost lands in the caller's timed section.
        InvalidateRect(tree, nullptr, TRUE);
        UpdateWindow(tree);
    }
};

void BM_TreeInsert2000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The inner block makes the tree's destructor run while the timer is paused. The timer
            // must be running again when the loop body ends.
            Tree t;
            state.ResumeTiming();
            t.Fill();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeInsert2000)->Unit(benchmark::kMillisecond);

void BM_TreeExpandAll(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Tree t;
            t.Fill();
            // Paints the collapsed tree first, so that the timed part covers the expansion and one
            // repaint, not the first paint.
            t.Repaint();
            state.ResumeTiming();
            t.ExpandAll();
            t.Repaint();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeExpandAll)->Unit(benchmark::kMillisecond);

void BM_TreeFullRepaint(benchmark::State& state) {
    Tree t;
    t.Fill();
    t.ExpandAll();
    TreeView_SelectItem(t.tree, t.groups[0]);
    SetFocus(t.tree);
    t.Repaint();
    for (auto _ : state) t.Repaint();
}
BENCHMARK(BM_TreeFullRepaint)->Unit(benchmark::kMillisecond);

// One iteration is one notch down and its repaint; at the end the tree goes back to the top.
void BM_TreeWheelNotch(benchmark::State& state) {
    Tree t;
    t.Fill();
    t.ExpandAll();
    t.Repaint();
    SetFocus(t.tree);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    for (auto _ : state) {
        // The high word carries the signed notch, -120 for one step down; the WORD cast keeps its
        // sign bits out of the rest of wParam.
        SendMessageW(t.tree, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
        UpdateWindow(t.tree);
        GetScrollInfo(t.tree, SB_VERT, &si);
        // The furthest scroll position is nMax - nPage + 1. With nMax 1999 and nPage 30 that is
        // 1970, and 1970 + 30 = 2000 exceeds 1999, so the tree is at its end and further notches
        // would scroll nothing.
        if (si.nPos + static_cast<int>(si.nPage) > si.nMax) {
            state.PauseTiming();
            SendMessageW(t.tree, WM_VSCROLL, SB_TOP, 0);
            UpdateWindow(t.tree);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TreeWheelNotch)->Unit(benchmark::kMillisecond);

}  // namespace
