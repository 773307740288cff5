// The client control's COM identity as its containers see it: the class, its ProgIDs, the dual interface
// IQuilloPAxCtrl (46 methods, DISPIDs 1 to 46 in vtable order after IDispatch), the events interface
// _IQuilloPAxCtrlEvents (17 events) and the help string of each member. Texts are BSTRs, booleans VARIANT_BOOL,
// numbers 32-bit; every method answers S_OK and reports results only through its out values. UI thread.
#pragma once

#include <array>

#include <oaidl.h>
#include <objidl.h>
#include <ocidl.h>
#include <qcom.h>
#include <windows.h>

// Containers, type library loaders and registry entries find the library and the class by these
// values, not by any name. A changed GUID is a new identity to them: a page or form that stored
// the old CLSID would no longer create the control.
inline constexpr GUID LIBID_QuilloPAxLib = quillo::com::MakeGuid("01290071-56B1-47FB-B2E0-C2267F4CC52E");
inline constexpr CLSID CLSID_QuilloPAxCtrl = quillo::com::MakeGuid("DE0ABF39-0BE2-4DD2-83D5-045962CD70AE");
// A dispinterface is called through IDispatch::Invoke alone, so a container's sink is bound to
// this IID and to the numbers in QuilloPAxEventDispId, with no vtable between them. The container
// looks up the connection point by this IID.
inline constexpr IID DIID__IQuilloPAxCtrlEvents = quillo::com::MakeGuid("1E354222-5372-4D56-946B-DBEFF150F8C6");
// The AppID of the library's registration (ours).
inline constexpr GUID APPID_QuilloPAx = quillo::com::MakeGuid("9F540F5A-4F1D-45ED-8D8E-71D443145F74");
// The trailing .1 is the class version. A caller that asks for this ProgID stays with that
// version, while the form without a number stands for whichever version is current, so both have
// to lead to the same CLSID.
inline constexpr wchar_t kQuilloPAxProgId[] = L"QuilloPAx.QuilloPAxCtrl.1";
inline constexpr wchar_t kQuilloPAxVersionIndependentProgId[] = L"QuilloPAx.QuilloPAxCtrl";
inline constexpr wchar_t kQuilloPAxCtrlDescription[] = L"QuilloPAxCtrl Class";
inline constexpr wchar_t kQuilloPAxLibHelp[] = L"QuilloPAx 1.0 类型库";
// The toolbox bitmap's resource id and the project name's string id.
inline constexpr UINT IDB_QUILLOPAXCTRL = 102;
inline constexpr UINT IDS_PROJNAME = 100;
// The control's misc status: recompose on resize, can't link inside, inside-out, activate when visible, set the
// client site first.
inline constexpr DWORD kQuilloPAxMiscStatus = 131473;

// Vtable order is binary contract here. IUnknown takes slots 0 to 2 and IDispatch 3 to 6, so the
// method with DISPID n sits in slot n + 6: Login in slot 7, OpenChatDialog in slot 52. A method
// inserted, removed or moved shifts the slots behind it and makes clients built against the old
// order call the wrong function. New methods go at the end, together with a DISPID and a table
// entry.
struct IQuilloPAxCtrl : IDispatch {
    // Keeping the IID inside the struct lets code reach it from the type alone; IID_IQuilloPAxCtrl
    // is defined from it, so the value is written in one place.
    static constexpr IID uuid = quillo::com::MakeGuid("FAA9F8AC-D3F2-4BE0-AD36-483BE809D03B");
    using base_interface = IDispatch;

