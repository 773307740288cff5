/*
 * Runs the history window: a tree of contacts, groups and record kinds, a paged list and a detail
 * pane. Selecting a node starts Query, which reads the core's last page for the row count; OnCount
 * shows the newest view page, ShowPage reads the core pages behind it, OnPage joins them and
 * FillPage draws them. Core reads are registered as requests by id, and m_serial separates current
 * answers from outdated ones. Deletions go to the core and then reload or empty the list, and
 * exports run on their own with progress reported back to the wizard.
 */
#include "MessageHistoryManager.h"

#include <commctrl.h>
#include <zqlib/zqlib.h>

#include <algorithm>
#include <ctime>
#include <cwchar>

#include "ExportMessageHistory.h"
#include "HistoryLogFile.h"
#include "OldHistoryImport.h"
#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/MessageHistory/ScaleImageTo16.h"
#include "QuilloPAx/UI/MessageHistory/history_export_page.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"

using ns_quillo_ui::icontrol;
using history_paging::kRows;

namespace {

constexpr wchar_t kCaption[] = L"Quillo企业版";
// Two contact group ids get special places in the tree: this group goes last and its contacts
// cannot be sent messages, while the contacts of kUngrouped stand directly under the contacts
// root.
constexpr int32_t kStrangers = -1001;
constexpr int32_t kUngrouped = -1002;
// A contact with this status code gets its send entry greyed in the context menu.
constexpr int32_t kAwaitingConfirmation = 4096;

// The one manager that completions may reach. Show sets it, the destructor clears it, and a
// completion whose owner is not this manager is dropped.
CMessageHistoryManager*& CurrentManager() {
    static CMessageHistoryManager* manager = nullptr;
    return manager;
}

// What the answer to a read is for: the row count, the rows of one core page, or whether a
// right-clicked node has any history.
enum Role { kCountRole, kPageRole, kMenuCheckRole };

// Turns a null string from the core into an empty one and copies the rest, so rows stay valid
// after the core's result is gone.
std::wstring T(const wchar_t* text) { return text ? text : L""; }

std::wstring Date(int32_t year, int32_t month, int32_t day) { return history_export::FormatDate(year, month, day); }

std::wstring Time(int32_t hour, int32_t minute, int32_t second) { return history_export::FormatTime(hour, minute, second); }

template <class Row>
void Stamp(HistoryRow& out, const Row& row) {
    out.date = Date(row.year, row.month, row.day);
    out.time = Time(row.hour, row.minute, row.second);
}

// Each name is followed by a semicolon and the last one is taken off again, so A and B give "A;B".
// A null list or a count of zero gives an empty string.
std::wstring Joined(const _ZqHistoryMessageParticipant* participants, int32_t count) {
    std::wstring names;
    for (int32_t i = 0; participants && i < count; ++i) names += T(participants[i].name) + L";";
    if (!names.empty()) names.pop_back();
    return names;
}

// Puts the transfer's outcome into words around the path: sent, sending failed, received,
// receiving failed. A status outside 1 to 4 shows the bare path.
std::wstring FileText(const std::wstring& path, int32_t status) {
    switch (status) {
    case 1: return L"您发送了" + path;
    case 2: return path + L"发送失败";
    case 3: return L"您接收了" + path;
    case 4: return L"《" + path + L"》接收失败！";
    default: return path;
    }
}

}  // namespace

// Lets menu and export callbacks find out whether the manager still exists. They hold a weak
// pointer and m_token is the lasting strong one, so lock fails once the manager is destroyed. A
// locked token does not itself keep the manager alive.
struct CMessageHistoryManager::Token {
    CMessageHistoryManager* self;
};

// One read under way. The completion gets it back through its id, and serial holds the value of
// m_serial at the start, by which an answer to an abandoned query is recognised.
struct CMessageHistoryManager::Request {
    CMessageHistoryManager* owner = nullptr;
    uint64_t serial = 0;
    int role = kCountRole;
    // The core page asked for, counted from 1; it stays 0 for requests that do not fill a view
    // page.
    int32_t corePage = 0;
    intptr_t id = 0;
};

