// The settings store (see Settings.h).
#include "QuilloPAx/biz/Settings/Settings.h"

#include <atlimage.h>

#include <climits>

#include <zqlib/ZqConfig.h>

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/PersonalSetting/FieldNumber.h"
#include "QuilloPAx/UI/PortraitController.h"

using boost::property_tree::wptree;

namespace {

constexpr wchar_t kProfileSection[] = L"Settings";
constexpr wchar_t kProfileKey[] = L"FileTransferPath";
constexpr int32_t kSensitiveWords = 20012406;
// Travels as the context of the ZqSetPersonalInfo request and is tested again in its callback,
// which is how the callback learns that the contact permission was changed.
constexpr intptr_t kPermissionChangedFlag = 128;
// Pointers to members, so that filling in defaults and comparing choices run over the same set of
// fields. A permission left out here would be neither defaulted nor saved.
constexpr int32_t _ZqGlobalPermission::* kPermissionFields[] = {
    &_ZqGlobalPermission::buddy, &_ZqGlobalPermission::birthday, &_ZqGlobalPermission::business,
    &_ZqGlobalPermission::phone, &_ZqGlobalPermission::email,    &_ZqGlobalPermission::ivr,
    &_ZqGlobalPermission::contact};

// A static inside the function is built on first use, so a maker can be registered during start-up
// whatever the order of other static objects.
Settings::WindowMaker& Maker() {
    static Settings::WindowMaker maker;
    return maker;
}

// Constructing a wstring from a null pointer is undefined, so a null text from the core becomes an
// empty string.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

void ErrorBox(const wchar_t* text, bool owned) {
    ShowErrorMsgBox(owned ? Util::GetVisibleMainWindow() : nullptr, text, L"");
}

// A strict decimal integer within [low, high]; anything else (a missing key included) is logged and leaves out
// alone.
bool ReadInt(const wptree& tree, const wchar_t* key, int low, int high, long& out) {
    const auto value = tree.get_optional<std::wstring>(wptree::path_type(key, L'.'));
    int parsed = 0;
    // With the year's limits, "1990" is accepted, while "32768" exceeds SHRT_MAX (32767) and is
    // refused, so the caller keeps the old value.
    if (value && ParseFieldNumber(*value, parsed) && parsed >= low && parsed <= high) {
        out = parsed;
        return true;
    }
    ZQLOG_MESSAGE(L"settings key %ls is missing or not a number in range", key);
    return false;
}

void Put(wptree& tree, const wchar_t* key, const std::wstring& value) {
    tree.put(wptree::path_type(key, L'.'), value);
}
// Numbers are stored as decimal text, the form ReadInt parses back.
void Put(wptree& tree, const wchar_t* key, long long value) { Put(tree, key, std::to_wstring(value)); }

// The score of the level after the user's: the first item of level + 1, else the first item, else 0.
int32_t NextLevelScore(int32_t level) {
    // For level 5 the item with level 6 is wanted. At the highest configured level no such item
    // exists and the first item's score stays. The list is freed on every path that received one.
    _ZqScoreConfig* config = ZqQueryScoreConfig(Util::CoreCurrentAgent());
    int32_t score = 0;
    if (config && config->count > 0 && config->items) {
        score = config->items[0].score;
        for (int32_t n = 0; n < config->count; ++n)
            if (config->items[n].level == level + 1) {
                score = config->items[n].score;
                break;
            }
    }
    if (config) ZqFreeScoreConfig(config);
    return score;
}

// Runs a fill of the open window and puts its Apply state back as it was.
template <class Fill>
void KeepingApply(settings_window* window, Fill fill) {
    if (!window) return;
    // Disabled Apply is read elsewhere as "no unsaved edits". If a fill left the button enabled,
    // the next change of user info would refresh the displays only and skip the editable fields.
    const bool disabled = window->apply_disabled();
    fill(*window);
    window->set_apply_disabled(disabled);
}

}  // namespace

