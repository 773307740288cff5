// HostedControl: the client control as a container holds it in a test. Its class object is registered in-process
// (CoRegisterClassObject), making each control over the given main object; Create makes one by CoCreateInstance, Activate puts it in place in an offscreen
// container window of 300 x 640 through a RecordingSite, and Advise connects recording sinks to its events.
// Everything is released in order at the end. Header-only.
#pragma once

#include <atlcom.h>
#include <objbase.h>
#include <ole2.h>
#include <qcom.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "QuilloPAx/Control/QuilloPAxCtrl.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/RecordingSite.h"

namespace quillo::test {

class HostedControl {
public:
    explicit HostedControl(IQuilloMain* main) {
        OleInitialize(nullptr);
        auto create = [main](REFIID riid, void** ppv) { return CQuilloPAxCtrl::CreateInstance(main, riid, ppv); };
        factory_ = quillo::com::MakeObject<quillo::com::CClassFactory>(create);
        CoRegisterClassObject(CLSID_QuilloPAxCtrl, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
        container = CreateWindowExW(0, L"STATIC", L"container", WS_POPUP | WS_VISIBLE, 0, 0, 300, 640, nullptr,
                                    nullptr, nullptr, nullptr);
        site = std::make_unique<RecordingSite>(container, RECT{0, 0, 300, 640}, RecordingSite::Level::Plain);
    }
    ~HostedControl() {
        Release();
        CoRevokeClassObject(cookie_);
        DestroyWindow(container);
        OleUninitialize();
    }
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    HRESULT Create() {
        return CoCreateInstance(CLSID_QuilloPAxCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_IQuilloPAxCtrl,
                                reinterpret_cast<void**>(&control));
    }
    CQuilloPAxCtrl* Object() const { return static_cast<CQuilloPAxCtrl*>(control.p); }
    // The control's window in the container (its WM_CREATE runs here).
    HWND Activate() {
        CComPtr<IOleObject> ole;
        control.QueryInterface(&ole);
        ole->SetClientSite(site->Site());
        ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site->Site(), 0, container, nullptr);
        return Object()->m_hWnd;
    }
    // In-place deactivation destroys the window (its WM_DESTROY runs here).
    void Deactivate() {
        CComPtr<IOleInPlaceObject> inPlace;
        if (control && SUCCEEDED(control.QueryInterface(&inPlace))) inPlace->InPlaceDeactivate();
    }
    // A recording sink connected to the control's events, in connection order.
    RecordingEventSink& Advise(const std::wstring& name) {
        sinks.push_back(std::make_unique<RecordingEventSink>(DIID__IQuilloPAxCtrlEvents, name, &events));
        DWORD cookie = 0;
        AtlAdvise(control, sinks.back().get(), DIID__IQuilloPAxCtrlEvents, &cookie);
        cookies.push_back(cookie);
        return *sinks.back();
    }
    void Release() {
        if (!control) return;
        for (DWORD cookie : cookies) AtlUnadvise(control, DIID__IQuilloPAxCtrlEvents, cookie);
        cookies.clear();
        CComPtr<IOleObject> ole;
        if (SUCCEEDED(control.QueryInterface(&ole))) {
            ole->Close(OLECLOSE_NOSAVE);
            ole->SetClientSite(nullptr);
        }
        ole.Release();
        control.Release();
    }

    HWND container = nullptr;
    std::unique_ptr<RecordingSite> site;
    CComPtr<IQuilloPAxCtrl> control;
    std::vector<std::wstring> events;
    std::vector<std::unique_ptr<RecordingEventSink>> sinks;
    std::vector<DWORD> cookies;

private:
    CComPtr<quillo::com::CClassFactory> factory_;
    DWORD cookie_ = 0;
};

}  // namespace quillo::test
