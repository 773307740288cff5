// A hidden window for the message manager: it subclasses the window, so that what MsgMgr::PostSignal and a posted
// Notify leave on the thread's queue runs when the test pumps the queue. Header-only, for the targets that link
// the client's library.
#pragma once

#include <windows.h>

#include "QuilloPAx/Main/util/MsgMgr.h"

namespace quillo::test {

// A posts window for as long as the object lives: made and attached at once; destroying it drops what is still
// posted.
class PostsWindow {
public:
    // A plain window class (DefWindowProcW), registered by the first posts window.
    static constexpr const wchar_t* kClass = L"QuilloTestPosts";

    PostsWindow() : m_window(Make()) { MsgMgr::Instance().Attach(m_window); }
    ~PostsWindow() { Destroy(); }
    PostsWindow(const PostsWindow&) = delete;
    PostsWindow& operator=(const PostsWindow&) = delete;

    HWND Handle() const { return m_window; }
    void Destroy() {
        if (IsWindow(m_window)) DestroyWindow(m_window);
    }

    static HWND Make() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = kClass;
        RegisterClassW(&wc);
        return CreateWindowExW(0, kClass, L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }

private:
    HWND m_window;
};

// The process's lasting posts window, made at the first call and never destroyed; the manager is attached to it
// again only when another window took it over since.
inline HWND AttachLastingPostsWindow() {
    static const HWND posts = PostsWindow::Make();
    if (MsgMgr::Instance().GetWindow() != posts) MsgMgr::Instance().Attach(posts);
    return posts;
}

}  // namespace quillo::test
