// The options panel's controls by the names a user knows them by. The panel shows "Size",
// "Contrast" and "Level" twice, once in the Line group and once in the Falloff group, and the
// edge colour swatch has no label; scripts name them "Line Size", "Falloff Level", "Swatch".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standin/panel_script.h"

namespace hostkit {

// The stand-in panels' name for an options-panel name: "Line Size" is "Size#1", "Falloff Level"
// is "Level#2", "Swatch" is the unlabelled area; any other name is itself.
std::string panelControlName(const std::string &name);

// The other way: the options-panel name of a stand-in panels' name ("Level#2" is "Falloff
// Level", "#1" the "Swatch"); any other name is itself.
std::string optionsPanelName(const std::string &controlName);

// The units a control of the options panel shows its value in, by the stand-in panels' name
// ("Width": "%", "Level#1": "% (100 is a level of 0.5)", "Size#2": "object units"); "" for a
// flag, a choice, a button.
std::string controlUnits(const std::string &controlName);

// standin::parseScript with the options panel's names.
std::optional<std::vector<standin::PanelAction>> parsePanelScript(const std::string &text, std::string &error);

} // namespace hostkit
