/*
 * Keeps the current user's own data in step with the service: profile, score, services,
 * capabilities and presence. Data arrives as XML from the cache file, from pushed BN requests and
 * from answers to changes, and most of it passes through ApplyUserInfo and ApplyPersonal into the
 * shared user object. From there it may be written back to the cache, and RaiseChanged tells the
 * facade which parts moved. Profile changes go the other way: a copy of the user is edited, only
 * its differences are sent, and the user takes its new values from the answer. Pushed updates
 * arrive only after Initialize has connected the handler.
 */
#include "zqlib/biz/user/UserManager.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

// Explicit instantiation: the member functions of the base template for this manager are generated
// in this translation unit, so code that sees only their declarations can link against them.
template class biz_manager_base<CUserManager, CUserManagerImpl>;

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;
using zqsys::xml::CXmlTextWriter;

namespace {

// Upper limit for the list kept by RememberImpresa.
constexpr size_t kMaxRecentImpresas = 5;
constexpr int64_t kMicrosPerSecond = 1000000;

// The pieces of text between separators, empty ones included.
std::vector<std::wstring> SplitKeepingEmpty(const std::wstring& text, wchar_t separator) {
    // The result has at least one piece: empty text gives one empty string, and "a..b" split at
    // '.' gives "a", "" and "b". Callers use this to read parts[0] without a check and to validate
    // a format by its exact piece count.
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
        if (at == std::wstring::npos) return parts;
        start = at + 1;
    }
}

bool ParseInt(const std::wstring& text, int32_t& value) { return ParseTrimmedInt(text, value); }

// Up to 8 hexadecimal digits, nothing else (false: value unchanged).
bool ParseHex(const std::wstring& text, int32_t& value) {
    // Works on a copy so that the caller's text stays as it is. "0x1F" loses its prefix and gives
    // 31. A bare "0x" keeps it, because the size must exceed 2, and then fails on the 'x'.
    std::wstring trimmed = text;
    zqsys::TrimString(trimmed, L" \t");
    if (trimmed.size() > 2 && trimmed[0] == L'0' && (trimmed[1] == L'x' || trimmed[1] == L'X')) trimmed.erase(0, 2);
    // Eight digits are exactly 32 bits, so the accumulation below cannot overflow once this check
    // has passed.
    if (trimmed.empty() || trimmed.size() > 8) return false;
    uint32_t result = 0;
    for (wchar_t c : trimmed) {
        int digit = -1;
        if (c >= L'0' && c <= L'9') digit = c - L'0';
        if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
        if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
        if (digit < 0) return false;
        result = result * 16 + static_cast<uint32_t>(digit);
    }
    // The bit pattern is kept rather than the magnitude: "FFFFFFFF" becomes -1. That suits
    // capability masks, whose top bit may be set.
    value = static_cast<int32_t>(result);
    return true;
}

// "days.hours:minutes:seconds" as microseconds; false for anything else, a negative part or more than 64 bits
// hold.
bool ParseSmsOnlineStatus(const std::wstring& text, int64_t& micros) {
    // The day count is mandatory: "02:03:04" has no dot, yields a single piece and is rejected.
    const std::vector<std::wstring> dayAndTime = SplitKeepingEmpty(text, L'.');
    if (dayAndTime.size() != 2) return false;
    const std::vector<std::wstring> time = SplitKeepingEmpty(dayAndTime[1], L':');
    if (time.size() != 3) return false;
    int32_t parts[4] = {};
    if (!ParseInt(dayAndTime[0], parts[0]) || !ParseInt(time[0], parts[1]) || !ParseInt(time[1], parts[2]) ||
        !ParseInt(time[2], parts[3])) {
        return false;
    }
    // Only the sign is checked, not the usual clock ranges, so "0.0:90:0" is accepted and means
    // 5400 seconds.
    for (int32_t part : parts) {
        if (part < 0) return false;
    }
    // Widening each part before multiplying matters, since 30000 days are already 2592000000
    // seconds, more than 32 bits hold. The sum itself always fits in 64 bits.
    const int64_t seconds = int64_t{parts[0]} * 86400 + int64_t{parts[1]} * 3600 + int64_t{parts[2]} * 60 + parts[3];
    // Divides the limit instead of multiplying the value, so the test cannot overflow itself. It
    // takes effect at about 106.7 million days, which a 32-bit day count can exceed.
    if (seconds > std::numeric_limits<int64_t>::max() / kMicrosPerSecond) return false;
    micros = seconds * kMicrosPerSecond;
    return true;
}

// Inverse of ParseSmsOnlineStatus down to whole seconds; a fraction of a second is dropped. For
// 93784000000 microseconds the total is 93784 seconds, written as "1.02:03:04".
std::wstring FormatSmsOnlineStatus(int64_t micros) {
    const int64_t total = micros / kMicrosPerSecond;
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%" PRId64 L".%02d:%02d:%02d", total / 86400, static_cast<int>(total % 86400 / 3600),
                  static_cast<int>(total % 3600 / 60), static_cast<int>(total % 60));
    return buffer;
}

