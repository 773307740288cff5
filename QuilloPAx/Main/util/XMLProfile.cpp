/*
 * Holds settings as text in nested maps and moves them to and from XML files through CXmlDoc, for
 * one global profile and one replaceable per-user profile. Setters change memory first; the text
 * reaches the disk through Save, started by a caller, Clear or the destructor. CConfigManager
 * turns an empty path into the profile's own file, while the base class refuses to save to it. On
 * login a timer chain waits for a service id, records the mobile number globally, then opens the
 * per-user profile and reads the contact set, in that order, since GetCurUserConfig before Open
 * yields a profile without a file.
 */
#include "QuilloPAx/Main/util/XMLProfile.h"

#include <cwchar>
#include <cwctype>

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/SignalSlot.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace {

const wchar_t kProfileName[] = L"roridavidozuraz.xml";
const wchar_t kRoot[] = L"QuilloPAx";

// Open and CloseUserConfigForTest destroy the object held here, so a reference from
// GetCurUserConfig must not be kept across a login.
std::unique_ptr<CConfigManager>& UserProfile() {
    static std::unique_ptr<CConfigManager> profile;
    return profile;
}

bool IsDigits(const std::wstring& text) {
    if (text.empty()) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

}  // namespace

// ---- CXMLProfile

void CXMLProfile::Clear() { m_sections.clear(); }

std::wstring CXMLProfile::GetString(const std::wstring& section, const std::wstring& key,
                                    const std::wstring& defaultValue) {
    if (section.empty() || key.empty()) return defaultValue;
    // Looked up with find, as operator[] would add an empty section that the next Save writes out.
    // A key stored with empty text answers that empty text, not the default.
    const auto s = m_sections.find(section);
    if (s == m_sections.end()) return defaultValue;
    const auto k = s->second.find(key);
    return k == s->second.end() ? defaultValue : k->second;
}

int CXMLProfile::GetInt(const std::wstring& section, const std::wstring& key, const int* defaultValue) {
    // The default makes a round trip through text, so one parse serves both cases: "12px" gives
    // 12, and a stored text without a leading number gives 0, not the default.
    const std::wstring text = GetString(section, key, std::to_wstring(defaultValue ? *defaultValue : 0));
    wchar_t* end = nullptr;
    const long value = std::wcstol(text.c_str(), &end, 10);
    return static_cast<int>(value);
}

void CXMLProfile::SetStringNoSave(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    if (section.empty() || key.empty()) return;
    m_sections[section][key] = value;
}

void CXMLProfile::WriteInt(const std::wstring& section, const std::wstring& key, const int* value) {
    SetStringNoSave(section, key, std::to_wstring(value ? *value : 0));
}

void CXMLProfile::SetString(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                            bool save) {
    SetStringNoSave(section, key, value);
    if (save) Save(L"");
}

void CXMLProfile::SetInt(const std::wstring& section, const std::wstring& key, int value, bool save) {
    WriteInt(section, key, &value);
    if (save) Save(L"");
}

bool CXMLProfile::Load(const std::wstring& path) {
    CXmlDoc doc;
    if (!doc.Load(path)) return false;
    if (!doc.FindElem(kRoot)) return true;
    while (doc.FindChildElem()) {
        const std::wstring section = doc.GetChildTagName();
        Section keys;
        // Makes the section the current element, so that the inner loop walks its keys. OutOfElem
        // then makes it the current child again, from which the outer FindChildElem goes on to the
        // next section.
        doc.IntoElem();
        while (doc.FindChildElem()) keys[doc.GetChildTagName()] = doc.GetChildData();
        doc.OutOfElem();
        m_sections[section] = std::move(keys);
    }
    return true;
}

bool CXMLProfile::Save(const std::wstring& path) {
    if (path.empty()) return false;
    CXmlDoc doc;
    doc.SetDoc(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    doc.AddElem(kRoot);
    doc.SetAttrib(L"V", L"1.1");
    for (const auto& [section, keys] : m_sections) {
        // Tested before the element is added: after a refused add, IntoElem would descend into the
        // section before it and put these keys there.
        if (!CXmlDoc::IsNameText(section)) {
            ZQLOG_WARNING(L"profile section skipped: not an XML name: %ls", section);
            continue;
        }
        doc.AddChildElem(section);
        doc.IntoElem();
        for (const auto& [key, value] : keys) {
            if (!CXmlDoc::IsNameText(key)) {
                ZQLOG_WARNING(L"profile key skipped: not an XML name: %ls", key);
                continue;
            }
            doc.AddChildElem(key, value.c_str());
        }
        doc.OutOfElem();
    }
    const size_t slash = path.find_last_of(L"/\\");
    if (slash != std::wstring::npos && slash > 0) Util::CreateDirectoryRecursive(path.substr(0, slash));
    return doc.Save(path);
}

// ---- CConfigManager

CConfigManager::CConfigManager(const std::wstring& path, bool memoryOnly) : m_path(path), m_memoryOnly(memoryOnly) {
    if (!m_memoryOnly) Load(L"");
}

CConfigManager::~CConfigManager() {
    if (!m_memoryOnly) Save(L"");
}

std::wstring CConfigManager::OwnPath() const {
    // The empty path is what makes Load and Save without a path answer false for a memory-only
    // profile.
    if (m_memoryOnly) return std::wstring();
    return m_path.empty() ? Util::GetBaseDataFolder() + L"/" + kProfileName : m_path;
}

void CConfigManager::Clear() {
    Save(L"");
    CXMLProfile::Clear();
}

std::wstring CConfigManager::GetString(const std::wstring& section, const std::wstring& key,
                                       const std::wstring& defaultValue) {
    return CXMLProfile::GetString(section, key, defaultValue);
}

int CConfigManager::GetInt(const std::wstring& section, const std::wstring& key, const int* defaultValue) {
    return CXMLProfile::GetInt(section, key, defaultValue);
}

bool CConfigManager::Load(const std::wstring& path) {
    const std::wstring file = path.empty() ? OwnPath() : path;
    return !file.empty() && CXMLProfile::Load(file);
}

bool CConfigManager::Save(const std::wstring& path) {
    const std::wstring file = path.empty() ? OwnPath() : path;
    return !file.empty() && CXMLProfile::Save(file);
}

CConfigManager& CConfigManager::Instance() {
    static CConfigManager global(L"");
    return global;
}

bool CConfigManager::Open(const std::wstring& userId) {
    if (!Util::IsSafePathId(userId)) {
        ZQLOG_ERROR(L"per-user profile not opened: the id is not a safe folder name");
        return false;
    }
    // Destroyed, and so saved, before the new profile is built. With the assignment alone the new
    // one would load first, and a user who logs in again would get the file as it was before the
    // last changes were saved.
    UserProfile().reset();
    UserProfile() = std::make_unique<CConfigManager>(Util::GetBaseDataFolder() + L"/" + userId + L"/" + kProfileName);
    return true;
}

CConfigManager& CConfigManager::GetCurUserConfig() {
    if (!UserProfile()) {
        // Asked before login: nothing is written for a made-up user.
        ZQLOG_WARNING(L"GetCurUserConfig before login: using a profile kept in memory only");
        UserProfile() = std::make_unique<CConfigManager>(L"", true);
        UserProfile()->SetStringNoSave(L"CConfigManager", L"\u53D1\u751F\u9519\u8BEF",
                                       L"\u672A\u767B\u5F55\u6210\u529F\u5C31\u8C03\u7528 GetCurUserConfig()");
    }
    return *UserProfile();
}

bool CConfigManager::HasUserConfig() { return UserProfile() && !UserProfile()->MemoryOnly(); }

void CConfigManager::CloseUserConfigForTest() {
    // Set first, because the destructor started by reset would otherwise save.
    if (UserProfile()) UserProfile()->m_memoryOnly = true;
    UserProfile().reset();
}

// ---- CUserConfig

bool CUserConfig::NeedOnlineNotify(const std::wstring& contactId) {
    const int none = 0;
    const int type = CConfigManager::GetCurUserConfig().GetInt(L"Setting", L"OnlineNotifyType", &none);
    if (type == 0) return false;
    if (type == 1) return true;
    return m_contacts.count(contactId) != 0;
}

void CUserConfig::LoadOnlineNotifySet() {
    const std::wstring text =
        CConfigManager::GetCurUserConfig().GetString(L"CUserConfig", L"m_setContactOnlineNeedNotify", L"");
    size_t from = 0;
    while (from <= text.size()) {
        // Empty pieces are skipped: "12,,34" gives 12 and 34. At the last piece comma becomes the
        // text's length, 6, so from ends at 7 and the loop stops.
        size_t comma = text.find(L',', from);
        if (comma == std::wstring::npos) comma = text.size();
        if (comma > from) m_contacts.insert(text.substr(from, comma - from));
        from = comma + 1;
    }
}

void CUserConfig::SaveOnlineNotifySet() {
    std::wstring text;
    for (const std::wstring& id : m_contacts) text += id + L",";
    // Drops the comma after the last id; the test is needed since pop_back on an empty string is
    // undefined.
    if (!text.empty()) text.pop_back();
    CConfigManager::GetCurUserConfig().SetStringNoSave(L"CUserConfig", L"m_setContactOnlineNeedNotify", text);
}

void CUserConfig::SetOnlineNotify(const std::wstring& contactId, bool on) {
    if (on) {
        m_contacts.insert(contactId);
    } else {
        m_contacts.erase(contactId);
    }
    SaveOnlineNotifySet();
    CConfigManager::GetCurUserConfig().Save(L"");
}

// ---- login and shut-down

namespace {

constexpr int kMaxProfileTries = 100;
unsigned g_retryTimer = 0;

void TryLoginProfiles(int attempt) {
    // The one-shot timer that led here has fired, so its id is forgotten before StopLoginProfiles
    // could kill a spent one.
    g_retryTimer = 0;
    const int agent = Util::CoreCurrentAgent();
    const std::wstring serviceId = Util::CoreServiceId(agent);
    if (serviceId.empty()) {
        // attempt counts from 0, so attempt 99 is the hundredth and last try, after 99 waits of
        // 100 ms, about 9.9 seconds.
        if (attempt + 1 >= kMaxProfileTries) {
            ZQLOG_ERROR(L"no user record after %d tries: per-user profile not opened", kMaxProfileTries);
            return;
        }
        g_retryTimer = StartOneShotTimer(100, [attempt] { TryLoginProfiles(attempt + 1); });
        return;
    }
    const std::wstring mobile = Util::CoreMobile(agent);
    if (IsDigits(mobile)) {
        // The MB prefix makes the number a valid XML name, which cannot start with a digit; Save
        // would skip the key without it.
        CConfigManager::Instance().SetStringNoSave(L"MobileToSid", L"MB" + mobile, serviceId);
    } else if (!mobile.empty()) {
        ZQLOG_WARNING(L"mobile number is not all digits; not mapped to the service id");
    }
    if (CConfigManager::Open(serviceId)) CUserConfig::Instance().LoadOnlineNotifySet();
}

void StopLoginProfiles(unsigned long, boost::any) {
    if (g_retryTimer != 0) {
        KillOneShotTimer(g_retryTimer);
        g_retryTimer = 0;
        ZQLOG_MESSAGE(L"logout ended the wait for the user record");
    }
}

}  // namespace

void OnLoginProfiles(unsigned long, boost::any) {
    // Ends a wait left from an earlier login, so that two timer chains do not run side by side.
    StopLoginProfiles(0, boost::any());
    TryLoginProfiles(0);
}

std::vector<boost::signals2::connection> ConnectLoginProfiles() {
    return {MsgMgr::Connect(LOGIN_SUCCESS_MSG, &OnLoginProfiles, -2),
            MsgMgr::Connect(PRE_LOGOUT_MSG, &StopLoginProfiles, -1),
            MsgMgr::Connect(LOGOUT_MSG, &StopLoginProfiles, -1)};
}

void SaveAllProfiles() {
    CConfigManager::Instance().Save(L"");
    // Asked first, since GetCurUserConfig would create a memory-only profile when no per-user one
    // is open.
    if (CConfigManager::HasUserConfig()) {
        CUserConfig::Instance().SaveOnlineNotifySet();
        CConfigManager::GetCurUserConfig().Save(L"");
    }
}

std::wstring LoadLocalConfig(CXMLProfile& profile) {
    profile.Load(Util::GetInstallPath() + L"/LocalConfig.xml");
    std::wstring skin = profile.GetString(L"LocalConfig", L"SkinPath", L"");
    // This fixed text counts as no path, like a missing entry.
    if (skin == L"\u5728\u8FD9\u91CC\u586B\u5199\u672C\u5730\u8D44\u6E90\u8DEF\u5F84") skin.clear();
    return skin;
}
