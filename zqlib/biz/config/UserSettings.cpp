// The user's settings of CConfigurationManagerImpl: the settings XML (current and legacy form), its file, the
// custom configuration on the service and what the service sends back.
#include <utility>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/entity/Presence.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/log/LogRedact.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlEscape.h"
#include "zqlib/sys/xml/XmlException.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;
using zqsys::xml::CXmlText;

namespace {

const wchar_t* const kLoadLog = L"Config.LoadUserConfig";
// The writer appends the presence value to this prefix and the reader cuts it off again, so both
// must use the same text: the value 150 is stored as CustomerPresence150.
const wchar_t* const kPresencePrefix = L"CustomerPresence";

using Settings = CUserConfiguration;

// When an element applies: only with a signed-in user id, or always.
enum EScope { PerUser, Always };

// A row ties an element name to a member pointer, so ApplySetting can fill that field in whichever
// settings object it is given.
struct TBoolSetting {
    const wchar_t* name;
    bool Settings::*field;
    EScope scope;
};
struct TIntSetting {
    const wchar_t* name;
    int32_t Settings::*field;
    EScope scope;
};
struct TTextSetting {
    const wchar_t* name;
    std::wstring Settings::*field;
    EScope scope;
};

// The rows drive reading only. WriteUserConfig lists what it writes by itself, and
// IsUserConfigChanged lists what it compares, so a new flag has to be considered in all three
// places.
const TBoolSetting kBools[] = {
    {L"ShowLatestMessages", &Settings::ShowLatestMessages, PerUser},
    {L"ShowTimestampEveryMsg", &Settings::ShowTimestampEveryMsg, PerUser},
    {L"EnterToSend", &Settings::EnterToSend, PerUser},
    {L"AutoReplyEnabled", &Settings::AutoReplyEnabled, PerUser},
    {L"MessageToSMS", &Settings::MessageToSMS, PerUser},
    {L"LongSMSSetting", &Settings::LongSMSSetting, PerUser},
    {L"ShowOnlineContactOnly", &Settings::ShowOnlineContactOnly, PerUser},
    {L"ShowMoreDetails", &Settings::ShowMoreDetails, PerUser},
    {L"AwayOnIdle", &Settings::AwayOnIdle, PerUser},
    {L"AwayOnScreenSaver", &Settings::AwayOnScreenSaver, PerUser},
    {L"OfflineOnIdle", &Settings::OfflineOnIdle, PerUser},
    {L"BusyOnFullScreen", &Settings::BusyOnFullScreen, PerUser},
    {L"NoOnlineNotifyWhenBusy", &Settings::NoOnlineNotifyWhenBusy, PerUser},
    {L"NewMessageNotify", &Settings::NewMessageNotify, PerUser},
    {L"NoMessageNotifyWhenBusy", &Settings::NoMessageNotifyWhenBusy, PerUser},
    {L"SaveMessage", &Settings::SaveMessage, Always},
    {L"MiniPageAutoShow", &Settings::MiniPageAutoShow, Always},
    {L"ScoreShow", &Settings::ScoreShow, Always},
    {L"MultiChatPortaitShow", &Settings::MultiChatPortaitShow, Always},
    {L"QuilloEmotionShow", &Settings::QuilloEmotionShow, Always},
    {L"CustomEmotionShow", &Settings::CustomEmotionShow, Always},
    {L"HideNotifyOnClose", &Settings::HideNotifyOnClose, Always},
    {L"CloseToSysTray", &Settings::CloseToSysTray, Always},
    {L"CloseToExit", &Settings::CloseToExit, Always},
    {L"WeatherDefault", &Settings::WeatherDefault, Always},
    {L"WindowHideLeftColumn", &Settings::WindowHideLeftColumn, Always},
    {L"WindowHideTopColumn", &Settings::WindowHideTopColumn, Always},
    {L"PGWindowHideLeftColumn", &Settings::PGWindowHideLeftColumn, Always},
    {L"PGWindowHideTopColumn", &Settings::PGWindowHideTopColumn, Always},
    {L"HiddenBanner", &Settings::HiddenBanner, Always},
    {L"HiddenMsgType", &Settings::HiddenMsgType, Always},
    {L"HiddenTab", &Settings::HiddenTab, Always},
};

// The window geometry rows are Always, so they are restored even when nobody is signed in, while
// the display and idle rows are then passed over.
const TIntSetting kInts[] = {
    {L"AutoReplyIndex", &Settings::AutoReplyIndex, PerUser},
    {L"UXPRSetting", &Settings::UXPRSetting, PerUser},
    {L"GroupDisplayMode", &Settings::GroupDisplayMode, PerUser},
    {L"GroupByMode", &Settings::GroupByMode, PerUser},
    {L"DisplayMode", &Settings::DisplayMode, PerUser},
    {L"AwayOnIdleMinutes", &Settings::AwayOnIdleMinutes, PerUser},
    {L"OfflineOnIdleHours", &Settings::OfflineOnIdleHours, PerUser},
    {L"OnlineNotify", &Settings::OnlineNotify, PerUser},
    {L"CityID", &Settings::CityID, Always},
    {L"WindowLastX", &Settings::WindowLastX, Always},
    {L"WindowLastY", &Settings::WindowLastY, Always},
    {L"WindowLastWidth", &Settings::WindowLastWidth, Always},
    {L"WindowLastHeight", &Settings::WindowLastHeight, Always},
    {L"WindowLastInputHeight", &Settings::WindowLastInputHeight, Always},
    {L"WindowCopyScreenType", &Settings::WindowCopyScreenType, Always},
    {L"PGWindowLastX", &Settings::PGWindowLastX, Always},
    {L"PGWindowLastY", &Settings::PGWindowLastY, Always},
    {L"PGWindowLastWidth", &Settings::PGWindowLastWidth, Always},
    {L"PGWindowLastHeight", &Settings::PGWindowLastHeight, Always},
    {L"PGWindowLastInputHeight", &Settings::PGWindowLastInputHeight, Always},
};

// Each text row is Always, so the texts do not depend on a signed-in user.
const TTextSetting kTexts[] = {
    {L"SavePath", &Settings::SavePath, Always},
    {L"ConversationBackgroundImage", &Settings::ConversationBackgroundImage, Always},
    {L"weather-region", &Settings::weatherRegion, Always},
    {L"ProvinceID", &Settings::ProvinceID, Always},
    {L"ChanelItemSetting", &Settings::ChanelItemSetting, Always},
    {L"ContactGroupStatus", &Settings::ContactGroupStatus, Always},
};

// The groups of the legacy form, whose children are settings of the tables above.
const wchar_t* const kLegacyGroups[] = {L"ConversationSetting", L"MainWindowSetting", L"SensorSetting",
                                        L"TipWindowSetting"};

// Replaces the whole list, so an element without children empties it.
void ReadCustomerPresences(const CXmlNode* element, Settings& settings) {
    settings.CustomerPresences.clear();
    const std::wstring prefix = kPresencePrefix;
    for (const CXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (!child->ToElement()) continue;
        const std::wstring& name = child->GetValue();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        int32_t value = 0;
        // The number is part of the element name: CustomerPresence150 leaves 150 to parse. A child
        // whose remainder is no number is skipped.
        if (!ParseTrimmedInt(name.substr(prefix.size()), value)) continue;
        std::wstring description;
        ReadXmlText(child, description);
        // The quantised value becomes the key, and it is this key, not the number read, that
        // WriteUserConfig puts into the element name on the next save.
        settings.CustomerPresences.emplace(CPresence::Quantise(value), description);
    }
}

// Applies one settings element in the scopes allowed; false when the name is no setting.
bool ApplySetting(const CXmlNode* node, Settings& settings, bool perUser) {
    const std::wstring& name = node->GetValue();
    for (const auto& s : kBools) {
        if (name == s.name) {
            // A known name returns true even when its scope holds the value back, so true means
            // recognised and not stored.
            if (perUser || s.scope == Always) ReadXmlBool(node, settings.*s.field);
            return true;
        }
    }
    for (const auto& s : kInts) {
        if (name == s.name) {
            if (perUser || s.scope == Always) ReadXmlInt(node, settings.*s.field);
            return true;
        }
    }
    for (const auto& s : kTexts) {
        if (name == s.name) {
            if (perUser || s.scope == Always) ReadXmlText(node, settings.*s.field);
            return true;
        }
    }
    // The three lists below belong to a user as a whole, so without one their names are treated
    // like unknown ones.
    if (!perUser) return false;
    if (name == L"MoodPhrases") {
        // Cleared first because the element replaces the list; otherwise each load would append
        // the same phrases again.
        settings.MoodPhrases.clear();
        for (const CXmlNode* child = ChildElement(node, L"string"); child; child = child->NextSibling(L"string")) {
            std::wstring text;
            ReadXmlText(child, text);
            settings.MoodPhrases.push_back(text);
        }
        return true;
    }
    if (name == L"AutoReplies") {
        settings.AutoReplies.clear();
        // Five entries are pushed whatever the element holds, string0 to string4, so the position
        // in the list matches the number in the name even when one in the middle is missing.
        for (int i = 0; i < 5; ++i) {
            std::wstring text;
            ReadXmlText(ChildElement(node, (L"string" + std::to_wstring(i)).c_str()), text);
            settings.AutoReplies.push_back(text);
        }
        return true;
    }
    if (name == L"CustomerPresences") {
        ReadCustomerPresences(node, settings);
        return true;
    }
    return false;
}

// The child element of parent named name, created when missing.
CXmlElement* EnsureChild(CXmlNode& parent, const wchar_t* name) {
    // Looking first makes the writers repeatable: a second write to the same node updates the
    // child instead of adding a twin.
    if (CXmlElement* found = ChildElement(&parent, name)) return found;
    // The new element is handed to the parent; nothing here keeps it or deletes it.
    return parent.LinkEndChild(new CXmlElement(name))->ToElement();
}

// Asks for the first child afresh on each turn, because a node already removed cannot be used to
// reach the next one.
void RemoveAllChildren(CXmlNode* node) {
    while (CXmlNode* child = node->FirstChild()) node->RemoveChild(child);
}

// The old content goes first, since the new text is linked at the end and would otherwise be read
// together with it.
void SetChildText(CXmlNode& parent, const wchar_t* name, const std::wstring& text) {
    CXmlElement* element = EnsureChild(parent, name);
    RemoveAllChildren(element);
    element->LinkEndChild(new CXmlText(text, 0));
}

// An empty list still leaves its element in place. That matters on reading: an empty MoodPhrases
// element clears the phrases, whereas a missing one would keep the old ones.
void SetChildList(CXmlNode& parent, const wchar_t* name, const std::vector<std::pair<std::wstring, std::wstring>>& items) {
    CXmlElement* element = EnsureChild(parent, name);
    RemoveAllChildren(element);
    for (const auto& [child, text] : items) {
        CXmlElement* entry = new CXmlElement(child);
        entry->LinkEndChild(new CXmlText(text, 0));
        element->LinkEndChild(entry);
    }
}

}  // namespace

