/*
 * Shows a chat's notices as a short strip of rich text and keeps the strip's height in step with
 * that text. SetNotices chooses the wording, writes it and calls Relayout, which counts the lines,
 * moves the bar and its children and shows the scroll buttons for longer text. A move comes back
 * as WM_WINDOWPOSCHANGED, where the width is taken over and a changed size is posted to the
 * parent. The bar's window must exist before Create, and Relayout does nothing until Create has
 * succeeded.
 */
#include "InfoBox.h"

#include <commctrl.h>

#include <algorithm>

#include "Images.h"
#include "QuilloPAx/Main/UiModules.h"

namespace {

const wchar_t kRefusesStrangers[] = L"您拒绝了与任何陌生人进行会话。";
const wchar_t kStrangerWarning[] = L"交谈中请勿轻信汇款、中奖信息，勿轻易拨打陌生电话。\n";
const wchar_t kNotAContact[] = L" 不在您的好友列表中。";
const wchar_t kAddFriendLink[] = L"点击此处添加为好友";
const wchar_t kSeveralStrangers[] = L"多个会话参与者不在您的联系人列表中，点击添加为好友:";

// A 9 x 9 image list of three store images: normal, pushed, hover.
HIMAGELIST ButtonImages(UINT normal, UINT pushed, UINT hover) {
    HIMAGELIST list = ImageList_Create(9, 9, ILC_COLOR32, 3, 0);
    ResourcesCtrl::IImages* store = GetImages();
    for (UINT id : {normal, pushed, hover}) {
        auto image = store ? store->GetImage(id) : nullptr;
        // ImageList_Add copies the pixels, so the cached image stays with the store.
        if (image && !image->IsNull()) ImageList_Add(list, static_cast<HBITMAP>(*image), nullptr);
    }
    return list;
}

}  // namespace

InfoBox::InfoBox() {
    m_font.cbSize = sizeof m_font;
    m_font.dwMask = CFM_FACE | CFM_SIZE | CFM_CHARSET;
    // The height is in twentieths of a point: 9 points are 180. Only the fields named in dwMask
    // are applied.
    m_font.yHeight = 9 * 20;
    m_font.bCharSet = GB2312_CHARSET;
    wcscpy(m_font.szFaceName, L"宋体");
}

InfoBox::~InfoBox() {
    // The windows go while the members their handlers use still exist. The brush goes last,
    // because OnColorStatic hands it out as long as the bar lives.
    if (m_editor.IsWindow()) m_editor.DestroyWindow();
    if (m_up.IsWindow()) m_up.DestroyWindow();
    if (m_down.IsWindow()) m_down.DestroyWindow();
    if (IsWindow()) DestroyWindow();
    if (m_background) ::DeleteObject(m_background);
}

bool InfoBox::Create() {
    if (!IsWindow()) return false;
    if (m_background == nullptr) m_background = ::CreateSolidBrush(RGB(250, 249, 177));
    // Only a starting size: SizeToImage fits each button to its image and Relayout places it.
    RECT small{0, 0, 10, 10};
    if (!m_up.Create(m_hWnd, small, L"上", WS_CHILD, 0, kUpButton)) return false;
    if (!m_down.Create(m_hWnd, small, L"下", WS_CHILD, 0, kDownButton)) return false;
    RECT text{2, 2, 400, 40};
    if (!m_editor.Create(m_hWnd, text, kEditNotice)) return false;
    m_editor.SetSelectionCharFormat(m_font);
    // The text sits on the bar's yellow.
    m_editor.SendMessage(EM_SETBKGNDCOLOR, 0, RGB(250, 249, 177));
    m_editor.SetLinkValueCallback([this](const std::wstring& number) { OnAddFriendLink(number); });
    // The button destroys this list itself, as BMPBTN_SHAREIMAGELISTS is not set. The indices 0,
    // 1, 2 below follow the order in which ButtonImages adds: normal, pushed, hover.
    m_up.SetImageList(ButtonImages(17031, 17032, 17030));
    m_up.SetImages(0, 1, 2);
    m_down.SetImageList(ButtonImages(17028, 17029, 17027));
    m_down.SetImages(0, 1, 2);
    m_up.SizeToImage();
    m_down.SizeToImage();
    m_up.ShowWindow(SW_HIDE);
    m_down.ShowWindow(SW_HIDE);
    // Set last, so that a position message arriving during Create does not lay out children that
    // are not ready.
    m_created = true;
    return true;
}

// Only stores the values; the bar moves at the next Relayout.
void InfoBox::SetPosition(int x, int y, int width) {
    m_x = x;
    m_y = y;
    m_width = width;
}

void InfoBox::Clear() {
    if (!m_editor.IsWindow()) return;
    CZqRichEdit::ClearWindowText(m_editor);
    m_editor.ClearTextLinks();
}

void InfoBox::AppendText(const std::wstring& text) {
    // The insertion point goes to the end first, so the format and the replacement touch new text
    // only.
    m_editor.SetSel(-1, -1);
    m_editor.SetSelectionCharFormat(m_font);
    m_editor.ReplaceSel(text.c_str(), FALSE);
}

