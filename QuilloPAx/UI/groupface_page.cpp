// The portrait chooser (see groupface_page.h).
#include "groupface_page.h"

#include <atlimage.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "MsgBox.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "UiUtil.h"

namespace fs = std::filesystem;
using group_pages::Bind;
using group_pages::Container;
using ns_quillo_ui::icontrol;

namespace {

// Runs a modal window for picking, adding or deleting a portrait. run() builds the window,
// set_up() binds the controls, scans the custom folder and fills the tree, and on_event then
// routes clicks to the handlers. A tree item carries a raw pointer to a row record owned by
// m_rows; row_of checks it before click_row, delete_custom and paint_row use it. The handlers keep
// m_selected current, so ok() just closes the window, while cancel() empties the path first.
constexpr int kPreview = 3, kList = 4, kAdd = 5, kDelete = 6, kOk = 8, kCancel = 9;
constexpr int kRowHeight = 20;
constexpr int kPortraitRowHeight = 36;  // a 32 x 32 portrait and its margins
constexpr int kImageSide = 32;
// Portraits are drawn from x = 5 to x = 37, so the name begins 6 pixels to their right.
constexpr int kTextLeft = 43;

// The extensions listed, compared with the name's last four characters exactly.
constexpr const wchar_t* kPictureExtensions[] = {L".BMP", L".JPG", L".GIF", L".PNG",
                                                 L".bmp", L".jpg", L".gif", L".png"};

// The length test also guards the subtraction: for a shorter name size() - 4 would wrap and substr
// would throw. "a.Png" and "a.jpeg" are both passed over.
bool IsListedPicture(const std::wstring& name) {
    if (name.size() < 4) return false;
    const std::wstring tail = name.substr(name.size() - 4);
    return std::any_of(std::begin(kPictureExtensions), std::end(kPictureExtensions),
                       [&](const wchar_t* e) { return tail == e; });
}

std::wstring BaseName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A name in the folder that no file has yet: the name itself, else "stem(n)ext".
fs::path FreeName(const fs::path& folder, const std::wstring& name) {
    const fs::path wanted = folder / name;
    std::error_code ec;
    if (!fs::exists(wanted, ec)) return wanted;
    const std::wstring stem = fs::path(name).stem().wstring();
    const std::wstring extension = fs::path(name).extension().wstring();
    // With cat.png and cat(1).png present, "cat.png" yields cat(2).png.
    for (int n = 1; n < 10000; ++n) {
        const fs::path candidate = folder / (stem + L"(" + std::to_wstring(n) + L")" + extension);
        if (!fs::exists(candidate, ec)) return candidate;
    }
    // Names up to (9999) are taken; add_custom treats the empty path as a failed copy.
    return fs::path();
}

// Whether the path lies directly in the folder.
bool LiesIn(const std::wstring& path, const std::wstring& folder) {
    // Both sides are resolved first, so ".." parts or links do not spoil the comparison. A file in
    // a subfolder gives false, and so does an error, which makes delete_custom leave the file on
    // disk.
    std::error_code ec;
    const fs::path parent = fs::weakly_canonical(fs::path(path), ec).parent_path();
    if (ec) return false;
    const fs::path base = fs::weakly_canonical(fs::path(folder), ec);
    return !ec && parent == base;
}

// Loads the picture, draws it with halftone stretching into a 150 x 150 32-bit image and saves that over the
// file in the format its extension names.
bool ReduceInPlace(const std::wstring& path, int side) {
    // Proportions are not kept: a 300 x 100 picture is stretched to a square. A failed Load or
    // Create returns before the file is written.
    ATL::CImage source;
    if (FAILED(source.Load(path.c_str()))) return false;
    ATL::CImage reduced;
    if (!reduced.Create(side, side, 32)) return false;
    HDC dc = reduced.GetDC();
    SetStretchBltMode(dc, HALFTONE);
    source.StretchBlt(dc, 0, 0, side, side);
    reduced.ReleaseDC();
    source.Destroy();
    return SUCCEEDED(reduced.Save(path.c_str()));
}

}  // namespace

