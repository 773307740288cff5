// Scenes: what the movie player plays. A scene is code of the add-in that registered it on one player; a movie file
// only names it and carries its data (MOVIE.md). Everything here runs on the player's UI thread, except
// SceneSite::Post, which any thread may call. No Qt here: scenes draw with GDI+ (gdiplus.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <unknwn.h>
#include <windows.h>

#include "qflashcall.h"
#include "qflashxml.h"

namespace qflash {

// A movie as its file gives it.
struct Movie {
    std::string scene;
    int width = 0;
    int height = 0;
    Gdiplus::ARGB bgcolor = 0xFFFFFFFF;
    XmlElement data;  // the root; its children are the scene's data
};

// A text editor a scene places over a windowed movie: multi-line, with input methods, in a face the font table
// resolves. Texts are UTF-8. It belongs to its scene: once the scene stops it shows nothing and does nothing.
class TextEditor {
public:
    virtual ~TextEditor() = default;
    // Where it lies and its font's pixel height, in movie coordinates (fitted as the movie is).
    virtual void SetRect(const RECT& rect) = 0;
    virtual void SetFont(const std::wstring& face, int pixelHeight) = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual std::string Text() const = 0;
    // At most this many characters (0: no limit); what goes beyond is cut.
    virtual void SetLimit(size_t characters) = 0;
    // Called after each change of the text, typed or set.
    virtual void SetChangeHandler(std::function<void()> changed) = 0;
    virtual void Show(bool visible) = 0;
    virtual void Focus() = 0;
    // Called when the editor loses the keyboard focus.
    virtual void SetFocusLossHandler(std::function<void()> lost) { (void)lost; }
    // The colours of its background and text (0x00BBGGRR); without a frame.
    virtual void SetColors(COLORREF background, COLORREF text) { (void)background, (void)text; }
};

// What a scene may ask of its player. Timers and posted work belong to the scene: they are dropped, never run, once
// it stops.
class SceneSite {
public:
    virtual ~SceneSite() = default;
    // Paint again (once, on a later turn of the loop).
    virtual void Invalidate() = 0;
    // A timer on the window system's tick source; its id for KillTimer.
    virtual UINT_PTR SetTimer(UINT elapse, std::function<void()> tick) = 0;
    virtual void KillTimer(UINT_PTR id) = 0;
    // Runs the work on the UI thread; callable from any thread, and until the scene's Stop returns.
    virtual void Post(std::function<void()> work) = 0;
    // The movie's FSCommand event.
    virtual void FSCommand(const std::string& command, const std::string& args) = 0;
    // Calls out to the host (the FlashCall event); the answer is what the host gave SetReturnValue, else undefined.
    // Fails (false) when calls nest too deep.
    virtual bool CallOut(const std::string& name, const std::vector<Value>& arguments, Value* answer) = 0;
    // The mouse cursor over the movie (IDC_ARROW, IDC_HAND, ...).
    virtual void SetCursor(LPCWSTR cursor) = 0;
    // A new text editor over the movie, hidden until shown; null when the player is windowless.
    virtual std::unique_ptr<TextEditor> CreateTextEditor() = 0;
};

// A scene. Start gets the movie; Paint draws the whole movie area into a 32bppARGB bitmap already scaled to movie
// coordinates; mouse points are in movie coordinates; Call answers a function the host calls (false: no such
// function). Stop ends its timers, posted work and threads (it joins them).
class Scene {
public:
    virtual ~Scene() = default;
    virtual void Start(SceneSite* site, const Movie& movie) = 0;
    virtual void Paint(Gdiplus::Graphics& graphics) = 0;
    virtual bool Mouse(UINT message, POINT point, WPARAM keys) {
        (void)message, (void)point, (void)keys;
        return false;
    }
    virtual bool Key(UINT message, WPARAM wParam, LPARAM lParam) {
        (void)message, (void)wParam, (void)lParam;
        return false;
    }
    virtual bool Call(const std::string& name, const std::vector<Value>& arguments, Value* result) = 0;
    virtual void Stop() = 0;
};

// Makes scenes of one kind. The add-in implements it over its own module count, so that a player holding the factory
// (or a scene it made) keeps the add-in's module loaded.
struct ISceneFactory : IUnknown {
    static constexpr IID uuid = quillo::com::MakeGuid("6A1C4E20-8B3F-4D5A-9E71-2C0F5B8D4A11");
    using base_interface = IUnknown;
    virtual std::unique_ptr<Scene> CreateScene() = 0;
};

// The player's own interface for registering scenes. A registration holds for that player object only.
struct IQuilloFlashScenes : IUnknown {
    static constexpr IID uuid = quillo::com::MakeGuid("6A1C4E21-8B3F-4D5A-9E71-2C0F5B8D4A11");
    using base_interface = IUnknown;
    virtual HRESULT STDMETHODCALLTYPE RegisterScene(LPCWSTR name, ISceneFactory* factory) = 0;
};
inline constexpr IID IID_IQuilloFlashScenes = IQuilloFlashScenes::uuid;

// Tests only: the factory that every player of this process uses for the name before the registered ones (null
// removes it).
void SetTestSceneFactory(const std::string& name, ISceneFactory* factory);

}  // namespace qflash
