/*
 * Fills the configuration models with defaults and lets a parser overwrite them by textual key.
 * The text sections share one mechanism: a constant table maps each key to a slot in a vector, and
 * the derived constructor passes that table to the base before setting its defaults. The
 * parameters section has typed members instead, so it looks up a key's member address. Addresses
 * and the ring-back number come from the deployment settings while a model is being constructed,
 * so a later change there does not reach existing models.
 */
#include "zqlib/biz/config/ConfigurationModels.h"

#include <utility>

#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

namespace {

using TKey = CTextFieldsModel::TKey;

// Get returns a reference, so an unknown key needs a string that outlives the call.
const std::wstring kEmpty;

// Order matters: a lookup limited to kNavigationKeyCount (21) stops after AMS_URL. A key inserted
// above that entry would push AMS_URL out of the limited range.
const TKey kClientConfigKeys[] = {
    {L"sms-mode-main-desc", 0},
    {L"sms-mode-invite-buddy", 1},
    {L"sms-mode-invite-ivr", 2},
    {L"sms-mode-no-contact-list", 3},
    {L"online-no-buddies", 4},
    {L"online-garden-desc", 5},
    {L"mobile-no-dist", 6},
    {L"fee-charge-desc-url", 7},
    {L"ivr-charge-desc", 8},
    {L"info-redirect-url", 9},
    {L"sysmsg-daily-display-count", 10},
    {L"j2mev2-resource-download-url", 11},
    {L"group-meaning-url", 12},
    {L"how-to-create-group-url", 13},
    {L"group-hot-intro-url", 14},
    {L"how-to-find-group-url", 15},
    {L"no-responsibility-declaration-url", 16},
    {L"score-faq-url", 17},
    {L"enable-search-service", 18},
    {L"enable-addressbook", 19},
    {L"AMS_URL", 20},
    {L"lite-user-register-url", 21},
    {L"get-pwd-url", 22},
    {L"update-pwd-url", 23},
    {L"query-pwd-question-url", 24},
    {L"set-pwd-question-url", 25},
    {L"bind-mobile-url", 26},
    {L"bind-mobileoremail-url", 27},
};

// The field numbers follow the order of the default texts assigned in the CHintsConfiguration
// constructor; change both together.
const TKey kHintKeys[] = {
    {L"user-busy", 0},         {L"user-sms-status", 1},   {L"user-offline", 2}, {L"participants-not-online", 3},
    {L"user-in-blacklist", 4}, {L"i-not-log-on", 5},      {L"i-not-online", 6},
};

// Field 13, 28, 29 and 31 have no key; both blog keys fill field 30.
const TKey kHttpApplicationKeys[] = {
    {L"get-group-portrait", 0},
    {L"set-group-portrait", 1},
    {L"get-portrait", 2},
    {L"set-portrait", 3},
    {L"del-portrait", 4},
    {L"upload-share-content", 5},
    {L"relay-upload-share-content", 6},
    {L"query-msg-history", 7},
    {L"delete-msg-history", 8},
    {L"get-ad", 9},
    {L"record-share-content-op", 10},
    {L"set-personal-info", 11},
    {L"get-personal-info", 12},
    {L"get-personal-ext-info", 14},
    {L"crbt-common-access", 15},
    {L"set-tone-info", 16},
    {L"get-tab-info", 17},
    {L"get-addressbook-config", 18},
    {L"set-addressbook-info", 19},
    {L"get-addressbook-info", 20},
    {L"pyrrow-info-url", 21},
    {L"check-emotion-pic-url", 22},
    {L"set-emotion-pic-url", 23},
    {L"get-emotion-pic-url", 24},
    {L"upload-uxprdata-url", 25},
    {L"get-uxprtactic-url", 26},
    {L"weather-info-url", 27},
    {L"get-personal-blog-info", 30},
    {L"get-contact-blog-info", 30},
    {L"group-search-ad", 32},
    {L"inform-xenoim-url", 33},
    {L"complain-info-url", 34},
};

// Slot 2 (rbt) has to stay in line with the position of ringBackNo in the CServiceNoConfiguration
// constructor.
const TKey kServiceNoKeys[] = {{L"sms", 0}, {L"mms", 1}, {L"rbt", 2}, {L"ivr", 3}, {L"help-desk", 4}};

// The numbers must agree with the enum in CServersConfiguration, whose getters read by slot:
// qlp-ssl-proxy fills slot 3, which GetQlpSslProxy returns.
const TKey kServerKeys[] = {
    {L"server-caps", 0},          {L"server-version", 1},     {L"qlp-proxy", 2},
    {L"qlp-ssl-proxy", 3},        {L"http-tunnel", 4},        {L"j2me-adapter", 5},
    {L"smartphone-adapter", 6},   {L"portal", 7},             {L"get-uri", 8},
    {L"get-system-status", 9},    {L"get-pic-code", 10},      {L"apply-sub-service", 11},
    {L"sub-service", 12},         {L"get-general-info", 13},  {L"ssi-app-sign-in", 14},
    {L"ssi-app-sign-in-v2", 15},  {L"ssi-app-sign-out", 16},  {L"get-svc-order-status", 17},
    {L"matching-portal", 18},     {L"crbt-portal", 19},       {L"update-pwd", 20},
    {L"group-category", 21},      {L"group-website", 22},     {L"stun-urls", 23},
    {L"wap-client-sign-in", 24},  {L"email-adapter", 25},     {L"minipage-portal", 26},
    {L"report-contant", 27},
};

// Takes the table length from the array type, so adding a key needs no separate count to be
// updated.
template <size_t N>
constexpr size_t Count(const TKey (&)[N]) {
    return N;
}

}  // namespace

