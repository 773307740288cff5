// The registration part of CSapManager: the two-step REGISTER, the keep-alive and the heartbeat.
#include <openssl/evp.h>

#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/sap/SapManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/crypto/RandomBytes.h"
#include "zqlib/sys/crypto/RsaCrypto.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {

const wchar_t* const kLog = L"Sap";
// Added to the service's status: a 494 becomes 10032494. The two codes below stand for results
// without a usable answer.
constexpr int32_t kRegisterBase = 10032000;
constexpr int32_t kRegisterFailed = 10032001;
constexpr int32_t kRegisterTimeout = 10032002;
constexpr int64_t kHeartbeatIntervalUs = 11'000'000;
// Checked at each 11-second tick, so the heartbeat goes out at the first tick after 30 quiet
// seconds, roughly 30 to 41 seconds after the last send.
constexpr auto kHeartbeatSilence = std::chrono::seconds(30);
constexpr int64_t kKeepAliveRetrySeconds = 30;
constexpr uint32_t kWeatherFlag = 1u << 24;  // the host wants weather reports

// Hashes the UTF-8 text itself, not the bytes that a hex string stands for, so the same key in
// another letter case gives another hash. A failed digest returns an empty string, which cannot
// equal a pin that is set.
std::wstring Sha256Hex(const std::wstring& text) {
    const std::string bytes = zqsys::WideToUtf8(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
    return zqsys::BytesToHex(std::string(reinterpret_cast<char*>(digest), size), 1);
}

// The modulus must be 128 bytes with its top bit set, the exponent odd, 3 to 2^32-1.
bool UsableKey(const std::string& modulus, const std::string& exponent) {
    if (modulus.size() != 128 || (static_cast<unsigned char>(modulus[0]) & 0x80) == 0) return false;
    // Leading zero bytes are skipped before the size check. The bytes 00 01 00 01 leave three, and
    // value runs 1, 256, 65537, which is odd and accepted. An exponent that is empty or all zeros
    // is refused.
    size_t first = exponent.find_first_not_of('\0');
    if (first == std::string::npos || exponent.size() - first > 4) return false;
    uint64_t value = 0;
    for (size_t i = first; i < exponent.size(); ++i) value = (value << 8) | static_cast<unsigned char>(exponent[i]);
    return value >= 3 && (value & 1) == 1;
}

}  // namespace

// Does not look at the registered flag, because the REGISTER exchange has to run before that flag
// is set. Without a connection the handler gets the failure before this method returns.
void CSapManager::SendOnConnection(const Request& request, const Handler& handler) {
    m_impl->lastSendTime = QlpNow();
    const auto userAgent = GetUserAgent();
    if (!userAgent || !userAgent->GetConnection()) {
        TUplinkQlpPackage package;
        package.kind = TUplinkQlpPackage::Failed;
        package.request = request;
        if (handler) handler(package);
        return;
    }
    userAgent->GetConnection()->SendRequest(request, m_owner->Guard(handler));
}

// Before the user's data has been loaded, the URI and the identity can be empty. The deployment's
// domain and the login account then stand in, so that a first REGISTER still has an address.
void CSapManager::RegisterAddress(std::wstring& uri, std::wstring& from) const {
    uri = UserUri();
    if (uri.empty()) {
        uri = GetDeploymentSettings().domain;
        zqsys::TrimString(uri, L" \t");
    }
    from = UserIdentity();
    if (from.empty()) {
        const AccountRecord& account = m_owner->GetLoginManager()->GetAccount();
        // With idType 2 the account is named by its mobile number, otherwise by its id.
        from = account.idType == 2 ? account.mobile : account.id;
    }
}

