#include "hostkit/panel_names.h"

#include <cctype>

namespace hostkit {

std::string panelControlName(const std::string &name) {
    std::string n = name;
    for (char &c : n)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == "swatch")
        return "#1";
    for (const char *group : {"line ", "falloff "}) {
        const std::string g = group;
        // "Falloff Level" leaves "level" and gives "level#2"; "Line Width" leaves no shared label,
        // so it returns as written.
        if (n.rfind(g, 0) != 0)
            continue;
        const std::string rest = n.substr(g.size());
        if (rest == "size" || rest == "contrast" || rest == "level")
            return rest + (g == "line " ? "#1" : "#2");
    }
    return name;
}

std::optional<std::vector<standin::PanelAction>> parsePanelScript(const std::string &text, std::string &error) {
    return standin::parseScript(text, error, panelControlName);
}

} // namespace hostkit