// Kind 1 gives 600, kind 2 gives 100 and any other kind 400. KindOfPresence is the reverse for
// these values; any other presence becomes kind 0 and would be saved as 400.
int32_t PresenceOfKind(int32_t kind) { return kind == 1 ? 600 : kind == 2 ? 100 : 400; }
int32_t KindOfPresence(int32_t presence) { return presence == 100 ? 2 : presence == 600 ? 1 : 0; }

Settings::Settings() = default;
Settings::~Settings() = default;

// Deletes a window object the store lets go of, unless a modal loop of its own still runs: it goes after that.
static void Dispose(std::unique_ptr<settings_window> window) {
    // When the window reports that it deletes itself, ownership is given up here without deleting;
    // otherwise the unique_ptr deletes it as this function returns.
    if (window && window->deletes_itself()) (void)window.release();
}

// Must be called before the first ShowPage, which without a maker only logs and returns.
void Settings::SetWindowMaker(WindowMaker maker) { Maker() = std::move(maker); }

void ShowSettingsPage(int page) { Settings::Instance().ShowPage(page); }

// Opens the window for a logged-in user and fills it before showing it. An already open window is
// only brought to the front, and the page asked for is then not applied.
void Settings::ShowPage(int page) {
    if (!Util::CoreLoggedIn()) {
        ErrorBox(L"需要先登录", true);
        Reset(0, boost::any());
        return;
    }
    if (m_window) {
        m_window->bring_to_front();
        return;
    }
    if (!Maker()) {
        ZQLOG_MESSAGE(L"no settings window is registered");
        return;
    }
    // The window-destroyed and logout messages both end in Reset, so closing the window and
    // logging out clear the same state.
    m_resetConnection = MsgMgr::Connect(
        WINDOW_DESTROY_MSG, [this](unsigned long id, boost::any value) { Reset(id, value); }, -1);
    m_logoutConnection =
        MsgMgr::Connect(LOGOUT_MSG, [this](unsigned long id, boost::any value) { Reset(id, value); }, -1);
    m_userInfoConnection = MsgMgr::Connect(
        USER_INFO_CHANGED_MSG, [this](unsigned long id, boost::any value) { OnUserInfoChanged(id, value); }, -1);

    const std::wstring portraits = Util::GetUserDataFolder() + L"/MyPortraits";
    m_window = Maker()();
    // create returns 0 on success; a window that fails is dropped so that the next call tries
    // again instead of raising a broken one.
    if (!m_window || m_window->create(page, portraits) != 0) {
        ZQLOG_MESSAGE(L"the settings window could not be built");
        m_window.reset();
        return;
    }
    CPortraitInfo current;
    CPortraitController::Instance().ConnectMyPortrait(
        &current, [this](const CPortraitInfo* info) { OnPortraitChanged(info); }, m_portraitConnection);
    // The portrait, presences and user info are loaded by direct calls to the handlers that later
    // serve changes, so opening and updating share one path.
    OnPortraitChanged(&current);
    RefreshCustomPresences();
    OnUserInfoChanged(USER_INFO_CHANGED_MSG, boost::any());
    KeepingApply(m_window.get(), [](settings_window& w) { w.set_file_folder(GetFileTransferPath()); });
    if (m_window) m_window->show();
}

void Settings::ReleaseWindow(settings_window* window) {
    // The pointer is compared first, so a call from a window the store no longer holds does
    // nothing. Moving it out leaves m_window null before the object can be deleted.
    if (window && window == m_window.get()) Dispose(std::move(m_window));
}

// Drops the window and all the state read for the user. It can be entered again while
// destroy_window runs; m_window is already empty then, so the inner call does not destroy the
// window twice.
void Settings::Reset(unsigned long, boost::any) {
    m_userInfoConnection.disconnect();
    m_portraitConnection.disconnect();
    // The window's end notice finds the store without a window; the object goes once the frame is destroyed.
    if (std::unique_ptr<settings_window> closing = std::move(m_window)) {
        closing->destroy_window();
        Dispose(std::move(closing));
    }
    // Clearing a property tree removes its children but not the root's own value, hence the second
    // call.
    m_tree.clear();
    m_tree.data().clear();
    m_permissions = _ZqGlobalPermission{};
    m_presencesRead = false;
}