void CSapManager::Register(const AsyncCompletion& completion) {
    // Raises the generation, so answers to an earlier REGISTER become stale, and clears the old
    // completion. The new completion and the generation captured below must therefore come after
    // it.
    StopRegistration();
    m_impl->adaptCompletion = completion;
    m_impl->registering = true;
    const uint64_t generation = m_impl->generation;
    std::wstring uri, from;
    RegisterAddress(uri, from);
    auto request = CreateRequestEx(L"R", uri, from);
    // These numbers identify the registration dialog: the authorised REGISTER, the keep-alives and
    // Unregister reuse the Call-ID and count the CSeq up from here.
    m_impl->registrationCallId = request->GetCallIdHeader() ? request->GetCallIdHeader()->number : 0;
    m_impl->registrationCSeq = request->GetCSeqHeader() ? request->GetCSeqHeader()->number : 1;
    const std::string nonce = zqsys::RandomBytes(4);
    // A short result means the random source failed; the registration ends rather than send a
    // weaker nonce.
    if (nonce.size() != 4) {
        FinishRegistration(kRegisterFailed, {}, {});
        return;
    }
    // Four bytes give eight hex digits.
    m_impl->cnonce = zqsys::BytesToHex(nonce, 0);
    request->AddHeader(new CQlpHeader(L"CN", m_impl->cnonce));
    const CGlobalConfiguration& global = m_owner->GetContext().GetGlobalConfiguration();
    request->AddHeader(new CQlpHeader(L"CL", L"type=\"" + global.GetPresenceDevice() + L"\",version=\"" +
                                                 global.GetProtocolClientVersion() + L"\""));
    SendOnConnection(request, [this, generation](const TUplinkQlpPackage& p) { OnFirstAnswer(p, generation); });
}

// Keep-alive timers are not removed here: they fire once, see the raised generation and return.
// The heartbeat repeats, so it must be removed by its id. A waiting completion is dropped
// uncalled, so code that owes an answer calls FinishRegistration first. The registered flag stays
// as it is.
void CSapManager::StopRegistration() {
    ++m_impl->generation;
    if (m_impl->heartbeatTimer != 0) m_owner->GetAccountManager()->GetTimers().RemoveTimer(m_impl->heartbeatTimer);
    m_impl->heartbeatTimer = 0;
    m_impl->keepAliveRetried = false;
    m_impl->registering = false;
    m_impl->adaptCompletion.clear();
}

void CSapManager::FinishRegistration(int32_t code, const std::wstring& text1, const std::wstring& text2) {
    AsyncCompletion completion;
    // The swap empties the member before the call, so the completion cannot run twice, and one
    // that starts a new registration can store its own without losing it.
    completion.swap(m_impl->adaptCompletion);
    m_impl->registering = false;
    if (code != 0) zqsys::LogBizErrorCode(kLog, L"registration failed", code);
    if (!completion) return;
    CAsyncResult result;
    result.code = code;
    result.reason = text1;
    result.detail = text2;
    completion(result);
}

// A 401 leads to the second REGISTER; every other result, a 200 without a challenge included, is
// final and goes to OnRegisterAnswer.
void CSapManager::OnFirstAnswer(const TUplinkQlpPackage& package, uint64_t generation) {
    if (generation != m_impl->generation) return UndoRegistration(package, generation);
    if (package.kind == TUplinkQlpPackage::Receive && package.response && package.response->code == 401) {
        const auto challenge = package.response->GetWWWAuthenticateHeader();
        const std::wstring response =
            challenge ? BuildAuthResponse(challenge->nonce, challenge->key) : std::wstring();
        // A 401 without a challenge header ends here too, because its response is left empty.
        if (response.empty()) {
            FinishRegistration(kRegisterFailed, {}, {});
            return;
        }
        std::wstring uri, from;
        RegisterAddress(uri, from);
        // Same Call-ID, next CSeq: after a first REGISTER with 1 this one carries 2. The raised
        // number stays in the member, so the first keep-alive goes on with 3.
        auto request = CreateDialogRequestEx(L"R", uri, from, m_impl->registrationCallId, ++m_impl->registrationCSeq);
        request->AddHeader(new CQlpAuthorizationHeader(L"Digest", L"SHA1-sess-v4", response));
        request->body = BuildRegisterBody();
        // The second answer has a different handler, so a further 401 ends as 10032401 instead of
        // starting another round.
        SendOnConnection(request, [this, generation](const TUplinkQlpPackage& p) { OnRegisterAnswer(p, generation); });
        return;
    }
    OnRegisterAnswer(package, generation);
}

