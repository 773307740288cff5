// ScriptedScene: a scene for tests of the movie player and its hosts. On start and stop it sends its fscommands;
// its functions record their arguments and answer as scripted; the function "callOut" calls out to the host with
// its own arguments (first the name) and answers what the host returned; Paint fills the movie with one ARGB
// colour and a second colour in the left half of the top row band when given; "arm" starts a timer of its first
// argument's milliseconds recording "tick" and posts, from a thread of its own, work recording "posted"; "edit"
// (x, y, width, height, limit) shows a focused text editor recording "changed <text>". Scenes of
// one factory share one Script, which records what happened ("start", "stop", "paint", calls, mouse and keys).
// Header-only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <qcom.h>
#include <qflash.h>

namespace quillo::test {

struct Script {
    std::vector<std::pair<std::string, std::string>> commandsOnStart;
    std::vector<std::pair<std::string, std::string>> commandsOnStop;  // a scene saving what it holds
    std::map<std::string, qflash::Value> answers;  // functions the scene has, with their answers
    Gdiplus::ARGB fill = 0xFF2060C0;
    Gdiplus::ARGB band = 0;  // when not 0: drawn over the top 10 rows' left half

    std::vector<std::string> events;
    std::vector<std::pair<std::string, std::vector<qflash::Value>>> calls;
    std::vector<qflash::Value> callOutAnswers;
    qflash::SceneSite* site = nullptr;
    const qflash::Movie* movie = nullptr;
    int scenes = 0;  // alive
    std::unique_ptr<qflash::TextEditor> editor;  // made by "edit"; the player drops it when the scene stops
};

class ScriptedScene : public qflash::Scene {
public:
    explicit ScriptedScene(std::shared_ptr<Script> script) : script_(std::move(script)) { ++script_->scenes; }
    ~ScriptedScene() override { --script_->scenes; }

    void Start(qflash::SceneSite* site, const qflash::Movie& movie) override {
        script_->events.push_back("start " + movie.scene);
        script_->site = site;
        script_->movie = &movie;
        for (const auto& [command, args] : script_->commandsOnStart) site->FSCommand(command, args);
    }
    void Paint(Gdiplus::Graphics& graphics) override {
        script_->events.push_back("paint");
        Gdiplus::SolidBrush fill{Gdiplus::Color(script_->fill)};
        const qflash::Movie& movie = *script_->movie;
        graphics.FillRectangle(&fill, 0, 0, movie.width, movie.height);
        if (script_->band) {
            Gdiplus::SolidBrush band{Gdiplus::Color(script_->band)};
            graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
            graphics.FillRectangle(&band, 0, 0, movie.width / 2, 10);
        }
    }
    bool Call(const std::string& name, const std::vector<qflash::Value>& arguments, qflash::Value* result) override {
        if (name == "callOut" && !arguments.empty()) {
            std::vector<qflash::Value> rest(arguments.begin() + 1, arguments.end());
            qflash::Value answer;
            const bool ok = script_->site->CallOut(arguments[0].text, rest, &answer);
            script_->callOutAnswers.push_back(answer);
            *result = ok ? answer : qflash::Value::String("failed");
            return true;
        }
        if (name == "arm" && !arguments.empty()) {
            auto script = script_;
            script_->site->SetTimer(static_cast<UINT>(arguments[0].number), [script] { script->events.push_back("tick"); });
            qflash::SceneSite* site = script_->site;
            std::thread([site, script] { site->Post([script] { script->events.push_back("posted"); }); }).join();
            *result = qflash::Value::Boolean(true);
            return true;
        }
        if (name == "edit" && arguments.size() == 5) {
            script_->editor = script_->site->CreateTextEditor();
            *result = qflash::Value::Boolean(script_->editor != nullptr);
            if (!script_->editor) return true;
            auto n = [&](size_t i) { return static_cast<LONG>(arguments[i].number); };
            qflash::TextEditor* editor = script_->editor.get();
            editor->SetRect(RECT{n(0), n(1), n(0) + n(2), n(1) + n(3)});
            editor->SetFont(L"Tahoma", 3);
            editor->SetLimit(static_cast<size_t>(n(4)));
            auto script = script_;
            editor->SetChangeHandler([script, editor] { script->events.push_back("changed " + editor->Text()); });
            editor->Show(true);
            editor->Focus();
            return true;
        }
        auto it = script_->answers.find(name);
        if (it == script_->answers.end()) return false;
        script_->calls.emplace_back(name, arguments);
        *result = it->second;
        return true;
    }
    bool Mouse(UINT message, POINT point, WPARAM) override {
        script_->events.push_back("mouse " + std::to_string(message) + " " + std::to_string(point.x) + "," +
                                  std::to_string(point.y));
        return true;
    }
    bool Key(UINT message, WPARAM wParam, LPARAM) override {
        script_->events.push_back("key " + std::to_string(message) + " " + std::to_string(wParam));
        return true;
    }
    void Stop() override {
        script_->events.push_back("stop");
        for (const auto& [command, args] : script_->commandsOnStop) script_->site->FSCommand(command, args);
        script_->site = nullptr;
    }

private:
    std::shared_ptr<Script> script_;
};

// Makes ScriptedScenes over one Script; counts itself like an add-in's module would.
class ScriptedSceneFactory : public quillo::com::ComObject<qflash::ISceneFactory> {
public:
    explicit ScriptedSceneFactory(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    std::unique_ptr<qflash::Scene> CreateScene() override { return std::make_unique<ScriptedScene>(script_); }

private:
    std::shared_ptr<Script> script_;
};

// Registers the script's scenes under the name on a player (as an add-in's registration hook does).
inline HRESULT RegisterScriptedScene(IUnknown* player, const wchar_t* name, std::shared_ptr<Script> script) {
    CComPtr<qflash::IQuilloFlashScenes> scenes;
    HRESULT hr = player ? player->QueryInterface(qflash::IID_IQuilloFlashScenes, reinterpret_cast<void**>(&scenes))
                        : E_POINTER;
    if (FAILED(hr)) return hr;
    return scenes->RegisterScene(name, quillo::com::MakeObject<ScriptedSceneFactory>(std::move(script)));
}

}  // namespace quillo::test