groupface_page::groupface_page()
    : m_factory(get_factory(nullptr)),
      m_title(L"群形象"),
      m_systemHeading(L"系统默认群形象"),
      m_customHeading(L"自定义群形象") {}

// The window goes first, so that no row is painted with the heading font once it is deleted.
groupface_page::~groupface_page() {
    destroy();
    if (m_headingFont) DeleteObject(m_headingFont);
}

void groupface_page::set_headings(const std::wstring& system, const std::wstring& custom) {
    m_systemHeading = system;
    m_customHeading = custom;
}

void groupface_page::add_system_portrait(const std::wstring& path, const std::wstring& name) {
    m_system.emplace_back(path, name);
}

// Stores the handle without owning it. It must stay valid until the run ends, because show_preview
// returns to it when given an empty path.
void groupface_page::set_current(const std::wstring& path, HBITMAP bitmap) {
    m_currentPath = path;
    m_currentBitmap = bitmap;
}

icontrol* groupface_page::control(int id) const {
    icontrol* container = Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

// Returns 0 after OK and cancel alike, so the outcome has to be read from get_selected_path().
int groupface_page::run(HWND parent, const std::wstring&, const std::wstring& layout) {
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, parent);
    if (m_window == nullptr) return -1;
    // Covers a window that goes through ok() or cancel(). free_rows needs m_window to reach the
    // tree, so the pointer is cleared second; the destroy() after the modal loop then has nothing
    // left to do.
    m_watch.attach(m_window, [this] {
        free_rows();
        m_window = nullptr;
    });
    set_up();
    if (icontrol* cancel = control(kCancel)) cancel->set_focus();
    if (icontrol* ok = control(kOk)) ok->enable(false);
    m_window->center();
    m_window->run_modal();
    destroy();
    return 0;
}

void groupface_page::set_up() {
    for (int id : {kOk, kCancel}) group_pages::SkinImageButton(control(id));
    for (int id : {kAdd, kDelete}) group_pages::SkinThreePartButton(control(id));
    for (int id : {kList, kAdd, kDelete, kOk, kCancel}) Bind(control(id), this);
    if (icontrol* list = control(kList)) list->set_bk_color(L"#FFFFFF");
    if (icontrol* del = control(kDelete)) del->enable(false);

    // The custom portraits are those the folder holds now, by name.
    m_custom.clear();
    // Made first so that the scan has a folder to open; if opening fails, ec skips the loop and
    // the custom list stays empty.
    Util::CreateDirectoryRecursive(m_customFolder);
    std::vector<std::wstring> names;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(m_customFolder), ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
        // scan.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::wstring name = it->path().filename().wstring();
        if (IsListedPicture(name)) names.push_back(name);
    }
    // Directory order is unspecified. The sort compares character codes, so "10.png" comes before
    // "2.png" and "B.png" before "a.png".
    std::sort(names.begin(), names.end());
    for (const auto& name : names) m_custom.emplace_back((fs::path(m_customFolder) / name).wstring(), name);

    fill_list();
    show_preview(m_currentPath);
    SetWindowTextW(m_window->get_hwnd(), m_title.c_str());
    if (icontrol* caption = Container(m_window)->find("caption")) caption->set_text(m_title.c_str());
}

// The item's raw pointer stays valid because moving the unique_ptr into m_rows does not move the
// row itself. If the insert fails, the record is freed on return.
HTREEITEM groupface_page::add_row(std::unique_ptr<row> record) {
    icontrol* list = control(kList);
    ns_quillo_ui::itree* tree = list ? list->get_tree() : nullptr;
    if (tree == nullptr) return nullptr;
    ns_quillo_ui::tree_insert item;
    const std::wstring text = record->kind == 0 ? record->heading : record->name;
    item.text = text.c_str();
    item.image = record->image;
    item.item_data = reinterpret_cast<INT_PTR>(record.get());
    if (record->kind == 1) item.row_height = kPortraitRowHeight;
    HTREEITEM node = tree->insert_item(item, TVI_ROOT, TVI_LAST);
    if (node) m_rows.push_back(std::move(record));
    return node;
}

