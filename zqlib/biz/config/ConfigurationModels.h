// The models of the service configuration that the navigation document delivers, one per section, and the user's
// settings. Each derives from CBizVersion, whose version is the section's "version" (empty: never filled from a
// document). Every field is listed with the navigation key that fills it and its default; default addresses are
// https addresses on the deployment domain (DeploymentSettings.h). Other managers read the fields directly; the
// navigation parser and the settings code write them. Host thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zqlib/biz/entity/BizVersion.h"

namespace zqbiz {

// A model of text fields filled by key. Several keys may fill one field; some fields have no key.
class CTextFieldsModel : public CBizVersion {
  public:
    struct TKey {
        const wchar_t* key;
        size_t field;
    };

    // The text of the field of key; empty for an unknown key.
    const std::wstring& Get(const std::wstring& key) const;
    const std::wstring& At(size_t field) const { return m_fields.at(field); }
    void SetAt(size_t field, const std::wstring& value) { m_fields.at(field) = value; }
    // Stores value in the field of key, looking only at the first knownKeys keys; false for an unknown key.
    bool SetByKey(const std::wstring& key, const std::wstring& value, size_t knownKeys = SIZE_MAX);
    size_t FieldCount() const { return m_fields.size(); }
    size_t KeyCount() const { return m_keyCount; }

  protected:
    CTextFieldsModel(const TKey* keys, size_t keyCount, size_t fieldCount);
    const TKey* FindKey(const std::wstring& key, size_t knownKeys) const;

    std::vector<std::wstring> m_fields;

  private:
    const TKey* m_keys;
    size_t m_keyCount;
};

// Section client-config: 28 text items (numbers and flags stay text). The navigation parser knows the first 21
// keys (to "AMS_URL"); the start-up client-config parser all 28. "mobile-no-dist" holds the operator's
// mobile-number ranges as XML.
class CClientConfig : public CTextFieldsModel {
  public:
    static constexpr size_t kNavigationKeyCount = 21;
    CClientConfig();
};

// Section client: client upgrade data.
class CClientConfiguration : public CBizVersion {
  public:
    CClientConfiguration();
    std::wstring compatible = L"1.1.4";
    std::wstring date = L"2005-12-6";
    std::wstring installUri;  // https://download.<domain>/download/new.cab
    int32_t installSize = 0;
    std::wstring liveUpdate;  // pc-live-update's value
    std::wstring fileUri;
    int32_t fileSize = 0;
};

// Section hints: seven texts with {0}, {1}, {2} placeholders and the add-buddy phrases.
class CHintsConfiguration : public CTextFieldsModel {
  public:
    CHintsConfiguration();
    std::vector<std::wstring> addbuddyPhrases;
};

// Section http-applications: 35 web-application addresses.
class CHttpApplicationsConfiguration : public CTextFieldsModel {
  public:
    enum : size_t { GetPortrait = 2, SetPortrait = 3, SetPersonalInfo = 11, PersonalBlogInfo = 30 };
    CHttpApplicationsConfiguration();
};

// Section service-no: sms, mms, rbt, ivr, help-desk.
class CServiceNoConfiguration : public CTextFieldsModel {
  public:
    CServiceNoConfiguration();
};

// Section parameters: limits and a few texts, the score levels and the SMS quota (filled by the user-info
// results only).
class CParametersConfiguration : public CBizVersion {
  public:
    CParametersConfiguration();

    // Stores the element text under key: numbers trimmed of blanks and tabs, base 10 (not a number: unchanged).
    // False for an unknown key.
    bool SetByKey(const std::wstring& key, const std::wstring& text);
    int32_t* IntField(const std::wstring& key);

    int32_t maxBuddies = 300, maxChatBuddies = 20, maxBuddyList = 20, maxBlacklist = 128, maxMsgLength = 400,
            maxSmsLength = 182, maxMsgConvertSms = 3, singleSmsMaxLength = 70, maxSmsUnicode = 70,
            maxIvrParticipants = 8, ivrInviteTimeout = 60, unkeyedInterval = 1800;
    std::wstring portraitFileType = L"image/pjpeg;image/jpeg;image/bmp;image/x-windows-bmp;image/png;image/gif";
    std::wstring forbiddenShareContentType = L"exe;bat";
    int32_t maxShareContentSize = 10485760, offlineMaxShareContentSize = 2048000,
            tempGroupMaxShareContentSize = 2048000, batchSmsMaxReceivers = 0, groupCategoryVersion = 16,
            maxSuperadminCount = 2, maxJoingroupCount = 2, maxGroupadminCount = 10, maxGroupuserCount = 3,
            maxJoingroupInviteCount = 150, maxDailySmsTime = 300, maxMonthSmsTime = 5000, searchgroupPagesize = 20,
            unkeyedCount = 32;
    std::map<int32_t, int32_t> scoreConfig;  // level -> score
    int32_t maxVoiceClipSize = 51200;
    std::wstring voiceClipEncoding = L"amr515:gsm610;gsm610:amr515";
    std::wstring maxEmotionPicSize = L"50K";
    std::wstring maxEmotionPicRect = L"200X200";
    std::wstring passwordStrength = L"L:8,16;T:ULDO,3;P:4;I:ULO:4;W:D1;H:15;";
    int32_t minipageAutoopenTime = 0, maxPictureCodeDayTimes = 0, maxPictureCodeMinuteTimes = 0, unkeyedFlag = 1;
    int32_t smsDayCount = 0, smsDayLimit = 600, smsMonthCount = 0, smsMonthLimit = 5000;
};

// Section servers: 28 server and service addresses, all empty by default.
class CServersConfiguration : public CTextFieldsModel {
  public:
    enum : size_t {
        QlpProxy = 2,
        QlpSslProxy = 3,
        HttpTunnel = 4,
        GetPicCode = 10,
        ApplySubService = 11,
        SsiAppSignInV2 = 15,
        GroupCategory = 21,
    };
    CServersConfiguration();