// Month and day are not padded, so 5 February 1990 becomes "1990-2-5". ApplyPersonal reads this
// form back by splitting at '-'.
std::wstring FormatBirthDate(int32_t year, int32_t month, int32_t day) {
    return std::to_wstring(year) + L"-" + std::to_wstring(month) + L"-" + std::to_wstring(day);
}

// Splits a dotted region into its parts. The first piece exists even for empty text, and a missing
// second piece blanks the old one.
void SetRegion(TRegion& region, const std::wstring& text) {
    const std::vector<std::wstring> parts = SplitKeepingEmpty(text, L'.');
    region.parts[0] = parts[0];
    region.parts[1] = parts.size() > 1 ? parts[1] : std::wstring();
    if (parts.size() == 3) region.parts[2] = parts[2];
}

// The personal attributes that differ between the current user and the copy, in the order the service expects.
void WritePersonalDiff(CXmlTextWriter& writer, const CUser& current, const CUser& copy) {
    auto text = [&writer](const wchar_t* name, const std::wstring& a, const std::wstring& b) {
        if (a != b) writer.WriteAttributeString(name, b);
    };
    auto number = [&writer](const wchar_t* name, int64_t a, int64_t b) {
        if (a != b) writer.WriteAttributeString(name, std::to_wstring(b));
    };
    const TPersonProfile& was = current.Profile();
    const TPersonProfile& now = copy.Profile();
    text(L"name", current.GetName(), copy.GetName());
    text(L"nickname", current.GetNickname(), copy.GetNickname());
    number(L"gender", current.m_gender, copy.m_gender);
    text(L"impresa", current.m_impresa, copy.m_impresa);
    number(L"portrait-crc", current.m_portraitCrc, copy.m_portraitCrc);
    // The date is sent as a whole as soon as one of its parts differs. Unset parts are raised to
    // the lowest values sent, so 0-0-0 goes out as "1900-1-1".
    if (current.m_birthYear != copy.m_birthYear || current.m_birthMonth != copy.m_birthMonth ||
        current.m_birthDay != copy.m_birthDay) {
        writer.WriteAttributeString(L"birth-date", FormatBirthDate(copy.m_birthYear < 1900 ? 1900 : copy.m_birthYear,
                                                                   copy.m_birthMonth < 1 ? 1 : copy.m_birthMonth,
                                                                   copy.m_birthDay < 1 ? 1 : copy.m_birthDay));
        // Sent with every changed date, even if the flag itself is the same, so that the date does
        // not travel without its validity. With an unchanged date it is treated like the other
        // numbers.
        writer.WriteAttributeString(L"birthday-valid", std::to_wstring(copy.m_birthdayValid));
    } else {
        number(L"birthday-valid", current.m_birthdayValid, copy.m_birthdayValid);
    }
    number(L"blood-type", current.m_bloodType, copy.m_bloodType);
    text(L"job-title", was.jobTitle, now.jobTitle);
    text(L"work-phone", was.workPhone, now.workPhone);
    text(L"work-email", was.workEmail, now.workEmail);
    text(L"company", was.company, now.company);
    text(L"company-website", was.companyWebsite, now.companyWebsite);
    text(L"global-permission", current.m_globalPermission, copy.m_globalPermission);
    number(L"save-divo-msg", current.m_saveDivoMsg, copy.m_saveDivoMsg);
    if (current.m_presence.GetSmsOnlineDuration() != copy.m_presence.GetSmsOnlineDuration()) {
        writer.WriteAttributeString(L"sms-online-status", FormatSmsOnlineStatus(copy.m_presence.GetSmsOnlineDuration()));
    }
}

// Wraps the differences as args/userinfo/personal, the body shared by the QLP request and the web
// request. Two equal users still give a well-formed body, with a personal element that has no
// attributes.
std::wstring PersonalDiffBody(const CUser& current, const CUser& copy) {
    std::wstring body;
    CXmlTextWriter writer(body);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"userinfo");
    writer.WriteStartElement(L"personal");
    WritePersonalDiff(writer, current, copy);
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    return body;
}

// Reports a result code to the caller; 0 means success. An empty completion is allowed, so callers
// that don't need the outcome can pass none.
void Complete(const AsyncCompletion& completion, int32_t code) {
    if (!completion) return;
    CAsyncResult result;
    result.code = code;
    completion(result);
}

// Letter that stands for a game's mode in the PCGame text of SetPresence. Every mode other than 1,
// 2 and 3, including 0 and negative values, maps to "t".
const wchar_t* GameModeLetter(int32_t mode) {
    switch (mode) {
        case 1: return L"s";
        case 2: return L"p";
        case 3: return L"w";
        default: return L"t";
    }
}

}  // namespace

// Subscribes OnRequest to the requests pushed by the service. The account manager must exist by
// now, because its SAP manager owns the signal. The connection is kept in requestLink, and the
// handler is wrapped by the owner's Guard.
void CUserManagerImpl::Initialize() {
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    requestLink = sap.OnRequest.connect(
        m_owner->Guard([this](const zqprotocol::qlp::TDownlinkQlpPackage& package) { OnRequest(package); }));
}

