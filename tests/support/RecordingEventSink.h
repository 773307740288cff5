// RecordingEventSink: a container's sink for a control's dispatch events. Each Invoke becomes a line with the
// sink's name, the DISPID and the arguments in the caller's order ("a:12(BSTR 1)", "b:7(UI4 3, BSTR null)",
// "a:13(BYREF BSTR)"); it can overwrite the texts it received (so a sink after it shows whether it got a BSTR of
// its own), store a text through a by-reference BSTR argument, and answer a failure. Answers IUnknown, IDispatch and the events IID it was made
// for. The test owns it (it starts with one reference and never deletes itself). Header-only.
#pragma once

#include <string>
#include <vector>

#include <oaidl.h>
#include <oleauto.h>
#include <qcom.h>

namespace quillo::test {

class RecordingEventSink : public IDispatch {
public:
    RecordingEventSink(REFIID events, std::wstring name, std::vector<std::wstring>* log)
        : events_(events), name_(std::move(name)), log_(log) {}
    RecordingEventSink(const RecordingEventSink&) = delete;
    RecordingEventSink& operator=(const RecordingEventSink&) = delete;
    virtual ~RecordingEventSink() = default;

    LONG refs = 1;
    HRESULT answer = S_OK;           // what Invoke answers
    const wchar_t* store = nullptr;  // stored through a by-reference BSTR argument when set
    bool scribble = false;           // overwrite the first character of each text received with '#'
    std::vector<WORD> flags;         // the flags of each call

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) && !IsEqualIID(riid, events_))
            return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flag, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        flags.push_back(flag);
        std::wstring line = name_ + L":" + std::to_wstring(id) + L"(";
        const UINT count = params ? params->cArgs : 0;
        for (UINT i = 0; i < count; ++i) {
            VARIANT& v = params->rgvarg[count - 1 - i];
            if (i) line += L", ";
            if (v.vt == VT_BSTR) {
                line += L"BSTR " + (v.bstrVal ? std::wstring(v.bstrVal) : std::wstring(L"null"));
                if (scribble && SysStringLen(v.bstrVal) > 0) v.bstrVal[0] = L'#';
            } else if (v.vt == VT_UI4) {
                line += L"UI4 " + std::to_wstring(v.ulVal);
            } else if (v.vt == (VT_BYREF | VT_BSTR)) {
                line += L"BYREF BSTR";
                if (store && v.pbstrVal) {
                    SysFreeString(*v.pbstrVal);
                    *v.pbstrVal = SysAllocString(store);
                }
            } else {
                line += L"VT " + std::to_wstring(v.vt);
            }
        }
        if (params && params->cNamedArgs) line += L" named";
        log_->push_back(line + L")");
        if (result) VariantInit(result);
        return answer;
    }

private:
    IID events_;
    std::wstring name_;
    std::vector<std::wstring>* log_;
};

}  // namespace quillo::test
