// Chat files and the screen capture on the fake core, offscreen. Targets in a Release build:
// - one capture frame while a selection is dragged on a 1920 x 1080 screen (the mouse move and the repaint it
//   causes): at most 8 ms median, so that a drag keeps 60 frames a second;
// - a progress event of one of five running transfers of a chat, updating its entry in the output: at most 0.5 ms
//   median, so that ten a second each do not load the UI thread.
#include <benchmark/benchmark.h>

#include <qwin32.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuilloPAx/biz/CatchScreen/CatchScreenDlg.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/FileTransfer/FileTransferManager.h"
#include "bench/QuilloPAx/ChatWorld.h"

namespace {

using quillo::bench::ChatWorld;
using quillo::bench::Pump;
namespace contacts = quillo::test::chat_contacts;

void BM_CaptureFrameWhileDragging(benchmark::State& state) {
    quillo::bench::EnsureChatApplication();
    qwin32::SetScreens({qwin32::Screen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}}});
    {
        CCatchScreenDlg dialog;
        HWND window = dialog.Create(nullptr);
        if (window == nullptr) {
            state.SkipWithError("the capture window cannot be made");
            return;
        }
        Pump();
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 150));
        int i = 0;
        for (auto _ : state) {
            ++i;
            SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(600 + i % 1000, 400 + i % 600));
            UpdateWindow(window);
        }
        dialog.DestroyWindow();
        Pump();
    }
    qwin32::SetScreens({});
}
BENCHMARK(BM_CaptureFrameWhileDragging)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ProgressEventWithFiveTransfers(benchmark::State& state) {
    ChatWorld world;
    auto chat = world.controller->OpenChatDialog(contacts::kZhang, false, false, false, L"");
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "bench-files-progress.bin";
    std::ofstream(file, std::ios::binary) << std::string(4096, 'q');
    for (int n = 0; n < 5; ++n) chat->GetChatDialog()->OpenFileTransfer(file.wstring());
    Pump();
    const int32_t dialog = chat->GetCurrentDialog();
    std::vector<std::wstring> ids;
    for (const auto& [id, transfer] : world.core.fileTransfers) ids.push_back(id);
    if (ids.size() != 5) {
        state.SkipWithError("five transfers did not start");
        return;
    }
    uint64_t done = 0;
    size_t n = 0;
    for (auto _ : state) {
        const std::wstring& id = ids[n++ % ids.size()];
        world.core.fileTransfers[id].progress = (done += 7) % 4096;
        MsgMgr::Notify(FILE_TRANSFER_MSG, MsgValue::FileTransfer(id.c_str(), dialog, contacts::kZhang, kFtProgress, 0),
                       false);
        Pump();
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_ProgressEventWithFiveTransfers)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
