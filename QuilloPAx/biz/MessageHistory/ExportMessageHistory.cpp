/*
 * Exports selected message histories to files in a new time-stamped folder, reading them from the
 * core page by page. Start launches one job per file; StartJob opens the file and RequestPage asks
 * for a page, then OnPage writes its rows and either asks for the next page or finishes through
 * EndJob. Jobs of one run overlap, since none waits for another. A job stays in Waiting() and
 * AsyncContexts until EndJob commits or aborts its file and reports to the run. Failures can be
 * reported while Start is still running, so onChange has to be set before it.
 */
#include "ExportMessageHistory.h"

#include <zqlib/zqlib.h>

#include <cwchar>
#include <filesystem>
#include <system_error>

#include "HistoryLogFile.h"
#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"

using history_export::HistoryLogFile;
using history_export::SafeNamePart;
using history_export::StripAmpersands;

// Returned by reference so that callers can fill it. A group missing here is still exported, under
// its number alone.
std::map<int32_t, std::wstring>& HistoryGroupNames() {
    static std::map<int32_t, std::wstring> names;
    return names;
}

namespace {

// One file of a run: its subject, its file and the page it reads next.
struct ExportJob {
    // A strong reference: unfinished jobs keep the run alive. The run holds just their ids, so
    // there is no ownership cycle.
    std::shared_ptr<CExportRun> run;
    std::unique_ptr<HistoryLogFile> file;
    std::wstring label;  // the file's name in reports
    int32_t subject = 0;  // contact id or group number
    std::wstring groupName;
    int32_t page = 1;
    intptr_t id = 0;
};

// The jobs waiting for the core; a job leaves when its file ends.
std::map<intptr_t, std::shared_ptr<ExportJob>>& Waiting() {
    static std::map<intptr_t, std::shared_ptr<ExportJob>> jobs;
    return jobs;
}

// The job leaves both tables before the run is told, so an onChange handler that calls Abort does
// not end it a second time. Callers must pass a shared_ptr of their own, not the one inside
// Waiting(), which is erased here.
void EndJob(const std::shared_ptr<ExportJob>& job, bool ok) {
    Waiting().erase(job->id);
    Util::AsyncContexts::Remove(job->id);
    // A commit that fails is treated like a failed read: the file is aborted and its label is
    // added to the failures.
    if (ok && job->file->Commit()) {
        job->run->FileWritten();
    } else {
        job->file->Abort();
        job->run->FileFailed(job->label);
    }
}

std::wstring Date(int32_t year, int32_t month, int32_t day) { return history_export::FormatDate(year, month, day); }

std::wstring Time(int32_t hour, int32_t minute, int32_t second) { return history_export::FormatTime(hour, minute, second); }

// A template because the core's row types share field names but are separate structs.
template <class Row>
std::wstring Stamp(const Row& row) {
    return L"(" + Date(row.year, row.month, row.day) + L" " + Time(row.hour, row.minute, row.second) + L")";
}

template <class Row>
void Message(HistoryLogFile& file, const Row& row, const std::wstring& from, const std::wstring& to,
             const std::wstring& text, bool cdata) {
    file.AddMessage(Date(row.year, row.month, row.day), Time(row.hour, row.minute, row.second), from, to, text, cdata);
}

// Building a std::wstring from a null pointer is undefined, so the core's optional strings go
// through here.
std::wstring T(const wchar_t* text) { return text ? text : L""; }

// A space follows each name, the last one too: A and B give "A B ". A null array or a count of 0
// gives an empty string.
std::wstring Names(const _ZqHistoryMessageParticipant* participants, int32_t count) {
    std::wstring names;
    for (int32_t i = 0; participants && i < count; ++i) names += T(participants[i].name) + L" ";
    return names;
}

// Each kind of file: its core query, its row type and how a row is written.
struct SelfSms {
    using Result = _ZqSelfSmsHistoryMessageResult;
    // The unnamed parameter is the subject, which this query has no use for; it is there so that
    // RequestPage can call Query of any kind in the same way.
    static int32_t Query(_ZqAsyncArgs a, int32_t page, int32_t, ZqSelfSmsHistoryCompletion c) {
        return ZqQuerySelfSmsHistoryMessage(a, page, ExportMessageHistory::kPageSize, c);
    }
    static void Write(ExportJob& job, const _ZqSelfSmsHistoryMessage& row) {
        if (job.file->xml()) Message(*job.file, row, L"", L"", T(row.body), true);
        else job.file->AddLine(Stamp(row) + L" \xFF1A " + T(row.body) + L"\r\n");
    }
};

struct System {
    using Result = _ZqSystemHistoryMessageResult;
    static int32_t Query(_ZqAsyncArgs a, int32_t page, int32_t, ZqSystemHistoryCompletion c) {
        return ZqQuerySystemHistoryMessage(a, page, ExportMessageHistory::kPageSize, c);
    }
    static void Write(ExportJob& job, const _ZqSystemHistoryMessage& row) {
        // The XML record gets a fixed sender, while the text line starts with the row's extend
        // field.
        if (job.file->xml()) Message(*job.file, row, L"系统", L"", T(row.body), true);
        else job.file->AddLine(T(row.extend) + L"\t" + Stamp(row) + L" \xFF1A " + T(row.body) + L"\r\n");
    }
};

struct Files {
    using Result = _ZqTransferFilesHistoryMessageResult;
    static int32_t Query(_ZqAsyncArgs a, int32_t page, int32_t, ZqTransferFilesHistoryCompletion c) {
        return ZqQueryTransferFilesHistoryMessage(a, page, ExportMessageHistory::kPageSize, c);
    }
    static void Write(ExportJob& job, const _ZqTransferFilesHistoryMessage& row) {
        // All recipients are joined into one string. Ampersands are stripped for XML alone; the
        // text line keeps the names as the core gave them.
        const std::wstring to = Names(row.participants, row.participantCount);
        if (job.file->xml())
            Message(*job.file, row, StripAmpersands(T(row.senderName)), StripAmpersands(to), StripAmpersands(T(row.file)),
                    true);
        else
            job.file->AddLine(T(row.senderName) + L"\t" + Stamp(row) + L" 向 " + to + L" 发送\xFF1A " + T(row.file) +
                              L"\r\n");
    }
};

struct AddBuddy {
    using Result = _ZqAddBuddyHistoryMessageResult;
    static int32_t Query(_ZqAsyncArgs a, int32_t page, int32_t, ZqAddBuddyHistoryCompletion c) {
        return ZqQueryAddBuddyHistoryMessage(a, page, ExportMessageHistory::kPageSize, c);
    }
    static void Write(ExportJob& job, const _ZqAddBuddyHistoryMessage& row) {
        // The XML record has an empty text, since sender and receiver already tell who added whom.
        if (job.file->xml())
            Message(*job.file, row, StripAmpersands(T(row.senderName)), StripAmpersands(T(row.receiverName)), L"",
                    false);
        else
            job.file->AddLine(T(row.senderName) + L"\t" + Stamp(row) + L" 添加 " + T(row.receiverName) + L" 为好友 \r\n");
    }
};

struct InviteGroup {
    using Result = _ZqInviteGroupHistoryMessageResult;
    static int32_t Query(_ZqAsyncArgs a, int32_t page, int32_t, ZqInviteGroupHistoryCompletion c) {
        return ZqQueryInviteGroupHistoryMessage(a, page, ExportMessageHistory::kPageSize, c);
    }
    static void Write(ExportJob& job, const _ZqInviteGroupHistoryMessage& row) {
        // Takes the first participant as the invited one, and an empty name when the list is null
        // or empty.
        const std::wstring invited = row.participants && row.participantCount > 0 ? T(row.participants[0].name) : L"";
        if (job.file->xml())
            Message(*job.file, row, StripAmpersands(T(row.senderName)), StripAmpersands(invited), T(row.groupName),
                    false);
        else
            job.file->AddLine(T(row.senderName) + L"\t" + Stamp(row) + L" 邀请 " + invited + L" 加入群 " +
                              T(row.groupName) + L" \r\n");
    }
};

struct Contact {
    using Result = _ZqContactHistoryMessageResult;
    static int32_t Query(_ZqAsyncArgs a, int32_t page, int32_t contact, ZqContactHistoryCompletion c) {
        return ZqQueryContactHistoryMessage(a, page, ExportMessageHistory::kPageSize, contact, c);
    }
    static void Write(ExportJob& job, const _ZqContactHistoryMessage& row) {
        // Rows of other types are left out of both formats. This does not disturb the paging,
        // which relies on the core's page numbers and not on the rows written.
        if (row.type != 1 && row.type != 4 && row.type != 16) return;
        if (job.file->xml())
            Message(*job.file, row, StripAmpersands(T(row.senderName)),
                    StripAmpersands(Names(row.participants, row.participantCount)), T(row.text), true);
        else
            job.file->AddLine(T(row.senderName) + L"\t" + Stamp(row) + L" 说\xFF1A " + T(row.text) + L"\r\n");
    }
};

struct Group {
    using Result = _ZqGroupHistoryMessageResult;
    static int32_t Query(_ZqAsyncArgs a, int32_t page, int32_t group, ZqGroupHistoryCompletion c) {
        return ZqQueryGroupHistoryMessage(a, page, ExportMessageHistory::kPageSize, group, c);
    }
    static void Write(ExportJob& job, const _ZqGroupHistoryMessage& row) {
        // The recipient is the group's name from the job, the same for the whole file. The text
        // line leaves it out.
        if (job.file->xml())
            Message(*job.file, row, StripAmpersands(T(row.senderName)), StripAmpersands(job.groupName), T(row.body),
                    true);
        else
            job.file->AddLine(T(row.senderName) + L"\t" + Stamp(row) + L" 说\xFF1A " + T(row.body) + L"\r\n");
    }
};

// Declared ahead because OnPage and RequestPage call each other.
template <class Kind>
void RequestPage(const std::shared_ptr<ExportJob>& job);

template <class Kind>
void ZQ_CALL OnPage(_ZqAsyncArgs args, typename Kind::Result result) {
    // The local shared_ptr keeps the job alive through EndJob, which drops the tables' references.
    // A completion that arrives after the job has ended, for example through Abort at logout, is
    // ignored.
    std::shared_ptr<ExportJob> job = Util::AsyncContexts::FindAs<ExportJob>(args.context);
    if (!job || Waiting().count(job->id) == 0) return;
    // Rows of earlier pages are given up as well, because EndJob aborts the whole file.
    if (args.result != 0 || result.pageIndex < 0) {
        ZQLOG_WARNING(L"History export of %ls: the read failed (%d)", job->label.c_str(), args.result);
        EndJob(job, false);
        return;
    }
    for (int32_t i = 0; result.rows && i < result.count; ++i) Kind::Write(*job, result.rows[i]);
    // The core counts result pages from 0 but is asked for them from 1. With 3 pages, pageIndex 0
    // leads to a request for page 2, and pageIndex 2 ends the job. A pageCount of 0 also ends it
    // successfully, with no rows.
    if (result.pageIndex + 1 < result.pageCount) {
        job->page = result.pageIndex + 2;
        RequestPage<Kind>(job);
    } else {
        EndJob(job, true);
    }
}

template <class Kind>
void RequestPage(const std::shared_ptr<ExportJob>& job) {
    // The context is the job's id and not its address, so a late completion can be looked up
    // without touching a freed job.
    const int32_t result = Kind::Query(_ZqAsyncArgs{job->run->agent(), job->id, 0}, job->page, job->subject,
                                       &OnPage<Kind>);
    // A refused query is taken to bring no completion, so the job must end here or it would wait
    // forever.
    if (result != 0) {
        ZQLOG_WARNING(L"History export of %ls: the query was refused (%d)", job->label.c_str(), result);
        EndJob(job, false);
    }
}

// Opens the job's file and asks for its first page; a file that cannot be made counts as failed.
template <class Kind>
void StartJob(const std::shared_ptr<CExportRun>& run, const std::wstring& base, const std::wstring& title,
              int32_t subject, const std::wstring& groupName = L"") {
    auto job = std::make_shared<ExportJob>();
    job->run = run;
    job->label = base;
    job->subject = subject;
    job->groupName = groupName;
    job->file = std::make_unique<HistoryLogFile>(run->folder(), base, run->xml(), title);
    // Counted before anything can fail, so the run's total includes files that cannot be opened.
    // The job is also registered before Open, because EndJob needs its id to remove it.
    run->AddFile();
    job->id = Util::AsyncContexts::Add(job);
    Waiting()[job->id] = job;
    run->jobs.push_back(job->id);
    if (!job->file->Open()) {
        ZQLOG_WARNING(L"History export: cannot create a file for %ls", base.c_str());
        EndJob(job, false);
        return;
    }
    RequestPage<Kind>(job);
}

}  // namespace

