// The contact request window (see subscription_page.h).
#include "subscription_page.h"

#include <algorithm>

#include "ContactPageParts.h"
#include "GroupPageParts.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "UiUtil.h"

using group_pages::SetSelected;
using ns_quillo_ui::icontrol;

namespace {

// The caption text gets the window width less the reserve, but not less than the minimum; see
// on_paint.
constexpr int kCaptionMinWidth = 450, kCaptionReserve = 150, kCaptionTop = 5, kCaptionLeft = 10;
constexpr COLORREF kPortraitBorder = RGB(103, 153, 209);
constexpr COLORREF kSeparatorColour = RGB(172, 168, 153);

// A missing control gives an empty rectangle, so callers need no test of their own.
RECT RectOf(icontrol* control) {
    RECT r{};
    if (control) control->get_rect(r);
    return r;
}

}  // namespace

subscription_page::~subscription_page() {
    close();
}

// Builds the window and brings the controls to their starting state: accept chosen, refuse and
// block clear, block disabled. That matches what set_layout(true) would give, so the two have to
// change together. Controls the layout lacks are skipped; a failed build is the one case that
// returns false.
bool subscription_page::create(const std::wstring&, const std::wstring& layout_path) {
    if (!build(layout_path, nullptr, this)) return false;
    // The caption bar of the layout carries the title.
    if (icontrol* caption = group_pages::Container(m_window)->find("caption")) caption->set_painter(this);
    for (int id : {kOk, kIgnore})
        if (icontrol* c = control(id)) c->set_text_color(L"button_text_color1");
    SetSelected(control(kAccept), true);
    SetSelected(control(kRefuse), false);
    SetSelected(control(kBlock), false);
    if (icontrol* block = control(kBlock)) block->enable(false);
    if (icontrol* name = control(kLocalName)) name->set_limit(64);
    if (icontrol* portrait = control(kPortrait)) portrait->set_painter(this);
    if (icontrol* separator = control(kSeparator)) separator->set_painter(this);
    group_pages::SkinThreePartButton(control(kNewGroup));
    group_pages::SkinRadio(control(kAccept));
    group_pages::SkinRadio(control(kRefuse));
    group_pages::SkinCheckBox(control(kBlock));
    m_groups.create(control(kGroup), this, true, 12);
    if (icontrol* group = control(kGroup)) group->set_state(ns_quillo_ui::kStateReadOnly);
    if (icontrol* ok = control(kOk)) ok->set_focus();
    return true;
}

// The key goes along with each handler call as the requester id. It is -1 until this has been
// called, so it belongs before the window takes input.
void subscription_page::set_request(int32_t requester, bool typeFlag) {
    m_requestKey = requester;
    m_requestFlag = typeFlag;
}

