/*
 * Turns the core's portrait records into images and passes change events on to the slots connected
 * for the user, a contact, a group or a uri. A load fetches a record, decodes its bytes into a
 * separate image, frees the record and, where defaults are wanted, ends in Fallback, which also
 * replaces the checksum with 1 or 0. The Connect methods register the slot first and then run the
 * matching load. The event methods find the signal by its key and emit usable images only. Signal
 * entries are added on the first connection and stay in the maps, so one may have no slots left.
 */
#include "PortraitController.h"

#include <atlbase.h>
#include <objidl.h>

#include <cstring>

#include <zqlib/ZqContacts.h>
#include <zqlib/ZqLogon.h>
#include <zqlib/ZqPGroup.h>

#include "Images.h"
#include "QuilloPAx/Main/util/CoreLink.h"

namespace {

// A negative id makes Fill leave the store's image out.
constexpr int kNoDefault = -1;
constexpr UINT kDefaultPortrait = 17005;
constexpr UINT kMobilePortrait = 17006;
constexpr UINT kGroupPortrait = 17026;

// Asked again for each request, so no agent id is kept between calls.
int32_t Agent() { return Util::CoreCurrentAgent(); }

// value from the record's checksum; the decoded bytes, or the store's default image when the core has none.
void Fill(CPortraitInfo* info, bool haveRecord, int32_t crc, int32_t size, const uint8_t* bytes, int defaultId) {
    // A missing record and a record with checksum 0 are treated alike: value 0, bytes ignored. A
    // signed crc of -1 becomes 4294967295.
    info->value = haveRecord ? static_cast<uint32_t>(crc) : 0;
    if (info->value != 0 && bytes != nullptr && size != 0) {
        info->image = CPortraitController::Decode(bytes, size);
    } else if (info->value == 0 && defaultId >= 0) {
        // The store's image is taken for value 0 only. When the checksum is nonzero but the bytes
        // do not decode, the image is null at this point and Fallback supplies the bitmap.
        ResourcesCtrl::IImages* store = GetImages();
        info->image = store ? store->GetImage(static_cast<UINT>(defaultId)) : nullptr;
    }
}

// When there is still no bitmap, the module's bitmap resource; value 1 with a bitmap, else 0 and no image.
void Fallback(CPortraitInfo* info, UINT bitmap) {
    if (!info->Usable()) {
        // A new image: the store's shared default must not change under its other holders.
        auto image = std::make_shared<CImage>();
        image->LoadFromResource(ATL::_AtlBaseModule.GetResourceInstance(), bitmap);
        info->image = image;
    }
    // Reached with a decoded image as well, so a checksum of 1234 also ends as 1. The checksum
    // itself survives in Changed and in a group load without defaults.
    if (info->Usable()) {
        info->value = 1;
    } else {
        // A failed LoadFromResource leaves a CImage without a bitmap; dropping it keeps the image
        // empty whenever value ends as 0.
        info->image.reset();
        info->value = 0;
    }
}

// A change event's info: the decoded bytes and the checksum.
CPortraitInfo Changed(int32_t crc, int32_t size, const uint8_t* bytes) {
    CPortraitInfo info;
    info.image = CPortraitController::Decode(bytes, size);
    info.value = static_cast<uint32_t>(crc);
    return info;
}

}  // namespace

// Uses find because operator[] would add an empty entry for an unknown key. The pointer is
// borrowed from the map's shared_ptr and lasts as long as that entry does.
template <class Map>
typename Map::mapped_type::element_type* CPortraitController::Find(Map& map, const typename Map::key_type& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.get();
}

