// What the event controller's adapters share across their units: the conversion counter, the flattening of
// dialogs, contacts and times into the exported records, and the call of a host function.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "zqlib/ZqEvents.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/SessionEventController.h"

namespace zqbiz {
class CMessage;
class CParticipant;
}  // namespace zqbiz

namespace zqapi {

// Counts one event an adapter converted (ConversionCount).
void Converted();

int32_t DialogIdOf(const std::shared_ptr<zqbiz::CImDialog>& dialog);
int32_t ContactIdOf(const std::shared_ptr<zqbiz::CParticipant>& participant);
// A message's time in local time; year 0 for none.
_ZqDateTime LocalTimeOf(const zqbiz::CMessage& message);

template <typename Fn, typename... Args>
void CSessionEventController::Call(Fn fn, Args&&... args) {
    // The slot is read again: an earlier call of the same event may have replaced or deleted it.
    if (fn == nullptr || !Live()) return;
    CCallbackScope scope;
    fn(m_agentId, std::forward<Args>(args)...);
}

}  // namespace zqapi
