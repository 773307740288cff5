// QuilloPAx's own settings in small XML profile files: CXMLProfile holds sections of keys with text values and
// reads and writes a file; CConfigManager binds a profile to its file (the global profile in the base data folder,
// one per-user profile in the user's folder) and saves it when it goes away; CUserConfig keeps the contacts whose
// coming online is announced. Files are UTF-8 with the root "QuilloPAx" V="1.1"; only XML names become elements.
// UI thread only.
#pragma once

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/Singleton.h"

class CXMLProfile {
public:
    using Section = std::map<std::wstring, std::wstring>;

    virtual ~CXMLProfile() = default;

    virtual void Clear();
    virtual std::wstring GetString(const std::wstring& section, const std::wstring& key,
                                   const std::wstring& defaultValue);
    virtual int GetInt(const std::wstring& section, const std::wstring& key, const int* defaultValue);
    virtual void SetStringNoSave(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    virtual void WriteInt(const std::wstring& section, const std::wstring& key, const int* value);
    // Merges the file's sections into the map (a section in the file replaces the one in memory).
    virtual bool Load(const std::wstring& path);
    virtual bool Save(const std::wstring& path);

    void SetString(const std::wstring& section, const std::wstring& key, const std::wstring& value, bool save);
    void SetInt(const std::wstring& section, const std::wstring& key, int value, bool save);

    const std::map<std::wstring, Section>& Sections() const { return m_sections; }

protected:
    std::map<std::wstring, Section> m_sections;
};

class CConfigManager : public CXMLProfile {
public:
    // Loads the file at once; an empty path means the global profile. A profile kept in memory only has no file
    // and never writes one.
    explicit CConfigManager(const std::wstring& path, bool memoryOnly = false);
    ~CConfigManager() override;

    void Clear() override;
    std::wstring GetString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& defaultValue) override;
    int GetInt(const std::wstring& section, const std::wstring& key, const int* defaultValue) override;
    // An empty path means the profile's own file.
    bool Load(const std::wstring& path) override;
    bool Save(const std::wstring& path) override;

    const std::wstring& Path() const { return m_path; }
    bool MemoryOnly() const { return m_memoryOnly; }

    // The global profile (base data folder/roridavidozuraz.xml).
    static CConfigManager& Instance();
    // Replaces the per-user profile (the old one is saved) by the one of the user's folder. An id that is not a
    // safe folder name touches nothing (logged); answers whether the profile was opened.
    static bool Open(const std::wstring& userId);
    // The per-user profile; before login one kept in memory only (with a warning).
    static CConfigManager& GetCurUserConfig();
    // Whether a per-user profile with a file is open.
    static bool HasUserConfig();
    // Drops the per-user profile without saving it (tests).
    static void CloseUserConfigForTest();

private:
    std::wstring OwnPath() const;

    std::wstring m_path;
    bool m_memoryOnly;
};

class CUserConfig : public Singleton<CUserConfig> {
public:
    bool NeedOnlineNotify(const std::wstring& contactId);
    void LoadOnlineNotifySet();
    void SaveOnlineNotifySet();
    // Changes the set and saves the per-user profile at once.
    void SetOnlineNotify(const std::wstring& contactId, bool on);
    const std::set<std::wstring>& Contacts() const { return m_contacts; }

private:
    std::set<std::wstring> m_contacts;
};

// The LOGIN_SUCCESS_MSG handler: maps the mobile number to the service id in the global profile, opens the
// per-user profile and loads the notification set. While the core has no user record yet it tries again every
// 100 ms, until logout or for at most 100 tries.
void OnLoginProfiles(unsigned long id, boost::any value);
// Connects OnLoginProfiles at the front of LOGIN_SUCCESS_MSG, and the end of its retries to logout.
std::vector<boost::signals2::connection> ConnectLoginProfiles();
// Saves the global profile and, when one is open, the per-user profile with the notification set.
void SaveAllProfiles();
// Loads install folder/LocalConfig.xml into the profile; answers the skin folder it names (empty for none).
std::wstring LoadLocalConfig(CXMLProfile& profile);
