/*
 * Runs one group chat window between its page, its event sink and its data. Create builds the
 * three and fills the window. SendMsg then takes the input to the core and, once accepted, into
 * the output, while incoming messages and failures are written straight into the output. The sink
 * holds the SMS flag, which decides the input's limit, the counter and the way a message leaves.
 * Core completions come back to static methods that look the chat up again by group or window, so
 * a chat closed in the meantime is simply not found.
 */
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatDialog.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/ChatSettings.h"
#include "QuilloPAx/UI/RichEdit/FontData.h"
#include "QuilloPAx/UI/RichEdit/HtmlString.h"
#include "QuilloPAx/biz/Cluster/ClusterItems.h"
#include "QuilloPAx/biz/Cluster/ClusterSettingController.h"
#include "QuilloPAx/biz/Cluster/InviteClusterDlg.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatData.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatEvent.h"
#include "QuilloPAx/biz/ClusterChat/Controller/ClusterChatController.h"

#include <zqlib/ZqPGroup.h>
#include <zqlib/ZqSms.h>

#include <cwchar>

namespace Biz {
namespace {

// A COLORREF keeps red in its lowest byte, so 0x1515A3 is red A3, green 15, blue 15: a dark red.
constexpr COLORREF kFailureColour = 0x1515A3;
// Read the same way: red 5F, green A1, blue 01, a green.
constexpr COLORREF kSystemColour = 0x01A15F;

// Both parts are padded to two digits, so 9 hours 5 minutes gives "09:05".
std::wstring TimeText(const _ZqDateTime& time) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%02d:%02d", time.hour, time.minute);
    return text;
}

}  // namespace

ClusterChatDialog::ClusterChatDialog() = default;

// The order matters: the page holds a raw pointer to the event sink, so it lets go of the sink
// before the sink is destroyed. The page goes last. Methods called on the way down find null
// pointers and return early.
ClusterChatDialog::~ClusterChatDialog() {
    if (m_page) m_page->detach_sink();
    m_data.reset();
    m_event.reset();
    m_page.reset();
}

// The sink and the data exist before the page is created, because the page gets the sink's address
// and may raise events while it is being built. On false the objects remain but nothing has been
// loaded; they go with the chat.
bool ClusterChatDialog::Create(int32_t groupId, bool startMinimised) {
    chat_font_info font;
    LoadChatFont(ChatSettings::kClusterFontSection, font);
    m_groupId = groupId;
    m_page = std::make_unique<group_chat_page>();
    m_event = std::make_unique<ClusterChatEvent>(this);
    m_data = std::make_unique<ClusterChatData>(this);
    if (!m_page->create(Util::ResolveInstallPath(L"Theme/config/group_chat.xml"), m_event.get(), m_event.get(), &font,
                        startMinimised))
        return false;
    m_data->Load(groupId);
    m_page->input_editor().SetTextLimit(kInputLimit, false);
    // A new window has an empty input, so sending stays off until UpdateCounter sees text.
    m_page->enable_send(false);
    return true;
}

HWND ClusterChatDialog::GetWindowHandle() const { return m_page ? m_page->get_hwnd() : nullptr; }

// Returns a reference, so the case without data needs a string that outlives the call; the static
// empty one serves for that.
const std::wstring& ClusterChatDialog::GetWebsiteUrl() const {
    static const std::wstring none;
    return m_data ? m_data->GetWebsiteUrl() : none;
}