namespace {

// Each category: its query, its search, its row type and the row's display form (false: not shown).
struct SelfKind {
    using Result = _ZqSelfSmsHistoryMessageResult;
    using Row = _ZqSelfSmsHistoryMessage;
    // In this and the other kinds a null text selects the plain query and any other text, even an
    // empty one, the search. The unnamed parameter is the subject, which matters to contacts and
    // groups alone.
    static int32_t Run(_ZqAsyncArgs a, int32_t page, uint32_t size, int32_t, const std::wstring* text,
                       ZqSelfSmsHistoryCompletion c) {
        return text ? ZqSearchSelfSmsHistoryMessage(a, page, size, text->c_str(), c)
                    : ZqQuerySelfSmsHistoryMessage(a, page, size, c);
    }
    static bool Convert(const Row& r, HistoryRow& out, const CMessageHistoryManager&) {
        out.id = T(r.id);
        out.text = T(r.body);
        Stamp(out, r);
        return true;
    }
};

struct ContactKind {
    using Result = _ZqContactHistoryMessageResult;
    using Row = _ZqContactHistoryMessage;
    static int32_t Run(_ZqAsyncArgs a, int32_t page, uint32_t size, int32_t contact, const std::wstring* text,
                       ZqContactHistoryCompletion c) {
        // The search takes a list of contacts where the query takes a single id, so the id is
        // passed as a list of one.
        const zq_contact_t one = contact;
        return text ? ZqSearchContactsHistoryMessage(a, page, size, 1, &one, text->c_str(), c)
                    : ZqQueryContactHistoryMessage(a, page, size, contact, c);
    }
    static bool Convert(const Row& r, HistoryRow& out, const CMessageHistoryManager&) {
        // Rows of other types are not shown, but they still count in the core's totals and pages.
        // A view page can therefore show fewer than 30 rows.
        if (r.type != 1 && r.type != 4 && r.type != 16) return false;
        out.id = T(r.id);
        out.kind = r.type;
        out.sender = T(r.senderName);
        out.receivers = Joined(r.participants, r.participantCount);
        // For a file record the text field is used as the path and is wrapped in the sentence for
        // its status.
        out.text = r.type == 16 ? FileText(T(r.text), r.fileStatus) : T(r.text);
        Stamp(out, r);
        return true;
    }
};

struct GroupKind {
    using Result = _ZqGroupHistoryMessageResult;
    using Row = _ZqGroupHistoryMessage;
    static int32_t Run(_ZqAsyncArgs a, int32_t page, uint32_t size, int32_t group, const std::wstring* text,
                       ZqGroupHistoryCompletion c) {
        // The two calls take their arguments in a different order: the search has the group before
        // the page, the query has it after the size. All are integers, so a mix-up would still
        // compile.
        return text ? ZqSearchGroupHistoryMessage(a, group, page, size, text->c_str(), c)
                    : ZqQueryGroupHistoryMessage(a, page, size, group, c);
    }
    static bool Convert(const Row& r, HistoryRow& out, const CMessageHistoryManager&) {
        out.id = T(r.id);
        out.kind = r.type;
        out.sender = T(r.senderName);
        out.text = T(r.body);
        Stamp(out, r);
        return true;
    }
};

struct SystemKind {
    using Result = _ZqSystemHistoryMessageResult;
    using Row = _ZqSystemHistoryMessage;
    static int32_t Run(_ZqAsyncArgs a, int32_t page, uint32_t size, int32_t, const std::wstring* text,
                       ZqSystemHistoryCompletion c) {
        return text ? ZqSearchSystemHistroyMessage(a, page, size, text->c_str(), c)
                    : ZqQuerySystemHistoryMessage(a, page, size, c);
    }
    static bool Convert(const Row& r, HistoryRow& out, const CMessageHistoryManager& manager);
};

struct AddBuddyKind {
    using Result = _ZqAddBuddyHistoryMessageResult;
    using Row = _ZqAddBuddyHistoryMessage;
    static int32_t Run(_ZqAsyncArgs a, int32_t page, uint32_t size, int32_t, const std::wstring* text,
                       ZqAddBuddyHistoryCompletion c) {
        return text ? ZqSearchAddBuddyHistroyMessage(a, page, size, text->c_str(), c)
                    : ZqQueryAddBuddyHistoryMessage(a, page, size, c);
    }
    static bool Convert(const Row& r, HistoryRow& out, const CMessageHistoryManager&) {
        const std::wstring a = T(r.senderName), b = T(r.receiverName);
        out.id = T(r.id);
        out.sender = a;
        out.receivers = b;
        out.number = T(r.receiverQuilloNum);
        // The sentence is composed from the two names: request, refusal or acceptance. With
        // another state the row is still shown, with its text empty.
        switch (r.state) {
        case 1: out.text = a + L"请求" + b + L"加为好友"; break;
        case 2: out.text = b + L"拒绝" + a + L"加为好友的请求"; break;
        case 3: out.text = b + L"接受" + a + L"加为好友的请求"; break;
        default: break;
        }
        Stamp(out, r);
        return true;
    }
};

struct FilesKind {
    using Result = _ZqTransferFilesHistoryMessageResult;
    using Row = _ZqTransferFilesHistoryMessage;
    static int32_t Run(_ZqAsyncArgs a, int32_t page, uint32_t size, int32_t, const std::wstring* text,
                       ZqTransferFilesHistoryCompletion c) {
        return text ? ZqSearchTransferFilesHistoryMessage(a, page, size, text->c_str(), c)
                    : ZqQueryTransferFilesHistoryMessage(a, page, size, c);
    }
    static bool Convert(const Row& r, HistoryRow& out, const CMessageHistoryManager&) {
        out.id = T(r.id);
        // Selects the file icon, which Build registers under 16, the same kind that file records
        // in a contact's history carry.
        out.kind = 16;
        out.sender = T(r.senderName);
        out.receivers = Joined(r.participants, r.participantCount);
        out.text = FileText(T(r.file), r.status);
        Stamp(out, r);
        return true;
    }
};

struct InviteKind {
    using Result = _ZqInviteGroupHistoryMessageResult;
    using Row = _ZqInviteGroupHistoryMessage;
    static int32_t Run(_ZqAsyncArgs a, int32_t page, uint32_t size, int32_t, const std::wstring* text,
                       ZqInviteGroupHistoryCompletion c) {
        return text ? ZqSearchInviteGroupHistroyMessage(a, page, size, text->c_str(), c)
                    : ZqQueryInviteGroupHistoryMessage(a, page, size, c);
    }
    static bool Convert(const Row& r, HistoryRow& out, const CMessageHistoryManager&) {
        out.id = T(r.id);
        out.sender = T(r.senderName);
        out.receivers = Joined(r.participants, r.participantCount);
        // The column headed as the group's number shows the group's URI as the core gives it.
        out.groupNumber = T(r.groupUri);
        out.text = out.sender + L"邀请" + out.receivers + L"加入群" + T(r.groupName);
        Stamp(out, r);
        return true;
    }
};

// The completion of every category. The request is looked up before anything else is used: no
// entry means that it was forgotten or its manager destroyed, and the owner test drops answers for
// a manager that is no longer current. After that the role decides which method gets the result.
template <class Kind>
void ZQ_CALL OnResult(_ZqAsyncArgs args, typename Kind::Result result) {
    auto request = Util::AsyncContexts::FindAs<CMessageHistoryManager::Request>(args.context);
    if (!request || CurrentManager() != request->owner) return;
    CMessageHistoryManager& manager = *request->owner;
    if (request->role == kMenuCheckRole) {
        // A failure is passed on separately from a count of zero, because only a real zero greys
        // the delete entry.
        manager.OnMenuCheck(*request, args.result == 0 ? result.count : 0, args.result != 0 || result.pageIndex < 0);
        return;
    }
    // A negative page index counts as a failed read even when the call itself reports success; the
    // error passed on is then -1.
    if (args.result != 0 || result.pageIndex < 0) {
        manager.OnFailed(*request, args.result != 0 ? args.result : -1);
        return;
    }
    if (request->role == kCountRole) {
        manager.OnCount(*request, history_paging::RowCount(result.pageIndex, result.pageCount, result.count));
        return;
    }
    std::vector<HistoryRow> rows;
    rows.reserve(result.count);
    for (int32_t i = 0; result.rows && i < result.count; ++i) {
        HistoryRow row;
        // A row that is not shown keeps its place, so that the page's slice stays where it belongs.
        if (!Kind::Convert(result.rows[i], row, manager)) row.kind = -1;
        rows.push_back(std::move(row));
    }
    // The core counts the pages of its results from 0 but takes requests from 1.
    manager.OnPage(*request, result.pageIndex + 1, std::move(rows));
}

// Binds the request's id as the call's context and picks the completion that matches the row type.
// Callers take a nonzero return as a refusal and forget the request themselves instead of waiting
// for an answer.
template <class Kind>
int32_t Start(const CMessageHistoryManager::Request& request, int32_t agent, int32_t page, uint32_t size,
              int32_t subject, const std::wstring* text) {
    return Kind::Run(_ZqAsyncArgs{agent, request.id, 0}, page, size, subject, text, &OnResult<Kind>);
}

// Turns the category known at run time into the kind fixed at compile time. A category outside the
// list gives -1, which callers handle like a refusal by the core. A new category needs a case here
// as well as in SetColumns, FillPage and on_delete.
int32_t StartCategory(int32_t category, const CMessageHistoryManager::Request& request, int32_t agent, int32_t page,
                      uint32_t size, int32_t subject, const std::wstring* text) {
    switch (category) {
    case CMessageHistoryManager::kSelf: return Start<SelfKind>(request, agent, page, size, subject, text);
    case CMessageHistoryManager::kContact: return Start<ContactKind>(request, agent, page, size, subject, text);
    case CMessageHistoryManager::kGroup: return Start<GroupKind>(request, agent, page, size, subject, text);
    case CMessageHistoryManager::kSystem: return Start<SystemKind>(request, agent, page, size, subject, text);
    case CMessageHistoryManager::kAddBuddy: return Start<AddBuddyKind>(request, agent, page, size, subject, text);
    case CMessageHistoryManager::kFiles: return Start<FilesKind>(request, agent, page, size, subject, text);
    case CMessageHistoryManager::kInvite: return Start<InviteKind>(request, agent, page, size, subject, text);
    default: return -1;
    }
}

// Adds the groups known from the stored history to the tree. When the read fails, the tree keeps
// just the groups that the cluster controller listed.
void ZQ_CALL OnHistoryGroupInfo(_ZqAsyncArgs args, _ZqHistoryGroupInfoResult result) {
    auto request = Util::AsyncContexts::FindAs<CMessageHistoryManager::Request>(args.context);
    if (!request || CurrentManager() != request->owner || args.result != 0) return;
    request->owner->OnHistoryGroups(result.count, result.items);
}

}  // namespace

// The sender is a fixed word, and the receiver is the user's nickname as the manager read it at
// its construction, so a later change of name does not show in an open window.
bool SystemKind::Convert(const Row& r, HistoryRow& out, const CMessageHistoryManager& manager) {
    out.id = T(r.id);
    out.text = T(r.body);
    out.extra = T(r.extend);
    out.sender = L"系统";
    out.receivers = manager.nickname();
    Stamp(out, r);
    return true;
}

CMessageHistoryManager* CMessageHistoryManager::Current() { return CurrentManager(); }

// Reads the user's own data and starts the import of the older history. The import receives a map
// from service number to address, holding the user and those contacts that have both. The window
// itself is made later, by Build.
CMessageHistoryManager::CMessageHistoryManager() : m_token(std::make_shared<Token>(Token{this})) {
    m_agent = Util::CoreCurrentAgent();
    OldHistoryIdentity identity;
    identity.agent = m_agent;
    // The strings are copied before the info is freed; pointers into it must not be kept.
    if (_ZqPersonalInfo* info = ZqQueryPersonalInfo(m_agent)) {
        m_userId = T(info->userId);
        m_nickname = T(info->nickname);
        identity.number = T(info->sid);
        identity.addresses[identity.number] = T(info->uri);
        ZqFreePersonalInfo(info);
    }
    // Without the user's own number there is no identity to import for, so the contacts are not
    // even looked through.
    if (identity.number.empty()) return;
    CContactController& contacts = CContactController::Instance();
    for (const auto& [id, item] : contacts.GetContactMap()) {
        // The service number is the map's key, so a contact without one cannot be entered.
        if (!item || item->GetServiceNo().empty()) continue;
        if (_ZqContactCatalog* catalog = ZqQueryContactCatalog(m_agent, id)) {
            if (catalog->uri && catalog->uri[0]) identity.addresses[item->GetServiceNo()] = catalog->uri;
            ZqFreeContactCatalog(catalog);
        }
    }
    OldHistoryImport::Start(identity);
}