// Builds a flat list: two system portraits and one custom give heading, S1, S2, heading, C1.
// delete_custom relies on this order when it steps back to earlier siblings.
void groupface_page::fill_list() {
    icontrol* list = control(kList);
    ns_quillo_ui::itree* tree = list ? list->get_tree() : nullptr;
    if (tree == nullptr) return;
    tree->set_painter(this);
    tree->set_item_height_default(kRowHeight);
    tree->set_scroll_images(18, 18, L"xresource\\scroll.bmp");
    tree->set_select_color(L"tree_select_color1");
    m_systemCount = m_system.size();
    if (!m_system.empty()) {
        add_row(std::make_unique<row>(row{0, m_systemHeading, L"", L"", -1, false}));
        for (const auto& [path, name] : m_system) {
            const int image = tree->add_image(path.c_str(), kImageSide, kImageSide);
            // A system portrait that gives no image gets no row. A custom one below still gets its
            // row, so it can be selected and deleted.
            if (image >= 0) add_row(std::make_unique<row>(row{1, L"", path, name, image, false}));
        }
    }
    add_row(std::make_unique<row>(row{0, m_customHeading, L"", L"", -1, false}));
    list->redraw();
    for (const auto& [path, name] : m_custom)
        add_row(std::make_unique<row>(
            row{1, L"", path, name, tree->add_image(path.c_str(), kImageSide, kImageSide), true}));
}

// The item's pointer is matched against m_rows before it is handed out, so an item cleared by
// free_rows gives null.
const groupface_page::row* groupface_page::row_of(HTREEITEM node) const {
    icontrol* list = control(kList);
    if (node == nullptr || list == nullptr || list->get_tree() == nullptr) return nullptr;
    const auto* record = reinterpret_cast<const row*>(list->get_tree()->get_item_data(node));
    for (const auto& r : m_rows)
        if (r.get() == record) return record;
    return nullptr;
}

// An empty path means the bitmap from set_current, not a blank preview; delete_custom ends up here
// when there is no portrait to go back to.
void groupface_page::show_preview(const std::wstring& path) {
    icontrol* preview = control(kPreview);
    if (preview == nullptr) return;
    if (path.empty())
        preview->set_bitmap(m_currentBitmap, ns_quillo_ui::kImageStretchedFill);
    else
        preview->set_image(path.c_str(), ns_quillo_ui::kImageStretchedFill);
    preview->redraw();
}

// A heading leaves the preview and m_selected as they were and just turns Delete off.
void groupface_page::click_row(HTREEITEM node) {
    const row* record = row_of(node);
    if (record == nullptr) return;
    if (record->kind == 1) {
        control(kOk)->enable(true);
        show_preview(record->path);
        m_selected = record->path;
    }
    control(kDelete)->enable(record->kind == 1 && record->custom);
}

