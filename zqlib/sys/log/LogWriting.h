// Whether log records are written at all, for callers that build a costly text only for the log.
#pragma once

namespace zqsys {

// True while a log writer runs (between InitLogger and ShutdownLogger). Its outputs (the start folder's
// Quillo.log, the host output) take every level and category, so a record logged now is written. Any thread.
bool LogIsWriting();

}  // namespace zqsys
