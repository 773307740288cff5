// The records the exports hand the host to be freed (namespace zqheap). A query builds its record through a
// CRecordBuilder: every text and array the record points at is a node registered under the record, so the record
// owns copies that stay valid and unchanged until its free export runs. The registry tracks each live record with
// its kind; a free export releases only a live record of its own kinds (the record, then its nodes), ignores null
// and logs a Warning for anything else (a second free, a foreign pointer). Host thread only, no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zqheap {

// The kinds of records handed out.
enum ERecordKind : int32_t {
    RecordPersonalInfo = 1,
    RecordUserPortrait,
    RecordPresence,
    RecordAccountList,
    RecordAccountPortrait,
    RecordHttpProxy,
    RecordScoreConfig,
    RecordSingleText,
    RecordCustomPresence,
    RecordImpresaList,
    RecordAwayStatus,
    RecordWeatherRegion,
    RecordContactGroupList,
    RecordContactList,
    RecordContactCatalog,
    RecordContactInfo,
    RecordContactPortrait,
    RecordBlacklist,
    RecordBlocked,
    RecordPcgamePresence,
    RecordPcmusicPresence,
    RecordIvrConversationInfo,
    RecordDialogInfo,
    RecordFileTransferInfo,
    RecordPGroupList,
    RecordPGroupDetail,
    RecordPGroupTopicList,
    RecordPGroupTopic,
    RecordPGroupCategories,
    RecordPGroupPersonalInfo,
    RecordPGroupPortrait,
    RecordPGroupMembers,
    RecordPGroupMember,
};

class CTempBufferNodeBase {
  public:
    virtual ~CTempBufferNodeBase() = default;
};

// One copy of a wide text.
template <typename S>
class zq_temp_buffer_node : public CTempBufferNodeBase {
  public:
    explicit zq_temp_buffer_node(S text) : m_text(std::move(text)) {}
    const typename S::value_type* Data() const { return m_text.c_str(); }

  private:
    S m_text;
};

// Copies of texts in shared chunks, so a record with many texts (a contact list) makes few allocations.
class zq_temp_text_arena : public CTempBufferNodeBase {
  public:
    const wchar_t* Copy(const std::wstring& text) {
        const size_t need = text.size() + 1;
        if (m_chunks.empty() || m_used + need > m_capacity) {
            m_capacity = need > kChunk ? need : kChunk;
            m_chunks.emplace_back(new wchar_t[m_capacity]);
            m_used = 0;
        }
        wchar_t* out = m_chunks.back().get() + m_used;
        text.copy(out, text.size());
        out[text.size()] = L'\0';
        m_used += need;
        return out;
    }

  private:
    static constexpr size_t kChunk = 16384;
    std::vector<std::unique_ptr<wchar_t[]>> m_chunks;
    size_t m_capacity = 0;
    size_t m_used = 0;
};

// One array of T.
template <typename T>
class zq_temp_array_buffer_node : public CTempBufferNodeBase {
  public:
    explicit zq_temp_array_buffer_node(size_t count) : m_items(new T[count]()) {}
    T* Data() const { return m_items.get(); }

  private:
    std::unique_ptr<T[]> m_items;
};

// One registry entry: the record (owned, with its deleter), its kind and its nodes in registration order.
struct TempBufferItem {
    std::shared_ptr<void> record;
    int32_t kind = 0;
    std::vector<std::shared_ptr<CTempBufferNodeBase>> nodes;
};

// Takes ownership of node and appends it to the entry of key (made when missing).
void RegisterTempBuffer(uintptr_t key, std::shared_ptr<CTempBufferNodeBase> node);
// Removes the entry of key, destroying its nodes in order; an unknown key is ignored.
void ReleaseTempBuffers(uintptr_t key);
// Whether key is a live record of one of kinds.
bool IsLiveRecord(uintptr_t key, std::initializer_list<int32_t> kinds);
// The number of live records (tests).
size_t LiveRecordCount();

// The free exports' body: null is ignored; a live record of one of kinds is released; anything else logs a
// Warning under name and changes nothing.
void FreeRecord(const void* record, std::initializer_list<int32_t> kinds, const wchar_t* name);

namespace detail {
void Track(uintptr_t key, std::shared_ptr<void> record, int32_t kind);
}

// Builds one record: T is value-initialised; texts and arrays are registered under it as they are made. Commit
// hands the record out; a builder destroyed before that (an exception) releases the record and its nodes.
template <typename T>
class CRecordBuilder {
  public:
    explicit CRecordBuilder(int32_t kind) : m_record(std::make_shared<T>()) {
        detail::Track(Key(), m_record, kind);
    }
    ~CRecordBuilder() {
        if (!m_committed) ReleaseTempBuffers(Key());
    }
    CRecordBuilder(const CRecordBuilder&) = delete;
    CRecordBuilder& operator=(const CRecordBuilder&) = delete;

    T* operator->() const { return m_record.get(); }
    T& operator*() const { return *m_record; }

    // A copy of text owned by the record.
    const wchar_t* Text(const std::wstring& text) {
        if (m_texts == nullptr) {
            auto arena = std::make_shared<zq_temp_text_arena>();
            m_texts = arena.get();
            RegisterTempBuffer(Key(), std::move(arena));
        }
        return m_texts->Copy(text);
    }
    // A copy of bytes owned by the record (null for none).
    const uint8_t* Bytes(const std::string& bytes) {
        if (bytes.empty()) return nullptr;
        uint8_t* data = Array<uint8_t>(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) data[i] = static_cast<uint8_t>(bytes[i]);
        return data;
    }
    // A zeroed array of count elements owned by the record.
    template <typename E>
    E* Array(size_t count) {
        auto node = std::make_shared<zq_temp_array_buffer_node<E>>(count == 0 ? 1 : count);
        E* data = node->Data();
        RegisterTempBuffer(Key(), std::move(node));
        return data;
    }

    T* Commit() {
        m_committed = true;
        return m_record.get();
    }

  private:
    uintptr_t Key() const { return reinterpret_cast<uintptr_t>(m_record.get()); }

    std::shared_ptr<T> m_record;
    zq_temp_text_arena* m_texts = nullptr;  // owned by the record's entry
    bool m_committed = false;
};

}  // namespace zqheap
