// SMS through conversations: the chat text sent as SMS to each participant's phone, and the copy of a message
// received while the user is away forwarded to the user's own phone (CCToSms).
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

// The kind an SMS sent from a conversation is stored with.
constexpr EMessageType kSmsFromConversation = 4;

std::shared_ptr<CSmsMessage> CConversationManagerImpl::SendSmsMessage(const CImDialogPtr& dialog,
                                                                      const std::wstring& text, bool longSms) {
    CAccountManager& manager = *m_owner->GetAccountManager();
    auto message = std::make_shared<CSmsMessage>(text, manager.GetUserManager().GetUser());
    if (!dialog || dialog->status == DialogClosed || dialog->kind == DialogKindGroup) return message;
    CSapManager& sap = manager.GetSapManager();
    const std::vector<CContactPtr> participants = dialog->participants;
    for (const CContactPtr& participant : participants) {
        if (!participant) continue;
        RequestPtr request = sap.CreateDialogRequest(L"M", NextCallId(), 1);
        try {
            request->AddHeader(new CQlpToHeader(participant->Uri().GetText()));
        } catch (const std::invalid_argument&) {
            continue;
        }
        message->AddParticipant(participant);
        request->AddHeader(new CQlpEventHeader(longSms ? L"SendCatSMS" : L"SendSMS"));
        request->body = text;
        sap.SendRequest(request, Answer([message](CConversationManagerImpl& impl, const Package& package) {
                            impl.OnSmsResponse(message, package);
                        }));
    }
    return message;
}

void CConversationManagerImpl::OnSmsResponse(const std::shared_ptr<CSmsMessage>& message, const Package& package) {
    // Time-outs, failed sends and refusals leave the message as it was.
    if (package.kind != Package::Receive || !package.response || package.response->code > 299) return;
    ApplyMessageResponse(*package.response, *message);
    message->status = 1;
    message->SetKind(kSmsFromConversation);
    CConfigurationManager& configuration = m_owner->GetAccountManager()->GetConfigurationManager();
    if (configuration.HasSet() && configuration.GetSet().user.SaveMessage) SaveMessageToHistory(message);
}

void CConversationManagerImpl::ForwardToSms(const CImMessagePtr& message, const CContactPtr& sender,
                                            const CImDialogPtr& dialog) {
    if (!message || !sender || !dialog) return;
    if (dialog->kind == DialogKindGroup || dialog->participants.size() > 1) return;
    CAccountManager& manager = *m_owner->GetAccountManager();
    const CUserPtr& user = manager.GetUserManager().GetUser();
    if (user->m_presence.GetBasicValue() != 100) return;
    const int32_t kind = sender->GetKind();
    if (kind == CContact::KindChatFriend || kind == CContact::KindStranger) return;
    CConfigurationManager& configuration = manager.GetConfigurationManager();
    if (!configuration.HasSet() || !configuration.GetSet().user.MessageToSMS) return;
    if (user->GetMobileNo().empty()) return;
    // A carrier status other than 0 means the carrier blocks the user's SMS.
    if (user->m_carrierStatus != 0) return;
    if (message->format == 1) {
        // The forwarded copy is plain text, and so is the message from here on (its markup is not read twice).
        message->text = MarkupPlainText(message->text);
        message->format = 0;
    }
    SendCCToSms(message->text, sender, configuration.GetSet().user.LongSMSSetting);
}

void CConversationManagerImpl::SendCCToSms(const std::wstring& text, const CContactPtr& sender, bool longSms) {
    if (!sender) return;
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    RequestPtr request = sap.CreateRequest(L"S");
    request->AddHeader(new CQlpEventHeader(L"CCToSms"));
    const std::wstring sid = sender->Uri().IsPlainTel() ? sender->GetSid() : sender->Uri().GetNumber();
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"arg");
    writer.WriteStartElement(L"from");
    writer.WriteAttributeString(L"sid", sid);
    writer.WriteAttributeString(L"nickname", sender->GetNickname());
    writer.WriteEndElement();
    writer.WriteStartElement(L"msg");
    writer.WriteAttributeString(L"is-cat-sms", longSms ? L"1" : L"0");
    // The text is escaped, so a message with markup characters stays one well-formed document.
    writer.WriteString(text);
    writer.WriteEndElement();
    writer.WriteEndElement();
    request->body = body;
    sap.SendRequest(request, {});
}

}  // namespace zqbiz
