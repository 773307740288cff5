// icon_strip: a level display at a fixed place of a page or window: one line of text ("暂无等级"), or a row
// of 16 x 16 icons that wraps at the strip's right edge. The strip is a "control_set" element that belongs to
// its parent; switching between text and icons leaves nothing of the other behind. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <quilloui.h>

#include "GroupPageParts.h"
#include "SharedControls.h"

class icon_strip final : public ns_quillo_ui::ipainter {
  public:
    icon_strip() = default;
    ~icon_strip();
    icon_strip(const icon_strip&) = delete;
    icon_strip& operator=(const icon_strip&) = delete;

    // Makes the strip inside a page's panel, or inside a window's root part, at the rectangle (the parent's
    // coordinates) in 9-point 宋体.
    int create_in_page(ns_quillo_ui::icontrol* page, const RECT& rect, int id);
    int create_in_window(ns_quillo_ui::iwindow* window, const RECT& rect, int id);
    // One line, black, 5 pixels in from the left, cut with an ellipsis.
    int set_text(const std::wstring& text);
    int show_icons(const std::vector<INT_PTR>& icons, int spacing);
    ns_quillo_ui::icontrol* element() const { return m_element; }
    // The icons' controls (the parent's children), for the pages that answer a click on them.
    const std::vector<ns_quillo_ui::icontrol*>& icon_controls() const { return m_icons.icon_controls(); }
    const std::wstring& text() const { return m_text; }

    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

  private:
    int create(ns_quillo_ui::icontrol* parent, const RECT& rect);

    ns_quillo_ui::icontrol* m_element = nullptr;
    level_strip m_icons;
    std::wstring m_text;
    HFONT m_font = nullptr;
    group_pages::window_watch m_watch;
};
