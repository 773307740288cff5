/*
 * Turns a COM container's calls into calls on one IQuilloMain object and carries that object's
 * events back to the container's sinks. Calls arrive through the vtable or through InvokeMember,
 * which checks them against a signature table, converts the arguments and then uses the same
 * methods. In and Out translate texts at this border: the main object works with std::wstring, and
 * the caller receives new BSTRs that it must free. Make has to pass PreCreate before a container
 * gets the control; after that WM_CREATE starts the main object, WM_DESTROY stops it, and the
 * destructor withdraws the events proxy. The two atomics at file level record whether the library
 * is still needed.
 */
#include "QuilloPAx/Control/QuilloPAxCtrl.h"

#include <oleauto.h>

#include <array>
#include <atomic>

#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/util/CrashReport.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace quillopax {

HRESULT FireEvent(const ATL::CComDynamicUnkArray& sinks, DISPID event, std::span<const EventArg> args) {
    HRESULT hr = S_OK;
    // The local pointer to each entry holds its own reference, so a sink that disconnects during
    // its Invoke lives until that call returns. The size is read again each round.
    for (int i = 0; i < sinks.GetSize(); ++i) {
        // The entry holds what the sink answered for the events interface, a dispatch interface.
        CComPtr<IUnknown> sink = sinks.GetAt(i);
        if (!sink) continue;
        auto* target = static_cast<IDispatch*>(sink.p);
        // Two places are enough for the events declared in the header, which pass at most a number
        // and a text; further arguments would be cut off by the min below.
        std::array<VARIANT, 2> values{};
        const UINT count = static_cast<UINT>(std::min(args.size(), values.size()));
        for (UINT n = 0; n < count; ++n) {
            const EventArg& arg = args[n];
            // Automation expects the arguments last first: of two, the first goes to values[1] and
            // the second to values[0].
            VARIANT& v = values[count - 1 - n];
            VariantInit(&v);
            switch (arg.kind) {
            case EventArg::Kind::Number:
                v.vt = VT_UI4;
                v.ulVal = static_cast<ULONG>(arg.number);
                break;
            case EventArg::Kind::Text:
                v.vt = VT_BSTR;
                v.bstrVal = arg.text ? SysAllocString(arg.text) : nullptr;
                break;
            case EventArg::Kind::TextRef:
                v.vt = VT_BYREF | VT_BSTR;
                v.pbstrVal = arg.ref;
                break;
            }
        }
        DISPPARAMS params{count ? values.data() : nullptr, nullptr, count, 0};
        VARIANT result;
        VariantInit(&result);
        hr = target->Invoke(event, IID_NULL, 0x400, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&result);
        // Frees the BSTR made for this sink. A by-reference argument is only reset, so the
        // caller's BSTR, with whatever the sink wrote there, survives for the next sink and the
        // caller.
        for (UINT n = 0; n < count; ++n) VariantClear(&values[n]);
    }
    return hr;
}

}  // namespace quillopax

