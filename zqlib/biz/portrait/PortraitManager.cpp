/*
 * Serves portraits by checksum: GetPortrait compares the participant's checksum with the memory
 * cache, then with the portrait file, and on a miss starts a download whose answer returns through
 * a session-guarded handler. A finished download is written to the file and announced by a signal;
 * the next GetPortrait loads it into the cache from there. Uploads run the other way: the answer's
 * text holds the new checksum, under which the sent image is filed. The pending list spans a
 * download from request to answer and keeps a second one for the same participant from starting.
 */
#include "zqlib/biz/portrait/PortraitManager.h"

#include <algorithm>

#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/pgroup/PGroupEntities.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

template class biz_manager_base<CPortraitManager, CPortraitManagerImpl>;

namespace {

enum : int32_t { KindContact = 0, KindUser = 1, KindGroup = kParticipantPersonalGroup };

int32_t KindOf(const CParticipantPtr& participant) { return participant->GetParticipantType(); }

// f(impl, args...) run only while the agent lives.
template <typename F>
auto PortraitWeak(CSession* owner, F f) {
    // The weak pointer keeps an outstanding request from prolonging the session's life; the locked
    // copy inside holds the session until f returns. The implementation is looked up at call time,
    // not captured.
    return [weak = owner->weak_from_this(), f = std::move(f)](auto&&... args) mutable {
        const std::shared_ptr<CSession> session = weak.lock();
        if (!session || session->IsDeleting() || !session->GetAccountManager()) return;
        f(*session->GetAccountManager()->GetPortraitManager().GetImpl(), std::forward<decltype(args)>(args)...);
    };
}

const std::wstring& OwnUserId(CSession* owner) {
    return owner->GetAccountManager()->GetUserManager().GetUser()->GetUserId();
}

std::wstring HttpApplication(CSession* owner, size_t field) {
    CConfigurationManager* configuration = owner->GetConfigurationManager();
    if (!configuration || !configuration->HasSet()) return {};
    return configuration->GetSet().httpApplications.At(field);
}

// A participant that is neither a group nor a person yields 0, which GetPortrait takes as having
// no picture.
int32_t CrcOf(const CParticipantPtr& participant) {
    if (const auto* group = dynamic_cast<const CPersonalGroup*>(participant.get())) return group->portraitCrc;
    const auto* person = dynamic_cast<const CPerson*>(participant.get());
    return person ? person->GetPortraitCrc() : 0;
}

// Needs both the group kind and the matching class, so callers test the result instead of the
// kind. The participant must not be null, as KindOf dereferences it.
CPersonalGroupPtr AsGroup(const CParticipantPtr& participant) {
    if (KindOf(participant) != KindGroup) return nullptr;
    return std::dynamic_pointer_cast<CPersonalGroup>(participant);
}

// The download address and image size of a participant: the portrait application for users and contacts, the
// group's own address for a personal group; empty for other kinds.
std::wstring DownloadBase(CSession* owner, const CParticipantPtr& participant, int32_t& size) {
    const int32_t kind = KindOf(participant);
    if (kind == KindUser || kind == KindContact) {
        size = kPortraitSize;
        return HttpApplication(owner, CHttpApplicationsConfiguration::GetPortrait);
    }
    if (const CPersonalGroupPtr group = AsGroup(participant)) {
        size = kGroupPortraitSize;
        return group->portraitDownloadUrl;
    }
    return {};
}

// The upload address and result base of a participant; empty for other kinds or without an address.
std::wstring UploadAddress(CSession* owner, const CParticipantPtr& participant, int32_t& base) {
    if (KindOf(participant) == KindUser) {
        base = UserPortraitUploadBase;
        return HttpApplication(owner, CHttpApplicationsConfiguration::SetPortrait);
    }
    const CPersonalGroupPtr group = AsGroup(participant);
    if (!group || group->portraitUploadUrl.empty()) return {};
    base = GroupPortraitUploadBase;
    // The query is appended with its own question mark, so portraitUploadUrl has to come without
    // one.
    return group->portraitUploadUrl + L"?group-uri=" + zqsys::UrlEncode(group->Uri().GetText());
}

}  // namespace

bool CPortraitManager::GetUserPortrait(PortraitEntryPtr& out) {
    return m_impl->GetPortrait(out, m_owner->GetAccountManager()->GetUserManager().GetUser());
}