// Writes a subset of what ApplySetting can read; window geometry, notification flags and display
// modes are not in it. The version is left out as well: WriteUserConfigDocument adds it for the
// file, and the upload in AsyncUpdateUserConfig goes without one.
bool WriteUserConfig(const CUserConfiguration& s, CXmlNode& node) {
    CXmlElement* root = EnsureChild(node, L"UserConfiguration");
    auto flag = [root](const wchar_t* name, bool value) { SetChildText(*root, name, zqsys::BoolToString(value)); };
    auto number = [root](const wchar_t* name, int32_t value) { SetChildText(*root, name, std::to_wstring(value)); };
    flag(L"ShowLatestMessages", s.ShowLatestMessages);
    flag(L"AutoReplyEnabled", s.AutoReplyEnabled);
    flag(L"MessageToSMS", s.MessageToSMS);
    number(L"AutoReplyIndex", s.AutoReplyIndex);
    flag(L"LongSMSSetting", s.LongSMSSetting);
    flag(L"AwayOnIdle", s.AwayOnIdle);
    number(L"AwayOnIdleMinutes", s.AwayOnIdleMinutes);
    flag(L"AwayOnScreenSaver", s.AwayOnScreenSaver);
    flag(L"BusyOnFullScreen", s.BusyOnFullScreen);
    std::vector<std::pair<std::wstring, std::wstring>> items;
    for (const std::wstring& phrase : s.MoodPhrases) items.emplace_back(L"string", phrase);
    SetChildList(*root, L"MoodPhrases", items);
    items.clear();
    // These names are numbered because the reader looks up string0, string1 and so on by name,
    // while the mood phrases above share one name and are read in document order.
    for (size_t i = 0; i < s.AutoReplies.size(); ++i) items.emplace_back(L"string" + std::to_wstring(i), s.AutoReplies[i]);
    SetChildList(*root, L"AutoReplies", items);
    items.clear();
    for (const auto& [value, description] : s.CustomerPresences) {
        items.emplace_back(kPresencePrefix + std::to_wstring(value), description);
    }
    SetChildList(*root, L"CustomerPresences", items);
    flag(L"SaveMessage", s.SaveMessage);
    flag(L"WeatherDefault", s.WeatherDefault);
    number(L"CityID", s.CityID);
    SetChildText(*root, L"weather-region", s.weatherRegion);
    return true;
}