// Keeps only the pointer to the key table, which must therefore outlive the model. Every field
// starts empty. fieldCount must exceed the highest field number in the table, because lookups by
// key index the vector without a bounds check; the http table, for example, ends at 34 and has 35
// fields.
CTextFieldsModel::CTextFieldsModel(const TKey* keys, size_t keyCount, size_t fieldCount)
    : m_fields(fieldCount), m_keys(keys), m_keyCount(keyCount) {}

// Exact, case-sensitive linear search. knownKeys is cut down to the table length, so the default
// SIZE_MAX means the whole table.
const CTextFieldsModel::TKey* CTextFieldsModel::FindKey(const std::wstring& key, size_t knownKeys) const {
    const size_t count = knownKeys < m_keyCount ? knownKeys : m_keyCount;
    for (size_t i = 0; i < count; ++i) {
        if (key == m_keys[i].key) return &m_keys[i];
    }
    return nullptr;
}

// An empty result can mean an unknown key or a known field that holds no text; the caller cannot
// tell them apart here.
const std::wstring& CTextFieldsModel::Get(const std::wstring& key) const {
    const TKey* found = FindKey(key, SIZE_MAX);
    return found ? m_fields[found->field] : kEmpty;
}

// An empty value is stored too and replaces the default. When two keys share a field, as the blog
// keys do with field 30, the last one stored wins.
bool CTextFieldsModel::SetByKey(const std::wstring& key, const std::wstring& value, size_t knownKeys) {
    const TKey* found = FindKey(key, knownKeys);
    if (!found) return false;
    m_fields[found->field] = value;
    return true;
}

CClientConfig::CClientConfig() : CTextFieldsModel(kClientConfigKeys, Count(kClientConfigKeys), 28) {
    SetAt(9, DeploymentUrl(L"ssi", L"/SSIPortal/Redirect.aspx?key="));
}

CClientConfiguration::CClientConfiguration() : installUri(DeploymentUrl(L"download", L"/download/new.cab")) {}

CHintsConfiguration::CHintsConfiguration() : CTextFieldsModel(kHintKeys, Count(kHintKeys), 7) {
    // This replaces the whole vector, including its size, so the list must keep seven entries in
    // the order of kHintKeys.
    m_fields = {L"{0}可能无法及时回复您的消息，因为{1}的状态为{2}", L"{0}不在线，您的消息可能会以短信发送到{1}的手机",
                L"{0}已离线，不能立即回复您的消息。 您的消息将被存储", L"一些参与者可能无法及时回复您的消息",
                L"对方在您的黑名单中，您不能和他会话",             L"您没有登录，不能发送消息",
                L"您当前的状态设置为“{0}”"};
}

CHttpApplicationsConfiguration::CHttpApplicationsConfiguration()
    : CTextFieldsModel(kHttpApplicationKeys, Count(kHttpApplicationKeys), 35) {
    // Only field numbers and paths are static; the domain is added on each construction. Fields 4,
    // 13 and 30 to 34 get no default and start empty.
    static const std::pair<size_t, const wchar_t*> kApps[] = {
        {0, L"/getgroupportrait.aspx"},          {1, L"/setgroupportrait.aspx"},
        {2, L"/getportrait.aspx"},               {3, L"/setportrait.aspx"},
        {5, L"/hds/BlockUploadShareContent.aspx"}, {6, L"/hds/RamRelayUploadShareContent.aspx"},
        {7, L"/hds/QueryMessageHistory.aspx"},   {8, L"/hds/DeleteMessageHistory.aspx"},
        {9, L"/hds/GetAd.aspx"},                 {10, L"/hds/recordsharecontent.aspx"},
        {11, L"/hds/setpersonalinfo.aspx"},      {12, L"/hds/getpersonalinfo.aspx"},
        {14, L"/hds/getpresenceinfo.aspx"},      {15, L"/hds/crbtcommonaccess.aspx"},
        {16, L"/hds/settoneinfo.aspx"},          {17, L"/hds/gettabinfo.aspx"},
        {18, L"/hds/getaddressbookconfig.aspx"}, {19, L"/hds/setaddressbook.aspx"},
        {20, L"/hds/getaddressbook.aspx"},       {21, L"/content/index.xml"},
    };
    for (const auto& [field, path] : kApps) SetAt(field, DeploymentUrl(L"apps", path));
    SetAt(22, DeploymentUrl(L"emotion", L"/checkemotionpic.aspx"));
    SetAt(23, DeploymentUrl(L"emotion", L"/setemotionpic.aspx"));
    SetAt(24, DeploymentUrl(L"emotion", L"/getemotionpic.aspx"));
    SetAt(25, DeploymentUrl(L"uxpr", L"/uxpr/uxprcpostdata.aspx"));
    SetAt(26, DeploymentUrl(L"uxpr", L"/uxpr/GetUxprTactic.aspx"));
    SetAt(27, DeploymentUrl(L"weather", L"/gws/"));
    // Fields 28 and 29 have no key, so SetByKey cannot reach them and these defaults stay unless
    // SetAt is called.
    SetAt(28, DeploymentUrl(L"tarvo", L"/GetFriendTarvoInfo.ashx"));
    SetAt(29, DeploymentUrl(L"tarvo", L"/GetUserTarvoInfo.ashx"));
}