// Reads the user's data again into m_tree and m_permissions, then refreshes the window if one is
// open. When the core gives no personal info, the tree keeps its earlier values and the
// permissions are still read.
void Settings::OnUserInfoChanged(unsigned long, boost::any) {
    const int32_t agent = Util::CoreCurrentAgent();
    if (_ZqPersonalInfo* info = ZqQueryPersonalInfo(agent)) {
        LoadPersonalInfo(*info, m_tree);
        ZqFreePersonalInfo(info);
    } else {
        ZQLOG_MESSAGE(L"ZqQueryPersonalInfo returned NULL");
    }
    ZqQueryGlobalPermission(agent, &m_permissions);
    _ZqGlobalPermission defaults{};
    ZqQueryDefaultGlobalPermission(agent, &defaults);
    // A negative value counts as not set: -1 with a default of 1 becomes 1, and with a default of
    // -1 becomes 0, so the listed fields end up non-negative.
    for (const auto field : kPermissionFields)
        if (m_permissions.*field < 0) m_permissions.*field = defaults.*field < 0 ? 0 : defaults.*field;
    // Unsaved edits (Apply enabled) survive a refill: only the read-only displays follow the core then.
    if (m_window) RefreshWindow(!m_window->apply_disabled());
}

// A full fill rewrites the editable fields and must run only when no edits are pending; the
// displays-only form leaves permissions and away settings as they are in the window.
void Settings::RefreshWindow(bool displaysOnly) {
    KeepingApply(m_window.get(), [this, displaysOnly](settings_window& w) {
        w.set_filled(false);
        if (displaysOnly) {
            w.load_basic_displays(m_tree);
        } else {
            w.load_basic_tab(m_tree);
            w.load_permissions(m_permissions);
            // The away settings are not kept in the store: they are queried for each full fill and
            // freed once the window has loaded them. Without them the rest of the fill still
            // counts.
            if (_ZqAwayStatusConfig* away = ZqQueryAwaystautsConfig(Util::CoreCurrentAgent())) {
                w.load_away_settings(*away);
                ZqFreeAwaystautsConfig(away);
            } else {
                ZQLOG_MESSAGE(L"ZqQueryAwaystautsConfig return NULL!");
            }
        }
        w.set_filled(true);
    });
}

void Settings::OnPortraitChanged(const CPortraitInfo* info) {
    KeepingApply(m_window.get(), [this, info](settings_window& w) {
        // An unusable portrait leaves the one shown before in place.
        if (!info || !info->Usable()) return;
        m_portrait = info->image;
        w.set_portrait(m_portrait);
    });
}

// Works on the single instance through self. Without an open window nothing is queried and
// m_presencesRead keeps its value.
void Settings::RefreshCustomPresences() {
    Settings& self = Instance();
    KeepingApply(self.m_window.get(), [&self](settings_window& w) {
        std::vector<CustomPresenceItem> items;
        _ZqCustomPresenceConfig* list = ZqQueryCustomPresenceConfig(Util::CoreCurrentAgent());
        // Remembers whether the list really came from the core. UpdateAwayConfig uses this to
        // avoid replacing the stored list with an empty one after a failed query.
        self.m_presencesRead = list != nullptr;
        if (list) {
            // The item pointer is tested before each access, so a count without an array adds
            // nothing. The texts are copied into the items before the list is freed.
            for (int32_t n = 0; list->items && n < list->count; ++n)
                items.push_back({KindOfPresence(list->items[n].value), Text(list->items[n].desc)});
            ZqFreeCustomPresenceConfig(list);
        }
        w.fill_states(items);
    });
}