// Lays out a sentence with the name in the middle: the name sits in a rich edit sized to its text,
// the rest of the greeting follows on the same line and runs over into a second. It can be called
// again, since the edit is created once and then refilled.
void subscription_page::set_introduce(const std::wstring& greeting, const std::wstring& name) {
    icontrol* anchor = control(kNameAnchor);
    if (m_window == nullptr || anchor == nullptr) return;
    const RECT box = RectOf(anchor);
    const int x = box.left, y = box.top + 2, bottom = box.bottom;
    int nameRight = x + kNameWidth;
    RECT nameBox{x, y, x + kNameWidth, bottom};
    if (!m_nameEdit.IsWindow()) m_nameEdit.Create(m_window->get_hwnd(), nameBox, 5);
    if (m_nameEdit.IsWindow()) {
        // The font is set before the text goes in, so that the text takes it.
        m_nameEdit.SetDefaultFont(L"宋体", 9, RGB(0, 0, 0), 0);
        m_nameEdit.SendMessage(EM_SETMARGINS, EC_USEFONTINFO, 0);
        if (icontrol* host = control(kNameHost)) {
            host->host_window(m_nameEdit.m_hWnd);
            host->move(nameBox);
        }
        // The old name is cleared first, because the edit is reused between calls.
        CZqRichEdit::ClearWindowText(m_nameEdit.m_hWnd);
        m_nameEdit.SetWindowText(name.c_str());
        // Measured in the font the edit draws with.
        HDC dc = GetDC(m_nameEdit.m_hWnd);
        // Turns 9 points into pixels: at 96 pixels per inch MulDiv gives 12. The minus sign asks
        // for the character height without the font's internal leading. The font must be the same
        // as the edit's, or the measured width would not fit.
        HFONT font = CreateFontW(-MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                                 GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentExPointW(dc, name.c_str(), static_cast<int>(name.size()), 0, nullptr, nullptr, &size);
        SelectObject(dc, old);
        DeleteObject(font);
        ReleaseDC(m_nameEdit.m_hWnd, dc);
        // The border and the margins come on top of the text, so that the name stays on one line.
        RECT outer{}, inner{};
        GetWindowRect(m_nameEdit.m_hWnd, &outer);
        GetClientRect(m_nameEdit.m_hWnd, &inner);
        const auto margins = static_cast<DWORD>(m_nameEdit.SendMessage(EM_GETMARGINS, 0, 0));
        // Window width less client width is the border. A text of 48 pixels with a border of 4 and
        // margins of 1 and 1 gives 48 + 4 + 1 + 1 + 1 = 55; the last pixel is spare room against
        // wrapping.
        const int width = static_cast<int>(size.cx) + (outer.right - outer.left) -
                          (inner.right - inner.left) + LOWORD(margins) + HIWORD(margins) + 1;
        if (icontrol* host = control(kNameHost)) host->move(RECT{x, y, x + width, bottom});
        m_nameEdit.ShowWindow(SW_SHOW);
        nameRight = x + width;
    }
    size_t start = name.empty() ? std::wstring::npos : greeting.find_first_of(name, kNameStart);
    if (start == std::wstring::npos) {
        ZQLOG_TRACE(L"加好友提示中，对方描述为空值！！！！");
        start = kNameStart;
    }
    // substr throws when its start lies past the end, hence the bound. For a greeting of 7
    // characters, start 5 and a name of 4, min(9, 7) is 7, which is not below 7, and the rest is
    // empty.
    const std::wstring rest = std::min(start + name.size(), greeting.size()) < greeting.size()
                                  ? greeting.substr(start + name.size())
                                  : std::wstring();
    // A rest of 14 characters gives 10 on the first line and 4 on the second. The split goes by
    // character count and not by measured width.
    const std::wstring line1 = rest.substr(0, kLineChars);
    const std::wstring line2 = rest.size() > kLineChars ? rest.substr(kLineChars) : std::wstring();
    if (icontrol* first = control(kLine1)) {
        first->set_text(line1.c_str());
        // The right edge stays and the left edge follows the name: with x = 40 and a name width of
        // 55 the line starts at 96.
        const RECT own = RectOf(first);
        first->move(RECT{nameRight + 1, box.top, own.right, box.bottom});
        first->redraw();
    }
    group_pages::SetLine(control(kLine2), line2);
}

void subscription_page::set_title(const std::wstring& text) {
    if (m_window == nullptr) return;
    SetWindowTextW(m_window->get_hwnd(), text.c_str());
    m_window->redraw();
}

void subscription_page::set_portrait(const std::shared_ptr<CImage>& image) {
    contact_pages::SetPicture(control(kPortrait), image, ns_quillo_ui::kImageFitCentred);
}

// The old items are removed first, so the list can be filled again after a new group was added. An
// index of -1 leaves the selection alone.
void subscription_page::set_groups(const std::vector<std::wstring>& names, int index) {
    m_groups.clear(false);
    for (const std::wstring& name : names) m_groups.add_item(name);
    if (index != -1) m_groups.set_cur_sel(index);
}

void subscription_page::show() {
    if (m_window == nullptr) return;
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
}

// Answers 1 for accept and 2 for anything else, so a window whose accept button is missing reads
// as a refusal.
int subscription_page::choice() {
    return group_pages::IsSelected(control(kAccept)) ? 1 : 2;
}

std::wstring subscription_page::local_name() {
    return contact_pages::TextOf(control(kLocalName));
}

bool subscription_page::block_selected() {
    return group_pages::IsSelected(control(kBlock));
}

// The name edit is a child created here and not by the layout, so it is destroyed before the
// window is ended. The destructor calls this too, and the test lets a second call pass over the
// edit.
void subscription_page::close() {
    if (m_nameEdit.IsWindow()) m_nameEdit.DestroyWindow();
    end(this);
}

// The local name and the groups make sense when accepting and the block box when refusing, so one
// side is enabled as the other is disabled. A tick in the block box stays when it is disabled.
void subscription_page::set_layout(bool accept) {
    for (int id : {kLocalName, kGroup, kNewGroup})
        if (icontrol* c = control(id)) c->enable(accept);
    if (icontrol* block = control(kBlock)) block->enable(!accept);
}

void subscription_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* c) {
    using namespace ns_quillo_ui;
    // Window events are dealt with first. The lambda holds copies of the handler and the key, so
    // it does not need the page's members when it runs.
    if (window_event(c, message, [gone = m_events.gone, key = m_requestKey] {
            if (gone) gone(key);
        }))
        return;
    const int id = c->get_id();
    // A handler that was not given is an empty function, and calling one throws, so it is tested
    // here for all of them.
    auto call = [this](const std::function<void(int32_t)>& f) {
        if (f) f(m_requestKey);
    };
    if ((id == kPortrait && message == kEventPictureClick) ||
        (id == kInfoLink && message == kEventLinkClick)) {
        call(m_events.open_requester_info);
        return;
    }
    if (message != kEventCommand) return;
    // The radio buttons change just the page; the dialog hears nothing and asks choice() when it
    // wants the answer.
    if (id == kAccept || id == kRefuse) set_layout(id == kAccept);
    if (id == kNewGroup) call(m_events.open_add_group);
    if (id == kOk) call(m_events.accept);
    if (id == kIgnore) call(m_events.ignore);
}

