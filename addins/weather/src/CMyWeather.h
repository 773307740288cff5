// CMyWeather: the weather add-in's controller. It shows the card (a layered window playing Weather.swf or
// WeatherBig.swf), opens the settings panel and the order-message window on the card's commands, keeps the card's
// position and the movies' settings in config.ini, hands the movies the single-sign-on text and the client the
// card's texts, and asks the host to unload the add-in on the card's "quit". UI thread only.
#pragma once

#include <AddinController.h>
#include <AddinSettings.h>

#include <string>
#include <vector>

#include "CFlashWnd.h"
#include "FlashWnd.h"

class CMyWeather : public addins::AddinController {
public:
    CMyWeather();
    ~CMyWeather() override;

    bool CreateMainWindow() override { return CreateCard(); }
    void Stop() override;
    HWND MainWindow() const override { return card_ ? card_->m_hWnd : nullptr; }

    bool CreateCard();

    // The windows, for tests.
    TransFlashWnd* Card() const { return card_; }
    TransFlashWnd* Panel() const { return panel_; }
    OpacityFlashWnd* OrderWindow() const { return orderWindow_; }
    const std::string& ShowMode() const { return showMode_; }

private:
    void CardCommand(const std::string& command, const std::string& args);
    void CardCall(const std::string& name, const std::vector<std::string>& args);
    void PanelCall(const std::string& name, const std::vector<std::string>& args);
    void OpenSettingWindow();
    void OpenOrderMsgWindow();
    void BindCardHandlers();
    void BindCardInput();
    void RemoveCardInput(bool all);
    void LoadCardMovie(const std::string& mode);
    void SendToClient(const std::string& text);
    void ShowSendButton(FlashEvent& movie);
    std::string Movie(const char* name) const;

    TransFlashWnd* card_ = nullptr;
    TransFlashWnd* panel_ = nullptr;
    OpacityFlashWnd* orderWindow_ = nullptr;
    bool dragStarted_ = false;
    bool moveLocked_ = false;
    addins::DragWithContents dragCard_;
    addins::DragWithContents dragPanel_;
    addins::DragWithContents dragOrder_;
    std::string showMode_;
    std::string province_;
    std::string city_;
    std::string position_;
};
