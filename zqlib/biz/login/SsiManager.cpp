/*
 * Signs on by posting a form to an https address and writes the XML answer into the user, the
 * credentials and the login record. Start keeps the completion and SendSignIn posts; OnAnswer then
 * sorts the outcome and either ends in Complete or leaves the completion waiting for a
 * verification code. The serial in lastRequest joins these steps: a new request, a cancel or an
 * abandon raises it, and an answer with an older serial is dropped.
 */
#include "zqlib/biz/login/SsiManager.h"

#include <cwctype>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/entity/OvtUri.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

template class biz_manager_base<CSsiManager, CSsiManagerImpl>;

using zqprotocol::web::THttpResponseResult;

namespace {

const wchar_t* const kLog = L"Ssi";

bool IsHttpsAddress(std::wstring address) {
    zqsys::ToLower(address);
    return address.size() > 8 && address.compare(0, 8, L"https://") == 0;
}

// A decimal text of 1 to 10 digits whose value fits in 32 bits.
bool ParseUserId(const std::wstring& text, uint32_t& value) {
    // Ten digits at most keep the 64-bit sum from overflowing before the range test: 4294967295
    // passes, 4294967296 fails. The output is written only on success.
    if (text.empty() || text.size() > 10) return false;
    uint64_t number = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        number = number * 10 + static_cast<uint64_t>(c - L'0');
    }
    if (number > 0xffffffffULL) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

// Hashes the id's four bytes, low byte first, followed by the raw bytes of the first digest; id
// 258 contributes 02 01 00 00. The result is empty when the id is not a 32-bit decimal number or
// the first stage decodes to no bytes.
std::wstring CSsiManager::SecondStageDigest(const std::wstring& userId, const std::wstring& firstStage) {
    uint32_t id = 0;
    if (userId.empty() || firstStage.empty() || !ParseUserId(userId, id)) return {};
    const std::string digest = zqsys::HexToBytes(firstStage);
    if (digest.empty()) return {};
    std::string input;
    for (int i = 0; i < 4; ++i) input.push_back(static_cast<char>((id >> (8 * i)) & 0xff));
    input += digest;
    return zqsys::BytesToHex(zqsys::Sha1(input), 1);
}

void CSsiManager::Start(const AsyncCompletion& completion, const AccountRecord& record) {
    // While signing in with an ssic already held, the step succeeds without a request, and an
    // older waiting completion is dropped uncalled.
    if (m_owner->GetLoginManager()->GetLoginState() == LoginStateSigningIn && !m_impl->ssic.empty()) {
        ++m_impl->lastRequest;  // an earlier exchange still running no longer reports
        m_impl->completion.clear();
        CAsyncResult result;
        result.code = 0;
        if (completion) completion(result);
        return;
    }
    m_impl->completion = completion;
    // Empty pid, pic and algorithm make this a first request, without verification fields.
    SendSignIn(L"", L"", record, L"");
}

std::wstring CSsiManager::BuildSignInForm(const std::wstring& pid, const std::wstring& pic,
                                          const AccountRecord& record, const std::wstring& algorithm) const {
    std::wstring domains = m_owner->GetContext().GetGlobalConfiguration().GetSsiDomains();
    for (const std::wstring& extra : m_impl->extraDomains) domains += L";" + extra;
    // Type 1 sends the id as "sid"; other types use "mobileno", whose value is the record's mobile
    // for type 2 and its id otherwise.
    const wchar_t* idName = record.idType == 1 ? L"sid" : L"mobileno";
    const std::wstring& idValue = record.idType == 2 ? record.mobile : record.id;
    using zqsys::UrlEncode;
    // The digest type follows the internal id: 1 while it is empty, 2 once it is set. ParseAnswer
    // sets that id and replaces the password together, so type and digest must keep changing as a
    // pair.
    std::wstring form = L"domains=" + UrlEncode(domains) + L"&" + idName + L"=" + UrlEncode(idValue) +
                        L"&v4digest-type=" + (record.internalId.empty() ? L"1" : L"2") +
                        L"&v4digest=" + UrlEncode(record.password);
    if (!algorithm.empty()) {
        form += L"&algorithm=" + UrlEncode(algorithm) + L"&pid=" + UrlEncode(pid) + L"&pic=" + UrlEncode(pic);
    }
    return form;
}

void CSsiManager::SendSignIn(const std::wstring& pid, const std::wstring& pic, const AccountRecord& record,
                             const std::wstring& algorithm) {
    // Raised before the checks below, so even a call that sends nothing makes earlier answers
    // stale.
    const uint64_t serial = ++m_impl->lastRequest;
    CConfigurationManager& config = m_owner->GetAccountManager()->GetConfigurationManager();
    const std::wstring address = config.HasSet() ? config.GetSet().servers.GetSsiAppSignInV2() : std::wstring();
    if (!IsHttpsAddress(address)) {
        zqsys::LogBizError3(kLog, L"sign-on address is not an https address; nothing sent", address);
        Complete(SsiResultUnusable);
        return;
    }
    auto request = m_owner->GetAccountManager()->GetWebRequestFactory().CreateRequest(
        m_owner->Guard([this, serial](THttpResponseResult& result) { OnAnswer(result, serial); }),
        zqprotocol::web::HttpExpectXml);
    if (!request) {
        Complete(SsiResultUnusable);
        return;
    }
    request->SetBodyText(BuildSignInForm(pid, pic, record, algorithm),
                         L"application/x-www-form-urlencoded; charset=utf-8");
    zqsys::LogBizInfo3(kLog, L"sign-on sent", address);
    if (!request->Send(address, 1)) Complete(SsiResultUnusable);
}

// Reports the last 420 or 421 status kept by OnAnswer, so the step ends as a failure. Without a
// waiting completion it does nothing, and a running request keeps its serial.
void CSsiManager::CancelVerification() {
    if (!m_impl->completion) return;
    ++m_impl->lastRequest;
    Complete(SsiResultBase + m_impl->lastStatus);
}

// Unlike CancelVerification, this ends the exchange without calling the completion.
void CSsiManager::Abandon() {
    ++m_impl->lastRequest;
    m_impl->completion.clear();
}

std::wstring CSsiManager::GetSsicCookie() const { return m_owner->GetLoginManager()->GetMainCredential(); }

void CSsiManager::OnAnswer(THttpResponseResult& result, uint64_t serial) {
    if (serial != m_impl->lastRequest) return;  // replaced or cancelled meanwhile
    int32_t code = SsiResultUnusable;
    switch (GetWebOutcome(result)) {
        case WebOutcomeAnswer:
            // Runs before ParseAnswer, so it still sees the user and the login record from before
            // this answer.
            OnAnswerSignal(result);
            code = ParseAnswer(result);
            break;
        case WebOutcomeTimeout: code = SsiResultTimeout; break;
        case WebOutcomeHttpError:
            if (result.status == 420 || result.status == 421) {
                m_impl->lastStatus = result.status;
                // A complete demand returns with the completion still held, to be called by a
                // later answer or a cancel. An incomplete one falls through and fails as
                // SsiResultBase plus the status.
                if (OnVerificationDemand(result)) return;  // the step waits for the code
            }
            code = SsiResultBase + result.status;
            break;
        default: code = SsiResultBase + result.status; break;
    }
    if (code != 0) zqsys::LogBizErrorCode(kLog, L"sign-on failed", code);
    Complete(code);
}

// Works on a copy of the login record that SetAccount stores only at the end, while changes to the
// user take effect at once. An early return therefore leaves the stored record as it was.
int32_t CSsiManager::ParseAnswer(const THttpResponseResult& result) {
    using zqsys::xml::CXmlElement;
    if (!result.document) return SsiResultUnusable;
    const CXmlElement* results = ChildElement(result.document.get(), L"results");
    const CXmlElement* userElement = results ? ChildElement(results, L"user") : nullptr;
    if (userElement == nullptr) return SsiResultUnusable;

    CLoginManager& login = *m_owner->GetLoginManager();
    AccountRecord record = login.GetAccount();
    CUser& user = *m_owner->GetUserManager()->GetUser();

    std::wstring uri;
    if (userElement->QueryAttribute(L"uri", uri) && uri != user.Uri().GetText()) {
        COvtUri parsed(uri);
        if (!parsed.Parse()) return SsiResultUnusable;
        user.SetUri(uri);
    }
    std::wstring mobile;
    if (userElement->QueryAttribute(L"mobile-no", mobile)) {
        user.SetMobileNo(mobile);
        record.mobile = mobile;
    }
    std::wstring userId;
    if (userElement->QueryAttribute(L"user-id", userId) && userId != user.GetUserId()) {
        uint32_t numeric = 0;
        if (!ParseUserId(userId, numeric)) return SsiResultUnusable;
        // Set before the navigation and configuration calls, so that they run with the new id in
        // place.
        user.SetUserId(userId);
        CConfigurationManager& config = m_owner->GetAccountManager()->GetConfigurationManager();
        config.SavePendingNavigation();
        if (config.HasSet()) {
            config.LoadUserNavigation();
            config.LoadUserConfig();
        }
        // Only a record without an internal id still holds the first-stage digest. Without this
        // test a second-stage digest would be hashed again.
        if (record.internalId.empty()) {
            record.internalId = userId;
            record.password = SecondStageDigest(userId, record.password);
        }
    }
    login.ParseCredentials(ChildElement(userElement, L"credentials"), false);
    // An answer without an ssic leaves the kernel credential as ParseCredentials left it.
    if (!result.ssic.empty()) login.SetKernelCredential(result.ssic);
    const std::wstring identity = user.GetIdentity();
    if (!identity.empty() && identity != record.id) record.id = identity;
    record.uri = user.Uri().GetText();
    login.SetAccount(record);
    return 0;
}

// True means that a demand was raised and the step must wait. Algorithm and type are required;
// text, tips and refer-url may be absent.
bool CSsiManager::OnVerificationDemand(const THttpResponseResult& result) {
    if (!result.document) return false;
    const auto* results = ChildElement(result.document.get(), L"results");
    const auto* verification = results ? ChildElement(results, L"verification") : nullptr;
    if (verification == nullptr) return false;
    TLoginWeakPasswordEventArgs args;
    if (!verification->QueryAttribute(L"algorithm", args.algorithm) ||
        !verification->QueryAttribute(L"type", args.type)) {
        return false;
    }
    verification->QueryAttribute(L"text", args.text);
    verification->QueryAttribute(L"tips", args.tips);
    verification->QueryAttribute(L"refer-url", args.referUrl);
    args.status420 = result.status == 420 ? 1 : 0;
    args.id = m_owner->GetAccountManager()->GetVerifyController().NextId();
    OnVerification(args);
    return true;
}

// The completion is moved out before it is called, so it runs once at most, and one that starts a
// new sign-on from inside the call does not have its new completion cleared.
void CSsiManager::Complete(int32_t code) {
    AsyncCompletion completion;
    completion.swap(m_impl->completion);
    if (!completion) return;
    CAsyncResult result;
    result.code = code;
    completion(result);
}

}  // namespace zqbiz
