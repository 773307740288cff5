// IQuilloMain: the main object's interface, through which the control forwards every method of its dispatch
// interface and the pages and controllers reach the client's services. Texts are wide strings by value. UI thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "QuilloPAx/Main/QuilloMainEventsProxy.h"

// A purely abstract surface between the control, pages and controllers on one side and the
// implementing class on the other. It holds no state and no bodies apart from the defaulted
// destructor, so rules about call order and failure come from the implementer. Methods returning
// void give the caller no sign of failure. TreeItem is only declared, which is enough because the
// menu methods take a pointer to a vector of it and touch no element here.
struct TreeItem;

// A concrete class must override each pure virtual method, so adding one or changing a signature
// here stops the implementer from compiling until it follows.
class IQuilloMain : public IZqInterfaceBase {
public:
    ~IQuilloMain() override = default;
    virtual int PreCreate(IQuilloMainEventsProxy* proxy) = 0;
    virtual int Create(HWND window) = 0;
    virtual void Initialize(int param, std::wstring text) = 0;
    virtual void Uninitialize() = 0;
    virtual bool Login() = 0;
    // Being passed by value, the password is the callee's own copy; wiping it there leaves the
    // caller's string untouched.
    virtual void SetLoginInfo(std::wstring userId, std::wstring password) = 0;
    virtual void Logout(int type, std::wstring text) = 0;
    virtual void ShowSetting() = 0;
    virtual std::wstring GetMyPortrait() = 0;
    virtual std::wstring GetMyNickName() = 0;
    virtual std::wstring GetCustomStatusList() = 0;
    virtual void SettingCurrentStatus(int presence, std::wstring text) = 0;
    virtual std::wstring GetRecvSmsAbility() = 0;
    // The switch travels as text, like the result of GetRecvSmsAbility, not as a bool.
    virtual void SetRecvSmsAbility(std::wstring enable) = 0;
    virtual std::wstring GetComMoodPhrase() = 0;
    virtual void SettingComMoodPhrase(std::wstring moodPhrase) = 0;
    virtual void ComAddBuddyDlg(std::wstring id) = 0;
    virtual void ComMultiChat() = 0;
    virtual void ComMultiIVR() = 0;
    virtual void ComMultiSendSMS() = 0;
    virtual void ComMultiSendFile() = 0;
    virtual std::wstring GetComSoundSetting(int type) = 0;
    virtual bool ComOpenChatDialog(std::wstring id, int type) = 0;
    virtual void SettingScreenStatusChange(int status) = 0;
    virtual void OpenSettingDlg(int page) = 0;
    virtual void OpenHistoryDlg(std::wstring param) = 0;
    virtual std::wstring GetUserInfo() = 0;
    virtual std::wstring GetMoodPhraseList() = 0;
    virtual void UserIsNotKRVN(std::wstring param) = 0;
    virtual void AddGroup(std::wstring name) = 0;
    virtual std::wstring GetContactPortrait(std::wstring id) = 0;
    virtual void UpdateHttpProxy(std::wstring config) = 0;
    virtual int TestHttpProxy() = 0;
    virtual void StopTestHttpProxy() = 0;
    virtual bool HasWindowsOpened() = 0;
    virtual void OpenContactInfoDlg(std::wstring id) = 0;
    virtual void SendSMSToYourself() = 0;
    virtual void CreateCluster() = 0;
    virtual void SearchCluster() = 0;
    virtual void SetSendMsgHotKey(int type) = 0;
    virtual void OnLadderWindowAction(int type, std::wstring text) = 0;
    virtual bool FindContact(std::wstring contact) = 0;
    virtual void DeleteCache(std::wstring id, int type) = 0;
    virtual std::wstring EncryptPassword(std::wstring password, int type) = 0;
    virtual void SetLogPath(std::wstring path) = 0;
    virtual void AcceptFile(std::wstring id, int idType, bool accept, std::wstring param) = 0;
    virtual void SetOnlineNotifyType(int type) = 0;
    // All five parameters share one type, so swapped arguments still compile; check the order at
    // each call.
    virtual void ChangeTheme(std::wstring themeId, std::wstring background, std::wstring bitmap, std::wstring alpha,
                             std::wstring shading) = 0;
    virtual void OpenChatDialog(std::wstring id, int type, bool sms, std::wstring param) = 0;
    // Two separate results: the bool is returned and the HRESULT is written through the reference,
    // so the caller must supply a variable and should initialise it.
    virtual bool PreTranslateAccelerator(MSG* message, HRESULT& result) = 0;
    virtual void OnMenuEvent(int command, const std::vector<TreeItem>* items, int groupId, int value) = 0;
    virtual void OnMenuCommand(int command, const std::vector<TreeItem>* items) = 0;
    virtual std::wstring GetInstallPath() = 0;
    virtual HWND GetMainWnd() = 0;
};