bool CPortraitManager::UpdateUserPortrait(const std::string& image, const AsyncCompletion& completion) {
    return m_impl->UploadPortrait(m_owner->GetAccountManager()->GetUserManager().GetUser(), image, completion);
}

bool CPortraitManagerImpl::GetPortrait(PortraitEntryPtr& out, const CParticipantPtr& participant) {
    if (!participant) return false;
    const int32_t crc = CrcOf(participant);
    // Leaves out untouched and sends nothing.
    if (crc == 0) return false;
    const std::wstring id = ParticipantId(*participant);
    const auto cached = cache.find(id);
    // An entry counts only under the current checksum: one cached with 7 is passed over once the
    // participant reports 9, and the file is tried next.
    if (cached != cache.end() && cached->second->crc == crc) {
        out = cached->second;
        return true;
    }
    auto entry = std::make_shared<PortraitEntry>();
    // ReadPortraitFile fills entry->crc before the last test compares it, so the order of the
    // conditions matters. A file with another checksum leads to a download.
    if (!id.empty() && ReadPortraitFile(id, OwnUserId(m_owner), entry->crc, entry->image) && entry->crc == crc) {
        out = entry;
        cache.emplace(id, entry);
        return true;
    }
    DownloadPortrait(participant, crc);
    return false;
}

void CPortraitManagerImpl::DownloadPortrait(const CParticipantPtr& participant, int32_t crc) {
    if (!participant) return;
    const std::wstring id = ParticipantId(*participant);
    if (id.empty()) return;
    // Compares ids rather than pointers, so two objects for the same participant share one
    // download.
    for (const CParticipantPtr& waiting : pending) {
        if (ParticipantId(*waiting) == id) return;
    }
    int32_t size = 0;
    const std::wstring base = DownloadBase(m_owner, participant, size);
    if (base.empty()) return;
    CAccountManager& manager = *m_owner->GetAccountManager();
    auto request = manager.GetWebRequestFactory().CreateRequest(
        PortraitWeak(m_owner,
                     [participant, crc](CPortraitManagerImpl& impl, zqprotocol::web::THttpResponseResult& answer) {
                         impl.OnPortraitDownloaded(answer, participant, crc);
                     }),
        zqprotocol::web::HttpExpectData);
    if (!request) return;
    // Added before Send and taken off again if Send refuses, since a leftover entry would block
    // later downloads for this id.
    pending.push_back(participant);
    // The credential goes in the Cookie header, so no address carries it.
    const std::wstring ssic = manager.GetSsiManager().GetSsicCookie();
    if (!ssic.empty()) request->AddHeader(L"Cookie", L"ssic=" + ssic);
    const std::wstring url = base + L"?Uri=" + zqsys::UrlEncode(participant->Uri().GetText()) +
                             L"&Size=" + std::to_wstring(size);
    if (!request->Send(url, 0)) {
        pending.pop_back();
    }
}

void CPortraitManagerImpl::OnPortraitDownloaded(zqprotocol::web::THttpResponseResult& answer,
                                                const CParticipantPtr& participant, int32_t crc) {
    const std::wstring id = ParticipantId(*participant);
    // Must come before the restart below, because DownloadPortrait returns at once for an id still
    // pending.
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const CParticipantPtr& p) { return ParticipantId(*p) == id; }),
                  pending.end());
    // A new checksum that came while this download ran found it pending and started none: these bytes are the old
    // picture's (or none), so they are dropped and the current picture is fetched.
    const int32_t current = CrcOf(participant);
    if (current != crc) {
        // Asked with 5 and now at 9, the answer is dropped and 9 is fetched; a current checksum of
        // 0 means there is no picture left to fetch.
        if (current != 0) DownloadPortrait(participant, current);
        return;
    }
    if (GetWebOutcome(answer) != WebOutcomeAnswer || answer.data.empty() || answer.data.size() > kMaxPortraitBytes) {
        return;  // a failed download changes nothing; a later GetPortrait tries again
    }
    StorePortrait(participant, answer.data, crc);
}

