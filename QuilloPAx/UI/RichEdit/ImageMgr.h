// CImageMgr: the picture behind an object that an editor embeds, with its frames and their delays. Pictures of one
// file share one decoded set of frames while any of them lives, when the frames are small enough (kSharedFrameBytes);
// a larger animation draws each frame when it is due. UI thread only.
#pragma once

#include <windows.h>

#include <gdiplus.h>

#include <memory>
#include <string>
#include <vector>

struct TFileDescription;

class CImageMgr {
public:
    // Frames x width x height x 4 up to this are decoded once per file and shared.
    static constexpr size_t kSharedFrameBytes = 1u << 20;

    CImageMgr();
    virtual ~CImageMgr();
    CImageMgr(const CImageMgr&) = delete;
    CImageMgr& operator=(const CImageMgr&) = delete;

    // For a picture driven by a file transfer (CFileShareImage); nothing here. Speed in bytes per second.
    virtual void SetState(int state);
    virtual void UpdateProgress(unsigned long long speed, unsigned long long done, unsigned long long total);
    virtual bool Create(TFileDescription& description);
    // The picture, or null when no file was given. A file that cannot be read gives a picture of 0 x 0.
    virtual Gdiplus::Image* GetImage();
    virtual bool IsAnimated();
    // The frame at the frame index, after which the index moves on; null when it cannot be drawn. It stays valid
    // until FreeFrame.
    virtual Gdiplus::Bitmap* NextFrame();
    virtual void FreeFrame();

    // Loads the picture and reads its frames and delays; an empty path loads nothing.
    void Load(const std::wstring& path);
    UINT GetFrameCount() const;
    // How long the frame last handed out (or the first, before any) stays, in milliseconds: the file's delay in
    // 1/100 s; 0, 1 or none give 100 ms, and nothing is shorter than 20 ms.
    UINT CurrentDelay() const;

    struct Frames;

private:
    std::shared_ptr<Frames> m_frames;
    std::unique_ptr<Gdiplus::Bitmap> m_current;
    UINT m_index = 0;  // the next frame to hand out
    UINT m_shown = 0;  // the frame last handed out
};

// The milliseconds a frame shows for a frame-delay value of the file (1/100 s).
UINT FrameDelayMilliseconds(UINT hundredths);
