/*
 * Turns the numbers typed in the add-contact window into lookups, and its OK button into an add
 * request. Show, SetMode and the text events lead to update_info, which either clears the page
 * through Reset or starts a lookup answered in the static OnContactInfo. m_lookupSerial links the
 * two ends: a lookup, Reset and Forget each raise it, so an answer counts only while its context
 * still equals it. onOK reads the page afresh, sends the request and closes the window; fedback
 * reports the outcome without needing the page. Close and OnPageGone both clear the state through
 * Forget.
 */
#include "QuilloPAx/biz/Add/AddFriendDlg.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/Add/AddGroupDlg.h"
#include "QuilloPAx/biz/Add/InviteFriendDlg.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "QuilloPAx/biz/BuddyManage/ContactTreeEvent.h"
#include "QuilloPAx/biz/BuddyManage/PersonController.h"

#include <zqlib/ZqConfig.h>
#include <zqlib/ZqLogon.h>

#include <algorithm>
#include <cwctype>

namespace {

constexpr UINT kDefaultPortrait = 17005;
constexpr UINT kMobilePortrait = 17035;
constexpr int32_t kNoSuchUser = 30032404;
constexpr size_t kMobileLength = 11;
constexpr size_t kDuplicateLine = 35;
const wchar_t kMobileUserNotice[] = L"该用户未开通Quillo，将添加为手机好友。";
const wchar_t kNoSuchNumberNotice[] = L"你所输入的Quillo号不存在！";

// True for an empty text as well, so callers have to check the length or emptiness themselves.
bool AllDigits(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Null when there is no image store, so callers must be ready to pass on an empty picture.
std::shared_ptr<CImage> StoreImage(UINT id) { return GetImages() ? GetImages()->GetImage(id) : nullptr; }

// 1 when the core knows the number as an operator's mobile number; the call's own result in callResult.
uint8_t OperatorNumber(const std::wstring& number, int32_t* callResult) {
    // Starts at 0 so that a call which fails without writing it reads as "not an operator's
    // number".
    uint8_t result = 0;
    *callResult = ZqIsKrvnMobileNo(number.c_str(), &result);
    return result;
}

}  // namespace

CAddFriendDlg& CAddFriendDlg::Instance() {
    static CAddFriendDlg dialog;
    return dialog;
}

// Null when the page is closed or its handle no longer names a window; a box shown then simply has
// no owner.
HWND CAddFriendDlg::GetParentWindow() const {
    const HWND window = m_page ? m_page->get_hwnd() : nullptr;
    return window && IsWindow(window) ? window : nullptr;
}

void CAddFriendDlg::Box(const std::wstring& text, const std::wstring& caption) const {
    ShowInfoMessageBox(GetParentWindow(), text, caption);
}

// A page that can't be built leaves m_page null, so IsOpen stays false and the next Show tries
// again. A service number wins when both numbers are given; with neither, the window starts in
// mobile mode.
void CAddFriendDlg::Show(int32_t groupId, const std::wstring& serviceNumber, const std::wstring& mobileNumber) {
    // Taken before the page is made, because afterwards m_page no longer tells a new window from
    // one that was already open.
    const bool reused = m_page != nullptr;
    if (!m_page) {
        m_page = ContactPages::Make<IAddFriendPage>();
        if (!m_page) return;
        if (!m_page->create(Util::GetInstallPath() + L"\\theme\\",
                            Util::GetInstallPath() + L"\\theme\\config\\addfriend.xml")) {
            m_page.reset();
            return;
        }
        m_agent = Util::CoreCurrentAgent();
        m_groupAdded = MsgMgr::Connect(
            CONTACT_GROUP_ADDED_MSG,
            [this](unsigned long, boost::any value) {
                // The pointer form of any_cast yields null for a value of another type, so such a
                // notification is ignored instead of throwing.
                if (const auto* name = boost::any_cast<std::wstring>(&value)) OnGroupAdded(*name);
            },
            -1);
        FillGroups(groupId, std::wstring());
    }
    m_page->select_mode(1);
    m_page->set_my_name(OwnNameForRequests(m_agent));
    m_kind = kMobile;
    if (!serviceNumber.empty()) {
        m_page->set_service_number(serviceNumber);
        m_page->select_mode(2);
        m_kind = kServiceNumber;
    } else if (!mobileNumber.empty()) {
        m_page->set_mobile_number(mobileNumber);
        m_page->select_mode(1);
    }
    m_page->show_mobile_link(m_kind == kMobile);
    // Both copies are set equal before the direct update_info call, so a later text event with the
    // same text stops in OnNumberEdited and starts no second lookup.
    m_enteredNumber = m_page->number_text();
    m_previousNumber = m_enteredNumber;
    update_info();
    m_page->show_for_mode();
    if (reused) m_page->bring_to_top();
}

// names and m_groupIds run in parallel: the index chosen in the page's list is also the index into
// m_groupIds. Without a selection the id becomes 0, which is also what onOK sends in that case.
void CAddFriendDlg::FillGroups(int32_t groupId, const std::wstring& groupName) {
    std::vector<std::wstring> names;
    m_selectedGroupIndex = ContactPages::GroupChoices(groupId, groupName, names, m_groupIds);
    m_selectedGroupId = m_selectedGroupIndex >= 0 ? m_groupIds[static_cast<size_t>(m_selectedGroupIndex)] : 0;
    if (m_page) m_page->set_groups(names, m_selectedGroupIndex);
}

// Rebuilds the whole list around the new group's name, as the notification carries no id.
void CAddFriendDlg::OnGroupAdded(const std::wstring& name) {
    if (m_page) FillGroups(kNoParentGroupId, name);
}

// Looks the number up again even when its text is unchanged, since the same digits mean something
// else in the other mode. A choice other than 1 or 2 keeps the current kind.
void CAddFriendDlg::SetMode(int choice) {
    if (!m_page) return;
    if (choice == 1) m_kind = kMobile;
    if (choice == 2) m_kind = kServiceNumber;
    m_enteredNumber = m_page->number_text();
    m_previousNumber = m_enteredNumber;
    update_info();
}

void CAddFriendDlg::OnMobileTextChanged() {
    if (m_page) OnNumberEdited(m_page->mobile_number());
}

void CAddFriendDlg::OnServiceNumberTextChanged() {
    if (m_page) OnNumberEdited(m_page->service_number());
}

// Text events that repeat the last text end here; without this check each would raise the serial
// and discard the answer still awaited.
void CAddFriendDlg::OnNumberEdited(const std::wstring& text) {
    m_enteredNumber = text;
    if (text == m_previousNumber) return;
    m_previousNumber = text;
    update_info();
}

// Looks a number up only once it is complete: 11 digits that the core accepts as an operator's
// number in mobile mode, or 8 or 9 digits in service mode. A service number thus triggers a lookup
// at its 8th digit and another at the 9th, while a 10th digit leads to Reset.
void CAddFriendDlg::update_info() {
    if (!m_page) return;
    const std::wstring& number = m_enteredNumber;
    // A number with other characters (pasted) is treated as one of the wrong length.
    bool lookUp = AllDigits(number);
    if (lookUp && m_kind == kMobile && number.size() == kMobileLength) {
        int32_t callResult = 0;
        const uint8_t isOperator = OperatorNumber(number, &callResult);
        if (callResult != 0) ZQLOG_MESSAGE(L"ZqIsKrvnMobileNo: %d", callResult);
        lookUp = isOperator == 1;
    } else if (lookUp && m_kind == kServiceNumber && (number.size() == 8 || number.size() == 9)) {
        lookUp = true;
    } else {
        lookUp = false;
    }
    if (!lookUp) {
        Reset();
        return;
    }
    m_lookupShown = true;
    m_foundContactId = ZqFindOrCreateContact(m_agent, m_kind, number.c_str());
    // Raised even if no contact was found, so that answers to earlier lookups are dropped in
    // either case.
    ++m_lookupSerial;
    if (m_foundContactId != 0) {
        FillNames(m_foundContactId);
        set_portrait(m_foundContactId);
        m_lookupKind = m_kind;
        // The serial travels as the context. If this request carries 5 and the user then types
        // another digit, the serial moves to 6 and the answer with 5 is ignored.
        if (ZqGetContactInfo(_ZqAsyncArgs{m_agent, m_lookupSerial, 0}, m_foundContactId,
                             &CAddFriendDlg::OnContactInfo) != 0)
            Box(L"获取好友数据失败");
    }
    m_page->show_notice_line(false);
}

void CAddFriendDlg::Reset() {
    // Whatever a lookup still has on its way no longer concerns the page.
    ++m_lookupSerial;
    m_portrait.disconnect();
    // The page is cleared once per lookup; further keystrokes in an incomplete number end here.
    // The serial and the portrait connection are dealt with above, before this return.
    if (!m_lookupShown) return;
    m_lookupShown = false;
    m_page->show_contact_controls(false);
    m_page->set_local_name(std::wstring());
}

// Puts the contact's nickname in the local name field, or empties the field when there is no
// contact or no record. A basicServiceStatus other than 1 brings the mobile-contact notice and an
// empty name instead. The queried record has to be freed here on each path that got one.
void CAddFriendDlg::FillNames(int32_t contactId) {
    _ZqContactCatalog* record = contactId != 0 ? ZqQueryContactCatalog(m_agent, contactId) : nullptr;
    if (!record) {
        m_page->set_local_name(std::wstring());
        return;
    }
    m_page->set_local_name(record->nickname ? record->nickname : L"");
    if (record->basicServiceStatus != 1) {
        m_page->show_notice(kMobileUserNotice);
        m_page->set_local_name(std::wstring());
    }
    ZqFreeContactCatalog(record);
}

// Shows the best picture at hand and stays connected for later ones through m_portrait. The
// controller's image comes first, then the default one; a contact whose basicServiceStatus is not
// 1 gets the mobile picture in place of either, but only if the portrait information was usable.
void CAddFriendDlg::set_portrait(int32_t contactId) {
    if (contactId == 0) {
        m_page->show_portrait(nullptr);
        return;
    }
    CPortraitInfo info;
    const bool usable = CPortraitController::Instance().ConnectContactPortrait(
        contactId, &info, [this](int id, const CPortraitInfo* changed) { OnPortraitChanged(id, changed); },
        m_portrait);
    std::shared_ptr<CImage> image = usable && info.image ? info.image : StoreImage(kDefaultPortrait);
    if (usable) {
        if (_ZqContactCatalog* record = ZqQueryContactCatalog(m_agent, contactId)) {
            if (record->basicServiceStatus != 1) image = StoreImage(kMobilePortrait);
            ZqFreeContactCatalog(record);
        }
    }
    m_page->show_portrait(image);
}

// Changes for a contact other than the one last looked up are ignored, as are unusable ones, so
// the picture already shown stays.
void CAddFriendDlg::OnPortraitChanged(int32_t contactId, const CPortraitInfo* info) {
    if (!m_page || !m_lookupShown || contactId != m_foundContactId || !info || !info->Usable()) return;
    m_page->show_portrait(info->image);
}

// Being static, it reaches the window through Instance and must first make sure that the page
// still exists and that the answer belongs to the latest lookup.
void CAddFriendDlg::OnContactInfo(_ZqAsyncArgs args) {
    CAddFriendDlg& dialog = Instance();
    if (!dialog.m_page || args.context != dialog.m_lookupSerial) return;
    if (args.result == kNoSuchUser) {
        dialog.m_page->show_notice(dialog.m_lookupKind == kMobile ? kMobileUserNotice : kNoSuchNumberNotice);
        dialog.m_page->show_notice_line(true);
        return;
    }
    if (!dialog.m_lookupShown) return;
    // Other failures only replace the portrait; the name that update_info filled in stays.
    if (args.result != 0) {
        dialog.m_page->show_portrait(StoreImage(kDefaultPortrait));
        return;
    }
    // update_info filled these fields before the answer arrived, so they are read again from the
    // core's record.
    dialog.FillNames(dialog.m_foundContactId);
    dialog.set_portrait(dialog.m_foundContactId);
}

std::wstring CAddFriendDlg::DuplicateText(int32_t contactId) const {
    const CContactController& controller = CContactController::Instance();
    const auto item = controller.FindContactInfo(contactId);
    if (!item) return {};
    std::wstring text = !item->localName().empty()  ? item->localName()
                        : !item->GetNickname().empty() ? item->GetNickname()
                                                       : item->serviceNo();
    text += L"已经在您的好友列表中";
    std::wstring groups;
    // Group ids the controller doesn't know are skipped; if none remains, the sentence ends
    // without a group list.
    for (int32_t groupId : *item->GetGroupIds()) {
        const auto group = controller.FindGroup(groupId);
        if (group) groups += *group->GetName() + L";";
    }
    if (!groups.empty()) {
        // Each name was added with a semicolon behind it, so groups A and B give "A;B;" and this
        // leaves "A;B".
        groups.pop_back();
        text += L"，所在组：" + groups;
    } else {
        text += L"。";
    }
    if (text.size() > kDuplicateLine)
        text = text.substr(0, kDuplicateLine) + L"\n" + text.substr(kDuplicateLine, kDuplicateLine);
    if (text.size() > 2 * kDuplicateLine) text.insert(2 * kDuplicateLine, L"\n");
    return text;
}

// Each failed check shows its box and returns with the window still open, so the user can correct
// the input. The local checks come first, then the contact list and the user's own number, and the
// request goes out last.
void CAddFriendDlg::onOK() {
    if (!m_page) return;
    const bool mobile = m_page->mobile_mode_selected();
    const std::wstring number = m_page->number_text();
    if (mobile) {
        if (number.empty()) return Box(L"请输入对方的手机号！");
        int32_t callResult = 0;
        // The order matters: the core is asked only about 11 digits, and callResult is read only
        // after OperatorNumber has set it.
        if (number.size() != kMobileLength || !AllDigits(number) || OperatorNumber(number, &callResult) != 1 ||
            callResult == 1)
            return Box(L"错误的手机号码。");
    } else if (number.empty()) {
        return Box(L"请输入对方的Quillo号！");
    }
    const std::wstring ownName = m_page->my_name();
    if (ownName.empty()) return Box(L"请输入您的名称。");
    const int32_t kind = mobile ? kMobile : kServiceNumber;

    const CContactController& controller = CContactController::Instance();
    const int32_t existing = controller.FindContactByText(number, kind == kServiceNumber);
    if (existing != -1) {
        int32_t code = CBaseController::kNoStatus;
        controller.GetContactStatus(existing, code);
        const auto item = controller.FindContactInfo(existing);
        const bool stranger = item && !item->GetGroupIds()->empty() && item->GetGroupIds()->front() == kStrangerGroupId;
        // A number already listed stops the request only if its status code is at most 2048 and
        // its first group is not the strangers' group. Otherwise it is added like an unlisted one.
        if (item && code <= 2048 && !stranger) return Box(DuplicateText(existing));
    }

    std::wstring ownNumber;
    if (_ZqPersonalInfo* info = ZqQueryPersonalInfo(m_agent)) {
        const wchar_t* own = kind == kServiceNumber ? info->sid : info->mobileNo;
        // Copied before the record is freed, because the pointer leads into it. A missing record
        // or field leaves the text empty, which skips the comparison below.
        ownNumber = own ? own : L"";
        ZqFreePersonalInfo(info);
    }
    if (!ownNumber.empty() && number == ownNumber) return Box(L"不能将自己添加为好友。", L"提示");

    const std::wstring localName = m_page->local_name();
    m_selectedGroupIndex = m_page->group_index();
    m_selectedGroupId = m_selectedGroupIndex >= 0 && static_cast<size_t>(m_selectedGroupIndex) < m_groupIds.size()
                            ? m_groupIds[static_cast<size_t>(m_selectedGroupIndex)]
                            : 0;
    // The entry only points into the three local strings, so they have to stay alive through the
    // ZqAddBuddy call.
    const _ZqAddBuddyEntry entry{kind, number.c_str(), localName.c_str(), ownName.c_str(), m_selectedGroupId, 0};
    // If the request can't start, the box appears before Close, while the page's window can still
    // own it. The window closes in both cases.
    if (ZqAddBuddy(_ZqAsyncArgs{m_agent, 0, 0}, &entry, 1, &CAddFriendDlg::fedback) != 0)
        Box(L"对不起，您所添加的用户没有开通Quillo业务");
    Close();
}

void CAddFriendDlg::fedback(_ZqAsyncArgs args, _ZqAddBuddiesResult) {
    const int32_t result = args.result;
    // The last three digits decide here, whatever precedes them: 22562420 % 1000 is 420 and ends
    // silently. Success and codes not listed below show nothing either.
    if (result % 1000 == 420 || result % 1000 == 421) return;
    const wchar_t* text = nullptr;
    switch (result) {
    case 22562521: text = L"您所要添加的好友已在您的好友中。"; break;
    case 22562486:
    case 22562495: text = L"添加好友次数达到限制或者添加好友被阻止"; break;
    case 22562404: text = L"您输入的号码不存在!"; break;
    case 22562520: text = L"超过最大可添加好友数目"; break;
    case 22562406: text = L"输入包含敏感词!"; break;
    default: return;
    }
    Instance().Box(text);
}

// Brings the object back to its closed state. The connections go first so that no signal reaches a
// window being taken down. Called from Close, it finds m_page already moved out and releases
// nothing itself.
void CAddFriendDlg::Forget() {
    m_groupAdded.disconnect();
    m_portrait.disconnect();
    ++m_lookupSerial;
    m_lookupShown = false;
    m_foundContactId = -1;
    m_previousNumber.clear();
    m_enteredNumber.clear();
    m_groupIds.clear();
    // The page may be inside its own event callback.
    if (m_page) ContactPages::ReleaseLater(std::shared_ptr<IAddFriendPage>(std::move(m_page)));
}

void CAddFriendDlg::Close() {
    if (!m_page) return;
    // Taking the page out of m_page first makes an OnPageGone that arrives during close() find
    // nothing left to do. The local pointer keeps the page alive until ReleaseLater has it.
    std::shared_ptr<IAddFriendPage> page(std::move(m_page));
    Forget();
    page->close();
    ContactPages::ReleaseLater(page);
}

void CAddFriendDlg::OnPageGone() {
    if (m_page) Forget();
}

void CAddFriendDlg::OpenAddGroup() { CAddGroupDlg::Open(GetParentWindow()); }

void CAddFriendDlg::OpenContactInfo() {
    // Leaves out both -1, the value while no lookup has been made, and 0, a lookup that gave no
    // contact.
    if (m_foundContactId > 0) CPersonController::Instance().GetOrCreatePersonal(m_foundContactId);
}
