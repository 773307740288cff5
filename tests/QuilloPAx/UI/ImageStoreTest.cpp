// The image store: paths under an install folder whose names differ in case, one cached image per id, ids outside
// the table, level icon rows and strips cut into frames; and the portrait cache on the fake core: defaults by the
// contact's catalog, the fallback bitmaps, change signals by key and holder, and peers' bytes out of bounds.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "Images.h"
#include "PaxUiInit.h"
#include "PortraitController.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/TempFolder.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace {

namespace fs = std::filesystem;
using quillo::test::FakeZqCore;

// The variable must be set before the tests start, because its value goes straight into a path.
std::wstring BuildInstall() { return fs::path(std::getenv("QUILLOPAX_INSTALL")).wstring(); }

// Makes the bytes of a one-coloured image in memory. PNG is the default; width and height are what
// the tests later use to recognise the image.
std::vector<uint8_t> Encoded(int width, int height, QRgb colour, const char* format = "PNG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Creates the missing folders first, since opening a stream does not. The temporary stream closes
// at the end of the statement, so the file is complete when the store looks for it.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Each test gets its own folder and picks its install path, either that folder or the build's.
class ImageStore : public quillo::test::TempFolder {
protected:
    // An empty name returns the folder itself; joining an empty name to it would add a trailing
    // separator.
    std::wstring W(const std::string& name = "") const { return (name.empty() ? dir : dir / name).wstring(); }
    void TearDown() override {
        // The install path is shared by the tests of the process, so it is reset here before the
        // base class cleans up the folder it may point to.
        Util::SetInstallPath(L"");
        TempFolder::TearDown();
    }
};

TEST_F(ImageStore, ResolvesPathsWhoseFoldersDifferInCaseAndCachesOneImagePerId) {
    // The folder is written in capitals on purpose. The paths expected below have the case found
    // on disk, not the case of the store's table.
    WriteFile(dir / "THEME" / "Default" / "XResource" / "online.png", Encoded(16, 16, 0xFF00FF00));
    WriteFile(dir / "Face" / "portraits" / "default.png", Encoded(20, 10, 0xFF0000FF));
    Util::SetInstallPath(W());
    CImages store;

    EXPECT_EQ(store.GetImagePath(17001), W("THEME/Default/XResource/online.png"));
    EXPECT_EQ(store.GetImagePath(17005), W("Face/portraits/default.png"));
    // A missing file keeps the table's case past the folders that exist.
    EXPECT_EQ(store.GetImagePath(17039), W("THEME/Default/XResource/chatDialog/ftlinebmp.bmp"));

    auto online = store.GetImage(17001);
    ASSERT_TRUE(online && !online->IsNull());
    EXPECT_EQ(online->GetWidth(), 16);
    // The same object must come back, not an equal one, since callers share the bitmap.
    EXPECT_EQ(store.GetImage(17001), online);
    EXPECT_EQ(store.GetImage(17005)->GetWidth(), 20);
    // A missing file: an image without bitmap, still one object for the id.
    auto busy = store.GetImage(17002);
    // A failed load is cached like a successful one: callers get an object whose IsNull is true,
    // never a null pointer.
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->IsNull());
    EXPECT_EQ(store.GetImage(17002), busy);
    // Released: holders keep theirs, the next request loads again.
    store.ReleaseImage(17001);
    auto again = store.GetImage(17001);
    // The old pointer is still held here, so its address cannot be used again and a different
    // address proves a new load.
    EXPECT_NE(again, online);
    EXPECT_FALSE(online->IsNull());
}

TEST_F(ImageStore, IdsOutsideTheTableHaveNoPathNoBitmapAndNoIcon) {
    Util::SetInstallPath(BuildInstall());
    CImages store;
    // The table runs from 17001 to 17039, so 17000 and 17040 are the nearest ids outside it. Zero
    // and the largest UINT cover the extremes.
    for (UINT id : {0u, 17000u, 17040u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(store.GetImagePath(id), L"");
        auto image = store.GetImage(id);
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->IsNull());
        // The handle starts as something other than null, so the check below proves that a failed
        // LoadIcon clears it.
        HICON icon = reinterpret_cast<HICON>(1);
        EXPECT_FALSE(store.LoadIcon(id, icon));
        EXPECT_EQ(icon, nullptr);
    }
}

