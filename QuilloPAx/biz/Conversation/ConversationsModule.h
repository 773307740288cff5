// The chats' module for the control shell (UiModules.h): the conversation controller made at start-up, every chat
// closed at logout and uninitialisation, contact changes and the main object's open calls passed on. The IVR
// calls are logged until the voice-chat window exists. UI thread only.
#pragma once

#include "QuilloPAx/Main/UiModules.h"

#include <functional>
#include <string>

// fireComNormalMsg: the container's OnComNormalMsg, which received messages are reported through.
UiModules::IConversationsModule& ConversationsModule(std::function<void(const std::wstring&)> fireComNormalMsg);
