// The fake core's exports of the user's own profile, permissions, portrait upload and configuration.
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/FakeZqExports.h"

#include <algorithm>

using quillo::test::FakeZqCore;

using quillo::test::fakezq::Called;
using quillo::test::fakezq::Copy;
using quillo::test::fakezq::HandOut;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::Quoted;
using quillo::test::fakezq::TakeBack;
using quillo::test::fakezq::Text;
using quillo::test::fakezq::Waiting;

extern "C" {

// Answers profile, permission and configuration calls from the fields of the current FakeZqCore,
// which a test fills and reads. Exports log their call first, so a refused call leaves its line
// too, and those that take an agent then check it with Known. A query that returns a pointer
// builds a heap structure and passes it through HandOut; its Free partner asks TakeBack before
// deleting and must release exactly what the query allocated. Asynchronous updates record a copy
// of the request on the core and leave the answer and the completion to Waiting.
_ZqPersonalInfo* ZqQueryPersonalInfo(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryPersonalInfo(" + Num(agent) + L")");
    if (!Known(core, agent) || !core->personal) return nullptr;
    const FakeZqCore::Personal& base = *core->personal;
    const FakeZqCore::PersonalDetails& p = core->personalDetails;
    auto* r = new _ZqPersonalInfo{};
    r->userId = Copy(p.userId);
    r->sid = Copy(base.sid);
    r->uri = Copy(p.uri);
    r->mobileNo = Copy(base.mobileNo);
    r->nickname = Copy(base.nickname);
    r->impresa = Copy(base.impresa);
    r->serviceType = p.serviceType;
    r->carrier = base.carrier;
    r->carrierStatus = base.carrierStatus;
    // The name has a field of its own on the core, apart from the base profile and the details, so
    // a test fills three places for a full answer.
    r->name = Copy(core->personalName);
    r->gender = p.gender;
    r->bloodType = p.bloodType;
    r->birthYear = p.birthYear;
    r->birthMonth = p.birthMonth;
    r->birthDay = p.birthDay;
    r->birthdayValid = p.birthdayValid;
    r->userRegion1 = Copy(p.userRegion1);
    r->userRegion2 = Copy(p.userRegion2);
    r->userRegion3 = Copy(p.userRegion3);
    r->carrierRegion1 = Copy(p.carrierRegion1);
    r->carrierRegion2 = Copy(p.carrierRegion2);
    r->carrierRegion3 = Copy(p.carrierRegion3);
    r->company = Copy(p.company);
    r->companyWebsite = Copy(p.companyWebsite);
    r->jobTitle = Copy(p.jobTitle);
    r->workEmail = Copy(p.workEmail);
    r->workPhone = Copy(p.workPhone);
    r->score = p.score;
    r->level = base.level;
    r->levelScore = p.levelScore;
    r->hasPwdQuestion = p.hasPwdQuestion;
    r->saveDivoMsg = p.saveDivoMsg;
    return HandOut(core, r);
}

void ZqFreePersonalInfo(_ZqPersonalInfo* info) {
    FakeZqCore* core = Called(L"ZqFreePersonalInfo");
    // A pointer that TakeBack turns down is left alone: neither its texts nor the structure are
    // touched.
    if (!TakeBack(core, info)) return;
    // These 18 texts match the Copy calls of ZqQueryPersonalInfo one for one. A text added there
    // must be added here as well, or it leaks.
    for (const wchar_t* text :
         {info->userId, info->sid, info->uri, info->mobileNo, info->nickname, info->impresa, info->name,
          info->userRegion1, info->userRegion2, info->userRegion3, info->carrierRegion1, info->carrierRegion2,
          info->carrierRegion3, info->company, info->companyWebsite, info->jobTitle, info->workEmail,
          info->workPhone})
        delete[] text;
    delete info;
}

int32_t ZqSetPersonalInfo(_ZqAsyncArgs args, _ZqPersonalInfoUpdate update, ZqAsyncCompletion completion) {
    const _ZqPersonalInfo& i = update.info;
    const _ZqGlobalPermission& g = update.permission;
    FakeZqCore* core = Called(L"ZqSetPersonalInfo(" + Num(args.agent) + L", " + Num(args.context) + L", mask " +
                              Num(update.flags) + L")");
    if (!Known(core, args.agent)) return -2;
    // The fields below are kept whatever the mask says, so a test can look at the values the mask
    // leaves out too. The profile that ZqQueryPersonalInfo reads does not change here.
    FakeZqCore::PersonalUpdate kept;
    kept.context = args.context;
    kept.mask = update.flags;
    kept.smsOnlineHours = update.smsOnlineHours;
    kept.permission = g;
    kept.nickname = Text(i.nickname);
    kept.impresa = Text(i.impresa);
    kept.name = Text(i.name);
    kept.company = Text(i.company);
    kept.companyWebsite = Text(i.companyWebsite);
    kept.jobTitle = Text(i.jobTitle);
    kept.workEmail = Text(i.workEmail);
    kept.workPhone = Text(i.workPhone);
    kept.gender = i.gender;
    kept.bloodType = i.bloodType;
    kept.birthYear = i.birthYear;
    kept.birthMonth = i.birthMonth;
    kept.birthDay = i.birthDay;
    kept.birthdayValid = i.birthdayValid;
    kept.saveDivoMsg = i.saveDivoMsg;
    // Recorded before Waiting gives the answer, so the update is there for the test whatever that
    // answer is.
    core->personalUpdates.push_back(kept);
    return Waiting(core, L"ZqSetPersonalInfo", args, completion);
}

int32_t ZqUpdatePortrait(_ZqAsyncArgs args, int32_t size, const uint8_t* image, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqUpdatePortrait(" + Num(args.agent) + L", " + Num(size) + L")");
    if (!Known(core, args.agent)) return -2;
    // Refused before anything is recorded, so no empty image joins uploadedPortraits.
    if (image == nullptr || size <= 0) return -1;
    // Copies the bytes, so the caller's buffer need not outlive the call.
    core->uploadedPortraits.emplace_back(image, image + size);
    return Waiting(core, L"ZqUpdatePortrait", args, completion);
}

int32_t ZqQueryIsSaveHistoryMessage(int32_t agent, uint8_t* out) {
    FakeZqCore* core = Called(L"ZqQueryIsSaveHistoryMessage(" + Num(agent) + L")");
    if (!Known(core, agent)) return -2;
    // The agent is checked first: an unknown agent with a null out gets -2, not -5.
    if (!out) return -5;
    *out = core->saveHistory;
    return 0;
}

int32_t ZqUpdateLocalConfig(int32_t agent, int32_t flags, int32_t values) {
    FakeZqCore* core = Called(L"ZqUpdateLocalConfig(" + Num(agent) + L", " + Num(flags) + L", " + Num(values) + L")");
    if (!Known(core, agent)) return -2;
    // A non-zero scripted result returns before either flag is looked at, so a failed update
    // leaves both settings as they were.
    if (const int32_t result = core->Result("ZqUpdateLocalConfig")) return result;
    // Each flag picks one byte of values. With flags 6 and values 0x00010000, saveHistory becomes
    // 0 and showLatest 1; with flags 2 alone, showLatest keeps its value.
    if (flags & 2) core->saveHistory = static_cast<uint8_t>((values >> 8) & 0xFF);
    if (flags & 4) core->showLatest = static_cast<uint8_t>((values >> 16) & 0xFF);
    return 0;
}

int32_t ZqQueryDefaultGlobalPermission(int32_t agent, _ZqGlobalPermission* out) {
    FakeZqCore* core = Called(L"ZqQueryDefaultGlobalPermission(" + Num(agent) + L")");
    if (!Known(core, agent)) return -2;
    if (!out) return -5;
    *out = core->defaultPermission;
    return 0;
}

_ZqScoreConfig* ZqQueryScoreConfig(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryScoreConfig(" + Num(agent) + L")");
    // An unset configuration answers null, while one that is set but empty answers a structure
    // with count 0.
    if (!Known(core, agent) || !core->scoreConfig) return nullptr;
    // Holds one slot more than the list, so even an empty list allocates an element. The slot is
    // not filled and count leaves it out: two levels allocate three slots and report 2.
    auto* items = new _ZqNavLevelConfig[core->scoreConfig->size() + 1];
    for (size_t n = 0; n < core->scoreConfig->size(); ++n)
        items[n] = {(*core->scoreConfig)[n].first, (*core->scoreConfig)[n].second};
    return HandOut(core, new _ZqScoreConfig{static_cast<int32_t>(core->scoreConfig->size()), items});
}

void ZqFreeScoreConfig(_ZqScoreConfig* config) {
    FakeZqCore* core = Called(L"ZqFreeScoreConfig");
    if (!TakeBack(core, config)) return;
    // The array goes first, since its pointer is read from the structure deleted next.
    delete[] config->items;
    delete config;
}

_ZqCustomPresenceConfig* ZqQueryCustomPresenceConfig(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryCustomPresenceConfig(" + Num(agent) + L")");
    if (!Known(core, agent) || !core->customPresences) return nullptr;
    const auto& list = *core->customPresences;
    // Allocates a spare slot as in ZqQueryScoreConfig; its desc gets no Copy.
    auto* items = new _ZqMyPresence[list.size() + 1];
    for (size_t n = 0; n < list.size(); ++n) items[n] = {list[n].first, Copy(list[n].second)};
    return HandOut(core, new _ZqCustomPresenceConfig{static_cast<int32_t>(list.size()), items});
}

void ZqFreeCustomPresenceConfig(_ZqCustomPresenceConfig* config) {
    FakeZqCore* core = Called(L"ZqFreeCustomPresenceConfig");
    if (!TakeBack(core, config)) return;
    // Runs to count and not to the allocated size, because the spare slot holds no text from Copy.
    // The count must therefore still be the one the query set.
    for (int32_t n = 0; n < config->count; ++n) delete[] config->items[n].desc;
    delete[] config->items;
    delete config;
}

_ZqImpresaListConfig* ZqQueryImpresaListConfig(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryImpresaListConfig(" + Num(agent) + L")");
    if (!Known(core, agent) || !core->moodPhrases) return nullptr;
    const auto& list = *core->moodPhrases;
    // The spare slot's pointer is never set, so readers and ZqFreeImpresaListConfig must stop at
    // count.
    auto* items = new const wchar_t*[list.size() + 1];
    for (size_t n = 0; n < list.size(); ++n) items[n] = Copy(list[n]);
    return HandOut(core, new _ZqImpresaListConfig{static_cast<int32_t>(list.size()), items});
}

void ZqFreeImpresaListConfig(_ZqImpresaListConfig* config) {
    FakeZqCore* core = Called(L"ZqFreeImpresaListConfig");
    if (!TakeBack(core, config)) return;
    for (int32_t n = 0; n < config->count; ++n) delete[] config->items[n];
    delete[] config->items;
    delete config;
}

_ZqAwayStatusConfig* ZqQueryAwaystautsConfig(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryAwaystautsConfig(" + Num(agent) + L")");
    if (!Known(core, agent) || !core->awayConfig) return nullptr;
    const FakeZqCore::AwayConfig& a = *core->awayConfig;
    // Zeroed at the start, so reply slots that are not filled below stay null and the Free
    // function can delete every slot, null ones included.
    auto* r = new _ZqAwayStatusConfig{};
    r->awayOnScreenSaver = a.awayOnScreenSaver;
    r->busyOnFullScreen = a.busyOnFullScreen;
    r->messageToSms = a.messageToSms;
    r->autoReplyEnabled = a.autoReplyEnabled;
    r->autoReplyIndex = a.autoReplyIndex;
    // Copies at most five replies: a list of seven loses its last two, and a list of two leaves
    // three slots null.
    for (size_t n = 0; n < 5 && n < a.autoReplies.size(); ++n) r->autoReplies[n] = Copy(a.autoReplies[n]);
    r->awayOnIdle = a.awayOnIdle;
    r->awayOnIdleMinutes = a.awayOnIdleMinutes;
    return HandOut(core, r);
}

void ZqFreeAwaystautsConfig(_ZqAwayStatusConfig* config) {
    FakeZqCore* core = Called(L"ZqFreeAwaystautsConfig");
    if (!TakeBack(core, config)) return;
    for (const wchar_t* text : config->autoReplies) delete[] text;
    delete config;
}

int32_t ZqUpdateCustomConfig(_ZqAsyncArgs args, int32_t flags, int32_t useProfileRegion, const wchar_t* region1,
                             const wchar_t* region2, const wchar_t* region3, _ZqAwayStatusConfig away,
                             int32_t presenceCount, const _ZqMyPresence* presences, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqUpdateCustomConfig(" + Num(args.agent) + L", " + Num(flags) + L", " +
                              Num(presenceCount) + L")");
    if (!Known(core, args.agent)) return -2;
    FakeZqCore::CustomConfigUpdate kept;
    kept.mask = flags;
    kept.useProfileRegion = useProfileRegion;
    // Keeps only whether a region text was passed at all, not the texts themselves.
    kept.regionTexts = region1 || region2 || region3;
    kept.away.awayOnScreenSaver = away.awayOnScreenSaver;
    kept.away.busyOnFullScreen = away.busyOnFullScreen;
    kept.away.messageToSms = away.messageToSms;
    kept.away.autoReplyEnabled = away.autoReplyEnabled;
    kept.away.autoReplyIndex = away.autoReplyIndex;
    // Each slot adds one element, so an index in the kept list is the slot's index in the
    // structure.
    for (const wchar_t* text : away.autoReplies) kept.away.autoReplies.push_back(Text(text));
    kept.away.awayOnIdle = away.awayOnIdle;
    kept.away.awayOnIdleMinutes = away.awayOnIdleMinutes;
    // Tells a null array from one with no entries, as both leave the kept presences empty.
    kept.presenceArray = presences != nullptr;
    for (int32_t n = 0; presences && n < presenceCount; ++n)
        kept.presences.emplace_back(presences[n].value, Text(presences[n].desc));
    // Only the request is recorded; awayConfig and customPresences, which the queries read, stay
    // as the test set them.
    core->customConfigUpdates.push_back(kept);
    return Waiting(core, L"ZqUpdateCustomConfig", args, completion);
}

int32_t ZqQuerySmsPresence(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQuerySmsPresence(" + Num(agent) + L")");
    // An unknown agent answers 0, the same as a stored 0.
    return Known(core, agent) ? core->smsOnlineHours : 0;
}

int32_t ZqUpdateHttpProxy(int32_t type, const wchar_t* address, const wchar_t* user, const wchar_t* password) {
    // The password is left out of the line; after a success a test finds it in httpProxy.
    FakeZqCore* core = Called(L"ZqUpdateHttpProxy(" + Num(type) + L", " + Quoted(address) + L", " + Quoted(user) + L")");
    // No agent is passed here, so a current core is all that is needed.
    if (!core) return -2;
    const int32_t result = core->Result("ZqUpdateHttpProxy");
    // The stored proxy is replaced as a whole, and only on 0; after a failure ZqQueryHttpProxy
    // still answers the earlier one.
    if (result == 0) core->httpProxy = FakeZqCore::HttpProxy{type, Text(address), Text(user), Text(password)};
    return result;
}

_ZqHttpProxy* ZqQueryHttpProxy() {
    FakeZqCore* core = Called(L"ZqQueryHttpProxy");
    if (!core || !core->httpProxy) return nullptr;
    const FakeZqCore::HttpProxy& p = *core->httpProxy;
    return HandOut(core, new _ZqHttpProxy{p.type, Copy(p.address), Copy(p.user), Copy(p.password)});
}

void ZqFreeHttpProxy(_ZqHttpProxy* proxy) {
    FakeZqCore* core = Called(L"ZqFreeHttpProxy");
    if (!TakeBack(core, proxy)) return;
    delete[] proxy->address;
    delete[] proxy->user;
    delete[] proxy->password;
    delete proxy;
}

// The password is neither used nor logged, and the tested values are not stored.
int32_t ZqTestProxy(int32_t type, const wchar_t* address, const wchar_t* user, const wchar_t*) {
    FakeZqCore* core = Called(L"ZqTestProxy(" + Num(type) + L", " + Quoted(address) + L", " + Quoted(user) + L")");
    return core ? core->Result("ZqTestProxy") : -2;
}

void ZqStopTestProxy() { Called(L"ZqStopTestProxy"); }

int32_t ZqRegisterHandlers(ZqTestProxyHandler handler) {
    FakeZqCore* core = Called(L"ZqRegisterHandlers");
    // Answers 0 in this case as well, so the return value does not show whether a handler was
    // kept.
    if (!core || handler == nullptr) return 0;
    // A handler registered twice is kept once, so a test that walks proxyHandlers calls it once.
    if (std::find(core->proxyHandlers.begin(), core->proxyHandlers.end(), handler) == core->proxyHandlers.end())
        core->proxyHandlers.push_back(handler);
    return 0;
}

int32_t ZqRemoveFromAccountsPersistence(const wchar_t* key) {
    FakeZqCore* core = Called(L"ZqRemoveFromAccountsPersistence(" + Quoted(key) + L")");
    return core ? core->Result("ZqRemoveFromAccountsPersistence") : -2;
}

}  // extern "C"