// Keeps the recently used texts, newest first and without duplicates. With a, b, c, d, e stored,
// using c again gives c, a, b, d, e, while a new f gives f, a, b, c, d. Does nothing for an empty
// text or before a configuration set is present.
void CUserManagerImpl::RememberImpresa(const std::wstring& impresa) {
    CConfigurationManager* configuration = m_owner->GetConfigurationManager();
    if (impresa.empty() || !configuration || !configuration->HasSet()) return;
    std::vector<std::wstring>& recent = configuration->GetSet().user.MoodPhrases;
    // The old entry has to go before the insertion, otherwise a reused text would appear twice and
    // push out another one.
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (*it == impresa) {
            recent.erase(it);
            break;
        }
    }
    recent.insert(recent.begin(), impresa);
    if (recent.size() > kMaxRecentImpresas) recent.pop_back();
}

// Copies the attributes that are present into the user; fields without an attribute keep their
// value, so a partial update is possible. Returns change bits for nickname and impresa only, other
// fields change without one. The caller must pass a non-null element, and saving and notifying are
// left to it as well.
uint8_t CUserManagerImpl::ApplyPersonal(const CXmlElement* personal) {
    uint8_t bits = 0;
    CUser& u = *user;
    for (const auto& [name, value] : personal->GetAttributes()) {
        int32_t number = 0;
        if (name == L"register-email") {
            u.MutableProfile().registerEmail = value;
        } else if (name == L"user-id") {
            u.SetUserId(value);
        } else if (name == L"sid") {
            u.SetSid(value);
        } else if (name == L"carrier") {
            u.SetCarrier(value);
        } else if (name == L"carrier-status") {
            // Numeric attributes follow one pattern: text that doesn't parse leaves the old field
            // value in place instead of resetting it.
            if (ParseInt(value, number)) u.m_carrierStatus = number;
        } else if (name == L"carrier-region") {
            SetRegion(u.MutableProfile().carrierRegion, value);
        } else if (name == L"user-region") {
            SetRegion(u.MutableProfile().userRegion, value);
        } else if (name == L"sms-online-status") {
            int64_t micros = 0;
            // SetSmsOnlineDuration needs this output argument, but its result isn't used here: a
            // new duration sets no change bit.
            bool moved = false;
            if (ParseSmsOnlineStatus(value, micros)) u.m_presence.SetSmsOnlineDuration(micros, moved);
        } else if (name == L"email-binding-status") {
            if (ParseInt(value, number)) u.m_emailBindingStatus = number;
        } else if (name == L"email-binding-alias") {
            u.m_userEmailBindingAlias = value;
        } else if (name == L"set-pwd-question") {
            if (ParseInt(value, number)) u.m_setPwdQuestion = number;
        } else if (name == L"global-permission") {
            u.m_globalPermission = value;
        } else if (name == L"uri") {
            if (value != u.Uri().GetText()) u.SetUri(value);
        } else if (name == L"mobile-no") {
            u.SetMobileNo(value);
        } else if (name == L"name") {
            u.SetName(value);
        } else if (name == L"nickname") {
            if (u.SetNickname(value)) bits |= UserInfoNickname;
        } else if (name == L"gender") {
            if (ParseInt(value, number)) u.m_gender = number;
        } else if (name == L"impresa") {
            if (value != u.m_impresa) {
                u.m_impresa = value;
                bits |= UserInfoImpresa;
            }
            // Outside the comparison on purpose of order: an unchanged text is still moved to the
            // front of the recent list.
            RememberImpresa(value);
        } else if (name == L"portrait-crc") {
            if (ParseInt(value, number)) u.SetPortraitCrc(number);
        } else if (name == L"birth-date") {
            const std::vector<std::wstring> parts = SplitKeepingEmpty(value, L'-');
            int32_t y = 0, m = 0, d = 0;
            // Zero is accepted for every part because SaveCache writes an unset date as "0-0-0",
            // which must load again. A date such as "1990-13-1" fails on the month and resets all
            // three parts, so no half-read date remains. The day is checked against 31 only,
            // whatever the month.
            if (parts.size() == 3 && ParseInt(parts[0], y) && ParseInt(parts[1], m) && ParseInt(parts[2], d) &&
                y >= 0 && y <= 9999 && m >= 0 && m <= 12 && d >= 0 && d <= 31) {
                u.m_birthYear = static_cast<int16_t>(y);
                u.m_birthMonth = static_cast<int16_t>(m);
                u.m_birthDay = static_cast<int16_t>(d);
            } else {
                u.m_birthYear = u.m_birthMonth = u.m_birthDay = 0;
            }
        } else if (name == L"birthday-valid") {
            // Anything other than exactly "1" counts as not valid, including text that isn't a
            // number.
            u.m_birthdayValid = value == L"1" ? 1 : 0;
        } else if (name == L"nation") {
            u.MutableProfile().nation = value;
        } else if (name == L"province") {
            u.MutableProfile().province = value;
        } else if (name == L"city") {
            u.MutableProfile().city = value;
        } else if (name == L"job-title") {
            u.MutableProfile().jobTitle = value;
        } else if (name == L"work-phone") {
            u.MutableProfile().workPhone = value;
        } else if (name == L"work-email") {
            u.MutableProfile().workEmail = value;
        } else if (name == L"company") {
            u.MutableProfile().company = value;
        } else if (name == L"company-website") {
            u.MutableProfile().companyWebsite = value;
        } else if (name == L"lunar-animal") {
            if (ParseInt(value, number)) u.m_lunarAnimal = number;
        } else if (name == L"horoscope") {
            if (ParseInt(value, number)) u.m_horoscope = number;
        } else if (name == L"blood-type") {
            if (ParseInt(value, number)) u.m_bloodType = number;
        } else if (name == L"save-divo-msg") {
            if (ParseInt(value, number)) u.m_saveDivoMsg = static_cast<uint8_t>(number);
        }
    }
    return bits;
}

