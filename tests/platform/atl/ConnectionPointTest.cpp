// ATL's connection points and event sinks over the COM stand-in: sinks attached in Advise order and fired over m_vec
// as a control's Fire_ loop does, a sink leaving while it is fired, stale cookies and unknown IIDs refused, the
// default source IID; sinks whose handlers receive the arguments in their own parameter types, with the count, type
// and unknown-DISPID answers, and a sink that dies while advised never being called.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <atlcom.h>
#include <oleauto.h>
#include <qcom.h>

namespace quillo::test {
namespace {

inline constexpr IID DIID_ITestEvents = quillo::com::MakeGuid("5B0E4F3A-41D2-4C57-9A43-0D5F3E6A7B11");
inline constexpr CLSID CLSID_TestSource = quillo::com::MakeGuid("5B0E4F3A-41D2-4C57-9A43-0D5F3E6A7B12");

// A source with two connection points that fires as a control's proxy class does: every entry of m_vec in order,
// empty ones skipped, a reference held across each call.
class Source : public quillo::com::ComObject<IConnectionPointContainerImpl<Source>,
                                             IProvideClassInfo2Impl<&CLSID_TestSource, &DIID_ITestEvents>>,
               public IConnectionPointImpl<Source, &DIID_ITestEvents>,
               public IConnectionPointImpl<Source, &IID_IPropertyNotifySink> {
public:
    BEGIN_CONNECTION_POINT_MAP(Source)
    CONNECTION_POINT_ENTRY(DIID_ITestEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
    END_CONNECTION_POINT_MAP()

    using Events = IConnectionPointImpl<Source, &DIID_ITestEvents>;

    // Event 1: (text, number). Answers how many sinks were called.
    int Fire_Text(const wchar_t* text, LONG number) {
        int called = 0;
        for (int i = 0; i < Events::m_vec.GetSize(); ++i) {
            CComPtr<IUnknown> sink = Events::m_vec.GetAt(i);
            CComPtr<IDispatch> disp;
            if (!sink || FAILED(sink.QueryInterface(&disp))) continue;
            VARIANT args[2];
            args[1].vt = VT_BSTR;
            args[1].bstrVal = SysAllocString(text);
            args[0].vt = VT_I4;
            args[0].lVal = number;
            DISPPARAMS params{args, nullptr, 2, 0};
            disp->Invoke(1, IID_NULL, 0x400, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            VariantClear(&args[1]);
            ++called;
        }
        return called;
    }
    CComPtr<IConnectionPoint> Point(REFIID iid) {
        CComPtr<IConnectionPoint> cp;
        EXPECT_EQ(FindConnectionPoint(iid, &cp), S_OK);
        return cp;
    }
};

// A sink inside its owner, as an add-in's event class is: it records what its handlers received.
class Owner : public IDispEventImpl<1, Owner, &DIID_ITestEvents> {
public:
    BEGIN_SINK_MAP(Owner)
    SINK_ENTRY_EX(1, DIID_ITestEvents, 1, &Owner::OnText)
    SINK_ENTRY_EX(1, DIID_ITestEvents, 2, &Owner::OnCount)
    SINK_ENTRY_EX(1, DIID_ITestEvents, 3, &Owner::OnAnswer)
    SINK_ENTRY_EX(1, DIID_ITestEvents, 4, &Owner::OnFlags)
    END_SINK_MAP()

    explicit Owner(std::vector<std::wstring>* log, std::wstring name) : log_(log), name_(std::move(name)) {}

    void OnText(BSTR text, long number) {
        log_->push_back(name_ + L":" + (text ? text : L"(null)") + L"," + std::to_wstring(number));
        if (onText) onText();
    }
    void OnCount(long count) { log_->push_back(name_ + L":count " + std::to_wstring(count)); }
    // By reference: the handler answers through the caller's BSTR.
    HRESULT OnAnswer(BSTR* answer) {
        *answer = SysAllocString(L"皮肤");
        return S_FALSE;
    }
    void OnFlags(VARIANT_BOOL on, double scale, short small, VARIANT any) {
        log_->push_back(name_ + L":flags " + std::to_wstring(on) + L" " + std::to_wstring(static_cast<int>(scale * 10)) +
                        L" " + std::to_wstring(small) + L" " + std::to_wstring(any.vt));
    }

    std::function<void()> onText;

private:
    std::vector<std::wstring>* log_;
    std::wstring name_;
};

// A sink that answers only IUnknown, not the events interface.
class Deaf : public quillo::com::ComObject<IUnknown> {};

VARIANT Long(LONG v) {
    VARIANT r;
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}
VARIANT Text(const wchar_t* v) {
    VARIANT r;
    r.vt = VT_BSTR;
    r.bstrVal = SysAllocString(v);
    return r;
}

TEST(AtlConnectionPoints, SinksAreCalledInAdviseOrderAndOneLeavingWhileFiredLeavesANullEntry) {
    auto source = quillo::com::MakeObject<Source>();
    std::vector<std::wstring> log;
    Owner a(&log, L"a"), b(&log, L"b"), c(&log, L"c");
    ASSERT_EQ(a.DispEventAdvise(source->GetUnknown()), S_OK);
    ASSERT_EQ(b.DispEventAdvise(source->GetUnknown()), S_OK);
    const DWORD oldA = a.m_dwEventCookie, oldB = b.m_dwEventCookie;
    EXPECT_NE(a.m_dwEventCookie, 0u);
    EXPECT_NE(a.m_dwEventCookie, b.m_dwEventCookie);

    EXPECT_EQ(source->Fire_Text(L"你好", 7), 2);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"a:你好,7", L"b:你好,7"}));

