// What the notice bar above a chat's output says: the user's own state, the contact's, the stranger warning, the
// block-list, mobile-friend and SMS notices, or each participant's state; and the input limit and counter.
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"

#include <zqlib/ZqLogon.h>

namespace Biz {
namespace {

// "…“离开”…" or, with a description of its own, "…“离开[description]”…".
std::wstring StateText(const std::wstring& before, const wchar_t* state, const std::wstring& description,
                       const std::wstring& after) {
    // A description equal to the state word isn't repeated. State “离开” with description “开会” gives
    // “离开[开会]”, with an empty one just “离开”.
    if (!description.empty() && description != state)
        return before + L"“" + state + L"[" + description + L"]”" + after;
    return before + L"“" + state + L"”" + after;
}

}  // namespace

// hint and quiet are in-out: an online contact leaves hint as it came, and an unknown value leaves
// both. A caller's text about the user's own state therefore survives when the contact is online.
void CChatDialogData::GetPresenceHint(int32_t presence, const std::wstring& description, const std::wstring& name,
                                      std::wstring& hint, int& quiet, int ownState) {
    switch (presence) {
    case kOffline:
        hint = name + L" 离线，无法及时回复";
        quiet = 0;
        break;
    case kAway:
        hint = StateText(name + L" ", L"离开", description, L"，可能无法及时回复");
        quiet = 0;
        break;
    case kBusy:
        hint = StateText(name + L" ", L"忙碌", description, L"，可能无法及时回复");
        quiet = 0;
        break;
    case kInvalid:
        hint = name + L"无效值.";
        quiet = 0;
        break;
    case kSmsOnly:
        hint = name + L" 不在线，您的消息将会以短信方式发送给他（她）";
        quiet = 0;
        break;
    case kOnline:
        // With ownState 1 the bar stays visible although the contact is online, because the hint
        // still holds the text about the user's own state.
        quiet = ownState == 0 ? 1 : 0;
        break;
    default:
        break;
    }
}

void CChatDialogData::UpDataTip() {
    _ZqMyPresence* own = ZqQueryPresence(Util::CoreCurrentAgent());
    // Without a presence record the bar, the input limit and the counter stay as they were.
    if (!own) return;
    const int32_t ownPresence = own->value;
    // Value and description are copied out because the record is freed on the next line.
    const std::wstring ownDescription = own->desc ? own->desc : L"";
    ZqFreePresence(own);
    ZQLOG_TRACE(L"zq_mainpresence_t = %d", ownPresence);
    two_person_chat_page* page = m_dialog->GetPage().get();

    std::vector<ParticipantNotice> items;
    bool show = false;
    if (IsMultiParty()) {
        bool allQuiet = true;
        for (const auto& participant : m_participants) {
            const int32_t id = participant->GetId();
            const bool stranger = CContactController::Instance().IsStranger(id);
            const std::wstring name = GetParticipantName(id);
            std::wstring hint;
            int quiet = 1;
            // The own state is passed as 0, so an online participant comes out quiet with an empty
            // hint.
            GetPresenceHint(participant->GetPresence(), m_presenceDesc, name, hint, quiet, 0);
            // One stranger or one participant who isn't quiet is enough to show the bar; an empty
            // list keeps it hidden.
            if (stranger || !quiet) allQuiet = false;
            items.push_back(ParticipantNotice{stranger, false, name, GetContactServiceNo(id), hint});
        }
        show = !allQuiet;
    } else {
        std::wstring tip;
        int quiet = 1, ownState = 0;
        switch (ownPresence) {
        case kOnline: break;
        case kAway:
            tip = StateText(L"您当前设置的状态为", L"离开", ownDescription, L"");
            quiet = 0, ownState = 1;
            break;
        case kBusy:
            tip = StateText(L"您当前设置的状态为", L"忙碌", ownDescription, L"");
            quiet = 0, ownState = 1;
            break;
        case kInvalid:
            tip = L"您当前状态无效";
            quiet = 0, ownState = 1;
            break;
        case kOffline:
        case kSmsOnly:
            tip = L"您当前设置的状态为“隐身”";
            quiet = 0, ownState = 1;
            break;
        default: break;
        }
        // Runs after the switch so that the contact's state wins: if the user is away and the
        // contact offline, the offline text replaces the user's own; if the contact is online, the
        // user's own stays.
        GetPresenceHint(m_presence, m_presenceDesc, m_contactName, tip, quiet, ownState);

        if (page && page->input_editor().IsWindow()) {
            CZqRichEdit& input = page->input_editor();
            // Either flag is enough for the SMS limit: the look can come from the contact's
            // presence alone, without the user having chosen SMS.
            if (!m_smsLook && !m_smsChosen) {
                input.SetTextLimit(CChatDialog::kInputLimit, false);
                page->show_counter(false);
            } else {
                // Text beyond an SMS stays in the input (nothing more can be typed); the send buttons refuse it
                // until the user shortens it.
                input.SetTextLimit(CChatDialog::kSmsLimit, false);
                page->show_counter(true);
            }
        }
        // Taken before the special cases below; each of them replaces the text and forces the bar
        // on. The order is the priority: a blocked stranger gets the block-list text, and a mobile
        // friend's text replaces both.
        show = !quiet;
        bool stranger = IsStranger();
        if (stranger) {
            tip = m_contactName;
            show = true;
        }
        if (m_blocked) {
            tip = L"对方在您的黑名单中，您不能和其会话。";
            show = true;
        }
        if (m_mobileOnly) {
            tip = m_contactName +
                  L" 是您的手机好友，您的信息将会以短信发送到对方的手机，每条消息最多180个字符，根据您输入的内容长度，"
                  L"消息可能会被拆为2-3条短信。";
            show = true;
        }
        if (m_smsChosen && !m_mobileOnly) {
            tip = L"您的信息将会以短信发送到" + m_contactName + L"的手机，每条消息最多180个字符。";
            // The SMS text takes the place of the stranger warning, so the item must not be marked
            // as a stranger any more.
            stranger = false;
            show = true;
        }
        // With one contact the same text fills the name and the hint of the single item.
        items.push_back(ParticipantNotice{stranger, IsStrangerChatBanned(), tip, m_serviceNo, tip});
    }
    // Kept even when there is no page.
    m_lastNotices = items;
    m_lastNoticeShown = show;
    if (page) page->set_notice(items, true, show);
    // Comes after the limit was set above; it recounts the input and decides again whether the
    // send buttons are on.
    if (page && !IsMultiParty()) m_dialog->UpdateCharCounter();
}

}  // namespace Biz