// Creates the root first to give it the version. WriteUserConfig then finds the same root through
// EnsureChild, so the document keeps a single one.
void WriteUserConfigDocument(CXmlNode& node, const CUserConfiguration& settings) {
    CXmlElement* root = EnsureChild(node, L"UserConfiguration");
    root->SetAttribute(L"version", settings.GetVersion().c_str());
    WriteUserConfig(settings, node);
}

// Goes from wide text to UTF-8, then to compressed bytes, then to Base64. DecodeCustomConfig
// undoes the last two steps and leaves UTF-8, which its caller converts.
std::wstring EncodeCustomConfig(const std::wstring& settingsXml) {
    std::string compressed;
    DeflateRawBytes(zqsys::WideToUtf8(settingsXml), compressed);
    return zqsys::Base64EncodeWide(compressed);
}

// False covers text that cannot be converted, is empty, is not Base64 or does not inflate. The
// Base64 check stands before the decoder, so Base64Decode is called only on text that passed it.
bool DecodeCustomConfig(const std::wstring& text, std::string& utf8) {
    std::string encoded;
    try {
        encoded = zqsys::WideToUtf8(text);
    } catch (...) {
        return false;
    }
    if (encoded.empty() || !IsBase64Text(encoded)) return false;
    // The size limit is needed because a short compressed text can expand to a very large one.
    return InflateRawBytes(zqsys::Base64Decode(encoded), utf8, kMaxCustomConfigSize);
}

