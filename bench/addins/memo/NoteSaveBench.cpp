// Saving a note of 10,000 Chinese characters as the note does it a second after the last key: the text encoded,
// the movie's "write" call through the loaded add-in, and the settings file rewritten and renamed over the old one.
// Target: 5 ms at most, so that typing never stutters.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <filesystem>

#include <QuilloApp.h>
#include <QuilloHost.h>
#include <ole2.h>
#include <qwin32ansi.h>
#include <qwin32ui.h>

#include "NoteText.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/ScriptedScene.h"

extern "C" HRESULT DllRegisterServer();  // the movie player's

namespace {

constexpr CLSID kMemoClsid = quillo::com::MakeGuid("ABB0164C-3B0E-4057-817D-75B9EA1A3027");

void BM_SaveNoteOf10000Characters(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_memo_save";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    const std::filesystem::path home(quillo::test::UsePrivateHome());
    qwin32::AttachUiBackend();
    OleInitialize(nullptr);
    DllRegisterServer();
    HMODULE module = LoadLibraryA(MEMO_MODULE);
    using Register = HRESULT (*)();
    reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")))();

    auto script = std::make_shared<quillo::test::Script>();
    script->answers["setSndMsgBtn"] = qflash::Value();
    script->commandsOnStart = {{"loadCompleted", ""}};
    qflash::SetTestSceneFactory("memo.note", quillo::com::MakeObject<quillo::test::ScriptedSceneFactory>(script));
    auto config = std::make_shared<quillo::host::HostConfig>();
    config->dataRoot = (home / "bench-data").wstring();
    CComPtr<IClassFactory> factory;
    quillo::host::CreateApplicationFactory(config, std::make_shared<quillo::host::CallLog>(), &factory);
    CComPtr<IUnknown> host;
    factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host));
    CComPtr<IEQuilloAddinModule> addin;
    CoCreateInstance(kMemoClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IEQuilloAddinModule,
                     reinterpret_cast<void**>(&addin));
    VARIANT identity;
    identity.vt = VT_BSTR;
    identity.bstrVal = SysAllocString(L"memo.MyMemo");
    if (!addin || FAILED(addin->Load(host, 0, identity, VARIANT{})) ||
        !quillo::test::PumpUntil([&] { return script->site != nullptr; }, std::chrono::seconds(60))) {
        state.SkipWithError("the note did not load");
        return;
    }

    std::string text;
    for (int i = 0; i < 10000; ++i) text += i % 50 == 49 ? "\n" : "\xE4\xB8\xAD";  // 中
    for (auto _ : state) {
        std::vector<qflash::Value> arguments;  // as the note's scene builds them, the encoded text moved in
        arguments.reserve(2);
        arguments.push_back(qflash::Value::String("content"));
        arguments.push_back(qflash::Value::String(memo::EncodeNoteText(text)));
        qflash::Value ignored;
        if (!script->site->CallOut("write", arguments, &ignored)) state.SkipWithError("the write call failed");
    }
    state.counters["stored_KiB"] = static_cast<double>(memo::EncodeNoteText(text).size()) / 1024;

    addin->Unload(0, VARIANT{}, VARIANT{});
    addin.Release();
    VariantClear(&identity);
    qflash::SetTestSceneFactory("memo.note", nullptr);
    quillo::test::PumpOnce();
}
BENCHMARK(BM_SaveNoteOf10000Characters)->Unit(benchmark::kMillisecond);

// The settings file's part alone: the value written, the file rewritten and renamed.
void BM_SettingsWriteOf87KiB(benchmark::State& state) {
    const std::string file = (std::filesystem::path(quillo::test::UsePrivateHome()) / "bench-write.ini").string();
    const std::string value = "u8:" + std::string(88800, 'A');
    for (auto _ : state) WritePrivateProfileStringA("setting", "content", value.c_str(), file.c_str());
}
BENCHMARK(BM_SettingsWriteOf87KiB)->Unit(benchmark::kMillisecond);

}  // namespace