// Accepts null, so callers can pass a child lookup straight in. Each attribute is independent: one
// that is missing or unreadable leaves its field as it was.
void CUserManagerImpl::ApplyScore(const CXmlElement* score) {
    if (!score) return;
    int value = 0;
    if (score->QueryIntAttribute(L"value", value)) user->m_scoreValue = value;
    if (score->QueryIntAttribute(L"level", value)) user->m_level = value;
    if (score->QueryIntAttribute(L"level-score", value)) user->m_levelScore = value;
}

// Common entry for full user data from the cache, from pushes and from answers. Sections that are
// missing are skipped, and a null element is ignored. The save flag decides whether the cache file
// is rewritten; loading from that same file passes false.
void CUserManagerImpl::ApplyUserInfo(const CXmlElement* userInfo, bool save) {
    if (!userInfo) return;
    uint8_t bits = 0;
    if (const CXmlElement* personal = ChildElement(userInfo, L"personal")) {
        const wchar_t* version = personal->Attribute(L"version");
        // The version guards the personal section alone: without a version, or with the one
        // already held, its attributes are skipped. Score, services and capabilities below are
        // applied regardless.
        if (version && version != user->GetVersion()) {
            user->SetVersion(version);
            bits |= ApplyPersonal(personal);
        }
    }
    ApplyScore(ChildElement(userInfo, L"score"));
    if (const CXmlElement* services = ChildElement(userInfo, L"services")) {
        for (const CXmlNode* node = services->FirstChild(L"service"); node; node = node->NextSibling(L"service")) {
            const CXmlElement* service = node->ToElement();
            int id = 0;
            if (!service || !service->QueryIntAttribute(L"id", id)) continue;
            // Ids are only added here. A service that is absent from a later list stays in the
            // set.
            user->m_serviceIds.insert(id);
            // These three ids also set the service level. If several are listed, the last one in
            // document order wins.
            if (id == 50 || id == 51 || id == 52) user->m_serviceLevel = id;
        }
    }
    if (const CXmlElement* caps = ChildElement(userInfo, L"capability-list")) {
        // A missing attribute resets the field to 0, whereas unreadable text leaves it unchanged,
        // because ParseHex writes only on success.
        auto hex = [caps](const wchar_t* name, int32_t& field) {
            const wchar_t* text = caps->Attribute(name);
            if (!text) {
                field = 0;
            } else {
                ParseHex(text, field);
            }
        };
        hex(L"basic-caps", basicCapability);
        hex(L"extended-caps", extendedCapability);
        int32_t defaultCaps = 0;
        hex(L"contact-caps", defaultCaps);
        for (const CXmlNode* node = caps->FirstChild(L"contact"); node; node = node->NextSibling(L"contact")) {
            const CXmlElement* contact = node->ToElement();
            const wchar_t* carrier = contact ? contact->Attribute(L"carrier") : nullptr;
            if (!carrier) continue;
            // A contact element without its own contact-caps, or with an unreadable one, takes the
            // default from the list. With a default of "F", a carrier lacking the attribute gets
            // 15.
            int32_t value = defaultCaps;
            if (const wchar_t* own = contact->Attribute(L"contact-caps")) ParseHex(own, value);
            contactCapabilities.emplace(carrier, value);  // a known carrier keeps its earlier value
        }
    }
    // Saved before the notification, so the cache file already reflects the new state while
    // listeners run.
    if (save) SaveCache();
    if (bits) RaiseChanged(bits, true);
}

// Passes the change bits to the facade in one call, however many are set. The log flag only
// controls the debug entry and has no effect on the notification.
void CUserManagerImpl::RaiseChanged(uint8_t bits, bool log) {
    if (log) {
        const wchar_t* what = bits == UserInfoPresence ? L"presence" : bits == UserInfoNickname ? L"nicename" : L"impresa";
        zqsys::LogWrite(zqsys::LogCategoryBiz, L"", zqsys::LogLevelDebug, L"userinfochange_signal", what);
    }
    GetFacade()->OnUserInfoChanged(bits);
}

