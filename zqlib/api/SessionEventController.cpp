#include "zqlib/api/SessionEventController.h"

#include <atomic>
#include <vector>

#include "zqlib/api/EventReaders.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/ivr/IvrManager.h"
#include "zqlib/biz/sysmsg/SystemMessageManager.h"
#include "zqlib/biz/weather/WeatherReportManager.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/biz/login/VerifyController.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/DateTime.h"

namespace zqapi {

namespace {

std::atomic<uint64_t> g_conversions{0};

void Converted() { g_conversions.fetch_add(1, std::memory_order_relaxed); }

// The verification kinds the host knows; 0 for any other type (not passed on).
int32_t CertificateKind(const std::wstring& type) {
    if (type == L"GeneralPic") return 1;
    if (type == L"GeneralSms") return 2;
    if (type == L"UserPic") return 3;
    if (type == L"Sms") return 4;
    if (type == L"PicSms") return 5;
    return 0;
}

_ZqPortraitChangedArgs PortraitArgs(int32_t contactId, const zqbiz::PortraitEntryPtr& entry) {
    _ZqPortraitChangedArgs args{};
    args.contactId = contactId;
    if (entry) {
        args.crc = entry->crc;
        args.size = static_cast<int32_t>(entry->image.size());
        args.image = entry->image.empty() ? nullptr : reinterpret_cast<const uint8_t*>(entry->image.data());
    }
    return args;
}

int32_t DialogIdOf(const zqbiz::CImDialogPtr& dialog) { return dialog ? dialog->dialogId : 0; }

int32_t ContactIdOf(const zqbiz::CParticipantPtr& participant) {
    const auto contact = std::dynamic_pointer_cast<zqbiz::CContact>(participant);
    return contact ? contact->m_contactId : 0;
}

// A message's time in local time; year 0 for none.
_ZqDateTime LocalTimeOf(const zqbiz::CMessage& message) {
    if (message.time == 0) return _ZqDateTime{};
    return zqsys::GetLocalTime(zqsys::TimeValue(message.time));
}

}  // namespace

CSessionEventController::CSessionEventController(int32_t agentId, zqbiz::CSession* session)
    : m_agentId(agentId), m_owner(session) {}

CSessionEventController::~CSessionEventController() = default;

uint64_t CSessionEventController::ConversionCount() { return g_conversions.load(std::memory_order_relaxed); }

bool CSessionEventController::Live() const { return m_owner != nullptr && !m_owner->IsDeleting(); }

template <typename Fn, typename... Args>
void CSessionEventController::Call(Fn fn, Args&&... args) {
    // The slot is read again: an earlier call of the same event may have replaced or deleted it.
    if (fn == nullptr || !Live()) return;
    CCallbackScope scope;
    fn(m_agentId, std::forward<Args>(args)...);
}

void CSessionEventController::RegisterSession(zqbiz::CAccountManager& manager, const _ZqSessionEventHandlers& handlers) {
    m_session = handlers;
    Connect(manager);
}

void CSessionEventController::RegisterPGroup(zqbiz::CAccountManager& manager, const _ZqPGroupEventHandlers& handlers) {
    m_pgroup = handlers;
    Connect(manager);
}

void CSessionEventController::Connect(zqbiz::CAccountManager& manager) {
    if (m_connected) return;
    m_connected = true;
    using namespace zqbiz;

    // Slot 0: the logon state.
    m_links.emplace_back(manager.GetLoginManager().OnLoginStateChanged.connect([this](const TLogonStatusChangedArgs& a) {
        if (!m_session.OnLogonStatusChanged) return;
        Converted();
        const _ZqLogonStatusChangedArgs args{a.oldState, a.newState, a.reason, a.code, a.text1, a.text2};
        Call(m_session.OnLogonStatusChanged, args);
    }));
    CContactManager& contacts = manager.GetContactManager();
    // Slot 4: information or presence of contacts.
    m_links.emplace_back(contacts.OnContactsInfoChanged.connect([this](const ContactInfoChanges& changes) {
        if (!m_session.OnContactsInfoChanged || changes.empty()) return;
        Converted();
        std::vector<_ZqContactsInfoItem> items;
        items.reserve(changes.size());
        for (const CContactInfoChangedPtr& change : changes) {
            if (!change) continue;
            items.push_back({change->contact ? change->contact->m_contactId : 0, change->mask});
        }
        Call(m_session.OnContactsInfoChanged, static_cast<int32_t>(items.size()), items.data());
    }));
    // Slot 3: a contact added or changed (1), removed (2).
    m_links.emplace_back(contacts.OnContactAdded.connect([this](int32_t id) {
        if (!m_session.OnContactChanged) return;
        Converted();
        Call(m_session.OnContactChanged, id, 1);
    }));
    m_links.emplace_back(contacts.OnContactRemoved.connect([this](int32_t id) {
        if (!m_session.OnContactChanged) return;
        Converted();
        Call(m_session.OnContactChanged, id, 2);
    }));
    // Slot 7: somebody asks to add the user.
    m_links.emplace_back(contacts.OnAddBuddyApplication.connect([this](const TAddBuddyApplicationEventArgs& a) {
        if (!m_session.OnAddBuddyApplication) return;
        Converted();
        const _ZqAddBuddyApplicationArgs args{a.contactId, a.sid.c_str(), a.typeOne, a.desc.c_str(),
                                              a.addbuddyPhraseId};
        Call(m_session.OnAddBuddyApplication, args);
    }));
    // Slots 8, 25, 14 and 9: messages received, received outside a dialog, automatic replies, failures.
    zqbiz::CConversationManager& chats = manager.GetConversationManager();
    m_links.emplace_back(chats.OnMessageReceived.connect([this](const CImDialogPtr& d, const CImMessagePtr& m) {
        if (!m_session.OnMessageReceived || !m) return;
        Converted();
        const _ZqMessageReceivedArgs args{DialogIdOf(d), LocalTimeOf(*m), ContactIdOf(m->sender), m->text.c_str(),
                                          m->kind};
        Call(m_session.OnMessageReceived, args);
    }));
    m_links.emplace_back(chats.OnMessageReceivedOutside.connect([this](const CImMessagePtr& m, const std::wstring&) {
        if (!m_session.OnDialoglessMessage || !m || !m->sender) return;
        // Only with a sender address.
        const std::wstring sender = m->sender->Uri().GetText();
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
                GroupMessageSendFailed(manager, d, m, reason);
                return;
            }
            if (!m_session.OnMessageSendFailed || !m) return;
            Converted();
            const _ZqMessageSendFailedArgs args{DialogIdOf(d), LocalTimeOf(*m),       reason.c_str(),
                                                ContactIdOf(m->sender), m->text.c_str(), m->kind};
            Call(m_session.OnMessageSendFailed, args);
        }));
    // Slots 10 and 11: participants.
    m_links.emplace_back(chats.OnParticipantEntered.connect([this](const CImDialogPtr& d, const CContactPtr& c) {
        if (!m_session.OnParticipantEntered) return;
        Converted();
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
        Call(m_session.OnDialogContactNotice, DialogIdOf(d), c ? c->m_contactId : 0);
    }));
    m_links.emplace_back(chats.OnStrangerDialogWaiting.connect([this](const CImDialogPtr& d) {
        if (!m_session.OnDialogNotice) return;
        Converted();
        Call(m_session.OnDialogNotice, DialogIdOf(d));
    }));
    // Slots 18 and 19: voice chats. The participants event names the voice chat it concerns.
    CIvrManagerImpl& ivr = *manager.GetIvrManager().GetImpl();
    m_links.emplace_back(ivr.dialogChangedSignal.connect([this](const CIvrDialogPtr& d) {
        if (!m_session.OnIvrDialogChanged || !d) return;
        Converted();
        const _ZqIvrDialogArgs args{d->id, d->participant ? d->participant->m_contactId : 0, d->state};
        Call(m_session.OnIvrDialogChanged, args);
    }));
    m_links.emplace_back(
        ivr.participantsSignal.connect([this](int32_t conversation, const std::vector<CContactPtr>& contacts) {
            if (!m_session.OnIvrParticipants) return;
            Converted();
            std::vector<int32_t> ids;
            ids.reserve(contacts.size());
            for (const CContactPtr& c : contacts) ids.push_back(c ? c->m_contactId : 0);
            const _ZqIvrParticipantsArgs args{conversation, ids.empty() ? nullptr : ids.data(),
                                              static_cast<int32_t>(ids.size())};
            Call(m_session.OnIvrParticipants, args);
        }));
    // Slot 15: weather reports (none for an empty list).
    CWeatherReportManager& weather = manager.GetWeatherReportManager();
    m_links.emplace_back(weather.WeatherReportReceived.connect([this, &weather](const std::vector<CWeatherReport>& list) {
        if (!m_session.OnWeatherReport || list.empty()) return;
        Converted();
        std::vector<std::wstring> codes;
        std::vector<_ZqWeatherReportItem> items;
        codes.reserve(list.size());
        items.reserve(list.size());
        for (const CWeatherReport& report : list) {
            std::wstring code;
            for (size_t i = 0; i < report.codes.size(); ++i) code += (i > 0 ? L";" : L"") + report.codes[i];
            codes.push_back(code);
            _ZqWeatherReportItem item{};
            ReadWeatherDate(report.date, item.year, item.month, item.day);
            ReadTemperatures(report.temperature, item.temperature1, item.temperature2);
            item.code = codes.back().c_str();
            item.description = report.description.c_str();
            item.temperature = report.temperature.c_str();
            item.windDirection = report.windDirection.c_str();
            items.push_back(item);
        }
        const std::wstring region = weather.GetImpl()->GetCity();
        Call(m_session.OnWeatherReport, region.c_str(), static_cast<int32_t>(items.size()), items.data());
    }));
    // Slots 20 and 21: file transfers, in a dialog (20) or to the own phone (21: progress, completed, failed only).
    // The last field is the event's reason; the host asks the progress query for the bytes done.
    m_links.emplace_back(manager.GetFileShareManager().fileTransferSignal.connect([this](const TFileTransferArgs& a) {
        if (a.dialogId != 0) {
            if (!m_session.OnFileTransfer) return;
            Converted();
            const _ZqFileTransferArgs args{a.transferId.c_str(), a.dialogId, a.contactId, a.state, a.reason};
            Call(m_session.OnFileTransfer, args);
            return;
        }
        if (!m_session.OnFileToPhone) return;
        const int32_t kind = a.state == TransferProgress   ? 1
                             : a.state == TransferFinished ? 2
                             : a.state == TransferFailed   ? 3
                                                           : 0;
        if (kind == 0) return;
        Converted();
        const _ZqFileToPhoneArgs args{a.transferId.c_str(), kind, a.reason};
        Call(m_session.OnFileToPhone, args);
    }));
    // Slot 22: system messages, with the link the message fills on request (never logged).
    CSystemMessageManagerImpl& notices = *manager.GetSystemMessageManager().GetImpl();
    m_links.emplace_back(notices.SystemMessageReceived.connect([this, &manager](const CSystemMessagePtr& m) {
        if (!m_session.OnSystemMessage || !m) return;
        Converted();
        const std::wstring id = m->messageId;
        const std::wstring link = m->GetFilledLink(manager.GetLoginManager());
        _ZqSystemMessageArgs args{};
        args.id = id.c_str();
        args.type = ReadShortNumber(m->type);
        args.content = m->content.c_str();
        args.link = link.c_str();
        args.mini = m->miniFlag;
        args.autoShow = m->autoFlag;
        args.secondSize = StyleSize(m->height);
        args.firstSize = StyleSize(m->width);
        Call(m_session.OnSystemMessage, args);
    }));
    // Slots 2 and 6: portraits.
    CPortraitManager& portraits = manager.GetPortraitManager();
    m_links.emplace_back(portraits.CurrentUserPortraitChanged.connect([this](const CurrentUserPortraitChangedEventArgs& a) {
        if (!m_session.OnUserPortraitChanged) return;
        Converted();
        Call(m_session.OnUserPortraitChanged, PortraitArgs(0, a.entry));
    }));
    m_links.emplace_back(portraits.ContactPortraitChanged.connect([this](const ContactPortraitChangedEventArgs& a) {
        if (!m_session.OnContactPortraitChanged) return;
        Converted();
        Call(m_session.OnContactPortraitChanged, PortraitArgs(a.contact ? a.contact->m_contactId : 0, a.entry));
    }));
    // Slot 1: the user's own information.
    m_links.emplace_back(manager.GetUserManager().OnUserInfoChanged.connect([this](uint8_t kind) {
        if (!m_session.OnUserInfoChanged) return;
        Converted();
        Call(m_session.OnUserInfoChanged, static_cast<int32_t>(kind));
    }));
    // Slot 5: the blacklist.
    m_links.emplace_back(contacts.OnBlacklistChanged.connect([this](const TBlacklistEventArgs& a) {
        if (!m_session.OnBlacklistChanged) return;
        Converted();
        _ZqBlacklistChangedArgs args{};
        if (a.entry) {
            args.value = a.entry->id;
            args.contactId = a.entry->contact ? a.entry->contact->m_contactId : 0;
        }
        args.kind = static_cast<uint8_t>(a.kind);
        Call(m_session.OnBlacklistChanged, args);
    }));
    // Slot 12: contact groups created (1), deleted (2), renamed (3).
    auto group = [this](uint8_t kind) {
        return [this, kind](const CContactGroupPtr& g) {
            if (!m_session.OnContactGroupChanged) return;
            Converted();
            const _ZqContactGroupChangedArgs args{g ? g->id : 0, g ? g->name.c_str() : L"", kind};
            Call(m_session.OnContactGroupChanged, args);
        };
    };
    m_links.emplace_back(contacts.OnGroupAdded.connect(group(1)));
    m_links.emplace_back(contacts.OnGroupRemoved.connect(group(2)));
    m_links.emplace_back(contacts.OnGroupNameChanged.connect(group(3)));
    // Slot 13: verification demands of the sign-on and of the main connection.
    m_links.emplace_back(manager.GetSsiManager().OnVerification.connect([this](const TLoginWeakPasswordEventArgs& a) {
        if (!m_session.OnRequireCertificateCode) return;
        const int32_t kind = CertificateKind(a.type);
        if (kind == 0) return;
        Converted();
        const _ZqCertificateCodeArgs args{a.id,           kind,        a.algorithm.c_str(), a.text.c_str(),
                                          a.tips.c_str(), a.status420, a.referUrl.c_str()};
        Call(m_session.OnRequireCertificateCode, args);
    }));
    m_links.emplace_back(manager.GetVerifyController().OnVerify.connect([this](const TVerifyEventArgs& a) {
        if (!m_session.OnRequireCertificateCode) return;
        const int32_t kind = CertificateKind(a.type);
        if (kind == 0) return;
        Converted();
        const _ZqCertificateCodeArgs args{a.id,           kind,          a.algorithm.c_str(), a.text.c_str(),
                                          a.tips.c_str(), a.demanded420, a.referUrl.c_str()};
        Call(m_session.OnRequireCertificateCode, args);
    }));
    ConnectPGroup(manager);
}