TEST_F(ImageStore, EveryImageOfTheInstallFolderLoads) {
    Util::SetInstallPath(BuildInstall());
    CImages store;
    // Covers the whole table, so an entry whose file is absent or cannot be decoded fails here
    // with its id.
    for (UINT id = 17001; id <= 17039; ++id) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(store.GetImage(id)->IsNull()) << std::string(store.GetImagePath(id).begin(),
                                                                  store.GetImagePath(id).end());
    }
}

TEST_F(ImageStore, LevelIconsCountInBaseThreeAndWrapAt81) {
    Util::SetInstallPath(BuildInstall());
    CImages store;
    std::vector<HICON> all;
    // Level 40 holds one icon of each kind, from 27 down to 1. The row serves as the key for the
    // cases below, where 0 to 3 index into it.
    ASSERT_TRUE(store.GetLevelIcons(40, all));  // 27 + 9 + 3 + 1
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(std::set<HICON>(all.begin(), all.end()).size(), 4u);
    struct Case {
        int level;
        bool result;
        std::vector<int> kinds;  // indexes into the level-40 row
    };
    // 5 is 3 + 1 + 1 and gives kinds 2, 3, 3. 80 is twice each of 27, 9, 3 and 1, the longest row
    // with eight icons. 81 wraps to an empty row but still succeeds, whereas level 0 is refused.
    for (const Case& c : std::vector<Case>{{3, true, {2}},
                                           {5, true, {2, 3, 3}},
                                           {80, true, {0, 0, 1, 1, 2, 2, 3, 3}},
                                           {81, true, {}},
                                           {0, false, {}}}) {
        SCOPED_TRACE(c.level);
        std::vector<HICON> icons;
        EXPECT_EQ(store.GetLevelIcons(c.level, icons), c.result);
        std::vector<HICON> expected;
        for (int k : c.kinds) expected.push_back(all[k]);
        // The handles are compared, not the pictures, so the store must hand out the same handle
        // for a kind on each call.
        EXPECT_EQ(icons, expected);
    }
}

TEST_F(ImageStore, LevelIconsFailWhenTheirFilesAreMissing) {
    // The test folder exists but is empty, so none of the icon files is found and the list stays
    // empty.
    Util::SetInstallPath(W());
    CImages store;
    std::vector<HICON> icons;
    EXPECT_FALSE(store.GetLevelIcons(40, icons));
    EXPECT_TRUE(icons.empty());
}

TEST_F(ImageStore, SplitsAStripIntoEqualFramesAndRefusesNoCountOrVertical) {
    CImages store;
    CImage strip;
    ASSERT_TRUE(strip.Create(100, 4, 32));
    // Each column carries its own number as its red value, so a pixel of a frame tells which
    // column of the strip it came from.
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 4; ++y) strip.SetPixel(x, y, RGB(x, 0, 0));
    std::vector<CImage*> frames;
    // A false fourth argument, a count of zero and a negative count are refused before any frame
    // is added.
    EXPECT_FALSE(store.SplitImage(&strip, 3, false, frames));
    EXPECT_FALSE(store.SplitImage(&strip, 0, true, frames));
    EXPECT_FALSE(store.SplitImage(&strip, -2, true, frames));
    EXPECT_TRUE(frames.empty());
    // 100 / 3 gives frames 33 pixels wide, starting at columns 0, 33 and 66. The last frame ends
    // at column 98, and column 99 is left out.
    ASSERT_TRUE(store.SplitImage(&strip, 3, true, frames));
    ASSERT_EQ(frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i]->GetWidth(), 33);
        EXPECT_EQ(frames[i]->GetHeight(), 4);
        EXPECT_EQ(GetRValue(frames[i]->GetPixel(0, 0)), i * 33);
        EXPECT_EQ(GetRValue(frames[i]->GetPixel(32, 3)), i * 33 + 32);
    }
    // The frames are plain pointers that the caller has to give back. FreeImages also empties the
    // list, so no stale pointer stays in it.
    store.FreeImages(frames);
    EXPECT_TRUE(frames.empty());
}

