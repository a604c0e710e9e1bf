#include "hostkit/panel_names.h"

#include <cctype>

#include "hostkit/settings_names.h"
#include "sysio/ascii_case.h"

namespace hostkit {

std::string panelControlName(const std::string &name) {
    const std::string n = sysio::asciiLower(name);
    if (n == "swatch")
        return "#1";
    for (const char *group : {"line ", "falloff "}) {
        const std::string g = group;
        if (n.rfind(g, 0) != 0)
            continue;
        // For "Falloff Level" this leaves "level", and the result is "level#2"; "Line Width"
        // matches no repeated label and comes back as it was given.
        const std::string rest = n.substr(g.size());
        if (rest == "size" || rest == "contrast" || rest == "level")
            return rest + (g == "line " ? "#1" : "#2");
    }
    return name;
}

std::string optionsPanelName(const std::string &controlName) {
    if (controlName == "#1")
        return "Swatch";
    for (const char *control : {"Size", "Contrast", "Level"})
        for (const char *group : {"Line", "Falloff"}) {
            const std::string nth = std::string(group) == "Line" ? "#1" : "#2";
            if (controlName == control + nth)
                return std::string(group) + " " + control;
        }
    return controlName;
}

std::string controlUnits(const std::string &controlName) {
    const std::string name = optionsPanelName(controlName);
    // The swatch stands for the three colour components.
    return unitsOf(name == "Swatch" ? "edgeColor.r" : name);
}

std::optional<std::vector<standin::PanelAction>> parsePanelScript(const std::string &text, std::string &error) {
    return standin::parseScript(text, error, panelControlName);
}

} // namespace hostkit
