/*
 * Keeps an editor's clickable links in a map ordered by start position and carries out clicks on
 * them. A link either calls back or acts on a transfer item that it watches through a weak
 * pointer, its text choosing the action. The map key repeats the link's start, so positions are
 * changed through Shift, which updates both.
 */
#include "LinkMgr.h"

#include <algorithm>
#include <vector>

// end stays 0 until the creator sets it, and OnClick needs it to match.
CLink::CLink(LONG start, std::wstring text, LinkCallback callback)
    : text(std::move(text)), start(start), callback(std::move(callback)) {}

CLink::CLink(LONG start, std::wstring text, std::weak_ptr<IFileTransferItem> owner)
    : text(std::move(text)), start(start), owner(std::move(owner)), transfer(true) {}

CLink::~CLink() = default;

bool CLink::IsOwnedBy(const std::shared_ptr<IFileTransferItem>& item) const {
    // Same control block, also once the item has gone.
    const std::weak_ptr<IFileTransferItem> other = item;
    return transfer && item != nullptr && !owner.owner_before(other) && !other.owner_before(owner);
}

CLinkMgr::CLinkMgr() = default;

CLinkMgr::~CLinkMgr() = default;

bool CLinkMgr::Add(std::unique_ptr<CLink> link) {
    if (!link) return false;
    const LONG start = link->start;
    return m_links.emplace(start, std::move(link)).second;
}

std::pair<LONG, LONG> CLinkMgr::RemoveOwner(const std::shared_ptr<IFileTransferItem>& item) {
    std::vector<LONG> positions;
    for (auto it = m_links.begin(); it != m_links.end();) {
        if (it->second->IsOwnedBy(item)) {
            positions.push_back(it->second->start);
            positions.push_back(it->second->end);
            it = m_links.erase(it);
        } else {
            ++it;
        }
    }
    if (positions.empty()) return {-1, -1};
    // Links at 10 to 14 and 20 to 25 give (10, 25).
    const auto [low, high] = std::minmax_element(positions.begin(), positions.end());
    return {*low, *high};
}

void CLinkMgr::Shift(LONG from, LONG delta) {
    // Map keys cannot be changed in place, so the map is rebuilt. Shift(20, 5) moves a link from
    // 20 to 15; one that lands on a taken start is dropped.
    std::map<LONG, std::unique_ptr<CLink>> shifted;
    for (auto& [start, link] : m_links) {
        if (start >= from) {
            link->start -= delta;
            link->end -= delta;
        }
        shifted.emplace(link->start, std::move(link));
    }
    m_links = std::move(shifted);
}

const CLink* CLinkMgr::Find(LONG start) const {
    const auto found = m_links.find(start);
    return found == m_links.end() ? nullptr : found->second.get();
}

bool CLinkMgr::OnClick(LONG start, LONG end) {
    const auto found = m_links.find(start);
    if (found == m_links.end() || found->second->start != start || found->second->end != end) return false;
    CLink& link = *found->second;
    if (!link.transfer) {
        // Copied: the callback may change the links.
        const LinkCallback callback = link.callback;
        if (callback) callback(0, 0);
        return true;
    }
    // Keeps the item alive during the action, even if its manager lets go of it meanwhile.
    const std::shared_ptr<IFileTransferItem> item = link.owner.lock();
    if (!item) return true;  // the transfer went away: nothing to act on
    const std::wstring& text = link.text;
    // The text must match exactly; any other text does nothing, yet the click counts as handled.
    if (text == L"打开文件") item->OpenReceivedFile();
    else if (text == L"打开文件所在目录") item->OpenFileFolder();
    else if (text == L"取消" || text == L"拒绝") item->CancelTransfer();
    else if (text == L"另存为") item->SaveAs();
    else if (text == L"接收") item->Receive();
    return true;
}
