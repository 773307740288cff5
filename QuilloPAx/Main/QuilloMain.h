// CQuilloMain: the one main object behind the control. It starts the client (core, main panel, login and page
// modules) when the control's window is made and stops it in a fixed order when it goes; it holds the two tables
// of core callbacks that every agent registers, what the container hands over for a login, the resource folder,
// the control's window and the control's events proxy. UI thread.
#pragma once

#include <windows.h>

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>

#include <zqlib/ZqEvents.h>
#include <zqlib/ZqFrame.h>

#include <string>

#include "QuilloPAx/Main/IQuilloMain.h"
#include "QuilloPAx/Main/util/Singleton.h"
#include "QuilloPAx/Main/util/XMLProfile.h"

class IQuilloMainInner : public IZqInterfaceBase {};

class CQuilloMain : public IQuilloMain, public IQuilloMainInner, public Singleton<CQuilloMain> {
public:
    CQuilloMain();
    ~CQuilloMain() override;
    CQuilloMain(const CQuilloMain&) = delete;
    CQuilloMain& operator=(const CQuilloMain&) = delete;

    // 0; 1 when refused because another control's proxy is in place (one control per process).
    int PreCreate(IQuilloMainEventsProxy* proxy) override;
    int Create(HWND window) override;
    void Initialize(int param, std::wstring text) override;
    void Uninitialize() override;
    bool Login() override;
    void SetLoginInfo(std::wstring userId, std::wstring password) override;
    void Logout(int type, std::wstring text) override;
    void ShowSetting() override;
    std::wstring GetMyPortrait() override;
    std::wstring GetMyNickName() override;
    std::wstring GetCustomStatusList() override;
    void SettingCurrentStatus(int presence, std::wstring text) override;
    std::wstring GetRecvSmsAbility() override;
    void SetRecvSmsAbility(std::wstring enable) override;
    std::wstring GetComMoodPhrase() override;
    void SettingComMoodPhrase(std::wstring moodPhrase) override;
    void ComAddBuddyDlg(std::wstring id) override;
    void ComMultiChat() override;
    void ComMultiIVR() override;
    void ComMultiSendSMS() override;
    void ComMultiSendFile() override;
    std::wstring GetComSoundSetting(int type) override;
    bool ComOpenChatDialog(std::wstring id, int type) override;
    void SettingScreenStatusChange(int status) override;
    void OpenSettingDlg(int page) override;
    void OpenHistoryDlg(std::wstring param) override;
    std::wstring GetUserInfo() override;
    std::wstring GetMoodPhraseList() override;
    void UserIsNotKRVN(std::wstring param) override;
    void AddGroup(std::wstring name) override;
    std::wstring GetContactPortrait(std::wstring id) override;
    void UpdateHttpProxy(std::wstring config) override;
    int TestHttpProxy() override;
    void StopTestHttpProxy() override;
    bool HasWindowsOpened() override;
    void OpenContactInfoDlg(std::wstring id) override;
    void SendSMSToYourself() override;
    void CreateCluster() override;
    void SearchCluster() override;
    void SetSendMsgHotKey(int type) override;
    void OnLadderWindowAction(int type, std::wstring text) override;
    bool FindContact(std::wstring contact) override;
    void DeleteCache(std::wstring id, int type) override;
    std::wstring EncryptPassword(std::wstring password, int type) override;
    void SetLogPath(std::wstring path) override;
    void AcceptFile(std::wstring id, int idType, bool accept, std::wstring param) override;
    void SetOnlineNotifyType(int type) override;
    void ChangeTheme(std::wstring themeId, std::wstring background, std::wstring bitmap, std::wstring alpha,
                     std::wstring shading) override;
    void OpenChatDialog(std::wstring id, int type, bool sms, std::wstring param) override;
    bool PreTranslateAccelerator(MSG* message, HRESULT& result) override;
    void OnMenuEvent(int command, const std::vector<TreeItem>* items, int groupId, int value) override;
    void OnMenuCommand(int command, const std::vector<TreeItem>* items) override;
    std::wstring GetInstallPath() override;
    HWND GetMainWnd() override { return m_controlWindow; }

    const _ZqSessionEventHandlers& GetEventHandlers() const { return m_eventHandlers; }
    const _ZqPGroupEventHandlers& GetGroupHandlers() const { return m_groupHandlers; }

    // The control's proxy, or a do-nothing one while no control gave one.
    IQuilloMainEventsProxy& GetEventsProxy();
    // Sets the proxy without the rest of PreCreate (tests of the shell's parts).
    void SetEventsProxy(IQuilloMainEventsProxy* proxy) { m_eventsProxy = proxy; }
    // The control's final release: its proxy is no longer used (another control's is kept).
    void WithdrawEventsProxy(IQuilloMainEventsProxy* proxy);

    // A system message pushed by the service: logged and fired to the container as a SysMsg document.
    void OnSystemMessage(const _ZqSystemMessageArgs* message);
    // The first handler of PRE_LOGOUT_MSG: closes what must not outlive the session.
    void OnPreLogout(unsigned long id, boost::any value);

    bool InitQuilloSDK();
    // The machine's identity kept in key.dat under the common application-data folder.
    static std::wstring GetMachineId();

private:
    void InviteToGroup(int groupId, const std::vector<TreeItem>& selection);
    void OpenChosenChat(bool files, const std::vector<int32_t>& ticked);
    static void ZQ_CALL OnUpdatePersonalInfoCallbackByMain(_ZqAsyncArgs args);
    static void ZQ_CALL TestHttpProxyCallBack(_ZqTestProxyInfo info);
    void ResolveResourceFolder();

    _ZqSessionEventHandlers m_eventHandlers{};
    _ZqPGroupEventHandlers m_groupHandlers{};
    std::wstring m_resourceFolder;
    IQuilloMainEventsProxy* m_eventsProxy = nullptr;
    HWND m_controlWindow = nullptr;
    std::wstring m_userId;
    std::wstring m_password;
    HMODULE m_richEdit = nullptr;
    CXMLProfile m_localConfig;
    boost::signals2::scoped_connection m_preLogout;
};