// Copies the core's record into the tree under the dotted keys that the window and
// SavePersonalInfo read. put replaces a value already at its path, so loading again makes no
// duplicates.
void Settings::LoadPersonalInfo(const _ZqPersonalInfo& info, wptree& tree) {
    Put(tree, L"User.Uid", Text(info.userId));
    Put(tree, L"User.Sid", Text(info.sid));
    Put(tree, L"User.Uri", Text(info.uri));
    Put(tree, L"User.Mobile", Text(info.mobileNo));
    Put(tree, L"User.Nickname", Text(info.nickname));
    Put(tree, L"User.Impresa", Text(info.impresa));
    Put(tree, L"User.vip_level", info.serviceType);
    Put(tree, L"Basic.Name", Text(info.name));
    Put(tree, L"Basic.Gender", info.gender);
    Put(tree, L"Basic.Blood", info.bloodType);
    Put(tree, L"Basic.Birthdate.year", info.birthYear);
    Put(tree, L"Basic.Birthdate.month", info.birthMonth);
    Put(tree, L"Basic.Birthdate.day", info.birthDay);
    Put(tree, L"Basic.IsBirthdayValid", std::wstring(info.birthdayValid ? L"true" : L"false"));
    Put(tree, L"Basic.UserRegion.nation", Text(info.userRegion1));
    Put(tree, L"Basic.UserRegion.province", Text(info.userRegion2));
    Put(tree, L"Basic.UserRegion.city", Text(info.userRegion3));
    Put(tree, L"Basic.CarrierRegion.nation", Text(info.carrierRegion1));
    Put(tree, L"Basic.CarrierRegion.province", Text(info.carrierRegion2));
    Put(tree, L"Basic.CarrierRegion.city", Text(info.carrierRegion3));
    Put(tree, L"Extend.Company", Text(info.company));
    Put(tree, L"Extend.Website", Text(info.companyWebsite));
    Put(tree, L"Extend.JobTitle", Text(info.jobTitle));
    Put(tree, L"Extend.WorkEmail", Text(info.workEmail));
    Put(tree, L"Extend.WorkPhone", Text(info.workPhone));
    Put(tree, L"Score.score_value", info.score);
    Put(tree, L"Score.exp_value", info.levelScore);
    Put(tree, L"Score.exp_level", info.level);
    // Not part of the personal info: it is looked up in the score table from the user's level.
    Put(tree, L"Score.level_score", NextLevelScore(info.level));
    Put(tree, L"save_divo_message", info.saveDivoMsg ? 1 : 0);
}

// Reads the whole window first and then sends up to three separate requests. True means that the
// requests were accepted; the server's answers come later in the callbacks. A failure in the
// personal info stops the other two, but a failed portrait does not stop the away settings.
bool Settings::Save() {
    if (!m_window) return false;
    const wptree tree = m_window->read_basic_tab();
    const _ZqGlobalPermission choices = m_window->read_permissions(m_permissions);
    const std::wstring portrait = m_window->new_portrait_path();
    const std::vector<CustomPresenceItem> states = m_window->read_states();
    const AwayStatusSettings away = m_window->read_away_settings();
    // A list edited by the user is meant to be stored even if the original could not be read.
    if (m_window->states_changed()) m_presencesRead = true;
    SetFileTransferPath(m_window->file_folder());
    if (!SavePersonalInfo(tree, choices)) return false;
    const bool portraitSent = UpdatePortrait(portrait);
    const bool awaySent = UpdateAwayConfig(states, away);
    return portraitSent && awaySent;
}

