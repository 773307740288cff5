// Where the contact manager's history records go. Until the message history takes them, a record is handed to
// the sink set here (tests set one to see what would be saved); without a sink it is dropped. Host thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "zqlib/biz/entity/Message.h"

namespace zqbiz {

using ContactHistorySink = std::function<void(int32_t agentId, const CMessagePtr& message)>;
void SetContactHistorySink(ContactHistorySink sink);

}  // namespace zqbiz