// Reads the input twice, as plain text for an SMS and as markup for a group message. The output is
// always written from the markup, whichever way the text went. False covers a missing editor, an
// SMS of unfit length, unreadable markup and a refusal by the core.
bool ClusterChatDialog::SendMsg() {
    if (!m_page || !m_data || !m_event) return false;
    CZqRichEdit& input = m_page->input_editor();
    CZqRichEdit& output = m_page->output_editor();
    if (!input.IsWindow() || !output.IsWindow()) return false;
    // Only the owner sends group SMS; administrators and members send a group message even in SMS mode.
    const bool sms = m_event->IsSmsMode() && m_data->GetMyIdentity() == kClusterOwner;
    std::wstring plain;
    input.GetInputText(plain);
    // An SMS longer than its limit stays in the input for the user to shorten.
    if (sms && (plain.empty() || static_cast<int>(plain.size()) > kSmsLimit)) return false;
    std::wstring markup;
    if (!input.GetHtmlText(markup)) return false;
    const int32_t agent = Util::CoreCurrentAgent();
    int32_t result = 0;
    if (sms) {
        // The log gets a fixed phrase in place of the message's text; keep it so when changing
        // these lines.
        ZQLOG_TRACE(L"SMS GroupMessage Send:(arg.agent = %d, SmsMsg.handle = %d, SmsMsg.content = %ls)", agent,
                    m_groupId, L"**发送群短信**");
        // The context carries the group number, not a pointer, so OnGroupSmsResult can look the
        // chat up even if the window has closed by then. The text is kept only once the core has
        // accepted it, for the failure notice to quote.
        result = ZqSendPGroupSMS(_ZqAsyncArgs{agent, m_groupId, 0}, m_groupId, plain.c_str(), &OnGroupSmsResult);
        if (result == 0) m_lastSms = plain;
    } else {
        ZQLOG_TRACE(L"IM GroupMessage Send:(msg.content_type = %d, msg.group = %d, msg.message = %ls)", 1, m_groupId,
                    L"**发送群消息**");
        result = ZqSendPGroupImMessage(agent, m_groupId, markup.c_str(), 1);
    }
    if (result != 0) {
        // Refused: what the user typed goes back into the input.
        if (!input.AppendMarkup(markup)) input.InsertTextLimited(0, plain, true);
        UpdateCounter();
        return false;
    }
    // Only an accepted message gets here. The user's own line is written without a time, and the
    // final UpdateCounter finds an empty input and switches sending off again.
    CZqRichEdit::ClearWindowText(input.m_hWnd);
    CHARFORMAT2W none{};
    none.cbSize = sizeof(none);
    output.AppendMessage(0, markup, m_data->GetMyDisplayName(), false, false, none, std::wstring());
    input.ApplyDefaultCharFormat();
    UpdateCounter();
    return true;
}

// Success is silent, as SendMsg has already shown the message. The shared pointer keeps the chat
// alive while the notice is written.
void ClusterChatDialog::OnGroupSmsResult(_ZqAsyncArgs args) {
    const auto groupId = static_cast<int32_t>(args.context);
    if (args.result == 0 || groupId <= 0) return;
    const std::shared_ptr<ClusterChatDialog> chat = CClusterChatController::Instance().FindClusterChat(groupId);
    if (!chat) return;
    const std::wstring text = args.result == kDailyLimitCode
                                  ? L"\n消息发送失败:【" + chat->m_lastSms + L"】您今天发送短信的数量超过了限额！\n"
                                  : L"\n消息发送失败:【" + chat->m_lastSms + L"】错误码：" +
                                        std::to_wstring(args.result) + L"\n";
    chat->AppendNotice(text, 11, kFailureColour);
}

// Does nothing once the output window is gone, so completions and failure reports may call it
// without checking.
void ClusterChatDialog::AppendNotice(const std::wstring& text, int points, COLORREF colour) {
    if (!m_page || !m_page->output_editor().IsWindow()) return;
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    CFontData(L"宋体", colour, points, 0).GetCharFormat(format);
    m_page->output_editor().InsertFormattedText(text, false, &format, nullptr, false, false);
}

// Field 1 is the sender's member number, 2 the text, 3 the time and 4 the content type, where 0
// means plain text. With the same-font choice on, the input's current character format is passed
// along for the message; otherwise the format carries only its size.
void ClusterChatDialog::ShowReceivedMessage(const MsgValue::PGroupMessageReceived& message) {
    if (!m_page || !m_data || !m_page->output_editor().IsWindow()) return;
    const std::wstring sender = m_data->GetMemberDisplayName(boost::get<1>(message));
    const bool plain = boost::get<4>(message) == 0;
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    const bool sameFont = m_event && m_event->IsSameFont() && m_page->input_editor().IsWindow();
    if (sameFont) m_page->input_editor().GetSelectionCharFormat(format);
    m_page->output_editor().AppendMessage(0, boost::get<2>(message), sender, plain, sameFont, format,
                                          TimeText(boost::get<3>(message)));
}

// The failed message comes back as markup, so it is reduced to plain text before being quoted.
void ClusterChatDialog::ShowSendFailed(const MsgValue::PGroupMessageSendFailed& failure) {
    std::wstring plain;
    CHtmlString().GetPlainText(boost::get<3>(failure), plain);
    AppendNotice(L"\n消息发送失败:【" + plain + L"】", 11, kFailureColour);
}

