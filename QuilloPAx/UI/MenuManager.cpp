// The menu manager (see MenuManager.h).
#include "MenuManager.h"

#include <tinyxml.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "QuilloPAx/Main/util/ZQLog.h"

namespace {

int g_commandCounter = 0;  // process-wide; the first number handed out is 1
// The manager while it lives: objects that go at exit, after the manager's static, still take back their handlers.
CMenuManager* g_liveManager = nullptr;
// The handler key of a menu built from code; for a menu read from a file, the file name that
// LoadMenu returns plays this part.
const wchar_t kNotXmlMenuKey[] = L"notxmlmenu";

constexpr COLORREF kBackground = RGB(255, 250, 250);
constexpr COLORREF kHighlightBorder = RGB(112, 161, 235);
constexpr COLORREF kHighlightFill = RGB(49, 106, 197);
constexpr COLORREF kGreyedText = RGB(172, 168, 153);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// Encodes the path as UTF-8, one wchar_t at a time, for the narrow file name that ifstream gets.
// U+83DC, for example, becomes E8 8F 9C.
std::string NarrowPath(const std::wstring& path) {
    std::string out;
    for (wchar_t c : path) {
        const auto u = static_cast<char32_t>(c);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (u >> 18));
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// A missing attribute and an empty one both give an empty string, so callers cannot tell them
// apart.
std::wstring Attribute(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? CMenuManager::DecodeUtf8(value) : std::wstring();
}

void FillRectColour(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Loads an image file as a 32-bit bitmap (null when it cannot be read).
HBITMAP LoadEntryImage(const std::wstring& path) {
    // LR_CREATEDIBSECTION keeps the file's colours instead of matching them to the display, so the
    // transparent colour can still be compared exactly. The caller deletes the bitmap.
    return static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                           LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

// Every pixel becomes the grey of its channels' mean (the transparent colour too).
void GreyBitmap(HDC dc, HBITMAP bitmap) {
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof(info), &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) return;
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = info.bmWidth;
    // A negative height means rows from the top down. Reading and writing use the same header, so
    // each row returns to its place.
    header.bmiHeader.biHeight = -info.bmHeight;
    header.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel is one DWORD and rows have no padding, so the buffer is simply width
    // times height, whatever depth the bitmap has.
    header.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight));
    if (!GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &header, DIB_RGB_COLORS)) return;
    for (DWORD& p : pixels) {
        // Magenta, 0x00FF00FF, gives (255 + 0 + 255) / 3 = 170 and becomes 0x00AAAAAA; the top
        // byte is kept.
        const DWORD grey = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
        p = (p & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
    }
    SetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &header, DIB_RGB_COLORS);
}

void DrawEntryImage(HDC dc, const std::wstring& path, int x, int y, int width, int height, int sourceWidth,
                    int sourceHeight, COLORREF transparent, bool grey) {
    // The file is read again for each drawing, and an entry whose image cannot be read is drawn
    // without one.
    HBITMAP bitmap = LoadEntryImage(path);
    if (bitmap == nullptr) return;
    HDC memory = CreateCompatibleDC(dc);
    // Must come before SelectObject: GetDIBits and SetDIBits need a bitmap that is not selected
    // into a DC.
    if (grey) GreyBitmap(memory, bitmap);
    HGDIOBJ old = SelectObject(memory, bitmap);
    TransparentBlt(dc, x, y, width, height, memory, 0, 0, sourceWidth, sourceHeight, transparent);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

}  // namespace

// ---- MenuFileWithinLimits

