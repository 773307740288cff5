// history_chat_record_list: the paged list of records in the history window. It makes and styles a QuilloUI list
// inside its parent control, takes columns and rows as (text, number) pairs and sends the list's events to the
// window as messages: 2024 and 2026 a record was chosen, 2025 a right click on a record, 2027 the width changed.
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include <quilloui.h>

// A column (title and width) or a cell (text and image index, -1 none).
struct NamedValue {
    std::wstring text;
    int32_t value = 0;
};

class history_chat_record_list : public ns_quillo_ui::ievent_callback {
public:
    static constexpr UINT kRecordClickMessage = 2024;
    static constexpr UINT kRecordRightClickMessage = 2025;
    static constexpr UINT kRecordCurrentMessage = 2026;
    static constexpr UINT kWidthMessage = 2027;

    history_chat_record_list() = default;
    virtual ~history_chat_record_list();
    history_chat_record_list(const history_chat_record_list&) = delete;
    history_chat_record_list& operator=(const history_chat_record_list&) = delete;

    // Makes the list in parent at rect (the parent's coordinates), tied to all its edges; 0, or -1 without one.
    int create(ns_quillo_ui::icontrol* parent, const std::wstring& theme_path, const RECT& rect);
    // Adds a 16 x 16 image to the list's images: its index, negative on failure.
    int add_image(const std::wstring& path);
    int set_columns(const std::vector<NamedValue>& columns);
    // Inserts a row at position (-1 or past the end: appended) with data; -1 when a cell is refused (the row stays).
    int insert_row(const std::vector<NamedValue>& cells, int position, INT_PTR data);
    // The window is going: the list is no longer used.
    void release() { list = nullptr; parent = nullptr; }
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    HWND owner_window = nullptr;
    ns_quillo_ui::icontrol* parent = nullptr;
    ns_quillo_ui::icontrol* list = nullptr;
};
