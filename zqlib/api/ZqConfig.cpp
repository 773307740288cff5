// The configuration exports: the service's and the user's configuration as the user interface reads them, the
// operator-number test, and the user's configuration written back locally and to the service.
#include <cstdio>

#include "zqlib/ZqConfig.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/entity/Presence.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"

using zqapi::CallExport;
using zqapi::Text;

namespace {

zqbiz::CGlobalConfiguration& Global() { return zqbiz::GetGlobalContext().GetGlobalConfiguration(); }

// The agent's user configuration; null for an unknown agent or one without configuration.
zqbiz::CConfigurationManager* Config(int32_t agent) {
    // The callers use GetSet() on the result straight away, so the HasSet() test here has to stay
    // in front of them. They report an unknown agent and a missing configuration alike.
    zqbiz::CAccountManager* manager = zqapi::FindAgent(agent);
    if (manager == nullptr || !manager->GetConfigurationManager().HasSet()) return nullptr;
    return &manager->GetConfigurationManager();
}

// The address is taken by value because it is lowered for the comparison; the caller's text keeps
// its case. rfind with position 0 tests the start only. The prefix is 8 characters long, so a
// longer text has at least one character after it, and the bare prefix is refused.
bool IsHttps(std::wstring address) {
    zqsys::ToLower(address);
    return address.rfind(L"https://", 0) == 0 && address.size() > 8;
}

// The user's profile region: the carrier region for the home carrier, else the user region.
const zqbiz::TRegion& ProfileRegion(zqbiz::CAccountManager& manager) {
    // The result refers into the user's profile and is not a copy. Both callers copy the three
    // parts out at once and do not hold on to the reference.
    const zqbiz::CUser& user = *manager.GetUserManager().GetUser();
    return zqbiz::IsKrvnCarrier(user) ? user.Profile().carrierRegion : user.Profile().userRegion;
}

_ZqSingleText* SingleText(const std::wstring& text) {
    // An empty text gives null instead of a record, so callers can pass on a setting that may be
    // missing without testing it themselves.
    if (text.empty()) return nullptr;
    zqheap::CRecordBuilder<_ZqSingleText> r(zqheap::RecordSingleText);
    r->text = r.Text(text);
    return r.Commit();
}

// The common body of the yes/no exports: read picks one setting from the user's configuration, and
// name is the export's own name. The out byte is zeroed before the agent is looked up, so an
// unknown agent leaves a defined 0 there beside the error code.
template <typename Read>
int32_t QueryFlag(const wchar_t* name, int32_t agent, uint8_t* out, Read read) {
    return CallExport<int32_t>(name, ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (out == nullptr) return ZQ_E_ARGUMENT;
        *out = 0;
        zqbiz::CConfigurationManager* config = Config(agent);
        if (config == nullptr) return ZQ_E_NO_AGENT;
        *out = read(config->GetSet().user) ? 1 : 0;
        return ZQ_OK;
    });
}

// The URL exports share one record kind, so the registry cannot tell their records apart: a text
// from ZqQueryWebUrl is also released by ZqFreeWebUserUrl. name serves the log and does not take
// part in the check.
void FreeSingleText(_ZqSingleText* url, const wchar_t* name) {
    zqapi::CallExportVoid(name, [&] { zqheap::FreeRecord(url, {zqheap::RecordSingleText}, name); });
}

}  // namespace