CMessageHistoryManager::~CMessageHistoryManager() {
    // Show may already have put a newer manager here when this one's window was gone, and that one
    // must stay.
    if (CurrentManager() == this) CurrentManager() = nullptr;
    // Late completions then find no request and return. ForgetRequest is not used here because it
    // would erase from the map being walked.
    for (auto& [id, request] : m_requests) Util::AsyncContexts::Remove(id);
    // A tree view does not take over the image list set on it, so the list is destroyed here.
    if (m_images) ImageList_Destroy(static_cast<HIMAGELIST>(m_images));
}

// Brings the open window forward or builds a new one, then selects the node for id. An id of 0
// stands for the user's own node, which is also used for a contact that is not in the tree; for a
// group that is not in the tree no node is selected here.
void CMessageHistoryManager::Show(int32_t id, bool isGroup) {
    CMessageHistoryManager* manager = CurrentManager();
    if (manager && manager->window) {
        HWND hwnd = manager->window->get_hwnd();
        if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        else BringWindowToTop(hwnd);
    } else {
        manager = new CMessageHistoryManager;
        // Must be set before Build: the tree sends a query whose completion is dropped unless its
        // owner is the current manager. If Build fails, the destructor clears it again.
        CurrentManager() = manager;
        const std::wstring install = Util::GetInstallPath();
        if (manager->Build(install + L"/theme/", install + L"/theme/config/history_manager/history_manager.xml") != 0) {
            delete manager;
            return;
        }
    }
    if (manager->tree_view == nullptr) return;
    // With the selection cleared first, selecting the same node again counts as a change, and its
    // history is read anew.
    TreeView_SelectItem(manager->tree_view, nullptr);
    HTREEITEM target = manager->m_selfItem;
    if (id != 0 && isGroup) {
        target = manager->group_item(id);
    } else if (id != 0) {
        target = manager->contact_item(id);
        if (target == nullptr) target = manager->m_selfItem;
    }
    if (target) TreeView_SelectItem(manager->tree_view, target);
    SetFocus(manager->tree_view);
}

// Creates the window, registers the list's icons and fills the tree, in that order, since both
// later steps need the controls that create makes. Returns -1 when the window cannot be created;
// the caller then deletes the manager.
int CMessageHistoryManager::Build(const std::wstring& theme, const std::wstring& layout) {
    if (create(theme, layout) != 0) return -1;
    if (record_list) {
        const std::wstring folder = L"xresource/";
        m_typeIcons[1] = record_list->add_image(folder + L"msg_type_im.png");
        m_typeIcons[4] = record_list->add_image(folder + L"msg_type_sms.png");
        m_typeIcons[16] = record_list->add_image(folder + L"msg_type_file.png");
        // Kind 0xF000 shares the icon of kind 1. FillPage gives icon 0 to kinds that are not in
        // this map.
        m_typeIcons[0xF000] = m_typeIcons[1];
        m_systemIcon = record_list->add_image(folder + L"msg_type_system.png");
        m_smsIcon = m_typeIcons[4];
    }
    BuildTree();
    return 0;
}

HTREEITEM CMessageHistoryManager::contact_item(int32_t contactId) const {
    auto found = m_contactItems.find(contactId);
    return found == m_contactItems.end() ? nullptr : found->second;
}

HTREEITEM CMessageHistoryManager::group_item(int32_t groupId) const {
    auto found = m_groupItems.find(groupId);
    return found == m_groupItems.end() ? nullptr : found->second;
}

HTREEITEM CMessageHistoryManager::history_group_item(int32_t number) const {
    // The map leads from item to number, so the number is found by walking through it.
    for (const auto& [item, n] : m_historyGroups)
        if (n == number) return item;
    return nullptr;
}

// Appends a node as the last child, so the order of the calls is the order on screen. A null
// parent stands for the root. A negative image, as AddImage returns on failure, falls back to
// image 0, and a negative selected image to the normal one.
HTREEITEM CMessageHistoryManager::Insert(HTREEITEM parent, const std::wstring& text, LPARAM data, int image,
                                         int selectedImage) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    // 259 characters and the terminator fill the 260 that ItemText reads. The copy is needed
    // because pszText takes a writable buffer.
    std::wstring copy = text.substr(0, 259);
    insert.item.pszText = copy.data();
    insert.item.lParam = data;
    insert.item.iImage = image < 0 ? 0 : image;
    insert.item.iSelectedImage = selectedImage < 0 ? insert.item.iImage : selectedImage;
    return TreeView_InsertItem(tree_view, &insert);
}

// Returns what Insert stored: the id of a contact or of a controller group, the number of a group
// known from history, and 0 for the fixed nodes. A failed lookup also gives 0, from the cleared
// structure.
LPARAM CMessageHistoryManager::ItemData(HTREEITEM item) const {
    TVITEMW tv{};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = item;
    TreeView_GetItem(tree_view, &tv);
    return tv.lParam;
}

std::wstring CMessageHistoryManager::ItemText(HTREEITEM item) const {
    wchar_t text[260] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = 260;
    TreeView_GetItem(tree_view, &tv);
    return text;
}

// Scales the picture to 16 by 16 and returns its index in the tree's image list, or -1.
// ImageList_Add copies the bitmap, so the small image may go when the method returns.
int CMessageHistoryManager::AddImage(const std::shared_ptr<CImage>& source) {
    if (!source || source->IsNull() || m_images == nullptr) return -1;
    CImage small;
    if (!ScaleImageTo16(*source, source, small)) return -1;
    return ImageList_Add(static_cast<HIMAGELIST>(m_images), static_cast<HBITMAP>(small), nullptr);
}

// Builds the tree from top to bottom: the user, the contacts by group, the groups, then the other
// record kinds. Contacts and groups start with image 0, and m_portraitsToLoad remembers which
// portrait each of them still needs. Groups that exist only in the history follow later, when the
// core answers.
void CMessageHistoryManager::BuildTree() {
    if (tree_view == nullptr) return;
    // Images: the default group portrait (0), the user's portrait and the nine bitmaps of the tree's nodes. The
    // contacts' and groups' portraits are decoded when their rows first show (on_tree_expanding).
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 1, 0);
    // Set before the first picture is added, because AddImage refuses to work without the list.
    m_images = images;
    auto add = [this](const std::shared_ptr<CImage>& source) { return AddImage(source); };
    CPortraitController& portraits = CPortraitController::Instance();
    CPortraitInfo info;
    portraits.LoadGroupPortraitImage(0, &info, true);
    // Added first so that it gets index 0, the picture that nodes show until their own portrait is
    // loaded.
    add(info.image);
    CPortraitInfo mine;
    portraits.GetMyPortrait(&mine);
    const int selfImage = add(mine.image);
    CContactController& contacts = CContactController::Instance();
    CClusterController& clusters = *CClusterController::Instance();
    int bitmaps[9];
    const wchar_t* names[9] = {L"group_open.bmp",          L"group_close.bmp",         L"phistorytreeroot_01.bmp",
                               L"phistorytreeroot_02.bmp", L"phistorytreeroot_03.bmp", L"phistorytreeroot_11.bmp",
                               L"phistorytreeroot_05.bmp", L"phistorytreeroot_06.bmp", L"phistorytreeroot_07.bmp"};
    for (int i = 0; i < 9; ++i) {
        auto picture = std::make_shared<CImage>();
        // A bitmap that cannot be loaded gives index 0; one that loads but cannot be added gives
        // -1, which Insert turns into 0.
        bitmaps[i] = SUCCEEDED(picture->Load((Util::GetThemeDefaultFolder() + L"/xresource/" + names[i]).c_str()))
                         ? add(picture)
                         : 0;
    }
    TreeView_SetImageList(tree_view, images, TVSIL_NORMAL);

    m_selfItem = Insert(nullptr, L"我自己", 0, selfImage, selfImage);
    m_contactsItem = Insert(nullptr, L"联系人", 0, bitmaps[1], bitmaps[0]);
    auto addContacts = [&](const TBaseGroupDataPtr& group, HTREEITEM parent, bool noMessage) {
        for (const auto& member : *group->GetMembers()) {
            const int32_t id = member->GetId();
            // A contact in several groups appears once, under the first group that lists it. The
            // map from contact to item could not hold a second node for the same id.
            if (contacts.IsContactState5Or499(id) || m_contactItems.count(id)) continue;
            std::wstring text = member->GetLocalName();
            // The first text that is not empty names the node: local name, nickname, service
            // number, then mobile number. ExportSource follows the same order, so the wizard and
            // the tree show the same names.
            for (const std::wstring& next : {member->GetNickname(), member->GetServiceNo(), member->GetMobileNo()})
                if (text.empty()) text = next;
            HTREEITEM item = Insert(parent, text, id, 0, 0);
            m_portraitsToLoad[item] = {false, id};
            m_contactItems[id] = item;
            m_contactItemSet.insert(item);
            int32_t code = CBaseController::kNoStatus;
            contacts.GetContactStatus(id, code);
            if (noMessage || code == kAwaitingConfirmation) m_noMessage.insert(item);
        }
    };
    TBaseGroupDataPtr strangers;
    for (const auto& group : contacts.GetGroupList()) {
        // Held back until the loop is over, so that this group comes last and a contact that is
        // also in a regular group is shown there and keeps its send entry.
        if (group->GetId() == kStrangers) {
            strangers = group;
            continue;
        }
        HTREEITEM parent = m_contactsItem;
        if (group->GetId() != kUngrouped)
            parent = Insert(m_contactsItem, group->GetName() ? *group->GetName() : L"", 0, bitmaps[1], bitmaps[0]);
        addContacts(group, parent, false);
    }
    if (strangers)
        addContacts(strangers, Insert(m_contactsItem, strangers->GetName() ? *strangers->GetName() : L"", 0, bitmaps[1],
                                      bitmaps[0]),
                    true);

    m_groupsItem = Insert(nullptr, L"我的群", 0, bitmaps[3], bitmaps[3]);
    // The map is shared with the export and outlives the window, so names from an earlier window
    // are removed first.
    HistoryGroupNames().clear();
    for (const auto& group : clusters.GetGroupList()) {
        auto* cluster = dynamic_cast<TClusterList*>(group.get());
        if (cluster == nullptr) continue;
        const std::wstring name = cluster->GetName() ? *cluster->GetName() : L"";
        HTREEITEM item = Insert(m_groupsItem, name, cluster->GetId(), 0, 0);
        m_portraitsToLoad[item] = {true, cluster->GetId()};
        m_groupItems[cluster->GetId()] = item;
        m_controllerGroups.insert(item);
        // Collected so that OnHistoryGroups can leave out the groups that already have a node.
        m_knownNumbers.insert(static_cast<uint32_t>(cluster->GetGroupNumber()));
        HistoryGroupNames()[cluster->GetGroupNumber()] = name;
    }
    // The request is needed here for its id and owner. Its answer goes to OnHistoryGroupInfo,
    // which does not look at m_serial, so selecting a node meanwhile does not cancel it.
    auto request = NewRequest(kCountRole, 0);
    if (ZqQueryHistoryGroupInfo(_ZqAsyncArgs{m_agent, request->id, 0}, &OnHistoryGroupInfo) != 0)
        ZQLOG_WARNING(L"ZqQueryHistoryGroupInfo was refused");

    m_otherItem = Insert(nullptr, L"其它消息历史", 0, bitmaps[4], bitmaps[4]);
    m_systemItem = Insert(m_otherItem, L"系统消息", 0, bitmaps[5], bitmaps[5]);
    m_addBuddyItem = Insert(m_otherItem, L"添加好友记录", 0, bitmaps[6], bitmaps[6]);
    m_fileItem = Insert(m_otherItem, L"发送文件记录", 0, bitmaps[7], bitmaps[7]);
    m_inviteItem = Insert(m_otherItem, L"邀请好友加入群", 0, bitmaps[8], bitmaps[8]);
}

