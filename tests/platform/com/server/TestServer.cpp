// An in-process server for the COM tests: one class, dispatched by DISPID, with one connection point.
//   DISPID 1 Add(long a, long b, out long sum)
//   DISPID 2 Describe(BSTR text, long number, VARIANT_BOOL flag, out BSTR joined)   joined = "text|number|flag"
//   DISPID 3 Notify(long value): fires Changed(value) (DISPID 1 of the event interface) to every sink
#include <qcom.h>

#include "tests/platform/com/server/TestServer.h"

namespace {

using quillo::com::CConnectionPoint;
using quillo::com::DispArgs;
using quillo::com::DispMember;

std::atomic<long> g_objects{0};

class CCalculator : public quillo::com::DispatchObject<IDispatch, IConnectionPointContainer> {
 public:
  CCalculator() : events_(this, DIID_ICalculatorEvents) { ++g_objects; }
  ~CCalculator() override { --g_objects; }

  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
    if (ppEnum) *ppEnum = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    CConnectionPoint* points[] = {&events_};
    return quillo::com::FindConnectionPointIn(points, riid, ppCP);
  }

 protected:
  std::span<const DispMember> Members() const override {
    static const DispMember members[] = {{L"Add", 1}, {L"Describe", 2}, {L"Notify", 3}};
    return members;
  }

  HRESULT InvokeMember(DISPID member, WORD, const DispArgs& args, VARIANT*) override {
    HRESULT hr = S_OK;
    switch (member) {
      case 1: {
        LONG a = 0, b = 0;
        if (FAILED(hr = args.GetLong(0, &a)) || FAILED(hr = args.GetLong(1, &b))) return hr;
        return args.SetOutLong(2, a + b);
      }
      case 2: {
        std::wstring text;
        LONG number = 0;
        VARIANT_BOOL flag = VARIANT_FALSE;
        if (FAILED(hr = args.GetText(0, &text)) || FAILED(hr = args.GetLong(1, &number)) ||
            FAILED(hr = args.GetBool(2, &flag))) {
          return hr;
        }
        return args.SetOutText(3, text + L"|" + std::to_wstring(number) + L"|" + (flag ? L"true" : L"false"));
      }
      case 3: {
        VARIANT value;
        if (FAILED(hr = args.GetVariant(0, &value))) return hr;
        DISPPARAMS params{&value, nullptr, 1, 0};
        events_.Fire(1, &params);
        VariantClear(&value);
        return S_OK;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  CConnectionPoint events_;
};

quillo::com::ServerRegistration Registration() {
  quillo::com::ServerRegistration reg;
  reg.clsid = CLSID_TestCalculator;
  reg.progId = L"QuilloTest.Calculator.1";
  reg.versionIndependentProgId = L"QuilloTest.Calculator";
  reg.description = L"Calculator test class";
  reg.modulePath = quillo::com::ModulePathOf(reinterpret_cast<const void*>(&Registration));
  return reg;
}

}  // namespace

// Only these leave the library (it is built with hidden symbols, so that it can be unloaded).
#define TEST_SERVER_EXPORT __attribute__((visibility("default")))

extern "C" {

TEST_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return quillo::com::GetClassObjectOf<CCalculator>(rclsid, CLSID_TestCalculator, riid, ppv);
}

TEST_SERVER_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
TEST_SERVER_EXPORT HRESULT DllRegisterServer() { return quillo::com::RegisterServer(Registration()); }
TEST_SERVER_EXPORT HRESULT DllUnregisterServer() { return quillo::com::UnregisterServer(Registration()); }

}  // extern "C"
