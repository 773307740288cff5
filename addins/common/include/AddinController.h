// AddinController: the base of an add-in's one controller (the weather card's, the note's). It holds the link to
// the host that Load hands over (the application object, the add-in's identity, the signed-in user's id, the
// settings file in the add-in's data folder) and makes the add-in's windows through the derived class. The add-in
// object (AddinModule.h) keeps one per module. Texts are in the ANSI code page, as the movies' bridge holds them.
// UI thread only.
#pragma once

#include <QuilloApp.h>
#include <atlbase.h>
#include <atlcomcli.h>
#include <windows.h>

#include <string>

namespace addins {

class AddinController {
public:
    // Where the settings file lies: one for all users in the data folder, or one per user in the subfolder
    // named by the user's id (made when missing).
    enum class Settings { Shared, PerUser };

    virtual ~AddinController();
    AddinController(const AddinController&) = delete;
    AddinController& operator=(const AddinController&) = delete;

    // The body of Load: the host link, then the main window. S_OK; E_NOINTERFACE for a host without eQuilloApp;
    // E_FAIL when the main window cannot be made or, with per-user settings, the user id is not a safe base name.
    HRESULT Start(IUnknown* host, const VARIANT& identity);
    // The body of Unload: the derived class saves its position and destroys its windows.
    virtual void Stop() = 0;
    // The window Load and Activate raise; null when there is none.
    virtual HWND MainWindow() const = 0;

    // The single-sign-on text the host gives for this add-in; "" when the host refuses. Never logged.
    std::string GetSso();
    // Asks the host to unload this add-in ("AddinUnloadSelf"). The host may unload it within the call: the caller
    // touches nothing of the controller afterwards; the module stays loaded until the call has returned.
    void RequestUnload();

    // The error hooks: ShowError shows the text where the add-in wants it (memo: a message box), ReportError is
    // silent in both add-ins.
    virtual void ShowError(const std::string& text);
    virtual void ReportError(const std::string& text, const std::string& detail);

    CComPtr<eQuilloApp> app;
    VARIANT addinId;  // a copy of the identity Load was given
    std::wstring userId;     // the QuilloID of the host's user information
    std::string userIdA;     // the same in the ANSI code page
    std::string configPath;  // the settings file; empty when the host gave no data folder
    std::string moduleFolder;  // the folder of the add-in's file, without a trailing separator

protected:
    explicit AddinController(Settings settings);
    // Makes the main window and loads its movie; false when it cannot be made.
    virtual bool CreateMainWindow() = 0;

private:
    void ReadUserId();

    Settings settings_;
};

// A user id may name a folder: letters, digits, "_", "-" and ".", and not "." or "..".
bool IsSafeBaseName(const std::wstring& name);

// Text between COM's UTF-16, the add-ins' ANSI code page and the movies' UTF-8.
std::string Ansi(const std::wstring& text);
std::wstring WideOfAnsi(const std::string& text);
std::string Utf8(const std::wstring& text);
std::wstring WideOfUtf8(const std::string& text);

}  // namespace addins
