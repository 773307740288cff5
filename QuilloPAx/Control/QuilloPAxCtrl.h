// CQuilloPAxCtrl: the client as the one in-process control a container creates. It holds no logic of its own:
// each method of IQuilloPAxCtrl converts its arguments and calls the operation of the same name of the main
// object (IQuilloMain); its window's creation and destruction start and stop the main object; and the main
// object, the core callback adapter and the pages raise the container's events through the control's connection
// point, which they see as IQuilloMainEventsProxy.
//
// A full control on the ATL control base, windowed only, apartment-threaded: every call, message and event runs
// on the container's UI thread. One control per process: the main object serves one, and a second one is refused
// when it is made.
#pragma once

#include <atlcom.h>
#include <atlctl.h>
#include <ocidl.h>
#include <qcom.h>
#include <windows.h>

#include <span>
#include <string>

#include "QuilloPAx/Control/QuilloPAxLib.h"
#include "QuilloPAx/Main/IQuilloMain.h"

namespace quillopax {

// One argument of an event: a 32-bit number (VT_UI4), a text (a new BSTR for each sink, null for a null text) or
// the caller's BSTR by reference (VT_BYREF | VT_BSTR).
struct EventArg {
    enum class Kind { Number, Text, TextRef } kind;
    unsigned long number = 0;
    const wchar_t* text = nullptr;
    BSTR* ref = nullptr;
};

// Invokes the event on every sink of the array in order (DISPATCH_METHOD, locale 0x400, no named arguments,
// the arguments last first); empty entries are skipped and a failing sink does not stop the others. Answers the
// last Invoke's result, 0 when no entry held a sink (nothing is allocated then).
HRESULT FireEvent(const ATL::CComDynamicUnkArray& sinks, DISPID event, std::span<const EventArg> args);

}  // namespace quillopax

// The connection point of _IQuilloPAxCtrlEvents, and the events proxy the main object fires through.
template <class T>
class CProxy_IQuilloPAxCtrlEvents : public ATL::IConnectionPointImpl<T, &DIID__IQuilloPAxCtrlEvents>,
                                    public IQuilloMainEventsProxy {
public:
    HRESULT Fire_OnCommonEvent(unsigned long kind, const wchar_t* data) override {
        return Fire(QPEVENT_ONCOMMONEVENT, {Number(kind), Text(data)});
    }
    HRESULT Fire_MyPortraitChanged() override { return Fire(QPEVENT_MYPORTRAITCHANGED, {}); }
    HRESULT Fire_MyNickNameChanged(const wchar_t* nickName) override {
        return Fire(QPEVENT_MYNICKNAMECHANGED, {Text(nickName)});
    }
    HRESULT Fire_CustomStatusListChanged(const wchar_t* status) override {
        return Fire(QPEVENT_CUSTOMSTATUSLISTCHANGED, {Text(status)});
    }
    HRESULT Fire_CurrentStatusChanged(const wchar_t* status) override {
        return Fire(QPEVENT_CURRENTSTATUSCHANGED, {Text(status)});
    }
    HRESULT Fire_ComMoodPhraseChanged(const wchar_t* moodPhrase) override {
        return Fire(QPEVENT_COMMOODPHRASECHANGED, {Text(moodPhrase)});
    }
    HRESULT Fire_SyncMoodPhrase(const wchar_t* moodPhrase) override {
        return Fire(QPEVENT_SYNCMOODPHRASE, {Text(moodPhrase)});
    }
    HRESULT Fire_OnComS2Cerror(const wchar_t* error) override { return Fire(QPEVENT_ONCOMS2CERROR, {Text(error)}); }
    HRESULT Fire_OnContactStateChange(unsigned long state, const wchar_t* friendState) override {
        return Fire(QPEVENT_ONCONTACTSTATECHANGE, {Number(state), Text(friendState)});
    }
    HRESULT Fire_OnUserPresenceChange(unsigned long presence, const wchar_t* description) override {
        return Fire(QPEVENT_ONUSERPRESENCECHANGE, {Number(presence), Text(description)});
    }
    HRESULT Fire_OnComSystemMsg(const wchar_t* message) override {
        return Fire(QPEVENT_ONCOMSYSTEMMSG, {Text(message)});
    }
    HRESULT Fire_OnComNormalMsg(const wchar_t* message) override {
        return Fire(QPEVENT_ONCOMNORMALMSG, {Text(message)});
    }
    HRESULT Fire_OnPopupLadderWindow(const wchar_t* message) override {
        return Fire(QPEVENT_ONPOPUPLADDERWINDOW, {Text(message)});
    }
    HRESULT Fire_ComLoginClean() override { return Fire(QPEVENT_COMLOGINCLEAN, {}); }
    HRESULT Fire_OnUserStateChange(const wchar_t* state) override {
        return Fire(QPEVENT_ONUSERSTATECHANGE, {Text(state)});
    }
    HRESULT Fire_GetSkinPath(BSTR* path) override { return Fire(QPEVENT_GETSKINPATH, {TextRef(path)}); }
    HRESULT Fire_GetLogPath(BSTR* path) override { return Fire(QPEVENT_GETLOGPATH, {TextRef(path)}); }

private:
    using EventArg = quillopax::EventArg;
    static EventArg Number(unsigned long value) { return {EventArg::Kind::Number, value, nullptr, nullptr}; }
    static EventArg Text(const wchar_t* value) { return {EventArg::Kind::Text, 0, value, nullptr}; }
    static EventArg TextRef(BSTR* value) { return {EventArg::Kind::TextRef, 0, nullptr, value}; }
    HRESULT Fire(DISPID event, std::initializer_list<EventArg> args) {
        return quillopax::FireEvent(this->m_vec, event, std::span<const EventArg>(args.begin(), args.size()));
    }
};

