/*
 * Shows contact details in two steps: an entry is registered and the details requested, then the
 * answer builds the window. The registry m_persons ties the steps together, keyed by the contact
 * id that travels as the request's context. An entry without a page is still waiting, and an
 * answer whose entry has gone is dropped. Fill reads the core's record, copies its texts into the
 * page and frees it. Entries leave through Remove, CloseAll or a failed request or fill.
 */
#include "QuilloPAx/biz/BuddyManage/PersonController.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/UI/StaticTableItems.h"
#include "QuilloPAx/UI/StaticTables.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"

#include <zqlib/ZqContacts.h>
#include <zqlib/ZqPassword.h>

#include <iostream>

namespace {

// A birth year that stands for none given: year and age stay empty and the zodiac reads as
// unknown.
constexpr int kNoYear = 1920;

// Record fields may be null, and a std::wstring must not be built from a null pointer.
std::wstring Text(const wchar_t* text) { return text ? text : L""; }

std::wstring DayPart(int value) { return value == 0 ? std::wstring() : std::to_wstring(value); }

void ZQ_CALL InfoArrived(_ZqAsyncArgs args) { CPersonController::OnContactInfo(args); }

void ZQ_CALL LocalNameSaved(_ZqAsyncArgs args) {
    // A result of 0 is success and stays silent.
    if (args.result == 0) return;
    std::wcout << L"设定状态失败:" << args.result << std::endl;
    ShowErrorMsgBox(Util::GetVisibleMainWindow(), L"设定状态失败!", L"");
}

}  // namespace

// The flag valid governs only the month and day texts; year, age and signs are worked out without
// it.
BirthdayTexts MakeBirthdayTexts(int year, int month, int day, bool valid, const std::tm& now) {
    BirthdayTexts texts;
    if (year > 1900 && year != kNoYear) {
        texts.year = std::to_wstring(year);
        const int currentMonth = now.tm_mon + 1;
        // tm_year counts from 1900 and tm_mon from 0. Born on 15 June 1990 and seen on 10 June
        // 2024: 124 + 1900 - 1990 = 34, and as the 10th is before the 15th the age becomes 33.
        int age = now.tm_year + 1900 - year;
        if (currentMonth < month || (currentMonth == month && now.tm_mday < day)) --age;
        // A birth year ahead of the clock gives a negative age, which is left out while the year
        // still shows.
        if (age >= 0) texts.age = std::to_wstring(age);
    }
    if (valid) {
        texts.month = DayPart(month);
        texts.day = DayPart(day);
    }
    const _ZqDate date{static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day)};
    texts.zodiac = year == kNoYear ? L"未知" : GetListItemOrDefault(GetZodiacList(), ZuComputeLunar(date), L"");
    texts.starSign = GetListItemOrDefault(GetStarSignList(), ZuComputeHoroscope(date), L"");
    return texts;
}

CPersional::CPersional(int32_t contactId) : m_contactId(contactId) {}

CPersional::~CPersional() = default;

// The record belongs to this method from the query on, so each later way out must free it.
bool CPersional::Fill(int32_t contactId) {
    m_contactId = contactId;
    const int32_t agent = Util::CoreCurrentAgent();
    _ZqContactInfo* record = ZqQueryContactInfo(agent, contactId);
    if (!record) return false;
    m_page = ContactPages::Make<IPersonalInfoPage>();
    if (!m_page || !m_page->create(Util::GetInstallPath() + L"\\theme\\",
                                   Util::GetInstallPath() + L"\\theme\\config\\personal_info\\personal_info.xml")) {
        // A page that failed to create must go, or HasPage would report a window that never
        // opened.
        m_page.reset();
        ZqFreeContactInfo(record);
        return false;
    }
    m_page->set_contact_id(contactId);

    std::wstring groups;
    const CContactController& controller = CContactController::Instance();
    // Group ids the controller does not know are skipped. Each name adds a semicolon, so \"A;B;\"
    // loses its last character below.
    for (int32_t i = 0; i < record->groupCount; ++i)
        if (const auto group = controller.FindGroup(record->groupIds[i])) groups += *group->GetName() + L";";
    if (!groups.empty()) groups.pop_back();

    CPortraitInfo info;
    // info receives the present portrait at once, later changes come through the callback. It
    // captures this, and m_portrait is a scoped connection that ends with the object.
    CPortraitController::Instance().ConnectContactPortrait(
        contactId, &info, [this](int id, const CPortraitInfo* changed) { OnPortraitChanged(id, changed); },
        m_portrait);
    if (info.Usable()) m_page->set_portrait(info.image);

    std::vector<HICON> icons;
    // Level 0, no image store and a failed icon lookup all fall back to the text for no level.
    if (record->scoreLevel != 0 && GetImages() && GetImages()->GetLevelIcons(record->scoreLevel, icons))
        m_page->set_level_icons(icons);
    else
        m_page->set_level_text(L"暂无等级");

    const Util::RegionNames regions =
        Util::GetRegionNames(Text(record->userRegion1), Text(record->userRegion2), Text(record->userRegion3));
    const std::wstring mobile = Text(record->mobileNo);
    const std::wstring localName = Text(record->localName);
    const std::wstring nickname = Text(record->nickname);
    m_page->set_title(L"个人资料 - " + (localName.empty() ? nickname : localName));
    m_page->set_local_name(localName, record->relationStatus);
    // Here an empty mobile number becomes the text for not public, while set_contact below gets it
    // as it is.
    m_page->set_info(mobile.empty() ? L"未公开" : mobile, Text(record->sid), nickname, Text(record->name),
                     GetListItemOrDefault(GetGenderList(), record->gender, L"保密"), regions.province, regions.city,
                     Text(record->impresa), groups, Text(record->userId));

    std::tm now{};
    Util::GetLocalTimeNow(&now);
    const BirthdayTexts birth =
        MakeBirthdayTexts(record->birthYear, record->birthMonth, record->birthDay, record->birthdayValid != 0, now);
    m_page->set_birth(birth.year, birth.month, birth.day, birth.age,
                      GetListItemOrDefault(GetBloodTypeList(), record->bloodType, L"未知"), birth.zodiac,
                      birth.starSign);
    m_page->set_contact(mobile, Text(record->workEmail));
    m_page->set_work(Text(record->company), Text(record->companyWebsite), Text(record->jobTitle));
    // CloseWindow looks the handle up here; without this entry it would not destroy the window.
    m_windows[contactId] = m_page->get_hwnd();
    // Freed only after the last read. Text has copied the strings, so the page calls above worked
    // on copies.
    ZqFreeContactInfo(record);
    return true;
}