void CPortraitManagerImpl::StorePortrait(const CParticipantPtr& participant, const std::string& bytes, int32_t crc) {
    const std::wstring id = ParticipantId(*participant);
    // Written before the signals go out, so a listener that calls GetPortrait from its handler can
    // find the new image on disk.
    WritePortraitFile(OwnUserId(m_owner), id, bytes, crc);
    auto entry = std::make_shared<PortraitEntry>();
    entry->crc = crc;
    entry->image = bytes;
    const int32_t kind = KindOf(participant);
    // GetPortrait adds entries with emplace, which leaves an existing key alone, so the old entry
    // has to go before the new image can be cached.
    cache.erase(id);
    if (kind == KindUser) {
        GetFacade()->CurrentUserPortraitChanged(CurrentUserPortraitChangedEventArgs{entry});
    } else if (kind == KindContact) {
        if (auto contact = std::dynamic_pointer_cast<CContact>(participant)) {
            GetFacade()->ContactPortraitChanged(ContactPortraitChangedEventArgs{contact, entry});
        }
    } else if (kind == KindGroup && AsGroup(participant)) {
        GetFacade()->GroupPortraitChanged(GroupPortraitChangedEventArgs{participant, entry});
    }
}

// Returning false means the completion is not called. Once an address is found the result is true,
// and even a request that can't be created or sent is reported through the completion, before this
// returns.
bool CPortraitManagerImpl::UploadPortrait(const CParticipantPtr& participant, const std::string& image,
                                          const AsyncCompletion& completion) {
    if (!participant) return false;
    int32_t base = 0;
    const std::wstring url = UploadAddress(m_owner, participant, base);
    if (url.empty()) return false;
    CAccountManager& manager = *m_owner->GetAccountManager();
    auto request = manager.GetWebRequestFactory().CreateRequest(
        PortraitWeak(m_owner, [participant, completion, image](CPortraitManagerImpl& impl,
                                                               zqprotocol::web::THttpResponseResult& answer) {
            impl.OnPortraitUploaded(answer, participant, completion, image);
        }),
        zqprotocol::web::HttpExpectText);
    auto fail = [&completion, base] {
        if (!completion) return;
        CAsyncResult result;
        // Gives 20061001 for the user and 50291001 for a group.
        result.code = base + 1;
        completion(result);
    };
    if (!request) {
        fail();
        return true;
    }
    request->SetBody(image, L"image/jpeg");
    request->AddHeader(L"Cookie", L"ssic=" + manager.GetSsiManager().GetSsicCookie());
    if (!request->Send(url, 1)) fail();
    return true;
}

void CPortraitManagerImpl::OnPortraitUploaded(zqprotocol::web::THttpResponseResult& answer,
                                              const CParticipantPtr& participant, const AsyncCompletion& completion,
                                              const std::string& image) {
    CAsyncResult result;
    // The handler doesn't carry the base, so it is chosen again from the kind and must agree with
    // UploadAddress.
    result.code = WebFailureCode(KindOf(participant) == KindUser ? UserPortraitUploadBase : GroupPortraitUploadBase,
                                 answer);
    if (result.code == 0) {
        std::wstring text = answer.text;
        zqsys::TrimString(text, L" \t\r\n");
        int crc = 0;
        // Text that doesn't parse as a number leaves cache, file and checksum as they were, while
        // the completion still receives code 0. Otherwise the new picture is applied before the
        // completion runs.
        if (zqsys::StringToInt(text, crc)) ApplyUploadedPortrait(crc, participant, image);
    }
    if (completion) completion(result);
}

void CPortraitManagerImpl::ApplyUploadedPortrait(int32_t crc, const CParticipantPtr& participant,
                                                 const std::string& image) {
    const std::wstring id = ParticipantId(*participant);
    cache.erase(id);
    const bool user = KindOf(participant) == KindUser;
    if (user) {
        // Set before the signal, so a listener asking for the user's portrait compares the new
        // checksum with the new file.
        if (auto person = std::dynamic_pointer_cast<CPerson>(participant)) person->SetPortraitCrc(crc);
    }
    // Filed for a group too: once the group reports this checksum, GetPortrait can serve the file
    // without a download.
    WritePortraitFile(OwnUserId(m_owner), id, image, crc);
    if (!user) return;  // a group's new checksum comes with its next group information
    auto entry = std::make_shared<PortraitEntry>();
    entry->crc = crc;
    entry->image = image;
    GetFacade()->CurrentUserPortraitChanged(CurrentUserPortraitChangedEventArgs{entry});
}

}  // namespace zqbiz
