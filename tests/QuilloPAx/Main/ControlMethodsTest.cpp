// The client control's 46 methods as a container calls them, through the vtable and through Invoke by name, each
// reaching its operation of the main object with its arguments converted (null texts empty, empty results empty
// BSTRs, null out pointers dropped); what no method takes is refused without a call.
#include <functional>

#include "ControlTest.h"

namespace quillo::test {
namespace {

// Arguments of one call: texts "t0".."t4" (or null), numbers 10..14 by position, booleans true.
struct In {
    // SysAllocString copies the characters, so the temporary string may go at once. The digit is
    // the position in the array, which makes swapped arguments visible in the recorded line.
    explicit In(bool nullTexts) {
        for (int i = 0; i < 5; ++i) t[i] = nullTexts ? nullptr : SysAllocString((L"t" + std::to_wstring(i)).c_str());
    }
    // SysFreeString accepts null, so both forms of In are released alike. The destructor owns the
    // five texts, which is why the calls take In by const reference: a copy would free them twice.
    ~In() {
        for (BSTR s : t) SysFreeString(s);
    }
    BSTR t[5];
    // Number and text share one position count. ComOpenChatDialog(t0, 11) takes t[0] and then
    // n[1], so its number is 11 and not 10.
    int n[5] = {10, 11, 12, 13, 14};
    VARIANT_BOOL b = VARIANT_TRUE;
};
// Where results go; null pointers drop them.
struct Out {
    BSTR* text;
    VARIANT_BOOL* flag;
    int* number;
};

// One row of the table drives three calls: through the vtable with all results taken, through
// Invoke, and through the vtable with null texts and null out pointers. `line` is the expected
// record in main.calls, so it must match the recording object's format to the character.
struct Method {
    DISPID id;
    // In declaration order, one letter per argument; InvokeMethod turns the order round.
    const char* inputs;  // as Invoke takes them: T text, I int, U unsigned, B boolean
    char result;         // T text, B boolean, I integer, 0 none
    const wchar_t* line;  // the operation called with the arguments above
    std::function<HRESULT(IQuilloPAxCtrl*, const In&, const Out&)> call;
};

// The rows are built once, on the first call, and shared by reference afterwards. The DISPID in a
// row is also its key into kQuilloPAxCtrlMethods, at index id - 1.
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
    // Without a parenthesis find returns npos and substr keeps the whole line: "Login" stays
    // "Login", while "Logout(10, t1)" becomes "Logout".
    return line.substr(0, line.find(L'('));
}

// The method's line as called with null texts: the texts "t0".."t4" left out.
std::wstring WithoutTexts(const std::wstring& line) {
    std::wstring out;
    for (size_t i = 0; i < line.size(); ++i) {
        // Only a t followed by a digit is dropped, so the word true survives: "AcceptFile(t0, 11,
        // true, t3)" becomes "AcceptFile(, 11, true, )". The length check comes first and keeps
        // the look at the next character inside the line.
        if (line[i] == L't' && i + 1 < line.size() && line[i + 1] >= L'0' && line[i + 1] <= L'9') {
            // Steps over the digit; the loop's own increment then moves to the character after it.
            ++i;
            continue;
        }
        out += line[i];
    }
    return out;
}

// Invokes the method by DISPID with the arguments of In(false), last first.
HRESULT InvokeMethod(IDispatch* control, DISPID id, const char* inputs, VARIANT* result,
                     WORD flags = DISPATCH_METHOD) {
    std::vector<VARIANT> args;
    const size_t count = std::char_traits<char>::length(inputs);
    // DISPPARAMS holds the arguments in reverse. For "IT" the loop first pushes the text "t1" and
    // then the number 10, each still built from its declared position. Testing before decrementing
    // lets an unsigned index stop after 0.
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
            // The same value as In::n at this position, so one expected line serves both ways of
            // calling.
            v.lVal = static_cast<LONG>(10 + i);
            break;
        }
        args.push_back(v);
    }
    // The structure points into the vector, so nothing may be pushed after this. With no arguments
    // the pointer is null and the count 0; none of the arguments is named.
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    const HRESULT hr = control->Invoke(id, IID_NULL, 0x400, flags, &params, result, nullptr, nullptr);
    // The caller owns the argument BSTRs, so they are freed whether Invoke accepted the call or
    // refused it.
    for (VARIANT& v : args) VariantClear(&v);
    return hr;
}


