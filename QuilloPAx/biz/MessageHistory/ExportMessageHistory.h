// ExportMessageHistory writes the local history to files: one per contact, one per personal group and one per
// record kind. A run keeps its own folder, format and selection; each of its files is read from the core in pages
// of 10,000 to the end (completions on the UI thread, found through their job's id) and written to a temporary
// file that takes its name only when complete. The run counts written and failed files for whoever shows them.
// UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QuilloPAx/UI/MessageHistory/ExportSelection.h"

// Group number to group name, filled by the history window's tree; read by the export.
std::map<int32_t, std::wstring>& HistoryGroupNames();


class CExportRun {
public:
    CExportRun(int32_t agent, std::wstring folder, bool xml);
    ~CExportRun();
    CExportRun(const CExportRun&) = delete;
    CExportRun& operator=(const CExportRun&) = delete;

    int32_t agent() const { return m_agent; }
    const std::wstring& folder() const { return m_folder; }
    bool xml() const { return m_xml; }
    int files() const { return m_files; }
    int written() const { return m_written; }
    std::vector<std::wstring> failures() const { return m_failures; }
    bool finished() const { return m_written + static_cast<int>(m_failures.size()) == m_files; }
    // Stops waiting for the core: the files not yet complete are dropped and count as failed.
    void Abort();

    // Runs after every file that ends, written or failed.
    std::function<void(const CExportRun&)> onChange;

    // Used by the jobs.
    void AddFile() { ++m_files; }
    void FileWritten();
    void FileFailed(const std::wstring& label);
    std::vector<intptr_t> jobs;

private:
    int32_t m_agent;
    std::wstring m_folder;
    bool m_xml;
    int m_files = 0;
    int m_written = 0;
    std::vector<std::wstring> m_failures;
    boost::signals2::scoped_connection m_logout;
};

namespace ExportMessageHistory {

// The dated folder of a run under chosen ("%d%02d%02d%02d%02d%02d" of now, "_2", "_3" ... when taken), created,
// with the stylesheet copied into it for XML. Empty when it cannot be made.
std::wstring MakeExportFolder(const std::wstring& chosen, const std::tm& now, bool xml, const std::wstring& stylesheet);

// Starts every file of the selection in the run, in the order of the wizard.
void Start(const std::shared_ptr<CExportRun>& run, const ExportSelection& selection);

void ExportSelfSmsHistory(const std::shared_ptr<CExportRun>& run);
void ExportGroupMessageHistory(const std::shared_ptr<CExportRun>& run, const std::vector<int32_t>& groupNumbers);
void ExportContactMessageHistory(const std::shared_ptr<CExportRun>& run, const std::vector<int32_t>& contacts);
void ExportSystemMessageHistory(const std::shared_ptr<CExportRun>& run);
void ExportAddBuddyHistoryMessage(const std::shared_ptr<CExportRun>& run);
void ExportFileMessageHistory(const std::shared_ptr<CExportRun>& run);
void ExportInviteGroupHistoryMessage(const std::shared_ptr<CExportRun>& run);

// The rows a file asks of the core at once.
constexpr uint32_t kPageSize = 10000;

}  // namespace ExportMessageHistory
