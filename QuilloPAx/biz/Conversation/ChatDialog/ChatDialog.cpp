/*
 * Builds one chat window and carries text between the conversation and the page's input and output
 * editors. Create makes the page, data and event handler, restores the saved layout and font, and
 * connects the handler to the page. Outgoing text is read from the input, sent as IM or SMS and
 * echoed into the output; incoming text reaches the output through AppendChatMessage. Notices
 * follow the existing text, while history is put in above it, so the positions of stored links
 * have to be shifted. The writers test for the page and its output window first and do nothing
 * without them.
 */
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/UI/RichEdit/FontData.h"
#include "QuilloPAx/UI/RichEdit/HtmlString.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogEvent.h"
#include "QuilloPAx/UI/ChatSettings.h"
#include "QuilloPAx/biz/Conversation/Controller/Conversation.h"

#include <cwchar>
#include <algorithm>

namespace Biz {
namespace {

CHARFORMAT2W Format(const wchar_t* face, COLORREF colour, int size) {
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    CFontData(face, colour, size, 0).GetCharFormat(format);
    return format;
}

std::wstring ImagePath(UINT id) {
    ResourcesCtrl::IImages* images = GetImages();
    return images ? images->GetImagePath(id) : std::wstring();
}

// The system notices' green.
constexpr COLORREF kSystemNoticeColour = 106847;
// The send-failure notices' dark red.
constexpr COLORREF kSendFailedColour = 0x1515A3;
// COLORREF keeps its bytes as 0x00BBGGRR. This grey reads the same either way, but 0x1515A3 above
// is red 163, green 21, blue 21.
constexpr COLORREF kHistoryGrey = 0x808080;

}  // namespace

CChatDialog::CChatDialog(CConversation* conversation) : m_conversation(conversation) {}

CChatDialog::~CChatDialog() {
    ZQLOG_TRACE(L"Call CChatDialog Destroy.");
    // Disconnect first: the connected slots hold their own references to the handler, so
    // m_event.reset() alone would leave it alive and still receiving events for a dialog that is
    // going away.
    m_eventConnection.disconnect();
    m_msgConnection.disconnect();
    m_event.reset();
    m_data.reset();
    m_page.reset();
}

bool CChatDialog::Create(int32_t contact, int, bool startMinimised) {
    m_page = std::make_shared<two_person_chat_page>();
    m_data = std::make_shared<CChatDialogData>(this, contact);
    m_event = std::make_shared<CChatDialogEvent>(this);

    std::shared_ptr<chat_window_layout_info> layout;
    int width, height, barPos, showLeft, isMaximum, left, top;
    GetConfigLayoutInfo(width, height, barPos, showLeft, isMaximum, left, top);
    const int kNone = ChatSettings::kLayoutDefault;
    // The saved layout counts only as a whole. If width and height are stored but top is not,
    // layout stays null and the page gets no saved placement at all.
    if (width != kNone && height != kNone && barPos != kNone && showLeft != kNone && isMaximum != kNone &&
        left != kNone && top != kNone) {
        layout = std::make_shared<chat_window_layout_info>();
        layout->left = left;
        layout->top = top;
        layout->width = width;
        layout->height = height;
        layout->bar_pos = barPos;
        layout->show_left_panel = showLeft;
        // A stored value other than 0 or 1 is ignored and the record keeps its initial is_maximum.
        if (isMaximum == 0 || isMaximum == 1) layout->is_maximum = static_cast<uint8_t>(isMaximum);
    }
    chat_font_info font;
    GetConfigFontInfo(font);

    if (!m_page->create(Util::ResolveInstallPath(L"theme") + L"/", Util::ResolveInstallPath(L"Theme/config/two_person_chat.xml"),
                        layout.get(), &font, startMinimised)) {
        // A null page is what GetWindowHandle and the writing methods test for, so after a failed
        // build they find no window instead of a half-made one.
        m_page.reset();
        return false;
    }
    // The slots capture a shared reference to the handler and not this, which keeps the handler
    // alive while a slot runs. They are connected after the page is built, so events raised during
    // create do not reach it.
    std::shared_ptr<CChatDialogEvent> handler = m_event;
    m_eventConnection = m_page->connect_event(
        [handler](unsigned event, WPARAM p1, LPARAM p2, int& result, ns_quillo_ui::icontrol* control) {
            handler->on_event(event, p1, p2, result, control);
        });
    m_msgConnection = m_page->connect_msg([handler](UINT message, WPARAM wparam, LPARAM lparam, bool& handled) {
        return handler->msg_holder(message, wparam, lparam, handled);
    });
    m_page->input_editor().SetTextLimit(kInputLimit, false);
    m_page->enable_send(false);
    // Comes last, when the page, its input limit and the event handler are in place.
    m_data->InitData();
    return true;
}

HWND CChatDialog::GetWindowHandle() const { return m_page ? m_page->get_hwnd() : nullptr; }

bool CChatDialog::IsIconic() const {
    HWND window = GetWindowHandle();
    // The :: is needed: inside the class, plain IsIconic would name this method and not the
    // Windows function.
    return window && ::IsIconic(window);
}

bool CChatDialog::SendIMText(bool asSms, bool asIm) {
    ZQLOG_TRACE(L"SendIMText.");
    if (!m_page || !m_data) return false;
    // The block applies to two-person chats alone; the stranger ban below is skipped for
    // multi-party ones.
    if (m_data->IsBlocked() && m_conversation->IsTwoPerson()) return false;
    CZqRichEdit& input = m_page->input_editor();
    CZqRichEdit& output = m_page->output_editor();
    if (!input.IsWindow() || !output.IsWindow()) return false;
    if (!m_data->IsMultiParty() && CContactController::Instance().IsStranger(m_data->GetContactKey()) &&
        m_data->IsStrangerChatBanned())
        return false;

    const bool twoPerson = m_conversation->IsTwoPerson();
    const bool canSms = twoPerson ? m_data->IsSmsPossible() : false;
    const bool canIm = twoPerson ? m_data->IsImPossible() : true;
    // IM wins whenever it is asked for and possible. SMS is used when asked for, or as the
    // fallback for an IM that cannot go: asIm with canIm false and canSms true sends an SMS. In a
    // multi-party chat canSms is false and canIm true, so a request for SMS alone ends at the next
    // test.
    const bool im = asIm && canIm;
    const bool sms = !im && ((asSms && canSms) || (asIm && canSms));
    if (!im && !sms) return false;

    std::wstring plain;
    if (!input.GetInputText(plain) || plain.empty()) return false;
    // An SMS is at most 180 characters: a longer input stays for the user to shorten.
    if (sms && static_cast<int>(plain.size()) > kSmsLimit) return false;
    // Both forms are read before the input is cleared. SMS sends the plain text and IM the markup,
    // the echo needs the markup, and a refused send needs the plain text to give back.
    std::wstring markup;
    if (!input.GetHtmlText(markup)) return false;
    const bool sent = sms ? m_conversation->SendSMSMessage(plain) : m_conversation->SendIMMessage(markup);

    CZqRichEdit::ClearWindowText(input.m_hWnd);
    CHARFORMAT2W none{};
    none.cbSize = sizeof(none);
    // The echo is written whether or not the send succeeded, so that a failure notice stands below
    // the text it speaks of.
    output.AppendMessage(0, markup, m_data->GetOwnName(), false, false, none, std::wstring());
    input.ApplyDefaultCharFormat();
    if (!sent) {
        // The core refused it: say so at once and give the text back to the user.
        ShowSendFailedNotice(plain, 0);
        input.InsertTextLimited(0, plain, true);
    }
    // Recount after both outcomes: the input is now empty, or holds the returned text again.
    UpdateCharCounter();
    return sent;
}

void CChatDialog::ShowMessage(const ChatMessage& message) {
    ZQLOG_TRACE(L"ShowMessage");
    if (!m_data) return;
    m_data->SetSender(message.sender);
    wchar_t time[100];
    // Both numbers are padded to two digits: hour 9 and minute 5 give 09:05.
    std::swprintf(time, 100, L"%02d:%02d", message.time.hour, message.time.minute);
    AppendChatMessage(0, message.content, m_data->GetContactName(), message.contentType == 0, time);
}

bool CChatDialog::AppendChatMessage(int kind, const std::wstring& content, const std::wstring& sender, bool isPlain,
                                    const std::wstring& time) {
    if (!m_page || !m_page->output_editor().IsWindow()) return false;
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    // In same-font mode the message is shown in the font at the input's selection. Otherwise
    // format holds nothing but its size and is passed along with the flag off.
    const bool sameFont = m_event && m_event->IsSameFont() && m_page->input_editor().IsWindow();
    if (sameFont) m_page->input_editor().GetSelectionCharFormat(format);
    return m_page->output_editor().AppendMessage(kind, content, sender, isPlain, sameFont, format, time);
}

void CChatDialog::ShowParticipantNotice(const std::wstring& name, bool entered) {
    if (name.empty() || !m_page || !m_page->output_editor().IsWindow()) return;
    CZqRichEdit& output = m_page->output_editor();
    const CHARFORMAT2W font = Format(L"宋体", 0, 9);
    // The line break is added only below existing text, so a notice in an empty output does not
    // start with a blank line.
    if (GetWindowTextLengthW(output.m_hWnd) > 0) RichEditAppendText(output.m_hWnd, L"\n", false);
    output.InsertFormattedText(ImagePath(kNoticeMarkBefore), true, nullptr, nullptr, false, false);
    output.InsertFormattedText(name + (entered ? L"加入了会话\n" : L"离开了会话\n"), false, &font, nullptr, false,
                               false);
    output.InsertFormattedText(ImagePath(kNoticeMarkAfter), true, nullptr, nullptr, false, false);
}

void CChatDialog::ShowSendFailedNotice(const std::wstring& content, int32_t contentType) {
    if (!m_page || !m_page->output_editor().IsWindow()) return;
    std::wstring text;
    // Type 0 is plain text and type 1 markup, which is reduced to plain text before it is quoted.
    // When no text is left, the notice does without the quotation.
    if (contentType == 0 || contentType == 1) {
        std::wstring plain = content;
        if (contentType == 1) {
            plain.clear();
            CHtmlString().GetPlainText(content, plain);
        }
        text = plain.empty() ? L"\n由于网络原因，您的消息可能未成功送达。"
                             : L"\n由于网络原因，您的消息“" + plain + L"”可能未成功送达。";
    }
    const CHARFORMAT2W font = Format(L"宋体", kSendFailedColour, 9);
    m_page->output_editor().InsertFormattedText(text, false, &font, nullptr, false, false);
}

void CChatDialog::ShowSystemNotice(const std::wstring& text) {
    if (!m_page || !m_page->output_editor().IsWindow()) return;
    const CHARFORMAT2W font = Format(L"宋体", kSystemNoticeColour, 9);
    m_page->output_editor().InsertFormattedText(L"【系统提示】：" + text, false, &font, nullptr, false, false);
}

// Puts one history entry at the top of the output and returns in counter how many characters went
// in. Each call inserts above the one before, so the entries must come newest first to read in
// time order. The call with first set also lays down the history link and the mark that divide
// history from the live chat.
void CChatDialog::ShowHistoryMessage(const std::wstring& header, const std::wstring& time,
                                     const std::wstring& content, int& counter, bool first) {
    if (!m_page || !m_page->output_editor().IsWindow()) return;
    CZqRichEdit& output = m_page->output_editor();
    const CHARFORMAT2W fontA = Format(L"宋体", kHistoryGrey, 11);
    const CHARFORMAT2W fontB = Format(L"宋体", kHistoryGrey, 1);
    PARAFORMAT2 paragraph{};
    paragraph.cbSize = sizeof(paragraph);
    // The mask limits the change to these two attributes. Spacing rule 1 is one and a half lines,
    // and indents are in twips, so the 200 used below is 10 points.
    paragraph.dwMask = PFM_STARTINDENT | PFM_LINESPACING;
    paragraph.bLineSpacingRule = 1;
    counter = 0;
    if (first) {
        paragraph.dxStartIndent = 0;
        AppendHistoryLink();
        output.InsertFormattedText2(L"\n", false, &fontB, &paragraph, false, false, 0);
        output.InsertFormattedText2(ImagePath(kNoticeMarkAfter), true, nullptr, &paragraph, false, false, 0);
        output.InsertFormattedText2(L"\n", false, &fontB, &paragraph, false, false, 0);
        // Two line breaks and one image, which takes one character position. The link is not
        // counted here because AppendHistoryLink shifts for its own text.
        counter += 3;
    }
    paragraph.dxStartIndent = 200;
    // Everything goes in at position 0, so the parts are inserted backwards: content, time, then
    // header, which reads as header, time, content. A negative result counts as 0 to keep a failed
    // insert from spoiling the sum.
    counter += std::max(0, output.InsertFormattedText2(content, false, &fontA, &paragraph, true, false, 0));
    paragraph.dxStartIndent = 0;
    counter += std::max(0, output.InsertFormattedText2(time, false, &fontA, &paragraph, false, false, 0));
    counter += std::max(0, output.InsertFormattedText2(header, false, &fontA, &paragraph, true, false, 0));
    // Links lower in the text have moved by what was inserted. If the three inserts return 12, 6
    // and 4 on a first entry, counter is 3 + 12 + 6 + 4 = 25.
    output.Links().Shift(0, -counter);
}

void CChatDialog::AppendHistoryLink() {
    if (!m_page || !m_page->output_editor().IsWindow() || !m_data) return;
    CZqRichEdit& output = m_page->output_editor();
    CHARFORMAT2W font = Format(L"宋体", kHistoryGrey, 11);
    output.SetSelectionCharFormat(font);
    const int32_t contact = m_data->GetContactKey();
    // The click handler holds a copy of the contact key and not this, so it does not depend on the
    // dialog or its data still being there.
    const LONG end = output.AppendLinkText(
        L"查看历史记录", [contact](int, int) { UiModules::SmsHistory().ShowHistory(contact); }, 0);
    // The line break goes right behind the link, or to the top when the link insert reports a
    // negative end.
    output.InsertFormattedText2(L"\n", false, &font, nullptr, false, false, end < 0 ? 0 : end);
    // Seven is the link's six characters plus the line break. Changing the link text means
    // changing this number.
    output.Links().Shift(7, -7);
}

// The result is true even when nothing is stored: a missing value comes back as kLayoutDefault,
// and callers must compare each one with it before use.
bool CChatDialog::GetConfigLayoutInfo(int& width, int& height, int& barPos, int& showLeftPanel, int& isMaximum,
                                      int& left, int& top) const {
    ZQLOG_TRACE(L"GetConfigLayoutInfo");
    CConfigManager& profile = CConfigManager::GetCurUserConfig();
    const int none = ChatSettings::kLayoutDefault;
    width = profile.GetInt(ChatSettings::kLayoutSection, ChatSettings::kLayoutWidth, &none);
    height = profile.GetInt(ChatSettings::kLayoutSection, ChatSettings::kLayoutHeight, &none);
    barPos = profile.GetInt(ChatSettings::kLayoutSection, ChatSettings::kLayoutBarPos, &none);
    showLeftPanel = profile.GetInt(ChatSettings::kLayoutSection, ChatSettings::kLayoutShowLeftPanel, &none);
    isMaximum = profile.GetInt(ChatSettings::kLayoutSection, ChatSettings::kLayoutIsMaximum, &none);
    left = profile.GetInt(ChatSettings::kLayoutSection, ChatSettings::kLayoutLeft, &none);
    top = profile.GetInt(ChatSettings::kLayoutSection, ChatSettings::kLayoutTop, &none);
    return true;
}

void CChatDialog::GetConfigLayoutRecord(chat_window_layout_info& record) const {
    int width, height, barPos, showLeft, isMaximum, left, top;
    GetConfigLayoutInfo(width, height, barPos, showLeft, isMaximum, left, top);
    const int none = ChatSettings::kLayoutDefault;
    // With any value missing the record is left untouched, so the caller should fill it with
    // usable defaults beforehand.
    if (width == none || height == none || barPos == none || showLeft == none || isMaximum == none ||
        left == none || top == none)
        return;
    record.left = left;
    record.top = top;
    record.width = width;
    record.height = height;
    record.bar_pos = barPos;
    record.show_left_panel = showLeft;
    if (isMaximum == 0 || isMaximum == 1) record.is_maximum = static_cast<uint8_t>(isMaximum);
}

bool CChatDialog::GetConfigFontInfo(chat_font_info& font) const {
    ZQLOG_TRACE(L"GetConfigFontInfo");
    return LoadChatFont(ChatSettings::kFontSection, font);
}

// The result is true with or without an input window, so it does not tell whether a font was
// chosen.
bool CChatDialog::ChangeFont() {
    if (m_page && m_page->input_editor().IsWindow()) m_page->input_editor().ShowFontDialog();
    return true;
}

}  // namespace Biz
