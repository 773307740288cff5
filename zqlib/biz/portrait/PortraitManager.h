// CPortraitManager: the portraits of the signed-in user, of contacts and of personal groups. A participant carries
// a portrait checksum; the manager serves the image from its memory cache or from the user's portrait files when
// their checksum matches, and otherwise downloads it (one download per participant at a time) and tells its
// listeners when the image is there. It also uploads the user's or a group's new portrait. Users and contacts use
// the portrait web application; a group's image comes from the group's own download address and goes up to its
// upload address. The session credential travels only in a Cookie header, never in an address or a log line. A
// download is stored and announced with the checksum it was asked for, so a late answer never files an old image
// under a newer checksum; an answer larger than kMaxPortraitBytes is dropped like a failed download. Answers reach
// the manager through the agent's session held weakly. Host thread only.
#pragma once

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/Contact.h"

namespace zqprotocol {
namespace web {
struct THttpResponseResult;
}
}  // namespace zqprotocol

namespace zqbiz {

class CPortraitManager;

// Largest portrait answer kept.
inline constexpr size_t kMaxPortraitBytes = 4u << 20;
// The image size asked for users and contacts, and for personal groups.
inline constexpr int32_t kPortraitSize = 120;
inline constexpr int32_t kGroupPortraitSize = 96;

struct PortraitEntry {
    int32_t crc = 0;
    std::string image;
};
using PortraitEntryPtr = std::shared_ptr<PortraitEntry>;

struct CurrentUserPortraitChangedEventArgs {
    PortraitEntryPtr entry;
};
struct ContactPortraitChangedEventArgs {
    CContactPtr contact;
    PortraitEntryPtr entry;
};
struct GroupPortraitChangedEventArgs {
    CParticipantPtr group;
    PortraitEntryPtr entry;
};

// Result bases of uploads: + HTTP status, + 1 failure, + 2 no answer in time.
enum : int32_t { UserPortraitUploadBase = 20061000, GroupPortraitUploadBase = 50291000 };

class CPortraitManagerImpl : public biz_manager_impl_base<CPortraitManager> {
  public:
    bool GetPortrait(PortraitEntryPtr& out, const CParticipantPtr& participant);
    void DownloadPortrait(const CParticipantPtr& participant, int32_t crc);
    void OnPortraitDownloaded(zqprotocol::web::THttpResponseResult& answer, const CParticipantPtr& participant,
                              int32_t crc);
    void StorePortrait(const CParticipantPtr& participant, const std::string& bytes, int32_t crc);
    bool UploadPortrait(const CParticipantPtr& participant, const std::string& image, const AsyncCompletion& completion);
    void OnPortraitUploaded(zqprotocol::web::THttpResponseResult& answer, const CParticipantPtr& participant,
                            const AsyncCompletion& completion, const std::string& image);
    void ApplyUploadedPortrait(int32_t crc, const CParticipantPtr& participant, const std::string& image);

    // The name of a participant's cache entry and file: its user id, or its number without one.
    static std::wstring ParticipantId(const CParticipant& participant) { return participant.GetIdNumber(); }

    std::map<std::wstring, PortraitEntryPtr> cache;
    std::vector<CParticipantPtr> pending;
};

class CPortraitManager : public biz_manager_base<CPortraitManager, CPortraitManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    // True with the entry when the signed-in user's image of the current checksum is at hand.
    bool GetUserPortrait(PortraitEntryPtr& out);
    // True with the entry when an image with the participant's current checksum is at hand; false when it has
    // none (checksum 0) or a download was started (the signals tell when it is there).
    bool GetPortrait(PortraitEntryPtr& out, const CParticipantPtr& participant) {
        return m_impl->GetPortrait(out, participant);
    }
    // Uploads the user's new portrait; false (nothing sent, no completion) when no upload address is set.
    bool UpdateUserPortrait(const std::string& image, const AsyncCompletion& completion);
    // For the signed-in user or a personal group; false (nothing sent, no completion) for other participants or
    // without an upload address.
    bool UpdatePortrait(const CParticipantPtr& participant, const std::string& image,
                        const AsyncCompletion& completion) {
        return m_impl->UploadPortrait(participant, image, completion);
    }

    boost::signals2::signal<void(const CurrentUserPortraitChangedEventArgs&)> CurrentUserPortraitChanged;
    boost::signals2::signal<void(const ContactPortraitChangedEventArgs&)> ContactPortraitChanged;
    boost::signals2::signal<void(const GroupPortraitChangedEventArgs&)> GroupPortraitChanged;
};

}  // namespace zqbiz
