// The UI thread of QuilloPAx: the thread that attached the message manager, or before that the first thread that
// asked. Calls that must run there check it and refuse (with a log line) elsewhere.
#pragma once

namespace Util {

// Makes the calling thread the UI thread (MsgMgr::Attach).
void BindUiThread();
// Whether the calling thread is the UI thread; the first call binds the caller when nothing is bound yet.
bool OnUiThread();

}  // namespace Util
