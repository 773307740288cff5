/*
 * Turns image ids into file paths and keeps the loaded bitmaps and level icons for as long as the
 * one store lives. The constructor resolves the whole path table once; GetImage and LoadIcon both
 * go through GetImagePath, so the range check sits in one place. Bitmaps enter the cache one by
 * one, while the four level icons load together on the first GetLevelIcons and stay the store's
 * property.
 */
#include "Images.h"

#include <gdiplus.h>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "StaticTables.h"

namespace {

bool InTable(UINT id) { return id >= ResourcesCtrl::kFirstImageId && id <= ResourcesCtrl::kLastImageId; }

// A static inside a function is built on the first call, so it is ready whatever order the
// program's other statics start in.
std::unique_ptr<ResourcesCtrl::IImages>& Store() {
    static std::unique_ptr<ResourcesCtrl::IImages> store;
    return store;
}

}  // namespace

CImages::CImages() {
    // The table's paths start with "\Theme\" or "\face\"; the install folder's own names may differ in case.
    for (const std::wstring& relative : BuildImageGroupPaths(std::wstring(), nullptr))
        m_paths.push_back(Util::ResolveInstallPath(relative));
}

CImages::~CImages() {
    m_paths.clear();
    DestroyLevelIcons();
    m_cache.clear();
}

std::shared_ptr<CImage> CImages::GetImage(UINT id) {
    const auto found = m_cache.find(id);
    if (found != m_cache.end()) return found->second;
    auto image = std::make_shared<CImage>();
    const std::wstring path = GetImagePath(id);
    if (path.empty()) return image;  // not cached: ids outside the table would grow the cache without end
    image->Load(path.c_str());
    // A failed load is cached too: later calls return the same empty image without trying the file
    // again, until ReleaseImage forgets it.
    m_cache[id] = image;
    return image;
}

void CImages::ReleaseImage(UINT id) { m_cache.erase(id); }

std::wstring CImages::GetImagePath(UINT id) {
    // The second test covers a table shorter than the id range: 17001 is index 0 and 17039 index
    // 38, so a full table has 39 paths.
    if (!InTable(id) || id - ResourcesCtrl::kFirstImageId >= m_paths.size()) {
        ZQLOG_ERROR(L"image id %u has no file", id);
        return std::wstring();
    }
    return m_paths[id - ResourcesCtrl::kFirstImageId];
}

bool CImages::SplitImage(CImage* strip, int count, bool horizontal, std::vector<CImage*>& frames) {
    if (!horizontal || strip == nullptr || strip->IsNull() || count < 1) return false;
    const int width = strip->GetWidth();
    const int frameWidth = width / count;
    const int height = strip->GetHeight();
    for (int i = 0; i < count; ++i) {
        auto* frame = new CImage();
        frame->Create(frameWidth, height, 32);
        HDC dc = frame->GetDC();
        const int oldMode = ::SetStretchBltMode(dc, HALFTONE);
        ::SetBrushOrgEx(dc, 0, 0, nullptr);
        // Source and target have the same size, so nothing is scaled. The start comes from i *
        // width, which spreads the remainder: 101 pixels in 3 frames give 33-pixel frames starting
        // at 0, 33 and 67.
        strip->StretchBlt(dc, 0, 0, frameWidth, height, i * width / count, 0, frameWidth, height);
        ::SetStretchBltMode(dc, oldMode);
        // The bitmap stays selected into this DC until the release, so it comes before the frame
        // is handed out.
        frame->ReleaseDC();
        frames.push_back(frame);
    }
    return true;
}

void CImages::FreeImages(std::vector<CImage*>& images) {
    for (CImage* image : images) delete image;
    images.clear();
}

bool CImages::LoadIcon(UINT id, HICON& icon) {
    icon = nullptr;
    const std::wstring path = GetImagePath(id);
    if (path.empty()) return false;
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromFile(path.c_str()));
    if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok) return false;
    return bitmap->GetHICON(&icon) == Gdiplus::Ok && icon != nullptr;
}

void CImages::DestroyLevelIcons() {
    for (HICON icon : m_levelIcons) ::DestroyIcon(icon);
    m_levelIcons.clear();
}

bool CImages::GetLevelIcons(int level, std::vector<HICON>& icons) {
    if (m_levelIcons.empty()) {
        for (UINT id = 17007; id <= 17010; ++id) {
            HICON icon = nullptr;
            if (!LoadIcon(id, icon)) {
                // All four or none: emptying the list makes the next call try the load again.
                DestroyLevelIcons();
                return false;
            }
            m_levelIcons.push_back(icon);
        }
    }
    if (m_levelIcons.size() != 4 || level == 0) return false;
    // Each icon stands for a power of three: cups 27, golds 9, silvers 3, coppers 1.
    const int counts[4] = {(level % 81) / 27, (level % 27) / 9, (level % 9) / 3, level % 3};
    // Level 50 gives 1, 2, 1 and 2 icons, as 27 + 18 + 3 + 2.
    for (int i = 0; i < 4; ++i)
        for (int n = 0; n < counts[i]; ++n) icons.push_back(m_levelIcons[i]);
    return true;
}

void CreateImages() { Store() = std::make_unique<CImages>(); }

void DestroyImages() { Store().reset(); }

ResourcesCtrl::IImages* GetImages() { return Store().get(); }
