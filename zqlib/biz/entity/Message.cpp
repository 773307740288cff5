/*
 * Gives messages their starting state; the derived constructors assign inherited fields in their
 * bodies, after CMessage() has stamped the time.
 */
#include "zqlib/biz/entity/Message.h"

#include "zqlib/sys/util/TimeValue.h"

namespace zqbiz {

CMessage::CMessage() : time(zqsys::GetTickCountMs().GetCount()) {}

CImMessage::CImMessage(const std::wstring& body, const CParticipantPtr& from) {
    text = body;
    sender = from;
    kind = MessageTypeIm;
}

CSmsMessage::CSmsMessage(const std::wstring& body, const CParticipantPtr& from) {
    text = body;
    sender = from;
    kind = MessageTypeSms;
}

}  // namespace zqbiz