void InfoBox::AppendStrangerWarning(const ParticipantNotice& notice) {
    AppendText(kStrangerWarning + notice.text + kNotAContact);
    // The service number travels with the link and comes back through OnAddFriendLink.
    m_editor.AddTextLink(kAddFriendLink, notice.serviceNumber);
}

void InfoBox::SetNotices(const std::vector<ParticipantNotice>& notices) {
    Clear();
    // Without notices this returns before Relayout, so the height and the scroll buttons stay as
    // they were.
    if (notices.empty() || !m_editor.IsWindow()) return;
    if (notices.size() == 1) {
        const ParticipantNotice& notice = notices.front();
        // For a single notice the refusal comes before the warning, and a hint shows only when the
        // participant is no stranger.
        if (notice.stranger && notice.ban) {
            AppendText(kRefusesStrangers);
        } else if (notice.stranger) {
            AppendStrangerWarning(notice);
        } else if (!notice.hint.empty()) {
            AppendText(notice.hint);
        }
    } else {
        std::vector<const ParticipantNotice*> strangers;
        std::wstring hint;
        for (const ParticipantNotice& notice : notices) {
            if (notice.stranger) strangers.push_back(&notice);
            // The last hint that is not empty wins, and it is shown only when there is no
            // stranger.
            if (!notice.hint.empty()) hint = notice.hint;
        }
        if (strangers.empty()) {
            AppendText(hint);
        } else if (strangers.size() == 1) {
            AppendStrangerWarning(*strangers.front());  // the refusal is not consulted among several notices
        } else {
            AppendText(kSeveralStrangers);
            for (const ParticipantNotice* stranger : strangers)
                m_editor.AddTextLink(stranger->text, stranger->serviceNumber);
        }
    }
    m_editor.ShowTextLinks();
    m_editor.SetSel(0, 0);
    Relayout();
}

void InfoBox::Relayout() {
    // Moving the bar comes back here through WM_WINDOWPOSCHANGED; one layout at a time.
    if (!m_created || m_inRelayout) return;
    m_inRelayout = true;
    const int lines = m_editor.GetLineLength();
    m_visibleLines = std::max(0, std::min(lines, 2));
    // With 5 lines of 16 pixels, two are visible and the height is 34; with no line it is 2.
    m_height = m_editor.GetContentHeight(0) * m_visibleLines + 2;
    MoveWindow(m_x, m_y, m_width, m_height, FALSE);
    // Read after the move, so the children are placed by the new size. In a client area 400 wide
    // the text ends at 382 and the buttons at 398.
    RECT client{};
    GetClientRect(&client);
    m_editor.MoveWindow(2, 1, client.right - 20, client.bottom - 2, TRUE);
    RECT up{}, down{};
    m_up.GetWindowRect(&up);
    m_down.GetWindowRect(&down);
    const int upWidth = up.right - up.left, downWidth = down.right - down.left, downHeight = down.bottom - down.top;
    m_up.SetWindowPos(nullptr, client.right - upWidth - 2, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    m_down.SetWindowPos(nullptr, client.right - downWidth - 2, client.bottom - downHeight - 2, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    UpdateWindow();
    // Scrolls back up to ten lines, undoing what the buttons scrolled before.
    m_editor.SendMessage(EM_LINESCROLL, 0, -10);
    const int show = lines > 2 ? SW_SHOW : SW_HIDE;
    m_up.ShowWindow(show);
    m_down.ShowWindow(show);
    m_inRelayout = false;
}

void InfoBox::PostSizeIfChanged() {
    RECT r{};
    GetWindowRect(&r);
    const SIZE size{r.right - r.left, r.bottom - r.top};
    if (size.cx == m_posted.cx && size.cy == m_posted.cy) return;
    // Remembered before posting. A move made by Relayout posts from the nested
    // WM_WINDOWPOSCHANGED, and the outer call then finds the size unchanged and posts nothing.
    m_posted = size;
    ::PostMessageW(GetParent(), kSizeChanged, 0, MAKELPARAM(size.cx, size.cy));
}

// Ends WM_SIZE here; the layout hangs on WM_WINDOWPOSCHANGED alone.
LRESULT InfoBox::OnSize(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT InfoBox::OnWindowPosChanged(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
    // Only the width is taken over. Relayout moves the bar back to m_x and m_y, so a page calls
    // SetPosition before it moves the bar elsewhere.
    if (pos && !(pos->flags & SWP_NOSIZE)) m_width = pos->cx;
    Relayout();
    PostSizeIfChanged();
    // Default handling must still run, since it derives WM_SIZE and WM_MOVE from this message.
    handled = FALSE;
    return 0;
}

LRESULT InfoBox::OnColorStatic(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(m_background); }

LRESULT InfoBox::OnScrollButton(WORD, WORD id, HWND, BOOL&) {
    m_editor.SendMessage(EM_LINESCROLL, 0, id == kUpButton ? -1 : 1);
    return 0;
}

void InfoBox::OnAddFriendLink(const std::wstring& number) { UiModules::Contacts().ShowAddFriend(-1, number, L""); }
