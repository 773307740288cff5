#include "zqlib/sys/log/LoggerImpl.h"

#include <algorithm>
#include <cwchar>
#include <system_error>

#include "zqlib/sys/log/FileAppender.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/FileUtil.h"

namespace zqsys::logimpl {

namespace fs = std::filesystem;

namespace {

std::wstring StartFolderName(TimeValue now) {
    const _ZqDateTime t = GetLocalTime(now);
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"%04d-%02d-%02d %02d.%02d.%02d", t.year, t.month,
                  t.day, t.hour, t.minute, t.second);
    return name;
}

// Removes the oldest per-start folders so that, with the one about to be created, at most maxFolders remain.
// Anything else in the root is left alone.
void RotateStartFolders(const fs::path& root, int maxFolders) {
    const std::size_t keep = static_cast<std::size_t>(std::max(maxFolders, 1));
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->symlink_status(typeError).type() == fs::file_type::directory &&
            CLoggerImpl::IsStartFolderName(it->path().filename().string())) {
            folders.push_back(it->path());
        }
    }
    std::sort(folders.begin(), folders.end());  // names made from the time: oldest first
    for (std::size_t i = 0; folders.size() - i >= keep; ++i) {
        std::error_code removeError;
        fs::remove_all(folders[i], removeError);  // a folder that cannot go stays; go on with the next
    }
}

}  // namespace

bool CLoggerImpl::IsStartFolderName(const std::string& name) {
    static const char kPattern[] = "dddd-dd-dd dd.dd.dd";
    if (name.size() != sizeof kPattern - 1) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : name[i] != kPattern[i]) {
            return false;
        }
    }
    return true;
}

// A folder that cannot be created throws; the writer then runs without log files.
CLoggerImpl::CLoggerImpl(const CLoggerArgs& args) {
    EnsureDirectory(args.folder);
    Init(args);
}

void CLoggerImpl::Init(const CLoggerArgs& args) {
    if (args.folder.empty()) {
        return;
    }
    RotateStartFolders(WideToPath(args.folder), args.maxFolders);
    // The folder ends in a separator. A second start within the same second shares the folder of the first.
    const std::wstring folder = args.folder + StartFolderName(GetTickCountMs());
    EnsureDirectory(folder);
    m_startFolder = WideToPath(folder);
    AddAppenders(args, m_startFolder);
}

void CLoggerImpl::AddAppenders(const CLoggerArgs& args, const fs::path& startFolder) {
    struct LogFileEntry {
        const char* name;
        int category;  // -1: no filters
        bool inRoot;
        bool filtered;
    };
    static const LogFileEntry kFiles[] = {
        {"Biz.log", LogCategoryBiz, false, true},
        {"Comm.log", LogCategoryComm, false, true},
        {"Fatal.log", LogCategoryFatal, false, true},
        {"Uxpr.log", LogCategoryUxpr, true, false},
        {"Login.log", LogCategoryLogin, false, true},
        {"UI.log", LogCategoryUI, false, true},
        {"Quillo.log", -1, false, false},
    };
    const fs::path root = WideToPath(args.folder);
    for (const LogFileEntry& entry : kFiles) {
        auto appender = std::make_shared<CFileAppender>((entry.inRoot ? root : startFolder) / entry.name);
        if (entry.category >= 0) {
            appender->AddFilter(std::make_shared<CCategoryMatchFilter>(entry.category));
        }
        if (entry.filtered) {
            appender->AddFilter(std::make_shared<CLevelMatchFilter>(args.levelMask));
            appender->AddFilter(std::make_shared<CSubCategoryMatchFilter>(args.subCategoryFilter));
        }
        m_appenders.push_back(std::move(appender));
    }
}

void CLoggerImpl::Write(const CLogRecord& record) {
    for (const std::shared_ptr<IAppender>& appender : m_appenders) {
        appender->DoAppend(record);
    }
}

}  // namespace zqsys::logimpl