// Loads the portraits of the direct children of the node being opened. Reading them here keeps
// BuildTree from decoding every portrait before the window shows.
void CMessageHistoryManager::on_tree_expanding(HTREEITEM item) {
    if (tree_view == nullptr || m_portraitsToLoad.empty()) return;
    CPortraitController& portraits = CPortraitController::Instance();
    for (HTREEITEM child = TreeView_GetChild(tree_view, item); child; child = TreeView_GetNextSibling(tree_view, child)) {
        const auto found = m_portraitsToLoad.find(child);
        if (found == m_portraitsToLoad.end()) continue;
        const auto [group, id] = found->second;
        // Erased before loading, so a portrait that fails is not tried again at every expansion.
        // The id and the group flag were copied out above, since found is no longer valid after
        // this.
        m_portraitsToLoad.erase(found);
        CPortraitInfo portrait;
        const bool loaded = group ? portraits.LoadGroupPortraitImage(id, &portrait, false)
                                  : portraits.GetContactPortrait(id, &portrait);
        const int image = loaded ? AddImage(portrait.image) : -1;
        // The node keeps image 0 when it has no portrait of its own.
        if (image < 0) continue;
        TVITEMW tv{};
        tv.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        tv.hItem = child;
        tv.iImage = tv.iSelectedImage = image;
        TreeView_SetItem(tree_view, &tv);
    }
}

// Adds a node for each group that the history knows and the controller did not list. Numbers are
// remembered as they are added, so a number that occurs twice in the answer gets one node.
void CMessageHistoryManager::OnHistoryGroups(int32_t count, const _ZqHistoryGroupInfoArgs* items) {
    for (int32_t i = 0; items && i < count; ++i) {
        if (m_knownNumbers.count(items[i].number)) continue;
        m_knownNumbers.insert(items[i].number);
        const std::wstring name = T(items[i].name);
        HistoryGroupNames()[static_cast<int32_t>(items[i].number)] = name;
        // The item data is a group number here, while nodes of controller groups carry an id.
        // GroupNumberOf tells them apart by looking in m_historyGroups first.
        HTREEITEM item = Insert(m_groupsItem, name, static_cast<LPARAM>(items[i].number), 0, 0);
        m_historyGroups[item] = static_cast<int32_t>(items[i].number);
    }
}

// Registers a request in both places that need it: the shared contexts, where the completion finds
// it, and m_requests, from which the destructor cleans up. It takes the current m_serial, so code
// that begins a new query must raise the serial before calling this.
std::shared_ptr<CMessageHistoryManager::Request> CMessageHistoryManager::NewRequest(int role, int32_t corePage) {
    auto request = std::make_shared<Request>();
    request->owner = this;
    request->serial = m_serial;
    request->role = role;
    request->corePage = corePage;
    request->id = Util::AsyncContexts::Add(request);
    m_requests[request->id] = request;
    return request;
}

// The request object lives on as long as its caller holds a pointer to it, so the On methods may
// forget it first and still read its serial and page.
void CMessageHistoryManager::ForgetRequest(intptr_t id) {
    m_requests.erase(id);
    Util::AsyncContexts::Remove(id);
}

// The core knows groups by number, while the tree stores an id for controller groups. Returns 0
// when the controller no longer holds the group.
int32_t CMessageHistoryManager::GroupNumberOf(HTREEITEM item, LPARAM data) const {
    auto history = m_historyGroups.find(item);
    if (history != m_historyGroups.end()) return history->second;
    TClusterListPtr group = CClusterController::Instance()->FindGroupById(static_cast<int32_t>(data));
    return group ? group->GetGroupNumber() : 0;
}

// The fixed columns keep their widths and the content column takes the rest. For a contact in a
// list 800 wide the fixed ones need 40 + 90 + 130 + 150 = 410, which leaves 390. Without a
// positive width the list is measured. The order of the columns must match the cells that FillPage
// builds.
void CMessageHistoryManager::SetColumns(Category category, int width) {
    if (record_list == nullptr || record_list->list == nullptr) return;
    RECT r{};
    record_list->list->get_rect(r);
    const int w = width > 0 ? width : r.right - r.left;
    std::vector<NamedValue> columns;
    switch (category) {
    case kSelf: columns = {{L"内容", w - 160}, {L"时间", 150}}; break;
    case kContact:
        columns = {{L"类型", 40}, {L"发信人", 90}, {L"收信人", 130}, {L"内容", w - 410}, {L"时间", 150}};
        break;
    case kGroup: columns = {{L"类型", 40}, {L"发信人", 95}, {L"内容", w - 285}, {L"时间", 150}}; break;
    case kSystem: columns = {{L"发信人", 60}, {L"内容", w - 210}, {L"时间", 150}}; break;
    case kAddBuddy:
        columns = {{L"添加人昵称", 80}, {L"被添加人昵称", 95}, {L"对方手机号/Quillo号", 120}, {L"内容", w - 445},
                   {L"时间", 150}};
        break;
    case kFiles:
        columns = {{L"类型", 40}, {L"发信人", 95}, {L"收信人", 135}, {L"内容", w - 420}, {L"时间", 150}};
        break;
    case kInvite:
        columns = {{L"邀请人昵称", 80}, {L"被邀请人昵称", 90}, {L"邀请加入的群号码", 120}, {L"内容", w - 440},
                   {L"时间", 150}};
        break;
    default: break;
    }
    record_list->set_columns(columns);
}

