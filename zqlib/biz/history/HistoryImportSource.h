// CHistoryImportSource: another history file that this client (or an older one) wrote, read for the import. The
// file is opened read-only with its schema untrusted: none of its views, triggers or functions run; only its
// base tables Player, MessageBody and Message are read, joined here as the view vMessage joins them. Texts
// longer than kMaxImportText bytes are refused row by row. Used by one import task on the history worker.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zqlib/biz/history/HistoryManager.h"

namespace zqbiz {

class CHistoryImportSource {
  public:
    static constexpr int kMaxImportText = 1 << 20;

    CHistoryImportSource() = default;
    ~CHistoryImportSource() { Close(); }
    CHistoryImportSource(const CHistoryImportSource&) = delete;
    CHistoryImportSource& operator=(const CHistoryImportSource&) = delete;

    // Opens the file read-only and lists its tables; false (nothing held) when it is no readable database.
    bool Open(const std::wstring& path);
    void Close();
    // True when Player, MessageBody and Message are tables and vMessage exists (names compared exactly).
    bool CheckImportTables() const;

    // Lists the rows to import (entries not deleted), oldest message first.
    void ListRows();
    // Reads up to count further messages (one per id, a receiver per row, the sender's own row too); rows that
    // cannot be read (a text too long, a broken row) are skipped and counted in refused. False at the end.
    bool ReadMessages(size_t count, std::vector<CHistoryManagerImpl::MessagePtr>& out, int& refused);
    // Every message of the file as message records (ListRows and ReadMessages to the end).
    std::vector<CMessagePtr> LoadAllMessages();

    const std::map<std::wstring, std::wstring>& Tables() const { return m_tableNames; }

  private:
    void ListTables();

    std::optional<zqsys::zqsqlite3::zqDb> m_db;
    std::map<std::wstring, std::wstring> m_tableNames;  // table or view name -> its type
    bool m_hasQuilloNum = false;
    struct TRow {
        int64_t rowid;
        std::wstring id;
    };
    std::vector<TRow> m_rows;
    size_t m_next = 0;
};

}  // namespace zqbiz
