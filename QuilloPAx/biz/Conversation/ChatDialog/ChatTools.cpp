// The chat window's tools, SMS mode, input lock and counter, kept in step with the contact's state.
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"
#include "QuilloPAx/biz/Conversation/Controller/Conversation.h"

#include <algorithm>
#include <string>

namespace Biz {
namespace {

using Page = two_person_chat_page;

// Sets all six tools at once, so that no tool keeps a state from an earlier presence.
void SetTools(Page& page, bool invite, bool sms, bool capture, bool file, bool voice, bool history) {
    page.enable_tool(Page::kInvite, invite);
    page.enable_tool(Page::kSmsButton, sms);
    page.enable_tool(Page::kCapture, capture);
    page.enable_tool(Page::kSendFile, file);
    page.enable_tool(Page::kVoice, voice);
    page.enable_tool(Page::kHistory, history);
}

}  // namespace

// The data's flag drives the input limit and the counter, the page's mode the appearance; both
// have to change together.
void CChatDialog::SetSmsLook(bool on) {
    if (m_data) m_data->SetSmsLook(on);
    if (m_page) m_page->set_sms_mode(on);
}

// Sets the starting state that UpdateToolState then narrows. Offline leaves the SMS look as it
// was; SMS-only turns it on, and all other states, away and busy included, turn it off.
void CChatDialog::ApplyPresence(int32_t presence) {
    if (!m_page) return;
    if (presence == CChatDialogData::kOffline) {
        SetTools(*m_page, false, false, false, false, false, true);
    } else if (presence == CChatDialogData::kSmsOnly) {
        SetTools(*m_page, false, true, false, false, false, true);
        SetSmsLook(true);
    } else {
        SetTools(*m_page, true, true, true, true, false, true);
        SetSmsLook(false);
    }
}

// Builds the tool state in layers, where a later step overrides an earlier one: presence, stranger
// or block, the user's SMS choice, a mobile friend, and last whether SMS is possible at all. The
// order therefore matters.
void CChatDialog::UpdateToolState() {
    if (!m_page || !m_data) return;
    // Several participants have no common presence, so the chat counts as online.
    ApplyPresence(m_data->IsMultiParty() ? CChatDialogData::kOnline : m_data->GetPresence());
    if (m_data->IsStranger() || m_data->IsBlocked()) {
        SetTools(*m_page, false, false, false, false, false, true);
        SetSmsLook(false);
        return;
    }
    if (!m_data->IsSmsChosen()) {
        m_page->set_sms_button_checked(false);
    } else {
        // Doesn't loop: switching SMS mode on doesn't call back here, and switching it off clears
        // the choice before it does.
        SetSmsMode(true);
    }
    if (m_data->IsMobileOnly() && m_data->HasNoCarrier()) return;
    if (m_data->IsContactState5Or499()) SetTools(*m_page, false, false, false, false, false, false);
    if (m_data->IsMobileOnly()) {
        SetSmsLook(true);
        SetTools(*m_page, false, true, false, false, false, true);
    }
    // Comes last so that it overrules the SMS button and look that the steps above may have turned
    // on.
    if (m_data->HasNoCarrier() || m_data->IsOwnSmsOff() || !m_data->IsSmsPossible()) {
        SetSmsLook(false);
        m_page->enable_tool(Page::kSmsButton, false);
    }
}

void CChatDialog::SetSmsMode(bool on) {
    if (!m_page || !m_data) return;
    if (on) {
        SetSmsLook(true);
        m_data->SetSmsChosen(true);
        m_page->enable_tool(Page::kSmsButton, true);
        m_page->enable_tool(Page::kCapture, false);
        m_page->enable_tool(Page::kSendFile, false);
        m_page->enable_tool(Page::kHistory, true);
        m_page->set_sms_button_checked(true);
    } else {
        SetSmsLook(false);
        // Has to be cleared before UpdateToolState, which would otherwise see the choice and
        // switch SMS mode on again.
        m_data->SetSmsChosen(false);
        UpdateToolState();
    }
    m_data->UpDataTip();
    UpdateCharCounter();
}

// Does nothing unless the user chose SMS, so a look that came only from the presence is left
// alone.
void CChatDialog::LeaveSmsMode() {
    if (!m_data || !m_data->IsSmsChosen()) return;
    SetSmsLook(false);
    m_data->SetSmsChosen(false);
    UpdateToolState();
    m_data->UpDataTip();
    UpdateCharCounter();
}

void CChatDialog::ResumeOnlineMode() {
    if (!m_page || !m_data) return;
    ApplyPresence(CChatDialogData::kOnline);
    if (m_data->IsOwnSmsOff()) {
        SetSmsLook(false);
        m_page->enable_tool(Page::kSmsButton, false);
    }
    // Rewrites the notice and the input limit, which depend on the SMS look changed above.
    m_data->UpDataTip();
}

void CChatDialog::LockInput(bool on) {
    if (!m_page) return;
    m_page->set_input_editable(!on);
    m_page->set_input_tools_disabled(on);
    CZqRichEdit& input = m_page->input_editor();
    // With an empty input the send buttons keep their state, so unlocking doesn't offer to send
    // nothing.
    if (input.IsWindow() && GetWindowTextLengthW(input.m_hWnd) > 0) m_page->enable_send(!on);
}

bool CChatDialog::IsSmsMode() const { return m_data && m_data->IsSmsChosen(); }

void CChatDialog::UpdateCharCounter() {
    if (!m_page || !m_page->input_editor().IsWindow()) return;
    // Characters, as the input's limit and the send check count them (not bytes in the system code page, where a
    // Chinese character would count twice).
    CZqRichEdit& input = m_page->input_editor();
    // Code page 1200 makes the result a count of UTF-16 units.
    const int length = input.WTL::CRichEditCtrlT<ATL::CWindow>::GetTextLengthEx(GTL_DEFAULT, 1200);
    // Held at 0 for text over the limit: were the limit 180, a text of 200 would show 0 and not
    // -20.
    m_page->set_counter_text(std::to_wstring(kSmsLimit - std::min(length, kSmsLimit)));
    const bool inSms = m_data && (m_data->IsSmsLook() || m_data->IsSmsChosen());
    // An SMS over its length is not sent: the buttons stay off until the user shortens it.
    const bool tooLong = inSms && length > kSmsLimit;
    const bool blocked = m_conversation->IsTwoPerson() && m_data && m_data->IsBlocked();
    // Sending needs at least one character, a contact who isn't blocked and, in SMS mode, a text
    // within the limit.
    m_page->enable_send(length >= 1 && !blocked && !tooLong);
}

}  // namespace Biz
