// A scene's text editor over a windowed player: a Qt multi-line editor hosted in a child window of the player's
// window. Its scene's calls run through the player, which drops the editor when the scene stops.
#pragma once

#include <memory>

#include "qflash.h"

class QObject;
class QPlainTextEdit;

namespace qflash {

class Player;

class PlayerTextEditor : public TextEditor {
public:
    PlayerTextEditor(Player* player, uint64_t generation);
    ~PlayerTextEditor() override;

    void SetRect(const RECT& rect) override;
    void SetFont(const std::wstring& face, int pixelHeight) override;
    void SetText(const std::string& text) override;
    std::string Text() const override;
    void SetLimit(size_t characters) override;
    void SetChangeHandler(std::function<void()> changed) override;
    void Show(bool visible) override;
    void Focus() override;
    void SetFocusLossHandler(std::function<void()> lost) override;
    void SetColors(COLORREF background, COLORREF text) override;

    // The scene stopped: the window and the editor go; nothing is done from now on.
    void Drop();

private:
    void Changed();
    void FocusLost();

    Player* player_;
    uint64_t generation_;
    HWND host_ = nullptr;
    std::unique_ptr<QPlainTextEdit> edit_;
    size_t limit_ = 0;
    std::function<void()> changed_;
    std::function<void()> focusLost_;
    std::unique_ptr<QObject> focusWatch_;
    bool cutting_ = false;
};

}  // namespace qflash