// For each row the vtable call and the Invoke call must leave the same single line in main.calls.
// The calls are repeated with a filled and an empty text answer, then once more with nothing
// passed in or taken out.
TEST_F(ControlTest, EveryMethodReachesItsOperationThroughTheVtableAndThroughInvokeByName) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    IQuilloPAxCtrl* control = host.control;
    // Ties the table to the control's own method count, so a method added there without a row here
    // fails at once.
    ASSERT_EQ(Methods().size(), static_cast<size_t>(kQuilloPAxCtrlMethodCount));
    for (const Method& m : Methods()) {
        SCOPED_TRACE(testing::Message() << "DISPID " << m.id);
        // Stops the test on a mismatch, since the rest would compare results of the wrong method.
        // It also pins kQuilloPAxCtrlMethods to DISPID order, starting at 1.
        ASSERT_EQ(NameOf(m), kQuilloPAxCtrlMethods[m.id - 1].name);
        for (const std::wstring answer : {L"答案", L""}) {
            main.text = answer;
            main.flag = true;
            main.number = 5;

            // The vtable, with every result taken.
            main.calls.clear();
            In in(false);
            BSTR text = nullptr;
            VARIANT_BOOL flag = 0;
            int number = 0;
            // All three result pointers are offered each time; the row's lambda picks the one its
            // method has, if any.
            EXPECT_EQ(m.call(control, in, Out{&text, &flag, &number}), S_OK);
            // Comparing the whole list, not just its last entry, also proves that the operation
            // was reached exactly once.
            EXPECT_EQ(main.calls, Lines_{m.line});
            if (m.result == 'T') {
                ASSERT_NE(text, nullptr);  // an empty answer is an empty BSTR, not null
                EXPECT_EQ(std::wstring(text), answer);
            }
            if (m.result == 'B') {
                EXPECT_EQ(flag, VARIANT_TRUE);
            }
            if (m.result == 'I') {
                // FindContact must give 1 even though main.number is 5, while TestHttpProxy passes
                // the 5 through.
                EXPECT_EQ(number, m.id == QPDISPID_FINDCONTACT ? 1 : 5);
            }
            // For methods without a text result this frees null, which SysFreeString ignores.
            SysFreeString(text);

            // Invoke, by the DISPID its name gives.
            main.calls.clear();
            std::wstring name = NameOf(m);
            // GetIDsOfNames takes pointers to writable characters, hence the local copy of the
            // name and its non-const data().
            LPOLESTR names[] = {name.data()};
            DISPID id = 0;
            ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id), S_OK);
            EXPECT_EQ(id, m.id);
            VARIANT result;
            VariantInit(&result);
            EXPECT_EQ(InvokeMethod(control, id, m.inputs, &result), S_OK);
            EXPECT_EQ(main.calls, Lines_{m.line});
            switch (m.result) {
            case 'T':
                // The type is asserted before bstrVal is read, because the other members of the
                // VARIANT union share its storage.
                ASSERT_EQ(result.vt, VT_BSTR);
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
                // A method without a result must leave the VARIANT as VariantInit set it.
                EXPECT_EQ(result.vt, VT_EMPTY);
            }
            // Frees a returned BSTR before the next answer is tried.
            VariantClear(&result);
        }

        // Null texts in are empty texts; null out pointers drop the results.
        main.calls.clear();
        In none(true);
        EXPECT_EQ(m.call(control, none, Out{nullptr, nullptr, nullptr}), S_OK);
        // With null texts "SetLoginInfo(t0, t1)" must be recorded as "SetLoginInfo(, )": the
        // arguments are still there, but empty.
        EXPECT_EQ(main.calls, Lines_{WithoutTexts(m.line)});
        // And Invoke without a result VARIANT still calls.
        main.calls.clear();
        // The arguments here are the filled ones again; only the result pointer is null.
        EXPECT_EQ(InvokeMethod(control, m.id, m.inputs, nullptr), S_OK);
        EXPECT_EQ(main.calls.size(), 1u);
    }
}

// Each refusal is checked twice, by its error code and by an empty main.calls, so a call that ran
// and then reported an error would fail too.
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
    // The ids 0 and 47 lie just outside the range 1 to 46. Login gets one argument too many and
    // Logout one too few. "TT" offers Logout the text "t0" where it wants a number. The last two
    // rows ask for Login as a property, which is refused for putting and for getting.
    for (const Case& c : {Case{0, "", DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
                          Case{47, "", DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
                          Case{QPDISPID_LOGIN, "I", DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
                          Case{QPDISPID_LOGOUT, "I", DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
                          Case{QPDISPID_LOGOUT, "TT", DISPATCH_METHOD, DISP_E_TYPEMISMATCH},
                          Case{QPDISPID_LOGIN, "", DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND},
                          Case{QPDISPID_LOGIN, "", DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND}}) {
        main.calls.clear();
        EXPECT_EQ(InvokeMethod(control, c.id, c.inputs, nullptr, c.flags), c.expected) << c.id << " " << c.inputs;
        EXPECT_TRUE(main.calls.empty());
    }
    // A result read as a property.
    VARIANT result;
    VariantInit(&result);
    main.text = L"昵称";
    // Unlike Login above, this method has a result and takes no arguments, and here a property
    // read is accepted.
    EXPECT_EQ(InvokeMethod(control, QPDISPID_GETMYNICKNAME, "", &result, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(std::wstring(result.bstrVal), L"昵称");
    VariantClear(&result);
    // Unknown names.
    std::wstring unknown = L"NoSuchMethod";
    LPOLESTR names[] = {unknown.data()};
    DISPID id = 0;
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id), DISP_E_UNKNOWNNAME);
    // Making one side a std::wstring compares the characters and not two addresses. The Chinese
    // text also shows that the help string keeps its characters.
    EXPECT_EQ(kQuilloPAxCtrlMethods[QPDISPID_USERISNOTKRVN - 1].help, std::wstring(L"非运营商用户登录"));
}

}  // namespace
}  // namespace quillo::test
