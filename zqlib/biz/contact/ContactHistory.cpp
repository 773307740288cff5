#include "zqlib/biz/contact/ContactHistory.h"

#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/util/TimeValue.h"

namespace zqbiz {

namespace {
ContactHistorySink& Sink() {
    static ContactHistorySink sink;
    return sink;
}
}  // namespace

void SetContactHistorySink(ContactHistorySink sink) { Sink() = std::move(sink); }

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
    if (Sink()) Sink()(m_agentId, message);
}

}  // namespace zqbiz