// The portrait cache over the fake core, with the build's install folder and its store.
class Portraits : public ::testing::Test {
protected:
    // The install path is set before the store is created. A test that needs another folder has to
    // destroy the store, change the path and create the store again, in that order.
    void SetUp() override {
        Util::SetInstallPath(BuildInstall());
        PaxUi::Init();
        CreateImages();
        core.agents.insert(link.agent);
    }
    void TearDown() override {
        DestroyImages();
        Util::SetInstallPath(L"");
        // These two counts check ownership after each test: each record the core handed out was
        // given back, and nothing was freed that should not have been.
        EXPECT_EQ(core.liveRecords, 0);
        EXPECT_EQ(core.badFrees, 0);
    }
    // The cache is neither created nor destroyed by the fixture. What a test leaves in it can
    // still be there for the next one, so connections must end with their holder.
    CPortraitController& cache = CPortraitController::Instance();
    quillo::test::FakeCoreLink link;
    FakeZqCore core;
};

TEST_F(Portraits, AContactWithoutPortraitGetsTheDefaultItsCatalogCallsFor) {
    // Contact 11 has a mobile number and status 0 and gets the mobile image. Status 1 for 12, or
    // an empty number for 13, leads to the person image, and so does 14, for which the core has no
    // record.
    for (auto [id, mobile, status] : std::vector<std::tuple<int, const wchar_t*, uint8_t>>{
             {11, L"13800000000", 0}, {12, L"13800000000", 1}, {13, L"", 0}}) {
        FakeZqCore::ContactRecord record;
        record.contactId = id;
        record.mobileNo = mobile;
        record.basicServiceStatus = status;
        core.contacts.push_back(record);
    }
    // The defaults are the store's shared objects, so the results are compared by pointer.
    const auto mobile = GetImages()->GetImage(17006);
    const auto person = GetImages()->GetImage(17005);
    for (auto [id, expected] : std::vector<std::pair<int, std::shared_ptr<CImage>>>{
             {11, mobile}, {12, person}, {13, person}, {14, person}}) {
        SCOPED_TRACE(id);
        CPortraitInfo info;
        EXPECT_TRUE(cache.GetContactPortrait(id, &info));
        EXPECT_EQ(info.image, expected);
        EXPECT_EQ(info.value, 1u);
    }
    EXPECT_EQ(core.Count(L"ZqQueryContactCatalog"), 4u);
    // One free fewer than queries: the lookup of contact 14 returned no catalog, so there is
    // nothing to give back.
    EXPECT_EQ(core.Count(L"ZqFreeContactCatalog"), 3u);
}

TEST_F(Portraits, AContactPortraitIsDecodedAndBytesOutOfBoundsFallBack) {
    core.contactPortraits[21] = {77, Encoded(48, 40, 0xFF112233)};
    core.contactPortraits[22] = {78, Encoded(2049, 2, 0xFF112233)};
    // One byte above the limit. The size in bytes is bounded separately from the width and height,
    // which the entry before it exceeds with a small file.
    core.contactPortraits[23] = {79, std::vector<uint8_t>(CPortraitController::kMaxPortraitBytes + 1, 0)};
    core.contactPortraits[24] = {80, {1, 2, 3, 4, 5}};
    CPortraitInfo info;
    ASSERT_TRUE(cache.GetContactPortrait(21, &info));
    EXPECT_EQ(info.image->GetWidth(), 48);
    EXPECT_EQ(info.value, 1u);  // the fallback step marks every usable load
    // Too large, too many bytes, garbage: the person bitmap (96 x 96), never the store's default.
    for (int id : {22, 23, 24}) {
        SCOPED_TRACE(id);
        CPortraitInfo bad;
        ASSERT_TRUE(cache.GetContactPortrait(id, &bad));
        EXPECT_EQ(bad.image->GetWidth(), 96);
        // Both images show a person, so the pointer check is what tells the fallback bitmap from
        // the store's default.
        EXPECT_NE(bad.image, GetImages()->GetImage(17005));
    }
    // A store without files: bitmap 213 again, and the store's shared image keeps no bitmap.
    DestroyImages();
    Util::SetInstallPath(L"/nonexistent-install");
    CreateImages();
    CPortraitInfo fallback;
    // Contact 30 has no portrait and the new store finds no file for its default, so the load
    // still succeeds through the last fallback.
    ASSERT_TRUE(cache.GetContactPortrait(30, &fallback));
    EXPECT_EQ(fallback.image->GetWidth(), 96);
    EXPECT_EQ(fallback.value, 1u);
    EXPECT_TRUE(GetImages()->GetImage(17005)->IsNull());
}