bool MenuFileWithinLimits(const std::string& bytes, size_t maxBytes, int maxDepth) {
    // Scans the raw bytes before the parser sees them, because TinyXML and ReadChildren both go
    // one call deeper for each nested element. It checks only size and depth; whether the text is
    // well formed is left to the parser.
    if (bytes.size() > maxBytes) return false;
    auto skipPast = [&](size_t from, const char* end) {
        const size_t at = bytes.find(end, from);
        // Without the closing mark the result is the end of the text, which ends the scan without
        // refusing the file.
        return at == std::string::npos ? bytes.size() : at + std::char_traits<char>::length(end);
    };
    int depth = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != '<') {
            ++i;
            continue;
        }
        // Comments and CDATA are tested before the plain "<!" that both begin with, so that tags
        // written inside them are not counted.
        if (bytes.compare(i, 4, "<!--") == 0) {
            i = skipPast(i + 4, "-->");
        } else if (bytes.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(i + 9, "]]>");
        } else if (bytes.compare(i, 2, "<?") == 0) {
            i = skipPast(i + 2, "?>");
        } else if (bytes.compare(i, 2, "<!") == 0) {
            i = skipPast(i + 2, ">");
        } else if (bytes.compare(i, 2, "</") == 0) {
            // Stops at 0, so surplus end tags at the start cannot make room for deeper nesting
            // later.
            if (depth > 0) --depth;
            i = skipPast(i + 2, ">");
        } else {
            // A start tag: find its end outside quoted values.
            size_t j = i + 1;
            // Holds the quote character that opened the current value, or 0 outside one. In
            // text="a>b" the inner > does not end the tag, and a quote of the other kind inside a
            // value is plain text.
            char quote = 0;
            for (; j < bytes.size(); ++j) {
                const char c = bytes[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // Only a slash right before the > counts. For <a><b/><c> the depth goes 1, 1, 2; a tag
            // that is never closed counts as opened.
            const bool selfClosing = j < bytes.size() && j > i + 1 && bytes[j - 1] == '/';
            if (!selfClosing && ++depth > maxDepth) return false;
            i = j + 1;
        }
    }
    return true;
}

// ---- CMenuEx

CMenuEx::CMenuEx(const std::wstring& imageFolder) : m_imageFolder(imageFolder) {}

void CMenuEx::MeasureItem(LPMEASUREITEMSTRUCT item) {
    if (item == nullptr || item->CtlType != ODT_MENU) return;
    const auto* info = reinterpret_cast<const MenuItemInfo*>(item->itemData);
    if (info == nullptr) return;
    // A separator is 10 pixels high, any other entry 20. The width is 170 plus one for each
    // character, so a text of 4 gives 174.
    item->itemHeight = info->kind == 0 ? 10 : 20;
    item->itemWidth = static_cast<UINT>(info->text.size()) + 170;
}

