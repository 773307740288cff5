// The event controller's adapters of the conversation manager: messages received, received outside a dialog,
// notices, failures, participants, nudges and strangers' dialogs.
#include <string>

#include "zqlib/api/SessionEventAdapters.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/entity/Contact.h"
#include "zqlib/biz/entity/Message.h"

namespace zqapi {

// Each adapter tests its slot before it counts or converts, so an event the host did not ask for
// costs nothing and leaves ConversionCount alone. The lambdas capture this; they stay valid
// because m_links holds their connections and goes down with the controller.
void CSessionEventController::ConnectChats(zqbiz::CAccountManager& manager) {
    using namespace zqbiz;
    // Slots 8, 25, 14 and 9: messages received, received outside a dialog, automatic replies, failures.
    zqbiz::CConversationManager& chats = manager.GetConversationManager();
    m_links.emplace_back(chats.OnMessageReceived.connect([this](const CImDialogPtr& d, const CImMessagePtr& m) {
        if (!m_session.OnMessageReceived || !m) return;
        Converted();
        // A missing dialog gives id 0, and so does a sender that is null or no CContact. The text
        // pointer borrows from the message, so the host can rely on it only during the call.
        const _ZqMessageReceivedArgs args{DialogIdOf(d), LocalTimeOf(*m), ContactIdOf(m->sender), m->text.c_str(),
                                          m->kind};
        Call(m_session.OnMessageReceived, args);
    }));
    m_links.emplace_back(chats.OnMessageReceivedOutside.connect([this](const CImMessagePtr& m, const std::wstring&) {
        if (!m_session.OnDialoglessMessage || !m || !m->sender) return;
        // Only with a sender address.
        const std::wstring sender = m->sender->Uri().GetText();
        // The address is kept in a local because args.sender points into it until the call
        // returns. The signal's second argument is not used.
        if (sender.empty()) return;
        Converted();
        const _ZqDialoglessMessageArgs args{sender.c_str(), m->text.c_str(), LocalTimeOf(*m)};
        Call(m_session.OnDialoglessMessage, args);
    }));
    m_links.emplace_back(chats.OnDialogMessageNotice.connect([this](const CImDialogPtr& d, const CMessagePtr& m) {
        if (!m_session.OnDialogMessageNotice || !m) return;
        Converted();
        const _ZqDialogMessageNoticeArgs args{DialogIdOf(d), LocalTimeOf(*m), m->text.c_str()};
        Call(m_session.OnDialogMessageNotice, args);
    }));
    m_links.emplace_back(chats.OnMessageSendFailed.connect(
        [this, &manager](const CImDialogPtr& d, const CImMessagePtr& m, const std::wstring& reason) {
            // A failure in a personal-group dialog belongs to the personal-group table (slot 15), never to slot 9.
            if (d && d->kind == DialogKindGroup) {
                // This branch comes before the test of slot 9, so a host that registered only the
                // personal-group table still hears of the failure. GroupMessageSendFailed does its
                // own slot test and counting, hence the return without Converted().
                GroupMessageSendFailed(manager, d, m, reason);
                return;
            }
            if (!m_session.OnMessageSendFailed || !m) return;
            Converted();
            // reason and text are borrowed from the signal's arguments, the time and the sender's
            // id are copied by value.
            const _ZqMessageSendFailedArgs args{DialogIdOf(d), LocalTimeOf(*m),       reason.c_str(),
                                                ContactIdOf(m->sender), m->text.c_str(), m->kind};
            Call(m_session.OnMessageSendFailed, args);
        }));
    // Slots 10 and 11: participants.
    m_links.emplace_back(chats.OnParticipantEntered.connect([this](const CImDialogPtr& d, const CContactPtr& c) {
        if (!m_session.OnParticipantEntered) return;
        Converted();
        // The event is passed on even without a contact, with contact id 0.
        Call(m_session.OnParticipantEntered, _ZqParticipantChangedArgs{DialogIdOf(d), c ? c->m_contactId : 0});
    }));
    m_links.emplace_back(chats.OnParticipantLeft.connect([this](const CImDialogPtr& d, const CContactPtr& c) {
        if (!m_session.OnParticipantLeft) return;
        Converted();
        Call(m_session.OnParticipantLeft, _ZqParticipantChangedArgs{DialogIdOf(d), c ? c->m_contactId : 0});
    }));
    // Slots 16 and 17: a nudge; a message waiting in a dialog with a stranger.
    m_links.emplace_back(chats.OnNudgeReceived.connect([this](const CImDialogPtr& d, const CContactPtr& c) {
        if (!m_session.OnDialogContactNotice) return;
        Converted();
        // This slot takes the two ids as plain arguments instead of a record; a null dialog or
        // contact gives 0.
        Call(m_session.OnDialogContactNotice, DialogIdOf(d), c ? c->m_contactId : 0);
    }));
    m_links.emplace_back(chats.OnStrangerDialogWaiting.connect([this](const CImDialogPtr& d) {
        if (!m_session.OnDialogNotice) return;
        Converted();
        Call(m_session.OnDialogNotice, DialogIdOf(d));
    }));
}

}  // namespace zqapi
