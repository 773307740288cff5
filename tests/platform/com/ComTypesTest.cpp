// GUID text forms, BSTR, VARIANT conversions, dispatch argument order, reference counting and connection points.
#include <gtest/gtest.h>
#include <qcom.h>

#include <string>
#include <vector>

namespace {

using quillo::com::CConnectionPoint;
using quillo::com::ComObject;
using quillo::com::DispArgs;
using quillo::com::DispCall;
using quillo::com::DispatchObject;
using quillo::com::MakeObject;

constexpr GUID kSample = quillo::com::MakeGuid("C5C1A453-DFBA-44F9-8416-CF9573547437");

TEST(GuidText, RoundTripsInRegistryForm) {
  wchar_t buf[39];
  // The form has 38 characters, and both the size passed and the number returned include the
  // terminator, hence 39.
  ASSERT_EQ(StringFromGUID2(kSample, buf, 39), 39);
  EXPECT_STREQ(buf, L"{C5C1A453-DFBA-44F9-8416-CF9573547437}");
  EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);  // no room for the terminator

  CLSID parsed{};
  // Lower-case digits are accepted and give the same value.
  ASSERT_EQ(CLSIDFromString(L"{c5c1a453-dfba-44f9-8416-cf9573547437}", &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, kSample));
}

TEST(GuidText, RefusesMalformedText) {
  // In turn: empty, without braces, one digit short, one digit too many, a plus in place of a
  // dash, and a letter that is no hexadecimal digit.
  for (const wchar_t* text : {L"", L"C5C1A453-DFBA-44F9-8416-CF9573547437", L"{C5C1A453-DFBA-44F9-8416-CF957354743}",
                              L"{C5C1A453-DFBA-44F9-8416-CF95735474377}", L"{C5C1A453+DFBA-44F9-8416-CF9573547437}",
                              L"{G5C1A453-DFBA-44F9-8416-CF9573547437}"}) {
    // Starts with a real value, so the check below proves that a failed parse overwrites it with
    // the null id.
    CLSID parsed = kSample;
    EXPECT_EQ(CLSIDFromString(text, &parsed), CO_E_CLASSSTRING) << text;
    EXPECT_TRUE(IsEqualGUID(parsed, CLSID_NULL)) << text;
  }
}

TEST(Bstr, NullIsTheEmptyTextAndLengthsCountCharacters) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);

  // Has a zero in the middle and none at the end, so the length of 3 can only come from the
  // argument and not from a search for the terminator.
  const wchar_t withZero[] = {L'a', 0, L'b'};
  BSTR s = SysAllocStringLen(withZero, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  // Counts bytes without the terminator, in whatever size OLECHAR has.
  EXPECT_EQ(SysStringByteLen(s), 3 * sizeof(OLECHAR));
  EXPECT_EQ(s[3], 0);  // always terminated
  // The source lies inside the block being replaced, so the new text has to be copied before the
  // old one is freed.
  ASSERT_TRUE(SysReAllocString(&s, s + 2));  // from inside the old text
  EXPECT_STREQ(s, L"b");
  SysFreeString(s);
}

