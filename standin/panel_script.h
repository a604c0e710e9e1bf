// The scripted user's actions as text, one per line or separated by ';' (a word that starts with '#'
// begins a comment):
//
//   set NAME N [N N]     a control's value (three numbers for a Size)
//   press NAME           a button, or a flag (toggles it)
//   click NAME           an area (the edge colour swatch: "click Swatch")
//   custom I R G B       in the colour dialog: custom colour I (0..15)
//   color R G B          in the colour dialog: choose that colour and OK
//   color cancel         in the colour dialog: Cancel
//   color result N R G B in the colour dialog: end with result N (as a failing dialog would)
//   snapshot FILE        PNG of the innermost open panel
//   ok | cancel          close the innermost open panel
//
// NAME is a control's label, any case. The options panel's labels that occur twice are told apart
// by their group: "Line Size", "Line Contrast", "Line Level" and "Falloff Size", "Falloff
// Contrast", "Falloff Level"; "Label#n" picks the n-th control of a label on any panel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standin/panels.h"

namespace standin {

// The actions of `text`; nullopt with a one-line `error` naming the bad action.
std::optional<std::vector<PanelAction>> parseScript(const std::string &text, std::string &error);

// The stand-in panels' name for an options-panel name: "Line Size" is "Size#1", "Falloff Level"
// is "Level#2", "Swatch" is the unlabelled area; any other name is itself.
std::string panelControlName(const std::string &name);

} // namespace standin
