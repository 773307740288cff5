// CFileShareImage: the card (260 x 90) that a file transfer shows in the chat output: the file's thumbnail or icon,
// its name and size, and a progress bar that becomes a state line when the transfer ends. The transfer item makes
// one per transfer and drives it; the output editor embeds and owns it. For a sent picture it also makes the small
// preview that travels with the offer. Previews are made and read in memory; a peer's preview is decoded only
// within kMaxPreviewBytes and kMaxPreviewSide, else the card shows the icon of the name's type. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImageMgr.h"

// What the transfer item hands the card. Sending: the file's path; Create fills the preview. Receiving: the file
// name the peer gave and the peer's preview bytes (empty: none).
struct TFileDescription {
    bool sending = false;
    std::wstring path;
    unsigned long long size = 0;
    std::vector<unsigned char> preview;
};

class CFileShareImage : public CImageMgr {
public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 90;
    // A peer's preview past these is not decoded (bytes) or not shown (pixels on a side).
    static constexpr size_t kMaxPreviewBytes = 64 * 1024;
    static constexpr UINT kMaxPreviewSide = 256;
    // The side of a thumbnail and of a preview.
    static constexpr UINT kThumbnailSide = 40;

    CFileShareImage();
    ~CFileShareImage() override;

    // 3: the line "已经被取消"; 4: "传送完毕,双击打开文件"; other states change nothing.
    void SetState(int state) override;
    // The bar filled to done of total (done past total counts as total; total 0 leaves it empty) and the remaining
    // size with the speed.
    void UpdateProgress(unsigned long long speed, unsigned long long done, unsigned long long total) override;
    // Draws the card; false when it cannot be made.
    bool Create(TFileDescription& description) override;
    // The card.
    Gdiplus::Image* GetImage() override;
    bool IsAnimated() override;
    Gdiplus::Bitmap* NextFrame() override;
    void FreeFrame() override;

    // Called after the card changed (progress, state), so that its editor shows it again.
    void SetChangedCallback(std::function<void()> callback) { m_changed = std::move(callback); }
    const std::wstring& GetFileName() const { return m_fileName; }
    unsigned long long GetFileSize() const { return m_fileSize; }
    bool IsSending() const { return m_sending; }
    // Whether the card shows a picture of the file's content (a thumbnail or the peer's preview), not an icon.
    bool ShowsThumbnail() const { return m_thumbnail; }

private:
    void Changed();

    ULONG_PTR m_gdiplusToken = 0;
    std::unique_ptr<Gdiplus::Bitmap> m_card;
    std::shared_ptr<Gdiplus::Image> m_picture;
    std::wstring m_fileName;
    unsigned long long m_fileSize = 0;
    bool m_sending = false;
    bool m_thumbnail = false;
    std::function<void()> m_changed;
};

// The texts of the card: the remaining size ("3.00MB") and the progress line with the speed.
std::wstring FormatRemainingSize(unsigned long long bytes);
std::wstring FormatProgressText(unsigned long long speed, unsigned long long remaining);
// What follows the last "/" or "\" of a path.
std::wstring FileNameOfPath(const std::wstring& path);
// The preview of a picture file that travels with its offer (a 40 x 40 GIF, PNG or JPEG); empty when the file is
// no picture.
std::vector<unsigned char> MakeFilePreview(const std::wstring& path);