    std::wstring GetQlpProxy() const { return At(QlpProxy); }
    std::wstring GetQlpSslProxy() const { return At(QlpSslProxy); }
    std::wstring GetHttpTunnel() const { return At(HttpTunnel); }
    std::wstring GetPicCodeUrl() const { return At(GetPicCode); }
    std::wstring GetApplySubService() const { return At(ApplySubService); }
    std::wstring GetSsiAppSignInV2() const { return At(SsiAppSignInV2); }
    std::wstring GetGroupCategory() const { return At(GroupCategory); }
};

// Section services: only the version is kept.
class CExServiceConfiguration : public CBizVersion {
  public:
    std::vector<std::wstring> services;
};

// The user's settings; the version is the settings version. Element names are those of the settings XML.
class CUserConfiguration : public CBizVersion {
  public:
    bool ShowLatestMessages = false, ShowTimestampEveryMsg = true, EnterToSend = true, AutoReplyEnabled = false,
         MessageToSMS = false;
    int32_t AutoReplyIndex = 0;
    bool LongSMSSetting = true;
    int32_t UXPRSetting = 2;
    std::vector<std::wstring> MoodPhrases;  // also the recent impresas, newest first
    std::vector<std::wstring> AutoReplies;
    std::map<int32_t, std::wstring> CustomerPresences;  // presence value -> description
    int32_t GroupByMode = 0, DisplayMode = 0;
    bool ShowOnlineContactOnly = false, ShowMoreDetails = true;
    int32_t GroupDisplayMode = 0;
    bool AwayOnIdle = true;
    int32_t AwayOnIdleMinutes = 5;
    bool AwayOnScreenSaver = true, OfflineOnIdle = false;
    int32_t OfflineOnIdleHours = 2;
    bool BusyOnFullScreen = true;
    int32_t OnlineNotify = 0;
    bool NoOnlineNotifyWhenBusy = true, NewMessageNotify = true, NoMessageNotifyWhenBusy = true, SaveMessage = true,
         MiniPageAutoShow = true, MultiChatPortaitShow = true, QuilloEmotionShow = true, CustomEmotionShow = true,
         unnamedFlag1 = true, ScoreShow = true, HideNotifyOnClose = true, CloseToSysTray = true, CloseToExit = false,
         unnamedFlag2 = true;
    std::wstring SavePath;
    bool unnamedFlag3 = false, unnamedFlag4 = true, unnamedFlag5 = false;
    bool HiddenTab = false, HiddenBanner = false, HiddenMsgType = false;
    std::wstring ConversationBackgroundImage;
    bool unnamedFlag6 = false;
    bool WeatherDefault = true;
    std::wstring ProvinceID;
    int32_t CityID = 0;
    std::wstring weatherRegion;     // element weather-region
    int32_t directSmsReceive = -1;  // config "directsms-rec"
    int32_t WindowLastX = 300, WindowLastY = 150, WindowLastWidth = 505, WindowLastHeight = 500,
            WindowLastInputHeight = 65, WindowCopyScreenType = 0;
    bool WindowHideLeftColumn = false, WindowHideTopColumn = false;
    int32_t PGWindowLastX = 300, PGWindowLastY = 150, PGWindowLastWidth = 547, PGWindowLastHeight = 516,
            PGWindowLastInputHeight = 359;
    bool PGWindowHideLeftColumn = false, PGWindowHideTopColumn = false;
    std::wstring fontName = L"宋体";
    std::wstring fontColor = L"0";
    float fontSize = 10.0f;
    int32_t fontStyle = 0;
    std::wstring ChanelItemSetting;
    std::wstring ContactGroupStatus;
    int32_t multiClient = 0;                      // config "multi-client"
    std::vector<std::wstring> privatePresences;  // config "private-presence"
};

// The configuration of one agent: every model at its defaults until filled.
class CConfigurationSet {
  public:
    CClientConfig clientConfig;
    CClientConfiguration client;
    CHintsConfiguration hints;
    CHttpApplicationsConfiguration httpApplications;
    CServiceNoConfiguration serviceNo;
    CParametersConfiguration parameters;
    CServersConfiguration servers;
    CExServiceConfiguration services;
    CUserConfiguration user;

    // True when a navigation document filled any of client, hints, http-applications, parameters, servers or
    // service-no.
    bool HasNavigationVersion() const;
};

}  // namespace zqbiz
