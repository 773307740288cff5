// Reads arbitrary bytes as an XML file (marks, declared encodings, the UTF-8 test, code pages) and parses what
// was read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/XmlDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/quillo-xmlfile-fuzz-" + std::to_string(::getpid()) + ".xml";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::wstring text, results;
    int flags = 0;
    if (ReadXmlTextFile(Util::Utf8ToWide(path), text, results, flags)) {
        CXmlDoc doc;
        doc.SetDoc(text);
        doc.FindChildElem();
    }
    std::remove(path.c_str());
    return 0;
}