void CMessageHistoryManager::on_tree_sel_changed(HTREEITEM item, LPARAM data) {
    // Set around selections that the context menu makes in code, which must not load anything. It
    // is cleared here and also by the code that set it, because selecting an already selected node
    // reports no change.
    if (m_suppress) {
        m_suppress = false;
        return;
    }
    Category category = kNone;
    int32_t subject = 0;
    if (item == m_selfItem) {
        category = kSelf;
    } else if (m_contactItemSet.count(item)) {
        category = kContact;
        m_itemText = ItemText(item);
        // The subject is kept as a member too, since reloading, searching and deleting work on it
        // later without asking the tree.
        m_contactId = subject = static_cast<int32_t>(data);
    } else if (m_controllerGroups.count(item) || m_historyGroups.count(item)) {
        m_itemText = ItemText(item);
        subject = GroupNumberOf(item, data);
        if (subject == 0) return;  // a group the controller no longer holds
        category = kGroup;
        m_groupNumber = subject;
    } else if (item == m_systemItem) {
        category = kSystem;
    } else if (item == m_addBuddyItem) {
        category = kAddBuddy;
    } else if (item == m_fileItem) {
        category = kFiles;
    } else if (item == m_inviteItem) {
        category = kInvite;
    }
    // Roots and contact groups have no history of their own: the list is emptied and its columns
    // are taken away.
    if (category == kNone) {
        ++m_serial;  // what is on its way belongs to the previous item
        m_total = 0;
        // A placeholder column of zero width stands in while ShowResult empties the list, and is
        // removed right after.
        if (record_list) record_list->set_columns({{L"临时栏,之后被删去", 0}});
        ShowResult();
        if (record_list) record_list->set_columns({});
        return;
    }
    m_category = category;
    SetColumns(category);
    Query(category, subject, nullptr);
}

// Reads the current category again from its count on. The search text is not passed, so a reload
// after a search brings back the full history. Contacts and groups need their subject; the other
// categories pass 0.
void CMessageHistoryManager::on_reload() {
    switch (m_category) {
    case kContact: Query(kContact, m_contactId, nullptr); break;
    case kGroup: Query(kGroup, m_groupNumber, nullptr); break;
    case kNone: break;
    default: Query(static_cast<Category>(m_category), 0, nullptr); break;
    }
}

void CMessageHistoryManager::on_button_search_click() {
    if (m_category == kNone || search_edit == nullptr) return;
    const std::wstring text = search_edit->get_text();
    const int32_t subject = m_category == kContact ? m_contactId : m_category == kGroup ? m_groupNumber : 0;
    // An empty search box is still sent as a search, because Query tests the pointer and not the
    // text.
    Query(static_cast<Category>(m_category), subject, &text);
}

// Starts a new reading of a category. Raising m_serial first makes every earlier answer outdated.
// The subject and the search text are stored because ShowPage must repeat them for each page: page
// numbers are valid only within the same query.
void CMessageHistoryManager::Query(Category category, int32_t subject, const std::wstring* search) {
    ++m_serial;
    m_category = category;
    m_querySubject = subject;
    m_searching = search != nullptr;
    m_searchText = search ? *search : L"";
    m_corePages.clear();
    auto request = NewRequest(kCountRole, 0);
    // Page 0 reads the last page, whose numbers give the row count.
    const int32_t result = StartCategory(category, *request, m_agent, 0, kRows, subject, search);
    if (result != 0) {
        ZQLOG_ERROR(L"History query of category %d was refused: %x", static_cast<int>(category), result);
        // No completion follows a refused call, so the request would otherwise stay registered
        // until the window closes.
        ForgetRequest(request->id);
    }
}

// An outdated answer is still forgotten before it is dropped, so its registration does not linger.
// OnFailed and OnPage keep the same order.
void CMessageHistoryManager::OnCount(const Request& request, int64_t rows) {
    ForgetRequest(request.id);
    if (request.serial != m_serial) return;
    m_total = rows;
    ShowResult();
}

void CMessageHistoryManager::OnFailed(const Request& request, int32_t error) {
    ForgetRequest(request.id);
    if (request.serial != m_serial) return;
    // The list keeps what it showed.
    ZQLOG_WARNING(L"History read of category %d failed: %d", m_category, error);
}

// Sets up the paging for m_total rows and opens the last page, which holds the newest ones. That
// is why the next and last links start disabled, and the first and previous ones are enabled from
// two pages on. With no rows there is still one page, shown empty as 1/1.
void CMessageHistoryManager::ShowResult() {
    page_count = history_paging::PageCount(m_total);
    if (page_combo) {
        page_combo->clear(true);
        for (int i = 1; i <= page_count; ++i) page_combo->add_item(std::to_wstring(i) + L"/" + std::to_wstring(page_count) + L"页");
        page_combo->set_cur_sel(page_count - 1);
    }
    if (count_label) {
        count_label->set_text(std::to_wstring(m_total).c_str(), 1);
        if (count_suffix) {
            RECT label{}, suffix{};
            count_label->get_rect(label);
            count_suffix->get_rect(suffix);
            // The suffix keeps its width and is placed 5 to the right of the count label, whose
            // edge is read after the new number is set.
            count_suffix->move(RECT{label.right + 5, suffix.top, label.right + 5 + (suffix.right - suffix.left),
                                    suffix.bottom});
        }
    }
    if (delete_button) delete_button->enable(m_total >= 1);
    if (next_link) next_link->enable(false);
    if (last_link) last_link->enable(false);
    if (first_link) first_link->enable(page_count > 1);
    if (prev_link) prev_link->enable(page_count > 1);
    if (window) InvalidateRect(window->get_hwnd(), nullptr, FALSE);
    ShowPage(page_count);
}

// Requests the core pages that cover a view page. With 100 rows, page 4 is the range [70, 100),
// which lies on core pages 3 and 4, so two reads are started. The list keeps its old rows until
// both are in.
void CMessageHistoryManager::ShowPage(int32_t page) {
    current_page = page;
    const history_paging::Range range = history_paging::PageRange(m_total, page);
    // No rows means nothing to read: the list and the detail pane are cleared at once.
    if (range.end <= range.begin) {
        m_rows.clear();
        FillPage();
        return;
    }
    // Answers for a page that the user has already left carry the older serial and are dropped in
    // OnPage.
    ++m_serial;
    m_wantedPage = page;
    m_corePages.clear();
    for (int32_t core = history_paging::FirstCorePage(range); core <= history_paging::LastCorePage(range); ++core) {
        auto request = NewRequest(kPageRole, core);
        const int32_t result = StartCategory(m_category, *request, m_agent, core, kRows, m_querySubject,
                                             m_searching ? &m_searchText : nullptr);
        if (result != 0) {
            ZQLOG_ERROR(L"History page %d of category %d was refused: %x", core, m_category, result);
            ForgetRequest(request->id);
            ++m_serial;  // the other half of the page is no use alone
            return;
        }
    }
}

// Collects the core pages of the wanted view page and builds m_rows once the last of them is in.
// The answers may come in any order, since the rows are joined by page number and not by arrival.
void CMessageHistoryManager::OnPage(const Request& request, int32_t corePage, std::vector<HistoryRow> rows) {
    ForgetRequest(request.id);
    if (request.serial != m_serial) return;
    // Filed under the page that was asked for, because the loops below look the pages up by the
    // numbers that ShowPage requested.
    m_corePages[request.corePage] = std::move(rows);
    (void)corePage;
    const history_paging::Range range = history_paging::PageRange(m_total, m_wantedPage);
    const int32_t first = history_paging::FirstCorePage(range), last = history_paging::LastCorePage(range);
    for (int32_t core = first; core <= last; ++core)
        if (!m_corePages.count(core)) return;
    m_rows.clear();
    for (int32_t core = first; core <= last; ++core) {
        const int64_t base = static_cast<int64_t>(core - 1) * kRows;
        const auto& pageRows = m_corePages[core];
        for (size_t i = 0; i < pageRows.size(); ++i) {
            const int64_t at = base + static_cast<int64_t>(i);
            // Here at is the row's place in the whole history. For [70, 100), core page 3 starts
            // at 60 and gives its rows 10 to 29, and core page 4 starts at 90 and gives its ten.
            // Rows marked -1 are left out only now, after their place has been counted.
            if (at >= range.begin && at < range.end && pageRows[i].kind != -1) m_rows.push_back(pageRows[i]);
        }
    }
    m_corePages.clear();
    FillPage();
}

