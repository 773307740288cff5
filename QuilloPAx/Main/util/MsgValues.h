// The value types of MsgMgr's notifications (ids in MsgMgr.h), shared by the producers that raise them and the
// slots that read them back with boost::any_cast.
#pragma once

#include <boost/tuple/tuple.hpp>

#include <cstdint>
#include <string>

#include <zqlib/ZqEvents.h>

namespace MsgValue {

// 1000, 1020, 1030, 1040, 1041: (new logon state, previous logon state).
using LogonState = boost::tuple<int, int>;
// 4010: dialog, time, sender contact, text, message type.
using MessageReceived = boost::tuple<int32_t, _ZqDateTime, int32_t, std::wstring, int32_t>;
// 4011: transfer id (the core's text, valid during the notification), dialog, contact, state, value.
using FileTransfer = boost::tuple<const wchar_t*, int32_t, int32_t, int32_t, int32_t>;
// 4013: dialog, time, reason, sender contact, text, message type.
using MessageSendFailed = boost::tuple<int32_t, _ZqDateTime, std::wstring, int32_t, std::wstring, int32_t>;
// 4015: dialog, time, text.
using DialogMessageNotice = boost::tuple<int32_t, _ZqDateTime, std::wstring>;
// 4020, 4030.
using ParticipantChanged = _ZqParticipantChangedArgs;
// 5010: group, member, text, time, message type.
using PGroupMessageReceived = boost::tuple<int32_t, int32_t, std::wstring, _ZqDateTime, int32_t>;
// 5020: group, time, reason, text, message type.
using PGroupMessageSendFailed = boost::tuple<int32_t, _ZqDateTime, std::wstring, std::wstring, int32_t>;
// 5030.
using PGroupModified = _ZqPGroupModifyArgs;

}  // namespace MsgValue