void groupface_page::add_custom() {
    wchar_t file[520] = {};
    // The dialog starts in the user's home folder.
    wchar_t initial[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, initial);
    static const wchar_t kFilter[] = L"Image Files(*.jpg;*.bmp;*.gif;*.png)\0*.jpg;*.bmp;*.gif;*.png\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_window->get_hwnd();
    dialog.lpstrFilter = kFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file;
    dialog.nMaxFile = 520;
    dialog.lpstrInitialDir = initial;
    dialog.lpstrTitle = L"打开文件";
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (!GetOpenFileNameW(&dialog)) return;
    const std::wstring path = file;
    const std::wstring name = BaseName(path);

    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) return;
    std::error_code ec;
    const uintmax_t size = fs::file_size(fs::path(path), ec);
    // The limit is inclusive: 204800 bytes pass, 204801 do not. A size that cannot be read gets
    // the same message.
    if (ec || size > kMaxFileBytes) {
        ShowStyledMessageBox(m_window->get_hwnd(), L"失败，文件过大！（文件最大支持200K）", L"提示",
                             MB_ICONINFORMATION);
        return;
    }
    // m_custom normally holds the paths of the copies, so this catches a listed file picked from
    // the custom folder itself. The same cat.png picked twice from elsewhere passes and is kept as
    // cat.png and cat(1).png.
    for (const auto& entry : m_custom)
        if (entry.first == path) {
            Util::CZqMsgBoxController::Instance().ShowMsgBox(Util::GetVisibleMainWindow(),
                                                             L"已经存在和当前路径相同的文件！",
                                                             L"Quillo企业版", MB_ICONINFORMATION);
            return;
        }
    in.close();
    ns_quillo_ui::itree* tree = control(kList)->get_tree();
    // Loaded from the original, so a file that gives no image stops here, before a copy is
    // written.
    const int image = tree->add_image(path.c_str(), kImageSide, kImageSide);
    if (image < 0) return;

    // Only the added file is copied into the custom folder, under a name no file there has, and reduced once.
    std::wstring kept = path;
    const fs::path copy = FreeName(fs::path(m_customFolder), name);
    // With copy_options::none an existing target is an error, even one that appeared after
    // FreeName looked. If the copy fails, kept stays the user's own path and the portrait is used
    // from there; a failed reduction is just logged.
    if (!copy.empty() && fs::copy_file(fs::path(path), copy, fs::copy_options::none, ec)) {
        kept = copy.wstring();
        if (!ReduceInPlace(kept, kPortraitSide)) ZQLOG_WARNING(L"groupface: cannot reduce %ls", kept);
    } else {
        ZQLOG_WARNING(L"groupface: cannot copy the portrait into %ls", m_customFolder);
    }
    HTREEITEM node = add_row(std::make_unique<row>(row{1, L"", kept, BaseName(kept), image, true}));
    if (node) tree->select(node);
    show_preview(kept);
    control(kOk)->enable(true);
    control(kDelete)->enable(true);
    m_custom.emplace_back(kept, BaseName(kept));
    m_selected = kept;
}

void groupface_page::delete_custom() {
    icontrol* list = control(kList);
    ns_quillo_ui::itree* tree = list ? list->get_tree() : nullptr;
    if (tree == nullptr) return;
    HTREEITEM selected = tree->get_selected();
    const row* record = row_of(selected);
    if (record == nullptr || !record->custom) return;
    // Read before the delete, while the node can still be asked for its sibling.
    HTREEITEM previous = tree->get_prev_sibling(selected);
    const std::wstring path = record->path;
    tree->delete_item(selected);
    m_custom.erase(
        std::remove_if(m_custom.begin(), m_custom.end(), [&](const entry& e) { return e.first == path; }),
        m_custom.end());
    // Only a file of the custom folder goes; a picture elsewhere stays the user's.
    if (LiesIn(path, m_customFolder)) {
        std::error_code ec;
        fs::remove(fs::path(path), ec);
    }
    std::wstring result;
    // Deleting C2 from heading, C1, C2 selects C1, and Delete stays on because C1 is custom too.
    // Deleting C1 instead leaves the heading as previous, so the else branch runs even though C2
    // remains.
    const row* before = row_of(previous);
    if (!m_custom.empty() && before && before->kind == 1) {
        tree->select(previous);
        result = before->path;
    } else {
        // Back to the last system portrait, the row before the custom heading.
        result = m_system.empty() ? std::wstring() : m_system.back().first;
        tree->select(previous ? tree->get_prev_sibling(previous) : nullptr);
        control(kDelete)->enable(false);
    }
    show_preview(result);
    m_selected = result;
}

