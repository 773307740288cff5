// schedual_sms_select_page: step 1 of the scheduled SMS wizard: a search box, the contact tree with check boxes, a
// tree of search results, a no-result area, the counter line and, to the right, the box of chosen receivers. The
// page builds and styles them inside the wizard frame; the scheduled SMS logic fills them and hears them through
// its own event object (bind_select_event) and the receiver box's callback. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "QuilloPAx/UI/SharedControls.h"

class schedual_sms_select_page : public ns_quillo_ui::ievent_callback {
public:
    schedual_sms_select_page();
    virtual ~schedual_sms_select_page();
    schedual_sms_select_page(const schedual_sms_select_page&) = delete;
    schedual_sms_select_page& operator=(const schedual_sms_select_page&) = delete;

    // Builds the page inside the frame's "container" at rect (frame client coordinates); false when the layout
    // cannot be built.
    bool create(ns_quillo_ui::iwindow* parent_frame, const std::wstring& layout_path, const RECT& rect);
    // Adds the owner's callback to the search box's text and the contact tree, found through the frame.
    void bind_select_event(ns_quillo_ui::ievent_callback* select_event);
    // The frame is going: the page lets go of its controls.
    void release_controls();
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::icontrol* header_control = nullptr;
    ns_quillo_ui::icontrol* counter_label = nullptr;
    ns_quillo_ui::icontrol* result_tree = nullptr;
    ns_quillo_ui::icontrol* no_result_label = nullptr;
    ns_quillo_ui::icontrol* search_edit_control = nullptr;
    std::optional<::search_box> search_box;
    ns_quillo_ui::icontrol* window = nullptr;
    ns_quillo_ui::icontrol* contact_tree = nullptr;
    ns_quillo_ui::icontrol* no_result_area = nullptr;
    ns_quillo_ui::iwindow* parent_frame = nullptr;
    ns_quillo_ui::icontrol* receiver_host = nullptr;
    CZqRichEdit receiver_box;

    static constexpr RECT kReceiverRect{198, 130, 520, 355};
};
