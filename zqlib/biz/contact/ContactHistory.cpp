// The contact manager's history records: an add-buddy record when a buddy is added and a contact-request record
// when a stranger's application is answered, saved in the user's message history.
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/util/TimeValue.h"

namespace zqbiz {

std::wstring CContactManagerImpl::NextHistoryId(const std::wstring& text, int64_t ticks) {
    // The agent's record counter joins the digest input, so two records with one text in one tick differ.
    const std::string input = zqsys::WideToUtf8(text) + std::to_string(ticks) + "#" + std::to_string(++historyCounter);
    return zqsys::BytesToHex(zqsys::Md5(input), 1);
}

void CContactManagerImpl::SaveHistoryRecord(const CContactPtr& contact, bool incoming, int32_t kind,
                                            const std::wstring& extension) {
    if (!contact) return;
    auto message = std::make_shared<CMessage>();
    const CParticipantPtr user = m_owner->GetAccountManager()->GetUserManager().GetUser();
    message->sender = incoming ? CParticipantPtr(contact) : user;
    message->AddParticipant(incoming ? user : CParticipantPtr(contact));
    message->time = zqsys::GetTickCountMs().GetCount();
    message->kind = kind;
    message->text = contact->GetDisplayName();
    message->extension = extension;
    message->status = 1;
    message->messageId = NextHistoryId(message->text, message->time);
    m_owner->GetAccountManager()->GetHistoryManager().SaveMessage(message);
}

}  // namespace zqbiz