TEST_F(Portraits, GroupLoadsWithAndWithoutDefault) {
    CPortraitInfo none;
    // Without a default, a group that has no portrait makes the load fail and leaves the info
    // untouched: no image and value 0.
    EXPECT_FALSE(cache.LoadGroupPortraitImage(5, &none, false));
    EXPECT_FALSE(none.image);
    EXPECT_EQ(none.value, 0u);
    CPortraitInfo withDefault;
    EXPECT_TRUE(cache.LoadGroupPortraitImage(5, &withDefault, true));
    EXPECT_EQ(withDefault.image, GetImages()->GetImage(17026));
}

TEST_F(Portraits, MyPortraitTellsWhetherTheCoreHadOne) {
    // Starts as true, so the false below proves that the call writes the flag and does not merely
    // leave it alone.
    bool fromCore = true;
    CPortraitInfo info;
    EXPECT_TRUE(cache.GetMyPortrait(&info, &fromCore));
    EXPECT_FALSE(fromCore);
    EXPECT_EQ(info.image, GetImages()->GetImage(17005));
    core.userPortrait = FakeZqCore::Portrait{9, Encoded(30, 30, 0xFFFF0000)};
    EXPECT_TRUE(cache.GetMyPortrait(&info, &fromCore));
    EXPECT_TRUE(fromCore);
    EXPECT_EQ(info.image->GetWidth(), 30);
    // The first call got no portrait from the core and had nothing to free, so the second call
    // accounts for the single free.
    EXPECT_EQ(core.Count(L"ZqFreeUserPortrait"), 1u);
}

TEST_F(Portraits, ContactSignalsFireForTheirContactOnlyAndNeverAfterTheHolderWent) {
    std::vector<std::pair<int, int>> heard;  // id, width
    CPortraitInfo info;
    // The holder lives on the heap so that the test can end it halfway, as a page does when it
    // closes. Declared last, it would also go before the objects its slot refers to.
    auto holder = std::make_unique<CPortraitController::Holder>();
    cache.ConnectContactPortrait(41, &info, [&](int id, const CPortraitInfo* p) {
        // The width identifies the picture: 12 is the one sent with the event, 14 the one fetched
        // from the core.
        heard.emplace_back(id, p->image->GetWidth());
    }, *holder);
    // Drops the calls made while connecting, so the counts below cover just what the signals
    // cause.
    core.ClearLines();
    const auto bytes = Encoded(12, 12, 0xFF00FF00);
    // Slot 6: the contact's own event; another contact's and empty bytes fire nothing.
    _ZqPortraitChangedArgs args{41, 5, static_cast<int32_t>(bytes.size()), bytes.data()};
    cache.OnContactPortraitChanged(&args);
    _ZqPortraitChangedArgs other{42, 5, static_cast<int32_t>(bytes.size()), bytes.data()};
    cache.OnContactPortraitChanged(&other);
    _ZqPortraitChangedArgs empty{41, 5, 0, nullptr};
    cache.OnContactPortraitChanged(&empty);
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{41, 12}}));
    // Slot 4: only bit 2 asks the core, and only for a connected contact.
    core.contactPortraits[41] = {6, Encoded(14, 14, 0xFF00FF00)};
    // The first item lacks the bit and the second names a contact without a connection. Only the
    // third, 0x3 for contact 41, meets both conditions, so the core is asked once.
    const _ZqContactsInfoItem items[] = {{41, 0x1}, {43, 0x2}, {41, 0x3}};
    cache.OnContactsInfoChanged(3, items);
    EXPECT_EQ(heard.back(), std::make_pair(41, 14));
    EXPECT_EQ(core.Count(L"ZqGetContactPortrait"), 1u);
    EXPECT_EQ(core.Count(L"ZqGetContactPortrait(1, 43)"), 0u);
    // The page went: its slot is never called again.
    holder.reset();
    heard.clear();
    // The same events that fired before are sent again, so the silence can only come from the
    // holder's end.
    cache.OnContactPortraitChanged(&args);
    cache.OnContactsInfoChanged(3, items);
    EXPECT_TRUE(heard.empty());
}

