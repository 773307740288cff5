/*
 * Moves a user's msg.db into the core's history through a chain of steps linked by one shared
 * ImportState. Start makes the backup and the state, and a detached thread reads and converts the
 * rows, then posts the result back. SendBatch hands over one batch, and OnBatch, called with the
 * core's answer, sends the next until Finish closes the import and decides whether the file goes.
 * Active() holds the running state, so a second start returns at once. Late answers and posted
 * results check the state's stopped flag before they act.
 */
#include "OldHistoryImport.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "Md5.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/oldhistory/OldHistoryReader.h"

using quillo::oldhistory::OldHistoryResult;
using quillo::oldhistory::OldHistoryRow;

OldHistorySettings& GetOldHistorySettings() {
    static OldHistorySettings settings;
    return settings;
}

namespace {

// A history of 2,500 messages goes out as 1,000, 1,000 and 500, each batch waiting for the answer
// to the one before.
constexpr size_t kBatch = 1000;

// One import: the rows the reader thread converted, the batches handed to the core and their outcome.
struct ImportState {
    int32_t agent = 0;
    std::string file;
    std::vector<OldHistoryMessage> messages;
    // Index of the first message not yet handed over; those before it have already been emptied.
    size_t next = 0;
    // Set when a batch fails: the remaining batches still go out, but Finish then keeps the file.
    bool failed = false;
    // Ends the import at once: no further batch is sent, and Finish neither deletes the file nor
    // logs.
    bool stopped = false;
    intptr_t id = 0;
    boost::signals2::scoped_connection logout;
};

// Owns the running import; the reader thread has only a weak pointer, so resetting this lets the
// state go.
std::shared_ptr<ImportState>& Active() {
    static std::shared_ptr<ImportState> state;
    return state;
}

// Drops the last '@' and what follows. Without one, rfind gives npos and substr keeps the whole
// id.
std::wstring Cut(const std::string& id) {
    const std::string bare = id.substr(0, id.rfind('@'));
    return Util::Utf8ToWide(bare);
}

// Splits at ';' and drops empty pieces: "a;;b;" gives "a" and "b", and an empty text gives no
// parts.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A name-based UUID (SHA-1, version 5) of the text.
std::wstring NameUuid(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    // Sets the version digit to 5 and keeps the low four bits: 0xA7 becomes 0x57.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
    // Sets the variant in the top two bits: 0xE1 becomes 0xA1. Only the first 16 of SHA-1's 20
    // bytes are printed.
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    wchar_t out[40];
    std::swprintf(out, 40, L"%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                  digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return out;
}

void Finish(const std::shared_ptr<ImportState>& state) {
    Util::AsyncContexts::Remove(state->id);
    // Clears the slot only if it still holds this import, so a newer one is left alone.
    if (Active() == state) Active().reset();
    if (state->stopped) return;
    if (state->failed) {
        ZQLOG_WARNING(L"The older history's import did not complete; msg.db stays for the next try");
        return;
    }
    if (::unlink(state->file.c_str()) != 0) ZQLOG_WARNING(L"msg.db could not be deleted after its import");
}

void SendBatch(const std::shared_ptr<ImportState>& state);

// Goes on with the next batch even after a failure. Every id is derived from its row, so a later
// try can send the same rows again under the same ids.
void ZQ_CALL OnBatch(_ZqAsyncArgs args) {
    auto state = Util::AsyncContexts::FindAs<ImportState>(args.context);
    if (!state || state->stopped) return;
    if (args.result != 0) {
        ZQLOG_WARNING(L"An import batch of the older history failed: %d", args.result);
        state->failed = true;
    }
    SendBatch(state);
}

// Sends the messages from next on, at most kBatch of them, or finishes when none are left. An
// empty list therefore goes straight to Finish.
void SendBatch(const std::shared_ptr<ImportState>& state) {
    if (state->stopped) return;
    if (state->next >= state->messages.size()) {
        Finish(state);
        return;
    }
    const size_t begin = state->next, end = std::min(state->messages.size(), state->next + kBatch);
    std::vector<_ZqImportHistoryMessage> records;
    // Sized up front, one list per record: the records keep pointers into these lists, which must
    // neither move nor be freed before the call below returns.
    std::vector<std::vector<_ZqHistoryMessageParticipant>> receivers(end - state->next);
    for (size_t i = state->next; i < end; ++i) {
        const OldHistoryMessage& m = state->messages[i];
        _ZqImportHistoryMessage r{};
        r.id = m.id.c_str();
        r.type = m.type;
        r.fileKind = 1;
        r.body = m.body.c_str();
        r.extend = L"";
        r.senderUri = m.senderUri.c_str();
        r.senderName = m.senderName.c_str();
        r.year = m.year, r.month = m.month, r.day = m.day, r.hour = m.hour, r.minute = m.minute, r.second = m.second;
        // Chooses which members to fill: type 0xF000 has the bits and takes the group's id and
        // name, type 1 has none of them and takes the receiver list.
        if (m.type & 0xF000) {
            r.to.groupId = m.groupId.c_str();
            r.count.groupName = m.groupName.c_str();
        } else {
            auto& list = receivers[i - state->next];
            for (const auto& [name, uri] : m.receivers) list.push_back({name.c_str(), uri.c_str(), L""});
            r.to.receivers = list.empty() ? nullptr : list.data();
            r.count.receiverCount = static_cast<uint32_t>(list.size());
        }
        records.push_back(r);
    }
    // Moved on before the call, so that OnBatch continues behind this batch whenever the answer
    // comes.
    state->next = end;
    const int32_t result = ZqImportHistoryMessages(_ZqAsyncArgs{state->agent, state->id, 0},
                                                   static_cast<uint32_t>(records.size()), records.data(), &OnBatch);
    // The core copied the batch: its rows go now, so that no single step frees the whole history.
    // (Moved out and destroyed: assigning an empty row would keep the strings' buffers.)
    for (size_t i = begin; i < end; ++i) OldHistoryMessage gone = std::move(state->messages[i]);
    if (result != 0) {
        ZQLOG_WARNING(L"The older history's import was refused: %d", result);
        state->failed = true;
        // With stopped set, Finish only cleans up: the file stays and no second warning is logged.
        state->stopped = true;
        Finish(state);
    }
}

// Registers the state for the core's answers, ties it to the logout signal and makes it the active
// import. Callers check Running() first, since this replaces the slot's content.
std::shared_ptr<ImportState> NewState(int32_t agent, const std::string& file) {
    auto state = std::make_shared<ImportState>();
    state->agent = agent;
    state->file = file;
    state->id = Util::AsyncContexts::Add(state);
    state->logout = MsgMgr::Connect(LOGOUT_MSG, [](unsigned long, const boost::any&) { OldHistoryImport::Stop(); }, -1);
    Active() = state;
    return state;
}

// Copies msg.db to msgBackup.db through a temporary file only the user can read.
void Backup(const std::string& folder, const std::string& file) {
    std::string temp = folder + "/.msgBackup-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return;
    ::close(fd);
    std::error_code error;
    std::filesystem::copy_file(file, temp, std::filesystem::copy_options::overwrite_existing, error);
    // The rename within one folder replaces an earlier backup in one step, so a copy that fails
    // midway leaves that one whole.
    if (!error) std::filesystem::rename(temp, folder + "/msgBackup.db", error);
    if (error) {
        ZQLOG_WARNING(L"The backup of msg.db failed");
        ::unlink(temp.c_str());
    }
}

}  // namespace

namespace OldHistoryImport {

// Digests the number plus the suffix and puts the 32 digits in place of the first "%s": 14 + 32 +
// 14 characters with the default template. A template without "%s" gives an empty key.
std::string MakeKey(const std::wstring& number) {
    const OldHistorySettings& settings = GetOldHistorySettings();
    std::string text = Util::WideToOem(number + settings.keySuffix);
    std::string digits = Md5UpperHex(text);
    OPENSSL_cleanse(text.data(), text.size());
    std::string key;
    const size_t at = settings.keyTemplate.find("%s");
    if (at == std::string::npos) return std::string();
    key = settings.keyTemplate.substr(0, at) + digits + settings.keyTemplate.substr(at + 2);
    OPENSSL_cleanse(digits.data(), digits.size());
    return key;
}

std::vector<OldHistoryMessage> Convert(const std::wstring& number, const std::map<std::wstring, std::wstring>& addresses,
                                       const std::vector<OldHistoryRow>& rows) {
    // An id missing from the map stands for itself.
    auto address = [&](const std::wstring& id) {
        auto found = addresses.find(id);
        return found == addresses.end() ? id : found->second;
    };
    std::vector<OldHistoryMessage> out;
    std::map<std::string, int> seen;
    for (const OldHistoryRow& row : rows) {
        OldHistoryMessage m;
        if (row.showType == "PCMSG" || row.showType == "TRANSFILE") m.type = 1;
        else if (row.showType == "PCGROUP") m.type = 0xF000;
        else continue;
        const std::time_t when = static_cast<std::time_t>(row.sendTime);
        std::tm local{};
        // The cast back catches a time that does not fit time_t, which would otherwise turn into
        // another date.
        if (static_cast<int64_t>(when) != row.sendTime || localtime_r(&when, &local) == nullptr) continue;
        // tm counts years from 1900 and months from 0: 109 and 0 become 2009 and 1.
        m.year = local.tm_year + 1900, m.month = local.tm_mon + 1, m.day = local.tm_mday;
        m.hour = local.tm_hour, m.minute = local.tm_min, m.second = local.tm_sec;
        m.senderUri = address(Cut(row.senderUserId));
        m.senderName = Util::Utf8ToWide(row.senderName);
        m.body = Util::Utf8ToWide(row.text);
        if (m.type == 0xF000) {
            // "PG" and the group's number: every digit after it; anything else is no group the history knows.
            const std::string& id = row.receiverUserIds;
            // "PG12" passes and gives group "12"; "PG" alone is too short, and "PG12a" has a
            // character that is no digit.
            if (id.size() < 3 || id.compare(0, 2, "PG") != 0 ||
                id.find_first_not_of("0123456789", 2) != std::string::npos)
                continue;
            m.groupId = Util::Utf8ToWide(id.substr(2));
            m.groupName = Util::Utf8ToWide(row.receiverNames);
        } else {
            const std::vector<std::string> ids = Split(row.receiverUserIds), names = Split(row.receiverNames);
            // Ids lead and names follow by position: an id beyond the last name gets an empty
            // name, and surplus names are ignored.
            for (size_t i = 0; i < ids.size(); ++i)
                m.receivers.emplace_back(i < names.size() ? Util::Utf8ToWide(names[i]) : L"", address(Cut(ids[i])));
        }
        // Equal rows stay apart by their count: a second import of the same file gives the same ids.
        std::string identity = Util::WideToUtf8(number);
        // Each field is preceded by its length, so "ab" and "c" cannot read the same as "a" and
        // "bc". The raw fields are used, so ids depend on neither the time zone nor the address
        // map.
        for (const std::string* field : {&row.showType, &row.senderUserId, &row.senderName, &row.text,
                                         &row.receiverUserIds, &row.receiverNames})
            identity += '\x1F' + std::to_string(field->size()) + ':' + *field;
        identity += '\x1F' + std::to_string(row.sendTime);
        // The first of two equal rows gets 0 and the second 1. This relies on the reader giving
        // equal rows one by one, not on where they stand among the others.
        const int before = seen[identity]++;
        m.id = NameUuid(identity + '\x1E' + std::to_string(before));
        out.push_back(std::move(m));
    }
    return out;
}

std::wstring UserFolder(const std::wstring& number) {
    if (!Util::IsSafePathId(number)) return L"";
    return Util::GetAppDataFolder() + L"/EQuillo/UserHome/" + number;
}

bool Running() { return Active() != nullptr; }

void ImportConverted(int32_t agent, const std::string& file, std::vector<OldHistoryMessage> messages) {
    if (Running()) return;
    auto state = NewState(agent, file);
    state->messages = std::move(messages);
    SendBatch(state);
}

// Sets stopped before letting go of the state, so a posted result or an answer still holding it
// does nothing. The reader thread is not interrupted; its result is dropped on arrival.
void Stop() {
    if (auto state = Active()) {
        state->stopped = true;
        Util::AsyncContexts::Remove(state->id);
        Active().reset();
    }
}

void Start(const OldHistoryIdentity& identity) {
    if (Running()) return;
    const std::wstring folder = UserFolder(identity.number);
    if (folder.empty()) return;
    const std::string dir = Util::ToFsPath(folder), file = dir + "/msg.db";
    struct stat info{};
    // A link is left alone: the import reads and deletes only the user's own file.
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    Backup(dir, file);

    // Made before the thread starts, so Running() is already true while the file is being read.
    auto state = NewState(identity.agent, file);

    const OldHistorySettings& settings = GetOldHistorySettings();
    std::string tool = settings.tool.empty() ? quillo::oldhistory::DefaultOldHistoryTool() : settings.tool;
    std::weak_ptr<ImportState> weak = state;
    // The thread gets copies of all it needs and no strong hold on the state. The lambda is
    // mutable so that its copy of the key can be wiped after the read.
    std::thread([weak, tool, file, key = MakeKey(identity.number), number = identity.number,
                 addresses = identity.addresses, timeout = settings.timeoutMs]() mutable {
        quillo::oldhistory::OldHistoryRead read = quillo::oldhistory::ReadOldHistory(tool, file, key, timeout);
        OPENSSL_cleanse(key.data(), key.size());
        // Shared, so that the UI thread never copies the rows when it takes the posted call.
        auto messages = std::make_shared<std::vector<OldHistoryMessage>>();
        if (read.result == OldHistoryResult::Ok) *messages = Convert(number, addresses, read.rows);
        const auto result = read.result;
        auto deliver = [weak, result, messages]() {
            auto state = weak.lock();
            if (!state || state->stopped) return;
            if (result != OldHistoryResult::Ok) {
                ZQLOG_WARNING(L"The older history was not read (%d); msg.db stays", static_cast<int>(result));
                // Needed before Finish: failed is still false here, and without stopped the unread
                // file would be deleted.
                state->stopped = true;
                Finish(state);
                return;
            }
            state->messages = std::move(*messages);
            SendBatch(state);
        };
        MsgMgr::PostSignal(std::move(deliver));
    }).detach();
}

}  // namespace OldHistoryImport
