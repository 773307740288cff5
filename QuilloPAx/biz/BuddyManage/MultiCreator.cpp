/*
 * Runs the contact picker as a modal window and keeps its result for the caller to fetch
 * afterwards. CMultiCreator makes a chat and a file frame on first use and keeps them, while page
 * and panel exist only during one run. Build creates the page, connects its events and fills the
 * panel; RunAndCollect blocks in the page's loop, copies the picks and tears both down. Meanwhile
 * tree ticks, list clicks and the menu change the panel's picks, and UpdateCounter brings the
 * button, hint and counter in line. A set m_page means the window is in use.
 */
#include "QuilloPAx/biz/BuddyManage/MultiCreator.h"

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/select_contacts_page.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"

#include <algorithm>

using ns_quillo_ui::icontrol;

namespace {

const wchar_t kDeleteCommand[] = L"ID_QUILLO_MUL_DELSMS";

// The hint line of the window's bottom left, given room for the three lines the longest hint takes.
void SetHintLine(select_contacts_page& page, const wchar_t* text) {
    if (!page.control_6) return;
    // The rectangle is 558 - 522 = 36 pixels high, which leaves 12 for each of three lines.
    page.control_6->move(RECT{9, 522, 155, 558});
    page.control_6->set_text(text, 1);
}

void Place(CZqRichEdit& box, const RECT& rect) {
    if (box.IsWindow()) box.SetWindowPos(nullptr, &rect, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

constexpr RECT CMultiSelectFrameImpl::kListWithHint;
constexpr RECT CMultiSelectFrameImpl::kListAlone;

CMultiSelectFrameImpl::CMultiSelectFrameImpl(bool fileMode) : m_fileMode(fileMode) {}

// The order matters. The event handler captures this, so it goes first. The panel holds pointers
// into the page and into m_participants, and m_participants is declared after it and would be
// destroyed earlier, so the panel is released by hand before both.
CMultiSelectFrameImpl::~CMultiSelectFrameImpl() {
    m_events.disconnect();
    m_panel.reset();
    m_page.reset();
}

// Prepares a run and answers false when there is none to start: either the window is already up
// and is only raised, or the page could not be created.
bool CMultiSelectFrameImpl::Build(const std::vector<int32_t>* participants, HWND owner) {
    if (m_page) {
        if (HWND window = m_page->get_hwnd()) SetForegroundWindow(window);
        m_page->bring_to_top();
        return false;
    }
    // The page stays local until create answers 0, its success value. A failed attempt leaves
    // m_page null, so the next call tries again instead of raising a window that does not exist.
    auto page = std::make_unique<select_contacts_page>();
    if (page->create(Util::GetInstallPath() + L"\\theme\\",
                     Util::GetInstallPath() + L"\\theme\\config\\select_contacts\\select_contacts.xml", owner) != 0)
        return false;
    m_page = std::move(page);
    // Events can arrive from here on, before the panel exists, which is why the handlers test
    // m_panel.
    m_events = m_page->connect_event(
        [this](unsigned message, WPARAM wparam, LPARAM lparam, int& result, icontrol* control) {
            OnPageEvent(message, wparam, lparam, result, control);
        });
    // The panel is given a pointer to this copy, so the caller's vector need not outlive the call.
    // No list at all is kept apart from an empty one: the panel then gets null.
    if (participants)
        m_participants = *participants;
    else
        m_participants.reset();
    ns_quillo_ui::itree* tree = m_page->contact_tree ? m_page->contact_tree->get_tree() : nullptr;
    m_panel = ContactPages::MakePanel(m_page->get_hwnd(), tree, &m_page->receiver_box,
                                      m_participants ? &*m_participants : nullptr);
    m_page->receiver_box.SetItemClickCallback([this](UINT message, int key) { OnItemClick(message, key); });
    if (m_panel) m_panel->Fill();
    return true;
}

int CMultiSelectFrameImpl::ShowWithParticipants(const std::vector<int32_t>* participants, HWND owner) {
    m_existing = 0;
    if (!Build(participants, owner)) return 0;
    if (participants) {
        m_existing = static_cast<int>(participants->size());
        SetHintLine(*m_page, L"在多人聊天中，您只能选择在线的联系人，最多31人");
    }
    UpdateCounter();
    // Written after the chat hint on the same line of the window, so in file mode this text is the
    // one that stays.
    if (m_fileMode) SetHintLine(*m_page, L"只能向客户端在线的联系人群发文件");
    return RunAndCollect();
}

int CMultiSelectFrameImpl::ShowPreselected(const std::vector<int32_t>& contacts, HWND owner) {
    m_existing = 0;
    if (!Build(nullptr, owner)) return 0;
    // Preselecting needs the rows that Build has just filled in.
    if (m_panel) m_panel->Preselect(contacts);
    if (m_fileMode) SetHintLine(*m_page, L"只能向客户端在线的联系人群发文件");
    return RunAndCollect();
}

// The picks are read before the panel goes, and on cancel too; only the returned value tells
// whether the user confirmed. Dropping the page at the end lets the next Build open a new window.
int CMultiSelectFrameImpl::RunAndCollect() {
    const int result = m_page->run();
    m_accepted = result != 0;
    m_result.clear();
    if (m_panel) m_result = m_panel->picked();
    m_events.disconnect();
    m_panel.reset();
    m_page.reset();
    return result;
}

void CMultiSelectFrameImpl::Close() {
    // Only the window is destroyed. Page and panel must survive, because run is still on the stack
    // and RunAndCollect reads the picks after it returns.
    if (m_page && m_page->has_window()) m_page->destroy_window();
}

// With 5 people already present and 3 picked, the line shows 3 chosen and 31 - 5 - 3 = 23 left.
std::wstring CMultiSelectFrameImpl::CounterText() const {
    const int picked = m_panel ? static_cast<int>(m_panel->picked().size()) : 0;
    // Past the limit the remaining count shows 0, never a negative number.
    const int remaining = std::max(0, kMaxPicks - m_existing - picked);
    return L"已选择[" + std::to_wstring(picked) + L"]人，还能再邀请[" + std::to_wstring(remaining) + L"]人";
}

// Must follow each change of the picks, since the panel does not update the window from here.
// Without a pick the OK button is disabled, so an empty selection cannot be confirmed with it.
// With the hint shown, the list's top moves from 373 to 396 while its bottom stays at 520.
void CMultiSelectFrameImpl::UpdateCounter() {
    if (!m_page) return;
    const bool any = m_panel && !m_panel->picked().empty();
    if (any) {
        if (m_page->notice_enabled) {
            if (m_page->notice_panel) m_page->notice_panel->show(true);
            Place(m_page->receiver_box, kListWithHint);
        }
        if (m_page->ok_button) m_page->ok_button->enable(true);
    } else {
        if (m_page->ok_button) m_page->ok_button->enable(false);
        if (m_page->notice_panel) m_page->notice_panel->show(false);
        Place(m_page->receiver_box, kListAlone);
    }
    if (m_page->control_7) m_page->control_7->set_text(CounterText().c_str());
}

void CMultiSelectFrameImpl::OnTreeCheck(HTREEITEM node, bool ticked) {
    if (!m_panel) return;
    m_panel->ToggleCheck(node, ticked);
    UpdateCounter();
}

// Takes one contact out of the box and the panel alike. HasRowFor decides whether its checks are
// cleared or the pick is removed directly; ForgetRow comes last because that question has to be
// asked first. The caller refreshes the counter.
void CMultiSelectFrameImpl::RemovePick(int key) {
    if (!m_panel || !m_page) return;
    m_page->receiver_box.RemoveKeyedItem(key);
    if (m_panel->HasRowFor(key))
        m_panel->SetContactChecks(key, false, true);
    else
        m_panel->RemovePicked(key);
    m_panel->ForgetRow(key);
}

void CMultiSelectFrameImpl::OnItemClick(UINT message, int key) {
    if (message == WM_LBUTTONDBLCLK) {
        RemovePick(key);
        UpdateCounter();
    } else if (message == WM_RBUTTONUP && m_page) {
        // The menu command brings only its id, so the contact it applies to is remembered here for
        // OnMenuCommand.
        m_rememberedKey = key;
        CMenuManager& menus = CMenuManager::Instance();
        const std::wstring menu = menus.LoadMenu(Util::GetMenuFolder(), L"MulDelMenu.xml");
        menus.SetHandler(menu, [this](const std::wstring& id) { OnMenuCommand(id); });
        POINT cursor{};
        GetCursorPos(&cursor);
        menus.TrackMenu(menu, m_page->get_hwnd(), cursor.x, cursor.y);
    }
}

void CMultiSelectFrameImpl::OnMenuCommand(const std::wstring& id) {
    if (id != kDeleteCommand) return;
    RemovePick(m_rememberedKey);
    UpdateCounter();
}

// Handles three sources: the contact tree, the two buttons and the search text. Setting result to
// 1 refuses the tree's tick.
void CMultiSelectFrameImpl::OnPageEvent(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                                        icontrol* control) {
    if (!m_page || !control) return;
    if (control == m_page->contact_tree) {
        if (!m_panel) return;
        if (message == ns_quillo_ui::kEventTreeClick && wparam == 0) {
            m_panel->OnClick();
        } else if (message == ns_quillo_ui::kEventTreeCheck) {
            // For this event wparam carries the row and lparam the new state, nonzero for a tick.
            const auto row = reinterpret_cast<HTREEITEM>(wparam);
            OnTreeCheck(row, lparam != 0);
            // The tree applies a tick after its callbacks: one that the panel took back at the limit is refused.
            ns_quillo_ui::itree* tree = m_page && m_page->contact_tree ? m_page->contact_tree->get_tree() : nullptr;
            // All conditions are needed: clearing a tick is never refused, and at the limit a tick
            // whose row still reads as checked was accepted by the panel.
            if (lparam != 0 && m_panel && m_panel->limit_reached() && tree && tree->get_check(row) == 0) result = 1;
        } else if (message == ns_quillo_ui::kEventTreeCheckClickEnd && m_panel->limit_reached()) {
            ShowWarningMsgBox(m_page->get_hwnd(),
                              L"您最多能选择" + std::to_wstring(kMaxPicks - m_existing) + L"个联系人", L"Quillo企业版");
        }
    } else if (message == ns_quillo_ui::kEventCommand && (control == m_page->ok_button || control == m_page->cancel_button)) {
        // Provisional, as RunAndCollect sets it again from the value run returns.
        m_accepted = control == m_page->ok_button;
    } else if (message == ns_quillo_ui::kEventTextChanged && m_panel) {
        std::wstring text;
        const bool found = m_panel->Search(m_page->get_search_text(text));
        // Tree and no-result area take the same place in turn: exactly one is asked to show after
        // each search.
        if (m_page->contact_tree) m_page->contact_tree->show(found);
        if (m_page->no_result_area) m_page->no_result_area->show(!found);
        if (m_page->ok_button) m_page->ok_button->set_focus();
    }
}

CMultiCreator& CMultiCreator::Instance() {
    static CMultiCreator creator;
    return creator;
}

CMultiCreator::~CMultiCreator() = default;

// A frame is kept once made, and with it the result of its last run, until the next run replaces
// it.
CMultiSelectFrameImpl& CMultiCreator::Frame(bool files) {
    std::unique_ptr<CMultiSelectFrameImpl>& frame = files ? m_file : m_chat;
    if (!frame) frame = std::make_unique<CMultiSelectFrameImpl>(files);
    return *frame;
}

int CMultiCreator::ShowChatFrame(const std::vector<int32_t>* participants, HWND owner) {
    return Frame(false).ShowWithParticipants(participants, owner);
}

int CMultiCreator::ShowFileFrame(const std::vector<int32_t>* participants, HWND owner) {
    return Frame(true).ShowWithParticipants(participants, owner);
}

int CMultiCreator::ShowChatFrameWith(const std::vector<int32_t>& contacts, HWND owner) {
    return Frame(false).ShowPreselected(contacts, owner);
}

int CMultiCreator::ShowFileFrameWith(const std::vector<int32_t>& contacts, HWND owner) {
    return Frame(true).ShowPreselected(contacts, owner);
}

void CMultiCreator::GetChatSelection(std::vector<int32_t>& list) const {
    // Cleared first, so a caller gets an empty list when no chat frame was ever made.
    list.clear();
    if (m_chat) m_chat->GetSelection(list);
}

void CMultiCreator::GetFileSelection(std::vector<int32_t>& list) const {
    list.clear();
    if (m_file) m_file->GetSelection(list);
}

void CMultiCreator::CloseFrames() {
    if (m_chat) m_chat->Close();
    if (m_file) m_file->Close();
}
