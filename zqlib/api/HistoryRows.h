// The history exports' converters: they turn a page the history manager delivers into the flat rows of the C
// records. A converter lives for one delivery on the host thread; every text, row and participant array it hands
// out is its own copy and stays valid until it is destroyed (right after the host's completion returns). Rows
// from any sender are kept with their stored texts; the QuilloNum of each distinct URI is asked once.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zqlib/ZqHistory.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/history/HistoryManager.h"

namespace zqapi {

// The history's number for a participant (CHistoryManager::QueryQuilloNum's text).
using HistoryNumberLookup = std::function<std::wstring(const zqbiz::CParticipantPtr&)>;

class CHistoryRowConverter {
  public:
    CHistoryRowConverter(std::wstring selfUri, HistoryNumberLookup lookup)
        : m_self(std::move(selfUri)), m_lookup(std::move(lookup)) {}
    CHistoryRowConverter(const CHistoryRowConverter&) = delete;
    CHistoryRowConverter& operator=(const CHistoryRowConverter&) = delete;

    // query: the query form (file rows carry their file name and status); otherwise the search form.
    _ZqContactHistoryMessageResult Contact(const zqbiz::QueryMessageResult& page, bool query);
    _ZqSystemHistoryMessageResult System(const zqbiz::QueryMessageResult& page);
    _ZqTransferFilesHistoryMessageResult TransferFiles(const zqbiz::QueryMessageResult& page);
    _ZqInviteGroupHistoryMessageResult InviteGroup(const zqbiz::QueryMessageResult& page);
    _ZqAddBuddyHistoryMessageResult AddBuddy(const zqbiz::QueryMessageResult& page);
    _ZqGroupHistoryMessageResult Group(const zqbiz::QueryMessageResult& page);
    _ZqSelfSmsHistoryMessageResult SelfSms(const zqbiz::QueryMessageResult& page);
    // The groups in the map's (text) order; a key that is not an unsigned 32-bit decimal number is left out.
    _ZqHistoryGroupInfoResult GroupInfo(const std::map<std::wstring, std::wstring>& groups);

    // The file status of a file-transfer row: 1 sent, 2 sending failed, 3 received, 4 receiving failed. A row
    // failed only when its body is exactly the failure note of its file ("<name>发送失败", "<name>接收失败").
    static uint8_t FileStatus(const zqbiz::CMessage& message, const std::wstring& selfUri);

  private:
    const wchar_t* Text(const std::wstring& text) { return m_texts.Copy(text); }
    const wchar_t* Number(const zqbiz::CParticipantPtr& participant);
    const _ZqHistoryMessageParticipant* Participants(const zqbiz::CMessage& message, int32_t& count);
    template <typename Row>
    Row* Rows(size_t count);
    template <typename Result, typename Row>
    Result Page(const zqbiz::QueryMessageResult& page, const Row* rows, size_t count);

    std::wstring m_self;
    HistoryNumberLookup m_lookup;
    zqheap::zq_temp_text_arena m_texts;
    std::unordered_map<std::wstring, const wchar_t*> m_numbers;
    std::deque<std::vector<_ZqHistoryMessageParticipant>> m_participants;
    std::vector<std::shared_ptr<void>> m_rows;
};

}  // namespace zqapi
