// The event controller's adapters of voice chats, weather reports, file transfers, system messages and portraits.
#include <string>
#include <vector>

#include "zqlib/api/EventReaders.h"
#include "zqlib/api/SessionEventAdapters.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/ivr/IvrManager.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/sysmsg/SystemMessageManager.h"
#include "zqlib/biz/weather/WeatherReportManager.h"

namespace zqapi {

namespace {

// Shared by the user's and the contacts' portrait adapters. The image pointer borrows from the
// entry, so the result must not outlive it; both callers use it while the signal's argument still
// holds the entry. No entry leaves crc, size and image at zero.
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

}  // namespace

// The lambdas that capture weather or manager by reference need those objects to outlive the
// links. For the manager this holds because it owns this controller, and with it m_links.
void CSessionEventController::ConnectServices(zqbiz::CAccountManager& manager) {
    using namespace zqbiz;
    // Slots 18 and 19: voice chats. The participants event names the voice chat it concerns.
    CIvrManagerImpl& ivr = *manager.GetIvrManager().GetImpl();
    m_links.emplace_back(ivr.dialogChangedSignal.connect([this](const CIvrDialogPtr& d) {
        // An event without a dialog is dropped, while a dialog without a participant is sent with
        // contact id 0.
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
            // A null contact is kept as 0, so the ids have the same count and order as the
            // contacts. Unlike the weather slot, an empty list is still sent, as a null pointer
            // with count 0.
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
        // This reserve is needed for correctness, not just speed. item.code points into an element
        // of codes, and a short string may keep its characters inside the string object, so a
        // reallocation during the loop would leave earlier pointers dangling.
        codes.reserve(list.size());
        items.reserve(list.size());
        for (const CWeatherReport& report : list) {
            std::wstring code;
            // Joins the codes with semicolons and no leading one: the codes 1, 2 and 3 become
            // 1;2;3.
            for (size_t i = 0; i < report.codes.size(); ++i) code += (i > 0 ? L";" : L"") + report.codes[i];
            codes.push_back(code);
            _ZqWeatherReportItem item{};
            ReadWeatherDate(report.date, item.year, item.month, item.day);
            ReadTemperatures(report.temperature, item.temperature1, item.temperature2);
            // Taken from the stored copy and not from the local code, which ends with this pass of
            // the loop. The other texts can point straight into the report, which the signal's
            // argument keeps alive.
            item.code = codes.back().c_str();
            item.description = report.description.c_str();
            item.temperature = report.temperature.c_str();
            item.windDirection = report.windDirection.c_str();
            items.push_back(item);
        }
        // Held in a local so that the pointer passed to the host stays valid through the call.
        const std::wstring region = weather.GetImpl()->GetCity();
        Call(m_session.OnWeatherReport, region.c_str(), static_cast<int32_t>(items.size()), items.data());
    }));
    // Slots 20 and 21: file transfers, in a dialog (20) or to the own phone (21: progress, completed, failed only).
    // The last field is the event's reason; the host asks the progress query for the bytes done.
    m_links.emplace_back(manager.GetFileShareManager().fileTransferSignal.connect([this](const TFileTransferArgs& a) {
        // The dialog id decides the slot: any value but 0 goes to slot 20 with its state
        // unchanged, and returns here even if that slot is null.
        if (a.dialogId != 0) {
            if (!m_session.OnFileTransfer) return;
            Converted();
            const _ZqFileTransferArgs args{a.transferId.c_str(), a.dialogId, a.contactId, a.state, a.reason};
            Call(m_session.OnFileTransfer, args);
            return;
        }
        if (!m_session.OnFileToPhone) return;
        // Translates the state into the host's own numbers, so TransferFinished arrives as 2. Any
        // other state becomes 0 and is dropped before it is counted.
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
        // The link is built only when the host has the slot set, and the login manager supplies
        // what it is filled from. id and link are locals because args borrows their characters
        // until the call ends.
        const std::wstring link = m->GetFilledLink(manager.GetLoginManager());
        _ZqSystemMessageArgs args{};
        args.id = id.c_str();
        args.type = ReadShortNumber(m->type);
        args.content = m->content.c_str();
        args.link = link.c_str();
        args.mini = m->miniFlag;
        args.autoShow = m->autoFlag;
        // Mind the order of the two sizes: secondSize takes the height, firstSize the width.
        args.secondSize = StyleSize(m->height);
        args.firstSize = StyleSize(m->width);
        Call(m_session.OnSystemMessage, args);
    }));
    // Slots 2 and 6: portraits.
    CPortraitManager& portraits = manager.GetPortraitManager();
    m_links.emplace_back(portraits.CurrentUserPortraitChanged.connect([this](const CurrentUserPortraitChangedEventArgs& a) {
        if (!m_session.OnUserPortraitChanged) return;
        Converted();
        // The user's own portrait is sent with contact id 0, since the slot already says whose it
        // is.
        Call(m_session.OnUserPortraitChanged, PortraitArgs(0, a.entry));
    }));
    m_links.emplace_back(portraits.ContactPortraitChanged.connect([this](const ContactPortraitChangedEventArgs& a) {
        if (!m_session.OnContactPortraitChanged) return;
        Converted();
        // Here 0 stands for an event that came without a contact; the portrait is still passed on.
        Call(m_session.OnContactPortraitChanged, PortraitArgs(a.contact ? a.contact->m_contactId : 0, a.entry));
    }));
}

}  // namespace zqapi