// Copies the bytes into a global block that a stream reads, so the result keeps no link to the
// caller's buffer. Sizes from 1 to 2097152 bytes (2 << 20) are accepted.
std::shared_ptr<CImage> CPortraitController::Decode(const uint8_t* bytes, int32_t size) {
    if (bytes == nullptr || size <= 0 || size > kMaxPortraitBytes) return nullptr;
    // CreateStreamOnHGlobal needs a movable block, hence the flag and the lock around the copy.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size));
    if (block == nullptr) return nullptr;
    void* target = GlobalLock(block);
    if (target == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(target, bytes, static_cast<size_t>(size));
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, whose release frees it. The block has to be freed here
    // only when no stream was made.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || stream == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    auto image = std::make_shared<CImage>();
    const HRESULT loaded = image->Load(stream);
    stream->Release();
    // The byte limit says little about the dimensions, so the sides are checked after decoding:
    // 2048 pixels pass, 2049 do not.
    if (FAILED(loaded) || image->IsNull() || image->GetWidth() > kMaxPortraitSide ||
        image->GetHeight() > kMaxPortraitSide)
        return nullptr;
    return image;
}

bool CPortraitController::GetMyPortrait(CPortraitInfo* info, bool* fromCore) {
    if (info == nullptr) return false;
    _ZqUserPortrait* record = ZqGetUserPortrait(Agent());
    if (fromCore) *fromCore = record != nullptr;
    Fill(info, record != nullptr, record ? record->crc : 0, record ? record->size : 0,
         record ? record->image : nullptr, kDefaultPortrait);
    // Freed only after Fill, which reads the bytes inside the record.
    if (record) ZqFreeUserPortrait(record);
    Fallback(info, kPersonBitmap);
    return info->Usable();
}

// Unlike the other loads, this one picks the default image from the contact's catalog, which is
// queried only when there is no checksum.
bool CPortraitController::GetContactPortrait(int32_t contactId, CPortraitInfo* info) {
    if (info == nullptr) return false;
    // One agent id serves both the portrait and the catalog query, so both answers belong to the
    // same agent.
    const int32_t agent = Agent();
    _ZqContactPortrait* record = ZqGetContactPortrait(agent, contactId);
    info->value = record ? static_cast<uint32_t>(record->crc) : 0;
    // A nonzero value implies that record is not null, so it can be dereferenced without a further
    // test.
    if (info->value != 0 && record->data != nullptr && record->length != 0) {
        info->image = Decode(record->data, record->length);
    }
    if (info->value == 0) {
        UINT defaultId = kDefaultPortrait;
        if (_ZqContactCatalog* catalog = ZqQueryContactCatalog(agent, contactId)) {
            // A non-empty mobileNo together with basicServiceStatus 0 selects the mobile image;
            // otherwise the ordinary default stays.
            if (catalog->mobileNo != nullptr && catalog->mobileNo[0] != 0 && catalog->basicServiceStatus == 0)
                defaultId = kMobilePortrait;
            ZqFreeContactCatalog(catalog);
        }
        ResourcesCtrl::IImages* store = GetImages();
        info->image = store ? store->GetImage(defaultId) : nullptr;
    }
    if (record) ZqFreeContactPortrait(record);
    Fallback(info, kPersonBitmap);
    return info->Usable();
}

// Without withDefault neither the store's image nor the bitmap is filled in, so a fresh info stays
// empty and the answer is false unless the record's bytes decode. OnGroupPortraitNeeded relies on
// this.
bool CPortraitController::LoadGroupPortraitImage(int32_t groupId, CPortraitInfo* info, bool withDefault) {
    if (info == nullptr) return false;
    _ZqContactPortrait* record = ZqGetPGPortrait(Agent(), groupId);
    Fill(info, record != nullptr, record ? record->crc : 0, record ? record->length : 0,
         record ? record->data : nullptr, withDefault ? static_cast<int>(kGroupPortrait) : kNoDefault);
    if (record) ZqFreePGPortrait(record);
    if (withDefault) Fallback(info, kGroupBitmap);
    return info->Usable();
}

bool CPortraitController::LoadNamedGroupPortrait(const std::wstring& uri, const std::wstring& address,
                                                 CPortraitInfo* info) {
    if (info == nullptr) return false;
    // OnGroupPortraitChanged receives just the uri, so the address its query needs is remembered
    // here.
    m_namedAddresses.emplace(uri, address);  // an address already recorded stays
    _ZqContactPortrait* record = ZqGetSeachPGPortrait(Agent(), uri.c_str(), address.c_str());
    Fill(info, record != nullptr, record ? record->crc : 0, record ? record->length : 0,
         record ? record->data : nullptr, static_cast<int>(kGroupPortrait));
    // Records from this query have their own free function, not the one used for ZqGetPGPortrait.
    if (record) ZqFreeGetSeachPGPortrait(record);
    Fallback(info, kGroupBitmap);
    return info->Usable();
}

// The slot stays connected even when the load returns false. Assigning to the holder disconnects
// what it held before, so a page can reuse one holder for a new connection.
bool CPortraitController::ConnectMyPortrait(CPortraitInfo* info, const MySignal::slot_type& slot, Holder& holder) {
    holder = m_mySignal.connect(slot);
    return GetMyPortrait(info);
}

bool CPortraitController::ConnectContactPortrait(int32_t contactId, CPortraitInfo* info,
                                                 const IdSignal::slot_type& slot, Holder& holder) {
    // For a new id operator[] inserts a null pointer, which the next line replaces with a signal.
    auto& signal = m_contactSignals[contactId];
    if (!signal) signal = std::make_shared<IdSignal>();
    holder = signal->connect(slot);
    return GetContactPortrait(contactId, info);
}

bool CPortraitController::ConnectGroupPortrait(int32_t groupId, CPortraitInfo* info, const IdSignal::slot_type& slot,
                                               Holder& holder) {
    auto& signal = m_groupSignals[groupId];
    if (!signal) signal = std::make_shared<IdSignal>();
    holder = signal->connect(slot);
    return LoadGroupPortraitImage(groupId, info, true);
}

bool CPortraitController::ConnectNamedPortrait(const std::wstring& uri, const std::wstring& address,
                                               CPortraitInfo* info, const NamedSignal::slot_type& slot,
                                               Holder& holder) {
    auto& signal = m_namedSignals[uri];
    if (!signal) signal = std::make_shared<NamedSignal>();
    holder = signal->connect(slot);
    return LoadNamedGroupPortrait(uri, address, info);
}

void CPortraitController::OnMyPortraitChanged(const _ZqPortraitChangedArgs* args) {
    // Without slots the decoding is skipped, as nobody would receive the image.
    if (args == nullptr || m_mySignal.empty()) return;
    const CPortraitInfo info = Changed(args->crc, args->size, args->image);
    if (info.Usable()) m_mySignal(&info);
}

void CPortraitController::OnContactsInfoChanged(int32_t count, const _ZqContactsInfoItem* items) {
    if (items == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t contactId = items[i].contactId;
        // Only bit 0x2 counts here: a change of 0x6 is handled, one of 0x5 is skipped.
        if ((items[i].change & 0x2) == 0) continue;
        IdSignal* signal = Find(m_contactSignals, contactId);
        if (signal == nullptr || signal->empty()) continue;
        _ZqContactPortrait* record = ZqGetContactPortrait(Agent(), contactId);
        if (record == nullptr) continue;
        if (record->data != nullptr && record->length != 0) {
            const CPortraitInfo info = Changed(record->crc, record->length, record->data);
            if (info.Usable()) (*signal)(contactId, &info);
        }
        // Freed after the slots have run; the image they were given is a separate decoded copy.
        ZqFreeContactPortrait(record);
    }
}

// The bytes arrive with the event, so unlike OnContactsInfoChanged no record is fetched or freed.
void CPortraitController::OnContactPortraitChanged(const _ZqPortraitChangedArgs* args) {
    if (args == nullptr || args->image == nullptr || args->size == 0) return;
    IdSignal* signal = Find(m_contactSignals, args->contactId);
    if (signal == nullptr || signal->empty()) return;
    const CPortraitInfo info = Changed(args->crc, args->size, args->image);
    if (info.Usable()) (*signal)(args->contactId, &info);
}

void CPortraitController::OnGroupPortraitNeeded(int32_t groupId) {
    CPortraitInfo info;
    // A group whose record gives no image causes no signal, so slots keep what they last showed.
    if (!LoadGroupPortraitImage(groupId, &info, false)) return;
    // A slot may connect another group while the signals run: look each one up afresh.
    if (IdSignal* signal = Find(m_groupSignals, groupId)) (*signal)(groupId, &info);
    if (IdSignal* every = Find(m_groupSignals, 0)) (*every)(groupId, &info);
}

void CPortraitController::OnGroupPortraitChanged(const std::wstring& uri) {
    const auto address = m_namedAddresses.find(uri);
    CPortraitInfo info;
    // Defaults are allowed in this load, so slots can receive the group's default image when the
    // core has no portrait for the uri.
    if (!LoadNamedGroupPortrait(uri, address == m_namedAddresses.end() ? std::wstring() : address->second, &info))
        return;
    if (NamedSignal* signal = Find(m_namedSignals, uri)) (*signal)(uri, &info);
}