CServiceNoConfiguration::CServiceNoConfiguration() : CTextFieldsModel(kServiceNoKeys, Count(kServiceNoKeys), 5) {
    m_fields = {L"161", L"118", GetDeploymentSettings().ringBackNo, L"911", L"999"};
}

CServersConfiguration::CServersConfiguration() : CTextFieldsModel(kServerKeys, Count(kServerKeys), 28) {}

CParametersConfiguration::CParametersConfiguration() = default;

// The table holds addresses of this object's members, so it is built on each call, and the
// returned pointer is valid only while the object lives. The unkeyed members, the score levels and
// the SMS counters are not reachable here.
int32_t* CParametersConfiguration::IntField(const std::wstring& key) {
    const std::pair<const wchar_t*, int32_t*> fields[] = {
        {L"max-buddies", &maxBuddies},
        {L"max-chat-buddies", &maxChatBuddies},
        {L"max-buddy-list", &maxBuddyList},
        {L"max-blacklist", &maxBlacklist},
        {L"max-msg-length", &maxMsgLength},
        {L"max-sms-length", &maxSmsLength},
        {L"max-msg-convert-sms", &maxMsgConvertSms},
        {L"single-sms-max-length", &singleSmsMaxLength},
        {L"max-sms-unicode", &maxSmsUnicode},
        {L"max-ivr-participants", &maxIvrParticipants},
        {L"ivr-invite-timeout", &ivrInviteTimeout},
        {L"max-share-content-size", &maxShareContentSize},
        {L"offline-max-share-content-size", &offlineMaxShareContentSize},
        {L"temp-group-max-share-content-size", &tempGroupMaxShareContentSize},
        {L"batch-sms-max-receivers", &batchSmsMaxReceivers},
        {L"groupcategory-version", &groupCategoryVersion},
        {L"max-superadmin-count", &maxSuperadminCount},
        {L"max-joingroup-count", &maxJoingroupCount},
        {L"max-groupadmin-count", &maxGroupadminCount},
        {L"max-groupuser-count", &maxGroupuserCount},
        {L"max-joingroup-invite-count", &maxJoingroupInviteCount},
        {L"max-daily-sms-time", &maxDailySmsTime},
        {L"max-month-sms-time", &maxMonthSmsTime},
        {L"searchgroup-pagesize", &searchgroupPagesize},
        {L"max-voice-clip-size", &maxVoiceClipSize},
        {L"minipage-autoopen-time", &minipageAutoopenTime},
        {L"max-picture-code-day-times", &maxPictureCodeDayTimes},
        {L"max-picture-code-minute-times", &maxPictureCodeMinuteTimes},
    };
    for (const auto& [name, field] : fields) {
        if (key == name) return field;
    }
    return nullptr;
}

// True means that the key is known, not that a value was stored: "max-buddies" with " 500 " stores
// 500, while "abc" keeps the old number and still returns true.
bool CParametersConfiguration::SetByKey(const std::wstring& key, const std::wstring& text) {
    if (int32_t* field = IntField(key)) {
        // Trimming works in place, so it needs a copy of the constant input.
        std::wstring trimmed = text;
        zqsys::TrimString(trimmed, L" \t");
        int value = 0;
        if (zqsys::TryParseInt(trimmed, value)) *field = value;
        return true;
    }
    // These values are stored exactly as given, without trimming, even where they contain digits,
    // such as "50K".
    const std::pair<const wchar_t*, std::wstring*> texts[] = {
        {L"portrait-file-type", &portraitFileType},   {L"forbidden-share-content-type", &forbiddenShareContentType},
        {L"voice-clip-encoding", &voiceClipEncoding}, {L"max-emotion-pic-size", &maxEmotionPicSize},
        {L"max-emotion-pic-rect", &maxEmotionPicRect}, {L"password-strength", &passwordStrength},
    };
    for (const auto& [name, field] : texts) {
        if (key == name) {
            *field = text;
            return true;
        }
    }
    return false;
}

// One versioned section is enough. Versions of clientConfig, services and user are not considered,
// so a set with only those filled gives false.
bool CConfigurationSet::HasNavigationVersion() const {
    return client.HasVersion() || hints.HasVersion() || httpApplications.HasVersion() || parameters.HasVersion() ||
           servers.HasVersion() || serviceNo.HasVersion();
}

}  // namespace zqbiz
