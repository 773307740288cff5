// What the history exports share: the feature check, the contact look-up and the group number's text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zqlib/ZqHistory.h"
#include "zqlib/biz/entity/Participant.h"
#include "zqlib/biz/history/HistoryManager.h"

namespace zqbiz {
class CAccountManager;
}

namespace zqapi {

// Whether ZqInit was given the history feature: without it every history export returns -6 before anything else.
bool HistoryEnabled();
// The agent's contacts of the ids, in order; false (out incomplete) for a null list with a count above 0 or an id
// that names no contact.
bool HistoryContacts(zqbiz::CAccountManager& manager, uint32_t count, const zq_contact_t* ids,
                     std::vector<zqbiz::CParticipantPtr>& out);
// A group number as the history names the group: its unsigned decimal text.
std::wstring HistoryGroupText(int32_t group);
// The host-thread delivery of a contact page the query and search exports hand the manager: it finds the agent by
// id (nothing happens once it is gone), converts the page and calls completion (query: the query form).
zqbiz::HistoryQueryCallback ContactDelivery(const _ZqAsyncArgs& args, ZqContactHistoryCompletion completion,
                                            bool query);
// The manager's export codes 0-5 as the host sees them (0, 5, 6, 7, 8, 9), any other as 1.
int32_t HistoryExportCode(int code);
// The manager's import codes: 0 as 0, 1 (no such file) as 10, any other as 1.
int32_t HistoryImportCode(int code);

}  // namespace zqapi
