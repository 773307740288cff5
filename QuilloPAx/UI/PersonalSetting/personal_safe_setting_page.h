// The security tab of the personal settings window: who may add the user as a friend (three radio buttons for the
// buddy permission values 1, 2 and 0) and the contact permission (a check box, ticked for 0). The window fills it
// from the store's values and reads back only what the user changed, so a value the tab cannot show (buddy 5,
// contact 3) survives an unrelated save. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include <quilloui.h>

class personal_safe_setting_page {
public:
    personal_safe_setting_page() = default;
    personal_safe_setting_page(const personal_safe_setting_page&) = delete;
    personal_safe_setting_page& operator=(const personal_safe_setting_page&) = delete;

    // Builds the tab from the layout inside the parent window's container at the rectangle; 0, or -1 when the
    // layout or the container is missing.
    int create(ns_quillo_ui::iwindow* parent, const std::wstring& installFolder, const std::wstring& layout,
               const RECT& rect);

    void show(bool visible);
    // Shows the stored values: buddy 0 ticks 207, 1 ticks 205, any other 206; contact 0 ticks 209.
    void load(int32_t buddy, int32_t contact);
    // The stored values with the user's changes since load applied: 205 is 1, 207 is 0, 206 is 2; 209 ticked is 0,
    // unticked 1.
    void read(int32_t& buddy, int32_t& contact);
    ns_quillo_ui::icontrol* control(int id) const;

private:
    int shown_buddy();
    int shown_contact();

    ns_quillo_ui::icontrol* m_page = nullptr;
    int32_t m_storedBuddy = 0, m_storedContact = 0;
    int m_loadedBuddy = -1, m_loadedContact = -1;
};
