// CMyNote: the note add-in's controller. It shows the note (a windowed movie, memo.swf) where it was left, keeps
// its values in the user's settings file, and opens the note's context menu (rightMenu.swf) and colour dialog
// (colorSetting.swf) as layered movies. The add-in object creates it on Load and deletes it after Stop on Unload.
// UI thread only.
#pragma once

#include <string>

#include "AddinController.h"
#include "AddinSettings.h"
#include "CFlashWnd.h"
#include "FlashWnd.h"

namespace memo {

class CMyNote final : public addins::AddinController {
public:
    CMyNote();
    ~CMyNote() override;

    // Saves the note's place and destroys its windows.
    void Stop() override;
    HWND MainWindow() const override { return note ? note->m_hWnd : nullptr; }
    // A message box without an owner.
    void ShowError(const std::string& text) override;

    bool sendButton = false;  // the host shows the send button
    OpacityFlashWnd* note = nullptr;
    TransFlashWnd* menu = nullptr;
    TransFlashWnd* colorWindow = nullptr;
    std::string showMode;  // "1": always on top

protected:
    bool CreateMainWindow() override { return CreateNote(); }

private:
    bool CreateNote();
    std::string MoviePath(const char* name) const;
    std::string ReadSetting(const std::string& key, const std::string& defaultValue) const;
    void WriteSetting(const std::string& key, const std::string& value) const;

    void NoteCommand(const std::string& command, const std::string& arguments);
    void NoteCall(const std::string& name, const std::vector<std::string>& arguments);
    void BindNoteHandlers();
    LRESULT Press(LPARAM lParam, BOOL& handled);
    LRESULT ContextMenu(LPARAM lParam);
    void SendToConversation(const std::string& text);

    void MenuCommand(const std::string& command);
    void MenuCall(const std::string& name, const std::vector<std::string>& arguments);
    void DestroyMenu();
    void OpenColorWindow();
    void ColorCall(const std::string& name, const std::vector<std::string>& arguments);
    LRESULT ColorPress(LPARAM lParam, BOOL& handled);
    void DestroyColorWindow();

    addins::DragWithContents dragNote_;
    addins::DragWithContents dragColor_;
};

}  // namespace memo