namespace {

// Goes from false to true once and is never reset. Only the CreateInstance overload that uses the
// process's main object sets it.
std::atomic<bool> g_mainObjectMade{false};
// Raised in the constructor and lowered in the destructor, so it also counts controls made over a
// given main object.
std::atomic<long> g_alive{0};

// An [in] text: up to its first NUL; a null BSTR is the empty text.
std::wstring In(BSTR text) { return text ? std::wstring(text) : std::wstring(); }

// A text result: a BSTR up to the first NUL, empty rather than null; a null out pointer drops it.
void Out(const std::wstring& text, BSTR* out) {
    if (out) *out = SysAllocString(text.c_str());
}

// What Invoke reads for each method: its [in] parameters ('T' text, 'I' integer, 'U' unsigned, 'B' boolean) and
// its [out, retval] result ('T', 'I', 'B' or none).
struct Signature {
    // One letter per parameter in the caller's order; the length of the string is the exact
    // argument count InvokeMember demands.
    const char* inputs;
    // 0 means no result, and such a method cannot be invoked as a property get.
    char result;
};
// Row order matters: the index is the dispatch id minus 1, so id 2 uses the second row, "IT". Each
// row must also agree with the accessors its case in InvokeMember uses, since reading a place of
// another type gives only the empty default.
constexpr std::array<Signature, kQuilloPAxCtrlMethodCount> kSignatures{{
    {"", 0},      {"IT", 0},  {"TT", 0},    {"", 0},     {"", 'T'},  {"", 'T'},    {"", 'T'},   {"IT", 0},
    {"", 'T'},    {"T", 0},   {"", 'T'},    {"T", 0},    {"T", 0},   {"", 0},      {"", 0},     {"", 0},
    {"", 0},      {"I", 'T'}, {"TI", 0},    {"I", 0},    {"U", 0},   {"T", 0},     {"", 'T'},   {"", 'T'},
    {"T", 0},     {"T", 0},   {"T", 'T'},   {"T", 0},    {"", 'B'},  {"T", 0},     {"", 0},     {"", 0},
    {"", 0},      {"", 'I'},  {"", 0},      {"I", 0},    {"IT", 0},  {"IT", 0},    {"T", 'I'},  {"TI", 0},
    {"TI", 'T'},  {"T", 0},   {"TIBT", 0},  {"I", 0},    {"TTTTT", 0}, {"TIBT", 0},
}};

// Failures of the automation conversions (DISP_E_*).
constexpr long kDispatchFacility = 2;

// The arguments of one Invoke converted to the parameter types, in the caller's order.
class Converted {
public:
    // Argument i goes to place i of the array for its type and the other arrays keep their default
    // there: "TIBT" fills texts_[0], numbers_[1], flags_[2] and texts_[3]. Reading stops at the
    // first failure.
    HRESULT Read(const quillo::com::DispArgs& args, const char* inputs) {
        for (UINT i = 0; inputs[i] != '\0'; ++i) {
            HRESULT hr = S_OK;
            switch (inputs[i]) {
            case 'T': {
                std::wstring text;
                hr = args.GetText(i, &text);
                if (SUCCEEDED(hr)) texts_[i] = CComBSTR(text);
                break;
            }
            case 'B':
                hr = args.GetBool(i, &flags_[i]);
                break;
            default:
                hr = args.GetLong(i, &numbers_[i]);
                break;
            }
            // Automation errors such as DISP_E_OVERFLOW (0x8002000A, facility 2) pass unchanged; a
            // failure of another facility, such as E_OUTOFMEMORY (0x8007000E, facility 7), is
            // reported as a type mismatch.
            if (FAILED(hr)) return HRESULT_FACILITY(hr) == kDispatchFacility ? hr : DISP_E_TYPEMISMATCH;
        }
        return S_OK;
    }
    // The BSTR is lent: it stays owned by this object and is valid only as long as the object
    // lives.
    BSTR T(UINT i) const { return texts_[i]; }
    int I(UINT i) const { return numbers_[i]; }
    // Unsigned parameters are read as LONG too and cast back here, so -1 from a script comes out
    // as 4294967295.
    unsigned int U(UINT i) const { return static_cast<unsigned int>(numbers_[i]); }
    VARIANT_BOOL B(UINT i) const { return flags_[i]; }

private:
    // Five places fit the longest signature, "TTTTT"; a method with more parameters needs all
    // three arrays enlarged.
    std::array<CComBSTR, 5> texts_;
    std::array<LONG, 5> numbers_{};
    std::array<VARIANT_BOOL, 5> flags_{};
};

std::array<quillo::com::DispMember, kQuilloPAxCtrlMethodCount> MakeMembers() {
    std::array<quillo::com::DispMember, kQuilloPAxCtrlMethodCount> members{};
    for (size_t i = 0; i < members.size(); ++i)
        members[i] = {kQuilloPAxCtrlMethods[i].name, kQuilloPAxCtrlMethods[i].id};
    return members;
}

}  // namespace