void ClusterChatDialog::SendSmsToSelf(const std::wstring& text) {
    if (!m_page || !m_page->output_editor().IsWindow()) return;
    m_page->output_editor().InsertFormattedText(L"\n", false, nullptr, nullptr, false, false);
    // The window handle is the context here, and the completion finds the chat by it. A send
    // refused at once gets no completion of its own, so the same function is called directly with
    // the refusal code and the user sees a failure notice either way.
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), reinterpret_cast<intptr_t>(GetWindowHandle()), 0};
    if (const int32_t refused = ZqSendSms(args, 0, nullptr, text.c_str(), 1, &OnSmsToSelfResult); refused != 0)
        OnSmsToSelfResult(_ZqAsyncArgs{args.agent, args.context, refused}, _ZqSendSmsOut{});
}

void ClusterChatDialog::OnSmsToSelfResult(_ZqAsyncArgs args, _ZqSendSmsOut) {
    const std::shared_ptr<ClusterChatDialog> chat =
        CClusterChatController::Instance().FindByWindow(reinterpret_cast<HWND>(args.context));
    if (!chat) return;
    chat->AppendNotice(args.result == 0 ? L"【系统提示】：短信发送完毕!" : L"【系统提示】：短信发送失败!", 9,
                       kSystemColour);
}

// The page offers only a toggle, so it is used only when the switch differs from the wanted value;
// calling this twice with the same value does not flip it back.
void ClusterChatDialog::SetSmsMode(bool on) {
    if (!m_event || !m_page) return;
    m_event->SetSmsFlag(on);
    if (m_page->is_sms_switch_on() != on) m_page->toggle_sms_mode();
    UpdateInputMode();
}

void ClusterChatDialog::UpdateInputMode() {
    if (!m_page || !m_event) return;
    CZqRichEdit& input = m_page->input_editor();
    // A longer text stays: the counter shows 0 and nothing sends until it fits.
    input.SetTextLimit(m_event->IsSmsMode() ? kSmsLimit : kInputLimit, false);
    UpdateCounter();
}

// Example in SMS mode: 170 characters show 10 and can be sent, 200 show 0 and cannot. Outside SMS
// mode the counter is left alone and any text enables sending.
void ClusterChatDialog::UpdateCounter() {
    if (!m_page || !m_event) return;
    // Characters, as the input's limits count them.
    const int length = m_page->input_editor().IsWindow() ? GetWindowTextLengthW(m_page->input_editor().m_hWnd) : 0;
    const bool sms = m_event->IsSmsMode();
    if (sms) m_page->set_counter(length > kSmsLimit ? 0 : kSmsLimit - length);
    m_page->enable_send(length > 0 && (!sms || length <= kSmsLimit));
}

void ClusterChatDialog::SetTitle(const std::wstring& text) {
    if (m_page) m_page->set_caption(text);
}

void ClusterChatDialog::SetBulletinText(const std::wstring& text) {
    if (m_page) m_page->set_notice_text(text);
}

void ClusterChatDialog::Invite() { CInviteClusterMessage::Instance().ShowInviteDlg(m_groupId); }

void ClusterChatDialog::OpenSettings() { CClusterSettingController::Instance().OpenSetting(m_groupId); }

// Runs each time the notice loses focus, so it stays quiet unless the text differs from the stored
// bulletin. Ordinary members are turned away before the text is read.
void ClusterChatDialog::SaveNotice() {
    if (!m_page || !m_data) return;
    const uint8_t identity = m_data->GetMyIdentity();
    if (identity != kClusterOwner && identity != kClusterAdmin) return;
    std::wstring text;
    m_page->get_notice_text(text);
    if (text == m_data->GetBulletin()) return;
    m_data->SaveBulletin(text);
}

void ClusterChatDialog::OpenFontDialog() {
    if (m_page && m_page->input_editor().IsWindow()) m_page->input_editor().ShowFontDialog();
}

// Closing leads to the sink's window-gone event, which has the controller remove this chat.
// Callers should not count on the chat still existing afterwards.
void ClusterChatDialog::CloseWindow() {
    if (m_page && m_page->get_frame() && m_page->get_hwnd()) m_page->get_frame()->close();
}

bool ClusterChatDialog::IsMinimized() const {
    HWND window = GetWindowHandle();
    return window && IsIconic(window);
}

}  // namespace Biz
