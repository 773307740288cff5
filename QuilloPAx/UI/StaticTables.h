// The constant tables of the client's pages, built before any page and kept for the life of the process: the
// emoticon rows (read by CEmotion), the image groups the image store turns into paths, the choice lists of the
// personal-information pages, a few file names and the two cursors of the main panel. Read-only; any thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The 53 emoticon rows: "desc:" + description + "shortcut:" + shortcuts, each followed by one blank, + "name:" +
// the image name of the pictures under face/CartoonFace.
constexpr int kEmotionItemCount = 53;
extern const wchar_t* const EmotionItem[kEmotionItemCount];

// One group of images: a folder under the install folder and its files, in order.
struct TImageGroup {
    const wchar_t* folder;
    std::vector<const wchar_t*> files;
};
// The 11 groups in order.
const std::vector<TImageGroup>& GetImageGroups();
// Per group of an image list: how many files it has and where the first one stands in the flat list.
struct TImageGroupSpan {
    int count = 0;
    int first = 0;
};
// The flat list root + folder + file of every group in order, and each group's span.
std::vector<std::wstring> BuildImageGroupPaths(const std::wstring& root, std::vector<TImageGroupSpan>* spans);

// Choice lists of the personal-information and settings pages; a stored value is a position in its list.
const std::vector<std::wstring>& GetMonthList();
const std::vector<std::wstring>& GetDayList28();
const std::vector<std::wstring>& GetDayList29();
const std::vector<std::wstring>& GetDayList30();
const std::vector<std::wstring>& GetDayList31();
// The day list of a month (1-12): February 28 days, April, June, September and November 30, the others 31; a
// month not set (any other value) 30.
const std::vector<std::wstring>& GetDayListForMonth(int month);
const std::vector<std::wstring>& GetZodiacList();
const std::vector<std::wstring>& GetBloodTypeList();
const std::vector<std::wstring>& GetStarSignList();
const std::vector<std::wstring>& GetGenderList();
const std::vector<std::wstring>& GetPersonalPictureList();
const std::vector<std::wstring>& GetVisibilityList();
const std::vector<std::wstring>& GetNumberList();

// File and folder names.
extern const wchar_t kUserConfigFileName[];       // the per-user configuration file
extern const wchar_t kProfileRootElement[];       // root element of the XML profile
extern const wchar_t kThemeFolderPart[];          // "\Theme\"
extern const wchar_t kIvrLayoutPart[];            // the voice chat window's layout under the theme folder
extern const wchar_t kGroupProtocolPath[];        // group service agreement under the install folder
extern const wchar_t kDefaultGroupPicturePath[];  // default group picture under the install folder
extern const wchar_t kMsgBoxWarningImage[];       // message box icons, theme-relative
extern const wchar_t kMsgBoxNoticeImage[];

// The system's hand and wait cursors, taken at first use.
HCURSOR GetHandCursor();
HCURSOR GetWaitCursor();