CExportRun::CExportRun(int32_t agent, std::wstring folder, bool xml)
    : m_agent(agent), m_folder(std::move(folder)), m_xml(xml) {
    // The handler captures a bare this, so the connection in m_logout must not outlive the run.
    m_logout = MsgMgr::Connect(LOGOUT_MSG, [this](unsigned long, const boost::any&) { Abort(); }, -1);
}

CExportRun::~CExportRun() = default;

void CExportRun::FileWritten() {
    // Updated before the callback, so the handler sees the new count.
    ++m_written;
    if (onChange) onChange(*this);
}

void CExportRun::FileFailed(const std::wstring& label) {
    m_failures.push_back(label);
    if (onChange) onChange(*this);
}

void CExportRun::Abort() {
    // Works on a copy, because ending the last job may destroy this run together with its jobs
    // vector. From then on the loop uses just the copy and Waiting(). Ids of files that ended
    // earlier are still listed and are skipped.
    for (intptr_t id : std::vector<intptr_t>(jobs)) {
        auto found = Waiting().find(id);
        if (found == Waiting().end()) continue;
        std::shared_ptr<ExportJob> job = found->second;  // the job may hold the last reference to this run
        EndJob(job, false);
    }
}

namespace ExportMessageHistory {

// Returns the new folder, or an empty string when none could be made.
std::wstring MakeExportFolder(const std::wstring& chosen, const std::tm& now, bool xml,
                              const std::wstring& stylesheet) {
    wchar_t stamp[64];
    // tm_year counts from 1900 and tm_mon from 0. The zero padding makes the folder names sort by
    // time.
    std::swprintf(stamp, 64, L"%d%02d%02d%02d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour,
                  now.tm_min, now.tm_sec);
    std::error_code error;
    // The error is not tested here: if the parent is missing, create_directory below fails too and
    // reports it.
    std::filesystem::create_directories(Util::ToFsPath(chosen), error);
    std::wstring folder;
    // Runs started within the same second get the suffixes _2, _3 and so on up to _999.
    for (int n = 1; n < 1000; ++n) {
        folder = chosen + L"/" + stamp + (n == 1 ? L"" : L"_" + std::to_wstring(n));
        // create_directory answers false for a folder that was there: that one belongs to another run.
        if (std::filesystem::create_directory(Util::ToFsPath(folder), error)) break;
        if (error) {
            ZQLOG_WARNING(L"History export: cannot create %ls", folder.c_str());
            return L"";
        }
        // Cleared so that running out of names leaves the empty string tested after the loop.
        folder.clear();
    }
    if (folder.empty()) return L"";
    if (xml) {
        // A failed copy is logged but does not stop the export; the folder is returned all the
        // same.
        std::filesystem::copy_file(Util::ToFsPath(stylesheet), Util::ToFsPath(folder + L"/MessageLog.xsl"), error);
        if (error) ZQLOG_WARNING(L"History export: the stylesheet was not copied (%hs)", error.message().c_str());
    }
    return folder;
}

// Returns once the first pages have been requested; the results arrive later through OnPage. Empty
// contact or group lists start nothing.
void Start(const std::shared_ptr<CExportRun>& run, const ExportSelection& selection) {
    if (selection.self_sms) ExportSelfSmsHistory(run);
    ExportGroupMessageHistory(run, selection.groups);
    ExportContactMessageHistory(run, selection.contacts);
    if (selection.system_messages) ExportSystemMessageHistory(run);
    if (selection.add_buddy_records) ExportAddBuddyHistoryMessage(run);
    if (selection.file_records) ExportFileMessageHistory(run);
    if (selection.group_invitations) ExportInviteGroupHistoryMessage(run);
}

void ExportSelfSmsHistory(const std::shared_ptr<CExportRun>& run) {
    StartJob<SelfSms>(run, L"给自己发短信记录", L"给自己发短信记录", 0);
}

void ExportSystemMessageHistory(const std::shared_ptr<CExportRun>& run) {
    StartJob<System>(run, L"系统消息", L"系统消息", 0);
}

void ExportFileMessageHistory(const std::shared_ptr<CExportRun>& run) {
    StartJob<Files>(run, L"文件传输记录", L"文件传输记录", 0);
}

void ExportAddBuddyHistoryMessage(const std::shared_ptr<CExportRun>& run) {
    StartJob<AddBuddy>(run, L"添加好友记录", L"添加好友记录", 0);
}

void ExportInviteGroupHistoryMessage(const std::shared_ptr<CExportRun>& run) {
    StartJob<InviteGroup>(run, L"邀请加入群记录", L"邀请加入群记录", 0);
}

void ExportContactMessageHistory(const std::shared_ptr<CExportRun>& run, const std::vector<int32_t>& contacts) {
    for (int32_t contact : contacts) {
        _ZqContactInfo* info = ZqQueryContactInfo(run->agent(), contact);
        if (info == nullptr) {
            ZQLOG_WARNING(L"ZqQueryContactInfo调用失败!");
            // No job exists for this contact, so the file is counted and failed by hand to keep
            // the total in step with the outcomes. The contact's number serves as the label.
            run->AddFile();
            run->FileFailed(std::to_wstring(contact));
            continue;
        }
        // Prefers sid over the mobile number, and below the local name over the nickname. T copies
        // the strings, so the record can be freed before they are used.
        std::wstring identity = T(info->sid).empty() ? T(info->mobileNo) : T(info->sid);
        std::wstring name = T(info->localName).empty() ? T(info->nickname) : T(info->localName);
        ZqFreeContactInfo(info);
        name = SafeNamePart(name);
        // The file name joins identity and name, so "12" and "Ann" give "12Ann" where SafeNamePart
        // changes nothing; the title is the name alone.
        StartJob<Contact>(run, SafeNamePart(SafeNamePart(identity) + name), name, contact);
    }
}

void ExportGroupMessageHistory(const std::shared_ptr<CExportRun>& run, const std::vector<int32_t>& groupNumbers) {
    for (int32_t number : groupNumbers) {
        auto found = HistoryGroupNames().find(number);
        const std::wstring name = found == HistoryGroupNames().end() ? L"" : found->second;
        const std::wstring safe = SafeNamePart(name);
        // The unsigned cast keeps a minus sign out of the file name: -1 becomes PG4294967295. The
        // cleaned name goes into the file name and title, while the original is passed on as the
        // recipient for the rows.
        StartJob<Group>(run, SafeNamePart(L"PG" + std::to_wstring(static_cast<uint32_t>(number)) + safe), safe, number,
                        name);
    }
}

}  // namespace ExportMessageHistory