// Writes the user in the attribute names that ApplyPersonal and ApplyScore read, so a new
// persistent field needs a line on both sides. Services and capabilities are not stored and come
// back only from the service.
void CUserManagerImpl::SaveCache() {
    const CUser& u = *user;
    // The user id selects the file, so there is nowhere to write until it is known.
    if (u.GetUserId().empty()) return;
    const TPersonProfile& p = u.Profile();
    std::wstring text;
    CXmlTextWriter writer(text);
    writer.WriteStartElement(L"results");
    writer.WriteStartElement(L"user-info");
    writer.WriteStartElement(L"personal");
    // Stored so that the check in ApplyUserInfo works across restarts: after loading, an answer
    // with this same version no longer touches the personal fields.
    writer.WriteAttributeString(L"version", u.GetVersion());
    writer.WriteAttributeString(L"register-email", p.registerEmail);
    // The same choice as the target in SendSetUserInfo: a plain telephone URI carries no sid of
    // its own, so the separately held one is used; otherwise the number comes from the URI.
    writer.WriteAttributeString(L"sid", u.Uri().IsPlainTel() ? u.GetSid() : u.Uri().GetNumber());
    writer.WriteAttributeString(L"mobile-no", u.GetMobileNo());
    writer.WriteAttributeString(L"uri", u.Uri().GetText());
    writer.WriteAttributeString(L"name", u.GetName());
    writer.WriteAttributeString(L"nickname", u.GetNickname());
    writer.WriteAttributeString(L"gender", std::to_wstring(u.m_gender));
    writer.WriteAttributeString(L"impresa", u.m_impresa);
    writer.WriteAttributeString(L"portrait-crc", std::to_wstring(u.m_portraitCrc));
    writer.WriteAttributeString(L"birth-date", FormatBirthDate(u.m_birthYear, u.m_birthMonth, u.m_birthDay));
    writer.WriteAttributeString(L"birthday-valid", std::to_wstring(u.m_birthdayValid));
    writer.WriteAttributeString(L"carrier", u.GetCarrier());
    writer.WriteAttributeString(L"carrier-region", p.carrierRegion.ToString());
    writer.WriteAttributeString(L"user-region", p.userRegion.ToString());
    writer.WriteAttributeString(L"carrier-status", std::to_wstring(u.m_carrierStatus));
    writer.WriteAttributeString(L"blood-type", std::to_wstring(u.m_bloodType));
    writer.WriteAttributeString(L"job-title", p.jobTitle);
    writer.WriteAttributeString(L"work-phone", p.workPhone);
    writer.WriteAttributeString(L"work-email", p.workEmail);
    writer.WriteAttributeString(L"company", p.company);
    writer.WriteAttributeString(L"company-website", p.companyWebsite);
    writer.WriteAttributeString(L"global-permission", u.m_globalPermission);
    writer.WriteAttributeString(L"sms-online-status", FormatSmsOnlineStatus(u.m_presence.GetSmsOnlineDuration()));
    writer.WriteAttributeString(L"save-divo-msg", std::to_wstring(u.m_saveDivoMsg));
    writer.WriteAttributeString(L"email-binding-status", std::to_wstring(u.m_emailBindingStatus));
    writer.WriteAttributeString(L"email-binding-alias", u.m_userEmailBindingAlias);
    writer.WriteAttributeString(L"set-pwd-question", std::to_wstring(u.m_setPwdQuestion));
    writer.WriteEndElement();
    writer.WriteStartElement(L"score");
    writer.WriteAttributeString(L"value", std::to_wstring(u.m_scoreValue));
    writer.WriteAttributeString(L"level", std::to_wstring(u.m_level));
    writer.WriteAttributeString(L"level-score", std::to_wstring(u.m_levelScore));
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    SaveUserDataFile(u.GetUserId(), UserFileUserInfo, text);
}

// Fills the user from the cache file and returns whether a user-info element was found. True
// doesn't mean that anything changed, since the version check in ApplyUserInfo still applies.
bool CUserManagerImpl::LoadCachedUserInfo() {
    std::wstring userId = user->GetUserId();
    // The user's own id is set only once user data has been applied, so before that the id of the
    // login account selects the file.
    if (userId.empty()) userId = m_owner->GetLoginManager()->GetAccount().internalId;
    const std::wstring text = LoadUserDataFile(userId, UserFileUserInfo);
    if (text.empty()) return false;
    try {
        CXmlDocument document;
        document.Parse(text);
        const CXmlElement* userInfo = ChildElement(ChildElement(&document, L"results"), L"user-info");
        if (!userInfo) return false;
        ApplyUserInfo(userInfo, false);
        return true;
    } catch (const zqsys::zq_exception& e) {
        zqsys::LogBizError3(L"User", L"LoadCachedUserInfo", e.ToString());
        return false;
    }
}

