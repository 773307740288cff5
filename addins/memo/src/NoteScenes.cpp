/*
 * Draws the note, its context menu and its colour dialog with GDI+ and answers their mouse input,
 * as three scenes that the players create through factories registered here. A scene gets its site
 * in Start, and through that site it reads stored values, writes them back and sends commands. The
 * scenes don't call one another: a colour chosen in the dialog goes out as a write, and the note
 * repaints when it is called with "changeBgColor". Stop clears the site, so whatever still has to
 * be saved must go out before that.
 */
#include "NoteScenes.h"

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <qflash.h>

#include "AddinModule.h"
#include "NoteText.h"

namespace memo {

namespace {

using Gdiplus::ARGB;
using qflash::Value;

// ARGB with full alpha; the note starts with it when the stored colour is missing or doesn't
// parse.
constexpr ARGB kDefaultPaper = 0xFF99CCFF;
constexpr wchar_t kFace[] = L"宋体";

// The settings hold no alpha, and GDI+ would paint a colour with alpha 0 as fully transparent.
ARGB Opaque(unsigned long rgb) { return 0xFF000000 | (rgb & 0xFFFFFF); }

// A colour as the settings keep it: decimal 0xRRGGBB; anything else gives the fallback.
ARGB ColorOf(const std::string& decimal, ARGB fallback) {
    // The largest colour, 16777215, has eight digits. Refusing longer values also keeps strtoul
    // from overflowing.
    if (decimal.empty() || decimal.size() > 8) return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(decimal.c_str(), &end, 10);
    // The whole value must be a number: "12a" stops at the "a" and gives the fallback, as does
    // "-1", which wraps round to a huge value. "10079487" passes and becomes 0xFF99CCFF.
    if (*end != '\0' || value > 0xFFFFFF) return fallback;
    return Opaque(value);
}

// The colour with each channel scaled, for the darker strip.
ARGB Shade(ARGB color, int percent) {
    // Works on one 8-bit channel at a time and rounds down: 0xFF99CCFF at 85 percent gives 130,
    // 173 and 216, that is 0xFF82ADD8. The percentage must not exceed 100, or a channel could
    // spill into its neighbour.
    auto channel = [&](int shift) { return static_cast<ARGB>(((color >> shift) & 0xFF) * percent / 100) << shift; };
    return 0xFF000000 | channel(16) | channel(8) | channel(0);
}

// COLORREF keeps red in the low byte and ARGB keeps it above green, so the channels are taken
// apart and not copied as one number.
COLORREF RefOf(ARGB color) { return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF); }

// Right and bottom are outside, as in GDI: for kSend x = 189 is a hit and x = 190 is not.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

void Fill(Gdiplus::Graphics& g, ARGB color, const RECT& r) {
    Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
    g.FillRectangle(&brush, static_cast<INT>(r.left), static_cast<INT>(r.top), static_cast<INT>(r.right - r.left),
                    static_cast<INT>(r.bottom - r.top));
}

// DrawRectangle puts the far edges at x + width and y + height, so one pixel is taken off each to
// keep the line inside the rectangle.
void Frame(Gdiplus::Graphics& g, ARGB color, const RECT& r) {
    Gdiplus::Pen pen{Gdiplus::Color(color)};
    g.DrawRectangle(&pen, static_cast<INT>(r.left), static_cast<INT>(r.top), static_cast<INT>(r.right - r.left - 1),
                    static_cast<INT>(r.bottom - r.top - 1));
}

void Text(Gdiplus::Graphics& g, const std::wstring& text, int pixels, ARGB color, const RECT& r,
          Gdiplus::StringAlignment align) {
    // The size is in pixels, not points, so that the text keeps to the fixed pixel layout of the
    // scenes at any DPI.
    Gdiplus::Font font(kFace, static_cast<Gdiplus::REAL>(pixels), Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
    Gdiplus::StringFormat format;
    format.SetAlignment(align);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(r.left), static_cast<Gdiplus::REAL>(r.top),
                                static_cast<Gdiplus::REAL>(r.right - r.left), static_cast<Gdiplus::REAL>(r.bottom - r.top));
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, layout, &format, &brush);
}

