// The client control as a container uses it: the 46 methods through the vtable and through Invoke by name, each
// reaching its operation of the main object with its arguments converted (null texts empty, empty results empty
// BSTRs, null out pointers dropped); the events with their DISPIDs to every sink in order, nothing without a sink
// and past a failing one; the window starting and stopping the main object; keys offered to QuilloUI and still
// the container's; one control per process and no proxy left behind after the final release.
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include "QuilloPAx/Control/QuilloPAxCtrl.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "ShellTest.h"
#include "tests/support/fakezq/HostedControl.h"
#include "tests/support/fakezq/RecordingQuilloMain.h"

namespace quillo::test {
namespace {

using Lines_ = std::vector<std::wstring>;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer through a predefined macro, Clang through __has_feature.
#define QUILLO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test sits in a nested #if because a compiler without __has_feature could not parse the call
// within the outer condition.
#define QUILLO_ASAN 1
#endif
#endif
#ifdef QUILLO_ASAN
// Declared by hand, with C linkage, because the function comes from the sanitizer's runtime and is
// linked in only when that runs.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the process has allocated now (the sanitizer's count where it runs).
size_t AllocatedBytes() {
#ifdef QUILLO_ASAN
    // The sanitizer replaces malloc, so the C library's own statistics would not see the
    // allocations.
    return __sanitizer_get_current_allocated_bytes();
#else
    // The absolute number means little; the test compares two readings taken around the calls it
    // watches.
    return mallinfo2().uordblks;
#endif
}

// Arguments of one call: texts "t0".."t4" (or null), numbers 10..14 by position, booleans true.
struct In {
    // With true all five texts stay null, which stands for a container that passes no BSTR.
    explicit In(bool nullTexts) {
        for (int i = 0; i < 5; ++i) t[i] = nullTexts ? nullptr : SysAllocString((L"t" + std::to_wstring(i)).c_str());
    }
    ~In() {
        // Both forms of In go through here, as freeing a null BSTR does nothing.
        for (BSTR s : t) SysFreeString(s);
    }
    BSTR t[5];
    // Filled by position, so a method that mixes up two arguments records a different number or
    // text.
    int n[5] = {10, 11, 12, 13, 14};
    VARIANT_BOOL b = VARIANT_TRUE;
};
// Where results go; null pointers drop them.
struct Out {
    BSTR* text;
    VARIANT_BOOL* flag;
    int* number;
};

// What a method takes, what it returns and what the main object should record, kept in one row so
// that the vtable and Invoke are held to the same expectation.
struct Method {
    DISPID id;
    const char* inputs;  // as Invoke takes them: T text, I int, U unsigned, B boolean
    // Picks the check made on the out value and the VARIANT type expected from Invoke; 0 means
    // VT_EMPTY.
    char result;         // T text, B boolean, I integer, 0 none
    const wchar_t* line;  // the operation called with the arguments above
    std::function<HRESULT(IQuilloPAxCtrl*, const In&, const Out&)> call;
};

// Returns a reference to one static table, so the tests can loop over it without building 46
// std::function objects again.
const std::vector<Method>& Methods() {
    using C = IQuilloPAxCtrl;
    static const std::vector<Method> methods{
        {1, "", 0, L"Login", [](C* c, const In&, const Out&) { return c->Login(); }},
        {2, "IT", 0, L"Logout(10, t1)", [](C* c, const In& a, const Out&) { return c->Logout(a.n[0], a.t[1]); }},
        {3, "TT", 0, L"SetLoginInfo(t0, t1)", [](C* c, const In& a, const Out&) { return c->SetLoginInfo(a.t[0], a.t[1]); }},
        {4, "", 0, L"ShowSetting", [](C* c, const In&, const Out&) { return c->ShowSetting(); }},
        {5, "", 'T', L"GetMyPortrait", [](C* c, const In&, const Out& o) { return c->GetMyPortrait(o.text); }},
        {6, "", 'T', L"GetMyNickName", [](C* c, const In&, const Out& o) { return c->GetMyNickName(o.text); }},
        {7, "", 'T', L"GetCustomStatusList", [](C* c, const In&, const Out& o) { return c->GetCustomStatusList(o.text); }},
        {8, "IT", 0, L"SettingCurrentStatus(10, t1)",
         [](C* c, const In& a, const Out&) { return c->SettingCurrentStatus(a.n[0], a.t[1]); }},
        {9, "", 'T', L"GetRecvSmsAbility", [](C* c, const In&, const Out& o) { return c->GetRecvSmsAbility(o.text); }},
        {10, "T", 0, L"SetRecvSmsAbility(t0)", [](C* c, const In& a, const Out&) { return c->SetRecvSmsAbility(a.t[0]); }},
        {11, "", 'T', L"GetComMoodPhrase", [](C* c, const In&, const Out& o) { return c->GetComMoodPhrase(o.text); }},
        {12, "T", 0, L"SettingComMoodPhrase(t0)",
         [](C* c, const In& a, const Out&) { return c->SettingComMoodPhrase(a.t[0]); }},
        {13, "T", 0, L"ComAddBuddyDlg(t0)", [](C* c, const In& a, const Out&) { return c->ComAddBuddyDlg(a.t[0]); }},
        {14, "", 0, L"ComMultiChat", [](C* c, const In&, const Out&) { return c->ComMultiChat(); }},
        {15, "", 0, L"ComMultiIVR", [](C* c, const In&, const Out&) { return c->ComMultiIVR(); }},
        {16, "", 0, L"ComMultiSendSMS", [](C* c, const In&, const Out&) { return c->ComMultiSendSMS(); }},
        {17, "", 0, L"ComMultiSendFile", [](C* c, const In&, const Out&) { return c->ComMultiSendFile(); }},
        {18, "I", 'T', L"GetComSoundSetting(10)",
         [](C* c, const In& a, const Out& o) { return c->GetComSoundSetting(a.n[0], o.text); }},
        {19, "TI", 0, L"ComOpenChatDialog(t0, 11)",
         [](C* c, const In& a, const Out&) { return c->ComOpenChatDialog(a.t[0], a.n[1]); }},
        {20, "I", 0, L"SettingScreenStatusChange(10)",
         [](C* c, const In& a, const Out&) { return c->SettingScreenStatusChange(a.n[0]); }},
        {21, "U", 0, L"OpenSettingDlg(10)", [](C* c, const In& a, const Out&) { return c->OpenSettingDlg(a.n[0]); }},
        {22, "T", 0, L"OpenHistoryDlg(t0)", [](C* c, const In& a, const Out&) { return c->OpenHistoryDlg(a.t[0]); }},
        {23, "", 'T', L"GetUserInfo", [](C* c, const In&, const Out& o) { return c->GetUserInfo(o.text); }},
        {24, "", 'T', L"GetMoodPhraseList", [](C* c, const In&, const Out& o) { return c->GetMoodPhraseList(o.text); }},
        {25, "T", 0, L"UserIsNotKRVN(t0)", [](C* c, const In& a, const Out&) { return c->UserIsNotKRVN(a.t[0]); }},
        {26, "T", 0, L"AddGroup(t0)", [](C* c, const In& a, const Out&) { return c->AddGroup(a.t[0]); }},
        {27, "T", 'T', L"GetContactPortrait(t0)",
         [](C* c, const In& a, const Out& o) { return c->GetContactPortrait(a.t[0], o.text); }},
        {28, "T", 0, L"UpdateHttpProxy(t0)", [](C* c, const In& a, const Out&) { return c->UpdateHttpProxy(a.t[0]); }},
        {29, "", 'B', L"HasWindowsOpened", [](C* c, const In&, const Out& o) { return c->HasWindowsOpened(o.flag); }},
        {30, "T", 0, L"OpenContactInfoDlg(t0)",
         [](C* c, const In& a, const Out&) { return c->OpenContactInfoDlg(a.t[0]); }},
        {31, "", 0, L"SendSMSToYourself", [](C* c, const In&, const Out&) { return c->SendSMSToYourself(); }},
        {32, "", 0, L"CreateCluster", [](C* c, const In&, const Out&) { return c->CreateCluster(); }},
        {33, "", 0, L"SearchCluster", [](C* c, const In&, const Out&) { return c->SearchCluster(); }},
        {34, "", 'I', L"TestHttpProxy", [](C* c, const In&, const Out& o) { return c->TestHttpProxy(o.number); }},
        {35, "", 0, L"StopTestHttpProxy", [](C* c, const In&, const Out&) { return c->StopTestHttpProxy(); }},
        {36, "I", 0, L"SetSendMsgHotKey(10)", [](C* c, const In& a, const Out&) { return c->SetSendMsgHotKey(a.n[0]); }},
        {37, "IT", 0, L"OnLadderWindowAction(10, t1)",
         [](C* c, const In& a, const Out&) { return c->OnLadderWindowAction(a.n[0], a.t[1]); }},
        {38, "IT", 0, L"Initialize(10, t1)", [](C* c, const In& a, const Out&) { return c->Initialize(a.n[0], a.t[1]); }},
        {39, "T", 'I', L"FindContact(t0)", [](C* c, const In& a, const Out& o) { return c->FindContact(a.t[0], o.number); }},
        {40, "TI", 0, L"DeleteCache(t0, 11)", [](C* c, const In& a, const Out&) { return c->DeleteCache(a.t[0], a.n[1]); }},
        {41, "TI", 'T', L"EncryptPassword(t0, 11)",
         [](C* c, const In& a, const Out& o) { return c->EncryptPassword(a.t[0], a.n[1], o.text); }},
        {42, "T", 0, L"SetLogPath(t0)", [](C* c, const In& a, const Out&) { return c->SetLogPath(a.t[0]); }},
        {43, "TIBT", 0, L"AcceptFile(t0, 11, true, t3)",
         [](C* c, const In& a, const Out&) { return c->AcceptFile(a.t[0], a.n[1], a.b, a.t[3]); }},
        {44, "I", 0, L"SetOnlineNotifyType(10)",
         [](C* c, const In& a, const Out&) { return c->SetOnlineNotifyType(a.n[0]); }},
        {45, "TTTTT", 0, L"ChangeTheme(t0, t1, t2, t3, t4)",
         [](C* c, const In& a, const Out&) { return c->ChangeTheme(a.t[0], a.t[1], a.t[2], a.t[3], a.t[4]); }},
        {46, "TIBT", 0, L"OpenChatDialog(t0, 11, true, t3)",
         [](C* c, const In& a, const Out&) { return c->OpenChatDialog(a.t[0], a.n[1], a.b, a.t[3]); }},
    };
    return methods;
}

// The method's name: its line up to the arguments.
std::wstring NameOf(const Method& m) {
    const std::wstring line = m.line;
    // A line without arguments has no parenthesis; find then gives npos and the whole line is the
    // name.
    return line.substr(0, line.find(L'('));
}

// Invokes the method by DISPID with the arguments of In(false), last first.
HRESULT InvokeMethod(IDispatch* control, DISPID id, const char* inputs, VARIANT* result,
                     WORD flags = DISPATCH_METHOD) {
    std::vector<VARIANT> args;
    const size_t count = std::char_traits<char>::length(inputs);
    // Runs from the last letter to the first because Invoke expects its arguments in reverse. For
    // "TI" the number 11 goes in first and the text "t0" second.
    for (size_t i = count; i-- > 0;) {
        VARIANT v;
        VariantInit(&v);
        switch (inputs[i]) {
        case 'T':
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString((L"t" + std::to_wstring(i)).c_str());
            break;
        case 'B':
            v.vt = VT_BOOL;
            v.boolVal = VARIANT_TRUE;
            break;
        default:
            v.vt = VT_I4;
            v.lVal = static_cast<LONG>(10 + i);
            break;
        }
        args.push_back(v);
    }
    // Holds a pointer into args, so the vector has to stay unchanged until Invoke has returned.
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    const HRESULT hr = control->Invoke(id, IID_NULL, 0x400, flags, &params, result, nullptr, nullptr);
    // Invoke does not take over its arguments; this frees the BSTRs made above, after a refusal as
    // well.
    for (VARIANT& v : args) VariantClear(&v);
    return hr;
}

// The recording main object is a member of the fixture, so it outlives the HostedControl that each
// test creates on its stack with a pointer to it.
class ControlTest : public ShellTest {
protected:
    RecordingQuilloMain main;
};

// Walks the table once. Each method is called through the vtable and through Invoke with the same
// arguments, and main.calls must read the same after both. The recording object's answers are set
// beforehand, so the results can be checked on both ways too.
TEST_F(ControlTest, EveryMethodReachesItsOperationThroughTheVtableAndThroughInvokeByName) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    IQuilloPAxCtrl* control = host.control;
    // Fails when the control's method count and the table drift apart.
    ASSERT_EQ(Methods().size(), static_cast<size_t>(kQuilloPAxCtrlMethodCount));
    for (const Method& m : Methods()) {
        SCOPED_TRACE(testing::Message() << "DISPID " << m.id);
        // The lookup by id - 1 needs the control's own table to be in DISPID order without gaps.
        ASSERT_EQ(NameOf(m), kQuilloPAxCtrlMethods[m.id - 1].name);
        // The empty second answer is there for the text results, which must then be an empty BSTR
        // and not null.
        for (const std::wstring answer : {L"答案", L""}) {
            main.text = answer;
            main.flag = true;
            main.number = 5;

            // The vtable, with every result taken.
            main.calls.clear();
            In in(false);
            // Starts as null so that a method which never stores its text is caught by the check
            // below.
            BSTR text = nullptr;
            VARIANT_BOOL flag = 0;
            int number = 0;
            EXPECT_EQ(m.call(control, in, Out{&text, &flag, &number}), S_OK);
            EXPECT_EQ(main.calls, Lines_{m.line});
            if (m.result == 'T') {
                ASSERT_NE(text, nullptr);  // an empty answer is an empty BSTR, not null
                EXPECT_EQ(std::wstring(text), answer);
            }
            if (m.result == 'B') {
                EXPECT_EQ(flag, VARIANT_TRUE);
            }
            if (m.result == 'I') {
                // The recording object holds 5 as its number, yet FindContact must answer 1;
                // TestHttpProxy answers the 5.
                EXPECT_EQ(number, m.id == QPDISPID_FINDCONTACT ? 1 : 5);
            }
            SysFreeString(text);

            // Invoke, by the DISPID its name gives.
            main.calls.clear();
            std::wstring name = NameOf(m);
            LPOLESTR names[] = {name.data()};
            DISPID id = 0;
            // Asserted, because the id found here is the one Invoke is called with next.
            ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id), S_OK);
            EXPECT_EQ(id, m.id);
            VARIANT result;
            VariantInit(&result);
            EXPECT_EQ(InvokeMethod(control, id, m.inputs, &result), S_OK);
            EXPECT_EQ(main.calls, Lines_{m.line});
            switch (m.result) {
            case 'T':
                ASSERT_EQ(result.vt, VT_BSTR);
                // A null here would otherwise be handed to the std::wstring constructor, which
                // does not accept it.
                ASSERT_NE(result.bstrVal, nullptr);
                EXPECT_EQ(std::wstring(result.bstrVal), answer);
                break;
            case 'B':
                EXPECT_EQ(result.vt, VT_BOOL);
                EXPECT_EQ(result.boolVal, VARIANT_TRUE);  // -1
                break;
            case 'I':
                EXPECT_EQ(result.vt, VT_I4);
                EXPECT_EQ(result.lVal, m.id == QPDISPID_FINDCONTACT ? 1 : 5);
                break;
            default:
                EXPECT_EQ(result.vt, VT_EMPTY);
            }
            VariantClear(&result);
        }