TEST(Variant, ChangeTypeConvertsAndRefuses) {
  struct Case {
    VARIANT in;
    VARTYPE to;
    HRESULT hr;
    LONGLONG expected;  // for integer and boolean targets
  };
  auto i4 = [](LONG v) { VARIANT x; VariantInit(&x); x.vt = VT_I4; x.lVal = v; return x; };
  auto r8 = [](double v) { VARIANT x; VariantInit(&x); x.vt = VT_R8; x.dblVal = v; return x; };
  // Allocates a text that the variant owns; the loop frees it with VariantClear on the input.
  auto text = [](const wchar_t* v) { VARIANT x; VariantInit(&x); x.vt = VT_BSTR; x.bstrVal = SysAllocString(v); return x; };
  // 70000 is beyond the 32767 of a VT_I2, and -1 has no unsigned form. Spaces around a number are
  // skipped, while trailing letters and an empty text are a type mismatch.
  std::vector<Case> cases = {
      {i4(-5), VT_I2, S_OK, -5},
      {i4(70000), VT_I2, DISP_E_OVERFLOW, 0},
      {i4(-1), VT_UI4, DISP_E_OVERFLOW, 0},
      {i4(2), VT_BOOL, S_OK, VARIANT_TRUE},
      {i4(0), VT_BOOL, S_OK, VARIANT_FALSE},
      {r8(2.5), VT_I4, S_OK, 2},  // banker's rounding, as the platform does
      {r8(3.5), VT_I4, S_OK, 4},
      {text(L" 42 "), VT_I4, S_OK, 42},
      {text(L"4x"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {text(L""), VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (auto& c : cases) {
    VARIANT out;
    // VariantChangeType clears its target before writing, so the target must be a valid variant
    // beforehand.
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &c.in, 0, c.to), c.hr) << c.in.vt << "->" << c.to;
    if (c.hr == S_OK) {
      EXPECT_EQ(out.vt, c.to);
      // Picks the union member that fits the target type. Reading lVal for a VT_I2 or VT_BOOL
      // would take in bytes the conversion did not set.
      LONGLONG got = c.to == VT_I2 ? out.iVal : c.to == VT_BOOL ? out.boolVal : out.lVal;
      EXPECT_EQ(got, c.expected);
    }
    VariantClear(&out);
    VariantClear(&c.in);
  }

  // A text result does not fit the table's integer column, so it is checked on its own and freed
  // afterwards.
  VARIANT n = i4(-12);
  VARIANT s;
  VariantInit(&s);
  ASSERT_EQ(VariantChangeType(&s, &n, 0, VT_BSTR), S_OK);
  EXPECT_STREQ(s.bstrVal, L"-12");
  VariantClear(&s);
}

// Records the arguments of each Invoke as the callee reads them.
class Recorder : public DispatchObject<IDispatch> {
 public:
  std::vector<std::wstring> seen;

 protected:
  HRESULT InvokeMember(DISPID member, WORD, const DispArgs& args, VARIANT* result) override {
    std::wstring line = std::to_wstring(member) + L":";
    for (UINT i = 0; i < args.Count(); ++i) {
      VARIANT* arg = args.At(i);
      // Arguments by reference are places for answers, so they are only marked " out" and not
      // read.
      if (arg->vt & VT_BYREF) {
        line += L" out";
        continue;
      }
      std::wstring text;
      // GetText converts numbers and flags too, so all values can be noted as text.
      EXPECT_EQ(args.GetText(i, &text), S_OK);
      line += L" " + text;
    }
    seen.push_back(line);
    // Out values: a text for the first out BSTR, a flag for the first out VARIANT_BOOL.
    for (UINT i = 0; i < args.Count(); ++i) {
      // The type must match exactly, by-reference flag included; an argument passed by value is
      // left alone.
      if (args.At(i)->vt == (VT_BYREF | VT_BSTR)) args.SetOutText(i, L"answer");
      if (args.At(i)->vt == (VT_BYREF | VT_BOOL)) args.SetOutBool(i, VARIANT_TRUE);
    }
    // The caller may pass no result, as the raw Invoke further down does.
    if (result) {
      result->vt = VT_I4;
      result->lVal = member * 10;
    }
    return S_OK;
  }
};

TEST(Dispatch, ArgumentsArriveInTheCallersOrderAndOutValuesComeBack) {
  auto recorder = MakeObject<Recorder>();
  CComBSTR answer(L"old");  // replaced (and the old text freed) by the callee
  VARIANT_BOOL flag = VARIANT_FALSE;
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(DispCall(recorder, 16).InText(L"123").InText(nullptr).InLong(-1).InBool(true).OutText(&answer).OutBool(&flag).Invoke(&result),
            S_OK);
  ASSERT_EQ(recorder->seen.size(), 1u);
  // The null text reads as an empty one, which leaves two spaces between 123 and -1. The flag
  // reads as "True".
  EXPECT_EQ(recorder->seen[0], L"16: 123  -1 True out out");
  EXPECT_EQ(answer.str(), L"answer");
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(result.lVal, 160);

  // Raw DISPPARAMS: the first entry is the LAST argument.
  VARIANT raw[2];
  VariantInit(&raw[0]);
  VariantInit(&raw[1]);
  raw[0].vt = VT_I4;
  raw[0].lVal = 2;
  raw[1].vt = VT_I4;
  raw[1].lVal = 1;
  DISPPARAMS params{raw, nullptr, 2, 0};
  ASSERT_EQ(recorder->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(recorder->seen[1], L"5: 1 2");
}

TEST(Dispatch, OutParametersMustBeByReferenceOfTheirType) {
  VARIANT args[1];
  VariantInit(&args[0]);
  // A plain number, not a reference, so a text cannot be written back: index 0 fails by type.
  // Indexes 1 and 3 lie beyond the single argument and fail by count.
  args[0].vt = VT_I4;
  DISPPARAMS params{args, nullptr, 1, 0};
  DispArgs view(&params);
  EXPECT_EQ(view.SetOutText(0, L"x"), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(view.SetOutText(1, L"x"), DISP_E_BADPARAMCOUNT);
  LONG value = 0;
  EXPECT_EQ(view.GetLong(3, &value), DISP_E_BADPARAMCOUNT);
}

// Test interfaces with made-up ids. Each names its id and its parent interface, and ISecond must
// also be found when its parent IDispatch is asked for.
struct IFirst : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("11111111-0000-0000-0000-000000000001");
  using base_interface = IUnknown;
};
struct ISecond : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("11111111-0000-0000-0000-000000000002");
  using base_interface = IDispatch;
};

// Inherits IUnknown along two paths, so a careless cast could give out two different IUnknown
// pointers; COM requires one identity. The flag is set on destruction and must outlive the object.
class Both : public DispatchObject<IFirst, ISecond> {
 public:
  explicit Both(bool* destroyed) : destroyed_(destroyed) {}
  ~Both() override { *destroyed_ = true; }

 protected:
  HRESULT InvokeMember(DISPID, WORD, const DispArgs&, VARIANT*) override { return S_OK; }

 private:
  bool* destroyed_;
};

TEST(ComObject, AnswersItsInterfacesWithOneIdentityAndDiesOnLastRelease) {
  bool destroyed = false;
  {
    // The inner block ends the life of all the smart pointers, so the last release has happened
    // when the flag is checked.
    auto object = MakeObject<Both>(&destroyed);
    CComPtr<IUnknown> a, b;
    CComPtr<ISecond> second;
    CComPtr<IDispatch> disp;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(object->QueryInterface(ISecond::uuid, reinterpret_cast<void**>(&second)), S_OK);
    ASSERT_EQ(second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a.p, b.p);  // the same IUnknown whichever interface asks
    EXPECT_EQ(second->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
    // Starts as a non-null value to show that a refused query writes null to it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IConnectionPoint, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_TRUE(destroyed);
}

constexpr IID kEvents = quillo::com::MakeGuid("11111111-0000-0000-0000-0000000000E0");

// A sink that records the events it receives; it may unadvise another sink when called.
class Sink : public DispatchObject<IDispatch> {
 public:
  std::vector<LONG> values;
  // Runs after the value has been recorded, so a sink can change the connections in the middle of
  // a firing.
  std::function<void()> onEvent;

 protected:
  HRESULT QueryExtraInterface(REFIID riid, void** ppv) override {
    if (!IsEqualIID(riid, kEvents)) return E_NOINTERFACE;
    // The caller receives a counted reference. Advise succeeds for this class because of this
    // answer and fails for Recorder, which lacks it.
    AddRef();
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  HRESULT InvokeMember(DISPID member, WORD, const DispArgs& args, VARIANT*) override {
    LONG v = 0;
    args.GetLong(0, &v);
    // Member and value share one number: event 1 with the value 7 is stored as 1007.
    values.push_back(member * 1000 + v);
    if (onEvent) onEvent();
    return S_OK;
  }
};

// The smallest event source: one connection point, a member of the object, which is told its
// container and the interface it serves.
class Source : public ComObject<IConnectionPointContainer> {
 public:
  Source() : point(this, kEvents) {}
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    // The helper searches a list of points by interface id, here a list of one. Any other id gives
    // CONNECT_E_NOCONNECTION.
    CConnectionPoint* points[] = {&point};
    return quillo::com::FindConnectionPointIn(points, riid, ppCP);
  }
  size_t Fire(LONG value) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    // Returns how many sinks were called, which the test compares after each change. The single
    // argument lives on the stack just for this call.
    return point.Fire(1, &params);
  }
  CConnectionPoint point;
};

TEST(ConnectionPoint, AdviseUnadviseAndFiring) {
  auto source = MakeObject<Source>();
  CComPtr<IConnectionPoint> cp;
  ASSERT_EQ(source->FindConnectionPoint(kEvents, &cp), S_OK);
  IConnectionPoint* none = nullptr;
  EXPECT_EQ(source->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);

  auto first = MakeObject<Sink>();
  auto second = MakeObject<Sink>();
  // It does have IDispatch, but that is not enough to be connected.
  auto stranger = MakeObject<Recorder>();  // does not answer the event interface
  DWORD c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(cp->Advise(first, &c1), S_OK);
  ASSERT_EQ(cp->Advise(second, &c2), S_OK);
  EXPECT_EQ(cp->Advise(stranger, &c3), CONNECT_E_CANNOTCONNECT);
  // Zero is never handed out here as a cookie, and two connections differ.
  EXPECT_NE(c1, 0u);
  EXPECT_NE(c1, c2);

  EXPECT_EQ(source->Fire(7), 2u);
  ASSERT_EQ(cp->Unadvise(c1), S_OK);
  // A cookie is used up by the first Unadvise; a second attempt reports an error and leaves the
  // other sink connected.
  EXPECT_EQ(cp->Unadvise(c1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(source->Fire(8), 1u);
  EXPECT_EQ(first->values, std::vector<LONG>({1007}));
  EXPECT_EQ(second->values, std::vector<LONG>({1007, 1008}));

  // A sink that unadvises the next one while it is called: the next one is not called any more.
  ASSERT_EQ(cp->Advise(first, &c1), S_OK);
  // The first sink was advised again and now comes after the second, so the second removes it
  // before its turn. Only one call is counted, and the first sink's list stays at 1007.
  second->onEvent = [&] { cp->Unadvise(c1); };
  EXPECT_EQ(source->Fire(9), 1u);
  EXPECT_EQ(first->values, std::vector<LONG>({1007}));
  cp->Unadvise(c2);
}

}  // namespace
