// AskNotification: a snapshot of an imps_ask record (a request to be added as a contact, or a cast address
// ask), copied when the notification arrives, so it outlives the record and the agent.
#pragma once

#include "pylink/binding/PylinkText.h"

#include <cstdint>
#include <string>

struct imps_ask;

namespace pylink {

class VexaAsk {
public:
    VexaAsk() = default;
    // Copies the record's texts (a null text reads as "") and numbers; the record may go after this returns.
    explicit VexaAsk(const imps_ask* ask);

    Text GetUserId() const { return user_id_; }
    Text GetPrompt() const { return prompt_; }
    Text GetNickname() const { return nickname_; }
    Text GetFid() const { return fid_; }
    Text GetTid() const { return tid_; }
    Text GetTl() const { return tl_; }
    Text GetClusterId() const { return cluster_id_; }
    int32_t GetHasDetailed() const { return has_detailed_; }
    Text GetSex() const { return sex_; }
    int32_t GetAge() const { return age_; }
    Text GetArea() const { return area_; }
    Text GetDesc() const { return desc_; }
    Text GetCheck() const { return check_; }

    bool operator==(const VexaAsk& other) const;
    size_t Hash() const;
    std::string Repr() const;

private:
    std::string user_id_;
    std::string prompt_;
    std::string nickname_;
    std::string fid_;
    std::string tid_;
    std::string tl_;
    std::string cluster_id_;
    int32_t has_detailed_ = 0;
    std::string sex_;
    int32_t age_ = 0;
    std::string area_;
    std::string desc_;
    std::string check_;
};

}  // namespace pylink
