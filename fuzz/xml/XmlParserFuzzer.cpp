// Feeds arbitrary bytes to the XML document parser: as UTF-8 when they are valid UTF-8, else one character
// per byte. A parsed tree is also written, copied and parsed again, so the writer sees every shape the parser
// builds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlException.h"

using namespace zqsys::xml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::wstring text;
    try {
        text = zqsys::Utf8ToWide(bytes);
    } catch (...) {
        text.assign(bytes.begin(), bytes.end());
    }

    CXmlDocument doc;
    try {
        doc.Parse(text);
    } catch (const CXmlException&) {
        // Whatever was read before the error stays in the document and must still serialise.
    }
    std::wstring written = doc.ToString();
    std::unique_ptr<CXmlNode> copy(doc.Clone());
    (void)copy->ToString();

    CXmlDocument again;
    try {
        again.Parse(written);
    } catch (const CXmlException&) {
    }
    return 0;
}