        // Null texts in are empty texts; null out pointers drop the results.
        main.calls.clear();
        In none(true);
        EXPECT_EQ(m.call(control, none, Out{nullptr, nullptr, nullptr}), S_OK);
        // The pattern needs a digit after the t, so "true" stays: "OpenChatDialog(t0, 11, true,
        // t3)" becomes "OpenChatDialog(, 11, true, )".
        EXPECT_EQ(main.calls, Lines_{std::regex_replace(std::wstring(m.line), std::wregex(L"t[0-9]"), L"")});
        // And Invoke without a result VARIANT still calls.
        main.calls.clear();
        EXPECT_EQ(InvokeMethod(control, m.id, m.inputs, nullptr), S_OK);
        // Counts the calls only; their text was already compared above for the same arguments.
        EXPECT_EQ(main.calls.size(), 1u);
    }
}

// Covers an unknown DISPID, a wrong number of arguments, a wrong type and a wrong kind of access.
// In each case the main object must not hear of the call at all.
TEST_F(ControlTest, InvokeRefusesWhatNoMethodTakesWithoutCallingIt) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    IDispatch* control = host.control;
    struct Case {
        DISPID id;
        const char* inputs;
        WORD flags;
        HRESULT expected;
    };
    for (const Case& c : {Case{0, "", DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
                          Case{47, "", DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
                          Case{QPDISPID_LOGIN, "I", DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
                          Case{QPDISPID_LOGOUT, "I", DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
                          Case{QPDISPID_LOGOUT, "TT", DISPATCH_METHOD, DISP_E_TYPEMISMATCH},
                          Case{QPDISPID_LOGIN, "", DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND},
                          Case{QPDISPID_LOGIN, "", DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND}}) {
        // Clearing inside the loop keeps one case's stray call from being blamed on the next.
        main.calls.clear();
        EXPECT_EQ(InvokeMethod(control, c.id, c.inputs, nullptr, c.flags), c.expected) << c.id << " " << c.inputs;
        EXPECT_TRUE(main.calls.empty());
    }
    // A result read as a property.
    VARIANT result;
    VariantInit(&result);
    main.text = L"昵称";
    // A method with a text result and no arguments may be read as a property, whereas Login, which
    // has no result, was refused that way above.
    EXPECT_EQ(InvokeMethod(control, QPDISPID_GETMYNICKNAME, "", &result, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(std::wstring(result.bstrVal), L"昵称");
    VariantClear(&result);
    // Unknown names.
    std::wstring unknown = L"NoSuchMethod";
    LPOLESTR names[] = {unknown.data()};
    DISPID id = 0;
    // The id is not looked at afterwards: the error code alone tells that the name is unknown.
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(kQuilloPAxCtrlMethods[QPDISPID_USERISNOTKRVN - 1].help, std::wstring(L"非运营商用户登录"));
}

// Each operation of the events proxy, called with (7, "x") as far as it takes them.
struct Event {
    DISPID id;
    // The VARIANT type and value of each argument in call order. "BSTR null" is a null text and
    // "BYREF BSTR" a pointer through which the sink may answer.
    const wchar_t* args;  // what a sink records
    // The BSTR pointer matters only to the two path events; the other lambdas ignore it.
    std::function<HRESULT(IQuilloMainEventsProxy&, BSTR*)> fire;
};

// Fires each event with two sinks connected and compares the full record, so a missing sink, a
// wrong order, a wrong DISPID or a wrong argument all show. It then checks how a sink's stored
// text and its result code come back to the caller.
TEST_F(ControlTest, EachEventReachesEverySinkInOrderWithItsOwnDispidAndItsOwnTexts) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    // The main object gets its proxy from the control, and the next line dereferences it.
    ASSERT_TRUE(main.proxy);
    IQuilloMainEventsProxy& proxy = *main.proxy;
    using P = IQuilloMainEventsProxy;
    const std::vector<Event> events{
        {16, L"UI4 7, BSTR x", [](P& p, BSTR*) { return p.Fire_OnCommonEvent(7, L"x"); }},
        {1, L"", [](P& p, BSTR*) { return p.Fire_MyPortraitChanged(); }},
        {2, L"BSTR x", [](P& p, BSTR*) { return p.Fire_MyNickNameChanged(L"x"); }},
        {3, L"BSTR x", [](P& p, BSTR*) { return p.Fire_CustomStatusListChanged(L"x"); }},
        {4, L"BSTR x", [](P& p, BSTR*) { return p.Fire_CurrentStatusChanged(L"x"); }},
        {5, L"BSTR x", [](P& p, BSTR*) { return p.Fire_ComMoodPhraseChanged(L"x"); }},
        {14, L"BSTR x", [](P& p, BSTR*) { return p.Fire_SyncMoodPhrase(L"x"); }},
        {6, L"BSTR x", [](P& p, BSTR*) { return p.Fire_OnComS2Cerror(L"x"); }},
        {7, L"UI4 7, BSTR x", [](P& p, BSTR*) { return p.Fire_OnContactStateChange(7, L"x"); }},
        {15, L"UI4 7, BSTR x", [](P& p, BSTR*) { return p.Fire_OnUserPresenceChange(7, L"x"); }},
        {8, L"BSTR x", [](P& p, BSTR*) { return p.Fire_OnComSystemMsg(L"x"); }},
        {9, L"BSTR x", [](P& p, BSTR*) { return p.Fire_OnComNormalMsg(L"x"); }},
        {10, L"BSTR x", [](P& p, BSTR*) { return p.Fire_OnPopupLadderWindow(L"x"); }},
        {11, L"", [](P& p, BSTR*) { return p.Fire_ComLoginClean(); }},
        {12, L"BSTR null", [](P& p, BSTR*) { return p.Fire_OnUserStateChange(nullptr); }},
        {13, L"BYREF BSTR", [](P& p, BSTR* path) { return p.Fire_GetSkinPath(path); }},
        {17, L"BYREF BSTR", [](P& p, BSTR* path) { return p.Fire_GetLogPath(path); }},
    };
    // Together with the distinct ids 1 to 17 in the rows, this makes the table cover the control's
    // whole event set.
    ASSERT_EQ(events.size(), static_cast<size_t>(kQuilloPAxEventCount));
    RecordingEventSink& a = host.Advise(L"a");
    // Connected after a, so its line must follow a's in each record below.
    RecordingEventSink& b = host.Advise(L"b");
    a.scribble = true;  // b still sees the text: a BSTR each
    for (const Event& e : events) {
        SCOPED_TRACE(testing::Message() << "DISPID " << e.id);
        host.events.clear();
        BSTR path = nullptr;
        EXPECT_EQ(e.fire(proxy, &path), S_OK);
        // For DISPID 7 this gives ":7(UI4 7, BSTR x)", and the sinks' names in front make the two
        // expected lines.
        const std::wstring call = L":" + std::to_wstring(e.id) + L"(" + e.args + L")";
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // macro arguments.
        EXPECT_EQ(host.events, (Lines_{L"a" + call, L"b" + call}));
        EXPECT_EQ(path, nullptr);  // no sink stored a path
    }
    for (WORD flags : a.flags) EXPECT_EQ(flags, DISPATCH_METHOD);

    // A sink's answer to GetSkinPath is the caller's.
    b.store = L"/opt/skin/";
    BSTR path = nullptr;
    EXPECT_EQ(proxy.Fire_GetSkinPath(&path), S_OK);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::wstring(path), L"/opt/skin/");
    // The text that comes back through the pointer belongs to the caller, who must free it.
    SysFreeString(path);

    // A failing sink stops nobody; the last sink's answer is the result.
    host.events.clear();
    a.answer = E_FAIL;
    // The sink a fails, b is asked after it and answers S_OK, and that last answer is what the
    // caller gets.
    EXPECT_EQ(proxy.Fire_ComLoginClean(), S_OK);
    b.answer = DISP_E_MEMBERNOTFOUND;
    // Now both fail, with different codes, which shows that b's code is returned and not the first
    // failure.
    EXPECT_EQ(proxy.Fire_ComLoginClean(), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(host.events, (Lines_{L"a:11()", L"b:11()", L"a:11()", L"b:11()"}));
}

// Covers a control that never had a sink and one whose sink has left again, since the second may
// have gone through storage that the first never touched.
TEST_F(ControlTest, WithoutASinkAnEventAnswersZeroAndAllocatesNothing) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    IQuilloMainEventsProxy& proxy = *main.proxy;
    for (bool advisedOnce : {false, true}) {
        if (advisedOnce) {
            host.Advise(L"gone");
            // The last cookie is the one of the sink connected on the line before.
            AtlUnadvise(host.control, DIID__IQuilloPAxCtrlEvents, host.cookies.back());
            // The connection is gone, so its cookie must not stay in the list as if it were live.
            host.cookies.clear();
        }
        // Read after connecting and disconnecting, so that their allocations do not count against
        // the events.
        const size_t before = AllocatedBytes();
        // The text is long enough that a copy kept as a BSTR would show in the byte count.
        EXPECT_EQ(proxy.Fire_OnComNormalMsg(L"一条很长的消息，发给没有人听的容器"), S_OK);
        EXPECT_EQ(proxy.Fire_OnContactStateChange(1, L"状态"), S_OK);
        EXPECT_EQ(AllocatedBytes(), before) << advisedOnce;
        EXPECT_TRUE(host.events.empty());
    }
}

// Follows the main object through the life of the window: PreCreate when the control is created,
// Create when it is activated, Uninitialize when it is deactivated. In between it checks the
// window's parent, its styles and its answer to WM_ERASEBKGND.
TEST_F(ControlTest, TheWindowStartsAndStopsTheMainObjectAndIsNeverErased) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    // At this point the control exists but has not been activated, so Create must not have been
    // called yet.
    EXPECT_EQ(main.calls, Lines_{L"PreCreate"});
    main.calls.clear();
    HWND window = host.Activate();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(main.calls, Lines_{L"Create"});
    EXPECT_EQ(main.window, window);
    EXPECT_EQ(GetParent(window), host.container);
    // WS_POPUP is part of the mask but not of the expected value, so the check also proves that it
    // is not set. Bits outside the mask are left open.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) &
                  (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_POPUP),
              static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE), 0);

    // WM_ERASEBKGND leaves the pixels as they are.
    HDC dc = GetDC(window);
    RECT r{0, 0, 300, 640};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &r, red);
    // The answer 0 says that the background was not erased; the red pixel read next proves that
    // nothing was painted over it either.
    EXPECT_EQ(SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 0, 0));
    ReleaseDC(window, dc);
    DeleteObject(red);

    // Drops the Create line so that the stop can be compared as a whole list.
    main.calls.clear();
    host.Deactivate();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(main.calls, Lines_{L"Uninitialize"});
}

