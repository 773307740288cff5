// history_export_page: the modal export wizard over the history window. Step 1 chooses XML or text, step 2 all
// history or a part, step 3 (a part) the contacts, groups and record kinds, step 4 the folder; leaving step 4
// hands the choices to the history logic, and step 5 shows the run's progress and outcome as the logic reports
// them. The wizard object outlives its window (the history window keeps it until the next export). UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "ExportSelection.h"
#include "history_export_frame.h"

class history_export_sel_format_page;
class history_export_sel_partition_page;
class history_export_sel_partition_custom_page;
class history_export_sel_folder_page;
class history_export_step_page;

// The contacts and groups the selection page lists, as the history window knows them.
struct history_export_source {
    struct contact {
        int32_t id = 0;
        std::wstring label;
    };
    struct contact_group {
        int32_t id = 0;  // -1002: its contacts stand directly under "联系人"
        std::wstring name;
        std::vector<contact> contacts;
    };
    std::vector<contact_group> contact_groups;             // strangers last
    std::vector<std::pair<int32_t, std::wstring>> groups;  // group number and name
};

// What the user chose when leaving step 4.
struct history_export_request {
    bool xml = true;
    bool all = false;
    std::wstring folder;  // the chosen folder; the run makes its dated folder inside
    ExportSelection selection;
};

// The last step: a status line that the run updates.
class history_export_end_page;

class history_export_page : public history_export_frame,
                            public ns_quillo_ui::ievent_callback,
                            public ns_quillo_ui::imsg_holder {
public:
    static constexpr UINT kSelectionMessage = 1025;
    using start_function = std::function<void(const history_export_request&)>;

    history_export_page(history_export_source source, start_function start);
    ~history_export_page() override;

    // Shows the wizard modally over parent; returns when it has closed.
    int run(HWND parent, const std::wstring& theme_path, const std::wstring& layout_path);
    void close() override;
    bool is_open() const { return window != nullptr; }
    // The status line of step 5 (kept for when the page is made).
    void set_status(const std::wstring& text);
    const std::wstring& status() const { return status_; }

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
    int show_step(int n);
    void on_next();
    void on_previous();
    void on_cancel();

    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* window = nullptr;
    ns_quillo_ui::icontrol* previous_button = nullptr;
    ns_quillo_ui::icontrol* next_button = nullptr;
    ns_quillo_ui::icontrol* cancel_button = nullptr;
    ns_quillo_ui::icontrol* title_control = nullptr;
    ns_quillo_ui::icontrol* step_label = nullptr;
    int step = 1;
    bool next_allowed = false;
    history_export_sel_format_page* format_page = nullptr;
    history_export_sel_partition_page* partition_page = nullptr;
    history_export_sel_partition_custom_page* custom_page = nullptr;
    history_export_sel_folder_page* folder_page = nullptr;
    history_export_end_page* end_page = nullptr;

private:
    void create_step_page(int n);
    void hide_pages();
    void export_run();
    struct end_sink;

    history_export_source source_;
    start_function start_;
    std::wstring status_;
    std::unique_ptr<end_sink> sink_;
};
