// schedual_sms_input_tip_page: the line under the SMS text of the scheduled SMS wizard that tells how many
// characters may still be typed: "您还可以再输入[" n "]个字", the number in bold and in its own colour. The wizard
// frame writes the number. UI thread only.
#pragma once

#include <string>

#include <quilloui.h>

class schedual_sms_input_tip_page : public ns_quillo_ui::ipainter {
public:
    schedual_sms_input_tip_page() = default;
    ~schedual_sms_input_tip_page();
    schedual_sms_input_tip_page(const schedual_sms_input_tip_page&) = delete;
    schedual_sms_input_tip_page& operator=(const schedual_sms_input_tip_page&) = delete;

    int create(ns_quillo_ui::iwindow* parent_frame, const std::wstring& theme_path, const std::wstring& layout_path,
               const RECT& rect);
    ns_quillo_ui::icontrol* get_frame() const { return window; }
    // The number of characters left, drawn between the two texts; redraws the counter.
    void set_count_text(const std::wstring& text);
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

    ns_quillo_ui::icontrol* counter = nullptr;
    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* parent_frame = nullptr;
    ns_quillo_ui::icontrol* window = nullptr;
    // Kept here, not as the counter's own text, which QuilloUI would draw over the pieces.
    std::wstring count_text = L"180";

private:
    HFONT font_ = nullptr;
};

// The 9-point font of the SMS windows' pictures and date pickers ("宋体", GB2312); the caller deletes it.
HFONT CreateSmsPageFont();
// Draws pieces of text in the font one after another on one line, vertically centred in the rectangle, with gap
// pixels between them; a piece may be bold. The DC's colour, background mode and font are put back.
struct TextPiece {
    std::wstring text;
    COLORREF colour;
    bool bold;
};
void DrawTextPieces(HDC dc, HFONT font, const RECT& rect, const TextPiece* pieces, size_t count, int gap);