std::wstring CSapManager::BuildAuthResponse(const std::wstring& nonce, const std::wstring& keyHex) {
    const std::wstring& password = m_owner->GetLoginManager()->GetAccount().password;
    if (password.empty() || nonce.empty() || keyHex.empty()) return {};
    const std::string key = zqsys::HexToBytes(keyHex);
    // The key holds the 128-byte modulus followed by the exponent. 131 bytes leave 3 for the
    // exponent, while 128 or fewer leave none and are refused.
    if (key.size() <= 128) return {};
    const std::string modulus = key.substr(0, 128);
    const std::string exponent = key.substr(128);
    if (!UsableKey(modulus, exponent)) {
        zqsys::LogBizError3(kLog, L"registration key refused", L"");
        return {};
    }
    std::wstring pin = GetDeploymentSettings().registrationKeyPin;
    zqsys::ToLower(pin);
    // The pin is compared with the hash of the hex text exactly as the service sent it. An empty
    // pin turns this check off.
    if (!pin.empty() && Sha256Hex(keyHex) != pin) {
        zqsys::LogBizError3(kLog, L"registration key does not match its pin", L"");
        return {};
    }
    // The account's password field is read as hex digits; the decoded bytes go into the response,
    // not the text.
    const std::string digest = zqsys::HexToBytes(password);
    if (digest.empty()) return {};
    if (m_impl->sessionKey.empty()) m_impl->sessionKey = zqsys::RandomBytes(32);
    // A key of the wrong length is thrown away, so the next registration makes a new one instead
    // of keeping it for the agent's lifetime.
    if (m_impl->sessionKey.size() != 32) {
        m_impl->sessionKey.clear();
        return {};
    }
    zqsys::crypto::CRsaCrypto rsa;
    rsa.SetRemoteKey(modulus, exponent, 1);
    // The order is fixed: the nonce as UTF-8 text, the decoded digest, then the 32-byte session
    // key. The service needs that key because it encrypts the returned credentials with it.
    const std::string cipher = rsa.Encrypt(zqsys::WideToUtf8(nonce) + digest + m_impl->sessionKey);
    return cipher.empty() ? std::wstring() : zqsys::BytesToHex(cipher, 0);
}

