// Portraits of the signed-in user, contacts, personal groups and groups known from a search: the core's records
// (image bytes and a checksum) turned into images, fallback images when the core has none, and one change signal
// per key so that every open page showing a portrait repaints when the core reports a new one. Pages connect
// through a connection holder that they own, so no slot outlives its page. UI thread only.
#pragma once

#include <atlimage.h>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <zqlib/ZqEvents.h>

#include "QuilloPAx/Main/util/Singleton.h"

// What a portrait request fills and a change signal carries; valid during the call only.
struct CPortraitInfo {
    std::shared_ptr<CImage> image;  // empty when there is no image
    // The record's checksum (0: the core has none); 1 or 0 after a load that ended with a fallback bitmap.
    uint32_t value = 0;
    bool Usable() const { return image && !image->IsNull(); }
};

class CPortraitController : public Singleton<CPortraitController> {
public:
    using MySignal = boost::signals2::signal<void(const CPortraitInfo*)>;
    using IdSignal = boost::signals2::signal<void(int, const CPortraitInfo*)>;
    using NamedSignal = boost::signals2::signal<void(std::wstring, const CPortraitInfo*)>;
    using Holder = boost::signals2::scoped_connection;

    // Portraits the core sends are usable only within these bounds.
    static constexpr int32_t kMaxPortraitBytes = 2 << 20;
    static constexpr int kMaxPortraitSide = 2048;
    // The fallback bitmaps of the module's resources (96 x 96).
    static constexpr UINT kPersonBitmap = 213;
    static constexpr UINT kGroupBitmap = 214;

    // Each loader answers whether info is usable afterwards. fromCore (may be null) tells whether the core
    // supplied the user's portrait.
    bool GetMyPortrait(CPortraitInfo* info, bool* fromCore = nullptr);
    bool GetContactPortrait(int32_t contactId, CPortraitInfo* info);
    bool LoadGroupPortraitImage(int32_t groupId, CPortraitInfo* info, bool withDefault);
    bool LoadNamedGroupPortrait(const std::wstring& uri, const std::wstring& address, CPortraitInfo* info);

    // Connect the slot (the holder keeps the connection), then load as the loaders above.
    bool ConnectMyPortrait(CPortraitInfo* info, const MySignal::slot_type& slot, Holder& holder);
    bool ConnectContactPortrait(int32_t contactId, CPortraitInfo* info, const IdSignal::slot_type& slot,
                                Holder& holder);
    // Group 0 hears the changes of every group (with the real group id).
    bool ConnectGroupPortrait(int32_t groupId, CPortraitInfo* info, const IdSignal::slot_type& slot, Holder& holder);
    bool ConnectNamedPortrait(const std::wstring& uri, const std::wstring& address, CPortraitInfo* info,
                              const NamedSignal::slot_type& slot, Holder& holder);

    // The core's events.
    void OnMyPortraitChanged(const _ZqPortraitChangedArgs* args);
    void OnContactsInfoChanged(int32_t count, const _ZqContactsInfoItem* items);
    void OnContactPortraitChanged(const _ZqPortraitChangedArgs* args);
    void OnGroupPortraitNeeded(int32_t groupId);
    void OnGroupPortraitChanged(const std::wstring& uri);

    // A new image of the bytes, or null when they are empty, too large or do not decode within the bounds.
    static std::shared_ptr<CImage> Decode(const uint8_t* bytes, int32_t size);

private:
    friend class Singleton<CPortraitController>;
    CPortraitController() = default;

    template <class Map>
    static typename Map::mapped_type::element_type* Find(Map& map, const typename Map::key_type& key);

    MySignal m_mySignal;
    std::map<int32_t, std::shared_ptr<IdSignal>> m_contactSignals;
    std::map<int32_t, std::shared_ptr<IdSignal>> m_groupSignals;
    std::map<std::wstring, std::shared_ptr<NamedSignal>> m_namedSignals;
    std::map<std::wstring, std::wstring> m_namedAddresses;
};
