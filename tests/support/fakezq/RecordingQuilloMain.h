// A main object for tests of the control: every operation the control calls becomes a line ("Logout(7, t)",
// "Create", "PreTranslateAccelerator(256, 9)") and answers what the test set (texts, flag, number; PreCreate's
// answer). Header-only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "QuilloPAx/Main/IQuilloMain.h"

namespace quillo::test {

// Stands in for the main object and notes what the control asks of it. The operations turn their
// name and arguments into one line through Log and the Arg overloads; Text and Flag log the same
// way and then hand back the shared answer. As one text and one flag serve all operations of their
// kind, a test that needs two different answers must change the field between the calls. PreCreate
// and Create also keep the proxy and the window for the test to use.
class RecordingQuilloMain : public IQuilloMain {
public:
    // Lines in call order. Nothing here clears them, so a test that checks one phase empties the
    // vector first.
    std::vector<std::wstring> calls;
    std::wstring text;         // every text operation's answer
    bool flag = false;         // every boolean operation's answer
    int number = 0;            // TestHttpProxy's answer
    int preCreateAnswer = 0;   // 1 refuses the control
    // Borrowed from the control and never released here, so it must not be used once the control
    // is gone.
    IQuilloMainEventsProxy* proxy = nullptr;
    HWND window = nullptr;