    virtual HRESULT STDMETHODCALLTYPE Login() = 0;
    virtual HRESULT STDMETHODCALLTYPE Logout(int nOutType, BSTR bstrParam) = 0;
    // By COM rules an input BSTR still belongs to the caller after the call, so an implementation
    // that needs the text later has to copy it. A null BSTR is a valid way to pass an empty
    // string.
    virtual HRESULT STDMETHODCALLTYPE SetLoginInfo(BSTR bstrUserId, BSTR bstrPsw) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShowSetting() = 0;
    // Under the COM rules for out parameters, the method allocates the BSTR and the caller frees
    // it with SysFreeString. The same holds for the other BSTR* parameters in this interface.
    virtual HRESULT STDMETHODCALLTYPE GetMyPortrait(BSTR* bstrPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMyNickName(BSTR* bstrNickName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCustomStatusList(BSTR* bstrStatusList) = 0;
    virtual HRESULT STDMETHODCALLTYPE SettingCurrentStatus(int nStatus, BSTR bstrStatus) = 0;
    // This setting and its setter carry the flag as text in a BSTR, unlike HasWindowsOpened, which
    // uses a VARIANT_BOOL.
    virtual HRESULT STDMETHODCALLTYPE GetRecvSmsAbility(BSTR* bstrEnable) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRecvSmsAbility(BSTR bstrEnable) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetComMoodPhrase(BSTR* bstrMoodPhrase) = 0;
    virtual HRESULT STDMETHODCALLTYPE SettingComMoodPhrase(BSTR bstrMoodPhrase) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComAddBuddyDlg(BSTR bstrFid) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComMultiChat() = 0;
    virtual HRESULT STDMETHODCALLTYPE ComMultiIVR() = 0;
    virtual HRESULT STDMETHODCALLTYPE ComMultiSendSMS() = 0;
    virtual HRESULT STDMETHODCALLTYPE ComMultiSendFile() = 0;
    // LONG and int are both 32 bits wide here but may be different C++ types, so an implementation
    // has to repeat the declared spelling exactly or it does not override the method.
    virtual HRESULT STDMETHODCALLTYPE GetComSoundSetting(LONG nType, BSTR* bstrPath) = 0;
    // Separate from OpenChatDialog at the end of the interface, which takes an SMS flag and a
    // further string. They have their own DISPIDs, 19 and 46, and both stay because a client may
    // be bound to either.
    virtual HRESULT STDMETHODCALLTYPE ComOpenChatDialog(BSTR bstrId, int nType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SettingScreenStatusChange(LONG nScreenStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenSettingDlg(unsigned int iSelectPage) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenHistoryDlg(BSTR bstrParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUserInfo(BSTR* bstrUserInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMoodPhraseList(BSTR* bstrMoodPhraseList) = 0;
    virtual HRESULT STDMETHODCALLTYPE UserIsNotKRVN(BSTR bstrParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddGroup(BSTR bstrGroupName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContactPortrait(BSTR bstrFid, BSTR* bstrPortraitPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateHttpProxy(BSTR bstrProxyConfig) = 0;
    // VARIANT_TRUE is -1, not 1. An implementation that assigns a C++ bool directly stores 1,
    // which a caller comparing with VARIANT_TRUE takes for something other than true.
    virtual HRESULT STDMETHODCALLTYPE HasWindowsOpened(VARIANT_BOOL* bOpened) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenContactInfoDlg(BSTR bstrContactId) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendSMSToYourself() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCluster() = 0;
    virtual HRESULT STDMETHODCALLTYPE SearchCluster() = 0;
    virtual HRESULT STDMETHODCALLTYPE TestHttpProxy(int* nTestState) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopTestHttpProxy() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSendMsgHotKey(int nType) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnLadderWindowAction(int nLadderType, BSTR strParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(int nParam, BSTR bstrParam) = 0;
    // The answer is a full 32-bit int, not a VARIANT_BOOL. A C++ caller must not pass the address
    // of a two-byte VARIANT_BOOL, since the write would run past it.
    virtual HRESULT STDMETHODCALLTYPE FindContact(BSTR bstrContact, int* bFind) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteCache(BSTR bstrId, int nType) = 0;
    virtual HRESULT STDMETHODCALLTYPE EncryptPassword(BSTR bstrOrigPsw, int nEncryptType, BSTR* bstrEncryptPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLogPath(BSTR bstrPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE AcceptFile(BSTR strId, int nIdType, VARIANT_BOOL bAccept, BSTR strParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOnlineNotifyType(int nType) = 0;
    // All five arguments are BSTRs, so the compiler can't notice two that are swapped. Through
    // IDispatch::Invoke they arrive in reverse order: rgvarg[4] is themeID and rgvarg[0] is
    // shading.
    virtual HRESULT STDMETHODCALLTYPE ChangeTheme(BSTR themeID, BSTR bkRGB, BSTR bkBmp, BSTR alpha, BSTR shading) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenChatDialog(BSTR strId, int nType, VARIANT_BOOL bSMS, BSTR strParam) = 0;
};
inline constexpr IID IID_IQuilloPAxCtrl = IQuilloPAxCtrl::uuid;

// DISPIDs of IQuilloPAxCtrl, in vtable order.
enum QuilloPAxCtrlDispId : DISPID {
    // Only this first value is written out; the others count up from it, giving SETLOGININFO 3 and
    // OPENCHATDIALOG 46. An enumerator inserted in the middle renumbers those after it and breaks
    // clients that were compiled with the old DISPIDs. Starting at 1 also keeps clear of 0, which
    // COM reserves as DISPID_VALUE, the default member.
    QPDISPID_LOGIN = 1,
    QPDISPID_LOGOUT,
    QPDISPID_SETLOGININFO,
    QPDISPID_SHOWSETTING,
    QPDISPID_GETMYPORTRAIT,
    QPDISPID_GETMYNICKNAME,
    QPDISPID_GETCUSTOMSTATUSLIST,
    QPDISPID_SETTINGCURRENTSTATUS,
    QPDISPID_GETRECVSMSABILITY,
    QPDISPID_SETRECVSMSABILITY,
    QPDISPID_GETCOMMOODPHRASE,
    QPDISPID_SETTINGCOMMOODPHRASE,
    QPDISPID_COMADDBUDDYDLG,
    QPDISPID_COMMULTICHAT,
    QPDISPID_COMMULTIIVR,
    QPDISPID_COMMULTISENDSMS,
    QPDISPID_COMMULTISENDFILE,
    QPDISPID_GETCOMSOUNDSETTING,
    QPDISPID_COMOPENCHATDIALOG,
    QPDISPID_SETTINGSCREENSTATUSCHANGE,
    QPDISPID_OPENSETTINGDLG,
    QPDISPID_OPENHISTORYDLG,
    QPDISPID_GETUSERINFO,
    QPDISPID_GETMOODPHRASELIST,
    QPDISPID_USERISNOTKRVN,
    QPDISPID_ADDGROUP,
    QPDISPID_GETCONTACTPORTRAIT,
    QPDISPID_UPDATEHTTPPROXY,
    QPDISPID_HASWINDOWSOPENED,
    QPDISPID_OPENCONTACTINFODLG,
    QPDISPID_SENDSMSTOYOURSELF,
    QPDISPID_CREATECLUSTER,
    QPDISPID_SEARCHCLUSTER,
    QPDISPID_TESTHTTPPROXY,
    QPDISPID_STOPTESTHTTPPROXY,
    QPDISPID_SETSENDMSGHOTKEY,
    QPDISPID_ONLADDERWINDOWACTION,
    QPDISPID_INITIALIZE,
    QPDISPID_FINDCONTACT,
    QPDISPID_DELETECACHE,
    QPDISPID_ENCRYPTPASSWORD,
    QPDISPID_SETLOGPATH,
    QPDISPID_ACCEPTFILE,
    QPDISPID_SETONLINENOTIFYTYPE,
    QPDISPID_CHANGETHEME,
    QPDISPID_OPENCHATDIALOG,
};
// Equals the number of methods because the ids start at 1 and leave no gaps. When a method is
// appended, this has to name the new last enumerator, or the table below is sized too small for
// it.
inline constexpr int kQuilloPAxCtrlMethodCount = QPDISPID_OPENCHATDIALOG;

// DISPIDs of _IQuilloPAxCtrlEvents.
enum QuilloPAxEventDispId : DISPID {
    // These values are written out, so a moved line keeps its number. A sink tells the events
    // apart by this number in Invoke, which makes a reused or changed value reach the wrong
    // handler in the container.
    QPEVENT_MYPORTRAITCHANGED = 1,
    QPEVENT_MYNICKNAMECHANGED = 2,
    QPEVENT_CUSTOMSTATUSLISTCHANGED = 3,
    QPEVENT_CURRENTSTATUSCHANGED = 4,
    QPEVENT_COMMOODPHRASECHANGED = 5,
    QPEVENT_ONCOMS2CERROR = 6,
    QPEVENT_ONCONTACTSTATECHANGE = 7,
    QPEVENT_ONCOMSYSTEMMSG = 8,
    QPEVENT_ONCOMNORMALMSG = 9,
    QPEVENT_ONPOPUPLADDERWINDOW = 10,
    QPEVENT_COMLOGINCLEAN = 11,
    QPEVENT_ONUSERSTATECHANGE = 12,
    QPEVENT_GETSKINPATH = 13,
    QPEVENT_SYNCMOODPHRASE = 14,
    QPEVENT_ONUSERPRESENCECHANGE = 15,
    QPEVENT_ONCOMMONEVENT = 16,
    QPEVENT_GETLOGPATH = 17,
};
// Like the method count, this relies on numbers that run from 1 without gaps and on naming the
// highest one.
inline constexpr int kQuilloPAxEventCount = QPEVENT_GETLOGPATH;

// One member of the two interfaces: its DISPID, name and help string. The tables are in DISPID order.
struct QuilloPAxMember {
    // Since ids start at 1 and the tables follow their order, the entry for id n is at index n -
    // 1: OpenHistoryDlg, id 22, is at index 21.
    DISPID id;
    // Late-bound callers such as scripts ask for a member by its name, so the spelling is as much
    // a part of the contract as the number. This pointer and the help pointer refer to string
    // literals, which live as long as the library and are never freed.
    const wchar_t* name;
    const wchar_t* help;
};

// The array size comes from the enum, which guards one direction only: an entry too many fails to
// compile, but a forgotten one leaves the last element zeroed, with id 0 and null name and help.
// The order isn't checked by the compiler either.
inline constexpr std::array<QuilloPAxMember, kQuilloPAxCtrlMethodCount> kQuilloPAxCtrlMethods{{
    {QPDISPID_LOGIN, L"Login", L"方法Login"},
    {QPDISPID_LOGOUT, L"Logout", L"方法Logout"},
    {QPDISPID_SETLOGININFO, L"SetLoginInfo", L"方法SetLoginInfo"},
    {QPDISPID_SHOWSETTING, L"ShowSetting", L"方法ShowSetting"},
    {QPDISPID_GETMYPORTRAIT, L"GetMyPortrait", L"方法GetMyPortrait"},
    {QPDISPID_GETMYNICKNAME, L"GetMyNickName", L"方法GetMyNickName"},
    {QPDISPID_GETCUSTOMSTATUSLIST, L"GetCustomStatusList", L"方法GetCustomStatusList"},
    {QPDISPID_SETTINGCURRENTSTATUS, L"SettingCurrentStatus", L"方法SettingCurrentStatus"},
    {QPDISPID_GETRECVSMSABILITY, L"GetRecvSmsAbility", L"方法GetRecvSmsAbility"},
    {QPDISPID_SETRECVSMSABILITY, L"SetRecvSmsAbility", L"方法SetRecvSmsAbility"},
    {QPDISPID_GETCOMMOODPHRASE, L"GetComMoodPhrase", L"方法GetComMoodPhrase"},
    {QPDISPID_SETTINGCOMMOODPHRASE, L"SettingComMoodPhrase", L"方法SettingComMoodPhrase"},
    {QPDISPID_COMADDBUDDYDLG, L"ComAddBuddyDlg", L"方法ComAddBuddyDlg"},
    {QPDISPID_COMMULTICHAT, L"ComMultiChat", L"方法ComMultiChat"},
    {QPDISPID_COMMULTIIVR, L"ComMultiIVR", L"方法ComMultiIVR"},
    {QPDISPID_COMMULTISENDSMS, L"ComMultiSendSMS", L"方法ComMultiSendSMS"},
    {QPDISPID_COMMULTISENDFILE, L"ComMultiSendFile", L"方法ComMultiSendFile"},
    {QPDISPID_GETCOMSOUNDSETTING, L"GetComSoundSetting", L"方法GetComSoundSetting"},
    {QPDISPID_COMOPENCHATDIALOG, L"ComOpenChatDialog", L"方法ComOpenChatDialog"},
    {QPDISPID_SETTINGSCREENSTATUSCHANGE, L"SettingScreenStatusChange", L"方法SettingScreenStatusChange"},
    {QPDISPID_OPENSETTINGDLG, L"OpenSettingDlg", L"方法OpenSettingDlg"},
    {QPDISPID_OPENHISTORYDLG, L"OpenHistoryDlg", L"打开历史管理器"},
    {QPDISPID_GETUSERINFO, L"GetUserInfo", L"获取登录用户信息"},
    {QPDISPID_GETMOODPHRASELIST, L"GetMoodPhraseList", L"获取当前心情短语列表"},
    {QPDISPID_USERISNOTKRVN, L"UserIsNotKRVN", L"非运营商用户登录"},
    {QPDISPID_ADDGROUP, L"AddGroup", L"添加组"},
    {QPDISPID_GETCONTACTPORTRAIT, L"GetContactPortrait", L"获取联系人头像"},
    {QPDISPID_UPDATEHTTPPROXY, L"UpdateHttpProxy", L"设置网络代理"},
    {QPDISPID_HASWINDOWSOPENED, L"HasWindowsOpened", L"是否有窗口被打开"},
    {QPDISPID_OPENCONTACTINFODLG, L"OpenContactInfoDlg", L"打开联系人信息对话框"},
    {QPDISPID_SENDSMSTOYOURSELF, L"SendSMSToYourself", L"给自己发短信"},
    {QPDISPID_CREATECLUSTER, L"CreateCluster", L"创建群"},
    {QPDISPID_SEARCHCLUSTER, L"SearchCluster", L"搜索群"},
    {QPDISPID_TESTHTTPPROXY, L"TestHttpProxy", L"开始测试代理"},
    {QPDISPID_STOPTESTHTTPPROXY, L"StopTestHttpProxy", L"停止测试"},
    {QPDISPID_SETSENDMSGHOTKEY, L"SetSendMsgHotKey", L"设置回车还是CTRL+回车发消息"},
    {QPDISPID_ONLADDERWINDOWACTION, L"OnLadderWindowAction", L"用户操作爬梯窗口"},
    {QPDISPID_INITIALIZE, L"Initialize", L"初始化"},
    {QPDISPID_FINDCONTACT, L"FindContact", L"查找好友是否存在"},
    {QPDISPID_DELETECACHE, L"DeleteCache", L"删除缓存"},
    {QPDISPID_ENCRYPTPASSWORD, L"EncryptPassword", L"加密密码"},
    {QPDISPID_SETLOGPATH, L"SetLogPath", L"设置日志路径"},
    {QPDISPID_ACCEPTFILE, L"AcceptFile", L"是否接收传文件"},
    {QPDISPID_SETONLINENOTIFYTYPE, L"SetOnlineNotifyType", L"设置上线通知类型"},
    {QPDISPID_CHANGETHEME, L"ChangeTheme", L"设置皮肤"},
    {QPDISPID_OPENCHATDIALOG, L"OpenChatDialog", L"打开聊天窗口2"},
}};

// By their help texts, GetSkinPath and GetLogPath ask the container for a path, while most other
// entries report that something changed. The size and order rules of the method table apply here
// too.
inline constexpr std::array<QuilloPAxMember, kQuilloPAxEventCount> kQuilloPAxEvents{{
    {QPEVENT_MYPORTRAITCHANGED, L"MyPortraitChanged", L"方法MyPortraitChanged"},
    {QPEVENT_MYNICKNAMECHANGED, L"MyNickNameChanged", L"方法MyNickNameChanged"},
    {QPEVENT_CUSTOMSTATUSLISTCHANGED, L"CustomStatusListChanged", L"方法CustomStatusListChanged"},
    {QPEVENT_CURRENTSTATUSCHANGED, L"CurrentStatusChanged", L"方法CurrentStatusChanged"},
    {QPEVENT_COMMOODPHRASECHANGED, L"ComMoodPhraseChanged", L"方法ComMoodPhraseChanged"},
    {QPEVENT_ONCOMS2CERROR, L"OnComS2Cerror", L"方法OnComS2Cerror"},
    {QPEVENT_ONCONTACTSTATECHANGE, L"OnContactStateChange", L"方法OnContactStateChange"},
    {QPEVENT_ONCOMSYSTEMMSG, L"OnComSystemMsg", L"方法OnComSystemMsg"},
    {QPEVENT_ONCOMNORMALMSG, L"OnComNormalMsg", L"方法OnComNormalMsg"},
    {QPEVENT_ONPOPUPLADDERWINDOW, L"OnPopupLadderWindow", L"方法OnPopupLadderWindow"},
    {QPEVENT_COMLOGINCLEAN, L"ComLoginClean", L"方法ComLoginClean"},
    {QPEVENT_ONUSERSTATECHANGE, L"OnUserStateChange", L"方法OnUserStateChange"},
    {QPEVENT_GETSKINPATH, L"GetSkinPath", L"获取APP路径，用于读取皮肤图片"},
    {QPEVENT_SYNCMOODPHRASE, L"SyncMoodPhrase", L"同步心情短语"},
    {QPEVENT_ONUSERPRESENCECHANGE, L"OnUserPresenceChange", L"用户在线状态变化"},
    {QPEVENT_ONCOMMONEVENT, L"OnCommonEvent", L"通用的事件通知"},
    {QPEVENT_GETLOGPATH, L"GetLogPath", L"获取日志路径"},
}};

// These two describe the interfaces themselves, beside the per-member texts in the tables.
inline constexpr wchar_t kQuilloPAxCtrlHelp[] = L"IQuilloPAxCtrl 接口";
inline constexpr wchar_t kQuilloPAxEventsHelp[] = L"_IQuilloPAxCtrlEvents 接口";

// The library's COM server exports (libQuilloPAx.so): the class object, unloading (not once the main object
// exists), and the registry entries of the class, its ProgIDs and its AppID.
extern "C" {
// C linkage keeps the exported names undecorated, which is how the COM loader looks them up. On
// success the pointer in ppv carries a reference that the caller has to release.
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
// S_OK permits COM to unmap the library and S_FALSE keeps it loaded. Callback pointers handed to
// the core lead into this code, so an S_OK while they are still registered would leave them
// pointing at unmapped memory.
HRESULT DllCanUnloadNow();
// Registration and removal are a pair: a key added to the one needs its counterpart in the other,
// or it stays behind in the registry.
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
