// The scripted user's actions as text, one per line or separated by ';'. A word that starts with
// '#' begins a comment, which ends with its action (at the next ';' or the end of the line); a
// word in single or double quotes keeps its blanks ("snapshot 'my panel.png'"); a byte-order mark
// at the start is skipped:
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
// NAME is a control's label, any case; "Label#n" picks the n-th control of a label on any panel,
// and "#n" the n-th unlabelled one. A host that knows a module's panels may give other names for
// its controls through `names` (hostkit/panel_names.h for Halorim's).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standin/panels.h"

namespace standin {

// A NAME as written in a script to the name the stand-in panels find it by.
using ControlNames = std::string (*)(const std::string &name);

// The actions of `text`, each NAME passed through `names` when given; nullopt with a one-line
// `error` naming the bad action.
std::optional<std::vector<PanelAction>> parseScript(const std::string &text, std::string &error,
                                                    ControlNames names = nullptr);

} // namespace standin
