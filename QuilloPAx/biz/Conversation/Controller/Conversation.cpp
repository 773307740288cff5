/*
 * Ties one chat in the core to its window: it opens and closes the core's conversation, sends text
 * and SMS, and passes on received messages, file signals and history. m_twoPerson decides whether
 * m_contact or m_participants names the other side; a join switches to the list, and a departure
 * that leaves one person switches back. Asynchronous calls carry the conversation's number, and
 * their completions look the object up in a registry that CreateDialog fills, so a late completion
 * finds nothing once the chat has gone. Messages and file offers also go to the container as an
 * XML document.
 */
#include "QuilloPAx/biz/Conversation/Controller/Conversation.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/FlashWindow.h"
#include "QuilloPAx/UI/RichEdit/HtmlString.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"
#include "QuilloPAx/biz/Conversation/ChatHost.h"
#include "QuilloPAx/biz/FileTransfer/FileTransferManager.h"

#include <zqlib/ZqConfig.h>
#include <zqlib/ZqContacts.h>
#include <zqlib/ZqFileTransfer.h>

#include <richedit.h>

#include <climits>
#include <cwchar>
#include <map>

namespace Biz {
namespace {

int32_t Agent() { return Util::CoreCurrentAgent(); }

// The live conversations by id; the completions of the core find theirs here.
std::map<int, std::weak_ptr<CConversation>>& Registry() {
    static std::map<int, std::weak_ptr<CConversation>> registry;
    return registry;
}

// Numbers start at 1, so the 0 that BuildComMessage writes for other chats can't be mistaken for a
// conversation.
int NextId() {
    static int next = 0;
    return ++next;
}

// A page past the end gives the last one.
constexpr int32_t kLastPage = INT32_MAX;

void ZQ_CALL QueryHistoryMessageCallback(_ZqAsyncArgs args, _ZqContactHistoryMessageResult result) {
    // The shared pointer keeps the conversation alive until the page has been handled, even if its
    // window closes meanwhile.
    std::shared_ptr<CConversation> conversation = CConversation::FindById(static_cast<int>(args.context));
    if (!conversation) {
        ZQLOG_ERROR(L"Haven't Find ChatDialog.");
        return;
    }
    if (args.result != 0) {
        ZQLOG_WARNING(L"History query failed: %d", args.result);
        return;
    }
    conversation->OnHistoryPage(result);
}

void ZQ_CALL SendSmsToSelfCallback(_ZqAsyncArgs args, _ZqSendSmsOut) {
    if (std::shared_ptr<CConversation> conversation = CConversation::FindById(static_cast<int>(args.context)))
        conversation->OnSmsToSelfDone(args.result);
}

// Type 0 is plain already and type 1 is markup to be stripped; any other type gives an empty text,
// which MessageReceived drops.
std::wstring PlainText(const std::wstring& content, int32_t contentType) {
    if (contentType == 0) return content;
    std::wstring plain;
    if (contentType == 1) CHtmlString().GetPlainText(content, plain);
    return plain;
}

// Attribute text for CXmlDoc with references kept: '&' and line breaks escaped here, the rest by the writer.
std::wstring AttributeText(const std::wstring& text) {
    // A parser turns raw line breaks and tabs in an attribute into spaces, so they go out as
    // references: "a&b" followed by a line feed becomes "a&amp;b&#10;".
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'\n': out += L"&#10;"; break;
        case L'\r': out += L"&#13;"; break;
        case L'\t': out += L"&#9;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

CConversation::CConversation(CConversationController* owner) : m_id(NextId()), m_owner(owner) {
    ZQLOG_TRACE(L"Create CConversation.");
}

CConversation::~CConversation() {
    ZQLOG_TRACE(L"Destroy CConversation.");
    // Goes first, so that a completion arriving while the dialog is torn down finds no
    // conversation.
    Registry().erase(m_id);
    m_participants.clear();
    m_dialog.reset();
}

std::shared_ptr<CConversation> CConversation::FindById(int id) {
    auto it = Registry().find(id);
    if (it == Registry().end()) return nullptr;
    std::shared_ptr<CConversation> conversation = it->second.lock();
    // The object has gone without its entry being removed, so the entry is dropped on the way.
    if (!conversation) Registry().erase(it);
    return conversation;
}

bool CConversation::CreateDialog(int32_t contact, int twoPerson, bool hidden) {
    // Can't be done in the constructor, where weak_from_this is still empty. The conversation must
    // be owned by a shared_ptr, or lookups would find nothing.
    Registry()[m_id] = weak_from_this();
    m_dialog = std::make_shared<CChatDialog>(this);
    if (!m_dialog->Create(contact, twoPerson, hidden)) {
        ZQLOG_ERROR(L"The chat window cannot be built.");
        // A null m_dialog is what the other methods test for, so a window that was only half built
        // isn't kept.
        m_dialog.reset();
        return false;
    }
    return true;
}

bool CConversation::IsUnreachable() const {
    return m_dialog && m_dialog->GetChatDialogData() && m_dialog->GetChatDialogData()->IsContactState5Or499();
}

// Opens the window and then either the core's conversation, for a contact in one of the states
// IsUnreachable tests, or the latest history if the user's setting asks for it. Otherwise the
// core's conversation is opened later, on first need.
bool CConversation::InitTwoPersonChat(int32_t contact, bool smsMode, bool hidden) {
    m_contact = contact;
    if (!CreateDialog(contact, 1, hidden)) return false;
    if (smsMode) m_dialog->SetSmsMode(true);
    if (IsUnreachable()) {
        InitConversationHandle();
        return true;
    }
    uint8_t show = 0;
    if (ZqQueryIsShowLastestMessage(Agent(), &show) == 0 && show == 1) {
        // The request starts from an empty collection and a page count of 0, as OnHistoryPage adds
        // to both until it has enough.
        m_history.clear();
        m_historyPages = 0;
        RequestHistoryPage(kLastPage);
    }
    return true;
}

// Used when the core already has the conversation, so its id is taken over and not looked up. The
// participants aren't added here; they come through AddParticipantNode.
bool CConversation::InitMultiChat(int32_t conversationId, int32_t contact, bool hidden, bool notice) {
    m_contact = contact;
    m_conversationId = conversationId;
    if (!CreateDialog(contact, 0, hidden)) return false;
    if (notice) {
        // An id of 0 or below has no name to show, so the notice goes out with an empty one.
        std::wstring text = contact > 0 ? m_dialog->GetChatDialogData()->GetContactName() : std::wstring();
        m_dialog->ShowParticipantNotice(text, true);
    }
    return true;
}

bool CConversation::HasContact(int32_t contact) const {
    // With several participants m_contact isn't a member test: it is 0 after the switch and later
    // follows the last sender, so the list is asked.
    if (m_twoPerson) return contact == m_contact;
    return HasParticipant(contact);
}

bool CConversation::HasParticipant(int32_t contact) const {
    if (m_twoPerson) return false;
    for (const auto& participant : m_participants)
        if (participant && participant->GetId() == contact) return true;
    return false;
}

std::vector<int32_t> CConversation::GetContactList() const {
    std::vector<int32_t> list;
    if (m_twoPerson) {
        list.push_back(m_contact);
        return list;
    }
    for (const auto& participant : m_participants)
        if (participant && participant->GetId() != 0) list.push_back(participant->GetId());
    return list;
}

// Gives the core's dialog for sending, or 0 if none can be had. A held id may no longer have a
// dialog; it is then dropped, the conversation is found or opened again, and the core is asked a
// second time.
int32_t CConversation::GetCurrentDialog() {
    InitConversationHandle();
    int32_t dialog = ZqQueryCurrentDialog(Agent(), m_conversationId);
    if (dialog != 0) return dialog;
    // Without this reset InitConversationHandle would return at once with the stale id.
    m_conversationId = 0;
    InitConversationHandle();
    return ZqQueryCurrentDialog(Agent(), m_conversationId);
}

// Keeps the id it has, else takes over the conversation the core already holds for this contact,
// else opens a new one. On failure the id stays 0, so the next call tries again.
bool CConversation::InitConversationHandle() {
    if (m_conversationId != 0) return true;
    int32_t found = ZqFindConversationByContact(Agent(), m_contact);
    if (found != 0) {
        m_conversationId = found;
        return true;
    }
    if (m_twoPerson) {
        // The core takes an array of contacts; the local copy serves as an array of one.
        const int32_t contact = m_contact;
        m_conversationId = ZqOpenConversation(Agent(), 1, &contact);
    } else {
        std::vector<int32_t> ids;
        for (const auto& participant : m_participants)
            if (participant) ids.push_back(participant->GetId());
        m_conversationId = ZqOpenConversation(Agent(), static_cast<uint32_t>(ids.size()), ids.data());
    }
    if (m_conversationId == 0) {
        ZQLOG_ERROR(L"Call ZqOpenConversation Fail.");
        return false;
    }
    return true;
}

bool CConversation::SendIMMessage(const std::wstring& markup) {
    if (Agent() == 0) ZQLOG_ERROR(L"Agnet Invalid.");
    const int32_t dialog = GetCurrentDialog();
    const int32_t result = ZqSendImMessage(Agent(), dialog, markup.c_str(), 1);
    ZQLOG_MESSAGE(L"ZqSendImMessage(dialog = %d content = %s), result = %d", dialog, L"**发送普通消息**", result);
    return result == 0;
}

bool CConversation::SendSMSMessage(const std::wstring& text) {
    const int32_t dialog = GetCurrentDialog();
    const int32_t result = ZqSendSmsMessage(Agent(), dialog, text.c_str());
    ZQLOG_MESSAGE(L"ZqSendImMessage(dialog = %d content = %s), result = %d", dialog, L"**发送普通短信**", result);
    return result == 0;
}

// With a conversation open the contacts are invited into it; without one, a new conversation is
// opened for everyone. For a chat with contact 7 and the contacts 8 and 9, the second way opens
// {7, 8, 9} if withCurrentContact is set. The window changes only when ParticipantJoined reports
// the arrivals.
void CConversation::StartMultiChat(const std::vector<int32_t>& contacts, bool withCurrentContact) {
    if (contacts.empty()) return;
    if (m_conversationId != 0) {
        const int32_t dialog = ZqQueryCurrentDialog(Agent(), m_conversationId);
        if (dialog == 0) {
            ZQLOG_ERROR(L"Call ZqQueryCurrentDialog Fail.");
            return;
        }
        const int32_t result =
            ZqInviteParticipants(Agent(), dialog, static_cast<uint32_t>(contacts.size()), contacts.data());
        if (result != 0) ZQLOG_ERROR(L"Call ZqInviteParticipants Fail(zq_result_t = %d)", result);
        return;
    }
    std::vector<int32_t> ids;
    // Matters only for a new conversation; in an existing one the current contact already takes
    // part.
    if (withCurrentContact) ids.push_back(m_contact);
    ids.insert(ids.end(), contacts.begin(), contacts.end());
    m_conversationId = ZqOpenConversation(Agent(), static_cast<uint32_t>(ids.size()), ids.data());
    if (m_conversationId == 0) ZQLOG_ERROR(L"Call ZqOpenConversation Fail.");
}

// Shows the result through OnSmsToSelfDone, either from the completion or, if the core refuses to
// start, directly from here.
void CConversation::SendSmsToSelf(const std::wstring& text) {
    if (!m_dialog || !m_dialog->GetPage()) return;
    RichEditAppendText(m_dialog->GetPage()->output_editor().m_hWnd, L"\n", false);
    const int32_t result =
        ZqSendSms(_ZqAsyncArgs{Agent(), m_id, 0}, 0, nullptr, text.c_str(), 1, &SendSmsToSelfCallback);
    // The outcome is known only when the core completes; a refused start is the failure itself.
    if (result != 0) OnSmsToSelfDone(result);
}

void CConversation::OnSmsToSelfDone(int32_t result) {
    if (m_dialog) m_dialog->ShowSystemNotice(result == 0 ? L"短信发送完毕!" : L"短信发送失败!");
}

// Pages are counted when requested, so kHistoryMaxPages limits the calls even if the pages hold
// few usable rows.
void CConversation::RequestHistoryPage(int32_t page) {
    ++m_historyPages;
    const int32_t result = ZqQueryContactHistoryMessage(_ZqAsyncArgs{Agent(), m_id, 0}, page, kHistoryPageSize,
                                                        m_contact, &QueryHistoryMessageCallback);
    if (result != 0) ZQLOG_WARNING(L"ZqQueryContactHistoryMessage: %d", result);
}

// Collects rows until kHistoryShown are held, asks for the page before if there are too few, and
// shows the result once it is full or no further page may be read.
void CConversation::OnHistoryPage(const _ZqContactHistoryMessageResult& page) {
    // Rows are read from last to first, so the collection runs on unbroken into the last row of
    // the page before. Null rows or a count of 0 add nothing.
    for (int32_t i = page.count - 1; i >= 0 && page.rows && static_cast<int>(m_history.size()) < kHistoryShown;
         --i) {
        const _ZqContactHistoryMessage& row = page.rows[i];
        // Other kinds of rows don't count towards the wanted number, which is why one page may not
        // be enough.
        if (row.type != ZQ_HISTORY_CHAT && row.type != ZQ_HISTORY_SMS) continue;
        wchar_t time[32];
        // Both parts are padded to two digits: 9 and 5 give "(09:05):".
        std::swprintf(time, 32, L"(%02d:%02d):", row.hour, row.minute);
        m_history.push_back(HistoryLine{(row.senderName ? std::wstring(row.senderName) : std::wstring()) + L" 说",
                                        time, L"\n" + (row.text ? std::wstring(row.text) : std::wstring())});
    }
    // Index 4 is page number 5, so asking for number 4 brings index 3. At index 0 there is no page
    // before, and what has been collected is shown.
    if (static_cast<int>(m_history.size()) < kHistoryShown && page.pageIndex > 0 &&
        m_historyPages < kHistoryMaxPages) {
        // Page numbers count from 1, the index from 0: the page before has the number of this index.
        RequestHistoryPage(page.pageIndex);
        return;
    }
    ShowHistory();
}

void CConversation::ShowHistory() {
    std::vector<HistoryLine> lines;
    // Takes the lines out in one step, so m_history is empty for a later query even if there is no
    // dialog to show them in.
    lines.swap(m_history);
    if (lines.empty() || !m_dialog) return;
    const size_t count = lines.size();
    for (size_t i = 0; i < count; ++i) {
        HistoryLine& line = lines[i];
        // Puts a line break before each header but the last: of three lines the first two get one,
        // and a single line gets none.
        if ((i == 0 && count > 1) || (i > 0 && i + 1 < count)) line.header = L"\n" + line.header;
        int counter = 0;
        m_dialog->ShowHistoryMessage(line.header, line.time, line.text, counter, i == 0);
    }
}

// Shows the message in the window and then reports it to the container, the window with the
// original content and the container with plain text.
void CConversation::MessageReceived(const ChatMessage& message, bool existed) {
    // A new sender becomes the current contact, also in a chat with several participants. As long
    // as the same one writes, m_contact isn't touched.
    if (message.sender != m_lastSender) {
        m_contact = message.sender;
        m_lastSender = message.sender;
    }
    const int chatFlag = m_twoPerson ? kChatFlagTwoPerson : kChatFlagMultiParty;
    const std::wstring plain = PlainText(message.content, message.contentType);
    // Leaves before the window is touched, so content without text neither shows nor flashes.
    if (plain.empty()) {
        ZQLOG_ERROR(L"Ignore Empty Msg.");
        return;
    }
    bool minimised = false;
    if (m_dialog) {
        m_dialog->ShowMessage(message);
        if (HWND window = m_dialog->GetWindowHandle()) FlashWindowIfInactive(window);
        minimised = m_dialog->IsIconic();
    }
    const bool haveLadderWnd = !existed;
    // The sound is asked for when the conversation is new or its window is minimised: with existed
    // true and the window open, both this and haveLadderWnd are false.
    const bool isPlayMusic = !existed || minimised;
    const int msgType = message.contentType == 0 ? 1 : 0;
    InitConversationHandle();
    FireComMessage(plain, chatFlag, haveLadderWnd, isPlayMusic, msgType);
}

// Reads the pointer directly, since GetFileTransferManager would create a manager just to find it
// idle.
bool CConversation::HasFileTransfers() const { return m_fileTransfers && m_fileTransfers->HasActiveTransfer(); }

bool CConversation::HasFileTransferWith(int32_t contact) const { return HasFileTransfers() && HasContact(contact); }

std::shared_ptr<CFileTransferManager> CConversation::GetFileTransferManager() {
    if (!m_fileTransfers) m_fileTransfers = std::make_shared<CFileTransferManager>();
    return m_fileTransfers;
}

// Passes a transfer's signal to the manager together with the output it draws into, and tells the
// container about offers. The manager gets the signal even without a window; output is then null
// and the name empty.
void CConversation::FileTransferSignal(const std::wstring& id, int32_t dialog, int32_t peer, int32_t kind,
                                       int32_t value, bool existed) {
    std::shared_ptr<CFileTransferManager> files = GetFileTransferManager();
    // The core's answer replaces the held id, as the transfer may belong to another conversation
    // than the one noted here; an answer of 0 keeps the old id.
    if (const int32_t owner = ZqQueryOwnerConversation(Agent(), dialog); owner != 0) m_conversationId = owner;
    const bool minimised = m_dialog && m_dialog->IsIconic();
    // Only a new offer and a completed transfer call for attention; other signals, such as
    // progress, leave a minimised window quiet.
    if (minimised && (kind == kFtOffered || kind == kFtCompleted))
        if (HWND window = m_dialog->GetWindowHandle()) FlashWindowIfInactive(window);
    std::wstring name;
    if (_ZqFileTransferInfo* info = ZqQueryFileTransferInfo(Agent(), id.c_str())) {
        // Built before the record is freed, since fileName points into it. Without a record the
        // name stays empty.
        name = SafeFileName(info->fileName ? info->fileName : L"");
        ZqFreeFileTransferInfo(info);
    }
    std::shared_ptr<CChatDialogData> data = m_dialog ? m_dialog->GetChatDialogData() : nullptr;
    if (peer != 0 && data) data->SetSender(peer);
    std::shared_ptr<two_person_chat_page> page = m_dialog ? m_dialog->GetPage() : nullptr;
    CZqRichEdit* output = page && page->output_editor().IsWindow() ? &page->output_editor() : nullptr;
    files->ParseFTSignal(id, dialog, peer, kind, value, output, data ? data->GetContactName() : std::wstring());
    // The container hears of a transfer once, when it is offered, with the file name as the
    // content.
    if (kind == kFtOffered)
        FireComMessage(name, m_twoPerson ? kChatFlagTwoPersonFile : kChatFlagMultiPartyFile, !existed,
                       !existed || minimised, 0);
}

// Writes one Item inside ComMessage. Without a dialog the three fields about the contact are
// empty, but the document keeps its shape. The container gets the attribute names exactly as
// spelled here, so a change of spelling changes what it can read.
std::wstring CConversation::BuildComMessage(const std::wstring& content, int chatFlag, bool haveLadderWnd,
                                            bool isPlayMusic, int msgType) const {
    std::wstring serviceNo, userId, name;
    if (m_dialog && m_dialog->GetChatDialogData()) {
        const auto& data = *m_dialog->GetChatDialogData();
        serviceNo = data.GetServiceNo();
        userId = data.GetUserIdText();
        name = data.GetContactName();
    }
    // Tells the writer to leave the references from AttributeText alone; otherwise "&amp;" would
    // be escaped again to "&amp;amp;".
    const int refs = CXmlDoc::MNF_WITHREFS;
    CXmlDoc document;
    document.AddElem(L"ComMessage");
    document.IntoElem();
    document.AddElem(L"Item");
    document.SetAttrib(L"QuilloID", AttributeText(serviceNo), refs);
    document.SetAttrib(L"UserID", AttributeText(userId), refs);
    document.SetAttrib(L"Name", AttributeText(name), refs);
    document.SetAttrib(L"ChatFlag", chatFlag);
    document.SetAttrib(L"Content", AttributeText(content), refs);
    // Only chat flags 3 and 4 carry this conversation's number; the others get 0.
    document.SetAttrib(L"MultiChatIndentify", chatFlag == 3 || chatFlag == 4 ? m_id : 0);
    document.SetAttrib(L"HaveLadderWnd", haveLadderWnd ? 1 : 0);
    document.SetAttrib(L"IsPlayMusic", isPlayMusic ? 1 : 0);
    document.SetAttrib(L"MsgType", msgType);
    document.OutOfElem();
    return document.GetDoc();
}

void CConversation::FireComMessage(const std::wstring& content, int chatFlag, bool haveLadderWnd, bool isPlayMusic,
                                   int msgType) const {
    ChatHost::FireComNormalMsg(BuildComMessage(content, chatFlag, haveLadderWnd, isPlayMusic, msgType));
}

void CConversation::ShowAutoReply(const std::wstring& text) {
    if (m_dialog && m_dialog->GetChatDialogData())
        m_dialog->AppendChatMessage(0, text, m_dialog->GetChatDialogData()->GetOwnName(), true, std::wstring());
}

// Gives a record of its own that outlives the core's catalog entry, or null for contact 0 and for
// a contact without a catalog.
std::shared_ptr<TContactInfo> CConversation::LoadContactInfo(int32_t contact) {
    if (contact == 0) return nullptr;
    _ZqContactCatalog* record = ZqQueryContactCatalog(Agent(), contact);
    if (!record) return nullptr;
    auto info = std::make_shared<TContactInfo>();
    // Has to come before the release, as the core's record is gone after it.
    info->Update(*record);
    ZqFreeContactCatalog(record);
    return info;
}

void CConversation::AddParticipantNode(int32_t contact) {
    std::shared_ptr<TContactInfo> info = LoadContactInfo(contact);
    // Without a catalog the participant is left out here and in the dialog alike, so the two lists
    // stay the same.
    if (!info) {
        ZQLOG_WARNING(L"No catalog for participant %d", contact);
        return;
    }
    m_participants.push_back(info);
    if (m_dialog) m_dialog->AddParticipantNode(info);
}

// Turns a chat with one contact into one with a list, whose first entry is the contact so far. A
// second call does nothing, so each join may call it.
void CConversation::SwitchToMultiChat() {
    if (!m_twoPerson) return;
    m_twoPerson = false;
    if (m_dialog) {
        // Creates the tree if needed and so must come before AddParticipantNode, which makes a
        // node only when there is a tree.
        m_dialog->ShowParticipantPanel(true);
        if (CContactController::Instance().IsStranger(m_contact) && m_dialog->GetChatDialogData() &&
            m_dialog->GetChatDialogData()->IsStrangerChatBanned())
            m_dialog->LockInput(false);
    }
    AddParticipantNode(m_contact);
    if (m_dialog) {
        m_dialog->ResumeOnlineMode();
        m_dialog->LeaveSmsMode();
    }
    // Cleared last, because the stranger test and the first participant above still need it.
    m_contact = 0;
}

void CConversation::ParticipantJoined(const _ZqParticipantChangedArgs& args, bool notice) {
    // Puts the existing contact in the list before the newcomer: contact 7 joined by 8 gives 7, 8.
    SwitchToMultiChat();
    AddParticipantNode(args.contactId);
    if (notice && m_dialog) {
        // Looked up after the participant was added, since the name comes from the dialog's list.
        std::wstring text =
            args.contactId > 0 ? m_dialog->GetChatDialogData()->GetParticipantName(args.contactId) : std::wstring();
        m_dialog->ShowParticipantNotice(text, true);
    }
}

void CConversation::ParticipantLeft(const _ZqParticipantChangedArgs& args) {
    if (m_dialog) {
        // Read before the removal, after which the lookup would give an empty name.
        std::wstring text =
            args.contactId > 0 ? m_dialog->GetChatDialogData()->GetParticipantName(args.contactId) : std::wstring();
        m_dialog->ShowParticipantNotice(text, false);
    }
    RemoveParticipant(args.contactId);
}

// Keeps this list and the dialog's in step and returns to a chat with one contact when a single
// participant is left: from 7 and 8, removing 8 leaves m_contact as 7 and an empty list.
void CConversation::RemoveParticipant(int32_t contact) {
    bool found = false;
    for (auto it = m_participants.begin(); it != m_participants.end(); ++it) {
        if (*it && (*it)->GetId() == contact) {
            m_participants.erase(it);
            found = true;
            break;
        }
    }
    // The dialog's list follows; in a multi-party chat also for an unknown id, whose caption it re-reads.
    if (m_dialog && (found || !m_twoPerson)) m_dialog->RemoveParticipantNode(contact);
    // In a chat with one contact the list is empty, so the size is 0 and nothing changes.
    if (m_participants.size() == 1) {
        m_twoPerson = true;
        m_contact = m_participants.front()->GetId();
        m_participants.clear();
    }
}

void CConversation::NotificationContactsInfo(int32_t contact) {
    ZQLOG_TRACE(L"NotificationContactsInfo(zq_contact_t = %d)", contact);
    if (!m_dialog || !m_dialog->GetChatDialogData()) return;
    if (m_twoPerson) {
        // Null stands for no new record here: with one contact the dialog's data gets only the
        // sign that something changed.
        m_dialog->GetChatDialogData()->OnContactInfoChanged(true, nullptr);
        return;
    }
    std::shared_ptr<TContactInfo> info = LoadContactInfo(contact);
    m_dialog->GetChatDialogData()->OnContactInfoChanged(false, info);
    if (!info) return;
    for (auto& participant : m_participants)
        if (participant && participant->GetId() == contact) {
            // Replaces the record under the same id; the dialog was given the same object, so both
            // sides show the same details.
            participant = info;
            break;
        }
}

void CConversation::OnUserInfoChanged() {
    if (m_dialog && m_dialog->GetChatDialogData()) m_dialog->GetChatDialogData()->UpdatePersonalInfo();
}

void CConversation::OnContactDeleted(int32_t contact) {
    if (m_dialog && m_dialog->GetChatDialogData()) m_dialog->GetChatDialogData()->OnContactDeleted(contact);
}

// Applies a changed setting to an open chat with a stranger, locking or unlocking the input; known
// contacts and chats with several participants aren't affected.
void CConversation::OnPermissionsChanged() {
    if (!m_twoPerson) return;
    const bool stranger = CContactController::Instance().IsStranger(m_contact);
    const bool blocked =
        m_dialog && m_dialog->GetChatDialogData() && m_dialog->GetChatDialogData()->IsStrangerChatBanned();
    if (!stranger || !m_dialog) return;
    m_dialog->LockInput(blocked);
    if (m_dialog->GetChatDialogData()) m_dialog->GetChatDialogData()->UpDataTip();
}

// Gives true on each path; a failed close is only logged, and the id is cleared anyway.
bool CConversation::DestroyConversation() {
    if (m_conversationId == 0) return true;
    if (m_fileTransfers) {
        ZQLOG_TRACE(L"Close FileTransfer");
        // Transfers are cancelled while the conversation still has its id.
        m_fileTransfers->CancelAll();
    }
    // With a reachable single contact only the id is dropped and the core's conversation isn't
    // closed; InitConversationHandle can find it again by contact. Chats with several participants
    // and unreachable contacts are closed in the core.
    if (m_twoPerson && !IsUnreachable()) {
        m_conversationId = 0;
        return true;
    }
    ZQLOG_TRACE(L"Close Conversation: %d", m_conversationId);
    const int32_t result = ZqCloseConversation(Agent(), m_conversationId);
    if (result != 0)
        ZQLOG_ERROR(L" Close Conversation Failed !(ZqCloseConversation) ,conversation = %d zq_result_t = %08X",
                    m_conversationId, result);
    m_conversationId = 0;
    return true;
}

void CConversation::CloseWindow() {
    if (m_dialog && m_dialog->GetPage() && m_dialog->GetPage()->window()) m_dialog->GetPage()->window()->close();
}

void CConversation::SetInputText(const std::wstring& text) {
    if (!m_dialog || !m_dialog->GetPage() || text.empty()) return;
    CZqRichEdit& input = m_dialog->GetPage()->input_editor();
    if (!input.IsWindow()) return;
    // Inserts at the end, so a text already typed stays in front, and keeps to the input's limit.
    input.InsertTextLimited(GetWindowTextLengthW(input.m_hWnd), text, true);
}

void CConversation::FileLinkCommand(bool accept) {
    if (!m_dialog || !m_dialog->GetPage()) return;
    // 3 accepts the offered file, 0 refuses it.
    m_dialog->GetPage()->output_editor().OnFileLinkCommand(accept ? 3 : 0);
}

int RichEditAppendText(HWND window, const std::wstring& text, bool canUndo) {
    if (!window) return 0;
    const LONG length = GetWindowTextLengthW(window);
    // An empty range at the end is a caret, so EM_REPLACESEL inserts there and overwrites nothing.
    // Any selection the user had is lost.
    CHARRANGE range{length, length};
    const int result = static_cast<int>(SendMessageW(window, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range)));
    SendMessageW(window, EM_REPLACESEL, canUndo ? TRUE : FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    // The value is what EM_EXSETSEL returned, the selection actually set, and not the number of
    // characters added.
    return result;
}

}  // namespace Biz