// Draws m_rows without reading from the core, which lets on_list_resize use it as well. One list
// row is inserted for each entry and in the same order, because on_list_select and on_list_rclick
// use the list's row number as an index into m_rows.
void CMessageHistoryManager::FillPage() {
    if (record_list == nullptr || record_list->list == nullptr) return;
    ns_quillo_ui::ilist* list = record_list->list->get_list();
    list->remove_all_rows();
    auto icon = [&](int32_t kind) {
        auto found = m_typeIcons.find(kind);
        return found == m_typeIcons.end() ? 0 : found->second;
    };
    for (const HistoryRow& row : m_rows) {
        const std::wstring when = row.date + L" " + row.time;
        std::vector<NamedValue> cells;
        switch (m_category) {
        case kSelf: cells = {{row.text, m_smsIcon}, {when, -1}}; break;
        case kContact:
        case kFiles:
            cells = {{L"", icon(row.kind)}, {row.sender, -1}, {row.receivers, -1}, {row.text, -1}, {when, -1}};
            break;
        case kGroup: cells = {{L"", icon(row.kind)}, {row.sender, -1}, {row.text, -1}, {when, -1}}; break;
        case kSystem: cells = {{L"系统", m_systemIcon}, {row.text, -1}, {when, -1}}; break;
        case kAddBuddy: cells = {{row.sender, -1}, {row.receivers, -1}, {row.number, -1}, {row.text, -1}, {when, -1}}; break;
        case kInvite:
            cells = {{row.sender, -1}, {row.receivers, -1}, {row.groupNumber, -1}, {row.text, -1}, {when, -1}};
            break;
        default: break;
        }
        record_list->insert_row(cells, -1, 0);
    }
    if (preview_title) preview_title->set_text(L"", 1);
    // Cleared before a row is chosen, so that an empty page does not keep showing the last message
    // of the page before.
    if (display_edit.IsWindow()) display_edit.SetWindowText(L"");
    if (!m_rows.empty()) {
        // The page's last row is shown without the empty sender and receiver parts; its selection here is not the
        // user's choice, which shows all four parts.
        ShowDetail(m_rows.back(), false);
        list->ensure_visible(static_cast<int>(m_rows.size()) - 1);
        // Keeps on_list_select from answering this selection and replacing the header just written
        // by ShowDetail.
        m_filling = true;
        list->select(static_cast<int>(m_rows.size()) - 1);
        m_filling = false;
    }
    record_list->list->redraw();
}

void CMessageHistoryManager::ShowDetail(const HistoryRow& row, bool allParts) {
    std::wstring header = L"日期: " + row.date + L"  时间: " + row.time;
    if (allParts || !row.sender.empty()) header += L"  发信人: " + row.sender;
    if (allParts || !row.receivers.empty()) header += L"  收信人: " + row.receivers;
    if (preview_title) preview_title->set_text(header.c_str(), 1);
    if (display_edit.IsWindow()) {
        display_edit.SetWindowText(L"");
        // The extra part is filled for system messages alone and is empty for the other
        // categories.
        display_edit.InsertHtmlWithEmoticons(row.text + row.extra);
    }
}

// The four page handlers let the base class move current_page first and then read the page it
// arrived at.
void CMessageHistoryManager::on_first_page() {
    history_manager_page::on_first_page();
    ShowPage(current_page);
}

void CMessageHistoryManager::on_last_page() {
    history_manager_page::on_last_page();
    ShowPage(current_page);
}

void CMessageHistoryManager::on_prev_page() {
    // Without this test a click on the first page would read it again or go below 1; on_next_page
    // has the same test at the other end.
    if (current_page <= 1) return;
    history_manager_page::on_prev_page();
    ShowPage(current_page);
}

void CMessageHistoryManager::on_next_page() {
    if (current_page >= page_count) return;
    history_manager_page::on_next_page();
    ShowPage(current_page);
}

void CMessageHistoryManager::on_page_selected() {
    history_manager_page::on_page_selected();
    // A selection that does not give a valid page is ignored, and the list keeps its rows.
    if (current_page >= 1 && current_page <= page_count) ShowPage(current_page);
}

void CMessageHistoryManager::on_list_select(WPARAM row, LPARAM) {
    if (m_filling) return;
    const int index = static_cast<int>(row);
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return;
    ShowDetail(m_rows[index], true);
}

// Sets the columns for the new width and draws the rows again from memory. FillPage then selects
// the last row, so a row the user had chosen loses its selection.
void CMessageHistoryManager::on_list_resize(int width) {
    // The content column takes what the fixed columns leave.
    if (m_category == kNone || width <= 0) return;
    SetColumns(static_cast<Category>(m_category), width);
    FillPage();
}

bool CMessageHistoryManager::Ask(const std::wstring& text) {
    int answer = 0;
    // When the box could not be run at all, the answer counts as a refusal, so nothing is deleted
    // unasked.
    if (!run_modal([&] {
            answer = Util::CZqMsgBoxController::Instance().ShowMsgBox(window->get_hwnd(), text, kCaption, MB_OKCANCEL);
        }))
        return false;
    return answer == IDOK;
}

void CMessageHistoryManager::ShowBox(const std::wstring& text, bool warning) {
    // The box is shown without an owner when the window is already gone.
    HWND owner = window ? window->get_hwnd() : nullptr;
    run_modal([&] {
        if (warning) ShowWarningMsgBox(owner, text, kCaption);
        else ShowStyledMessageBox(owner, text, kCaption, 0x40);
    });
}

// Deletes the whole history of the current category. The switch prepares the question, the closing
// message and the core calls, and the common part below asks, runs the calls and reports.
// Cancelling changes nothing.
void CMessageHistoryManager::on_delete() {
    if (m_category == kNone) return;
    const std::wstring quoted = L"\"" + m_itemText + L"\"";
    std::wstring question, done;
    // Each call holds its agent and subject by value, so it deletes what the question named even
    // if another node is selected while the box is open.
    std::vector<std::function<int32_t()>> calls;
    const int32_t agent = m_agent;
    switch (m_category) {
    case kSelf:
        question = L"您是否要删除给自己发送的短信历史?";
        done = L"已经成功删除所有给自己发送的短信历史。";
        calls = {[agent] { return ZqDeleteSelfSmsHistoryMessage(agent); }};
        break;
    case kContact: {
        question = L"您是否要删除" + quoted + L"的所有聊天历史?";
        done = L"已经成功删除" + quoted + L"的所有聊天历史。";
        const zq_contact_t contact = m_contactId;
        calls = {[agent, contact] { return ZqDeleteContactsHistoryMessage(agent, 1, &contact); }};
        break;
    }
    case kGroup: {
        question = L"您是否要删除" + quoted + L"的所有聊天历史?";
        done = L"已经成功删除群" + quoted + L"的所有聊天历史。";
        const int32_t group = m_groupNumber;
        calls = {[agent, group] { return ZqDeleteGroupHistoryMessage(agent, group); }};
        break;
    }
    case kSystem:
        question = L"您是否要删除所有系统消息?";
        done = L"已经成功删除所有系统消息。";
        calls = {[agent] { return ZqClearHistoryMessage(agent, 0x10000); }};
        break;
    case kAddBuddy:
        question = L"您是否要删除所有添加好友邀请记录?";
        done = L"已经成功删除所有添加好友邀请记录。";
        // These records are stored under two kinds, and both must be cleared to empty the
        // category. File messages below are split in the same way.
        calls = {[agent] { return ZqClearHistoryMessage(agent, 0x100); },
                 [agent] { return ZqClearHistoryMessage(agent, 0x200); }};
        break;
    case kFiles:
        question = L"您是否要删除所有文件消息?";
        done = L"已经成功删除所有文件消息。";
        calls = {[agent] { return ZqClearHistoryMessage(agent, 0x10); },
                 [agent] { return ZqClearHistoryMessage(agent, 0x20); }};
        break;
    case kInvite:
        question = L"您是否要删除所有邀请好友加入群记录?";
        done = L"已经成功删除所有邀请好友加入群记录。";
        calls = {[agent] { return ZqClearHistoryMessage(agent, 0x8000); }};
        break;
    default: return;
    }
    const int32_t category = m_category;
    // The box runs a message loop in which the user can change the category; the deletion is then
    // given up.
    if (!Ask(question) || m_category != category) return;
    int32_t failure = 0;
    // Stops at the first failure and keeps its code for the message. With two calls, the first may
    // have deleted its part already.
    for (const auto& call : calls)
        if ((failure = call()) != 0) break;
    if (failure == 0) ShowBox(done, false);
    else ShowBox(L"删除历史记录失败，错误码：" + std::to_wstring(failure), true);
    // Reloaded after a failure too, since part of the rows may be gone. CurrentManager is compared
    // first because the window may have closed while the box was open, and the member may only be
    // read if this manager is still there.
    if (CurrentManager() == this && window) on_reload();
}

