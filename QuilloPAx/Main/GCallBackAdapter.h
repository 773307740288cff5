// The functions QuilloPAx registers with the core for each agent: 26 session and 17 personal-group event
// callbacks. Each hands the record to a page module, raises a notification on the message manager (at once or
// posted) or fires a container event. Anything that may run a modal loop or delete the agent (message boxes, the
// verification dialog, cancelling a logon) is posted, so the core's queue never stalls inside its own callback.
// The core calls them on the UI thread. Stateless.
#pragma once

#include <zqlib/ZqEvents.h>

namespace GCallBackAdapter {

// The tables as the main object registers them; slots that do nothing are empty functions, the rest null.
_ZqSessionEventHandlers SessionHandlers();
_ZqPGroupEventHandlers PGroupHandlers();

void OnLogonStatusChangedSignal(int32_t agent, _ZqLogonStatusChangedArgs args);
void UserInfoChangedSignal(int32_t agent, int32_t kind);
void OnContactsInfoChangedSignal(int32_t agent, int32_t count, const _ZqContactsInfoItem* items);
void OnMessageReceivedSignal(int32_t agent, _ZqMessageReceivedArgs args);
void OnRequireCertificateCode(int32_t agent, _ZqCertificateCodeArgs args);
void OnGroupMemberChangedSignal(int32_t agent, _ZqPGroupMemberChangedArgs args);

}  // namespace GCallBackAdapter
