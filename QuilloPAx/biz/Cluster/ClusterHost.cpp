/*
 * Sends the groups UI's boxes, notice clicks and common events to the callables set on one shared
 * ClusterHost, with a fallback for those left unset.
 */
#include "QuilloPAx/biz/Cluster/ClusterHost.h"

#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"

// Made on first use. The callables are looked up at each call, so one set later takes effect from
// the next call on.
ClusterHost& ClusterHost::Get() {
    static ClusterHost host;
    return host;
}

int ClusterHost::ShowBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style) {
    // Calling an empty std::function throws, hence the test before each use.
    if (Get().messageBox) return Get().messageBox(owner, text, caption, style);
    return ShowStyledMessageBox(owner, text, caption, style);
}

HWND ClusterHost::ShowNotice(const std::wstring& text, const std::wstring& caption) {
    if (Get().noticeBox) return Get().noticeBox(text, caption);
    return ShowNoticeMsgBox(nullptr, text, caption, false, false, MB_ICONINFORMATION | MB_OK);
}

boost::signals2::connection ClusterHost::ConnectNoticeClicks(std::function<void(const std::wstring&)> handler) {
    if (!Get().connectNoticeClicks) {
        ZQLOG_TRACE(L"no notices: group pop-up clicks not connected");
        // A default connection is simply not connected, so the caller can disconnect it like a
        // real one.
        return {};
    }
    return Get().connectNoticeClicks(std::move(handler));
}

void ClusterHost::FireCommonEvent(unsigned long kind, const std::wstring& text) {
    if (Get().commonEvent) {
        Get().commonEvent(kind, text);
        return;
    }
    ZQLOG_TRACE(L"no container: common event %lu dropped", kind);
}