// Offers the same key twice, with the main object's flag false and then true. The control must
// pass the key on both times and answer S_FALSE both times, which tells the container to go on
// handling it.
TEST_F(ControlTest, AKeyTheContainerOffersReachesQuilloUiAndStaysTheContainers) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    HWND window = host.Activate();
    CComPtr<IOleInPlaceActiveObject> active;
    ASSERT_EQ(host.control.QueryInterface(&active), S_OK);
    for (bool consumed : {false, true}) {
        main.flag = consumed;
        main.calls.clear();
        MSG tab{window, WM_KEYDOWN, VK_TAB, 0, 0, {}};
        EXPECT_EQ(active->TranslateAccelerator(&tab), S_FALSE) << consumed;
        // The recorded numbers are WM_KEYDOWN, 256, and VK_TAB, 9.
        EXPECT_EQ(main.calls, Lines_{L"PreTranslateAccelerator(256, 9)"});
    }
}

// With the process's main object: a second control is refused while one is served, and the first withdraws its
// proxy at its final release, so events go nowhere instead of to a freed control.
TEST_F(ControlTest, ASecondControlIsRefusedAndTheFinalReleaseWithdrawsTheProxy) {
    // The fixture's own events object gives up its place first, so that the control created next
    // can supply the proxy.
    CQuilloMain::Instance().WithdrawEventsProxy(&events);
    HostedControl first(&CQuilloMain::Instance());
    ASSERT_EQ(first.Create(), S_OK);
    IQuilloMainEventsProxy* proxy = &CQuilloMain::Instance().GetEventsProxy();
    // The cast selects the proxy base of the control object, whose address may differ from that of
    // the object itself; comparing without it could fail on equal objects.
    EXPECT_EQ(proxy, static_cast<IQuilloMainEventsProxy*>(first.Object()));
    CComPtr<IQuilloPAxCtrl> second;
    // The second control is asked for the way a container would do it. Refusal means the code
    // kRefused and a pointer that stays null, with the first control's proxy still in place.
    EXPECT_EQ(CoCreateInstance(CLSID_QuilloPAxCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_IQuilloPAxCtrl,
                               reinterpret_cast<void**>(&second)),
              CQuilloPAxCtrl::kRefused);
    EXPECT_EQ(second.p, nullptr);
    EXPECT_EQ(&CQuilloMain::Instance().GetEventsProxy(), proxy);
    // The refused object must not stay counted as alive.
    EXPECT_EQ(CQuilloPAxCtrl::Alive(), 1);
    first.Release();
    EXPECT_EQ(CQuilloPAxCtrl::Alive(), 0);
    // The old pointer is compared as an address only; the control behind it has been released and
    // must not be called.
    EXPECT_NE(&CQuilloMain::Instance().GetEventsProxy(), proxy);
    // There is still a proxy to call after the withdrawal, and it answers S_OK although nobody
    // listens.
    EXPECT_EQ(CQuilloMain::Instance().GetEventsProxy().Fire_OnComSystemMsg(L"nobody"), S_OK);
    // Another control may come now.
    HostedControl again(&CQuilloMain::Instance());
    EXPECT_EQ(again.Create(), S_OK);
}