// Sends only what differs from the core's present data. Bit 1 of the mask stands for personal
// fields and bit 2 for permissions, so a new nickname together with a changed phone permission
// gives 1 | 2 = 3.
bool Settings::SavePersonalInfo(const wptree& tree, const _ZqGlobalPermission& choices) {
    const int32_t agent = Util::CoreCurrentAgent();
    _ZqPersonalInfo* queried = ZqQueryPersonalInfo(agent);
    if (!queried) {
        ZQLOG_MESSAGE(L"ZqQueryPersonalInfo returned NULL");
        ErrorBox(L"更新用户资料失败!", true);
        return false;
    }
    _ZqPersonalInfoUpdate update{};
    // This copies the pointers, not the strings behind them. The queried record must therefore
    // stay allocated until ZqSetPersonalInfo has returned, and every early return has to free it.
    update.info = *queried;
    _ZqPersonalInfo& info = update.info;
    int32_t mask = 0;
    intptr_t flags = 0;

    // The present value is the default, so a missing key counts as unchanged. The local string
    // must live until the request is made, because info points into it.
    const std::wstring nickname = tree.get(wptree::path_type(L"User.Nickname", L'.'), Text(info.nickname));
    if (nickname != Text(info.nickname)) {
        info.nickname = nickname.c_str();
        mask |= 1;
    }
    const std::wstring impresa = tree.get(wptree::path_type(L"User.Impresa", L'.'), Text(info.impresa));
    if (impresa != Text(info.impresa)) {
        info.impresa = impresa.c_str();
        mask |= 1;
    }
    long value = 0;
    // ReadInt leaves value alone when it fails, and the && keeps the comparison from using a
    // number left over from another field.
    if (ReadInt(tree, L"Basic.Birthdate.year", SHRT_MIN, SHRT_MAX, value) && value != info.birthYear) {
        info.birthYear = static_cast<int16_t>(value);
        mask |= 1;
    }
    // A changed month or day decides whether the birthday counts as given.
    for (auto [key, field] : {std::pair{L"Basic.Birthdate.month", &info.birthMonth},
                              std::pair{L"Basic.Birthdate.day", &info.birthDay}})
        if (ReadInt(tree, key, SHRT_MIN, SHRT_MAX, value) && value != *field) {
            *field = static_cast<int16_t>(static_cast<int8_t>(value));
            // Month is handled before day, so when both changed the day's value decides: month 5
            // with day 0 leaves the birthday marked as not given. If neither changed, the flag
            // stays as queried.
            info.birthdayValid = value != 0;
            mask |= 1;
        }
    for (auto [key, field] : {std::pair{L"Basic.Blood", &info.bloodType}, std::pair{L"Basic.Gender", &info.gender}})
        if (ReadInt(tree, key, INT32_MIN, INT32_MAX, value) && value != *field) {
            *field = static_cast<int32_t>(value);
            mask |= 1;
        }

    // Compared against a fresh copy rather than m_permissions, so the mask reflects what the core
    // holds at the time of saving.
    _ZqGlobalPermission current{};
    if (ZqQueryGlobalPermission(agent, &current) != 0) {
        ZqFreePersonalInfo(queried);
        ErrorBox(L"更新用户资料失败!", true);
        return false;
    }
    // Starts from the current permissions, so fields outside kPermissionFields go back unchanged.
    update.permission = current;
    for (const auto field : kPermissionFields)
        if (choices.*field != current.*field) {
            update.permission.*field = choices.*field;
            mask |= 2;
            // Only the contact permission sets the flag; changes to the other permissions reach
            // the core without the later notification.
            if (field == &_ZqGlobalPermission::contact) flags = kPermissionChangedFlag;
        }
    update.flags = mask;
    update.smsOnlineHours = 0;

    const int32_t result = ZqSetPersonalInfo(_ZqAsyncArgs{agent, flags, 0}, update, &OnUpdatePersonalInfoCallback);
    // Freed only after the call, since update.info still pointed into the record.
    ZqFreePersonalInfo(queried);
    if (result == 0) return true;
    ErrorBox(result == kSensitiveWords ? L"您输入的内容有敏感词!" : L"更新用户资料失败!", true);
    return false;
}

// Answers both the personal-info and the portrait request. On failure Apply is enabled again so
// that the user can retry.
void Settings::OnUpdatePersonalInfoCallback(_ZqAsyncArgs args) {
    if (args.result != 0) {
        ErrorBox(args.result == kSensitiveWords ? L"您输入的内容有敏感词!" : L"服务器拒绝了您的请求!", false);
        Instance().EnableApply();
        return;
    }
    // Portrait requests carry context 0, so only a saved contact permission gets here. The login
    // test keeps the notice from going out after a logout.
    if (args.context & kPermissionChangedFlag) {
        ZQLOG_MESSAGE(L"PERSONAL_INFO_PERMISSION_CHANGED");
        if (Util::CoreLoggedIn()) MsgMgr::Notify(PERSONAL_INFO_PERMISSION_CHANGED, boost::any(), false);
    }
}