// Merges the global file over the user's and chooses the parser by one mark: a root with a version
// attribute is the current form, a root without one the legacy form.
bool CConfigurationManagerImpl::LoadUserConfig() {
    zqsys::LogBizInfo3(kLoadLog, L"开始加载用户配置", L"");
    if (!set) return false;
    // The file is chosen by the login user id, but ParseUserConfig asks for the signed-in user id.
    // While that one is empty, only the Always rows are taken from the file.
    const std::wstring userText = LoadUserDataFile(LoginUserId(), UserFileSetting);
    const std::wstring globalText = LoadGlobalFile(GlobalFileSetting);
    CXmlDocument document;
    try {
        if (!userText.empty()) document.Parse(userText);
        if (!globalText.empty()) {
            // The global file's elements override the user's, but its version is the proxy document's: the
            // settings version stays the user's own.
            const CXmlElement* own = ChildElement(&document, L"UserConfiguration");
            const wchar_t* ownVersion = own ? own->Attribute(L"version") : nullptr;
            // Copied into a string because ownVersion points into the document that MergeXml is
            // about to change.
            const std::wstring version = ownVersion ? ownVersion : L"";
            const bool hadVersion = ownVersion != nullptr;
            CXmlDocument global;
            global.Parse(globalText);
            MergeXml(&document, &global);
            if (CXmlElement* merged = ChildElement(&document, L"UserConfiguration")) {
                if (hadVersion) {
                    merged->SetAttribute(L"version", version.c_str());
                } else {
                    // Without this, a version brought in by the global file would mark a legacy
                    // user file as the current form and send it to the wrong parser.
                    merged->RemoveAttribute(L"version");
                }
            }
        }
    } catch (const zqsys::zq_exception& e) {
        // The text may hold credentials, so it passes through RedactCredentials before it is
        // logged. Loading then goes on with what the document holds.
        zqsys::LogBizError3(kLoadLog, e.ToString(), zqsys::RedactCredentials(userText));
    }
    const CXmlElement* root = ChildElement(&document, L"UserConfiguration");
    // No root is an ordinary case, for example when both texts are empty; the settings keep their
    // present values and the load counts as done.
    if (!root) return true;
    if (const wchar_t* version = root->Attribute(L"version")) {
        set->user.SetVersion(version);
        return ParseUserConfig(root);
    }
    return ParseLegacyUserConfig(&document);
}

// Lays the element over set->user: a field whose element is absent keeps its value. True says that
// the children were walked, not that a setting was found among them.
bool CConfigurationManagerImpl::ParseUserConfig(const CXmlElement* element) {
    if (!element || !set) return false;
    CUserConfiguration& settings = set->user;
    if (const wchar_t* version = element->Attribute(L"version")) settings.SetVersion(version);
    // With an empty id the loop fills only the Always rows.
    const bool perUser = !SignedInUserId().empty();
    for (const CXmlNode* node = element->FirstChild(); node; node = node->NextSibling()) {
        if (node->ToElement()) ApplySetting(node, settings, perUser);
    }
    return true;
}

