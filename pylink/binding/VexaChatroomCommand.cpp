/*
 * Copies one chat room notification into strings the object owns, so that equality, hashing and
 * the repr work from the copy and do not go back to the library's record.
 */
#include "pylink/binding/VexaChatroomCommand.h"

#include "pylink/imps/imps_chatroom.h"

#include <functional>

namespace pylink {

// The command itself must not be null. A null actor or reason becomes "", so it compares equal to
// an empty one.
VexaChatroomCommand::VexaChatroomCommand(const imps_chatroom_command* command)
    : actor_(command->actor != nullptr ? command->actor : ""), status_code_(command->status_code),
      reason_(command->reason != nullptr ? command->reason : "") {}

bool VexaChatroomCommand::operator==(const VexaChatroomCommand& other) const {
    return actor_ == other.actor_ && status_code_ == other.status_code_ && reason_ == other.reason_;
}

size_t VexaChatroomCommand::Hash() const {
    // Covers the same three fields as operator==, so equal commands hash alike. Actor a, status 3
    // and reason b are hashed as a, newline, 3, newline, b.
    return std::hash<std::string>()(actor_ + '\n' + std::to_string(status_code_) + '\n' + reason_);
}

std::string VexaChatroomCommand::Repr() const {
    return "<pylink.ChatroomCommand " + actor_ + " " + std::to_string(status_code_) + ">";
}

}  // namespace pylink