// What the scenes share: their site, and reading and writing values through the add-in.
class MemoScene : public qflash::Scene {
public:
    // From here on Read gives "", Write gives false and Command does nothing. Mouse and Call use
    // the site directly, so they belong between Start and Stop.
    void Stop() override { site_ = nullptr; }

protected:
    // The add-in's answer to "read", or "" when it gave none.
    std::string Read(const std::string& key) {
        Value answer;
        if (!site_ || !site_->CallOut("read", {Value::String(key)}, &answer)) return {};
        // An answer of another type counts as no answer, so callers have just "" to deal with.
        return answer.type == Value::Type::String ? answer.text : std::string();
    }
    // The result tells whether the call went through; NoteScene keeps its text marked as unsaved
    // when it didn't.
    bool Write(const std::string& key, std::string value) {
        if (!site_) return false;
        std::vector<Value> arguments;  // built in place: the note's text is not copied into a list first
        arguments.reserve(2);
        arguments.push_back(Value::String(key));
        arguments.push_back(Value::String(std::move(value)));
        Value ignored;
        return site_->CallOut("write", arguments, &ignored);
    }
    void Command(const std::string& command, const std::string& args = {}) {
        if (site_) site_->FSCommand(command, args);
    }
    // A call without arguments reads as "": that hides the send button in "setSndMsgBtn" and
    // leaves the paper as it is in "changeBgColor".
    static std::string FirstText(const std::vector<Value>& arguments) {
        return arguments.empty() ? std::string() : arguments[0].text;
    }

    // Borrowed, not owned: set in Start and null again after Stop.
    qflash::SceneSite* site_ = nullptr;
};

// The note: paper in its colour with a darker drag strip along the top (the add-in drags the note by it), the
// editor, and the send button when the host shows it. The text is saved 1 s after its last change, when the editor
// loses the focus and when the scene stops.
class NoteScene final : public MemoScene {
public:
    // Starts below the 10-pixel drag strip and ends above the send button, so the editor covers
    // neither.
    static constexpr RECT kEditor{6, 14, 190, 168};
    static constexpr RECT kSend{134, 174, 190, 194};

    void Start(qflash::SceneSite* site, const qflash::Movie&) override {
        site_ = site;
        paper_ = ColorOf(Read("bgColor"), kDefaultPaper);
        text_ = DecodeNoteText(Read("content"));
        // Without an editor the note still paints, and it can still send the text it has read.
        editor_ = site->CreateTextEditor();
        if (editor_) {
            editor_->SetRect(kEditor);
            editor_->SetFont(kFace, 12);
            editor_->SetColors(RefOf(paper_), RGB(0, 0, 0));
            editor_->SetLimit(kNoteLimit);
            editor_->SetText(text_);
            text_ = editor_->Text();  // as the limit left it
            // Bound after SetText, so that filling the editor doesn't count as an edit and start a
            // save.
            editor_->SetChangeHandler([this] { Changed(); });
            editor_->SetFocusLossHandler([this] { Save(); });
            editor_->Show(true);
        }
        // Sent last, so that a call the add-in makes in answer finds the paper and the text in
        // place.
        Command("loadCompleted");
    }

    void Paint(Gdiplus::Graphics& g) override {
        Fill(g, paper_, RECT{0, 0, 196, 200});
        // The height must agree with the y >= 10 test in Mouse.
        Fill(g, Shade(paper_, 85), RECT{0, 0, 196, 10});
        if (sendButton_) {
            Fill(g, pressed_ ? Shade(paper_, 90) : 0xFFFFFFFF, kSend);
            Frame(g, Shade(paper_, 60), kSend);
            Text(g, L"发送", 12, 0xFF000000, kSend, Gdiplus::StringAlignmentCenter);
        }
    }

    bool Mouse(UINT message, POINT point, WPARAM) override {
        // False while the button is hidden, so a press on its empty place is treated like one on
        // the paper.
        const bool onSend = sendButton_ && Inside(kSend, point);
        switch (message) {
        case WM_MOUSEMOVE:
            // Over the strip the cursor is left alone, because there the add-in handles the drag.
            if (point.y >= 10) site_->SetCursor(onSend ? IDC_HAND : IDC_ARROW);
            return false;
        case WM_LBUTTONDOWN:
            if (!onSend) return false;
            pressed_ = true;
            site_->Invalidate();
            return true;
        case WM_LBUTTONUP: {
            // A click needs both the press and the release on the button; sliding off before the
            // release cancels it.
            const bool click = pressed_ && onSend;
            if (pressed_) site_->Invalidate();
            pressed_ = false;
            if (click) Send();
            return click;
        }
        default: return false;
        }
    }

    bool Call(const std::string& name, const std::vector<Value>& arguments, Value* result) override {
        if (name == "setSndMsgBtn") {
            sendButton_ = FirstText(arguments) == "1";
            site_->Invalidate();
        } else if (name == "getMessageInfo") {
            // The text goes out as an "sms" command; the result of this call stays an empty Value.
            Send();
        } else if (name == "changeBgColor") {
            // The present colour is the fallback, so an unreadable one changes nothing. The editor
            // has colours of its own and must be told separately.
            paper_ = ColorOf(FirstText(arguments), paper_);
            if (editor_) editor_->SetColors(RefOf(paper_), RGB(0, 0, 0));
            site_->Invalidate();
        } else {
            return false;
        }
        *result = Value();
        return true;
    }