// The legacy form keeps its settings in server-config, one level below the root. Unlike
// ParseUserConfig it refuses to run without a signed-in user, which is why its children can be
// applied with perUser set to true.
bool CConfigurationManagerImpl::ParseLegacyUserConfig(const CXmlNode* parent) {
    const CXmlElement* root = ChildElement(parent, L"UserConfiguration");
    if (!root || !set) return false;
    if (SignedInUserId().empty()) return false;
    const CXmlElement* serverConfig = ChildElement(root, L"server-config");
    // A root without server-config has nothing to apply, which is not a failure.
    if (!serverConfig) return true;
    CUserConfiguration& settings = set->user;
    // In this form the version belongs to server-config; the root's own attributes are not read.
    if (const wchar_t* version = serverConfig->Attribute(L"version")) settings.SetVersion(version);
    for (const CXmlNode* node = serverConfig->FirstChild(); node; node = node->NextSibling()) {
        if (!node->ToElement()) continue;
        bool group = false;
        for (const wchar_t* name : kLegacyGroups) group = group || node->GetValue() == name;
        if (!group) {
            const std::wstring& name = node->GetValue();
            // Directly below server-config only these five names are taken. Another known name,
            // such as EnterToSend, is passed over here but applied when it stands inside a group.
            if (name == L"MoodPhrases" || name == L"AutoReplies" || name == L"CustomerPresences" ||
                name == L"LongSMSSetting" || name == L"UXPRSetting") {
                ApplySetting(node, settings, true);
            }
            continue;
        }
        for (const CXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            // The group name plays no further part: ConversationSetting with a child EnterToSend
            // reaches the tables as plain EnterToSend, just as in the current form.
            if (child->ToElement()) ApplySetting(child, settings, true);
        }
    }
    return true;
}

bool CConfigurationManagerImpl::SaveUserConfig() {
    if (!set) return false;
    const std::wstring userId = SignedInUserId();
    // Without a signed-in user there is no per-user file to write, and that counts as success.
    if (userId.empty()) return true;
    CXmlDocument document;
    WriteUserConfigDocument(document, set->user);
    SaveUserDataFile(userId, UserFileSetting, document.ToString());
    return true;
}

// Uses set without a test, so a caller has to make sure of it first, as ApplyCustomConfig does.
void CConfigurationManagerImpl::SaveSettingsFile() {
    CXmlDocument document;
    WriteUserConfigDocument(document, set->user);
    m_owner->GetAccountManager()->SaveOwnUserDataFile(UserFileSetting, document.ToString());
}

// Without a settings set everything counts as changed. A difference in a field not listed here,
// such as WindowLastX, gives false, and AsyncUpdateUserConfig then keeps the settings locally and
// sends no request.
bool CConfigurationManagerImpl::IsUserConfigChanged(const CUserConfiguration& s) const {
    if (!set) return true;
    const CUserConfiguration& c = set->user;
    return s.GetVersion() != c.GetVersion() || s.ShowLatestMessages != c.ShowLatestMessages ||
           s.ShowTimestampEveryMsg != c.ShowTimestampEveryMsg || s.EnterToSend != c.EnterToSend ||
           s.AutoReplyEnabled != c.AutoReplyEnabled || s.MessageToSMS != c.MessageToSMS ||
           s.AutoReplyIndex != c.AutoReplyIndex || s.LongSMSSetting != c.LongSMSSetting ||
           s.UXPRSetting != c.UXPRSetting || s.GroupDisplayMode != c.GroupDisplayMode ||
           s.GroupByMode != c.GroupByMode || s.DisplayMode != c.DisplayMode ||
           s.ShowOnlineContactOnly != c.ShowOnlineContactOnly || s.ShowMoreDetails != c.ShowMoreDetails ||
           s.AwayOnIdle != c.AwayOnIdle || s.AwayOnIdleMinutes != c.AwayOnIdleMinutes ||
           s.AwayOnScreenSaver != c.AwayOnScreenSaver || s.OfflineOnIdle != c.OfflineOnIdle ||
           s.OfflineOnIdleHours != c.OfflineOnIdleHours || s.BusyOnFullScreen != c.BusyOnFullScreen ||
           s.OnlineNotify != c.OnlineNotify || s.NoOnlineNotifyWhenBusy != c.NoOnlineNotifyWhenBusy ||
           s.NewMessageNotify != c.NewMessageNotify || s.NoMessageNotifyWhenBusy != c.NoMessageNotifyWhenBusy ||
           s.directSmsReceive != c.directSmsReceive || s.MoodPhrases != c.MoodPhrases ||
           s.AutoReplies != c.AutoReplies || s.CustomerPresences != c.CustomerPresences;
}

