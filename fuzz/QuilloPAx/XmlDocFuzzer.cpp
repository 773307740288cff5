// Parses arbitrary text with CXmlDoc and runs an edit script over it: the bytes before the first zero byte are
// the document (UTF-8), each byte after it one step of navigation or editing. Whenever the document was well
// formed to begin with and still parses cleanly, the edited index must equal the one a fresh parse builds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/XmlDoc.h"

namespace {

bool SameIndex(const CXmlDoc& edited) {
    CXmlDoc fresh;
    fresh.SetDoc(edited.GetDoc());
    const std::wstring& results = fresh.GetResult();
    if (!results.empty() && results != L"<root_has_sibling/>") return true;  // not comparable
    const auto a = edited.IndexInDocumentOrder();
    const auto b = fresh.IndexInDocumentOrder();
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].length != b[i].length || a[i].startTagLength != b[i].startTagLength ||
            a[i].endTagLength != b[i].endTagLength || a[i].level != b[i].level || a[i].flags != b[i].flags ||
            a[i].parent != b[i].parent || a[i].child != b[i].child || a[i].next != b[i].next || a[i].prev != b[i].prev) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\0');
    CXmlDoc doc;
    const bool wellFormed = doc.SetDoc(Util::Utf8ToWide(bytes.substr(0, split)));
    if (split == std::string::npos) return 0;
    const wchar_t* names[] = {L"a", L"item", L"x:y", nullptr};
    const wchar_t* values[] = {nullptr, L"", L"t<&>\"'", L"]]>", L"\r\n"};
    for (size_t i = split + 1; i < bytes.size() && i < split + 200; ++i) {
        const auto step = static_cast<unsigned char>(bytes[i]);
        const wchar_t* name = names[(step >> 4) & 3];
        const wchar_t* value = values[(step >> 4) % 5];
        const int flags = ((step & 0x40) ? CXmlDoc::MNF_WITHNOLINES : 0) | ((step & 0x80) ? CXmlDoc::MNF_INSERT : 0) |
                          ((step & 0x20) ? CXmlDoc::MNF_WITHCDATA : 0);
        switch (step & 15) {
        case 0: doc.FindElem(name); break;
        case 1: doc.FindChildElem(name); break;
        case 2: doc.IntoElem(); break;
        case 3: doc.OutOfElem(); break;
        case 4: doc.ResetPos(); break;
        case 5: doc.GetData(); doc.GetAttrib(L"a"); doc.GetTagName(); break;
        case 6: doc.AddElem(name ? name : L"n", value, flags); break;
        case 7: doc.AddChildElem(name ? name : L"n", value, flags); break;
        case 8: doc.SetAttrib(name ? name : L"n", value ? value : L"v", flags & CXmlDoc::MNF_WITHREFS); break;
        case 9: doc.SetData(value ? value : L"", flags & CXmlDoc::MNF_WITHCDATA); break;
        default: doc.GetChildData(); break;
        }
        if (wellFormed && !SameIndex(doc)) std::abort();
    }
    return 0;
}
