// What the chat windows need of the control shell, as callables its registration sets: the container's
// OnComNormalMsg event. An unset one writes a log line and does nothing. UI thread only.
#pragma once

#include <functional>
#include <string>

struct ChatHost {
    // Fires OnComNormalMsg with the "ComMessage" document.
    std::function<void(const std::wstring&)> comNormalMsg;

    static ChatHost& Get();
    static void FireComNormalMsg(const std::wstring& document);
};