TEST_F(Portraits, MyPortraitSignalFiresOnlyForUsableBytes) {
    int heard = 0;
    CPortraitInfo info;
    // Declared after the variables that the slot refers to, the holder is destroyed first and no
    // slot is left pointing at them.
    CPortraitController::Holder holder;
    cache.ConnectMyPortrait(&info, [&](const CPortraitInfo* p) { heard = p->image->GetWidth(); }, holder);
    const std::vector<uint8_t> garbage{9, 9, 9};
    _ZqPortraitChangedArgs bad{0, 1, 3, garbage.data()};
    // Three bytes that decode to no image send no signal, so a listener can use the image without
    // checking it.
    cache.OnMyPortraitChanged(&bad);
    EXPECT_EQ(heard, 0);
    const auto bytes = Encoded(25, 25, 0xFF0000FF);
    _ZqPortraitChangedArgs good{0, 2, static_cast<int32_t>(bytes.size()), bytes.data()};
    cache.OnMyPortraitChanged(&good);
    EXPECT_EQ(heard, 25);
    // An explicit disconnect has the same effect as destroying the holder.
    holder.disconnect();
    heard = 0;
    cache.OnMyPortraitChanged(&good);
    EXPECT_EQ(heard, 0);
}

TEST_F(Portraits, GroupZeroHearsEveryGroupWithItsRealId) {
    std::vector<int> own, every;
    CPortraitInfo info;
    CPortraitController::Holder ownHolder, everyHolder;
    cache.ConnectGroupPortrait(7, &info, [&](int id, const CPortraitInfo*) { own.push_back(id); }, ownHolder);
    cache.ConnectGroupPortrait(0, &info, [&](int id, const CPortraitInfo*) { every.push_back(id); }, everyHolder);
    core.groupPortraits[7] = {3, Encoded(10, 10, 0xFF000000)};
    core.groupPortraits[8] = {4, Encoded(10, 10, 0xFF000000)};
    // Group 7 reaches both slots. Group 8 reaches only the one connected with 0, which is given 8
    // and not the 0 it connected with.
    cache.OnGroupPortraitNeeded(7);
    cache.OnGroupPortraitNeeded(8);
    cache.OnGroupPortraitNeeded(9);  // no portrait: nothing
    EXPECT_EQ(own, std::vector<int>{7});
    EXPECT_EQ(every, (std::vector<int>{7, 8}));
}

TEST_F(Portraits, NamedGroupsKeepTheirFirstAddressAndFireOnlyWhenConnected) {
    core.searchPortraits[L"sip:g1"] = {5, Encoded(10, 10, 0xFF000000)};
    core.searchPortraits[L"sip:g2"] = {6, Encoded(11, 11, 0xFF000000)};
    // Never loaded by name: loaded with an empty address, fired nowhere.
    cache.OnGroupPortraitChanged(L"sip:g2");
    EXPECT_EQ(core.Count(L"ZqGetSeachPGPortrait(1, \"sip:g2\", \"\")"), 1u);
    std::vector<std::wstring> heard;
    CPortraitInfo info;
    CPortraitController::Holder holder;
    cache.ConnectNamedPortrait(L"sip:g1", L"http://a/1", &info,
                               [&](std::wstring uri, const CPortraitInfo*) { heard.push_back(uri); }, holder);
    // The group is already known from the connection, so this second address does not replace the
    // first one.
    cache.LoadNamedGroupPortrait(L"sip:g1", L"http://b/2", &info);
    // Clearing the log makes the next line recorded the request that the change event causes.
    core.ClearLines();
    cache.OnGroupPortraitChanged(L"sip:g1");
    // The event carries no address, so the request must use the one remembered from the first
    // load.
    EXPECT_EQ(core.Lines().front(), L"ZqGetSeachPGPortrait(1, \"sip:g1\", \"http://a/1\")");
    EXPECT_EQ(heard, std::vector<std::wstring>{L"sip:g1"});
}

}  // namespace