namespace {

// The personal group of a group dialog: the one whose address the dialog targets.
zqbiz::CPersonalGroupPtr GroupOfDialog(zqbiz::CAccountManager& manager, const zqbiz::CImDialogPtr& dialog) {
    if (!dialog) return nullptr;
    const std::wstring target = dialog->targetUri.empty() ? dialog->GetTargetUri() : dialog->targetUri;
    return manager.GetPGroupManager().FindGroupByUri(target);
}

// A list status as the host knows it: a failed group list is still the group list (1), a failed member list
// still that group's member list (2); only the member list carries its group.
_ZqPGroupLoadStatusArgs LoadStatusArgs(int32_t group, int32_t status) {
    if (status == zqbiz::PGroupLoadFailed) status = group != 0 ? zqbiz::PGroupLoadMemberList : zqbiz::PGroupLoadGroupList;
    return _ZqPGroupLoadStatusArgs{status == zqbiz::PGroupLoadMemberList ? group : 0, status};
}

}  // namespace

void CSessionEventController::GroupMessageSendFailed(zqbiz::CAccountManager& manager, const zqbiz::CImDialogPtr& dialog,
                                                     const zqbiz::CImMessagePtr& message, const std::wstring& reason) {
    if (!m_pgroup.OnPGroupMessageSendFailed || !message) return;
    const zqbiz::CPersonalGroupPtr group = GroupOfDialog(manager, dialog);
    if (!group) return;
    Converted();
    const _ZqPGroupMessageSendFailedArgs args{group->localId, LocalTimeOf(*message), reason.c_str(),
                                              message->text.c_str(), message->kind};
    Call(m_pgroup.OnPGroupMessageSendFailed, args);
}

