// ChatroomCommand: a snapshot of an imps_chatroom_command record (the user banned from or kicked out of a chat
// room), copied when the notification arrives.
#pragma once

#include "pylink/binding/PylinkText.h"

#include <cstdint>
#include <string>

struct imps_chatroom_command;

namespace pylink {

class VexaChatroomCommand {
public:
    VexaChatroomCommand() = default;
    explicit VexaChatroomCommand(const imps_chatroom_command* command);

    Text GetActor() const { return actor_; }
    int32_t GetStatusCode() const { return status_code_; }
    Text GetReason() const { return reason_; }

    bool operator==(const VexaChatroomCommand& other) const;
    size_t Hash() const;
    std::string Repr() const;

private:
    std::string actor_;
    int32_t status_code_ = 0;
    std::string reason_;
};

}  // namespace pylink
