// The announcement windows of group requests and invitations: a sentence of plain texts and two links (a person's
// name, and a group text that wraps to a second line when it does not fit), drawn over a static control, with a
// portrait beside it. Each window keeps its own link rectangles, so that clicks and the hand cursor are tested
// against the sentence that window shows. UI thread only.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <quilloui.h>

#include "GroupPageParts.h"

// The sentence: prefix, name (link 1), middle, group (link 2, its rest on line 2) and closing.
struct link_sentence {
    std::wstring prefix, name, middle, group, closing;
    const char* linkColour = "";
    const char* plainColour = "";
    // The links as last painted, in the window's client coordinates; empty until then.
    RECT nameRect{}, groupRect{}, tailRect{};

    static constexpr int kLineHeight = 18;

    // Draws into the control's rectangle with the DC's font (the links underlined) and records the links.
    void paint(HDC dc, const RECT& rect);
    // 1 on the name, 2 on either part of the group, else 0.
    int hit_test(POINT client) const;
};

// A window built from a layout around one link sentence.
class link_sentence_page : public ns_quillo_ui::ievent_callback,
                           public ns_quillo_ui::imsg_holder,
                           public ns_quillo_ui::ipainter,
                           public ui_page {
  public:
    link_sentence_page(const link_sentence_page&) = delete;
    link_sentence_page& operator=(const link_sentence_page&) = delete;

    ns_quillo_ui::icontrol* get_frame() override { return m_window ? m_window->get_root() : nullptr; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    HWND get_hwnd() const;
    ns_quillo_ui::icontrol* control(int id) const;
    const link_sentence& sentence() const { return m_sentence; }

    // The portrait (copied) with the picture flags 0xC001.
    void set_portrait(HBITMAP bitmap);
    // 1 on the name, 2 on the group, else 0, for a point in screen coordinates.
    int hit_test(POINT screen) const;
    // Destroys the window through the factory when it still exists.
    void destroy();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    // The hand cursor over a link, else the arrow; the message goes on.
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

  protected:
    link_sentence_page(int sentenceControl, int portraitControl, std::initializer_list<int> controls);
    ~link_sentence_page();

    // Builds the window without a parent, binds the controls to the sink and then to the page, registers the
    // page as message hook and painter of the sentence, and centres the window. 0, or -1 when it cannot be made.
    int create_window(const std::wstring& themeFolder, const std::wstring& layout,
                      ns_quillo_ui::ievent_callback* sink, bool show);
    void set_sentence(const std::wstring& name, const std::wstring& group);

    link_sentence m_sentence;

  private:
    void forget_window();

    const int m_sentenceControl, m_portraitControl;
    const std::vector<int> m_controls;
    std::wstring m_themeFolder;
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::ievent_callback* m_sink = nullptr;
    group_pages::window_watch m_watch;
};

// A name as the group windows show it: over 10 characters, its first 9.
std::wstring ShortGroupWindowName(const std::wstring& name);
