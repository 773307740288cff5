// An add-in module built on the add-ins' shared library, for the host's tests: four exports only, its main window a
// plain window whose WM_CLOSE asks the host to unload the add-in (as a movie's "quit" does); a user id "nowindow"
// makes its main window fail.
#include <AddinModule.h>
#include <atlbase.h>

namespace {

constexpr wchar_t kWindowClass[] = L"TestAddinWindow";

class TestAddinController : public addins::AddinController {
public:
    TestAddinController() : AddinController(Settings::Shared) {}
    // Stop is named with its class because a destructor does not dispatch to a derived override.
    // Running it after an earlier Stop is harmless, since window_ is null by then.
    ~TestAddinController() override { TestAddinController::Stop(); }

    // Returning false for "nowindow" comes before the class is registered, so window_ stays null
    // and Stop has no window to destroy.
    bool CreateMainWindow() override {
        if (userId == L"nowindow") return false;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProc;
        // The class belongs to this module, not to the host program, and Stop must name the same
        // instance to unregister it.
        wc.hInstance = ATL::_AtlBaseModule.GetModuleInstance();
        wc.lpszClassName = kWindowClass;
        RegisterClassExW(&wc);
        // Created without WS_VISIBLE, so it does not appear on screen; the tests find it by its
        // class name.
        window_ = CreateWindowExW(0, kWindowClass, L"test add-in", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr);
        return window_ != nullptr;
    }
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    void Stop() override {
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
        UnregisterClassW(kWindowClass, ATL::_AtlBaseModule.GetModuleInstance());
    }
    HWND MainWindow() const override { return window_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // WM_CLOSE is not passed on, since DefWindowProcW would destroy the window at once instead
        // of leaving that to the unload.
        if (message == WM_CLOSE) {
            if (addins::AddinController* controller = addins::Controller()) controller->RequestUnload();
            return 0;  // the controller may be gone
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
};

struct ITestAddin : IDispatch {
    static constexpr IID uuid = quillo::com::MakeGuid("0F6A3C41-5B2E-4C47-9A55-1D2E3F405162");
    using base_interface = IDispatch;
};

// Declared ahead because kAddin holds its address while its body needs kAddin.
HRESULT Register();

const addins::AddinDescription kAddin{quillo::com::MakeGuid("0F6A3C42-5B2E-4C47-9A55-1D2E3F405162"),
                                      L"test.Addin.1",
                                      L"test.Addin",
                                      L"TestAddin Class",
                                      quillo::com::MakeGuid("0F6A3C43-5B2E-4C47-9A55-1D2E3F405162"),
                                      L"testaddin",
                                      quillo::com::MakeGuid("0F6A3C44-5B2E-4C47-9A55-1D2E3F405162"),
                                      reinterpret_cast<const void*>(&Register),
                                      [] { return std::unique_ptr<addins::AddinController>(new TestAddinController); }};

HRESULT Register() { return addins::RegisterAddin(kAddin); }

}  // namespace

// C linkage keeps the names undecorated, so that GetProcAddress finds "DllRegisterServer" by its
// plain name.
#define ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

ADDIN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return addins::GetAddinClassObject<addins::CAddinObject<ITestAddin>>(kAddin, rclsid, riid, ppv);
}
// COM asks this from CoFreeUnusedLibraries and frees the module only when the answer is S_OK.
ADDIN_EXPORT HRESULT DllCanUnloadNow() { return addins::CanUnloadAddin(); }
ADDIN_EXPORT HRESULT DllRegisterServer() { return Register(); }
ADDIN_EXPORT HRESULT DllUnregisterServer() { return addins::UnregisterAddin(kAddin); }
