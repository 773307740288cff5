// The process-wide factory: owns the windows, the builder and the resources, and belongs to the thread of the
// first get_factory.
#pragma once

#include <functional>
#include <memory>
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

    ns_quillo_ui::iwindow* create_window(const wchar_t* layout, HWND host, HWND owner) override;
    ns_quillo_ui::icontrol* create_panel(const wchar_t* layout, ns_quillo_ui::icontrol* container) override;

    Resources& Theme() { return resources_; }
    bool IsLive(const Window* window) const;
    // The window has ended: the factory forgets and deletes it.
    void Release(Window* window);
    // Builds a control tree from a description into parent.
    Control* BuildControl(Window* window, Control* parent, const ControlDesc& desc);

    qquilloui::WindowHook createHook, modalHook;
    qquilloui::EventObserver observer;

private:
    Resources resources_;
    std::vector<std::unique_ptr<Window>> windows_;
};

Factory* TheFactory();

}  // namespace quilloui
