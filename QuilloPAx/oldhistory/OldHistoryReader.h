// OldHistoryReader: reads the older client's encrypted history through quillo-oldhistory, the one program linked
// against SQLCipher, so that the client's own SQLite and SQLCipher never meet in one process. The key goes to the
// program's standard input; its records are read with bounds (OldHistoryFrames.h) and a time-out, after which
// the program is killed.
#pragma once

#include <string>
#include <vector>

#include "QuilloPAx/oldhistory/OldHistoryFrames.h"

namespace quillo::oldhistory {

enum class OldHistoryResult {
    Ok,
    NoTable,     // the file has no plain "msgs" table
    Unreadable,  // missing file, wrong key, not a database
    Failed,      // the program could not run, failed while reading, or wrote records out of bounds
    TimedOut,
};

struct OldHistoryRead {
    OldHistoryResult result = OldHistoryResult::Failed;
    std::vector<OldHistoryRow> rows;  // only with Ok
};

// The program next to the running executable.
std::string DefaultOldHistoryTool();

OldHistoryRead ReadOldHistory(const std::string& tool, const std::string& file, const std::string& key,
                              int timeoutMs = 60000);

}  // namespace quillo::oldhistory
