/*
 * Gathers the texts, portraits and window handling that the group windows share. The text
 * functions and OpenGroupDetail follow one pattern: query a record from the core, copy what is
 * needed into strings, free the record, and only then use the result. PortraitBitmap works without
 * the core, cropping and scaling a picture file and encoding it through a memory stream. No state
 * is kept between calls; a late portrait reaches its window through the connection that the caller
 * owns.
 */
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/UI/FlashWindow.h"
#include "QuilloPAx/UI/LinkSentence.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterDetailDlg.h"
#include "QuilloPAx/biz/Cluster/JoinClusterDlg.h"

#include <atlimage.h>
#include <gdiplus.h>
#include <objidl.h>

#include <zqlib/ZqContacts.h>
#include <zqlib/ZqPGroup.h>

#include <algorithm>
#include <map>

namespace ClusterWindows {

namespace {

// Record fields may be null, and building a std::wstring from a null pointer is undefined, so they
// pass through here.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// The bytes written to a memory stream.
std::vector<uint8_t> StreamBytes(IStream* stream) {
    std::vector<uint8_t> bytes;
    ULARGE_INTEGER end{};
    // The stream's current position is taken as its length, so this must be called straight after
    // writing, with the position still at the end. It then goes back to the start, or the read
    // would find nothing.
    if (FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end)) || end.QuadPart == 0 ||
        FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr)))
        return bytes;
    bytes.resize(static_cast<size_t>(end.QuadPart));
    ULONG read = 0;
    if (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read))) read = 0;
    // Shrinks to the count really read, so a short or failed read leaves no zero bytes at the end.
    bytes.resize(read);
    return bytes;
}

}  // namespace

std::wstring GroupText(int32_t agent, int32_t groupId) {
    _ZqPGroupDetail* group = ZqQueryPGroupInfo(agent, groupId);
    if (group == nullptr) return std::wstring();
    // The text is finished before the record is freed, because name points into it. A group named
    // Chess with number 123 gives "Chess（123）".
    const std::wstring text = ShortGroupWindowName(Text(group->name)) + L"（" + std::to_wstring(group->number) + L"）";
    ZqFreePGroupInfo(group);
    return text;
}

std::wstring ContactText(int32_t agent, int32_t contactId) {
    _ZqContactCatalog* contact = ZqQueryContactCatalog(agent, contactId);
    if (contact == nullptr) return std::wstring();
    // All three fields are copied before the record is freed. With neither a local name nor a
    // nickname the service number appears twice, as the name and in the brackets.
    const std::wstring identity = Text(contact->sid);
    std::wstring name = Text(contact->localName);
    if (name.empty()) name = Text(contact->nickname);
    if (name.empty()) name = identity;
    ZqFreeContactCatalog(contact);
    return ShortGroupWindowName(name) + L"（" + identity + L"）";
}

std::wstring CategoryText(const std::wstring& code) {
    std::map<std::wstring, std::wstring> names;
    CCluster::Instance().LoadCategories(names);
    const auto found = names.find(code);
    std::wstring text = found == names.end() ? L"其他/其他" : found->second;
    // A category without a slash gets the general sub-category: "A" becomes "A/其他", while "A/B"
    // stays. The text for an unknown code already has its slash and passes unchanged.
    if (text.find(L'/') == std::wstring::npos) text += L"/其他";
    return text;
}

std::shared_ptr<ATL::CImage> GroupPortrait(const std::wstring& uri, const std::wstring& portraitName, int32_t groupId,
                                      std::function<void(HBITMAP)> arrived,
                                      boost::signals2::scoped_connection& connection) {
    CPortraitInfo portrait;
    CPortraitController& portraits = CPortraitController::Instance();
    if (!portraitName.empty()) {
        // Drops the previous subscription first, so a late portrait for an earlier name cannot
        // arrive in a window that now shows another group.
        connection.disconnect();
        const bool now = portraits.ConnectNamedPortrait(
            uri, portraitName, &portrait,
            [arrived](std::wstring, const CPortraitInfo* info) {
                // The handle still belongs to the CImage in info, so arrived may draw or copy it
                // but must not delete it. The callback holds its own copy of arrived because it
                // can run after this function has returned.
                if (info && info->Usable()) arrived(static_cast<HBITMAP>(*info->image));
            },
            connection);
        // Null here means no usable portrait yet; the caller shows something else until arrived is
        // called.
        return now && portrait.Usable() ? portrait.image : nullptr;
    }
    // A lookup by group id answers at once, and arrived is not used on this path.
    return portraits.LoadGroupPortraitImage(groupId, &portrait, true) && portrait.Usable() ? portrait.image : nullptr;
}