// m_selected already holds the choice made by click_row, add_custom or delete_custom.
void groupface_page::ok() {
    ns_quillo_ui::iwindow* window = m_window;
    if (window) m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

void groupface_page::cancel() {
    m_selected.clear();
    if (m_window) m_factory->destroy_window(m_window, ns_quillo_ui::kDestroyNow);
}

// The items point at records in m_rows, so the painter is removed and the item data zeroed before
// the records are freed. Walking the root's siblings reaches the rows because add_row inserts at
// TVI_ROOT.
void groupface_page::free_rows() {
    if (icontrol* list = m_window ? control(kList) : nullptr)
        if (ns_quillo_ui::itree* tree = list->get_tree()) {
            tree->set_painter(nullptr);
            for (HTREEITEM node = tree->get_root_item(); node; node = tree->get_next_sibling(node))
                tree->set_item_data(node, 0);
        }
    m_rows.clear();
}

// free_rows and control(id) need m_window, so it is cleared after them. The watch is detached
// first because its callback would repeat this cleanup. The null test lets the destructor call
// this again after run().
void groupface_page::destroy() {
    if (m_window == nullptr) return;
    ns_quillo_ui::iwindow* window = m_window;
    free_rows();
    m_watch.detach(window);
    for (int id : {kList, kAdd, kDelete, kOk, kCancel}) group_pages::Unbind(control(id), this);
    m_window = nullptr;
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

// The id is read first and control is not touched after a handler, because ok() and cancel()
// destroy the window during its own event. For a tree click, lparam carries the node.
void groupface_page::on_event(unsigned message, WPARAM, LPARAM lparam, int&, icontrol* control) {
    if (control == nullptr) return;
    const int id = control->get_id();
    if (id == kList && message == ns_quillo_ui::kEventTreeClick)
        click_row(reinterpret_cast<HTREEITEM>(lparam));
    else if (message != ns_quillo_ui::kEventCommand)
        return;
    else if (id == kAdd)
        add_custom();
    else if (id == kDelete)
        delete_custom();
    else if (id == kOk)
        ok();
    else if (id == kCancel)
        cancel();
}

bool groupface_page::paint_row(HDC dc, const RECT& rect, int, unsigned state, HTREEITEM node,
                               ns_quillo_ui::itree* tree) {
    const row* record = row_of(node);
    if (record == nullptr) return false;
    const int middle = (rect.top + rect.bottom) / 2;
    if (record->kind == 0) {
        FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // A one-pixel line fading from black at the left to white at the right, just above the row's bottom.
        const int left = rect.left + 10, right = rect.right - 10, y = rect.bottom - 7;
        for (int x = left; x < right; ++x) {
            // With left = 10 and right = 110, x = 10 gives 0, x = 59 gives 126 and x = 109 gives
            // 255. The test avoids dividing by zero when the line is one pixel long.
            const int v = right > left + 1 ? 255 * (x - left) / (right - left - 1) : 0;
            SetPixel(dc, x, y, RGB(v, v, v));
        }
        // Made at the first heading painted and kept for later ones; the destructor deletes it.
        if (!m_headingFont)
            m_headingFont = CreateBoldFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
        HGDIOBJ old = SelectObject(dc, m_headingFont);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        RECT text = rect;
        DrawTextW(dc, record->heading.c_str(), -1, &text,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        return true;
    }
    const bool selected = state & ns_quillo_ui::kPaintSelected;
    const bool hot = state & ns_quillo_ui::kPaintHot;
    if (!selected && !hot) {
        FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    } else if (!selected) {
        HBRUSH brush = CreateSolidBrush(GetThemeColor("tree_select_color1"));
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    } else {
        // Selection wins over hot. The row is first whitened so that the portrait's strip, left of
        // x = 43, stays white beside the selection background; the frame then goes round the whole
        // row.
        FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        DrawSelectionBackground(dc, RECT{rect.left + kTextLeft, rect.top, rect.right, rect.bottom});
        HBRUSH frame = CreateSolidBrush(GetThemeColor("groupface_custom_color1"));
        FrameRect(dc, &rect, frame);
        DeleteObject(frame);
    }
    // A row from 40 to 76 has its middle at 58, so the portrait spans 42 to 74 with 2 pixels free
    // above and below. A negative index leaves just the name.
    if (record->image >= 0)
        tree->draw_image(dc, record->image,
                         RECT{rect.left + 5, middle - kImageSide / 2, rect.left + 5 + kImageSide,
                              middle + kImageSide / 2});
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT text{rect.left + kTextLeft, rect.top, rect.right, rect.bottom};
    DrawTextW(dc, record->name.c_str(), -1, &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    return true;
}