    // Save needs the site, so it must come before the base Stop; the other way round, an edit from
    // the last second would be lost.
    void Stop() override {
        Save();
        MemoScene::Stop();
    }

private:
    // Each change starts the wait again: edits at 0, 0.4 and 0.8 s lead to one save at 1.8 s.
    void Changed() {
        text_ = editor_->Text();
        dirty_ = true;
        if (saveTimer_) site_->KillTimer(saveTimer_);
        saveTimer_ = site_->SetTimer(kSaveDelayMs, [this] { Save(); });
    }

    // Reached from the timer, the focus loss and Stop. It cancels a pending timer first, so
    // whichever comes first does the work and the others find nothing to save.
    void Save() {
        if (!site_) return;
        if (saveTimer_) site_->KillTimer(saveTimer_);
        saveTimer_ = 0;
        // The mark is cleared only when the write went through. After a failure no new timer is
        // set: the text goes out with the next change, focus loss or Stop.
        if (dirty_ && Write("content", EncodeNoteText(text_))) dirty_ = false;
    }

    // The text goes to the host in the stored form, so that the add-in hands it on without a code-page loss.
    void Send() { Command("sms", EncodeNoteText(text_)); }

    std::unique_ptr<qflash::TextEditor> editor_;
    std::string text_;  // UTF-8, as the editor holds it
    bool dirty_ = false;
    // 0 while no save is pending.
    UINT_PTR saveTimer_ = 0;
    ARGB paper_ = kDefaultPaper;
    bool sendButton_ = false;
    bool pressed_ = false;
};

// The context menu: always on top or not, send to the phone (when the host shows the send button), the background
// colour, and closing the note.
class MenuScene final : public MemoScene {
public:
    void Start(qflash::SceneSite* site, const qflash::Movie&) override {
        site_ = site;
        // Read once, at Start: both the label and the value that Choose writes rest on it.
        showMode_ = Read("showMode");
        Command("loadCompleted");
    }

    void Paint(Gdiplus::Graphics& g) override {
        Fill(g, 0xFFFFFFFF, RECT{0, 0, 147, 160});
        Frame(g, 0xFF8C8C8C, RECT{0, 0, 147, 160});
        for (int i = 0; i < kItems; ++i) {
            const RECT r = ItemRect(i);
            // A disabled item gets no highlight, although hover_ still follows the mouse over it.
            if (i == hover_ && Enabled(i)) Fill(g, 0xFFCCE4FF, r);
            Text(g, Label(i), 13, Enabled(i) ? 0xFF000000 : 0xFFA0A0A0, RECT{r.left + 16, r.top, r.right, r.bottom},
                 Gdiplus::StringAlignmentNear);
        }
    }

    bool Mouse(UINT message, POINT point, WPARAM) override {
        const int item = ItemAt(point);
        switch (message) {
        case WM_MOUSEMOVE:
            // Repaints only when the mouse reaches another item or leaves them all (-1), not on
            // each move.
            if (item != hover_) {
                hover_ = item;
                site_->Invalidate();
            }
            return true;
        case WM_LBUTTONDOWN:
            pressed_ = item;
            return true;
        case WM_LBUTTONUP: {
            // The test for item >= 0 is needed because a press and a release that both miss the
            // items would match as -1 and -1.
            const bool click = item >= 0 && item == pressed_;
            // Cleared before Choose, so that no member is touched after its command has gone out.
            pressed_ = -1;
            if (click) Choose(item);
            return true;
        }
        default: return false;
        }
    }

    bool Call(const std::string& name, const std::vector<Value>& arguments, Value* result) override {
        if (name != "setSndMsgBtn") return false;
        sendButton_ = FirstText(arguments) == "1";
        site_->Invalidate();
        *result = Value();
        return true;
    }

private:
    static constexpr int kItems = 4;
    // The values are the items' places from top to bottom and index ItemRect, so kItems must keep
    // up with them.
    enum { kTop, kSendToPhone, kColor, kClose };

    // Rows are 34 high at a step of 36: item 1 covers y 44 to 78, and the 2 pixels after it belong
    // to no item.
    static RECT ItemRect(int i) { return RECT{4, 8 + i * 36, 143, 8 + i * 36 + 34}; }
    static int ItemAt(POINT p) {
        for (int i = 0; i < kItems; ++i)
            if (Inside(ItemRect(i), p)) return i;
        return -1;
    }
    bool Enabled(int i) const { return i != kSendToPhone || sendButton_; }
    std::wstring Label(int i) const {
        switch (i) {
        // The label names what a click will do, not the present state.
        case kTop: return showMode_ == "1" ? L"取消置顶" : L"置顶";
        case kSendToPhone: return L"发送到手机";
        case kColor: return L"背景颜色";
        default: return L"关闭便笺";
        }
    }

