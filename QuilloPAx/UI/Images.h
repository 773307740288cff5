// The store of fixed theme images: presence icons, default portraits, level icons, chat-dialog buttons and group
// marks, asked for by ids 17001 to 17039. Each id maps to a file under the install folder (folder names matched
// without regard to case), loaded once and handed out as a shared image. One instance lives while the control
// does (CreateImages / DestroyImages). UI thread only.
#pragma once

#include <windows.h>

#include <atlimage.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MsgBox.h"

namespace ResourcesCtrl {

constexpr UINT kFirstImageId = 17001;
constexpr UINT kLastImageId = 17039;

class IImages : public IZqInterfaceBase {
public:
    ~IImages() override = default;
    // The cached image of the id, loaded on first use; an image whose file is missing or unreadable (or an id
    // outside the table) has no bitmap. Never null.
    virtual std::shared_ptr<CImage> GetImage(UINT id) = 0;
    // Forgets the cached image; holders keep theirs.
    virtual void ReleaseImage(UINT id) = 0;
    // The file of the id; empty for an id outside the table.
    virtual std::wstring GetImagePath(UINT id) = 0;
    // Cuts a horizontal strip into count frames of width / count pixels, appended to frames (the caller owns
    // them and frees them with FreeImages). False without the horizontal flag, a count below 1 or no strip.
    virtual bool SplitImage(CImage* strip, int count, bool horizontal, std::vector<CImage*>& frames) = 0;
    virtual void FreeImages(std::vector<CImage*>& images) = 0;
    // A new icon of the id's file (the caller destroys it); false when the file does not load.
    virtual bool LoadIcon(UINT id, HICON& icon) = 0;
    // The row of level icons of a level: cups, golds, silvers and coppers in base 3 (levels wrap at 81). The
    // icons are the store's own. False for level 0 or when the icons do not load.
    virtual bool GetLevelIcons(int level, std::vector<HICON>& icons) = 0;
};

}  // namespace ResourcesCtrl

class CImages : public ResourcesCtrl::IImages {
public:
    CImages();
    ~CImages() override;
    CImages(const CImages&) = delete;
    CImages& operator=(const CImages&) = delete;

    std::shared_ptr<CImage> GetImage(UINT id) override;
    void ReleaseImage(UINT id) override;
    std::wstring GetImagePath(UINT id) override;
    bool SplitImage(CImage* strip, int count, bool horizontal, std::vector<CImage*>& frames) override;
    void FreeImages(std::vector<CImage*>& images) override;
    bool LoadIcon(UINT id, HICON& icon) override;
    bool GetLevelIcons(int level, std::vector<HICON>& icons) override;

private:
    void DestroyLevelIcons();

    std::vector<std::wstring> m_paths;
    std::map<uint32_t, std::shared_ptr<CImage>> m_cache;
    std::vector<HICON> m_levelIcons;
};

// The control's one store: made by CreateImages, deleted by DestroyImages; GetImages is null outside.
void CreateImages();
void DestroyImages();
ResourcesCtrl::IImages* GetImages();