// The pointer is not owned. The main object must outlive the control, because the destructor still
// uses it.
CQuilloPAxCtrl::CQuilloPAxCtrl(IQuilloMain* main) : m_main(main) {
    // Makes the ATL base create a real window even in a container that offers windowless
    // activation; the main object is given that window's handle in OnCreate.
    m_bWindowOnly = true;
    ++g_alive;
}

CQuilloPAxCtrl::~CQuilloPAxCtrl() {
    // A window still there goes while the control can take its WM_DESTROY, so the main object stops.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    // Done after the window is gone, so an event raised while Uninitialize runs still finds the
    // proxy. The cast skips any other IQuilloMain implementation, and a control that PreCreate
    // refused passes through here too.
    if (auto* main = dynamic_cast<CQuilloMain*>(m_main)) main->WithdrawEventsProxy(this);
    // Lowered last, so the control still counts as alive during its own teardown.
    --g_alive;
}

HRESULT CQuilloPAxCtrl::CreateInstance(REFIID riid, void** ppv) {
    Util::InitCrashReport();
    IQuilloMain* main = &CQuilloMain::Instance();
    // Set before Make, so the main object counts as made even when this control is then refused.
    g_mainObjectMade = true;
    return Make(main, riid, ppv);
}

HRESULT CQuilloPAxCtrl::CreateInstance(IQuilloMain* main, REFIID riid, void** ppv) { return Make(main, riid, ppv); }

HRESULT CQuilloPAxCtrl::Make(IQuilloMain* main, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!main) return E_INVALIDARG;
    CComPtr<IQuilloPAxCtrl> control;
    // Attach adds no reference but takes over the one the new object starts with. That one is
    // dropped on return, so the control lives on only through the reference QueryInterface hands
    // out, and is destroyed if that or PreCreate fails.
    control.Attach(new CQuilloPAxCtrl(main));
    auto* self = static_cast<CQuilloPAxCtrl*>(control.p);
    // Only the answer 1 is a refusal; any other value lets the control go on.
    if (main->PreCreate(self) == 1) return kRefused;  // the main object logged why
    return control->QueryInterface(riid, ppv);
}

bool CQuilloPAxCtrl::MainObjectMade() { return g_mainObjectMade; }
long CQuilloPAxCtrl::Alive() { return g_alive; }

LRESULT CQuilloPAxCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    ZQLOG_MESSAGE(L"AxtiveX 开始创建！");
    // The window handle is already set when WM_CREATE arrives. Returning 0 afterwards lets the
    // window's creation go on.
    m_main->Create(m_hWnd);
    return 0;
}

LRESULT CQuilloPAxCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
    ZQLOG_MESSAGE(L"AxtiveX 开始销毁！");
    // Reached when the container destroys the window and also from the destructor's DestroyWindow.
    m_main->Uninitialize();
    return 0;
}

BOOL CQuilloPAxCtrl::PreTranslateAccelerator(LPMSG message, HRESULT& result) {
    HRESULT ignored = S_OK;
    m_main->PreTranslateAccelerator(message, ignored);
    // Whatever the main object answered is dropped: FALSE tells the ATL base that the key was not
    // consumed here, and S_FALSE says the same.
    result = S_FALSE;
    return FALSE;
}

