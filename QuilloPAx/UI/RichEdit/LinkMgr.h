// The clickable links of an editor: CLink (one link with its text, place, owner or callback) and CLinkMgr, which
// owns an editor's links by their start. A file-transfer link belongs to its transfer item (IFileTransferItem),
// which the file-transfer manager owns; a link only watches it, so a click after the item went does nothing.
// UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

// The actions the links of a file-transfer entry offer.
class IFileTransferItem {
public:
    virtual ~IFileTransferItem() = default;
    virtual bool IsSending() const = 0;
    virtual bool IsActive() const = 0;
    virtual void Receive() = 0;
    virtual void SaveAs() = 0;
    virtual void CancelTransfer() = 0;
    virtual void OpenReceivedFile() = 0;
    virtual void OpenFileFolder() = 0;
};

using LinkCallback = std::function<void(int, int)>;

class CLink {
public:
    CLink(LONG start, std::wstring text, LinkCallback callback);
    CLink(LONG start, std::wstring text, std::weak_ptr<IFileTransferItem> owner);
    virtual ~CLink();

    std::wstring text;
    LONG start = 0;
    LONG end = 0;
    std::weak_ptr<IFileTransferItem> owner;  // a transfer link's item
    LinkCallback callback;                   // a link that calls back
    bool transfer = false;

    bool IsOwnedBy(const std::shared_ptr<IFileTransferItem>& item) const;
};

class CLinkMgr {
public:
    CLinkMgr();
    virtual ~CLinkMgr();
    CLinkMgr(const CLinkMgr&) = delete;
    CLinkMgr& operator=(const CLinkMgr&) = delete;

    // False for none and for a link whose start is taken (that link is dropped).
    bool Add(std::unique_ptr<CLink> link);
    // Deletes the item's links; the lowest and highest of their starts and ends, or (-1, -1) when it had none.
    std::pair<LONG, LONG> RemoveOwner(const std::shared_ptr<IFileTransferItem>& item);
    // Links starting at or after from move by -delta (a negative delta moves them towards the end).
    void Shift(LONG from, LONG delta);
    // Acts on the link stored at exactly that range; false when there is none.
    bool OnClick(LONG start, LONG end);
    const CLink* Find(LONG start) const;
    size_t Count() const { return m_links.size(); }

private:
    std::map<LONG, std::unique_ptr<CLink>> m_links;
};