// One painter serves three places, told apart by the control: the caption bar by its name, the
// separator by its id, and the remaining one is the portrait's border.
void subscription_page::on_paint(HDC dc, const RECT& rect, icontrol* c) {
    if (c != nullptr && c->get_name() != "caption") {
        const bool separator = c->get_id() == kSeparator;
        HPEN pen = CreatePen(PS_SOLID, 1, separator ? kSeparatorColour : kPortraitBorder);
        HGDIOBJ old = SelectObject(dc, pen);
        if (separator) {
            MoveToEx(dc, rect.left, rect.top, nullptr);
            LineTo(dc, rect.right, rect.top);
        } else {
            // An empty brush draws the outline alone; a filled rectangle would cover the portrait.
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
            SelectObject(dc, oldBrush);
        }
        SelectObject(dc, old);
        DeleteObject(pen);
        return;
    }
    if (m_window == nullptr) return;
    const HWND hwnd = m_window->get_hwnd();
    RECT client{};
    GetClientRect(hwnd, &client);
    // A client width of 700 leaves 550 for the text; 500 would leave 350 and is raised to 450.
    int width = std::max(static_cast<int>(client.right - client.left) - kCaptionReserve, kCaptionMinWidth);
    std::wstring text;
    // A window property called title wins over the window text that set_title writes.
    if (const auto* title = static_cast<const wchar_t*>(GetPropW(hwnd, L"title"))) {
        text = title;
    } else {
        // Room for 256 characters and the closing zero; a longer title is cut.
        wchar_t buffer[257] = {};
        GetWindowTextW(hwnd, buffer, 257);
        text = buffer;
    }
    // The text is cut to the width before drawing, with the emoticons in it taken into account by
    // the helper.
    text = CutEmotionTextToWidth(dc, width, text, true);
    RECT r = rect;
    r.top += kCaptionTop;
    r.left += kCaptionLeft;
    m_captionDrawer.set_text_color(GetThemeColor("title_font"));
    m_captionDrawer.draw_text(text, dc, r);
}