void Settings::EnableApply() {
    // The answer may come after the window was closed, hence the test.
    if (m_window) m_window->set_apply_disabled(false);
}

bool Settings::UpdatePortrait(const std::wstring& path) {
    // No new portrait chosen counts as success, so Save is not reported as failed for it.
    if (path.empty()) return true;
    Util::CByteBuffer bytes;
    bool sent = bytes.LoadFile(path);
    // A file that cannot be read skips the request and ends in the same error box as a refused
    // one.
    if (sent)
        sent = ZqUpdatePortrait(_ZqAsyncArgs{Util::CoreCurrentAgent(), 0, 0}, static_cast<int32_t>(bytes.Length()),
                                bytes.Data(), &OnUpdatePersonalInfoCallback) == 0;
    if (!sent) ErrorBox(L"更新头像失败", true);
    return sent;
}

bool Settings::UpdateAwayConfig(const std::vector<CustomPresenceItem>& items, const AwayStatusSettings& settings) {
    _ZqAwayStatusConfig away{};
    away.awayOnScreenSaver = settings.awayOnScreenSaver;
    away.busyOnFullScreen = settings.busyOnFullScreen;
    away.messageToSms = settings.messageToSms;
    away.autoReplyEnabled = settings.autoReplyEnabled;
    away.autoReplyIndex = settings.autoReplyIndex;
    // These are borrowed pointers into settings, which the caller must keep unchanged until the
    // request call returns.
    for (size_t n = 0; n < 5; ++n) away.autoReplies[n] = settings.autoReplies[n].c_str();
    away.awayOnIdle = settings.awayOnIdle;
    away.awayOnIdleMinutes = settings.awayOnIdleMinutes;
    std::vector<_ZqMyPresence> presences;
    // The text pointers refer to the strings in items, not to the vector being built, so its
    // growth does not invalidate them.
    for (const CustomPresenceItem& item : items) presences.push_back({PresenceOfKind(item.kind), item.text.c_str()});
    // The service's list is replaced only when it was read or the user changed it.
    const int32_t mask = m_presencesRead ? 5 : 1;
    const int32_t result = ZqUpdateCustomConfig(_ZqAsyncArgs{Util::CoreCurrentAgent(), 0, 0}, mask, 0, nullptr,
                                                nullptr, nullptr, away, static_cast<int32_t>(presences.size()),
                                                presences.data(), &OnUpdateAwayConfigCallback);
    if (result == 0) return true;
    ErrorBox(L"更新离开设置失败!", true);
    return false;
}

// Success needs no action; after a refusal the user gets Apply back to try again.
void Settings::OnUpdateAwayConfigCallback(_ZqAsyncArgs args) {
    if (args.result == 0) return;
    ErrorBox(L"更新离开设置失败", true);
    Instance().EnableApply();
}

// The default folder is worked out on each call and not written to the profile, so it follows the
// service number of the current user.
std::wstring Settings::GetFileTransferPath() {
    std::wstring folder = CConfigManager::GetCurUserConfig().GetString(kProfileSection, kProfileKey, L"");
    if (folder.empty()) {
        folder = Util::GetMyDocumentsFolder() + L"/AxQuilloFiles";
        // The service number names a sub-folder only when it is one plain path component.
        const std::wstring number = Util::CoreServiceId(Util::CoreCurrentAgent());
        // Number 12345 gives "/AxQuilloFiles/12345" under the documents folder; a number that
        // fails the test leaves the folder without a sub-folder.
        if (Util::IsSafePathId(number)) folder += L"/" + number;
    }
    // Runs for a chosen folder as well as the default one, so a folder deleted in the meantime is
    // created again on the next call.
    Util::CreateDirectoryRecursive(folder);
    return folder;
}

void Settings::SetFileTransferPath(const std::wstring& path) {
    CConfigManager::GetCurUserConfig().SetString(kProfileSection, kProfileKey, path, true);
}
