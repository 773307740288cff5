// The remembered accounts: the accounts the user signed in with on this machine, kept in the global accounts file
// with the last-used key, so the sign-in window can offer them. A password is kept only for an account whose
// remeberPassword flag is set, and then only in the form the sign-on sends (the host's digest, never the clear
// password); nothing here logs it. Host thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zqbiz {

// An account entry, also the agent's account record.
struct AccountRecord {
    std::wstring id;  // sid
    std::wstring mobile;
    std::wstring internalId;  // the service's user-id
    std::wstring password;    // a secret: the sign-on's digest form; never logged
    std::wstring domain;
    std::wstring uri;
    int32_t presence = 0;
    bool autoLogin = false;
    bool remeberPassword = false;
    int16_t idType = 0;  // 1 sid, 2 mobile

    // The mobile for id type 2, else the id.
    std::wstring GetKey() const { return idType == 2 ? mobile : id; }
};

class CRememberedAccounts {
  public:
    // Reads the accounts file once (nothing while loaded); an empty or missing file leaves the list unloaded.
    void Load();
    // Writes the list (the first key becomes the last-used one when none is set); false when writing failed.
    bool Save();
    // Loads, stores the entry under its key (replacing), makes it the last-used one and saves. The password is
    // dropped unless remeberPassword is set.
    bool Remember(const AccountRecord& entry);
    // False when the list is not loaded or the key unknown; else erases it (clearing the last-used key when it was
    // that one), saves and answers true.
    bool Forget(const std::wstring& key);
    bool Find(const std::wstring& key, AccountRecord& entry) const;
    // The entry of the key, inserted empty when unknown.
    AccountRecord& Entry(const std::wstring& key) { return m_entries[key]; }

    const std::map<std::wstring, AccountRecord>& GetEntries() const { return m_entries; }
    const std::wstring& GetLastId() const { return m_lastId; }
    bool IsLoaded() const { return m_loaded; }

    // The list read from an accounts file's text (used by Load, and by the fuzz target).
    void ReadXml(const std::wstring& text);
    std::wstring WriteXml();

  private:
    std::map<std::wstring, AccountRecord> m_entries;
    std::wstring m_lastId;
    bool m_loaded = false;
};

}  // namespace zqbiz
