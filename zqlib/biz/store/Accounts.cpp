/*
 * Keeps the sign-in accounts in a map and mirrors them to the global accounts file as one XML
 * element per account. Load fetches the text and ReadXml fills the map from it. Remember and
 * Forget change the map and then call Save, which has WriteXml render the complete list and
 * replaces the whole file. Remember therefore loads first, since saving a list that was not read
 * yet would drop the accounts already on disk.
 */
#include "zqlib/biz/store/Accounts.h"

#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlReader.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

namespace {
// More entries than any user keeps; a larger file is damaged.
constexpr size_t kMaxAccounts = 1000;
}

void CRememberedAccounts::Load() {
    if (m_loaded) return;
    const std::wstring text = LoadGlobalFile(GlobalFileAccounts);
    // m_loaded stays false here, so a later call tries the file again.
    if (text.empty()) return;
    ReadXml(text);
}

void CRememberedAccounts::ReadXml(const std::wstring& text) {
    if (text.empty()) return;
    try {
        zqsys::xml::CXmlTextReader reader(text);
        bool inAccounts = false;
        while (reader.Read()) {
            const auto type = reader.GetType();
            if (type != zqsys::xml::XML_TOKEN_START_TAG && type != zqsys::xml::XML_TOKEN_EMPTY_TAG) continue;
            if (!inAccounts) {
                // The first element must be the root; with any other name nothing is read.
                if (reader.GetValue() != L"Accounts") break;
                inAccounts = true;
                reader.GetAttribute(L"lastid", m_lastId);
                continue;
            }
            if (reader.GetValue() != L"Account" || m_entries.size() >= kMaxAccounts) break;
            AccountRecord entry;
            std::wstring name, value;
            for (int i = 0; reader.GetAttribute(i, name, value); ++i) {
                if (name == L"id") entry.id = value;
                else if (name == L"mobile") entry.mobile = value;
                else if (name == L"uri") entry.uri = value;
                else if (name == L"internalId") entry.internalId = value;
                else if (name == L"password") entry.password = value;
                else if (name == L"idtype") entry.idType = static_cast<int16_t>(zqsys::WStringToInt(value));
                else if (name == L"presence") entry.presence = zqsys::WStringToInt(value);
                else if (name == L"autoLogin") entry.autoLogin = value == L"1";
                else if (name == L"remeberPassword") entry.remeberPassword = value == L"1";
            }
            // This waits until the attribute loop is done because attributes may come in any
            // order. The same holds for the key below, which depends on idtype: with idtype 2 and
            // mobile 555 the key is 555, whatever the id is.
            if (!entry.remeberPassword) entry.password.clear();
            const std::wstring key = entry.GetKey();
            // For a repeated key emplace keeps the first entry. Entries without a key are skipped.
            if (!key.empty()) m_entries.emplace(key, entry);
        }
    } catch (...) {
        // A damaged file keeps what was read before the damage.
    }
    // Set even after an early stop, so Load does not read the file again over these entries.
    m_loaded = true;
}

std::wstring CRememberedAccounts::WriteXml() {
    // The map is sorted, so the first key is the smallest. With keys 100 and 200, forgetting the
    // last-used 200 makes 100 the last-used one in the saved file.
    if (m_lastId.empty() && !m_entries.empty()) m_lastId = m_entries.begin()->first;
    std::wstring out;
    zqsys::xml::CXmlTextWriter writer(out);
    writer.WriteStartElement(L"Accounts");
    if (!m_lastId.empty()) writer.WriteAttributeString(L"lastid", m_lastId);
    for (const auto& [key, e] : m_entries) {
        writer.WriteStartElement(L"Account");
        writer.WriteAttributeString(L"id", e.id);
        writer.WriteAttributeString(L"mobile", e.mobile);
        writer.WriteAttributeString(L"uri", e.uri);
        writer.WriteAttributeString(L"internalId", e.internalId);
        writer.WriteAttributeString(L"password", e.remeberPassword ? e.password : std::wstring());
        writer.WriteAttributeString(L"presence", std::to_wstring(e.presence));
        writer.WriteAttributeString(L"autoLogin", e.autoLogin ? L"1" : L"0");
        writer.WriteAttributeString(L"remeberPassword", e.remeberPassword ? L"1" : L"0");
        writer.WriteAttributeString(L"idtype", std::to_wstring(e.idType));
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
    return out;
}

bool CRememberedAccounts::Save() { return SaveGlobalFile(WriteXml(), GlobalFileAccounts); }

bool CRememberedAccounts::Remember(const AccountRecord& entry) {
    Load();
    AccountRecord stored = entry;
    if (!stored.remeberPassword) stored.password.clear();
    const std::wstring key = stored.GetKey();
    m_lastId = key;
    m_entries[key] = stored;
    // Load leaves the flag false when there is no file yet; without this line Forget would refuse
    // the entry just stored.
    m_loaded = true;
    return Save();
}

bool CRememberedAccounts::Forget(const std::wstring& key) {
    if (!m_loaded) return false;
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return false;
    // The lookup has to come before this: a caller may pass the reference from GetLastId, and
    // clearing m_lastId then empties key too. The erase uses the iterator for the same reason.
    if (key == m_lastId) m_lastId.clear();
    m_entries.erase(it);
    Save();
    return true;
}

// Searches only what is in memory and does not call Load. The output entry is untouched when the
// key is unknown.
bool CRememberedAccounts::Find(const std::wstring& key, AccountRecord& entry) const {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return false;
    entry = it->second;
    return true;
}

}  // namespace zqbiz