void CMessageHistoryManager::on_list_rclick(WPARAM row, LPARAM) {
    const int index = static_cast<int>(row);
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return;
    // The row is remembered for OnHistoryMenuCommand, since the command carries no row of its own.
    m_rclickRow = index;
    CMenuManager& menus = CMenuManager::Instance();
    m_menuKey = menus.LoadMenu(Util::GetMenuFolder(), L"HistoryManagerListMenu.xml");
    // The menu manager keeps the handler, so it holds a weak token and does nothing once the
    // window's manager is destroyed.
    menus.SetHandler(m_menuKey, [token = std::weak_ptr<Token>(m_token)](const std::wstring& command) {
        if (auto alive = token.lock()) alive->self->OnHistoryMenuCommand(command);
    });
    POINT at{};
    GetCursorPos(&at);
    run_modal([&] { menus.TrackMenuEx(m_menuKey, TPM_LEFTALIGN, window->get_hwnd(), at.x, at.y); });
}

// Prepares the context menu of the node under the mouse, then asks the core whether the node has
// history; OnMenuCheck opens the menu when the answer comes. What can be greyed without the core
// is greyed here.
void CMessageHistoryManager::on_tree_rclick(WPARAM, tagNMHDR*, bool& handled) {
    handled = true;
    POINT at{};
    GetCursorPos(&at);
    TVHITTESTINFO hit{};
    hit.pt = at;
    ScreenToClient(tree_view, &hit.pt);
    HTREEITEM item = TreeView_HitTest(tree_view, &hit);
    if (item == nullptr) return;
    struct Entry {
        const wchar_t* text;
        const wchar_t* id;
    };
    std::vector<Entry> entries;
    std::vector<const wchar_t*> greyed;
    Category check = kNone;
    int32_t subject = 0;
    if (m_contactItemSet.count(item)) {
        // The entry with null pointers becomes a separator: the loop below gives it kind 0 and no
        // text or id.
        entries = {{L"删除记录", L"ID_DELETE_CONTACT_MSG"}, {nullptr, nullptr}, {L"发送即时消息", L"ID_SEND_MSG"}};
        if (m_noMessage.count(item)) greyed.push_back(L"ID_SEND_MSG");
        check = kContact;
        subject = static_cast<int32_t>(ItemData(item));
    } else if (m_controllerGroups.count(item) || m_historyGroups.count(item)) {
        entries = {{L"删除记录", L"ID_DELETE_CLUSTER_MSG"}, {nullptr, nullptr}, {L"发送群消息", L"ID_SEND_CLUSTER_MSG"}};
        // A group known only from history has no controller entry to open a chat with.
        if (m_historyGroups.count(item)) greyed = {L"ID_SEND_CLUSTER_MSG", L"ID_REFRESH"};
        check = kGroup;
        subject = GroupNumberOf(item, ItemData(item));
    } else if (item == m_selfItem) {
        entries = {{L"删除记录", L"ID_DELETE_SELF_SMS"}, {nullptr, nullptr}, {L"给自己发送短信", L"ID_SEND_OWN_SMS"}};
        check = kSelf;
    } else if (item == m_systemItem) {
        entries = {{L"删除记录", L"ID_DELETE_SYSTEM_MSG"}};
        check = kSystem;
    } else if (item == m_addBuddyItem) {
        entries = {{L"删除记录", L"ID_DELETE_ADD_BUDDY_MSG"}};
        check = kAddBuddy;
    } else if (item == m_fileItem) {
        entries = {{L"删除记录", L"ID_DELETE_FILE_MSG"}};
        check = kFiles;
    } else if (item == m_inviteItem) {
        entries = {{L"删除记录", L"ID_DELETE_INVITE_FRIEND_MSG"}};
        check = kInvite;
    } else {
        return;  // the roots and the contact groups have no menu
    }
    m_rclickItem = item;
    CMenuManager& menus = CMenuManager::Instance();
    m_menuKey = menus.LoadMenu(Util::GetMenuFolder(), L"HistoryManagerTreeMenu.xml");
    menus.SetHandler(m_menuKey, [token = std::weak_ptr<Token>(m_token)](const std::wstring& command) {
        if (auto alive = token.lock()) alive->self->OnHistoryMenuCommand(command);
    });
    for (const Entry& entry : entries) {
        auto* info = new MenuItemInfo;
        info->kind = entry.text ? 1 : 0;
        if (entry.text) info->text = entry.text;
        if (entry.id) info->id = entry.id;
        info->commandId = menus.NewCommandId();
        menus.AppendItem(L"HistoryManagerTreeMenu", info);
    }
    // Done after the entries are appended, since an entry must be in the menu before it can be
    // disabled.
    for (const wchar_t* id : greyed) menus.EnableItem(id, false);
    // The clicked node is highlighted while the menu is open, but the list stays on the old one.
    // The earlier selection is kept so that the command handler can return to it.
    m_beforeMenu = TreeView_GetSelection(tree_view);
    m_suppress = true;
    TreeView_SelectItem(tree_view, item);
    m_suppress = false;
    // The menu opens once the core says whether the item has history: its delete entry is greyed without.
    auto request = NewRequest(kMenuCheckRole, 0);
    // One row is enough to know whether there is anything to delete, so a page of size 1 is read.
    if (StartCategory(check, *request, m_agent, 1, 1, subject, nullptr) != 0) {
        ForgetRequest(request->id);
        // When the core refuses the check the menu opens all the same, with the delete entry left
        // enabled.
        OnMenuCheck(*request, 1, true);
    }
}

// Opens the tree menu that on_tree_rclick prepared. The serial is not compared here, so a page
// read started meanwhile does not keep the menu from opening.
void CMessageHistoryManager::OnMenuCheck(const Request& request, int64_t rows, bool failed) {
    ForgetRequest(request.id);
    if (window == nullptr || m_menuKey.empty()) return;
    CMenuManager& menus = CMenuManager::Instance();
    if (!failed && rows == 0) {
        // All the delete ids are tried, and those that the loaded menu does not have give a
        // command id of 0 and are passed over.
        for (const wchar_t* id : {L"ID_DELETE_CONTACT_MSG", L"ID_DELETE_CLUSTER_MSG", L"ID_DELETE_SELF_SMS",
                                  L"ID_DELETE_SYSTEM_MSG", L"ID_DELETE_ADD_BUDDY_MSG", L"ID_DELETE_FILE_MSG",
                                  L"ID_DELETE_INVITE_FRIEND_MSG"})
            if (menus.GetCommandId(id) != 0) menus.EnableItem(id, false);
    }
    POINT at{};
    // Read again because the answer took some time; the menu opens where the mouse is now.
    GetCursorPos(&at);
    // Copied because another right click can replace m_menuKey while this menu is open.
    const std::wstring key = m_menuKey;
    run_modal([&] { menus.TrackMenuEx(key, TPM_LEFTALIGN, window->get_hwnd(), at.x, at.y); });
}

// Common end of the deletions from the tree menu. Success empties the list without asking the core
// again; a failure shows its code and leaves the list as it is.
void CMessageHistoryManager::AfterDeletion(int32_t failure) {
    if (failure != 0) {
        ShowBox(L"删除历史记录失败，错误码：" + std::to_wstring(failure), true);
        return;
    }
    m_rows.clear();
    m_total = 0;
    ShowResult();
}