// Handles pushed user data. Only BN requests whose event header is SyncUserInfoV4 are looked at;
// inside, each event element is dispatched by its own type, and other types are passed over.
void CUserManagerImpl::OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package) {
    const auto& request = package.request;
    if (!request || request->GetMethod() != L"BN") return;
    const auto event = request->GetEventHeader();
    if (!event || event->GetValueText() != L"SyncUserInfoV4") return;
    const auto document = request->GetXmlDocument();
    const CXmlElement* events = ChildElement(document.get(), L"events");
    for (const CXmlNode* node = events ? events->FirstChild(L"event") : nullptr; node; node = node->NextSibling(L"event")) {
        const CXmlElement* entry = node->ToElement();
        const wchar_t* type = entry ? entry->Attribute(L"type") : nullptr;
        if (!type) continue;
        const std::wstring kind = type;
        if (kind == L"SyncUserInfoV4") {
            // This form goes through the version check and is saved by ApplyUserInfo itself.
            ApplyUserInfo(ChildElement(entry, L"user-info"), true);
        } else if (kind == L"SyncUserInfo") {
            const CXmlElement* info = ChildElement(entry, L"userinfo");
            if (!info) info = ChildElement(entry, L"user-info");
            if (!info) continue;
            uint8_t bits = 0;
            // The older form skips ApplyUserInfo and with it the version check: its attributes are
            // applied each time. Saving and notifying must therefore be done here, in the same
            // order as there.
            if (const CXmlElement* personal = ChildElement(info, L"personal")) bits = ApplyPersonal(personal);
            ApplyScore(ChildElement(info, L"score"));
            SaveCache();
            if (bits) RaiseChanged(bits, true);
        }
    }
}

// Reads the "key=value;" text of the user into the permission member and returns a reference to
// it, so a later call can change what an earlier caller holds. For "birthday=1;buddy=0;" two
// fields are set. Keys that the text doesn't name keep the value from before, and unknown keys,
// pairs without '=' and unreadable numbers are skipped.
const CGlobalPermission& CUserManagerImpl::GetGlobalPermission() {
    std::vector<std::wstring> pairs;
    zqsys::SplitString(user->m_globalPermission, L";", pairs);
    for (const std::wstring& pair : pairs) {
        const size_t at = pair.find(L'=');
        if (at == std::wstring::npos) continue;
        std::wstring key = pair.substr(0, at);
        std::wstring text = pair.substr(at + 1);
        zqsys::TrimString(key, L" ");
        int32_t value = 0;
        if (!ParseInt(text, value)) continue;
        const std::pair<const wchar_t*, int32_t*> keys[] = {
            {L"birthday", &permission.birthday}, {L"buddy", &permission.buddy},     {L"business", &permission.business},
            {L"contact", &permission.contact},   {L"email", &permission.email},     {L"ivr", &permission.ivr},
            {L"phone", &permission.phone}};
        for (const auto& [name, field] : keys) {
            if (key == name) *field = value;
        }
    }
    return permission;
}

// Gives 0 for a carrier that isn't known. The lookup doesn't add an entry, which matters because
// ApplyUserInfo never overwrites existing ones.
int32_t CUserManagerImpl::GetContactCapability(const std::wstring& carrier) const {
    const auto it = contactCapabilities.find(carrier);
    return it == contactCapabilities.end() ? 0 : it->second;
}

// Edits a copy and sends its differences; the flags select which groups of the change are read:
// 0x1 personal fields, 0x2 permissions, 0x4 the SMS online duration. The user itself isn't
// assigned here, so a refused change needs no undoing.
void CUserManagerImpl::SetPersonalInfo(const TPersonalInfoChange& change, const AsyncCompletion& completion) {
    CUser copy(*user);
    if (change.flags & 0x1) {
        if (change.uri != copy.Uri().GetText()) copy.SetUri(change.uri);
        copy.SetNickname(change.nickname);
        copy.m_impresa = change.impresa;
        copy.SetName(change.name);
        copy.m_gender = change.gender;
        copy.m_birthYear = change.birthYear;
        copy.m_birthMonth = change.birthMonth;
        copy.m_birthDay = change.birthDay;
        copy.m_birthdayValid = change.birthdayValid;
        copy.m_bloodType = change.bloodType;
        TPersonProfile& profile = copy.MutableProfile();
        profile.company = change.company;
        profile.companyWebsite = change.companyWebsite;
        profile.jobTitle = change.jobTitle;
        profile.workEmail = change.workEmail;
        profile.workPhone = change.workPhone;
        copy.m_saveDivoMsg = change.saveDivoMsg;
    }
    if (change.flags & 0x2) {
        const CGlobalPermission& current = GetGlobalPermission();
        const std::tuple<const wchar_t*, int32_t, int32_t> keys[] = {
            {L"birthday", change.birthday, current.birthday}, {L"buddy", change.buddy, current.buddy},
            {L"business", change.business, current.business}, {L"contact", change.contact, current.contact},
            {L"email", change.email, current.email},          {L"ivr", change.ivr, current.ivr},
            {L"phone", change.phone, current.phone}};
        std::wstring text;
        for (const auto& [key, wanted, now] : keys) {
            // -1 means that the caller leaves this key alone, and a value equal to the current one
            // is dropped too. If only birthday goes from 1 to 0, the text is "birthday=0;".
            if (wanted != -1 && wanted != now) text += std::wstring(key) + L"=" + std::to_wstring(wanted) + L";";
        }
        if (text != user->m_globalPermission) copy.m_globalPermission = text;
    }
    if (change.flags & 0x4) {
        bool moved = false;
        copy.m_presence.SetSmsOnlineDuration(int64_t{change.smsOnlineSeconds} * kMicrosPerSecond, moved);
    }
    SendSetUserInfo(copy, completion);
}

