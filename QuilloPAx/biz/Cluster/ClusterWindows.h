// What the group windows that announce something share: the texts that name a group or a person in them, the
// unasked show (minimised and flashing, the focus left on the main window), the group detail window opened from a
// group link, and the queue of windows keyed by a (group id, person id) pair. UI thread only.
#pragma once

#include <windows.h>

#include <quilloui.h>

#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ATL {
class CImage;
}

namespace ClusterWindows {

// The group's name (over 10 characters: its first 9) + "（" + its number + "）"; empty without a record.
std::wstring GroupText(int32_t agent, int32_t groupId);
// A contact's local name, else nickname, else service number (cut as above) + "（" + service number + "）"; empty
// without a record.
std::wstring ContactText(int32_t agent, int32_t contactId);
// A category code as the group windows show it: "category/sub-category", a category alone followed by "/其他",
// an unknown code "其他/其他".
std::wstring CategoryText(const std::wstring& code);
// The portrait of a group: by its portrait name (a found group) when there is one, the name's later arrival going
// to arrived while connection holds; else the portrait of the group id or the default. Null when none now.
std::shared_ptr<ATL::CImage> GroupPortrait(const std::wstring& uri, const std::wstring& portraitName, int32_t groupId,
                                      std::function<void(HBITMAP)> arrived,
                                      boost::signals2::scoped_connection& connection);
// The handle of a page's window while that window exists; null otherwise.
HWND PageWindow(ns_quillo_ui::iwindow* window);
// Restores a minimised window and brings it to the top; nothing for null.
void Raise(HWND window);
// The centred square of a picture file at the side of its shorter edge kept within [smallest, largest], as BMP
// bytes made in memory; empty when the picture cannot be read.
std::vector<uint8_t> PortraitBitmap(const std::wstring& source, int smallest, int largest);
// The text of a result code in a table of (code, text); null for a code the table does not hold.
template <size_t N>
const wchar_t* CodeText(const std::pair<int32_t, const wchar_t*> (&table)[N], int32_t code) {
    for (const auto& [known, text] : table)
        if (known == code) return text;
    return nullptr;
}
// Shows the window minimised, leaves the focus on the main window and flashes the window's taskbar button.
void ShowUnasked(ns_quillo_ui::iwindow* window);
// The modal detail window of a group the user does not necessarily belong to, over the main window.
void OpenGroupDetail(int32_t agent, int32_t groupId);

}  // namespace ClusterWindows

// Windows in order of arrival, one per (group id, person id) pair; TDialog answers Matches(group, person) and
// Destroy() (its window).
template <class TDialog>
class ClusterDialogQueue {
public:
    // The first window of the pair, or null.
    std::shared_ptr<TDialog> Find(int32_t group, int32_t person) const {
        for (const auto& dialog : m_dialogs)
            if (dialog->Matches(group, person)) return dialog;
        return nullptr;
    }
    void Append(std::shared_ptr<TDialog> dialog) { m_dialogs.push_back(std::move(dialog)); }
    // Destroys the pair's window without answering.
    void CloseDialog(int32_t group, int32_t person) {
        if (const auto dialog = Find(group, person)) dialog->Destroy();
    }
    void RemoveDialog(int32_t group, int32_t person) {
        const auto found = std::find_if(m_dialogs.begin(), m_dialogs.end(),
                                        [&](const auto& dialog) { return dialog->Matches(group, person); });
        if (found != m_dialogs.end()) m_dialogs.erase(found);
    }
    size_t Count() const { return m_dialogs.size(); }
    const std::vector<std::shared_ptr<TDialog>>& Dialogs() const { return m_dialogs; }

private:
    std::vector<std::shared_ptr<TDialog>> m_dialogs;
};