std::wstring CSapManager::BuildRegisterBody() const {
    const CGlobalConfiguration& global = m_owner->GetContext().GetGlobalConfiguration();
    const CUser& user = *m_owner->GetUserManager()->GetUser();
    CConfigurationManager& config = m_owner->GetAccountManager()->GetConfigurationManager();
    // The domains form one list separated by semicolons: "a" with the extras "b" and "c" becomes
    // "a;b;c".
    std::wstring domains = global.GetSsiDomains();
    for (const std::wstring& extra : m_owner->GetAccountManager()->GetSsiManager().GetImpl()->extraDomains) {
        domains += L";" + extra;
    }
    std::wstring body;
    // The writer fills body through a reference, so each WriteStartElement needs its
    // WriteEndElement before body is returned.
    zqsys::xml::CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"device");
    writer.WriteAttributeString(L"accept-language", global.appSettings.DefaultLanguage);
    writer.WriteAttributeString(L"machine-code", global.clientKey.empty() ? GetDeploymentSettings().defaultMachineCode
                                                                          : global.clientKey);
    writer.WriteEndElement();
    writer.WriteStartElement(L"caps");
    writer.WriteAttributeString(L"value", L"5FF");
    writer.WriteEndElement();
    writer.WriteStartElement(L"events");
    writer.WriteAttributeString(L"value", L"7F");
    writer.WriteEndElement();
    writer.WriteStartElement(L"user-info");
    writer.WriteAttributeString(L"mobile-no", user.GetMobileNo());
    writer.WriteAttributeString(L"user-id", user.GetUserId());
    writer.WriteStartElement(L"personal");
    writer.WriteAttributeString(L"version", user.GetVersion());
    writer.WriteAttributeString(L"attributes", L"v4default");
    writer.WriteEndElement();
    writer.WriteStartElement(L"custom-config");
    // Version "0" tells the service that the client holds no configuration yet.
    writer.WriteAttributeString(L"version", config.HasSet() ? config.GetSet().user.GetVersion() : L"0");
    writer.WriteEndElement();
    writer.WriteStartElement(L"contact-list");
    // The version of the list the client holds (from its cache or an earlier registration): the service
    // resends the list only when its own version differs.
    writer.WriteAttributeString(L"version",
                                m_owner->GetAccountManager()->GetContactManager().GetCollection().GetVersion());
    writer.WriteAttributeString(L"buddy-attributes", L"v4default");
    writer.WriteEndElement();
    // Closes user-info, whose children are personal, custom-config and contact-list.
    writer.WriteEndElement();
    writer.WriteStartElement(L"credentials");
    writer.WriteAttributeString(L"domains", domains);
    writer.WriteEndElement();
    writer.WriteStartElement(L"presence");
    writer.WriteStartElement(L"basic");
    // The presence asked for here is the one OnRegisterAnswer sets on the local user after a 200.
    writer.WriteAttributeString(L"value", zqsys::IntToString(m_owner->GetLoginManager()->GetAccount().presence));
    writer.WriteAttributeString(L"desc", L"");
    writer.WriteEndElement();
    writer.WriteStartElement(L"extendeds");
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    return body;
}

namespace {

// An empty body and one that does not parse both give null, so callers treat a malformed answer
// like one without results and no exception leaves the answer handler.
std::shared_ptr<zqsys::xml::CXmlDocument> BodyDocument(const CQlpResponse& response) {
    if (auto document = response.GetXmlDocument()) return document;
    if (response.body.empty()) return nullptr;
    auto document = std::make_shared<zqsys::xml::CXmlDocument>();
    try {
        document->Parse(response.body);
    } catch (...) {
        return nullptr;
    }
    return document;
}

// Accepts a null node, so lookups can be chained without a check at each level: a missing document
// gives missing results, which give a missing child. Nodes of that name that are not elements are
// passed over.
zqsys::xml::CXmlElement* Child(const zqsys::xml::CXmlNode* node, const wchar_t* name) {
    if (node == nullptr) return nullptr;
    for (zqsys::xml::CXmlNode* child = node->FirstChild(name); child; child = child->NextSibling(name)) {
        if (auto* element = child->ToElement()) return element;
    }
    return nullptr;
}

}  // namespace

