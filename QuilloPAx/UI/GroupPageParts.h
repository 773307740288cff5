// What the group windows' pages share: the base that hands out a page's frame, binding controls to callbacks,
// the three-part button skin, radio and check-box state, and the selection background and settings painters
// that the main panel and settings pages may set. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include <quilloui.h>

// A page that owns one window or one panel built from a layout.
class ui_page {
  public:
    // The page's window or panel root; null once it is gone.
    virtual ns_quillo_ui::icontrol* get_frame() = 0;

  protected:
    ~ui_page() = default;
};

namespace group_pages {

// The system portraits a group may take: the picture's path under the install folder and its name.
inline constexpr std::pair<const wchar_t*, const wchar_t*> kSystemPortraits[] = {
    {L"face/GroupPortraits/default.jpg", L"默认群形象"}, {L"face/GroupPortraits/1.jpg", L"群形象1"},
    {L"face/GroupPortraits/2.jpg", L"群形象2"},          {L"face/GroupPortraits/3.jpg", L"群形象3"},
    {L"face/GroupPortraits/4.jpg", L"群形象4"},
};

// Hears the end (130) of a page's window apart from the page's control callbacks: a control's event reaches
// the window's callbacks as well, so a page that were both would handle each click twice.
class window_watch final : public ns_quillo_ui::ievent_callback {
  public:
    void attach(ns_quillo_ui::iwindow* window, std::function<void()> gone);
    void detach(ns_quillo_ui::iwindow* window);
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  private:
    std::function<void()> m_gone;
};

// The control named "container" of a window or panel (the root itself when it carries that name).
ns_quillo_ui::icontrol* Container(ns_quillo_ui::icontrol* root);
ns_quillo_ui::icontrol* Container(ns_quillo_ui::iwindow* window);
// Adds (or removes) a callback of a control; nothing for a null control or callback.
void Bind(ns_quillo_ui::icontrol* control, ns_quillo_ui::ievent_callback* callback);
void Unbind(ns_quillo_ui::icontrol* control, ns_quillo_ui::ievent_callback* callback);
// The button with the left, middle and right images of the theme's "xresource\button*" set, drawn by state.
void SkinThreePartButton(ns_quillo_ui::icontrol* button);
// The standard image button (btn_*.png) with the button text colour.
void SkinImageButton(ns_quillo_ui::icontrol* button);
// The radio and check-box images of the theme.
void SkinRadio(ns_quillo_ui::icontrol* radio);
void SkinCheckBox(ns_quillo_ui::icontrol* check);
// Text colour and hover colour of the same theme name.
void SetTextColours(ns_quillo_ui::icontrol* control, const wchar_t* name);
// Selected (state 1, not 16) or cleared (16, not 1).
void SetSelected(ns_quillo_ui::icontrol* control, bool selected);
bool IsSelected(ns_quillo_ui::icontrol* control);
// An edit's look: several lines with a scroll bar (the 0x201004 style), and read-only with the given
// background or editable on white.
void SetMultiLine(ns_quillo_ui::icontrol* edit, int limit);
void SetReadOnly(ns_quillo_ui::icontrol* edit, bool readOnly, const wchar_t* background = L"edit_bk_color2");
// The control's rectangle in its window's client coordinates.
RECT WindowRect(ns_quillo_ui::icontrol* control);
// A page's text line (repainted), portrait bitmap (copied, stretched) and window caption (the caption bar
// too).
void SetLine(ns_quillo_ui::icontrol* control, const std::wstring& text);
void SetPortrait(ns_quillo_ui::icontrol* picture, HBITMAP bitmap);
void SetCaption(ns_quillo_ui::iwindow* window, const std::wstring& text);
// The input balloon "输入错误" with the error icon under a rectangle of the window.
HWND ShowInputError(HWND window, const RECT& rect, const std::wstring& text);

}  // namespace group_pages

// Draws the shared selection bar stretched over the rectangle; true.
bool DrawSelectionBackground(HDC dc, const RECT& rect);

// The owner-drawn look of the settings windows' drawer buttons and tabs, set by the settings pages that draw
// them; until then (null) QuilloUI draws them with their images and colours.
void SetSettingsPainters(ns_quillo_ui::idrawer_painter* drawerButton, ns_quillo_ui::ipainter* tab);
ns_quillo_ui::idrawer_painter* GetDrawerButtonPainter();
ns_quillo_ui::ipainter* GetSettingsTabPainter();