extern "C" {

ZQ_API _ZqScoreConfig* ZQ_CALL ZqQueryScoreConfig(int32_t agent) {
    return CallExport<_ZqScoreConfig*>(L"ZqQueryScoreConfig", nullptr, [&]() -> _ZqScoreConfig* {
        zqbiz::CConfigurationManager* config = Config(agent);
        if (config == nullptr) return nullptr;
        const auto& levels = config->GetSet().parameters.scoreConfig;
        zqheap::CRecordBuilder<_ZqScoreConfig> r(zqheap::RecordScoreConfig);
        // With no levels, Array still makes one zeroed element, so items is not null while count
        // is 0. The host must go by count.
        _ZqNavLevelConfig* items = r.Array<_ZqNavLevelConfig>(levels.size());
        size_t i = 0;
        // The pairs are copied by value in the container's order, so the record does not depend on
        // the configuration afterwards.
        for (const auto& [level, score] : levels) items[i++] = _ZqNavLevelConfig{level, score};
        r->count = static_cast<int32_t>(levels.size());
        r->items = items;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeScoreConfig(_ZqScoreConfig* config) {
    zqapi::CallExportVoid(L"ZqFreeScoreConfig",
                          [&] { zqheap::FreeRecord(config, {zqheap::RecordScoreConfig}, L"ZqFreeScoreConfig"); });
}

ZQ_API _ZqSingleText* ZQ_CALL ZqQuerySsiRedirectUrl(int32_t agent, int32_t serviceId) {
    return CallExport<_ZqSingleText*>(L"ZqQuerySsiRedirectUrl", nullptr, [&]() -> _ZqSingleText* {
        zqbiz::CAccountManager* manager = zqapi::FindAgent(agent);
        if (manager == nullptr || !manager->GetConfigurationManager().HasSet()) return nullptr;
        // Service 1030 is open to users of the home carrier alone; others get null before an
        // address is looked up.
        if (serviceId == 1030 && !zqbiz::IsKrvnCarrier(*manager->GetUserManager().GetUser())) return nullptr;
        const std::wstring address =
            manager->GetConfigurationManager().GetSet().clientConfig.Get(L"info-redirect-url");
        if (address.empty()) return nullptr;
        // The session credential travels only to an https address.
        if (!IsHttps(address)) {
            zqsys::LogWrite(zqsys::LogCategoryBiz, L"ZqAPI", zqsys::LogLevelWarning, L"ZqQuerySsiRedirectUrl",
                            L"The redirect address is not https; no credential is handed out");
            return nullptr;
        }
        // The credential is read after the https test has passed, so a refused address does not
        // get near it.
        const std::wstring credential = manager->GetLoginManager().GetSessionCredential();
        // The service number is appended directly, so the configured address has to end where the
        // number belongs. For service 1030 the tail is 1030&c= and then the credential.
        // Percent-encoding keeps a character such as & or = inside the credential from being read
        // as part of the query's own syntax.
        return SingleText(address + std::to_wstring(serviceId) + L"&c=" + zqsys::PercentEncodeUtf8(credential));
    });
}

ZQ_API void ZQ_CALL ZqFreeSsiRedirectUrl(_ZqSingleText* url) { FreeSingleText(url, L"ZqFreeSsiRedirectUrl"); }

ZQ_API _ZqCustomPresenceConfig* ZQ_CALL ZqQueryCustomPresenceConfig(int32_t agent) {
    return CallExport<_ZqCustomPresenceConfig*>(L"ZqQueryCustomPresenceConfig", nullptr,
                                                [&]() -> _ZqCustomPresenceConfig* {
        zqbiz::CConfigurationManager* config = Config(agent);
        if (config == nullptr) return nullptr;
        const auto& presences = config->GetSet().user.CustomerPresences;
        zqheap::CRecordBuilder<_ZqCustomPresenceConfig> r(zqheap::RecordCustomPresence);
        _ZqMyPresence* items = r.Array<_ZqMyPresence>(presences.size());
        size_t i = 0;
        for (const auto& [value, desc] : presences) {
            // Both statements fill the same item; the index moves on in the second one, so their
            // order must stay as it is.
            items[i].value = value;
            items[i++].desc = r.Text(desc);
        }
        r->count = static_cast<int32_t>(presences.size());
        r->items = items;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeCustomPresenceConfig(_ZqCustomPresenceConfig* config) {
    zqapi::CallExportVoid(L"ZqFreeCustomPresenceConfig", [&] {
        zqheap::FreeRecord(config, {zqheap::RecordCustomPresence}, L"ZqFreeCustomPresenceConfig");
    });
}

ZQ_API _ZqImpresaListConfig* ZQ_CALL ZqQueryImpresaListConfig(int32_t agent) {
    return CallExport<_ZqImpresaListConfig*>(L"ZqQueryImpresaListConfig", nullptr, [&]() -> _ZqImpresaListConfig* {
        zqbiz::CConfigurationManager* config = Config(agent);
        if (config == nullptr) return nullptr;
        const auto& phrases = config->GetSet().user.MoodPhrases;
        zqheap::CRecordBuilder<_ZqImpresaListConfig> r(zqheap::RecordImpresaList);
        // The array holds pointers, and each phrase is copied separately through Text. Both belong
        // to the record, so one free call releases the array and the phrases together.
        const wchar_t** items = r.Array<const wchar_t*>(phrases.size());
        for (size_t i = 0; i < phrases.size(); ++i) items[i] = r.Text(phrases[i]);
        r->count = static_cast<int32_t>(phrases.size());
        r->items = items;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeImpresaListConfig(_ZqImpresaListConfig* config) {
    zqapi::CallExportVoid(L"ZqFreeImpresaListConfig", [&] {
        zqheap::FreeRecord(config, {zqheap::RecordImpresaList}, L"ZqFreeImpresaListConfig");
    });
}

ZQ_API int32_t ZQ_CALL ZqIsKrvnMobileNo(const wchar_t* number, uint8_t* result) {
    return CallExport<int32_t>(L"ZqIsKrvnMobileNo", ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (number == nullptr || result == nullptr) return ZQ_E_ARGUMENT;
        bool isOperator = false;
        // When the number cannot be judged the answer is 1 and result is left as the caller had
        // it. The host must look at the return value before it reads result.
        if (!Global().IsKrvnMobileNo(number, isOperator)) return 1;
        *result = isOperator ? 1 : 0;
        return ZQ_OK;
    });
}

ZQ_API _ZqSingleText* ZQ_CALL ZqQueryWebUrl(int32_t type) {
    return CallExport<_ZqSingleText*>(L"ZqQueryWebUrl", nullptr, [&]() -> _ZqSingleText* {
        // Types 1 and 3 have a key; 2 and the other numbers give null. No agent is needed, because
        // the address comes from the global configuration.
        const wchar_t* key = type == 1 ? L"get-pwd-url" : type == 3 ? L"lite-user-register-url" : nullptr;
        if (key == nullptr) return nullptr;
        return SingleText(Global().clientConfig.Get(key));
    });
}

ZQ_API void ZQ_CALL ZqFreeWebUrl(_ZqSingleText* url) { FreeSingleText(url, L"ZqFreeWebUrl"); }

ZQ_API _ZqSingleText* ZQ_CALL ZqQueryWebUserUrl(int32_t agent, int32_t type) {
    return CallExport<_ZqSingleText*>(L"ZqQueryWebUserUrl", nullptr, [&]() -> _ZqSingleText* {
        zqbiz::CAccountManager* manager = zqapi::FindAgent(agent);
        if (manager == nullptr) return nullptr;
        static const wchar_t* const kKeys[] = {L"update-pwd-url", L"set-pwd-question-url", L"query-pwd-question-url",
                                               L"bind-mobile-url"};
        // The range test keeps type - 1 inside the four keys: type 1 reads index 0 and type 4
        // reads index 3.
        if (type < 1 || type > 4) return nullptr;
        // The address comes from the global configuration, so the agent does not need a user
        // configuration of its own here. Its login manager is needed for the credential tokens.
        const std::wstring address = Global().clientConfig.Get(kKeys[type - 1]);
        if (address.empty()) return nullptr;
        return SingleText(manager->GetLoginManager().FillCredentialTokens(address));
    });
}

ZQ_API void ZQ_CALL ZqFreeWebUserUrl(_ZqSingleText* url) { FreeSingleText(url, L"ZqFreeWebUserUrl"); }

ZQ_API _ZqAwayStatusConfig* ZQ_CALL ZqQueryAwaystautsConfig(int32_t agent) {
    return CallExport<_ZqAwayStatusConfig*>(L"ZqQueryAwaystautsConfig", nullptr, [&]() -> _ZqAwayStatusConfig* {
        zqbiz::CConfigurationManager* config = Config(agent);
        if (config == nullptr) return nullptr;
        const zqbiz::CUserConfiguration& user = config->GetSet().user;
        // The texts are copies, so the host's record does not follow later changes to the
        // configuration; it has to query again to see them.
        zqheap::CRecordBuilder<_ZqAwayStatusConfig> r(zqheap::RecordAwayStatus);
        r->awayOnScreenSaver = user.AwayOnScreenSaver;
        r->busyOnFullScreen = user.BusyOnFullScreen;
        r->messageToSms = user.MessageToSMS;
        r->autoReplyEnabled = user.AutoReplyEnabled;
        // The index is handed out as stored and is not matched against the number of texts copied
        // below.
        r->autoReplyIndex = user.AutoReplyIndex;
        // Five texts at most; further entries stay in the configuration.
        for (size_t i = 0; i < 5 && i < user.AutoReplies.size(); ++i) r->autoReplies[i] = r.Text(user.AutoReplies[i]);
        r->awayOnIdle = user.AwayOnIdle;
        r->awayOnIdleMinutes = user.AwayOnIdleMinutes;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeAwaystautsConfig(_ZqAwayStatusConfig* config) {
    zqapi::CallExportVoid(L"ZqFreeAwaystautsConfig", [&] {
        zqheap::FreeRecord(config, {zqheap::RecordAwayStatus}, L"ZqFreeAwaystautsConfig");
    });
}

ZQ_API _ZqWeatherRegion* ZQ_CALL ZqQueryWeatherRegionConfig(int32_t agent) {
    return CallExport<_ZqWeatherRegion*>(L"ZqQueryWeatherRegionConfig", nullptr, [&]() -> _ZqWeatherRegion* {
        zqbiz::CAccountManager* manager = zqapi::FindAgent(agent);
        if (manager == nullptr || !manager->GetConfigurationManager().HasSet()) return nullptr;
        const zqbiz::CUserConfiguration& user = manager->GetConfigurationManager().GetSet().user;
        zqheap::CRecordBuilder<_ZqWeatherRegion> r(zqheap::RecordWeatherRegion);
        r->useDefault = user.WeatherDefault;
        std::vector<std::wstring> parts;
        // With the default switched on parts stays empty, so the size test below leads to the
        // profile region. A stored text such as A.B.C. gives A, B and C.
        if (!user.WeatherDefault) zqsys::SplitString(user.weatherRegion, L".", parts);
        // A stored region counts only when its first three parts are present and not empty;
        // otherwise all three come from the profile, so the two sources are not mixed. useDefault
        // still reports the setting itself, even when the profile has filled in.
        if (parts.size() < 3 || parts[0].empty() || parts[1].empty() || parts[2].empty()) {
            const zqbiz::TRegion& region = ProfileRegion(*manager);
            parts.assign(region.parts, region.parts + 3);
        }
        r->region1 = r.Text(parts[0]);
        r->region2 = r.Text(parts[1]);
        r->region3 = r.Text(parts[2]);
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeWeatherRegionConfig(_ZqWeatherRegion* region) {
    zqapi::CallExportVoid(L"ZqFreeWeatherRegionConfig", [&] {
        zqheap::FreeRecord(region, {zqheap::RecordWeatherRegion}, L"ZqFreeWeatherRegionConfig");
    });
}

// This query and the next two read the settings that ZqUpdateLocalConfig writes, in the order of
// its flag bits 0x1, 0x2 and 0x4.
ZQ_API int32_t ZQ_CALL ZqQueryIsUseLongSms(int32_t agent, uint8_t* out) {
    return QueryFlag(L"ZqQueryIsUseLongSms", agent, out,
                     [](const zqbiz::CUserConfiguration& c) { return c.LongSMSSetting; });
}

ZQ_API int32_t ZQ_CALL ZqQueryIsSaveHistoryMessage(int32_t agent, uint8_t* out) {
    return QueryFlag(L"ZqQueryIsSaveHistoryMessage", agent, out,
                     [](const zqbiz::CUserConfiguration& c) { return c.SaveMessage; });
}

ZQ_API int32_t ZQ_CALL ZqQueryIsShowLastestMessage(int32_t agent, uint8_t* out) {
    return QueryFlag(L"ZqQueryIsShowLastestMessage", agent, out,
                     [](const zqbiz::CUserConfiguration& c) { return c.ShowLatestMessages; });
}

ZQ_API int32_t ZQ_CALL ZqUpdateLocalConfig(int32_t agent, int32_t flags, int32_t values) {
    return CallExport<int32_t>(L"ZqUpdateLocalConfig", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CConfigurationManager* config = Config(agent);
        if (config == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::CUserConfiguration& user = config->GetSet().user;
        // Each flag bit selects one byte of values, lowest first. With flags 0x5 and values
        // 0x010001, LongSMSSetting comes from byte 0 and ShowLatestMessages from byte 2, both
        // true, and SaveMessage is left alone although its byte is 0. The cast to unsigned makes
        // the shifts bring in zeros when values is negative.
        const uint32_t bytes = static_cast<uint32_t>(values);
        if (flags & 0x1) user.LongSMSSetting = (bytes & 0xFF) != 0;
        if (flags & 0x2) user.SaveMessage = ((bytes >> 8) & 0xFF) != 0;
        if (flags & 0x4) user.ShowLatestMessages = ((bytes >> 16) & 0xFF) != 0;
        // The settings above were changed in the live configuration, so they are in force for
        // later queries before this save runs.
        config->SaveUserConfig();
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqUpdateCustomConfig(_ZqAsyncArgs args, int32_t flags, int32_t useProfileRegion,
                                            const wchar_t* region1, const wchar_t* region2, const wchar_t* region3,
                                            _ZqAwayStatusConfig away, int32_t presenceCount,
                                            const _ZqMyPresence* presences, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqUpdateCustomConfig", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = zqapi::FindAgent(args.agent);
        if (manager == nullptr || !manager->GetConfigurationManager().HasSet()) return ZQ_E_NO_AGENT;
        // Just the low byte is the flag. When it is set, the three region texts are ignored and
        // may be null.
        const bool profileRegion = (useProfileRegion & 0xFF) != 0;
        if ((flags & 0x2) && !profileRegion && (region1 == nullptr || region2 == nullptr || region3 == nullptr)) {
            return ZQ_E_MISSING;
        }
        // A count of 0 goes through with a null array, which lets the host ask for an empty list.
        // The argument checks end here, before the configuration is copied, so a refused call
        // changes nothing.
        if ((flags & 0x4) && presenceCount > 0 && presences == nullptr) return ZQ_E_ARGUMENT;
        zqbiz::CConfigurationManager& config = manager->GetConfigurationManager();
        // The edits go into a copy, and groups whose flag is not set keep their present values.
        // The live configuration is not touched in this export; the copy goes to
        // AsyncUpdateUserConfig as a whole.
        zqbiz::CUserConfiguration copy = config.GetSet().user;
        // Bit 0x1 takes over the away settings as one group, so the host must fill in the whole
        // record and not just the fields it wants to change. Starting from the result of
        // ZqQueryAwaystautsConfig does that.
        if (flags & 0x1) {
            copy.AwayOnScreenSaver = away.awayOnScreenSaver != 0;
            copy.BusyOnFullScreen = away.busyOnFullScreen != 0;
            copy.MessageToSMS = away.messageToSms != 0;
            copy.AutoReplyEnabled = away.autoReplyEnabled != 0;
            copy.AutoReplyIndex = away.autoReplyIndex;
            copy.AwayOnIdle = away.awayOnIdle != 0;
            copy.AwayOnIdleMinutes = away.awayOnIdleMinutes;
            // The list keeps its length; its entries are overwritten in order.
            for (size_t i = 0; i < 5 && i < copy.AutoReplies.size(); ++i) copy.AutoReplies[i] = Text(away.autoReplies[i]);
        }
        if (flags & 0x2) {
            std::wstring parts[3];
            if (profileRegion) {
                const zqbiz::TRegion& region = ProfileRegion(*manager);
                for (int i = 0; i < 3; ++i) parts[i] = region.parts[i];
            } else {
                parts[0] = region1;
                parts[1] = region2;
                parts[2] = region3;
            }
            // Parts A, B and C are stored as A.B.C. with a dot after the last one too, the form
            // that ZqQueryWeatherRegionConfig splits again.
            copy.weatherRegion = parts[0] + L"." + parts[1] + L"." + parts[2] + L".";
        }
        if (flags & 0x4) {
            // The given presences replace the old list and are not merged into it, so a count of 0
            // with this flag empties it.
            copy.CustomerPresences.clear();
            for (int32_t i = 0; i < presenceCount; ++i) {
                // The key is the value after Quantise, not the raw one. When two given values come
                // out the same, the later text overwrites the earlier, and the list ends up
                // shorter than presenceCount.
                copy.CustomerPresences[zqbiz::CPresence::Quantise(presences[i].value)] = Text(presences[i].desc);
            }
        }
        config.AsyncUpdateUserConfig(copy, zqapi::BindCompletion(completion, args), false);
        // ZQ_OK says that the update was handed over. Its result reaches the host through
        // completion.
        return ZQ_OK;
    });
}

}  // extern "C"