void CMenuEx::DrawItem(LPDRAWITEMSTRUCT item) {
    if (item == nullptr || item->CtlType != ODT_MENU) return;
    const auto* info = reinterpret_cast<const MenuItemInfo*>(item->itemData);
    if (info == nullptr) return;
    HDC dc = item->hDC;
    const RECT r = item->rcItem;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    if (info->kind == 0) {
        FillRectColour(dc, r, kBackground);
        const int span = r.right - r.left - 6;
        // A span of 60 gives a step of 2. A span above 127 divides to 0 and is raised to 1, as the
        // line would otherwise stay at its first grey.
        const int step = std::max(1, span > 0 ? 127 / span : 1);
        int grey = 55;
        for (int x = r.left + 3; x < r.right; ++x) {
            // The grey lightens to white and stays there.
            grey = std::min(255, grey + step);
            const COLORREF colour = RGB(grey, grey, grey);
            // In an entry 10 pixels high this is the single row at top + 5.
            for (int y = r.top + 5; y < r.bottom - 4; ++y) SetPixel(dc, x, y, colour);
        }
        SetBkMode(dc, oldMode);
        return;
    }
    // Greyed comes before the other states: such an entry shows neither the highlight nor a check
    // mark, even when the system reports both.
    const bool greyed = (item->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    const bool selected = !greyed && (item->itemState & ODS_SELECTED) != 0;
    const bool checked = !greyed && (item->itemState & ODS_CHECKED) != 0;
    if (selected) {
        HPEN pen = CreatePen(PS_SOLID, 1, kHighlightBorder);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        // One pixel in on each side, so that the fill leaves the border visible.
        FillRectColour(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kHighlightFill);
    } else {
        FillRectColour(dc, r, kBackground);
    }
    const COLORREF oldColour =
        SetTextColor(dc, greyed ? kGreyedText : selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
    RECT text = r;
    // Leaves the left side free for the image, which ends at 27. DT_NOPREFIX is not set below, so
    // an ampersand in the text underlines the next letter.
    text.left = r.left + 36;
    DrawTextW(dc, info->text.c_str(), static_cast<int>(info->text.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    SetTextColor(dc, oldColour);
    if (!info->image.empty())
        DrawEntryImage(dc, m_imageFolder + info->image, r.left + 11, r.top + 1, 16, 16, 16, 16, kMagenta, greyed);
    // The source is 13 by 16 and is squeezed to 13 by 13, with the menu's background colour as the
    // transparent one.
    if (checked && !info->checkImage.empty())
        DrawEntryImage(dc, m_imageFolder + info->checkImage, r.left, r.top + 3, 13, 13, 13, 16, kBackground, false);
    SetBkMode(dc, oldMode);
}

// ---- CMenuManager

CMenuManager::CMenuManager() { g_liveManager = this; }

CMenuManager::~CMenuManager() {
    Discard();
    g_liveManager = nullptr;
}

// Never refuses input: a broken sequence or stray byte becomes a question mark and decoding goes
// on. For E8 8F 9C the value runs 0x8, 0x20F, 0x83DC, and the character is added with the last
// byte.
std::wstring CMenuManager::DecodeUtf8(const std::string& bytes) {
    std::wstring out;
    char32_t value = 0;
    int pending = 0;  // continuation bytes still expected
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            // An ASCII byte in the middle of a sequence ends it: one question mark for the broken
            // part, then the byte itself.
            if (pending) out += L'?';
            pending = 0;
            out += static_cast<wchar_t>(b);
        } else if (b >= 0xC0 && b <= 0xF7) {
            // A lead byte starts a new sequence; an unfinished one adds nothing.
            pending = b <= 0xDF ? 1 : b <= 0xEF ? 2 : 3;
            value = b & (pending == 1 ? 0x1F : pending == 2 ? 0x0F : 0x07);
        } else if (b >= 0xF8) {
            out += L'?';
            pending = 0;
        } else if (pending) {
            value = (value << 6) | (b & 0x3F);
            if (--pending == 0) out += static_cast<wchar_t>(value);  // whole, also beyond U+FFFF
        } else {
            out += L'?';
        }
    }
    if (pending) out += L'?';
    return out;
}

// Numbers start at 1, so the 0 that TrackPopupMenuEx returns for no choice cannot be mistaken for
// an entry.
int CMenuManager::NewCommandId() { return ++g_commandCounter; }

// The first menu made after Discard is the top one that TrackMenuEx opens. The menus sit behind
// unique_ptr, so the returned pointer stays valid while the vector grows.
CMenuEx* CMenuManager::NewMenu() {
    auto menu = std::make_unique<CMenuEx>(m_imageFolder);
    menu->CreatePopupMenu();
    m_menus.push_back(std::move(menu));
    return m_menus.back().get();
}

void CMenuManager::Discard() {
    // The menus go before the items, because their entries hold raw pointers to them. Handlers are
    // kept, so they work again when a menu with the same key is loaded.
    m_menus.clear();
    m_items.clear();
    m_owned.clear();
    m_ownedSet.clear();
    // The count restarts only when entries had been recorded. Otherwise it runs on, and numbers
    // already taken for a first BuildMenu are not given out twice.
    if (!m_numbers.empty()) {
        m_numbers.clear();
        g_commandCounter = 0;
    }
    m_holders.clear();
    m_subMenus.clear();
}

// Takes the item over for deletion at the next Discard. Null or a pointer taken before gives
// false, and the caller must then not add it, as a second owner would delete it twice.
bool CMenuManager::Own(MenuItemInfo* item) {
    if (item == nullptr) return false;
    if (m_ownedSet.count(item)) {
        ZQLOG_WARNING(L"menu entry %s handed over again; refused", item->id);
        return false;
    }
    m_owned.emplace_back(item);
    m_ownedSet.insert(item);
    return true;
}

void CMenuManager::Record(MenuItemInfo* item, CMenuEx* holder) {
    // With a repeated id, EnableItem and its like reach the first entry only. Each number still
    // leads to its id, so choosing the second entry calls the handler with the same id.
    m_items.emplace(item->id, item);  // the first entry of an id wins
    m_numbers[item->commandId] = item->id;
    if (holder) m_holders.emplace(item->id, holder);
}

// Falls back to the top menu for a handle the manager did not make, such as a popup given to
// InsertItem, so its entries are drawn too. Null only when there is no menu.
CMenuEx* CMenuManager::FindMenu(HMENU menu) const {
    for (const auto& m : m_menus)
        if (m->m_hMenu == menu) return m.get();
    return m_menus.empty() ? nullptr : m_menus.front().get();
}

// Returns the file name, the key for SetHandler and TrackMenu, even when loading fails; the menu
// is then left empty. The folder is set before NewMenu, which passes it to the new menu.
std::wstring CMenuManager::LoadMenu(const std::wstring& folder, const std::wstring& file) {
    Discard();
    m_imageFolder = folder;
    m_filePath = folder + file;
    CMenuEx* top = NewMenu();
    std::ifstream in(NarrowPath(m_filePath), std::ios::binary);
    std::string bytes;
    bool ok = static_cast<bool>(in);
    if (ok) {
        // Read at most one byte past the limit: enough to refuse a larger file.
        bytes.resize(kMaxFileBytes + 1);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A file shorter than the buffer makes the read fail, so gcount and not the stream state
        // tells how much arrived.
        bytes.resize(static_cast<size_t>(in.gcount()));
        ok = MenuFileWithinLimits(bytes, kMaxFileBytes, kMaxDepth);
    }
    TiXmlDocument document;
    if (ok) {
        document.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_UTF8);
        ok = !document.Error() && document.RootElement() != nullptr;
    }
    if (!ok) {
        ZQLOG_WARNING(L"菜单XML文件加载失败！");
        return file;
    }
    const TiXmlElement* root = document.RootElement();
    // The root's id stands for the top menu, so AppendItem can add to it by that id.
    if (const char* id = root->Attribute("id")) m_subMenus.emplace(DecodeUtf8(id), top);
    ReadChildren(root, top);
    return file;
}

namespace {

// Every entry is drawn by the menu's owner; a separator line is also marked as one, so that the arrow keys pass over
// it as over any separator.
UINT ItemFlags(const MenuItemInfo& item) { return MF_OWNERDRAW | (item.kind == 0 ? MF_SEPARATOR : 0); }

}  // namespace

// Adds the entries in document order and calls itself for each Menu element. parent must point to
// a TiXmlElement, and the depth was limited by the check in LoadMenu.
void CMenuManager::ReadChildren(const void* parent, CMenuEx* menu) {
    for (const TiXmlElement* e = static_cast<const TiXmlElement*>(parent)->FirstChildElement(); e;
         e = e->NextSiblingElement()) {
        const std::string name = e->Value() ? e->Value() : "";
        // An element of another name is passed over with all its children and takes no number.
        if (name != "Sep" && name != "MenuItem" && name != "Menu") continue;
        auto item = std::make_unique<MenuItemInfo>();
        item->kind = name == "Sep" ? 0 : 1;
        item->id = Attribute(e, "id");
        item->commandId = NewCommandId();  // also for an entry without an id
        MenuItemInfo* info = item.get();
        // Handed over before it is used; the object itself does not move, so info stays valid for
        // the menu and the maps.
        m_owned.push_back(std::move(item));
        m_ownedSet.insert(info);
        const UINT number = static_cast<UINT>(info->commandId);
        if (name == "Sep") {
            // For an owner-drawn entry the last argument is its item data, the pointer that
            // MeasureItem and DrawItem cast back.
            AppendMenuW(menu->m_hMenu, ItemFlags(*info), number, reinterpret_cast<LPCWSTR>(info));
            Record(info, menu);
            continue;
        }
        info->text = Attribute(e, "text");
        info->image = Attribute(e, "image");
        if (name == "MenuItem") {
            info->style = Attribute(e, "style");
            info->checkImage = Attribute(e, "checkimage");
            AppendMenuW(menu->m_hMenu, MF_STRING, number, info->text.c_str());
            // The entry just appended is found again by its number and becomes owner-drawn, which
            // works only because numbers are unique within the menu.
            ModifyMenuW(menu->m_hMenu, number, MF_BYCOMMAND | MF_OWNERDRAW, number, reinterpret_cast<LPCWSTR>(info));
            Record(info, menu);
            continue;
        }
        CMenuEx* sub = NewMenu();
        m_subMenus.emplace(info->id, sub);
        AppendMenuW(menu->m_hMenu, MF_STRING, number, info->text.c_str());
        ModifyMenuW(menu->m_hMenu, number, MF_BYCOMMAND | MF_POPUP | MF_OWNERDRAW,
                    reinterpret_cast<UINT_PTR>(sub->m_hMenu), reinterpret_cast<LPCWSTR>(info));
        // Recorded under the sub-menu itself and not under the menu that shows it; DeleteItem with
        // wholeSubMenu looks for this handle.
        Record(info, sub);
        ReadChildren(e, sub);
    }
}

// The items become the manager's and must be new ones: Discard deletes those of the former menu
// before the loop reads the list. Their command numbers must already be set.
std::wstring CMenuManager::BuildMenu(const std::vector<MenuItemInfo*>& items) {
    Discard();
    CMenuEx* top = NewMenu();
    for (MenuItemInfo* item : items) {
        // A null or repeated pointer is skipped: the list a, null, a gives one entry.
        if (!Own(item)) continue;
        AppendMenuW(top->m_hMenu, ItemFlags(*item), static_cast<UINT_PTR>(item->commandId),
                    reinterpret_cast<LPCWSTR>(item));
        Record(item, top);
    }
    return kNotXmlMenuKey;
}

// Turns the existing entry of that id into one that opens a new sub-menu. The items pass to the
// manager even when the id is unknown, so the caller never deletes them.
void CMenuManager::AddSubMenu(const std::wstring& id, const std::vector<MenuItemInfo*>& items) {
    const auto holder = m_holders.find(id);
    const auto entry = m_items.find(id);
    if (holder == m_holders.end() || entry == m_items.end()) {
        for (MenuItemInfo* item : items) Own(item);  // handed over all the same
        return;
    }
    CMenuEx* sub = NewMenu();
    ModifyMenuW(holder->second->m_hMenu, static_cast<UINT>(entry->second->commandId),
                MF_BYCOMMAND | MF_POPUP | MF_OWNERDRAW, reinterpret_cast<UINT_PTR>(sub->m_hMenu),
                reinterpret_cast<LPCWSTR>(entry->second));
    for (MenuItemInfo* item : items) {
        if (!Own(item)) continue;
        AppendMenuW(sub->m_hMenu, ItemFlags(*item), static_cast<UINT_PTR>(item->commandId),
                    reinterpret_cast<LPCWSTR>(item));
        Record(item, sub);
    }
}

void CMenuManager::AppendItem(const std::wstring& subMenuId, MenuItemInfo* item) {
    if (!Own(item)) return;
    // The map holds the menus LoadMenu and ReadChildren entered. For another id the item is kept
    // until Discard but not shown.
    const auto sub = m_subMenus.find(subMenuId);
    if (sub == m_subMenus.end()) return;
    AppendMenuW(sub->second->m_hMenu, ItemFlags(*item), static_cast<UINT_PTR>(item->commandId),
                reinterpret_cast<LPCWSTR>(item));
    Record(item, sub->second);
}

void CMenuManager::InsertItem(size_t menuIndex, UINT position, MenuItemInfo* item, HMENU popup) {
    if (!Own(item)) return;
    if (menuIndex >= m_menus.size()) return;
    // Recorded without a holder, so EnableItem, CheckItem and DeleteItem do not find this entry by
    // its id; EnableItemAt reaches it through the menu's index.
    Record(item, nullptr);
    if (popup) {
        InsertMenuW(m_menus[menuIndex]->m_hMenu, position, MF_BYPOSITION | MF_POPUP | MF_OWNERDRAW,
                    reinterpret_cast<UINT_PTR>(popup), reinterpret_cast<LPCWSTR>(item));
    } else {
        InsertMenuW(m_menus[menuIndex]->m_hMenu, position, MF_BYPOSITION | ItemFlags(*item),
                    static_cast<UINT_PTR>(item->commandId), reinterpret_cast<LPCWSTR>(item));
    }
}

// Replaces the key's handler and its owner together. Without an owner the old note is erased, or
// RemoveHandlers for the former owner would take the new handler away.
void CMenuManager::SetHandler(const std::wstring& key, Handler handler, const void* owner) {
    m_handlers[key] = std::move(handler);
    if (owner)
        m_handlerOwners[key] = owner;
    else
        m_handlerOwners.erase(key);
}

void CMenuManager::RemoveHandlers(const void* owner) {
    if (!g_liveManager) return;  // never made, or gone at exit with every handler
    auto& owners = g_liveManager->m_handlerOwners;
    for (auto it = owners.begin(); it != owners.end();) {
        if (it->second == owner) {
            // The key is read from the owner's entry, so the handler goes before that entry is
            // erased.
            g_liveManager->m_handlers.erase(it->first);
            it = owners.erase(it);
        } else {
            ++it;
        }
    }
}

void CMenuManager::EnableItem(const std::wstring& id, bool enable) {
    const auto holder = m_holders.find(id);
    const auto entry = m_items.find(id);
    if (holder == m_holders.end() || entry == m_items.end()) return;
    EnableMenuItem(holder->second->m_hMenu, static_cast<UINT>(entry->second->commandId),
                   MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void CMenuManager::EnableItemAt(size_t menuIndex, const std::wstring& id, bool enable) {
    if (menuIndex >= m_menus.size()) return;
    // An unknown id gives -1, which matches no entry, as numbers start at 1.
    EnableMenuItem(m_menus[menuIndex]->m_hMenu, static_cast<UINT>(GetCommandId(id)),
                   MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

// DrawItem paints the mark, so it is visible only on an entry that has a check image and is not
// greyed.
void CMenuManager::CheckItem(const std::wstring& id, bool check) {
    const auto holder = m_holders.find(id);
    const auto entry = m_items.find(id);
    if (holder == m_holders.end() || entry == m_items.end()) return;
    CheckMenuItem(holder->second->m_hMenu, static_cast<UINT>(entry->second->commandId),
                  MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED));
}

// Takes the entry out of the menu only. Its item and its records stay until Discard, so pointers
// to them remain valid.
void CMenuManager::DeleteItem(const std::wstring& id, bool wholeSubMenu) {
    const auto holder = m_holders.find(id);
    if (holder == m_holders.end() || m_menus.empty()) return;
    // Searches the top menu only, for the entry that opens the holder's menu.
    if (wholeSubMenu) {
        // Only the entry goes: the sub-menu's handle stays its CMenuEx's, which destroys it.
        HMENU top = m_menus.front()->m_hMenu;
        const int count = GetMenuItemCount(top);
        for (int i = 0; i < count; ++i)
            if (GetSubMenu(top, i) == holder->second->m_hMenu) {
                RemoveMenu(top, static_cast<UINT>(i), MF_BYPOSITION);
                break;
            }
        return;
    }
    const auto entry = m_items.find(id);
    if (entry == m_items.end()) return;
    // An entry that opens a sub-menu is removed, never destroyed with its sub-menu.
    RemoveMenu(holder->second->m_hMenu, static_cast<UINT>(entry->second->commandId), MF_BYCOMMAND);
}

// Searches by value, since the map is keyed by number; -1 when no entry has the id.
int CMenuManager::GetCommandId(const std::wstring& id) const {
    for (const auto& [number, text] : m_numbers)
        if (text == id) return number;
    return -1;
}

CMenuEx* CMenuManager::GetMenuAt(size_t index) const {
    return index < m_menus.size() ? m_menus[index].get() : nullptr;
}

void CMenuManager::TrackMenu(const std::wstring& key, HWND owner, int x, int y) { TrackMenuEx(key, 0, owner, x, y); }

// Shows the top menu, waits for the choice and calls the key's handler with the chosen id. The
// owner's window procedure is replaced meanwhile, because the system sends the measure and draw
// requests of the entries to the owner.
void CMenuManager::TrackMenuEx(const std::wstring& key, UINT flags, HWND owner, int x, int y) {
    if (m_menus.empty() || !IsWindow(owner)) return;
    const auto ours = reinterpret_cast<LONG_PTR>(&CMenuManager::MenuWndProc);
    // A call made while a menu is already open leaves the hook alone; otherwise MenuWndProc would
    // be saved as its own predecessor and call itself without end.
    const bool replaced = m_previousProc == nullptr;
    if (replaced) {
        m_previousProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(owner, GWLP_WNDPROC, ours));
        m_trackOwner = owner;
    }
    POINT point{x, y};
    // A point on no monitor is moved sideways to the nearest work area: with one from 0 to 1920, x
    // -50 becomes 0. y stays as given.
    if (MonitorFromPoint(point, MONITOR_DEFAULTTONULL) == nullptr) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info))
            point.x = std::min(std::max(point.x, info.rcWork.left), info.rcWork.right);
    }
    // TPM_RETURNCMD makes the choice the return value instead of a WM_COMMAND to the owner. The
    // call handles messages until the menu closes, so the owner may be gone when it returns.
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenuEx(m_menus.front()->m_hMenu, flags | TPM_RETURNCMD, point.x, point.y, owner, nullptr));
    if (replaced) {
        // Put the owner's procedure back only while the window lives and the slot still holds ours.
        if (IsWindow(m_trackOwner) && GetWindowLongPtrW(m_trackOwner, GWLP_WNDPROC) == ours)
            SetWindowLongPtrW(m_trackOwner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProc));
        m_previousProc = nullptr;
        m_trackOwner = nullptr;
    }
    if (chosen == 0) return;
    const auto number = m_numbers.find(static_cast<int>(chosen));
    if (number == m_numbers.end()) return;
    // A copy, because the handler may load another menu, which clears m_numbers.
    const std::wstring id = number->second;
    Handler& handler = m_handlers[key];
    if (handler) {
        const Handler call = handler;  // the handler may replace itself
        call(id);
    }
}

LRESULT CALLBACK CMenuManager::MenuWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CMenuManager& manager = Instance();
    switch (message) {
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam);
        if (item && item->CtlType == ODT_MENU) {
            // The request carries no menu handle, and none is needed: MeasureItem reads only the
            // item's data, so the top menu answers for all.
            if (!manager.m_menus.empty()) manager.m_menus.front()->MeasureItem(item);
            return 1;
        }
        break;
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
        if (item && item->CtlType == ODT_MENU) {
            // For a menu, hwndItem holds the menu's handle and not a window.
            if (CMenuEx* menu = manager.FindMenu(reinterpret_cast<HMENU>(item->hwndItem))) menu->DrawItem(item);
            return 1;
        }
        break;
    }
    // Kept from the owner, which does not see a right button released while the menu is open.
    case WM_RBUTTONUP:
        return 0;
    default:
        break;
    }
    // Everything else, owner-draw requests of other controls included, goes to the owner's own procedure.
    WNDPROC previous = window == manager.m_trackOwner ? manager.m_previousProc : nullptr;
    // CallWindowProcW is needed because the saved value may be a handle and not a plain function
    // address.
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}
