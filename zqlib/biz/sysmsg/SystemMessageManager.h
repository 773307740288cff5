// CSystemMessageManager: the notices the service pushes as MESSAGE requests with event "system-message". Each is
// answered once with 200, parsed into a CSystemMessage, shown (SystemMessageReceived) by the show-once rule, kept
// in the history and remembered in the user's list of handled notices (data file kind 10). The link is kept with
// its "[c:<domain>]" tokens; the credential is filled in only on request, for an https link inside the domain.
// Host thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/Message.h"

namespace zqprotocol {
namespace qlp {
class CQlpRequest;
struct TDownlinkQlpPackage;
}  // namespace qlp
}  // namespace zqprotocol

namespace zqbiz {

class CLoginManager;

class CSystemMessage : public CMessage {
  public:
    static constexpr const wchar_t* kIdMarker = L"SystemMessage:";

    // id: the notice's id attribute (an id with the marker keeps what follows it, whole).
    CSystemMessage(const std::wstring& id, const std::wstring& content, const std::wstring& link,
                   int64_t validityEnd);

    // The marker and the stored id.
    std::wstring GetMessageId() const override { return kIdMarker + messageId; }
    std::wstring GetType() const { return type; }
    // Reads the style items ("c:", "mini:", "auto:", separated by ";") and sets the final link (extension).
    void ApplyStyle(const std::wstring& style);
    // The final link with the user's credential in each "[c:<domain>]" token, only for an https link whose host
    // lies in the token's domain (others stay as they are).
    std::wstring GetFilledLink(const CLoginManager& login) const;

    int64_t validityEnd = 0;
    std::wstring link;  // as received
    std::wstring content;
    std::wstring cParameter;
    uint8_t autoFlag = 0;
    uint8_t miniFlag = 0;
    std::wstring type;
    int32_t height = 400;
    int32_t width = 400;
};

using CSystemMessagePtr = std::shared_ptr<CSystemMessage>;

class CSystemMessageManager;

class CSystemMessageManagerImpl : public biz_manager_impl_base<CSystemMessageManager> {
  public:
    void Initialize();
    // Handles one notice request (answered with 200 first); a body that is no usable notice is logged and dropped.
    void OnSystemMessage(const std::shared_ptr<zqprotocol::qlp::CQlpRequest>& request);
    void OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package);

    const std::vector<CSystemMessagePtr>& GetDeliveredMessages() const { return m_delivered; }
    const std::vector<std::wstring>& GetShownIds() const { return m_shownIds; }

    boost::signals2::signal<void(const CSystemMessagePtr&)> SystemMessageReceived;

  private:
    void Handle(const zqprotocol::qlp::CQlpRequest& request);
    void LoadShownIds();
    void SaveShownIds();
    void Deliver(const CSystemMessagePtr& message);
    void SaveToHistory(const CSystemMessagePtr& message);

    std::vector<CSystemMessagePtr> m_delivered;
    std::vector<std::wstring> m_shownIds;
    int32_t m_deliveredCount = 0;
    boost::signals2::scoped_connection m_requestLink;
};

class CSystemMessageManager : public biz_manager_base<CSystemMessageManager, CSystemMessageManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;
    void Initialize() { m_impl->Initialize(); }
};

}  // namespace zqbiz