class CQuilloPAxCtrl
    : public quillo::com::DispatchObject<IQuilloPAxCtrl, IOleObjectImpl<CQuilloPAxCtrl>,
                                         IOleInPlaceObjectWindowlessImpl<CQuilloPAxCtrl>,
                                         IOleInPlaceActiveObjectImpl<CQuilloPAxCtrl>,
                                         IViewObjectExImpl<CQuilloPAxCtrl>, IOleControlImpl<CQuilloPAxCtrl>,
                                         IPersistStreamInitImpl<CQuilloPAxCtrl>,
                                         IConnectionPointContainerImpl<CQuilloPAxCtrl>,
                                         IProvideClassInfo2Impl<&CLSID_QuilloPAxCtrl, &DIID__IQuilloPAxCtrlEvents>>,
      public CComControl<CQuilloPAxCtrl>,
      public CProxy_IQuilloPAxCtrlEvents<CQuilloPAxCtrl> {
public:
    // What CreateInstance answers for a second control in one process.
    static constexpr HRESULT kRefused = static_cast<HRESULT>(0x800700B7L);  // ERROR_ALREADY_EXISTS

    // Makes a control for a container over the process's main object (installing the crash handler first), or,
    // for tests, over the given one (the process keeps its own crash handling). The main object's PreCreate gets
    // the control's events proxy; when it refuses (another control is served), the control is released and
    // kRefused answered.
    static HRESULT CreateInstance(REFIID riid, void** ppv);
    static HRESULT CreateInstance(IQuilloMain* main, REFIID riid, void** ppv);
    // Whether a control was made over the process's main object, which lives until the process ends.
    static bool MainObjectMade();
    static long Alive();

    static const CLSID& GetObjectCLSID() { return CLSID_QuilloPAxCtrl; }

    BEGIN_CONNECTION_POINT_MAP(CQuilloPAxCtrl)
    CONNECTION_POINT_ENTRY(DIID__IQuilloPAxCtrlEvents)
    END_CONNECTION_POINT_MAP()

    BEGIN_MSG_MAP(CQuilloPAxCtrl)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    CHAIN_MSG_MAP(CComControl<CQuilloPAxCtrl>)
    DEFAULT_REFLECTION_HANDLER()
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);

    // Keys the container offers go to QuilloUI through the main object; the container still handles each one.
    BOOL PreTranslateAccelerator(LPMSG message, HRESULT& result);

    // IQuilloPAxCtrl
    HRESULT STDMETHODCALLTYPE Login() override;
    HRESULT STDMETHODCALLTYPE Logout(int nOutType, BSTR bstrParam) override;
    HRESULT STDMETHODCALLTYPE SetLoginInfo(BSTR bstrUserId, BSTR bstrPsw) override;
    HRESULT STDMETHODCALLTYPE ShowSetting() override;
    HRESULT STDMETHODCALLTYPE GetMyPortrait(BSTR* bstrPath) override;
    HRESULT STDMETHODCALLTYPE GetMyNickName(BSTR* bstrNickName) override;
    HRESULT STDMETHODCALLTYPE GetCustomStatusList(BSTR* bstrStatusList) override;
    HRESULT STDMETHODCALLTYPE SettingCurrentStatus(int nStatus, BSTR bstrStatus) override;
    HRESULT STDMETHODCALLTYPE GetRecvSmsAbility(BSTR* bstrEnable) override;
    HRESULT STDMETHODCALLTYPE SetRecvSmsAbility(BSTR bstrEnable) override;
    HRESULT STDMETHODCALLTYPE GetComMoodPhrase(BSTR* bstrMoodPhrase) override;
    HRESULT STDMETHODCALLTYPE SettingComMoodPhrase(BSTR bstrMoodPhrase) override;
    HRESULT STDMETHODCALLTYPE ComAddBuddyDlg(BSTR bstrFid) override;
    HRESULT STDMETHODCALLTYPE ComMultiChat() override;
    HRESULT STDMETHODCALLTYPE ComMultiIVR() override;
    HRESULT STDMETHODCALLTYPE ComMultiSendSMS() override;
    HRESULT STDMETHODCALLTYPE ComMultiSendFile() override;
    HRESULT STDMETHODCALLTYPE GetComSoundSetting(LONG nType, BSTR* bstrPath) override;
    HRESULT STDMETHODCALLTYPE ComOpenChatDialog(BSTR bstrId, int nType) override;
    HRESULT STDMETHODCALLTYPE SettingScreenStatusChange(LONG nScreenStatus) override;
    HRESULT STDMETHODCALLTYPE OpenSettingDlg(unsigned int iSelectPage) override;
    HRESULT STDMETHODCALLTYPE OpenHistoryDlg(BSTR bstrParam) override;
    HRESULT STDMETHODCALLTYPE GetUserInfo(BSTR* bstrUserInfo) override;
    HRESULT STDMETHODCALLTYPE GetMoodPhraseList(BSTR* bstrMoodPhraseList) override;
    HRESULT STDMETHODCALLTYPE UserIsNotKRVN(BSTR bstrParam) override;
    HRESULT STDMETHODCALLTYPE AddGroup(BSTR bstrGroupName) override;
    HRESULT STDMETHODCALLTYPE GetContactPortrait(BSTR bstrFid, BSTR* bstrPortraitPath) override;
    HRESULT STDMETHODCALLTYPE UpdateHttpProxy(BSTR bstrProxyConfig) override;
    HRESULT STDMETHODCALLTYPE HasWindowsOpened(VARIANT_BOOL* bOpened) override;
    HRESULT STDMETHODCALLTYPE OpenContactInfoDlg(BSTR bstrContactId) override;
    HRESULT STDMETHODCALLTYPE SendSMSToYourself() override;
    HRESULT STDMETHODCALLTYPE CreateCluster() override;
    HRESULT STDMETHODCALLTYPE SearchCluster() override;
    HRESULT STDMETHODCALLTYPE TestHttpProxy(int* nTestState) override;
    HRESULT STDMETHODCALLTYPE StopTestHttpProxy() override;
    HRESULT STDMETHODCALLTYPE SetSendMsgHotKey(int nType) override;
    HRESULT STDMETHODCALLTYPE OnLadderWindowAction(int nLadderType, BSTR strParam) override;
    HRESULT STDMETHODCALLTYPE Initialize(int nParam, BSTR bstrParam) override;
    HRESULT STDMETHODCALLTYPE FindContact(BSTR bstrContact, int* bFind) override;
    HRESULT STDMETHODCALLTYPE DeleteCache(BSTR bstrId, int nType) override;
    HRESULT STDMETHODCALLTYPE EncryptPassword(BSTR bstrOrigPsw, int nEncryptType, BSTR* bstrEncryptPath) override;
    HRESULT STDMETHODCALLTYPE SetLogPath(BSTR bstrPath) override;
    HRESULT STDMETHODCALLTYPE AcceptFile(BSTR strId, int nIdType, VARIANT_BOOL bAccept, BSTR strParam) override;
    HRESULT STDMETHODCALLTYPE SetOnlineNotifyType(int nType) override;
    HRESULT STDMETHODCALLTYPE ChangeTheme(BSTR themeID, BSTR bkRGB, BSTR bkBmp, BSTR alpha, BSTR shading) override;
    HRESULT STDMETHODCALLTYPE OpenChatDialog(BSTR strId, int nType, VARIANT_BOOL bSMS, BSTR strParam) override;

    IQuilloMain* MainObject() const { return m_main; }

protected:
    std::span<const quillo::com::DispMember> Members() const override;
    HRESULT InvokeMember(DISPID member, WORD flags, const quillo::com::DispArgs& args, VARIANT* result) override;

private:
    explicit CQuilloPAxCtrl(IQuilloMain* main);
    ~CQuilloPAxCtrl() override;
    static HRESULT Make(IQuilloMain* main, REFIID riid, void** ppv);

    IQuilloMain* m_main;
};
