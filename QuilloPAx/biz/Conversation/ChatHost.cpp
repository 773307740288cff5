/*
 * Passes message documents to the container's handler through one shared host, and logs the loss
 * when no handler is set.
 */
#include "QuilloPAx/biz/Conversation/ChatHost.h"

#include "QuilloPAx/Main/util/ZQLog.h"

ChatHost& ChatHost::Get() {
    static ChatHost host;
    return host;
}

void ChatHost::FireComNormalMsg(const std::wstring& document) {
    if (Get().comNormalMsg) {
        Get().comNormalMsg(document);
        return;
    }
    ZQLOG_TRACE(L"No container event sink: the message event is dropped");
}
