// The clipboard and drops, offscreen: copying 1 MiB of Chinese text out of a rich edit control onto the clipboard
// and pasting it into another, each within 50 ms, also after an emoticon (an embedded object) in it; a drop of 100
// files from another program onto a window's drop target, read out by DragQueryFileW, within 5 ms (a paste or drop
// that takes a tenth of a second feels stuck).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <string>

#include <ole2.h>
#include <qwin32ui.h>
#include <richedit.h>
#include <richole.h>
#include <shellapi.h>
#include <windows.h>

#include "tests/support/FakeOleObject.h"

namespace {

void StartUi() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_clipboard";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    static const bool attached = [] {
        qwin32::AttachUiBackend();
        LoadLibraryW(L"RICHED20.DLL");
        return true;
    }();
    (void)attached;
}

std::wstring ChineseText(size_t bytes) {
    const std::wstring line = L"今天下午三点在会议室开会，请大家准时参加。";
    std::wstring text;
    while (text.size() * 2 < bytes) text += line + L"\r";
    return text;
}

HWND Editor(HWND parent, int y) {
    HWND h = CreateWindowExW(0, RICHEDIT_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, y, 400, 200, parent,
                             nullptr, nullptr, nullptr);
    SendMessageW(h, EM_EXLIMITTEXT, 0, 8 << 20);
    return h;
}

void PumpAll() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// An emoticon at the caret, as the chat input holds one.
void InsertEmoticon(HWND h, quillo::test::FakeOleObject* object) {
    IRichEditOle* ole = nullptr;
    SendMessageW(h, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    IOleClientSite* site = nullptr;
    ole->GetClientSite(&site);
    REOBJECT r = {};
    r.cbStruct = sizeof r;
    r.cp = REO_CP_SELECTION;
    r.poleobj = object;
    r.polesite = site;
    r.sizel = quillo::test::FakeOleObject::Pixels(19, 19);
    r.dvaspect = DVASPECT_CONTENT;
    ole->InsertObject(&r);
    site->Release();
    ole->Release();
}

void BM_CopyAndPasteOneMiB(benchmark::State& state) {
    StartUi();
    quillo::test::FakeOleObject emoticon({RGB(255, 200, 0)}, quillo::test::FakeOleObject::Pixels(19, 19));
    HWND top = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr, nullptr,
                               nullptr);
    HWND from = Editor(top, 0), to = Editor(top, 200);
    const std::wstring text = ChineseText(1 << 20);
    SendMessageW(from, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    const bool paste = state.range(0) >= 1;
    const bool afterEmoticon = state.range(0) == 2;
    if (paste) {  // the paste reads what a copy of the whole text left on the clipboard
        SendMessageW(from, EM_SETSEL, 0, -1);
        SendMessageW(from, WM_COPY, 0, 0);
    }
    for (auto _ : state) {
        if (paste) {
            state.PauseTiming();
            SendMessageW(to, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
            if (afterEmoticon) InsertEmoticon(to, &emoticon);
            state.ResumeTiming();
            SendMessageW(to, WM_PASTE, 0, 0);
        } else {
            SendMessageW(from, EM_SETSEL, 0, -1);
            SendMessageW(from, WM_COPY, 0, 0);
        }
    }
    if (paste && GetWindowTextLengthW(to) < static_cast<int>(text.size())) state.SkipWithError("paste lost text");
    DestroyWindow(top);
    PumpAll();
}
// Arg 0 copies, arg 1 pastes, arg 2 pastes after an emoticon.
BENCHMARK(BM_CopyAndPasteOneMiB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

class CountingTarget : public IDropTarget {
public:
    UINT files = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* e) override { return *e &= DROPEFFECT_COPY, S_OK; }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* e) override { return *e &= DROPEFFECT_COPY, S_OK; }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* e) override {
        FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM m{};
        if (SUCCEEDED(data->GetData(&f, &m))) {
            auto drop = static_cast<HDROP>(m.hGlobal);
            files = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            wchar_t path[MAX_PATH];
            for (UINT i = 0; i < files; ++i) DragQueryFileW(drop, i, path, MAX_PATH);
            ReleaseStgMedium(&m);
        }
        *e = DROPEFFECT_COPY;
        return S_OK;
    }
};

void BM_DropHundredFiles(benchmark::State& state) {
    StartUi();
    // A window of our own: a STATIC one lets the pointer through to what lies below it.
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"QuilloDropBench";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    HWND top = CreateWindowExW(0, L"QuilloDropBench", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                               nullptr, nullptr);
    PumpAll();
    CountingTarget target;
    RegisterDragDrop(top, &target);
    QMimeData mime;
    QList<QUrl> urls;
    for (int i = 0; i < 100; ++i) urls.push_back(QUrl::fromLocalFile(QString("/home/user/文档/照片 %1.jpg").arg(i)));
    mime.setUrls(urls);
    QWidget* widget = qwin32::WindowWidget(top);
    if (!widget) {
        state.SkipWithError("the window is not shown");
        return;
    }
    for (auto _ : state) {
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &enter);
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &drop);
    }
    if (target.files != 100) state.SkipWithError(("the drop read " + std::to_string(target.files) + " files").c_str());
    RevokeDragDrop(top);
    DestroyWindow(top);
    PumpAll();
}
BENCHMARK(BM_DropHundredFiles)->Unit(benchmark::kMillisecond);

}  // namespace