// This and the following interface methods answer S_OK once the main object returns, so the
// HRESULT says nothing about how the operation went. Where there is an outcome, it is in the out
// parameter.
HRESULT CQuilloPAxCtrl::Login() {
    m_main->Login();
    return S_OK;
}
HRESULT CQuilloPAxCtrl::Logout(int nOutType, BSTR bstrParam) {
    m_main->Logout(nOutType, In(bstrParam));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::SetLoginInfo(BSTR bstrUserId, BSTR bstrPsw) {
    m_main->SetLoginInfo(In(bstrUserId), In(bstrPsw));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::ShowSetting() {
    m_main->ShowSetting();
    return S_OK;
}
HRESULT CQuilloPAxCtrl::GetMyPortrait(BSTR* bstrPath) {
    // The main object is asked even when the caller passes a null pointer; Out then drops the
    // text.
    Out(m_main->GetMyPortrait(), bstrPath);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::GetMyNickName(BSTR* bstrNickName) {
    Out(m_main->GetMyNickName(), bstrNickName);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::GetCustomStatusList(BSTR* bstrStatusList) {
    Out(m_main->GetCustomStatusList(), bstrStatusList);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::SettingCurrentStatus(int nStatus, BSTR bstrStatus) {
    m_main->SettingCurrentStatus(nStatus, In(bstrStatus));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::GetRecvSmsAbility(BSTR* bstrEnable) {
    Out(m_main->GetRecvSmsAbility(), bstrEnable);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::SetRecvSmsAbility(BSTR bstrEnable) {
    m_main->SetRecvSmsAbility(In(bstrEnable));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::GetComMoodPhrase(BSTR* bstrMoodPhrase) {
    // Kept in a local so that one call to the main object serves both the log and the caller.
    const std::wstring phrase = m_main->GetComMoodPhrase();
    ZQLOG_MESSAGE(L"%ls", phrase);
    Out(phrase, bstrMoodPhrase);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::SettingComMoodPhrase(BSTR bstrMoodPhrase) {
    const std::wstring phrase = In(bstrMoodPhrase);
    ZQLOG_MESSAGE(L"%ls", phrase);
    m_main->SettingComMoodPhrase(phrase);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::ComAddBuddyDlg(BSTR bstrFid) {
    m_main->ComAddBuddyDlg(In(bstrFid));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::ComMultiChat() {
    m_main->ComMultiChat();
    return S_OK;
}
HRESULT CQuilloPAxCtrl::ComMultiIVR() {
    m_main->ComMultiIVR();
    return S_OK;
}
HRESULT CQuilloPAxCtrl::ComMultiSendSMS() {
    m_main->ComMultiSendSMS();
    return S_OK;
}
HRESULT CQuilloPAxCtrl::ComMultiSendFile() {
    m_main->ComMultiSendFile();
    return S_OK;
}
HRESULT CQuilloPAxCtrl::GetComSoundSetting(LONG nType, BSTR* bstrPath) {
    Out(m_main->GetComSoundSetting(nType), bstrPath);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::ComOpenChatDialog(BSTR bstrId, int nType) {
    m_main->ComOpenChatDialog(In(bstrId), nType);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::SettingScreenStatusChange(LONG nScreenStatus) {
    m_main->SettingScreenStatusChange(nScreenStatus);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::OpenSettingDlg(unsigned int iSelectPage) {
    // A value above INT_MAX turns negative, so 4294967295 reaches the main object as -1.
    m_main->OpenSettingDlg(static_cast<int>(iSelectPage));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::OpenHistoryDlg(BSTR bstrParam) {
    m_main->OpenHistoryDlg(In(bstrParam));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::GetUserInfo(BSTR* bstrUserInfo) {
    Out(m_main->GetUserInfo(), bstrUserInfo);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::GetMoodPhraseList(BSTR* bstrMoodPhraseList) {
    const std::wstring list = m_main->GetMoodPhraseList();
    ZQLOG_MESSAGE(L"%ls", list);
    Out(list, bstrMoodPhraseList);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::UserIsNotKRVN(BSTR bstrParam) {
    m_main->UserIsNotKRVN(In(bstrParam));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::AddGroup(BSTR bstrGroupName) {
    m_main->AddGroup(In(bstrGroupName));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::GetContactPortrait(BSTR bstrFid, BSTR* bstrPortraitPath) {
    Out(m_main->GetContactPortrait(In(bstrFid)), bstrPortraitPath);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::UpdateHttpProxy(BSTR bstrProxyConfig) {
    m_main->UpdateHttpProxy(In(bstrProxyConfig));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::HasWindowsOpened(VARIANT_BOOL* bOpened) {
    const bool opened = m_main->HasWindowsOpened();
    // VARIANT_TRUE is -1, not 1, so the bool is mapped explicitly.
    if (bOpened) *bOpened = opened ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT CQuilloPAxCtrl::OpenContactInfoDlg(BSTR bstrContactId) {
    m_main->OpenContactInfoDlg(In(bstrContactId));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::SendSMSToYourself() {
    m_main->SendSMSToYourself();
    return S_OK;
}
HRESULT CQuilloPAxCtrl::CreateCluster() {
    m_main->CreateCluster();
    return S_OK;
}
HRESULT CQuilloPAxCtrl::SearchCluster() {
    m_main->SearchCluster();
    return S_OK;
}
HRESULT CQuilloPAxCtrl::TestHttpProxy(int* nTestState) {
    const int state = m_main->TestHttpProxy();
    // The main object's number is passed on unchanged, not reduced to true or false.
    if (nTestState) *nTestState = state;
    return S_OK;
}
HRESULT CQuilloPAxCtrl::StopTestHttpProxy() {
    m_main->StopTestHttpProxy();
    return S_OK;
}
HRESULT CQuilloPAxCtrl::SetSendMsgHotKey(int nType) {
    m_main->SetSendMsgHotKey(nType);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::OnLadderWindowAction(int nLadderType, BSTR strParam) {
    m_main->OnLadderWindowAction(nLadderType, In(strParam));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::Initialize(int nParam, BSTR bstrParam) {
    m_main->Initialize(nParam, In(bstrParam));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::FindContact(BSTR bstrContact, int* bFind) {
    const bool found = m_main->FindContact(In(bstrContact));
    // This result is a plain integer, 'I' in the signature table, so a script sees 1 for a match
    // rather than the -1 of a VARIANT_BOOL.
    if (bFind) *bFind = found ? 1 : 0;
    return S_OK;
}
HRESULT CQuilloPAxCtrl::DeleteCache(BSTR bstrId, int nType) {
    m_main->DeleteCache(In(bstrId), nType);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::EncryptPassword(BSTR bstrOrigPsw, int nEncryptType, BSTR* bstrEncryptPath) {
    Out(m_main->EncryptPassword(In(bstrOrigPsw), nEncryptType), bstrEncryptPath);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::SetLogPath(BSTR bstrPath) {
    m_main->SetLogPath(In(bstrPath));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::AcceptFile(BSTR strId, int nIdType, VARIANT_BOOL bAccept, BSTR strParam) {
    // Any nonzero value counts as true, so a caller passing 1 instead of VARIANT_TRUE is
    // understood.
    m_main->AcceptFile(In(strId), nIdType, bAccept != 0, In(strParam));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::SetOnlineNotifyType(int nType) {
    m_main->SetOnlineNotifyType(nType);
    return S_OK;
}
HRESULT CQuilloPAxCtrl::ChangeTheme(BSTR themeID, BSTR bkRGB, BSTR bkBmp, BSTR alpha, BSTR shading) {
    // All five values, alpha included, go on as text; nothing is parsed or checked here.
    m_main->ChangeTheme(In(themeID), In(bkRGB), In(bkBmp), In(alpha), In(shading));
    return S_OK;
}
HRESULT CQuilloPAxCtrl::OpenChatDialog(BSTR strId, int nType, VARIANT_BOOL bSMS, BSTR strParam) {
    m_main->OpenChatDialog(In(strId), nType, bSMS != 0, In(strParam));
    return S_OK;
}

std::span<const quillo::com::DispMember> CQuilloPAxCtrl::Members() const {
    // Built on the first call and shared by all controls; being static, it keeps the returned span
    // valid.
    static const auto members = MakeMembers();
    return members;
}

// Invoke reaches the same methods as the vtable: the arguments are converted first (a failed conversion calls
// nothing), and a result is handed back as the call's result VARIANT (dropped without one).
HRESULT CQuilloPAxCtrl::InvokeMember(DISPID member, WORD flags, const quillo::com::DispArgs& args, VARIANT* result) {
    // Also keeps the table index in range: ids start at 1, and zero or negative ids are refused
    // here.
    if (member < 1 || member > kQuilloPAxCtrlMethodCount) return DISP_E_MEMBERNOTFOUND;
    const Signature& signature = kSignatures[static_cast<size_t>(member - 1)];
    // A method with a result may also be read like a property: GetUserInfo accepts
    // DISPATCH_PROPERTYGET, while Login needs DISPATCH_METHOD.
    const bool call = (flags & DISPATCH_METHOD) || ((flags & DISPATCH_PROPERTYGET) && signature.result != 0);
    if (!call) return DISP_E_MEMBERNOTFOUND;
    // There are no optional parameters: Logout, "IT", takes exactly two arguments.
    if (args.Count() != std::char_traits<char>::length(signature.inputs)) return DISP_E_BADPARAMCOUNT;
    Converted in;
    if (const HRESULT hr = in.Read(args, signature.inputs); FAILED(hr)) return hr;

    // One local for each kind of result. A method fills at most one, and the signature's result
    // letter decides which is handed back.
    BSTR text = nullptr;
    int number = 0;
    VARIANT_BOOL flag = VARIANT_FALSE;
    HRESULT hr = S_OK;
    switch (member) {
    case QPDISPID_LOGIN: hr = Login(); break;
    case QPDISPID_LOGOUT: hr = Logout(in.I(0), in.T(1)); break;
    case QPDISPID_SETLOGININFO: hr = SetLoginInfo(in.T(0), in.T(1)); break;
    case QPDISPID_SHOWSETTING: hr = ShowSetting(); break;
    case QPDISPID_GETMYPORTRAIT: hr = GetMyPortrait(&text); break;
    case QPDISPID_GETMYNICKNAME: hr = GetMyNickName(&text); break;
    case QPDISPID_GETCUSTOMSTATUSLIST: hr = GetCustomStatusList(&text); break;
    case QPDISPID_SETTINGCURRENTSTATUS: hr = SettingCurrentStatus(in.I(0), in.T(1)); break;
    case QPDISPID_GETRECVSMSABILITY: hr = GetRecvSmsAbility(&text); break;
    case QPDISPID_SETRECVSMSABILITY: hr = SetRecvSmsAbility(in.T(0)); break;
    case QPDISPID_GETCOMMOODPHRASE: hr = GetComMoodPhrase(&text); break;
    case QPDISPID_SETTINGCOMMOODPHRASE: hr = SettingComMoodPhrase(in.T(0)); break;
    case QPDISPID_COMADDBUDDYDLG: hr = ComAddBuddyDlg(in.T(0)); break;
    case QPDISPID_COMMULTICHAT: hr = ComMultiChat(); break;
    case QPDISPID_COMMULTIIVR: hr = ComMultiIVR(); break;
    case QPDISPID_COMMULTISENDSMS: hr = ComMultiSendSMS(); break;
    case QPDISPID_COMMULTISENDFILE: hr = ComMultiSendFile(); break;
    case QPDISPID_GETCOMSOUNDSETTING: hr = GetComSoundSetting(in.I(0), &text); break;
    case QPDISPID_COMOPENCHATDIALOG: hr = ComOpenChatDialog(in.T(0), in.I(1)); break;
    case QPDISPID_SETTINGSCREENSTATUSCHANGE: hr = SettingScreenStatusChange(in.I(0)); break;
    case QPDISPID_OPENSETTINGDLG: hr = OpenSettingDlg(in.U(0)); break;
    case QPDISPID_OPENHISTORYDLG: hr = OpenHistoryDlg(in.T(0)); break;
    case QPDISPID_GETUSERINFO: hr = GetUserInfo(&text); break;
    case QPDISPID_GETMOODPHRASELIST: hr = GetMoodPhraseList(&text); break;
    case QPDISPID_USERISNOTKRVN: hr = UserIsNotKRVN(in.T(0)); break;
    case QPDISPID_ADDGROUP: hr = AddGroup(in.T(0)); break;
    case QPDISPID_GETCONTACTPORTRAIT: hr = GetContactPortrait(in.T(0), &text); break;
    case QPDISPID_UPDATEHTTPPROXY: hr = UpdateHttpProxy(in.T(0)); break;
    case QPDISPID_HASWINDOWSOPENED: hr = HasWindowsOpened(&flag); break;
    case QPDISPID_OPENCONTACTINFODLG: hr = OpenContactInfoDlg(in.T(0)); break;
    case QPDISPID_SENDSMSTOYOURSELF: hr = SendSMSToYourself(); break;
    case QPDISPID_CREATECLUSTER: hr = CreateCluster(); break;
    case QPDISPID_SEARCHCLUSTER: hr = SearchCluster(); break;
    case QPDISPID_TESTHTTPPROXY: hr = TestHttpProxy(&number); break;
    case QPDISPID_STOPTESTHTTPPROXY: hr = StopTestHttpProxy(); break;
    case QPDISPID_SETSENDMSGHOTKEY: hr = SetSendMsgHotKey(in.I(0)); break;
    case QPDISPID_ONLADDERWINDOWACTION: hr = OnLadderWindowAction(in.I(0), in.T(1)); break;
    case QPDISPID_INITIALIZE: hr = Initialize(in.I(0), in.T(1)); break;
    case QPDISPID_FINDCONTACT: hr = FindContact(in.T(0), &number); break;
    case QPDISPID_DELETECACHE: hr = DeleteCache(in.T(0), in.I(1)); break;
    case QPDISPID_ENCRYPTPASSWORD: hr = EncryptPassword(in.T(0), in.I(1), &text); break;
    case QPDISPID_SETLOGPATH: hr = SetLogPath(in.T(0)); break;
    case QPDISPID_ACCEPTFILE: hr = AcceptFile(in.T(0), in.I(1), in.B(2), in.T(3)); break;
    case QPDISPID_SETONLINENOTIFYTYPE: hr = SetOnlineNotifyType(in.I(0)); break;
    case QPDISPID_CHANGETHEME: hr = ChangeTheme(in.T(0), in.T(1), in.T(2), in.T(3), in.T(4)); break;
    case QPDISPID_OPENCHATDIALOG: hr = OpenChatDialog(in.T(0), in.I(1), in.B(2), in.T(3)); break;
    // Catches an id within the range that has no case above; no method has run, so there is no
    // text to free.
    default: return DISP_E_MEMBERNOTFOUND;
    }
    if (!result) {
        // Without a result VARIANT nobody else would free the text. SysFreeString accepts null, so
        // methods without a text pass here too.
        SysFreeString(text);
        return hr;
    }
    switch (signature.result) {
    case 'T':
        result->vt = VT_BSTR;
        // Ownership of the BSTR moves to the VARIANT, which the caller clears. What the VARIANT
        // held before is overwritten, not freed.
        result->bstrVal = text;
        break;
    case 'I':
        result->vt = VT_I4;
        result->lVal = number;
        break;
    case 'B':
        result->vt = VT_BOOL;
        result->boolVal = flag;
        break;
    default:
        // A method without a result leaves the caller's VARIANT as it came in.
        break;
    }
    return hr;
}
