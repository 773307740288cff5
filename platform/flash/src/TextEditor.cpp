/*
 * Lays a native text field over the movie by hosting a Qt plain text edit in a child window of the
 * player. Edits and focus losses travel from the widget through Changed and FocusLost to the
 * handlers, which run through the player's CallScene under the generation given at construction.
 * Each editor enters itself in the player's list, and Drop cuts that tie, after which the
 * remaining methods do nothing or return empty text.
 */
#include "TextEditor.h"

#include <QEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

#include <qwin32ui.h>

#include "Player.h"
#include "platform/ui/src/Fonts.h"

namespace qflash {

namespace {

constexpr wchar_t kHostClass[] = L"QuilloFlashTextEditor";

void RegisterHostClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kHostClass;
    RegisterClassExW(&wc);  // once per process; later calls find it
}

// Tells the editor when its widget loses the focus, whether Qt or the window system moved it.
class FocusWatch final : public QObject {
public:
    explicit FocusWatch(std::function<void()> lost) : lost_(std::move(lost)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusOut) lost_();
        // False lets the event go on to the widget, which still handles its own focus loss.
        return false;
    }

private:
    std::function<void()> lost_;
};

}  // namespace

// The host starts as a hidden one-pixel child, so nothing appears until SetRect and Show are
// called.
PlayerTextEditor::PlayerTextEditor(Player* player, uint64_t generation) : player_(player), generation_(generation) {
    player_->editors_.push_back(this);
    RegisterHostClass();
    host_ = CreateWindowExW(0, kHostClass, L"", WS_CHILD, 0, 0, 1, 1, player_->m_hWnd, nullptr, nullptr, nullptr);
    edit_ = std::make_unique<QPlainTextEdit>();
    QObject::connect(edit_.get(), &QPlainTextEdit::textChanged, [this] { Changed(); });
    focusWatch_ = std::make_unique<FocusWatch>([this] { FocusLost(); });
    edit_->installEventFilter(focusWatch_.get());
    if (host_) qwin32::HostWidget(host_, edit_.get());
}

PlayerTextEditor::~PlayerTextEditor() {
    // After Drop the pointer is null and the player's list is left alone.
    if (player_) {
        auto& editors = player_->editors_;
        editors.erase(std::remove(editors.begin(), editors.end(), this), editors.end());
    }
    Drop();
}

// The player and handlers are cleared first, so a focus or text signal raised during teardown
// finds nobody to call. The window may already have gone with its parent, hence IsWindow. A second
// run finds everything empty.
void PlayerTextEditor::Drop() {
    player_ = nullptr;
    changed_ = nullptr;
    focusLost_ = nullptr;
    if (host_ && IsWindow(host_)) DestroyWindow(host_);
    host_ = nullptr;
    edit_.reset();
    focusWatch_.reset();
}

void PlayerTextEditor::SetRect(const RECT& rect) {
    if (!player_ || !host_) return;
    const RECT at = player_->WindowRect(rect);
    MoveWindow(host_, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
}

void PlayerTextEditor::SetFont(const std::wstring& face, int pixelHeight) {
    if (!player_ || !edit_) return;
    QFont font(qwin32::gdi::FamilyOfFace(face));
    // Adding 0.5 rounds to the nearest pixel: height 11 at scale 1.5 gives 17. The floor of 1 is
    // there because Qt rejects a pixel size of zero.
    font.setPixelSize(std::max(1, static_cast<int>(pixelHeight * player_->MovieScale() + 0.5)));
    edit_->setFont(font);
}

void PlayerTextEditor::SetText(const std::string& text) {
    // Setting text raises textChanged, so the limit and the change handler apply here as they do
    // to typing.
    if (edit_) edit_->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string PlayerTextEditor::Text() const { return edit_ ? edit_->toPlainText().toStdString() : std::string(); }

void PlayerTextEditor::SetLimit(size_t characters) {
    limit_ = characters;
    // Cuts text that is already too long at once; a limit of 0 means none.
    Changed();
}

void PlayerTextEditor::SetChangeHandler(std::function<void()> changed) { changed_ = std::move(changed); }

void PlayerTextEditor::SetFocusLossHandler(std::function<void()> lost) { focusLost_ = std::move(lost); }

void PlayerTextEditor::SetColors(COLORREF background, COLORREF text) {
    if (!edit_) return;
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, QColor(GetRValue(background), GetGValue(background), GetBValue(background)));
    palette.setColor(QPalette::Text, QColor(GetRValue(text), GetGValue(text), GetBValue(text)));
    edit_->setPalette(palette);
    edit_->setFrameShape(QFrame::NoFrame);
}

void PlayerTextEditor::Show(bool visible) {
    if (host_) ShowWindow(host_, visible ? SW_SHOW : SW_HIDE);
}

void PlayerTextEditor::Focus() {
    if (host_) SetFocus(host_);
}

// The length is counted in UTF-16 units: with a limit of 5, "abcdefg" becomes "abcde". The nested
// signal from the cut returns at cutting_, so the handler is called once, with the shortened text
// in place.
void PlayerTextEditor::Changed() {
    if (cutting_ || !edit_) return;
    const QString text = edit_->toPlainText();
    if (limit_ > 0 && static_cast<size_t>(text.size()) > limit_) {
        cutting_ = true;  // the cut changes the text again
        edit_->setPlainText(text.left(static_cast<qsizetype>(limit_)));
        // setPlainText puts the cursor at the start, which would make further typing land before
        // the text.
        edit_->moveCursor(QTextCursor::End);
        cutting_ = false;
    }
    if (!player_ || !changed_) return;
    std::function<void()> changed = changed_;  // the handler may replace itself or end the scene
    player_->CallScene(generation_, changed);
}

void PlayerTextEditor::FocusLost() {
    if (!player_ || !focusLost_) return;
    // Copied because Drop, if it runs during the call, clears focusLost_.
    std::function<void()> lost = focusLost_;
    player_->CallScene(generation_, lost);
}

}  // namespace qflash