HWND PageWindow(ns_quillo_ui::iwindow* window) {
    HWND handle = window ? window->get_hwnd() : nullptr;
    return handle && IsWindow(handle) ? handle : nullptr;
}

void Raise(HWND window) {
    if (window == nullptr) return;
    // ShowWindow is kept to the minimised case, since SW_RESTORE would also shrink a maximised
    // window to its normal size.
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    BringWindowToTop(window);
}

std::vector<uint8_t> PortraitBitmap(const std::wstring& source, int smallest, int largest) {
    CImage picture;
    if (FAILED(picture.Load(source.c_str())) || picture.IsNull()) return {};
    const int sw = picture.GetWidth(), sh = picture.GetHeight();
    // The centred square; an odd difference of the sides leaves one pixel more along the longer side.
    RECT square{0, 0, sw, sh};
    if (sw < sh) {
        const int y = (sh - sw) / 2;
        square = RECT{0, y, sw, sh - y};
    } else {
        // A picture 100 by 61 gives x = 19 and a source area from 19 to 81, which is 62 wide and
        // 61 high; the shorter edge, 61, then sets the side.
        const int x = (sw - sh) / 2;
        square = RECT{x, 0, sw - x, sh};
    }
    // With limits 40 and 96, a 300 by 200 picture has side 200 and is reduced to 96, while a 20 by
    // 20 one is enlarged to 40. std::clamp requires smallest not to exceed largest.
    const int side = std::clamp<int>(std::min(square.right - square.left, square.bottom - square.top), smallest, largest);
    CImage portrait;
    if (!portrait.Create(side, side, 32)) return {};
    HDC dc = portrait.GetDC();
    // Set before the copy, as StretchBlt uses the mode of the target DC; HALFTONE averages source
    // pixels, which keeps a reduced photo smooth.
    SetStretchBltMode(dc, HALFTONE);
    picture.StretchBlt(dc, 0, 0, side, side, square.left, square.top, square.right - square.left,
                       square.bottom - square.top, SRCCOPY);
    // Balances GetDC and detaches the bitmap from the DC before Save reads it.
    portrait.ReleaseDC();
    IStream* stream = nullptr;
    // TRUE makes the stream own its memory and free it on the last Release, so the bytes have to
    // be copied out before that.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || stream == nullptr) return {};
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(portrait.Save(stream, Gdiplus::ImageFormatBMP))) bytes = StreamBytes(stream);
    stream->Release();
    return bytes;
}

void ShowUnasked(ns_quillo_ui::iwindow* window) {
    if (window == nullptr) return;
    window->center();
    // SW_SHOWMINIMIZED also activates the window, which is why the focus is handed back to the
    // main window next. Without a visible main window the focus is left alone.
    ShowWindow(window->get_hwnd(), SW_SHOWMINIMIZED);
    if (HWND main = Util::GetVisibleMainWindow()) SetFocus(main);
    FlashTopWindow(window->get_hwnd(), FLASHW_TRAY, 2, 500);
}

// The dialog opens even when the core has no record of the group; its texts are then empty and
// only the group id is passed. Member counts read as current over limit, for example "12/200".
void OpenGroupDetail(int32_t agent, int32_t groupId) {
    std::wstring address, name, number, category, introduce, members, join;
    if (_ZqPGroupDetail* group = ZqQueryPGroupInfo(agent, groupId)) {
        address = Text(group->uri);
        name = Text(group->name);
        number = std::to_wstring(group->number);
        category = Text(group->category);
        introduce = Text(group->introduce);
        members = std::to_wstring(group->currentMemberCount) + L"/" + std::to_wstring(group->limitMemberCount);
        join = CJoinClusterDlg::PolicyNote(group->validType);
        ZqFreePGroupInfo(group);
    }
    // The shared pointer keeps the dialog alive for as long as Show runs.
    auto detail = std::make_shared<CClusterDetailDlg>();
    detail->Show(Util::GetVisibleMainWindow(), address, number, name, join, category, members, introduce, L"",
                 groupId);
}

}  // namespace ClusterWindows