// Ends the exchange. Failures leave through FinishRegistration with a code; a 200 sets the
// registered state, applies the results and starts the timers.
void CSapManager::OnRegisterAnswer(const TUplinkQlpPackage& package, uint64_t generation) {
    if (generation != m_impl->generation) return UndoRegistration(package, generation);
    if (package.kind == TUplinkQlpPackage::TimeOut) return FinishRegistration(kRegisterTimeout, {}, {});
    if (package.kind != TUplinkQlpPackage::Receive || !package.response) {
        return FinishRegistration(kRegisterFailed, {}, {});
    }
    const CQlpResponse& answer = *package.response;
    const auto document = BodyDocument(answer);
    const auto* results = Child(document.get(), L"results");
    // This status can bring a text and a link for the user, which reach the completion as reason
    // and detail. Both stay empty when the reason element is missing.
    if (answer.code == 494) {
        std::wstring text, referUrl;
        if (const auto* reason = Child(results, L"reason")) {
            reason->QueryAttribute(L"text", text);
            reason->QueryAttribute(L"refer-url", referUrl);
        }
        return FinishRegistration(kRegisterBase + 494, text, referUrl);
    }
    if (answer.code != 200) return FinishRegistration(kRegisterBase + answer.code, {}, {});

    // Set before the results are applied and the weather is queried, because SendRequest refuses
    // to send while the flag is clear.
    m_impl->registered = true;
    // A 200 without a readable body still counts as registered; the local data then stays as it
    // was.
    if (results != nullptr) {
        CAccountManager& manager = *m_owner->GetAccountManager();
        manager.GetConfigurationManager().ApplyUserInfoResults(results);
        const auto* userInfo = Child(results, L"user-info");
        if (userInfo) manager.GetUserManager().ApplyUserInfo(userInfo, true);
        manager.GetContactManager().ApplyRegisteredContactList(results);
        manager.GetCapabilityManager().ReadUserInfo(userInfo);
        // The service accepted the presence sent in the REGISTER body, so the local user takes the
        // same value before the change is announced.
        manager.GetUserManager().GetUser()->m_presence.SetBasicValue(
            m_owner->GetLoginManager()->GetAccount().presence);
        manager.GetUserManager().OnUserInfoChanged(0x1);
        m_owner->GetLoginManager()->ParseCredentials(Child(results, L"credentials"), true);
    }
    StartKeepAlive(answer);
    if ((m_owner->GetContext().GetGlobalConfiguration().featureFlags & kWeatherFlag) != 0) {
        m_owner->GetAccountManager()->GetWeatherReportManager().QueryWeather();
    }
    // Called once the local data is up to date and the keep-alive is armed. The completion may
    // itself call StopRegistration, Register or Unregister, so the state has to be checked again
    // afterwards.
    FinishRegistration(0, {}, {});
    if (generation != m_impl->generation || !m_impl->registered) return;  // the completion ended it
    // Added after the check because a repeating timer started for an ended registration would
    // overwrite the id of a newer one, and that timer could no longer be removed.
    m_impl->heartbeatTimer = m_owner->GetAccountManager()->GetTimers().AddTimer(
        m_owner->Guard([this] { Heartbeat(); }), kHeartbeatIntervalUs, true);
}

// Without an Expires header, or with one of 0 or less, no keep-alive is armed and the heartbeat
// alone runs.
void CSapManager::StartKeepAlive(const CQlpResponse& answer) {
    const auto expires = answer.GetExpiresHeader();
    if (!expires) return;
    m_impl->keepAliveInterval = expires->seconds;
    if (m_impl->keepAliveInterval <= 0) return;
    // Renewing after two thirds of the lifetime leaves a third for a late answer or the retry: 300
    // seconds give 200.
    m_impl->keepAliveInterval = 2 * m_impl->keepAliveInterval / 3;
    ArmKeepAlive(m_impl->keepAliveInterval);
}

// Arms a single shot; each good answer arms the next. The generation is captured now, so a shot
// that outlives its registration does nothing.
void CSapManager::ArmKeepAlive(int32_t seconds) {
    const uint64_t generation = m_impl->generation;
    m_owner->GetAccountManager()->GetTimers().AddTimer(
        m_owner->Guard([this, generation] { KeepAlive(generation); }), int64_t{seconds} * 1'000'000, false);
}