    // a unadvises itself from inside its handler: b is still called, a's entry stays as a null slot.
    log.clear();
    a.onText = [&] { a.DispEventUnadvise(source->GetUnknown()); };
    EXPECT_EQ(source->Fire_Text(L"x", 1), 2);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"a:x,1", L"b:x,1"}));
    EXPECT_EQ(source->Events::m_vec.GetSize(), 2);
    EXPECT_EQ(source->Events::m_vec.GetAt(0), nullptr);
    log.clear();
    EXPECT_EQ(source->Fire_Text(L"y", 2), 1);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"b:y,2"}));

    // The next Advise fills the empty slot with a cookie never given before.
    ASSERT_EQ(c.DispEventAdvise(source->GetUnknown()), S_OK);
    EXPECT_NE(c.m_dwEventCookie, oldA);
    EXPECT_NE(c.m_dwEventCookie, oldB);
    EXPECT_EQ(source->Events::m_vec.GetSize(), 2);
    EXPECT_EQ(source->Events::m_vec.GetCookieAt(0), c.m_dwEventCookie);
    log.clear();
    source->Fire_Text(L"z", 3);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"c:z,3", L"b:z,3"}));
}

TEST(AtlConnectionPoints, StaleCookiesUnknownIidsAndDeafSinksAreRefused) {
    auto source = quillo::com::MakeObject<Source>();
    CComPtr<IConnectionPoint> events = source->Point(DIID_ITestEvents);
    ASSERT_TRUE(events);
    IID iid{};
    EXPECT_EQ(events->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, DIID_ITestEvents));
    CComPtr<IConnectionPointContainer> back;
    EXPECT_EQ(events->GetConnectionPointContainer(&back), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(back.p), source->GetUnknown());

    std::vector<std::wstring> log;
    Owner a(&log, L"a");
    DWORD cookie = 0;
    ASSERT_EQ(events->Advise(static_cast<IDispatch*>(&a), &cookie), S_OK);
    EXPECT_EQ(events->Unadvise(cookie), S_OK);
    EXPECT_EQ(events->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(events->Unadvise(0), CONNECT_E_NOCONNECTION);

    auto deaf = quillo::com::MakeObject<Deaf>();
    EXPECT_EQ(events->Advise(deaf->GetUnknown(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);

    CComPtr<IConnectionPoint> none;
    EXPECT_EQ(source->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(none.p, nullptr);
    EXPECT_TRUE(source->Point(IID_IPropertyNotifySink));
    IEnumConnections* connections = nullptr;
    EXPECT_EQ(events->EnumConnections(&connections), E_NOTIMPL);

    // AtlAdvise and AtlUnadvise reach the same point.
    EXPECT_EQ(AtlAdvise(source->GetUnknown(), static_cast<IDispatch*>(&a), DIID_ITestEvents, &cookie), S_OK);
    EXPECT_EQ(source->Fire_Text(L"t", 0), 1);
    EXPECT_EQ(AtlUnadvise(source->GetUnknown(), DIID_ITestEvents, cookie), S_OK);
    EXPECT_EQ(source->Fire_Text(L"t", 0), 0);

    CComPtr<IProvideClassInfo2> info;
    ASSERT_EQ(source->GetUnknown()->QueryInterface(&info), S_OK);
    GUID guid{};
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_TRUE(IsEqualGUID(guid, DIID_ITestEvents));
    EXPECT_EQ(info->GetGUID(2, &guid), E_INVALIDARG);
}

// The sink converts each argument to its handler's parameter type: a table of calls and their answers.
TEST(AtlEventSinks, ArgumentsArriveInTheHandlersTypesWithCountTypeAndUnknownIdAnswers) {
    std::vector<std::wstring> log;
    Owner sink(&log, L"s");
    IDispatch* disp = nullptr;
    ASSERT_EQ(sink.QueryInterface(DIID_ITestEvents, reinterpret_cast<void**>(&disp)), S_OK);
    IUnknown* unk = nullptr;
    EXPECT_EQ(sink.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    EXPECT_EQ(sink.QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&unk)), E_NOINTERFACE);

    auto invoke = [&](DISPID id, std::vector<VARIANT> callerOrder, UINT* argErr = nullptr) {
        std::vector<VARIANT> args(callerOrder.rbegin(), callerOrder.rend());
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        VARIANT result;
        const HRESULT hr = disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, argErr);
        for (VARIANT& v : args) VariantClear(&v);
        return hr;
    };

    // (BSTR, long) from a number and a text that reads as a number.
    EXPECT_EQ(invoke(1, {Long(12), Text(L"42")}), S_OK);
    // (long) from a text.
    EXPECT_EQ(invoke(2, {Text(L"-5")}), S_OK);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"s:12,42", L"s:count -5"}));

    // Wrong count, a text that is no number (its index in rgvarg reported), an unmapped DISPID.
    EXPECT_EQ(invoke(1, {Text(L"a")}), DISP_E_BADPARAMCOUNT);
    UINT argErr = 99;
    EXPECT_EQ(invoke(1, {Text(L"a"), Text(L"not a number")}, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    EXPECT_EQ(invoke(77, {Long(1)}), S_OK);
    EXPECT_EQ(log.size(), 2u);

    // By reference: the handler writes into the caller's BSTR and its HRESULT is the answer.
    BSTR answer = nullptr;
    VARIANT ref;
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &answer;
    DISPPARAMS refParams{&ref, nullptr, 1, 0};
    EXPECT_EQ(disp->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &refParams, nullptr, nullptr, nullptr), S_FALSE);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::wstring(answer), L"皮肤");
    SysFreeString(answer);
    // A by-value argument where a reference is wanted does not match.
    EXPECT_EQ(invoke(3, {Text(L"x")}, &argErr), DISP_E_TYPEMISMATCH);

    // VARIANT_BOOL, double, short and a VARIANT taken as it is.
    VARIANT on;
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    VARIANT scale;
    scale.vt = VT_R8;
    scale.dblVal = 1.5;
    log.clear();
    EXPECT_EQ(invoke(4, {on, scale, Long(3), Text(L"any")}), S_OK);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"s:flags -1 15 3 8"}));
}

TEST(AtlEventSinks, ASinkDestroyedWhileAdvisedIsNeverCalled) {
    auto source = quillo::com::MakeObject<Source>();
    std::vector<std::wstring> log;
    auto early = std::make_unique<Owner>(&log, L"early");
    Owner late(&log, L"late");
    ASSERT_EQ(early->DispEventAdvise(source->GetUnknown()), S_OK);
    ASSERT_EQ(late.DispEventAdvise(source->GetUnknown()), S_OK);
    early.reset();  // its destructor unadvises
    EXPECT_EQ(source->Fire_Text(L"after", 1), 1);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"late:after,1"}));
    EXPECT_EQ(source->Events::m_vec.GetAt(0), nullptr);
    // Advising twice is refused; unadvising twice answers S_FALSE.
    EXPECT_EQ(late.DispEventAdvise(source->GetUnknown()), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(late.DispEventUnadvise(source->GetUnknown()), S_OK);
    EXPECT_EQ(late.DispEventUnadvise(source->GetUnknown()), S_FALSE);
}

}  // namespace
}  // namespace quillo::test