// The control over the process's main object, on the fake core with the recording page modules, its events going
// to a recording sink of the container.
class ControlOverMainTest : public ShellTest {
protected:
    // The order matters: the base prepares the client's surroundings, the fixture's events object
    // then withdraws, and only after that is the control's host made for the shared main object.
    void SetUp() override {
        ShellTest::SetUp();
        CQuilloMain::Instance().WithdrawEventsProxy(&events);
        host = std::make_unique<HostedControl>(&CQuilloMain::Instance());
    }
    void TearDown() override {
        // The host goes before the base fixture tears down, because the control still uses the
        // main object and what the base has set up.
        host.reset();
        ShellTest::TearDown();
    }
    // Creates the control (PreCreate), puts the recording modules back in place of the stand-ins and connects a
    // sink, which answers GetSkinPath with `skin` when given.
    RecordingEventSink* Create(bool sink, const wchar_t* skin = nullptr) {
        // EXPECT and not ASSERT, as the asserting macros return without a value and cannot be used
        // in a function that returns a pointer.
        EXPECT_EQ(host->Create(), S_OK);
        modules.Register();
        if (!sink) return nullptr;
        RecordingEventSink& a = host->Advise(L"a");
        // Set before the caller activates the control, so the answer is ready when the folder is
        // asked for. With null the sink stores nothing.
        a.store = skin;
        return &a;
    }
    // Counts the records of DISPID 13, GetSkinPath, at the sink named a; Create gives its sink
    // that name.
    size_t SkinPathEvents() const { return std::count(host->events.begin(), host->events.end(), L"a:13(BYREF BSTR)"); }