void CSapManager::KeepAlive(uint64_t generation) {
    if (generation != m_impl->generation || !m_impl->registered) return;
    std::wstring uri, from;
    RegisterAddress(uri, from);
    // The refresh is a REGISTER in the same dialog with the next CSeq, not a new registration.
    auto request = CreateDialogRequestEx(L"R", uri, from, m_impl->registrationCallId, ++m_impl->registrationCSeq);
    request->AddHeader(new CQlpEventHeader(L"KeepAlive"));
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"credentials");
    writer.WriteAttributeString(L"domains", m_owner->GetContext().GetGlobalConfiguration().GetSsiDomains());
    writer.WriteEndElement();
    writer.WriteEndElement();
    request->body = body;
    SendRequest(request, [this, generation](const TUplinkQlpPackage& p) { OnKeepAliveAnswer(p, generation); });
}

// A 200 renews the credentials and arms the next keep-alive. Anything else leads to the one retry
// or to giving up the connection.
void CSapManager::OnKeepAliveAnswer(const TUplinkQlpPackage& package, uint64_t generation) {
    if (generation != m_impl->generation || !m_impl->registered) return;
    if (package.kind == TUplinkQlpPackage::Receive && package.response && package.response->code == 200) {
        m_impl->keepAliveRetried = false;
        const auto document = BodyDocument(*package.response);
        if (const auto* results = Child(document.get(), L"results")) {
            m_owner->GetLoginManager()->ParseCredentials(Child(results, L"credentials"), true);
        }
        const auto expires = package.response->GetExpiresHeader();
        // An answer without a usable Expires keeps the previous interval.
        if (expires && expires->seconds > 0) m_impl->keepAliveInterval = 2 * expires->seconds / 3;
        ArmKeepAlive(m_impl->keepAliveInterval);
        return;
    }
    // Only a missing answer is worth a retry; a received status other than 200 is a refusal and
    // ends the connection at once.
    const bool retryable = package.kind != TUplinkQlpPackage::Receive;
    if (retryable && !m_impl->keepAliveRetried) {
        // The first time-out sends another keep-alive 30 seconds later, and a second in a row
        // gives the connection up. A 200 in between clears the flag, so each later keep-alive has
        // its own retry.
        m_impl->keepAliveRetried = true;
        ArmKeepAlive(static_cast<int32_t>(kKeepAliveRetrySeconds));
        return;
    }
    zqsys::LogBizError3(kLog, L"keep-alive failed; connection given up", L"");
    OnConnectionLost();
}

void CSapManager::Heartbeat() {
    // Any request or response sent moves lastSendTime on, so a busy connection gets no heartbeats.
    if (QlpNow() - m_impl->lastSendTime < kHeartbeatSilence) return;
    Request request;
    // All heartbeats share one dialog: the first takes its Call-ID from a new request, later ones
    // raise the CSeq. A Call-ID of 0 means that no dialog exists yet.
    if (m_impl->heartbeatCallId != 0) {
        request = CreateDialogRequest(L"O", m_impl->heartbeatCallId, ++m_impl->heartbeatCSeq);
    } else {
        request = CreateRequest(L"O");
        m_impl->heartbeatCallId = request->GetCallIdHeader() ? request->GetCallIdHeader()->number : 0;
        m_impl->heartbeatCSeq = request->GetCSeqHeader() ? request->GetCSeqHeader()->number : 1;
    }
    request->AddHeader(new CQlpEventHeader(L"SouthAfrica2010"));
    // No handler, because the heartbeat only has to put traffic on the connection; its answer is
    // not awaited.
    SendRequest(request, {});
    m_impl->lastSendTime = QlpNow();
}

// Timers, pending answers and the registered flag are cleared before the connection closes, so
// code reached from the Disconnect already sees an unregistered agent. OnConnectionClosed comes
// last, when its listeners find the final state. A waiting completion is not called here;
// OnNetworkLost answers it beforehand.
void CSapManager::OnConnectionLost() {
    StopRegistration();
    m_impl->registered = false;
    if (const auto userAgent = GetUserAgent()) {
        if (userAgent->GetConnection()) userAgent->GetConnection()->Disconnect();
    }
    OnConnectionClosed(-1);
}

}  // namespace zqbiz