    int PreCreate(IQuilloMainEventsProxy* p) override {
        Log(L"PreCreate");
        // Any non-zero answer counts as a refusal here: the proxy is not taken and the field keeps
        // its earlier value, null at first.
        if (preCreateAnswer == 0) proxy = p;
        return preCreateAnswer;
    }
    // The window is kept but not logged, so the line is the bare name.
    int Create(HWND w) override {
        window = w;
        Log(L"Create");
        return 0;
    }
    void Initialize(int p, std::wstring t) override { Log(L"Initialize", p, t); }
    // Leaves proxy and window set, so neither shows whether the control has shut down.
    void Uninitialize() override { Log(L"Uninitialize"); }
    bool Login() override { return Flag(L"Login"); }
    void SetLoginInfo(std::wstring u, std::wstring p) override { Log(L"SetLoginInfo", u, p); }
    void Logout(int type, std::wstring t) override { Log(L"Logout", type, t); }
    void ShowSetting() override { Log(L"ShowSetting"); }
    std::wstring GetMyPortrait() override { return Text(L"GetMyPortrait"); }
    std::wstring GetMyNickName() override { return Text(L"GetMyNickName"); }
    std::wstring GetCustomStatusList() override { return Text(L"GetCustomStatusList"); }
    void SettingCurrentStatus(int p, std::wstring t) override { Log(L"SettingCurrentStatus", p, t); }
    std::wstring GetRecvSmsAbility() override { return Text(L"GetRecvSmsAbility"); }
    void SetRecvSmsAbility(std::wstring t) override { Log(L"SetRecvSmsAbility", t); }
    std::wstring GetComMoodPhrase() override { return Text(L"GetComMoodPhrase"); }
    void SettingComMoodPhrase(std::wstring t) override { Log(L"SettingComMoodPhrase", t); }
    void ComAddBuddyDlg(std::wstring t) override { Log(L"ComAddBuddyDlg", t); }
    void ComMultiChat() override { Log(L"ComMultiChat"); }
    void ComMultiIVR() override { Log(L"ComMultiIVR"); }
    void ComMultiSendSMS() override { Log(L"ComMultiSendSMS"); }
    void ComMultiSendFile() override { Log(L"ComMultiSendFile"); }
    std::wstring GetComSoundSetting(int type) override { return Text(L"GetComSoundSetting", type); }
    bool ComOpenChatDialog(std::wstring id, int type) override { return Flag(L"ComOpenChatDialog", id, type); }
    void SettingScreenStatusChange(int s) override { Log(L"SettingScreenStatusChange", s); }
    void OpenSettingDlg(int page) override { Log(L"OpenSettingDlg", page); }
    void OpenHistoryDlg(std::wstring t) override { Log(L"OpenHistoryDlg", t); }
    std::wstring GetUserInfo() override { return Text(L"GetUserInfo"); }
    std::wstring GetMoodPhraseList() override { return Text(L"GetMoodPhraseList"); }
    void UserIsNotKRVN(std::wstring t) override { Log(L"UserIsNotKRVN", t); }
    void AddGroup(std::wstring t) override { Log(L"AddGroup", t); }
    std::wstring GetContactPortrait(std::wstring id) override { return Text(L"GetContactPortrait", id); }
    void UpdateHttpProxy(std::wstring t) override { Log(L"UpdateHttpProxy", t); }
    // The only operation that answers number, which is why it does not go through Text or Flag.
    int TestHttpProxy() override {
        Log(L"TestHttpProxy");
        return number;
    }
    void StopTestHttpProxy() override { Log(L"StopTestHttpProxy"); }
    bool HasWindowsOpened() override { return Flag(L"HasWindowsOpened"); }
    void OpenContactInfoDlg(std::wstring t) override { Log(L"OpenContactInfoDlg", t); }
    void SendSMSToYourself() override { Log(L"SendSMSToYourself"); }
    void CreateCluster() override { Log(L"CreateCluster"); }
    void SearchCluster() override { Log(L"SearchCluster"); }
    void SetSendMsgHotKey(int type) override { Log(L"SetSendMsgHotKey", type); }
    void OnLadderWindowAction(int type, std::wstring t) override { Log(L"OnLadderWindowAction", type, t); }
    bool FindContact(std::wstring t) override { return Flag(L"FindContact", t); }
    void DeleteCache(std::wstring id, int type) override { Log(L"DeleteCache", id, type); }
    std::wstring EncryptPassword(std::wstring p, int type) override { return Text(L"EncryptPassword", p, type); }
    void SetLogPath(std::wstring t) override { Log(L"SetLogPath", t); }
    // The line keeps the parameter order and spells the flag as a word, as in "AcceptFile(id, 1,
    // true, path)".
    void AcceptFile(std::wstring id, int idType, bool accept, std::wstring p) override {
        Log(L"AcceptFile", id, idType, accept, p);
    }
    void SetOnlineNotifyType(int type) override { Log(L"SetOnlineNotifyType", type); }
    void ChangeTheme(std::wstring a, std::wstring b, std::wstring c, std::wstring d, std::wstring e) override {
        Log(L"ChangeTheme", a, b, c, d, e);
    }
    void OpenChatDialog(std::wstring id, int type, bool sms, std::wstring p) override {
        Log(L"OpenChatDialog", id, type, sms, p);
    }
    // A null message logs as "(0, 0)". The casts are needed because an unsigned value would fit
    // Arg(int) and Arg(bool) equally well and not compile. The HRESULT is not written, so the
    // caller's value stands.
    bool PreTranslateAccelerator(MSG* m, HRESULT&) override {
        return Flag(L"PreTranslateAccelerator", static_cast<int>(m ? m->message : 0),
                    static_cast<int>(m ? m->wParam : 0));
    }
    // The tree items are not logged; the line holds just the three numbers, as in "OnMenuEvent(5,
    // 2, 0)".
    void OnMenuEvent(int command, const std::vector<TreeItem>*, int groupId, int value) override {
        Log(L"OnMenuEvent", command, groupId, value);
    }
    void OnMenuCommand(int command, const std::vector<TreeItem>*) override { Log(L"OnMenuCommand", command); }
    std::wstring GetInstallPath() override { return Text(L"GetInstallPath"); }
    // Leaves no line, unlike the other operations, and answers null until Create has run.
    HWND GetMainWnd() override { return window; }

private:
    // Texts go in without quotes, so a comma inside one looks like a separator in the line.
    static std::wstring Arg(const std::wstring& t) { return t; }
    static std::wstring Arg(int n) { return std::to_wstring(n); }
    // Without this overload a bool would print as 1 or 0. A raw wide string pointer would also
    // land here and print "true", so texts must arrive as std::wstring.
    static std::wstring Arg(bool b) { return b ? L"true" : L"false"; }
    template <class... A>
    void Log(const wchar_t* name, const A&... args) {
        std::wstring line = name;
        // Without arguments the name stands alone, with no empty parentheses.
        if constexpr (sizeof...(A) > 0) {
            std::wstring joined;
            // Counts the arguments joined so far, so the separator comes before the second and
            // later ones: 7 and t give "7", then "7, t".
            int n = 0;
            ((joined += (n++ ? L", " : L"") + Arg(args)), ...);
            line += L"(" + joined + L")";
        }
        calls.push_back(line);
    }
    template <class... A>
    std::wstring Text(const wchar_t* name, const A&... args) {
        Log(name, args...);
        return text;
    }
    template <class... A>
    bool Flag(const wchar_t* name, const A&... args) {
        Log(name, args...);
        return flag;
    }
};

}  // namespace quillo::test
