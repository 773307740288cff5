// The process-wide factory: owns the windows, the builder and the resources, and belongs to the thread of the
// first get_factory.
#pragma once

#include <functional>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Resources.h"
#include "Window.h"
#include "qquilloui.h"

namespace quilloui {

class Factory : public ns_quillo_ui::ifactory, public ns_quillo_ui::ibuilder {
public:
    ns_quillo_ui::icontrol* create_control(ns_quillo_ui::icontrol* parent, const char* kind, const char* name) override;
    void destroy_window(ns_quillo_ui::iwindow* window, int now) override;
    int get_window_count() override;
    ns_quillo_ui::ibuilder* get_builder() override { return this; }
    ns_quillo_ui::iresources* get_resources() override { return &resources_; }
    int pre_translate(MSG* message) override;
    bool resolve_drag(const void* data, size_t size, ns_quillo_ui::icontrol** tree, HTREEITEM* node) override;

    ns_quillo_ui::iwindow* create_window(const wchar_t* layout, HWND host, HWND owner) override;
    ns_quillo_ui::icontrol* create_panel(const wchar_t* layout, ns_quillo_ui::icontrol* container) override;

    Resources& Theme() { return resources_; }
    bool IsLive(const Window* window) const;
    // The window has ended: the factory forgets and deletes it.
    void Release(Window* window);
    // Builds a control tree from a description into parent.
    Control* BuildControl(Window* window, Control* parent, const ControlDesc& desc);
    // Controls by serial: a serial names one control for the process's life, and stops naming it when it goes.
    uint64_t RegisterControl(Control* control);
    void ForgetControl(uint64_t serial);
    Control* FindControl(uint64_t serial) const;
    // The pop-up window of a drop-down edit (root "container"), not shown.
    Window* CreatePopup(Control* owner, int width, int height);
    // Hands an allowed tree drag to the drag starter: its data is a token for (tree, node).
    void StartDrag(Control* tree, uintptr_t node);

    qquilloui::WindowHook createHook, modalHook;
    qquilloui::EventObserver observer;
    qquilloui::DragStarter dragStarter = qquilloui::OleDragStarter();

private:
    Resources resources_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::unordered_map<uint64_t, Control*> controls_;
    uint64_t nextSerial_ = 1;
    struct Drag {
        uint64_t token, tree;
        uintptr_t node;
    };
    std::deque<Drag> drags_;  // the last few drags' tokens
    uint64_t nextDrag_ = 1;
};

Factory* TheFactory();

}  // namespace quilloui