    // A pointer, because the host may only be made inside SetUp and must go at the start of
    // TearDown.
    std::unique_ptr<HostedControl> host;
};

// The key reaches QuilloUI's pre_translate, which moves the focus of its window, and the control still answers that
// it did not use it, so the container's loop dispatches it too.
TEST_F(ControlOverMainTest, ATabTheContainerOffersMovesQuilloUisFocusAndStaysTheContainers) {
    Create(false);
    host->Activate();
    // Two edit fields, 2 and 3, so that a Tab has somewhere to move the focus to.
    auto* w = Show(Make(Window("<control kind=\"edit\" id=\"2\" rect=\"10,50,150,24\"/>"
                               "<control kind=\"edit\" id=\"3\" rect=\"10,90,150,24\"/>")),
                   100, 100);
    auto& callback = Rec("c");
    w->get_event_source()->add_callback(&callback);
    Find(w, 2)->set_focus();
    // Discards what showing the window and setting the focus have logged, leaving only the effect
    // of the key.
    log.Take();
    CComPtr<IOleInPlaceActiveObject> active;
    ASSERT_EQ(host->control.QueryInterface(&active), S_OK);
    // The message is addressed to the QuilloUI window and not to the control's own, as it is for a
    // key typed there.
    MSG tab{w->get_hwnd(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    EXPECT_EQ(active->TranslateAccelerator(&tab), S_FALSE);
    const auto lines = log.Take();
    // The line is searched for among all those taken, as the move may log others around it. On
    // failure the whole list is printed.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "c 3478 0 0 3"), lines.end()) << testing::PrintToString(lines);
}

// The parameter tells whether a user is signed in when the window is destroyed.
class ControlWindowTest : public ControlOverMainTest, public testing::WithParamInterface<bool> {};

// Destroying the window raises notification 1 first (the message manager lets go of the window), then the main
// object stops the client in its order, logging out a user who is in: the shared images are freed before the
// page's images, and the profiles are saved only after the core is cleaned.
TEST_P(ControlWindowTest, DestroyingTheWindowAnnouncesItThenStopsTheClientInOrder) {
    // Lets the fake core record each step of the shutdown as a line. Hooks add lines on the state
    // of images and profiles at two of these steps, and the whole record is then compared with the
    // expected order.
    const bool user = GetParam();
    Create(true);
    HWND window = host->Activate();
    ASSERT_TRUE(IsWindow(window));
    // Activation must have made the window known to both the main object and the message manager;
    // otherwise the shutdown below would have nothing to let go of.
    EXPECT_EQ(CQuilloMain::Instance().GetMainWnd(), window);
    EXPECT_EQ(MsgMgr::Instance().GetWindow(), window);
    EXPECT_EQ(core().Count(L"ZqInit"), 1u);
    if (user) {
        const int32_t agent = SignIn();
        // The service answers the logout, once.
        core().onProcessMessage = [this, agent](int32_t) {
            // The hook may run for more than one processed message. Asking for the session first
            // keeps it from answering again once the session is gone. The agent is captured by
            // value, since the hook runs after this block has ended.
            if (core().Session(agent)) Logon(agent, 8, 0);
        };
        ASSERT_TRUE(CConfigManager::Open(L"13800000000"));
        // Changes the profile in memory without writing it, so finding the key in the file later
        // proves that the shutdown saved it.
        CConfigManager::GetCurUserConfig().SetStringNoSave(L"Shutdown", L"User", L"kept");
    }
    LoadSharedImages(installDir.wstring());
    // Makes sure there is an image to free; without one the line "(shared images freed)" would
    // prove nothing.
    ASSERT_TRUE(GetSelectionBarImage());
    CConfigManager::Instance().SetStringNoSave(L"Shutdown", L"Global", L"kept");
    const std::filesystem::path global = Util::GetBaseDataFolder() + L"/roridavidozuraz.xml";
    // Empty without a user, and the checks on it below are then skipped.
    const std::filesystem::path own = user ? CConfigManager::GetCurUserConfig().Path() : std::wstring();
    // Reads the whole file and looks for the key as plain text. A file that does not exist reads
    // as empty and so counts as not saved.
    auto saved = [](const std::filesystem::path& file, const char* key) {
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find(key) != std::string::npos;
    };
    // What the steps left behind where the page's images and the core go.
    core().onLine = [&](const std::wstring& line) {
        if (line == L"RichText.DeleteImages")
            core().Line(GetSelectionBarImage() ? L"(shared images held)" : L"(shared images freed)");
        if (line == L"ZqClean")
            core().Line(saved(global, "Global") || (user && saved(own, "User")) ? L"(profiles saved)"
                                                                               : L"(profiles not saved)");
    };
    // The scoped connection ends with the test, so the handler does not stay behind in the message
    // manager for later tests.
    boost::signals2::scoped_connection destroyed =
        MsgMgr::Connect(WINDOW_DESTROY_MSG, [](unsigned long, boost::any) { core().Line(L"Notify 1"); }, -2);
    // Removes the lines of the start, so the record holds only the shutdown.
    core().ClearLines();
    host->Deactivate();
    // The hook refers to local variables of this test and must be gone before they are.
    core().onLine = nullptr;
    EXPECT_FALSE(IsWindow(window));
    // Without a user the full record has 9 lines, with one it has 15: the logout before the images
    // are deleted, and five more for the agent between the images and ZqClean.
    Lines_ expected{L"Notify 1", L"Conversations.CloseAllDialogs", L"Groups.CloseAllChatDialogs",
                    L"Contacts.DestroyTrees", L"Groups.Clear"};
    if (user) expected.push_back(L"ZqLogout(1)");
    expected.push_back(L"RichText.DeleteImages");
    expected.push_back(L"(shared images freed)");
    if (user) {
        for (const wchar_t* line : {L"ZqRegisterEventHandlers(1)", L"ZqRegisterPGroupEventHandlers(1)",
                                    L"ZqProcessMessage(32769, 0, 0)", L"ZqDeleteAgent(1)",
                                    L"ZqProcessMessage(32769, 0, 0)"})
            expected.push_back(line);
    }
    expected.push_back(L"ZqClean");
    // Read together with the checks after the comparison: not saved at ZqClean, but saved once
    // Deactivate has returned, so the saving falls between the two.
    expected.push_back(L"(profiles not saved)");
    EXPECT_EQ(Lines(), expected);
    EXPECT_TRUE(saved(global, "Global"));
    if (user) EXPECT_TRUE(saved(own, "User"));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAUser, ControlWindowTest, testing::Bool());

// Where the client's resources come from, asked of the container at most once through its GetSkinPath event.
struct SkinCase {
    const char* name;
    // Without a sink the control has nobody to ask, and `answer` is not used.
    bool sink;
    const wchar_t* answer;  // what the sink stores
    bool localConfig;       // LocalConfig.xml names a folder
    const wchar_t* folder;  // the resource folder; null: the control's own folder
    // The expected number of GetSkinPath events: 1 when the container is asked, 0 when there is no
    // sink or the local file already names a folder.
    size_t asked;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages in place of its
// raw bytes.
void PrintTo(const SkinCase& c, std::ostream* os) { *os << c.name; }

class ControlSkinTest : public ControlOverMainTest, public testing::WithParamInterface<SkinCase> {};

// Activates the control once per case and checks that the chosen folder reaches both the main
// object and the main panel, and how often the container was asked for it.
TEST_P(ControlSkinTest, TheResourceFolderIsAskedOfTheContainerAtMostOnce) {
    const SkinCase& c = GetParam();
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::filesystem::path local = std::filesystem::temp_directory_path() / ("skin-" + std::to_string(getpid()));
    if (c.localConfig) {
        std::filesystem::create_directories(local);
        // The file is written and the install path set before the control is created, so both are
        // in place when the client looks for its resources.
        Util::SetInstallPath(local.wstring());
        CXMLProfile profile;
        profile.SetString(L"LocalConfig", L"SkinPath", L"/opt/skins/red/", false);
        ASSERT_TRUE(profile.Save((local / "LocalConfig.xml").wstring()));
    }
    Create(c.sink, c.answer);
    host->Activate();
    // A null folder in the case means that neither the local file nor the container gave one, and
    // the control's own folder is expected.
    const std::wstring folder = c.folder ? c.folder : Util::GetModuleFolder();
    EXPECT_EQ(CQuilloMain::Instance().GetInstallPath(), folder);
    // Checks the same folder at its point of use, and that the panel is created once only.
    EXPECT_EQ(core().Count(L"MainPanel.Create(\"\", \"" + folder + L"\")"), 1u);
    EXPECT_EQ(SkinPathEvents(), c.asked);
    host->Deactivate();
    // For cases without a local file the folder was never made; remove_all then removes nothing
    // and raises no error.
    std::filesystem::remove_all(local);
}

// The container's "/opt/skins/blue/" is expected without its trailing slash, while the local
// file's "/opt/skins/red/" is expected unchanged. In the LocalConfig case a sink with an answer is
// connected as well, yet it must not be asked: the local file goes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlSkinTest,
    testing::Values(SkinCase{"ContainersFolder", true, L"/opt/skins/blue/", false, L"/opt/skins/blue", 1},
                    SkinCase{"NoAnswer", true, nullptr, false, nullptr, 1},
                    SkinCase{"NoSink", false, nullptr, false, nullptr, 0},
                    SkinCase{"LocalConfig", true, L"/elsewhere", true, L"/opt/skins/red/", 0}),
    [](const testing::TestParamInfo<SkinCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillo::test
