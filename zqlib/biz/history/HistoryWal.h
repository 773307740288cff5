// The history's WAL at its largest: after each commit of a history worker its WAL file's size is noted, over every
// history file of the process since the last reset (any thread). The benchmark and tests read it; the worker keeps
// the WAL within walCheckpointPages plus one commit's pages.
#pragma once

#include <cstdint>

namespace zqbiz {

struct THistoryWalPeak {
    int64_t fileBytes = 0;   // the WAL file's largest size
    int pages = 0;           // the most pages a WAL held after a commit
    int commitPages = 0;     // the most pages one commit added to a WAL
    int64_t addedPages = 0;  // the pages all commits added
};

THistoryWalPeak HistoryWalPeak();
void ResetHistoryWalPeak();

}  // namespace zqbiz
