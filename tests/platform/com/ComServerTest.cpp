// A class served by a shared library: registered into the registry store, created by ProgID, called by DISPID,
// with events to two sinks through its connection point.
#include <gtest/gtest.h>
#include <qcom.h>
#include <windows.h>

#include <string>

#include "tests/platform/com/server/TestServer.h"
#include "tests/support/PrivateHome.h"

namespace {

using quillo::com::DispArgs;
using quillo::com::DispCall;
using quillo::com::MakeObject;

// Receives the calculator's events and keeps the value of each in order. It has to answer the
// event interface id, since the connection point looks for that interface when the sink is
// advised.
class EventSink : public quillo::com::DispatchObject<IDispatch> {
 public:
  std::vector<LONG> changed;

 protected:
  HRESULT QueryExtraInterface(REFIID riid, void** ppv) override {
    if (!IsEqualIID(riid, DIID_ICalculatorEvents)) return E_NOINTERFACE;
    // The pointer handed out counts as a reference of the caller. An IDispatch pointer is enough,
    // as events arrive through Invoke.
    AddRef();
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  HRESULT InvokeMember(DISPID member, WORD, const DispArgs& args, VARIANT*) override {
    LONG value = 0;
    // Only member 1 with a readable first argument is recorded; anything else is refused and
    // leaves the list unchanged.
    if (member != 1 || FAILED(args.GetLong(0, &value))) return DISP_E_MEMBERNOTFOUND;
    changed.push_back(value);
    return S_OK;
  }
};

// Starts COM and loads the server directly, so that each test can call its registration functions
// itself. The tests decide when to register; SetUp leaves that to them.
class ComServer : public ::testing::Test {
 protected:
  void SetUp() override {
    quillo::test::UsePrivateHome();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    module_ = LoadLibraryA(COM_TEST_SERVER);
    ASSERT_NE(module_, nullptr);
    // The borrowed function type fits: DllRegisterServer and DllUnregisterServer take no arguments
    // and return an HRESULT, just as DllCanUnloadNow does.
    registerServer_ = reinterpret_cast<LPFNCANUNLOADNOW>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllRegisterServer")));
    unregisterServer_ = reinterpret_cast<LPFNCANUNLOADNOW>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllUnregisterServer")));
    ASSERT_TRUE(registerServer_ && unregisterServer_);
  }
  // Balances the CoInitialize of SetUp, so the next test on this thread starts without an
  // apartment.
  void TearDown() override { CoUninitialize(); }

  HMODULE module_ = nullptr;
  LPFNCANUNLOADNOW registerServer_ = nullptr;
  LPFNCANUNLOADNOW unregisterServer_ = nullptr;
};

TEST_F(ComServer, CreatedByProgIdCalledByDispidAndFiresToEverySink) {
  // The ProgID lookups and the creation below find the class only through what this writes.
  ASSERT_EQ(registerServer_(), S_OK);

  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"QuilloTest.Calculator.1", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestCalculator));
  CLSID viaCurVer{};
  // The name without a version leads to the same class as the versioned one.
  ASSERT_EQ(CLSIDFromProgID(L"QuilloTest.Calculator", &viaCurVer), S_OK);
  EXPECT_TRUE(IsEqualCLSID(viaCurVer, CLSID_TestCalculator));
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(clsid, &progId), S_OK);
  EXPECT_STREQ(progId, L"QuilloTest.Calculator.1");
  // The text was allocated by ProgIDFromCLSID and belongs to the caller.
  CoTaskMemFree(progId);

  CComPtr<IDispatch> calculator;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&calculator)),
            S_OK);

  LONG sum = 0;
  // Arguments are added in the order the member declares them, with the result as an out argument
  // last: 40 + 2 gives 42.
  ASSERT_EQ(DispCall(calculator, 1).InLong(40).InLong(2).OutLong(&sum).Invoke(), S_OK);
  EXPECT_EQ(sum, 42);
  CComBSTR joined;
  ASSERT_EQ(DispCall(calculator, 2).InText(L"abc").InLong(-7).InBool(true).OutText(&joined).Invoke(), S_OK);
  EXPECT_EQ(joined.str(), L"abc|-7|true");
  // An unknown member has to be refused with this code rather than ignored.
  EXPECT_EQ(DispCall(calculator, 99).Invoke(), DISP_E_MEMBERNOTFOUND);
  LPOLESTR name = const_cast<LPOLESTR>(L"describe");
  DISPID id = 0;
  // The name resolves to 2, the member that was called by number above to join the texts.
  ASSERT_EQ(calculator->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 2);

  CComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(calculator->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_ICalculatorEvents, &point), S_OK);
  auto first = MakeObject<EventSink>();
  auto second = MakeObject<EventSink>();
  // Each connection gets its own cookie, the only means of ending that one and not the other.
  DWORD firstCookie = 0, secondCookie = 0;
  ASSERT_EQ(point->Advise(first, &firstCookie), S_OK);
  ASSERT_EQ(point->Advise(second, &secondCookie), S_OK);

  // Member 3 fires the change event with the given value. 5 reaches both sinks, 6 only the second,
  // and 7 nobody, though the call still succeeds without a sink.
  ASSERT_EQ(DispCall(calculator, 3).InLong(5).Invoke(), S_OK);
  EXPECT_EQ(first->changed, std::vector<LONG>({5}));
  EXPECT_EQ(second->changed, std::vector<LONG>({5}));

  ASSERT_EQ(point->Unadvise(firstCookie), S_OK);
  ASSERT_EQ(DispCall(calculator, 3).InLong(6).Invoke(), S_OK);
  EXPECT_EQ(first->changed, std::vector<LONG>({5}));
  EXPECT_EQ(second->changed, std::vector<LONG>({5, 6}));
  ASSERT_EQ(point->Unadvise(secondCookie), S_OK);
  ASSERT_EQ(DispCall(calculator, 3).InLong(7).Invoke(), S_OK);
  EXPECT_EQ(second->changed, std::vector<LONG>({5, 6}));
}