// Sends the differences between the user and the copy, and does so even if there are none. The
// completion gets 0 only after the answer has been applied, so it already sees the new values.
void CUserManagerImpl::SendSetUserInfo(const CUser& copy, const AsyncCompletion& completion) {
    const CUser& u = *user;
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    const std::wstring target = u.Uri().IsPlainTel() ? u.GetSid() : u.Uri().GetNumber();
    auto request = sap.CreateRequestEx(L"S", target, u.GetIdentity());
    request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(L"SetUserInfoV4"));
    request->body = PersonalDiffBody(u, copy);
    sap.SendRequest(request, [this, completion](const TUplinkQlpPackage& package) {
        // Starting value for every outcome without a more specific code: no response, or a 200
        // answer without a usable XML document. A timeout gives base + 2, and any other status is
        // added to the base, so 404 becomes base + 404.
        int32_t code = SetUserInfoBase + 1;
        if (package.kind == TUplinkQlpPackage::TimeOut) {
            code = SetUserInfoBase + 2;
        } else if (package.kind == TUplinkQlpPackage::Receive && package.response) {
            if (package.response->code != 200) {
                code = SetUserInfoBase + package.response->code;
            } else if (const auto document = package.response->GetXmlDocument(); document && document->FirstChildElement()) {
                // The values come from the answer and not from the copy, so the user ends up with
                // what the service returned. The new version is stored and the cache written on
                // the way.
                ApplyUserInfo(ChildElement(ChildElement(document.get(), L"results"), L"userinfo"), true);
                code = 0;
            }
        }
        Complete(completion, code);
    });
}

// Sends the same body as SendSetUserInfo, but by HTTP to a configured address. A missing address,
// a failed request setup, a failed send and an unusable answer each reach the completion as a
// non-zero code.
void CUserManagerImpl::UpdatePersonalInfoOverWeb(const CUser& values, const AsyncCompletion& completion) {
    CConfigurationManager* configuration = m_owner->GetConfigurationManager();
    const std::wstring url = configuration && configuration->HasSet()
                                 ? configuration->GetSet().httpApplications.At(CHttpApplicationsConfiguration::SetPersonalInfo)
                                 : std::wstring();
    // The session credential goes only to an https address.
    if (url.empty() || url.compare(0, 8, L"https://") != 0) {
        Complete(completion, WebUserInfoNoUrl);
        return;
    }
    auto request = m_owner->GetAccountManager()->GetWebRequestFactory().CreateRequest(
        m_owner->Guard([this, completion](zqprotocol::web::THttpResponseResult& result) {
            int32_t code = WebFailureCode(WebUserInfoBase, result);
            if (code == 0) {
                const CXmlElement* root = result.document ? result.document->FirstChildElement() : nullptr;
                if (root && root->GetValue() == L"results") {
                    // The sections are looked up directly below results here, without an element
                    // in between. The cache file is not rewritten on this path.
                    ApplyUserInfo(root, false);
                } else {
                    code = WebUserInfoBase + 1;
                }
            }
            Complete(completion, code);
        }),
        zqprotocol::web::HttpExpectXml);
    if (!request) {
        Complete(completion, WebUserInfoBase + 1);
        return;
    }
    request->SetBodyText(PersonalDiffBody(*user, values), L"text/xml");
    request->AddHeader(L"Cookie", L"ssic=" + m_owner->GetLoginManager()->GetSessionCredential());
    if (!request->Send(url, 1)) Complete(completion, WebUserInfoBase + 1);
}