// When an upload is needed, set->user is not touched here; the answer brings the new values in
// OnUpdateUserConfigResponse. A timeout or a refused request therefore leaves the old settings in
// force. Only the unchanged path takes the given settings over at once, which also stores the
// fields that IsUserConfigChanged does not compare.
void CConfigurationManagerImpl::AsyncUpdateUserConfig(const CUserConfiguration& settings,
                                                      const AsyncCompletion& completion, bool force) {
    if (!set) return;
    if (!force && !IsUserConfigChanged(settings)) {
        set->user = settings;
        SaveUserConfig();
        if (completion) {
            CAsyncResult result;
            result.code = 0;
            completion(result);
        }
        return;
    }
    CXmlDocument document;
    if (!WriteUserConfig(settings, document)) {
        zqsys::LogBizError3(L"Config.AsyncUpdateUserConfig", L"call UpdateRemoteUserConfig fail", L"");
        return;
    }
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"userinfo");
    writer.WriteStartElement(L"configs");
    writer.WriteStartElement(L"config");
    // The region travels twice: here as an item of its own, and again inside the compressed
    // settings, where WriteUserConfig puts it.
    writer.WriteAttributeString(L"name", L"weather-region");
    writer.WriteString(settings.weatherRegion);
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteStartElement(L"config");
    writer.WriteEndElement();
    writer.WriteStartElement(L"custom-config");
    writer.WriteAttributeString(L"type", L"PC");
    // Base64 text has no character that XML needs escaped, so it can be written raw.
    writer.WriteRaw(EncodeCustomConfig(document.ToString()).c_str());
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();

    const CUser& user = *m_owner->GetUserManager()->GetUser();
    const std::wstring target = user.Uri().IsPlainTel() ? user.Uri().GetText() : user.GetSid();
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    auto request = sap.CreateRequestEx(L"S", target, user.Uri().GetText());
    request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(L"SetUserInfoV4"));
    request->body = body;
    // The callback holds its own copy of the completion but only a pointer to this object, which
    // must therefore still exist when the answer or the timeout is delivered.
    sap.SendRequest(request, [this, completion](const zqprotocol::qlp::TUplinkQlpPackage& package) {
        OnUpdateUserConfigResponse(package, completion);
    });
}

// Turns each outcome into one code: 0 for success, a code of its own for a timeout,
// UserConfigResultBase plus the status for a refused or failed request, and
// UserConfigResultUnusable when the body makes the parser throw. The completion comes last, after
// the settings are applied and saved.
void CConfigurationManagerImpl::OnUpdateUserConfigResponse(const zqprotocol::qlp::TUplinkQlpPackage& package,
                                                           const AsyncCompletion& completion) {
    using zqprotocol::qlp::TUplinkQlpPackage;
    const wchar_t* const log = L"Config.AsyncUpdateUserConf";
    CAsyncResult result;
    // A missing response gives status 0, so a send failure without one is reported as
    // UserConfigResultBase itself. It also means that status 200 proves the response is there, and
    // only that branch reads its body.
    const int status = package.response ? package.response->code : 0;
    if (package.kind == TUplinkQlpPackage::TimeOut) {
        zqsys::LogBizError3(log, L"请求超时", L"Timeout");
        result.code = UserConfigResultTimeout;
    } else if (package.kind == TUplinkQlpPackage::Failed) {
        zqsys::LogBizError3(log, L"请求失败", L"SEND_FAILED");
        result.code = UserConfigResultBase + status;
    } else if (status != 200) {
        result.code = UserConfigResultBase + status;
    } else {
        const std::wstring& body = package.response->body;
        try {
            CXmlDocument document;
            document.Parse(body);
            const CXmlElement* results = ChildElement(&document, L"results");
            const CXmlElement* userinfo = ChildElement(results, L"userinfo");
            // Both weather values are copied before anything is applied, because the calls below
            // change them in place.
            const bool weatherDefault = set->user.WeatherDefault;
            const std::wstring weatherRegion = set->user.weatherRegion;
            // The compressed settings are applied before the single items, so a weather-region
            // item in configs has the last word over the value inside the custom settings.
            ApplyCustomConfig(ChildElement(userinfo, L"custom-config"));
            const CXmlElement* configs = ChildElement(userinfo, L"configs");
            // The items are looked for below userinfo first and directly below results otherwise.
            ApplyUserConfigs(configs ? configs : ChildElement(results, L"configs"));
            if (weatherDefault != set->user.WeatherDefault || weatherRegion != set->user.weatherRegion) {
                zqsys::LogBizInfo3(log, L"weather settings changed", L"");
            }
            // ApplyCustomConfig may already have written the file, but that was before the items
            // of configs were applied; this save brings them in.
            SaveUserConfig();
            result.code = 0;
            // The weather of the (possibly new) region, when the host wants weather reports.
            m_owner->GetAccountManager()->GetWeatherReportManager().QueryWeatherIfEnabled();
        } catch (const zqsys::zq_exception& e) {
            zqsys::LogBizError3(log, e.ToString(), zqsys::RedactCredentials(body));
            result.code = UserConfigResultUnusable;
        }
    }
    if (completion) completion(result);
}

