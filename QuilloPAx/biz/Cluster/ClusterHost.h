// What the groups UI needs of the rest of the client, as callables: the message boxes (the themed boxes unless a
// test records them), the clicks on group pop-up notices, which the control shell connects to its notice
// controller at registration, and the container's common event. The pop-ups themselves go through ContactHost.
// UI thread only.
#pragma once

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <functional>
#include <string>

struct ClusterHost {
    // A modal box with the style's icon and buttons (0x44 question, 0x40 information, 0x30 warning); 1 for the first
    // button, 2 otherwise.
    std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style)> messageBox;
    // A non-modal information box without owner; its window.
    std::function<HWND(const std::wstring& text, const std::wstring& caption)> noticeBox;
    // Connects the handler to the clicks on group pop-ups (window type 1) with their event values.
    std::function<boost::signals2::connection(std::function<void(const std::wstring&)>)> connectNoticeClicks;

    // The container's common event (the group chats' sound: 2, "ClusterMsgSound").
    std::function<void(unsigned long kind, const std::wstring& text)> commonEvent;

    static ClusterHost& Get();

    // Calls of the callables above; unset ones use the themed boxes, or log and connect nothing.
    static int ShowBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style);
    static HWND ShowNotice(const std::wstring& text, const std::wstring& caption);
    static void FireCommonEvent(unsigned long kind, const std::wstring& text);
    static boost::signals2::connection ConnectNoticeClicks(std::function<void(const std::wstring&)> handler);
};
