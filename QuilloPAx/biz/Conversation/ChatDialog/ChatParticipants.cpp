// The participants of a multi-party chat: the list in the page's left column with portraits, the caption made of
// their names, and the way back to a two-person chat when one other is left.
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"

#include <algorithm>

namespace Biz {
namespace {

// Gives the first name that isn't empty, in the order local name, nickname, service number, mobile
// number; with all four empty the text is empty too.
std::wstring NodeText(const TContactInfo& info) {
    for (const std::wstring& text : {info.GetLocalName(), info.GetNickname(), info.GetServiceNo(), info.GetMobileNo()})
        if (!text.empty()) return text;
    return {};
}

}  // namespace

void CChatDialog::AddParticipantNode(const std::shared_ptr<TContactInfo>& participant) {
    if (!m_data || !participant) return;
    m_data->AddParticipantNode(participant);
    // Follows the insertion, since the caption is built from the list that AddParticipantNode has
    // just extended.
    m_data->UpdateParticipantCaption();
}

void CChatDialog::RemoveParticipantNode(int32_t contact) {
    ZQLOG_TRACE(L"RemoveParticipantNode(%d)", contact);
    if (m_data) m_data->RemoveParticipant(contact);
}

// Swaps the peer panel and the participant list in the left column. Hiding also empties the tree,
// which makes its node handles invalid, so a caller must not use the handles in m_participantNodes
// afterwards.
void CChatDialog::ShowParticipantPanel(bool show) {
    if (!m_page) return;
    ns_quillo_ui::icontrol* peer = m_page->control(two_person_chat_page::kPeerPanel);
    ns_quillo_ui::icontrol* left = m_page->control(two_person_chat_page::kLeftPanel);
    if (show) {
        // A peer panel that is already hidden means the swap was done before or there is nothing
        // to swap.
        if (peer && peer->is_visible()) {
            if (!m_page->participant_list()) m_page->create_participant_list();
            peer->show(false);
            // The peer panel goes in either case, but the list appears only if the left column is
            // open, so a closed column stays closed.
            m_page->show_participant_list(left && left->is_visible());
        }
    } else if (ns_quillo_ui::itree* tree = m_page->participant_list()) {
        // The second test covers a closed left column, where the list isn't visible but the peer
        // panel still has to return. If two nodes were in the tree, RemoveParticipant has already
        // deleted one, so the count is 1 here.
        if (tree->get_control()->is_visible() || tree->get_count() <= 1) {
            m_page->show_participant_list(false);
            if (peer) peer->show(true);
        }
        tree->delete_all();
    }
    if (HWND window = m_page->get_hwnd()) InvalidateRect(window, nullptr, FALSE);
    m_page->relayout();
}

// Scales a portrait to a 16 by 16 copy and leaves the source untouched; gives null for a missing
// or empty portrait or when the bitmap can't be created.
std::shared_ptr<CImage> CChatDialogData::ListImage(const std::shared_ptr<CImage>& portrait) {
    if (!portrait || portrait->IsNull()) return nullptr;
    auto image = std::make_shared<CImage>();
    if (!image->Create(16, 16, 32)) return nullptr;
    HDC dc = image->GetDC();
    SetStretchBltMode(dc, HALFTONE);
    // Windows requires the brush origin to be set again after switching to HALFTONE, or the brush
    // pattern may be misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    portrait->StretchBlt(dc, 0, 0, 16, 16, SRCCOPY);
    // The bitmap has to leave the device context before its handle goes to the tree.
    image->ReleaseDC();
    return image;
}

// The participant enters the list and gets a portrait subscription even when there is no tree;
// only the node and its image need one. CConversation::SwitchToMultiChat therefore shows the panel
// first, which creates the tree.
void CChatDialogData::AddParticipantNode(const std::shared_ptr<TContactInfo>& participant) {
    m_peerPortrait.disconnect();
    const int32_t id = participant->GetId();
    LoadContactInfo(id, nullptr, nullptr);
    m_participants.push_back(participant);
    two_person_chat_page* page = m_dialog->GetPage().get();
    ns_quillo_ui::itree* tree = page ? page->participant_list() : nullptr;
    CPortraitInfo portrait;
    // A scoped connection disconnects when its last owner goes. The handler captures this, so the
    // connection has to end no later than this object.
    auto connection = std::make_shared<boost::signals2::scoped_connection>();
    CPortraitController::Instance().ConnectContactPortrait(
        id, &portrait,
        [this](int contact, const CPortraitInfo* changed) {
            OnParticipantPortraitChanged(contact, changed ? changed->image : nullptr);
        },
        *connection);
    // Without this entry the subscription would end with the method. Erasing the entry is how
    // RemoveParticipant unsubscribes.
    m_participantPortraits[id] = connection;
    if (!tree) return;
    int imageIndex = -1;
    if (portrait.Usable())
        if (std::shared_ptr<CImage> image = ListImage(portrait.image)) {
            imageIndex = tree->add_bitmap(static_cast<HBITMAP>(*image), 16, 16);
            // The CImage owns the bitmap handle that was given to the tree, so it is held here to
            // keep the handle valid.
            m_participantImages.push_back(image);
        }
    const std::wstring text = NodeText(*participant);
    ns_quillo_ui::tree_insert item;
    // Only a pointer is stored, so text must live until insert_item has returned.
    item.text = text.c_str();
    item.image = imageIndex;
    item.selected_image = imageIndex;
    item.item_data = id;
    if (HTREEITEM node = tree->insert_item(item, TVI_ROOT, TVI_LAST)) m_participantNodes[id] = node;
}

// Adds the new picture as a further bitmap and points the node at it. An empty image keeps the old
// picture; earlier images stay in m_participantImages until the chat returns to two persons.
void CChatDialogData::OnParticipantPortraitChanged(int32_t contact, const std::shared_ptr<CImage>& image) {
    if (!image) return;
    auto found = m_participantNodes.find(contact);
    two_person_chat_page* page = m_dialog->GetPage().get();
    ns_quillo_ui::itree* tree = page ? page->participant_list() : nullptr;
    if (found == m_participantNodes.end() || !tree || !found->second) return;
    std::shared_ptr<CImage> small = ListImage(image);
    if (!small) return;
    const int index = tree->add_bitmap(static_cast<HBITMAP>(*small), 16, 16);
    tree->set_item_images(found->second, index, index);
    m_participantImages.push_back(small);
    tree->get_control()->redraw();
}

void CChatDialogData::RefreshParticipantNode(int32_t contact) {
    auto found = m_participantNodes.find(contact);
    two_person_chat_page* page = m_dialog->GetPage().get();
    ns_quillo_ui::itree* tree = page ? page->participant_list() : nullptr;
    if (found == m_participantNodes.end() || !tree) return;
    if (tree->set_item_text(found->second, GetParticipantName(contact).c_str())) tree->get_control()->redraw();
}

// Joins the names in list order and adds the count: two participants A and B give "A,B - 2个参与者".
// An empty list gives an empty title.
void CChatDialogData::UpdateParticipantCaption() {
    std::wstring caption;
    for (size_t i = 0; i < m_participants.size(); ++i) {
        caption += GetParticipantName(m_participants[i]->GetId());
        if (i + 1 < m_participants.size()) caption += L",";
    }
    if (!m_participants.empty()) caption += L" - " + std::to_wstring(m_participants.size()) + L"个参与者";
    if (two_person_chat_page* page = m_dialog->GetPage().get()) page->set_title(caption);
    UpDataTip();
}

// Swaps in the newer record but leaves the tree and the caption alone; false means the participant
// isn't in the list.
bool CChatDialogData::ReplaceParticipant(const std::shared_ptr<TContactInfo>& participant) {
    for (auto& held : m_participants)
        if (held->GetId() == participant->GetId()) {
            held = participant;
            return true;
        }
    return false;
}

// Takes the participant out of the list, the tree and the portrait subscriptions. With one left it
// turns the chat back into one with a single contact; otherwise, also with none left, it rebuilds
// the caption.
void CChatDialogData::RemoveParticipant(int32_t contact) {
    // Read before the list and the contact change, since the lock below depends on the state
    // before the removal.
    const bool wasStranger = IsStranger();
    auto it = std::find_if(m_participants.begin(), m_participants.end(),
                           [contact](const auto& held) { return held->GetId() == contact; });
    if (it != m_participants.end()) m_participants.erase(it);
    two_person_chat_page* page = m_dialog->GetPage().get();
    auto node = m_participantNodes.find(contact);
    if (node != m_participantNodes.end()) {
        if (page && page->participant_list()) page->participant_list()->delete_item(node->second);
        m_participantNodes.erase(node);
    }
    m_participantPortraits.erase(contact);
    if (m_participants.size() == 1) {
        // Copied out because the list that holds the record is cleared below.
        const int32_t remaining = m_participants.front()->GetId();
        // Empties the tree while the node handles are still held; the maps that refer to it are
        // cleared afterwards.
        m_dialog->ShowParticipantPanel(false);
        if (wasStranger && IsStrangerChatBanned()) m_dialog->LockInput(true);
        m_contact = remaining;
        SetContact(remaining, true);
        m_participants.clear();
        m_participantImages.clear();
        m_participantNodes.clear();
        m_participantPortraits.clear();
    } else {
        UpdateParticipantCaption();
    }
    // Needed in the single-contact case, where the lists are cleared only now; in the other case
    // UpdateParticipantCaption has already done it.
    UpDataTip();
}

std::wstring CChatDialogData::GetParticipantName(int32_t contact) const {
    for (const auto& participant : m_participants)
        if (participant->GetId() == contact) return NodeText(*participant);
    return {};
}

std::vector<int32_t> CChatDialogData::GetParticipantKeys() const {
    std::vector<int32_t> keys;
    for (const auto& participant : m_participants) keys.push_back(participant->GetId());
    return keys;
}

HTREEITEM CChatDialogData::ParticipantNode(int32_t contact) const {
    auto found = m_participantNodes.find(contact);
    return found == m_participantNodes.end() ? nullptr : found->second;
}

}  // namespace Biz