    void Choose(int item) {
        switch (item) {
        // Any stored value but "1", an empty one included, counts as off and is turned to "1".
        case kTop: Write("showMode", showMode_ == "1" ? "0" : "1"); break;
        case kSendToPhone:
            // Checked again here because Mouse passes on clicks on the greyed item too.
            if (sendButton_) Command("getMsgBody");
            break;
        case kColor: Command("openSettingWindow"); break;
        case kClose: Command("quit"); break;
        default: break;
        }
    }

    std::string showMode_;
    bool sendButton_ = false;
    int hover_ = -1;
    int pressed_ = -1;
};

// The colour dialog: a title bar to drag it by with its close box, and the movie's twelve colours; choosing one
// writes it as the note's background.
class ColorScene final : public MemoScene {
public:
    static constexpr RECT kClose{234, 8, 250, 20};

    void Start(qflash::SceneSite* site, const qflash::Movie& movie) override {
        site_ = site;
        // Children without a "value" are skipped and those past the twelfth are dropped. A movie
        // without "colors" gives a dialog with no swatches that can still be closed.
        if (const auto* colors = movie.data.Child("colors"))
            for (const auto& color : colors->children)
                if (const std::string* value = color.Attribute("value"); value && colors_.size() < kColors)
                    colors_.push_back(*value);
    }

    void Paint(Gdiplus::Graphics& g) override {
        Fill(g, 0xFFF4F4F4, RECT{0, 0, 260, 200});
        Fill(g, 0xFF4A86C5, RECT{0, 0, 260, 30});
        Frame(g, 0xFF4A86C5, RECT{0, 0, 260, 200});
        Text(g, L"设置背景颜色", 13, 0xFFFFFFFF, RECT{10, 0, 200, 30}, Gdiplus::StringAlignmentNear);
        Gdiplus::Pen cross{Gdiplus::Color(0xFFFFFFFF), 2};
        // The insets make the cross 10 by 10: x from 237 to 247 and y from 9 to 19.
        g.DrawLine(&cross, kClose.left + 3, kClose.top + 1, kClose.right - 3, kClose.bottom - 1);
        g.DrawLine(&cross, kClose.right - 3, kClose.top + 1, kClose.left + 3, kClose.bottom - 1);
        for (size_t i = 0; i < colors_.size(); ++i) {
            const RECT r = Swatch(i);
            // A value that doesn't parse still gets its swatch, painted white.
            Fill(g, ColorOf(colors_[i], 0xFFFFFFFF), r);
            Frame(g, 0xFF808080, r);
        }
    }

    bool Mouse(UINT message, POINT point, WPARAM) override {
        const int target = TargetAt(point);
        if (message == WM_LBUTTONDOWN) {
            pressed_ = target;
            return true;
        }
        if (message != WM_LBUTTONUP) return false;
        // As in the menu, the press and the release must share a target, and kNone must not match
        // itself.
        const bool click = target != kNone && target == pressed_;
        pressed_ = kNone;
        if (!click) return true;
        if (target == kCloseBox)
            Command("quit");
        else
            Write("bgColor", colors_[static_cast<size_t>(target)]);
        return true;
    }

    bool Call(const std::string&, const std::vector<Value>&, Value*) override { return false; }

private:
    static constexpr size_t kColors = 12;
    // Both markers are negative, so they can't be mistaken for a swatch's index.
    static constexpr int kNone = -1;
    static constexpr int kCloseBox = -2;

    // Six a row, two rows.
    static RECT Swatch(size_t i) {
        // Index 7 is the second in the second row: x = 15 + 40 = 55, y = 60 + 50 = 110.
        const LONG x = 15 + static_cast<LONG>(i % 6) * 40;
        const LONG y = 60 + static_cast<LONG>(i / 6) * 50;
        return RECT{x, y, x + 30, y + 30};
    }
    int TargetAt(POINT p) const {
        if (Inside(kClose, p)) return kCloseBox;
        for (size_t i = 0; i < colors_.size(); ++i)
            if (Inside(Swatch(i), p)) return static_cast<int>(i);
        return kNone;
    }

    std::vector<std::string> colors_;  // decimal 0xRRGGBB, as the settings keep them
    int pressed_ = kNone;
};

// Gives each scene type a plain function whose address can be registered; the caller owns the
// scene it returns.
template <class T>
std::unique_ptr<qflash::Scene> Make() {
    return std::make_unique<T>();
}

}  // namespace

void RegisterMemoScenes(IUnknown* player) {
    addins::RegisterScene(player, L"memo.note", &Make<NoteScene>);
    addins::RegisterScene(player, L"memo.menu", &Make<MenuScene>);
    addins::RegisterScene(player, L"memo.color", &Make<ColorScene>);
}

}  // namespace memo