// A null element means that the service sent no custom settings and is no failure. False stands
// for a wrong element or for content that cannot be decoded, parsed or applied.
bool CConfigurationManagerImpl::ApplyCustomConfig(const CXmlElement* element) {
    if (!element) return true;
    if (element->GetValue() != L"custom-config" || !set) return false;
    const wchar_t* versionText = element->Attribute(L"version");
    const std::wstring version = versionText ? versionText : L"";
    set->user.SetVersion(version);
    std::wstring encoded;
    std::string inflated;
    if (!ReadXmlText(element, encoded) || !DecodeCustomConfig(encoded, inflated)) return false;
    std::wstring content;
    try {
        content = zqsys::Utf8ToWide(inflated);
    } catch (...) {
        return false;
    }
    bool applied = false;
    try {
        // The legacy form is recognised by its opening tag, 19 letters and two brackets, hence 21
        // characters. Shorter content compares unequal and is handled as the current form.
        if (content.compare(0, 21, L"<ConversationSetting>") == 0) {
            CXmlDocument document;
            std::wstring escapedVersion;
            // The version goes into an attribute of a text built by hand, where a quote in it
            // would otherwise end the attribute early.
            zqsys::xml::XmlEscape(version, escapedVersion);
            // ParseLegacyUserConfig expects the settings in server-config below UserConfiguration,
            // so the bare content is wrapped in both before it is parsed.
            document.Parse(L"<UserConfiguration><server-config version=\"" + escapedVersion + L"\">" + content +
                           L"</server-config></UserConfiguration>");
            applied = ParseLegacyUserConfig(&document);
            if (applied) {
                SaveSettingsFile();
                // Uploaded again in the current form once per agent: a service that keeps echoing the legacy
                // form must not start an upload loop.
                if (!legacyUploaded) {
                    // Raised before the call, so that an answer handled during it would already
                    // find the flag set.
                    legacyUploaded = true;
                    // Forced, because the current settings compared with themselves never differ
                    // and nothing would be sent.
                    AsyncUpdateUserConfig(set->user, {}, true);
                }
            }
        } else {
            // The file is read first and the service's content laid over it, so settings that the
            // service does not send come from the file.
            const std::wstring fileText = LoadUserDataFile(SignedInUserId(), UserFileSetting);
            if (!fileText.empty()) {
                CXmlDocument file;
                file.Parse(fileText);
                ParseUserConfig(file.FirstChildElement());
                // The file's version is older than the service's: keep the one the service gave.
                set->user.SetVersion(version);
            }
            CXmlDocument document;
            document.Parse(content);
            applied = ParseUserConfig(document.FirstChildElement());
            // Written only after the content was applied, so unusable content does not replace the
            // saved file.
            if (applied) SaveSettingsFile();
        }
    } catch (const zqsys::zq_exception& e) {
        zqsys::LogBizError3(kLoadLog, e.ToString(), zqsys::RedactCredentials(content));
        return false;
    }
    return applied;
}

