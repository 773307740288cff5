// The note add-in's class (memo.MyMemo) and the module's four exports.
#include <memory>

#include "AddinModule.h"
#include "MyNote.h"

namespace {

// The add-in's own dual interface; it has no methods.
struct IMyMemo : IDispatch {
    static constexpr IID uuid = quillo::com::MakeGuid("50CA333F-C257-4126-8B0C-50C02AFFF5BF");
    using base_interface = IDispatch;
};

// Ownership of the new controller passes to the caller through the unique_ptr.
std::unique_ptr<addins::AddinController> CreateNote() { return std::make_unique<memo::CMyNote>(); }

// One description feeds the class object, registration and unregistration, so what is registered
// stays in step with what is served. Changing an identifier here leaves entries made under the old
// one out of reach of DllUnregisterServer.
const addins::AddinDescription kMemo{
    quillo::com::MakeGuid("ABB0164C-3B0E-4057-817D-75B9EA1A3027"),
    L"memo.MyMemo.1",
    L"memo.MyMemo",
    L"MyMemo Class",
    quillo::com::MakeGuid("AF1430BF-A172-44D7-90B5-1133FFD9245C"),
    L"memo",
    quillo::com::MakeGuid("FB74AB96-19D3-4176-AB60-6EFAE1C66C5B"),
    reinterpret_cast<const void*>(&CreateNote),
    &CreateNote,
};

// Adds nothing to the base class; it is the concrete type that DllGetClassObject names as template
// argument.
class CMyMemo final : public addins::CAddinObject<IMyMemo> {
public:
    explicit CMyMemo(const addins::AddinDescription& addin) : CAddinObject(addin) {}
};

}  // namespace

// C linkage keeps the names unmangled, as COM looks these functions up by name.
#define MEMO_EXPORT extern "C" __attribute__((visibility("default")))

MEMO_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return addins::GetAddinClassObject<CMyMemo>(kMemo, rclsid, riid, ppv);
}
MEMO_EXPORT HRESULT DllCanUnloadNow() { return addins::CanUnloadAddin(); }
MEMO_EXPORT HRESULT DllRegisterServer() { return addins::RegisterAddin(kMemo); }
MEMO_EXPORT HRESULT DllUnregisterServer() { return addins::UnregisterAddin(kMemo); }