TEST_F(ComServer, UnregisteredClassesAreNotFound) {
  // Registering first makes sure the failures below come from the removal and not from a class
  // that was never there.
  ASSERT_EQ(registerServer_(), S_OK);
  ASSERT_EQ(unregisterServer_(), S_OK);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(L"QuilloTest.Calculator.1", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(L"QuilloTest.Calculator", &clsid), CO_E_CLASSSTRING);
  CComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
}

// A server stays loaded while its objects live; once its DllCanUnloadNow answers S_OK, CoFreeUnusedLibraries
// unloads it and the next creation loads it again.
TEST_F(ComServer, UnusedServersAreUnloadedAndLoadedAgainWhenNeeded) {
  ASSERT_EQ(registerServer_(), S_OK);
  // Gives up the fixture's own reference, so that only COM keeps the server loaded from here on.
  // The two function pointers from SetUp must not be called after this.
  ASSERT_TRUE(FreeLibrary(module_));
  module_ = nullptr;
  const std::string path = COM_TEST_SERVER;
  // Widens byte by byte, which keeps the path correct as long as it is plain ASCII.
  const std::wstring widePath(path.begin(), path.end());
  // Starting unloaded is what shows that the creation below loads the server through its
  // registration.
  ASSERT_EQ(GetModuleHandleW(widePath.c_str()), nullptr);

  const auto sumOf = [](IDispatch* calculator) {
    LONG sum = 0;
    EXPECT_EQ(DispCall(calculator, 1).InLong(40).InLong(2).OutLong(&sum).Invoke(), S_OK);
    return sum;
  };
  // The first round loads the server; the second shows that it can be loaded again after an
  // unload.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CComPtr<IDispatch> calculator;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&calculator)),
              S_OK);
    EXPECT_NE(GetModuleHandleW(widePath.c_str()), nullptr);
    // The object is still alive, so this call must leave the server in place, and the sum
    // afterwards runs its code.
    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandleW(widePath.c_str()), nullptr) << "unloaded under a live object";
    EXPECT_EQ(sumOf(calculator), 42);
    // Drops the last reference; while it is held the server may not be unloaded.
    calculator.Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(widePath.c_str()), nullptr);
  }
}

// Does not use the fixture, because that would start COM before the first check.
TEST(ComRuntime, CreationNeedsAnApartment) {
  quillo::test::UsePrivateHome();
  CComPtr<IUnknown> object;
  // The class need not be registered here: the missing apartment is reported first.
  EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_ALL, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE still counts as a successful start and needs its own CoUninitialize. The refused
  // change of mode below does not count, so two calls balance the three attempts.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  CoUninitialize();
}

}  // namespace