void CPersional::OnPortraitChanged(int32_t contactId, const CPortraitInfo* info) {
    if (contactId != m_contactId || !m_page || !info || !info->Usable()) return;
    m_page->set_portrait(info->image);
}

// The portrait connection is cut first, so no change reaches a page being destroyed. A contact
// still waiting for its details has no handle and nothing is destroyed.
void CPersional::CloseWindow(int32_t contactId) {
    m_closing = true;
    m_portrait.disconnect();
    const auto it = m_windows.find(contactId);
    if (it != m_windows.end() && it->second && IsWindow(it->second) && m_page) m_page->destroy();
    m_windows.clear();
}

void CPersional::BringToFront() {
    if (m_page && m_page->get_hwnd() && IsWindow(m_page->get_hwnd())) m_page->bring_to_top();
}

CPersonController& CPersonController::Instance() {
    static CPersonController controller;
    return controller;
}

std::shared_ptr<CPersional> CPersonController::GetOrCreatePersonal(int32_t contactId) {
    const auto it = m_persons.find(contactId);
    if (it != m_persons.end()) {
        // While the details are pending there is no window to raise, and the existing entry keeps
        // a second request from being sent.
        it->second->BringToFront();
        return it->second;
    }
    auto person = std::make_shared<CPersional>(contactId);
    // Registered before the request, because OnContactInfo drops an answer without an entry.
    m_persons[contactId] = person;
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), contactId, 0};
    if (ZqGetContactInfo(args, contactId, &InfoArrived) != 0) {
        // No answer will come: an entry left here would block every later open.
        m_persons.erase(contactId);
    }
    // After a failed request the caller still gets an object, but it is no longer registered and
    // will get no window.
    return person;
}

void CPersonController::OnContactInfo(_ZqAsyncArgs args) {
    CPersonController& controller = Instance();
    const int32_t contactId = static_cast<int32_t>(args.context);
    const auto it = controller.m_persons.find(contactId);
    // The page test keeps a repeated answer from building a second window over the first.
    if (it == controller.m_persons.end() || it->second->HasPage()) return;
    // This copy keeps the object alive through Fill even if its entry is erased meanwhile.
    const std::shared_ptr<CPersional> person = it->second;
    if (!person->Fill(contactId)) controller.m_persons.erase(contactId);
}

void CPersonController::Remove(int32_t contactId) {
    const auto it = m_persons.find(contactId);
    if (it == m_persons.end()) return;
    // The page reporting its end may be inside its own callback.
    ContactPages::ReleaseLater(std::move(it->second));
    m_persons.erase(it);
}

// Also forgets entries still waiting, so an answer arriving after logout opens nothing.
void CPersonController::CloseAll() {
    // Each window's end erases its entry: walk a moved-out copy.
    std::map<int32_t, std::shared_ptr<CPersional>> persons;
    persons.swap(m_persons);
    for (auto& [contactId, person] : persons) person->CloseWindow(contactId);
}

void CPersonController::SaveLocalName(int32_t contactId, const std::wstring& localName) {
    _ZqContactSettings settings{};
    settings.flags = 1;  // the local name only
    settings.localName = localName.c_str();
    // The context is 0 because LocalNameSaved looks only at the result.
    ZqSetContactInfo(_ZqAsyncArgs{Util::CoreCurrentAgent(), 0, 0}, contactId, &settings, &LocalNameSaved);
}
