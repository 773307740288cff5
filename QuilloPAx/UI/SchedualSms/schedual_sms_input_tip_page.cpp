/*
 * Draws the line with the number of characters left by painting three pieces of text side by side.
 * create finds the counter and makes this object its painter; set_count_text stores a new number
 * and asks for a redraw, which comes back as on_paint. CreateSmsPageFont and DrawTextPieces are
 * free functions that the manager page uses as well.
 */
#include "schedual_sms_input_tip_page.h"

#include "QuilloPAx/UI/PickerTreeLook.h"
#include "QuilloPAx/UI/UiUtil.h"

using ns_quillo_ui::icontrol;

int schedual_sms_input_tip_page::create(ns_quillo_ui::iwindow* frame, const std::wstring& theme,
                                        const std::wstring& layout_path, const RECT& rect) {
    parent_frame = frame;
    theme_path = theme;
    factory = get_factory(nullptr);
    window = CreateEmbeddedPage(frame, layout_path);
    if (window == nullptr) return -1;
    window->move(rect);
    counter = window->find_child(3);
    if (counter) {
        counter->set_text(L"");
        counter->set_painter(this);
    }
    if (font_ == nullptr) font_ = CreateSmsPageFont();
    return 0;
}

schedual_sms_input_tip_page::~schedual_sms_input_tip_page() {
    if (font_) DeleteObject(font_);
}

void schedual_sms_input_tip_page::set_count_text(const std::wstring& text) {
    count_text = text;
    if (counter) counter->redraw();
}

HFONT CreateSmsPageFont() {
    // A memory DC answers the screen's resolution without a picture of the screen.
    HDC screen = CreateCompatibleDC(nullptr);
    // Nine points in device pixels: 9 * 96 / 72 = 12 at 96 dpi, 15 at 120 dpi. The minus sign
    // makes GDI match the character height rather than the cell height.
    const int height = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
    DeleteDC(screen);
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
}

void schedual_sms_input_tip_page::on_paint(HDC dc, const RECT& rect, icontrol* control) {
    if (control != counter) return;
    const TextPiece pieces[] = {
        {L"您还可以再输入[", GetThemeColor("text_left_char_color"), false},
        {count_text, GetThemeColor("text_left_num_color"), true},
        {L"]个字", GetThemeColor("text_left_char_color"), false},
    };
    DrawTextPieces(dc, font_, rect, pieces, 3, 0);
}

void DrawTextPieces(HDC dc, HFONT font, const RECT& rect, const TextPiece* pieces, size_t count, int gap) {
    HFONT previous = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
    // With no font given, the DC's current one serves, and the bold variant is derived from it
    // too.
    if (font == nullptr) font = previous;
    HFONT bold = CreateBoldFont(font);
    const COLORREF oldColour = GetTextColor(dc);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    int x = rect.left;
    for (size_t i = 0; i < count; ++i) {
        const TextPiece& piece = pieces[i];
        HGDIOBJ old = SelectObject(dc, piece.bold && bold ? bold : font);
        SIZE size{0, 0};
        // Measured after the font is selected, since bold text runs wider. x then advances by this
        // width plus gap: a piece 30 pixels wide with gap 4 puts the next one 34 further right.
        GetTextExtentPoint32W(dc, piece.text.c_str(), static_cast<int>(piece.text.size()), &size);
        SetTextColor(dc, piece.colour);
        RECT r{x, rect.top, x + size.cx, rect.bottom};
        DrawTextW(dc, piece.text.c_str(), static_cast<int>(piece.text.size()), &r,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
        SelectObject(dc, old);
        x += size.cx + gap;
    }
    SelectObject(dc, previous);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColour);
    // Each piece has put the old font back, so the bold one is no longer selected and can be
    // deleted.
    if (bold) DeleteObject(bold);
}