// Sends the parts whose pointers are not null; a null part is left out of the body. The edited
// copy is shared with the response handler, which keeps it alive until the answer comes and
// assigns it to the user only on status 200.
void CUserManagerImpl::SetPresence(const TBasicPresence* basic, const std::vector<TPcGame>* games,
                                   const TPcMusic* music, const AsyncCompletion& completion) {
    auto copy = std::make_shared<CUserPresence>(user->m_presence);
    const uint8_t edition = m_owner->GetContext().GetGlobalConfiguration().clientEdition;
    std::wstring body;
    CXmlTextWriter writer(body);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"presence");
    if (basic) {
        copy->SetBasicValue(basic->value);
        copy->SetDescription(basic->description);
        writer.WriteStartElement(L"basic");
        writer.WriteAttributeString(L"value", std::to_wstring(basic->value));
        if (!basic->description.empty()) writer.WriteAttributeString(L"desc", basic->description);
        writer.WriteEndElement();
    }
    uint8_t extraBits = 0;
    // Games are sent by client edition 2 and music by edition 3. In other editions the arguments
    // are ignored and set no change bit.
    if (edition == 2 && games) {
        copy->m_games.clear();
        writer.WriteStartElement(L"extendeds-v2");
        writer.WriteStartElement(L"extended");
        writer.WriteAttributeString(L"type", L"PCGame");
        // An empty list is different from a null one: it still sends the PCGame element, without
        // content, and clears the games in the copy.
        if (!games->empty()) {
            writer.WriteStartElement(L"i");
            writer.WriteStartElement(L"gs");
            for (const TPcGame& game : *games) {
                // One game is a single text with six fields separated by semicolons. Id "7", texts
                // "a" and "b", values 1 and 2 and mode 2 give "7;a;1;2;p;b".
                writer.WriteElementString(L"g", game.gameId + L";" + game.text1 + L";" + std::to_wstring(game.value1) +
                                                    L";" + std::to_wstring(game.value2) + L";" +
                                                    GameModeLetter(game.mode) + L";" + game.text2);
                copy->m_games.push_back(game);
            }
            writer.WriteEndElement();
            writer.WriteEndElement();
        }
        writer.WriteEndElement();
        writer.WriteEndElement();
        extraBits |= UserInfoPcGame;
    }
    if (edition == 3 && music) {
        if (!copy->m_music) copy->m_music = std::make_shared<TPcMusic>();
        copy->m_music->d = music->d;
        copy->m_music->p = music->p;
        writer.WriteStartElement(L"extendeds-v2");
        writer.WriteStartElement(L"extended");
        writer.WriteAttributeString(L"type", L"PCMusic");
        writer.WriteStartElement(L"i");
        writer.WriteAttributeString(L"d", music->d);
        writer.WriteAttributeString(L"p", music->p);
        writer.WriteEndElement();
        writer.WriteEndElement();
        writer.WriteEndElement();
        extraBits |= UserInfoPcMusic;
    }
    writer.WriteEndElement();
    writer.WriteEndElement();

    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    auto request = sap.CreateRequest(L"S");
    request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(L"SetPresenceV4"));
    request->body = body;
    sap.SendRequest(request, [this, copy, extraBits, completion](const TUplinkQlpPackage& package) {
        int32_t code = SetPresenceBase + 1;
        if (package.kind == TUplinkQlpPackage::TimeOut) {
            code = SetPresenceBase + 2;
        } else if (package.kind == TUplinkQlpPackage::Receive && package.response) {
            code = package.response->code == 200 ? 0 : SetPresenceBase + package.response->code;
        }
        // The order counts: the presence is stored first, so both the completion and the listeners
        // find the new state. The presence bit is raised after each success, even if the value is
        // the same as before.
        if (code == 0) user->m_presence = *copy;
        Complete(completion, code);
        if (code == 0) RaiseChanged(UserInfoPresence | extraBits, true);
    });
}

// Local change only: nothing is sent to the service, and the notification isn't logged. Games and
// music stay as they are.
void CUserManagerImpl::SetOfflinePresence() {
    user->m_presence.SetBasicValue(0);
    user->m_presence.m_description.clear();
    RaiseChanged(UserInfoPresence, false);
}

// Takes over the user's own entry from presence data: p holds profile attributes, pr the presence.
// Absent attributes change nothing. All bits are collected first, so several changes lead to one
// notification; the cache file isn't written here.
void CUserManagerImpl::ApplyOwnPresence(const CXmlElement* entry) {
    if (!entry) return;
    uint8_t bits = 0;
    CUser& u = *user;
    if (const CXmlElement* p = ChildElement(entry, L"p")) {
        if (const wchar_t* nickname = p->Attribute(L"n")) {
            if (u.SetNickname(nickname)) bits |= UserInfoNickname;
        }
        int32_t crc = 0;
        // The order of the conditions matters: the checksum is set only if the attribute exists
        // and parses, and the bit only if SetPortraitCrc reports a change.
        if (const wchar_t* text = p->Attribute(L"p"); text && ParseInt(text, crc) && u.SetPortraitCrc(crc)) {
            bits |= UserInfoPortrait;
        }
        if (const wchar_t* impresa = p->Attribute(L"i")) {
            if (impresa != u.m_impresa) {
                u.m_impresa = impresa;
                bits |= UserInfoImpresa;
            }
            // As in ApplyPersonal, receiving the text counts as use: it moves to the front of the
            // recent list even when it is unchanged.
            RememberImpresa(impresa);
        }
    }
    if (const CXmlElement* pr = ChildElement(entry, L"pr")) {
        int32_t value = 0;
        // Raised only on a real change of the quantised value.
        if (const wchar_t* text = pr->Attribute(L"b");
            text && ParseInt(text, value) && value != u.m_presence.GetBasicValue() && u.m_presence.SetBasicValue(value)) {
            bits |= UserInfoPresence;
        }
        if (const wchar_t* description = pr->Attribute(L"d")) {
            if (u.m_presence.SetDescription(description)) bits |= UserInfoPresence;
        }
    }
    if (bits) RaiseChanged(bits, false);
}

}  // namespace zqbiz