// This answer spells its element user-info, while the update answer handled in
// OnUpdateUserConfigResponse uses userinfo; the two names are not interchangeable.
void CConfigurationManagerImpl::ApplyUserInfoResults(const CXmlElement* results) {
    if (!results || results->GetValue() != L"results" || !set) return;
    const CXmlElement* userInfo = ChildElement(results, L"user-info");
    if (!userInfo) return;
    if (const CXmlElement* configs = ChildElement(userInfo, L"configs")) ApplyUserConfigs(configs);
    // Here the custom settings follow the single items, so a weather-region inside them replaces
    // the one just taken from configs.
    if (const CXmlElement* customConfig = ChildElement(userInfo, L"custom-config")) ApplyCustomConfig(customConfig);
    const CXmlElement* quotas = ChildElement(userInfo, L"quotas");
    // The quotas may stand inside user-info or beside it; the inner ones are preferred.
    if (!quotas) quotas = ChildElement(results, L"quotas");
    if (!quotas) return;
    CParametersConfiguration& parameters = set->parameters;
    if (const CXmlElement* limits = ChildElement(quotas, L"quota-limit")) {
        for (const CXmlNode* node = limits->FirstChild(L"limit"); node; node = node->NextSibling(L"limit")) {
            const CXmlElement* limit = node->ToElement();
            const wchar_t* name = limit ? limit->Attribute(L"name") : nullptr;
            int value = 0;
            // A limit of 0 or -1 is skipped like an unreadable one and the earlier limit stays; a
            // value such as 200 is stored.
            if (!name || !limit->QueryIntAttribute(L"value", value) || value == 0 || value == -1) continue;
            const std::wstring key = name;
            // Only these three names reach IntField, because the pointer it returns is used
            // without a test.
            if (key == L"max-buddies" || key == L"max-groupadmin-count" || key == L"max-joingroup-count") {
                *parameters.IntField(key) = value;
            }
        }
    }
    if (const CXmlElement* frequencies = ChildElement(quotas, L"quota-frequency")) {
        const CXmlElement* frequency = ChildElement(frequencies, L"frequency");
        const wchar_t* name = frequency ? frequency->Attribute(L"name") : nullptr;
        if (name && std::wstring(name) == L"send-sms") {
            const std::pair<const wchar_t*, int32_t*> fields[] = {{L"day-limit", &parameters.smsDayLimit},
                                                                  {L"day-count", &parameters.smsDayCount},
                                                                  {L"month-limit", &parameters.smsMonthLimit},
                                                                  {L"month-count", &parameters.smsMonthCount}};
            for (const auto& [attribute, field] : fields) {
                int value = 0;
                frequency->QueryIntAttribute(attribute, value);
                // Zero is stored here, unlike in the limits above, since a count of 0 is a real
                // value. A negative number leaves the field as it was.
                if (value >= 0) *field = value;
            }
        }
    }
}

// Changes the settings in memory only and leaves saving to the caller. An item without a name or
// with an unknown one is ignored.
void CConfigurationManagerImpl::ApplyUserConfigs(const CXmlElement* configs) {
    if (!configs || !set) return;
    CUserConfiguration& settings = set->user;
    for (const CXmlNode* node = configs->FirstChild(L"config"); node; node = node->NextSibling(L"config")) {
        const CXmlElement* config = node->ToElement();
        const wchar_t* nameText = config ? config->Attribute(L"name") : nullptr;
        if (!nameText) continue;
        const std::wstring name = nameText;
        std::wstring text;
        const bool hasText = ReadXmlText(config, text);
        if (name == L"weather-city") {
            int32_t city = 0;
            // Text that is no number leaves both weather fields alone. An item without text keeps
            // city at 0, so WeatherDefault becomes false and CityID 0.
            if (hasText && !ParseTrimmedInt(text, city)) continue;
            // Here -1 selects the default weather and keeps the stored CityID.
            if (city == -1) {
                settings.WeatherDefault = true;
            } else {
                settings.WeatherDefault = false;
                settings.CityID = city;
            }
        } else if (name == L"weather-region") {
            if (text != settings.weatherRegion) settings.weatherRegion = text;
        } else if (name == L"multi-client") {
            ParseTrimmedInt(text, settings.multiClient);
        } else if (name == L"private-presence") {
            zqsys::SplitString(text, L";", settings.privatePresences);
        } else if (name == L"directsms-rec") {
            int32_t value = -1;
            // Set to -1 again after a failed parse, so the result does not depend on what the
            // parser left in value. A missing or unreadable item is thus stored as -1 and replaces
            // the earlier setting.
            if (!hasText || !ParseTrimmedInt(text, value)) value = -1;
            settings.directSmsReceive = value;
        }
    }
}

}  // namespace zqbiz
