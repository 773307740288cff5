// The history export writers on arbitrary rows: a file named by any identity and name, XML or text, rows of any
// texts. The file lands in its folder only, and an XML file always parses.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/biz/MessageHistory/HistoryLogFile.h"
#include "fuzz/QuilloPAx/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace history_export;
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fuzz-history-writer-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    quillo::fuzz::FuzzInput in(data, size);
    const bool xml = in.Byte() & 1;
    const std::wstring base = SafeNamePart(in.MixedText(40, true)) + L"(" + SafeNamePart(in.MixedText(40, true)) + L")";
    HistoryLogFile file(folder.wstring(), base, xml, in.MixedText(20, true));
    if (!file.Open()) return 0;  // a name the file system refuses
    while (in.More()) {
        const std::wstring text = in.MixedText(60, true);
        if (xml) {
            file.AddMessage(FormatDate(in.Word(), in.Byte(), in.Byte()), FormatTime(in.Byte(), in.Byte(), in.Byte()),
                            in.MixedText(10, true), in.MixedText(10, true), text, in.Byte() & 1);
        } else {
            file.AddLine(text + L"\r\n");
        }
    }
    if (!file.Commit()) __builtin_trap();
    // Directly in the folder: its path and then a name without a separator.
    const std::wstring inside = folder.wstring() + L"/";
    const std::wstring& written = file.path();
    if (written.compare(0, inside.size(), inside) != 0 || written.find(L'/', inside.size()) != std::wstring::npos)
        __builtin_trap();
    if (xml) {
        CXmlDoc doc;
        if (!doc.Load(written)) __builtin_trap();
    }
    std::filesystem::remove_all(folder);
    return 0;
}
