/*
 * Runs a contact tree's hover card from request to display. ShowTip stores the item and starts a
 * delay, after which ShowTipNow makes it the shown item, builds the card if needed and fills it
 * from the contact and portrait controllers. Showing and hiding share one timer slot, so each new
 * request cancels the one still waiting. Create must come first, because without its sink no card
 * is built.
 */
#include "QuilloPAx/biz/BuddyManage/CContactTips.h"

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/SignalSlot.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/BuddyManage/BaseTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactTreeEvent.h"

namespace {

constexpr UINT kDefaultPortrait = 17005;

// The order of the list is the priority; the result is empty when every text is.
std::wstring FirstOf(std::initializer_list<const std::wstring*> texts) {
    for (const std::wstring* text : texts)
        if (!text->empty()) return *text;
    return {};
}

}  // namespace

TipContents MakeTipContents(const TContactInfo& contact, const CContactController& controller) {
    TipContents contents;
    const int32_t id = contact.GetId();
    contents.nickname = contact.GetNickname();
    contents.mobile = contact.mobileNo().empty() ? L"未公开" : contact.mobileNo();
    contents.serviceNumber = contact.serviceNo();
    contents.mood = controller.IsStranger(id) ? std::wstring() : contact.GetImpresa();
    int32_t code = CBaseController::kNoStatus;
    contents.status = controller.GetStatusText(contact, code);
    if (!contents.status.empty()) contents.status = L" [" + contents.status + L"]";
    // A mobile-only contact is named by its mobile number before its service number, and its
    // nickname is not tried.
    contents.name = controller.IsMobileOnlyContact(id)
                        ? FirstOf({&contact.localName(), &contact.mobileNo(), &contact.serviceNo()})
                        : FirstOf({&contact.localName(), &contents.nickname, &contact.serviceNo(), &contact.mobileNo()});
    contents.presenceIcon = CContactTips::PresenceIcon(code, controller.IsBlocked(contact));
    return contents;
}

// Timers hold a weak pointer to this shared cell; it dies with the controller, so a late callback
// finds nothing to call.
CContactTips::CContactTips() : m_self(std::make_shared<CContactTips*>(this)) {}

CContactTips::~CContactTips() { KillTimer(); }

void CContactTips::Create() {
    if (!m_sink) m_sink = std::make_unique<CContactTipsEvent>();
    m_sink->Attach(this);
}

// A failed creation leaves m_created false, so the next show tries again.
bool CContactTips::EnsureCard() {
    if (!m_created && m_sink)
        m_created = m_card.Create(L"", Util::GetInstallPath() + L"\\theme\\config\\BuddyInfoTipDlg.xml", m_sink.get(),
                                  m_sink.get());
    return m_created;
}

void CContactTips::Close() {
    KillTimer();
    m_shown.reset();
    m_pending.reset();
    m_portraitChanged.disconnect();
    if (m_sink) m_sink->Detach();
}

void CContactTips::SetPosition(int x, int y) {
    m_x = x;
    m_y = y;
}

void CContactTips::KillTimer() {
    if (m_timer) KillOneShotTimer(m_timer);
    m_timer = 0;
}

// m_timer is zeroed before the step runs, since the timer has fired and its id must not be killed
// later. The caller stores the returned id in m_timer.
unsigned CContactTips::Schedule(unsigned delay, void (CContactTips::*step)()) {
    std::weak_ptr<CContactTips*> self = m_self;
    return StartOneShotTimer(delay, [self, step] {
        if (const auto tips = self.lock()) {
            (*tips)->m_timer = 0;
            ((*tips)->*step)();
        }
    });
}

void CContactTips::ShowTip(const TreeItem& item) {
    m_pending = TreeItemRef(item);
    KillTimer();
    m_timer = Schedule(kShowDelayMs, &CContactTips::ShowTipNow);
}

// Also cancels a waiting show: a request 300 ms after ShowTip means the card does not come up.
void CContactTips::RequestHide() {
    KillTimer();
    if (!m_card.cursor_inside()) m_timer = Schedule(kHideDelayMs, &CContactTips::Hide);
}

// m_shown stays set, so GetShownItem still returns the item after the card is hidden.
void CContactTips::Hide() {
    if (HWND card = m_card.get_hwnd()) ShowWindow(card, SW_HIDE);
}

// Code 2048 gives index 7 and so PresenceIcon_07.png; an unlisted code keeps 14, and blocked
// overrides either with 12.
std::wstring CContactTips::PresenceIcon(int32_t code, bool blocked) {
    int index = 14;
    switch (code) {
    case 1: index = 5; break;
    case 8: index = 1; break;
    case 32: index = 3; break;
    case 256:
    case 2048: index = 7; break;
    case 1024: index = 9; break;
    case 4096: index = 11; break;
    default: break;
    }
    if (blocked) index = 12;
    wchar_t path[64];
    std::swprintf(path, 64, L"xresource\\PresenceIcon\\PresenceIcon_%02d.png", index);
    return path;
}

void CContactTips::ShowTipNow() {
    // Set before the portrait is connected, because OnPortraitChanged acts only for m_shown.
    m_shown = m_pending;
    if (!m_shown || !EnsureCard()) return;
    const auto contact = std::dynamic_pointer_cast<TContactInfo>(m_shown->contact);
    if (!contact) return;
    const CContactController& controller = CContactController::Instance();
    const int32_t id = contact->GetId();

    CPortraitInfo info;
    CPortraitController::Instance().ConnectContactPortrait(
        id, &info, [this](int changed, const CPortraitInfo* portrait) { OnPortraitChanged(changed, portrait); },
        m_portraitChanged);
    // m_portrait shares ownership of the image, so the bitmap handle given to the card stays valid
    // while it is shown.
    m_portrait = info.Usable() ? info.image : (GetImages() ? GetImages()->GetImage(kDefaultPortrait) : nullptr);
    m_card.set_portrait(m_portrait && !m_portrait->IsNull() ? static_cast<HBITMAP>(*m_portrait) : nullptr);

    const TipContents contents = MakeTipContents(*contact, controller);
    const std::wstring group = m_shown->group ? *m_shown->group->GetName() : std::wstring();
    m_card.set_details(contents.nickname, contents.mobile, contents.serviceNumber, group);
    m_card.set_mood(contents.mood);

    std::vector<HICON> levels;
    if (GetImages() && GetImages()->GetLevelIcons(contact->GetLevel(), levels) && !levels.empty())
        m_card.set_levels(levels);
    else
        m_card.set_level_text(L"暂无等级");

    m_card.set_header(contents.name, contents.presenceIcon, contents.status);
    m_card.move_to(m_x, m_y);
    m_card.show();
}

void CContactTips::OnPortraitChanged(int32_t contactId, const CPortraitInfo* info) {
    if (!m_shown || !m_shown->contact || m_shown->contact->GetId() != contactId || !info || !info->Usable()) return;
    m_portrait = info->image;
    m_card.set_portrait(static_cast<HBITMAP>(*m_portrait));
}
