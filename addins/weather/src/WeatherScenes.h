// The weather add-in's scenes, compiled into it and registered on each of its players: the card ("weather.card",
// small or big as its movie says), the settings panel ("weather.settings") and the order-message window
// ("weather.order"). Their movie files carry the weather service's address, the region table, the pictogram table
// and the order text. Scenes draw with GDI+ and talk to the add-in only through the player's commands and calls.
#pragma once

#include <qflash.h>

#include <functional>
#include <memory>
#include <string>

class CMyWeather;

namespace weather {

// Sets the add-in's hooks of its hosting windows: its error hook, and its scenes registered on every player made.
// The card reads the province and city it shows from the controller's settings file (read only).
void UseScenes(CMyWeather* controller);

std::unique_ptr<qflash::Scene> MakeCardScene(std::string configPath);
std::unique_ptr<qflash::Scene> MakeSettingsScene();
std::unique_ptr<qflash::Scene> MakeOrderScene();

}  // namespace weather
