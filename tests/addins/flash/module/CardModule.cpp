// An add-in standing in for weather or memo, built twice (MODULE_NUMBER 1 and 2) with the hosting library linked in
// and hidden symbols: it shows layered cards whose scene, registered through its own hooks, answers "number" with
// the module's number, and at its end deletes them and unregisters its "MyOleControl" class, as an add-in's Unload
// does.
#include <atlbase.h>

#include <cstdlib>
#include <vector>

#include "CFlashWnd.h"
#include "tests/support/ScriptedScene.h"

namespace {

std::vector<TransFlashWnd*>& Cards() {
    static std::vector<TransFlashWnd*> cards;
    return cards;
}

}  // namespace

#define CARD_EXPORT extern "C" __attribute__((visibility("default")))

CARD_EXPORT HWND ShowCard(const wchar_t* movie, int left, int top) {
    auto script = std::make_shared<quillo::test::Script>();
    script->answers["number"] = qflash::Value::Number(MODULE_NUMBER);
    SetFlashAddinHooks(
        {nullptr, [script](IUnknown* player) { quillo::test::RegisterScriptedScene(player, L"test.scene", script); }});
    auto* card = new TransFlashWnd;
    if (!card->CreatePopup(left, top, left + 40, top + 20)) {
        delete card;
        return nullptr;
    }
    card->GetControl()->LoadMovie(0, CComBSTR(movie));
    Cards().push_back(card);
    return card->m_hWnd;
}

// The number the newest card's scene answers; 0 before it has started.
CARD_EXPORT int CardNumber() {
    if (Cards().empty()) return 0;
    return std::atoi(Cards().back()->flashEvent.CallFunction("number", std::vector<std::string>{}, true).c_str());
}

CARD_EXPORT void CloseCards() {
    for (TransFlashWnd* card : Cards()) {
        card->Destroy();
        delete card;
    }
    Cards().clear();
    SetFlashAddinHooks({});
    UnregisterClassA("MyOleControl", _AtlBaseModule.GetModuleInstance());
}