void CSessionEventController::ConnectPGroup(zqbiz::CAccountManager& manager) {
    using namespace zqbiz;
    CPGroupManagerImpl& groups = *manager.GetPGroupManager().GetImpl();
    // Slot 0: a list finished loading.
    m_links.emplace_back(groups.LoadStatusChanged.connect([this](int32_t group, int32_t status) {
        if (!m_pgroup.OnPGroupLoadStatus) return;
        Converted();
        Call(m_pgroup.OnPGroupLoadStatus, LoadStatusArgs(group, status));
    }));
    // Slots 1 to 5: the user's standing, members joining or leaving, group data, members' data, topics.
    m_links.emplace_back(groups.GroupModified.connect([this](int32_t group, int32_t kind) {
        if (!m_pgroup.OnPGroupModified) return;
        Converted();
        Call(m_pgroup.OnPGroupModified, _ZqPGroupModifyArgs{group, kind});
    }));
    m_links.emplace_back(groups.MemberModified.connect([this](int32_t group, int32_t member, int32_t kind) {
        if (!m_pgroup.OnPGroupMemberModified) return;
        Converted();
        Call(m_pgroup.OnPGroupMemberModified, _ZqPGroupMemberModifyArgs{group, member, kind});
    }));
    m_links.emplace_back(groups.GroupChanged.connect([this](int32_t group, int32_t bits) {
        if (!m_pgroup.OnPGroupChanged) return;
        Converted();
        Call(m_pgroup.OnPGroupChanged, _ZqPGroupChangedArgs{group, bits});
    }));
    m_links.emplace_back(groups.MembersChanged.connect([this](const TPGroupMemberChange* entries, int32_t count) {
        if (!m_pgroup.OnPGroupMemberChanged || entries == nullptr || count <= 0) return;
        Converted();
        std::vector<_ZqPGroupMemberChangedItem> items;
        items.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) items.push_back({entries[i].memberId, entries[i].kind});
        Call(m_pgroup.OnPGroupMemberChanged, _ZqPGroupMemberChangedArgs{items.data(), count});
    }));
    m_links.emplace_back(groups.TopicNotice.connect([this](int32_t group) {
        if (!m_pgroup.OnPGroupNotice) return;
        Converted();
        Call(m_pgroup.OnPGroupNotice, group);
    }));
    // Slot 6: a group message, from a member of a known group only.
    m_links.emplace_back(groups.GroupMessageReceived.connect(
        [this, &manager](const CImDialogPtr& d, const CImMessagePtr& m) {
            if (!m_pgroup.OnPGroupMessageReceived || !m || !m->sender) return;
            const CPersonalGroupPtr group = GroupOfDialog(manager, d);
            const CPGroupMemberPtr member = group ? group->FindMemberByUri(m->sender->Uri().GetText()) : nullptr;
            if (!member) return;
            Converted();
            const _ZqPGroupMessageArgs args{group->localId, member->localId, m->text.c_str(), LocalTimeOf(*m),
                                            m->kind,        m->lastValue};
            Call(m_pgroup.OnPGroupMessageReceived, args);
        }));
    // Slots 7 to 14: invitations, applications and their outcomes, accounts destroyed and revived, invitations
    // awaiting the user's approval and their results.
    m_links.emplace_back(groups.InviteReceived.connect([this](const TPGroupInviteArgs& a) {
        if (!m_pgroup.OnInviteJoinPGroup) return;
        Converted();
        Call(m_pgroup.OnInviteJoinPGroup, _ZqIviteJoinPGroupArgs{a.groupId, a.inviterContactId});
    }));
    m_links.emplace_back(groups.ApproveResultReceived.connect([this](const TPGroupApproveResultArgs& a) {
        if (!m_pgroup.OnApproveResult) return;
        Converted();
        const _ZqApproveResultArgs args{a.groupId, a.result, a.approverNickname.c_str(), a.note.c_str()};
        Call(m_pgroup.OnApproveResult, args);
    }));
    m_links.emplace_back(groups.ApplicationReceived.connect([this](const TPGroupApplicationArgs& a) {
        if (!m_pgroup.OnApplyJoinPGroup) return;
        Converted();
        Call(m_pgroup.OnApplyJoinPGroup, _ZqApplyJoinPGroupArgs{a.groupId, a.memberId, a.note.c_str()});
    }));
    m_links.emplace_back(groups.MemberDestroyed.connect([this](const TPGroupMemberDestroyedArgs& a) {
        if (!m_pgroup.OnMemberDestroy) return;
        Converted();
        Call(m_pgroup.OnMemberDestroy, _ZqMemberDestroyArgs{a.groupId, a.memberId, a.beginTime, a.destroyTime, a.reason});
    }));
    m_links.emplace_back(groups.MemberRelived.connect([this](int32_t group, int32_t member) {
        if (!m_pgroup.OnPGroupMember) return;
        Converted();
        Call(m_pgroup.OnPGroupMember, _ZqPGroupMemberArgs{group, member});
    }));
    m_links.emplace_back(groups.ApproveInviteJoinRequested.connect([this](const TPGroupApproveInviteJoinArgs& a) {
        if (!m_pgroup.OnApproveInviteJoinInput) return;
        Converted();
        const _ZqApproveInviteJoinInput args{a.groupId,
                                             a.inviterId,
                                             a.contactIds.empty() ? nullptr : a.contactIds.data(),
                                             static_cast<int32_t>(a.contactIds.size()),
                                             0,
                                             a.remark.c_str()};
        Call(m_pgroup.OnApproveInviteJoinInput, args);
    }));
    m_links.emplace_back(groups.ApproveInviteJoinResult.connect([this](const TPGroupApproveInviteJoinResultArgs& a) {
        if (!m_pgroup.OnApproveInviteJoinResult) return;
        Converted();
        Call(m_pgroup.OnApproveInviteJoinResult, _ZqApproveInviteJoinResultArgs{a.groupId, a.result, a.note.c_str()});
    }));
    m_links.emplace_back(groups.InviteJoinResult.connect([this](const TPGroupInviteJoinResultArgs& a) {
        if (!m_pgroup.OnInviteJoinResult) return;
        Converted();
        Call(m_pgroup.OnInviteJoinResult, _ZqInviteJoinResultArgs{a.groupId, a.memberId});
    }));
    // Slot 16, or slot 3 with bits 0x08: a group portrait, for a group outside the list or one in it.
    m_links.emplace_back(manager.GetPortraitManager().GroupPortraitChanged.connect(
        [this, &manager](const GroupPortraitChangedEventArgs& a) {
            if (!a.group) return;
            const std::wstring address = a.group->Uri().GetText();
            if (const CPersonalGroupPtr known = manager.GetPGroupManager().FindGroupByUri(address)) {
                if (!m_pgroup.OnPGroupChanged) return;
                Converted();
                Call(m_pgroup.OnPGroupChanged, _ZqPGroupChangedArgs{known->localId, 0x08});
                return;
            }
            if (!m_pgroup.OnPGroupPortraitChanged) return;
            Converted();
            _ZqPGroupPortraitArgs args{address.c_str(), 0, 0, nullptr};
            if (a.entry) {
                args.crc = a.entry->crc;
                args.size = static_cast<int32_t>(a.entry->image.size());
                args.image = a.entry->image.empty() ? nullptr : reinterpret_cast<const uint8_t*>(a.entry->image.data());
            }
            Call(m_pgroup.OnPGroupPortraitChanged, args);
        }));
}

CSessionEventController& GetEventController(zqbiz::CAccountManager& manager) {
    auto* controller = dynamic_cast<CSessionEventController*>(manager.GetEventController());
    if (controller == nullptr) {
        auto made = std::make_unique<CSessionEventController>(manager.GetAgentId(), manager.GetOwner());
        controller = made.get();
        manager.SetEventController(std::move(made));
    }
    return *controller;
}

}  // namespace zqapi