// Carries out the commands of both context menus. Deleting a single message works on m_rclickRow,
// the other commands on m_rclickItem, which on_tree_rclick set. The deletions ask first, and a
// refused question leaves the history untouched.
void CMessageHistoryManager::OnHistoryMenuCommand(const std::wstring& command) {
    if (command == L"ID_DELETE_MSG") {
        if (m_rclickRow < 0 || m_rclickRow >= static_cast<int>(m_rows.size())) return;
        // The id is copied before the question, since the rows can be replaced while the box is
        // open and the index would then point to another message.
        const std::wstring id = m_rows[m_rclickRow].id;
        if (!Ask(L"您是否要删除这条记录?")) return;
        const int32_t result = ZqDeleteHistoryMessage(m_agent, id.c_str());
        if (result == 0) on_reload();
        else ShowBox(L"删除历史记录失败，错误码：" + std::to_wstring(result), true);
        return;
    }
    if (command == L"ID_OPEN" || command == L"ID_REFRESH") {
        // The right click already selected the node with m_suppress set, so nothing was loaded.
        // Selecting it a second time would not count as a change unless the selection is cleared
        // first.
        TreeView_SelectItem(tree_view, nullptr);
        TreeView_SelectItem(tree_view, m_rclickItem);
        return;
    }
    // Every other command leaves the list on what it showed.
    m_suppress = true;
    TreeView_SelectItem(tree_view, m_beforeMenu);
    m_suppress = false;
    const LPARAM data = ItemData(m_rclickItem);
    const std::wstring quoted = L"\"" + ItemText(m_rclickItem) + L"\"";
    // Clears the given kinds one after the other, stops at the first failure, and shows the
    // success message only when all of them went through.
    auto clear = [&](const std::wstring& question, std::vector<int32_t> kinds, const std::wstring& done) {
        if (!Ask(question)) return;
        int32_t failure = 0;
        for (int32_t kind : kinds)
            if ((failure = ZqClearHistoryMessage(m_agent, kind)) != 0) break;
        AfterDeletion(failure);
        if (failure == 0) ShowBox(done, false);
    };
    if (command == L"ID_SEND_MSG") {
        UiModules::Conversations().OpenChatDialog(static_cast<int32_t>(data), false, false, false, L"");
    } else if (command == L"ID_SEND_CLUSTER_MSG") {
        // The item data is a group id here: for groups known from history, where it would be a
        // number, this entry is greyed.
        UiModules::Groups().OpenGroupChat(static_cast<int32_t>(data));
    } else if (command == L"ID_SEND_OWN_SMS") {
        UiModules::SmsHistory().SendSmsToSelf();
    } else if (command == L"ID_DELETE_SELF_SMS") {
        if (!Ask(L"您是否要删除所有给自己发送短信记录?")) return;
        const int32_t failure = ZqDeleteSelfSmsHistoryMessage(m_agent);
        AfterDeletion(failure);
        if (failure == 0) ShowBox(L"已经成功删除所有给自己发送短信记录。", false);
    } else if (command == L"ID_DELETE_CONTACT_MSG") {
        if (!Ask(L"您是否要删除" + quoted + L"的所有聊天历史?")) return;
        const zq_contact_t contact = static_cast<int32_t>(data);
        const int32_t failure = ZqDeleteContactsHistoryMessage(m_agent, 1, &contact);
        AfterDeletion(failure);
        if (failure == 0) ShowBox(L"已经成功删除" + quoted + L"的所有聊天历史。", false);
    } else if (command == L"ID_DELETE_CLUSTER_MSG") {
        if (!Ask(L"您是否要删除" + quoted + L"的所有聊天历史?")) return;
        // The core deletes by group number, so the id stored for a controller group is translated
        // first.
        const int32_t failure = ZqDeleteGroupHistoryMessage(m_agent, GroupNumberOf(m_rclickItem, data));
        AfterDeletion(failure);
        if (failure == 0) ShowBox(L"您已经删除群" + quoted + L"的所有聊天历史。", false);
    } else if (command == L"ID_DELETE_SYSTEM_MSG") {
        clear(L"您是否要删除所有系统消息?", {0x10000}, L"已经成功删除所有系统消息。");
    } else if (command == L"ID_DELETE_ADD_BUDDY_MSG") {
        clear(L"您是否要删除所有添加好友记录?", {0x100, 0x200}, L"已经成功删除所有添加好友邀请记录。");
    } else if (command == L"ID_DELETE_FILE_MSG") {
        clear(L"您是否要删除所有文件消息?", {0x10, 0x20}, L"已经成功删除所有文件消息。");
    } else if (command == L"ID_DELETE_INVITE_FRIEND_MSG") {
        clear(L"您是否要删除所有邀请好友加入群记录?", {0x8000}, L"已经成功删除所有邀请好友加入群记录。");
    }
}

// Lists for the wizard what can be exported. It applies the tree's rules for hidden contacts and
// for names and also puts the strangers last, but a contact is listed under each of its groups.
history_export_source CMessageHistoryManager::ExportSource() const {
    history_export_source source;
    CContactController& contacts = CContactController::Instance();
    std::vector<history_export_source::contact_group> strangers;
    for (const auto& group : contacts.GetGroupList()) {
        history_export_source::contact_group entry;
        entry.id = group->GetId();
        entry.name = group->GetName() ? *group->GetName() : L"";
        for (const auto& member : *group->GetMembers()) {
            if (contacts.IsContactState5Or499(member->GetId())) continue;
            std::wstring label = member->GetLocalName();
            for (const std::wstring& next : {member->GetNickname(), member->GetServiceNo(), member->GetMobileNo()})
                if (label.empty()) label = next;
            entry.contacts.push_back({member->GetId(), label});
        }
        (entry.id == kStrangers ? strangers : source.contact_groups).push_back(std::move(entry));
    }
    for (auto& group : strangers) source.contact_groups.push_back(std::move(group));
    // The shared name map is used rather than the controller's list, so groups known only from
    // history are offered as well, once the core has reported them.
    for (const auto& [number, name] : HistoryGroupNames()) source.groups.emplace_back(number, name);
    return source;
}

// Makes the dated folder, creates the run and starts it. The run reports through a callback and
// does not need the wizard to stay open. The local time is taken once and names the folder.
void CMessageHistoryManager::StartExport(const history_export_request& request) {
    ExportSelection selection = request.selection;
    if (request.all) {
        // For a full export the request's own selection is set aside, and a default one is filled
        // with every contact and every named group.
        selection = ExportSelection{};
        for (const auto& group : ExportSource().contact_groups)
            for (const auto& contact : group.contacts) selection.contacts.push_back(contact.id);
        for (const auto& [number, name] : HistoryGroupNames()) selection.groups.push_back(number);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::wstring folder = ExportMessageHistory::MakeExportFolder(
        request.folder, local, request.xml, Util::ResolveInstallPath(L"Theme/config/history_manager/MessageLog.xsl"));
    std::weak_ptr<Token> token = m_token;
    // Reports go to the wizard's status line while it is open. After that only failures are shown,
    // in a box, and progress and success pass silently. Once the manager is gone nothing is
    // reported.
    auto report = [token](const std::wstring& text, bool failed) {
        auto alive = token.lock();
        if (!alive) return;
        auto* wizard = dynamic_cast<history_export_page*>(alive->self->export_page);
        if (wizard && wizard->is_open()) wizard->set_status(text);
        else if (failed) alive->self->ShowBox(text, true);
    };
    if (folder.empty()) {
        report(L"导出失败：无法创建文件夹 " + request.folder, true);
        return;
    }
    auto run = std::make_shared<CExportRun>(m_agent, folder, request.xml);
    // Set before Start, so that a file that ends while Start is still running is reported too. The
    // callback holds the weak token inside report and so does not keep the manager alive.
    run->onChange = [report](const CExportRun& r) {
        if (!r.finished()) {
            // Failed files count as done: 3 written and 1 failed out of 10 show 4/10.
            report(L"正在导出历史记录：已完成 " + std::to_wstring(r.written() + r.failures().size()) + L"/" +
                       std::to_wstring(r.files()) + L" 个文件。",
                   false);
            return;
        }
        const auto failures = r.failures();
        // The final report comes when every file has ended. A run with failures names them and
        // still tells how many files were saved and where.
        if (failures.empty()) {
            report(L"导出完成：" + std::to_wstring(r.written()) + L" 个文件已保存到 " + r.folder(), false);
            return;
        }
        std::wstring names;
        for (const auto& name : failures) names += (names.empty() ? L"" : L"、") + name;
        report(L"导出未全部完成：" + std::to_wstring(failures.size()) + L" 个文件失败（" + names + L"），其余 " +
                   std::to_wstring(r.written()) + L" 个已保存到 " + r.folder(),
               true);
    };
    ExportMessageHistory::Start(run, selection);
    // A run without files has nothing that could end, so onChange would not run and the wizard
    // would stay without a message.
    if (run->files() == 0) report(L"没有选择要导出的记录。", false);
}

// Opens the export wizard as a modal page. The page of the previous export is deleted here, at the
// next opening, and not when it closes.
void CMessageHistoryManager::on_export() {
    delete export_page;
    export_page = nullptr;
    auto* wizard = new history_export_page(ExportSource(), [token = std::weak_ptr<Token>(m_token)](
                                                               const history_export_request& request) {
        if (auto alive = token.lock()) alive->self->StartExport(request);
    });
    // Stored before the page runs, because StartExport is called from inside it and its reports
    // look for the page through export_page.
    export_page = wizard;
    run_modal([&] {
        wizard->run(window->get_hwnd(), theme_path, theme_path + L"config/history_manager/history_export.xml");
    });
}
