#include "standin/panel_script.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace standin {

namespace {

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<double> number(const std::string &t) {
    double v = 0.0;
    const char *b = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0), *e = t.data() + t.size();
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e)
        return std::nullopt;
    return v;
}

std::optional<uint32_t> colourOf(const std::vector<std::string> &w, size_t from) {
    if (w.size() != from + 3)
        return std::nullopt;
    uint32_t c = 0;
    for (size_t i = 0; i < 3; ++i) {
        const std::optional<double> v = number(w[from + i]);
        if (!v || *v < 0 || *v > 255 || *v != std::trunc(*v))
            return std::nullopt;
        c |= static_cast<uint32_t>(*v) << (8 * i);
    }
    return c;
}

std::string join(const std::vector<std::string> &w, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i)
        s += (i > from ? " " : "") + w[i];
    return s;
}

// One action from its words, or a reason it is not one.
std::optional<PanelAction> action(const std::vector<std::string> &w, ControlNames names, std::string &why) {
    auto name = [names](const std::string &written) { return names ? names(written) : written; };
    const std::string verb = lower(w[0]);
    PanelAction a{};
    if ((verb == "ok" || verb == "cancel") && w.size() == 1) {
        a.kind = verb == "ok" ? PanelAction::Ok : PanelAction::Cancel;
        return a;
    }
    if (verb == "snapshot" && w.size() >= 2) {
        a.kind = PanelAction::Snapshot;
        a.path = join(w, 1, w.size());
        return a;
    }
    if ((verb == "press" || verb == "click") && w.size() >= 2) {
        a.kind = verb == "press" ? PanelAction::Press : PanelAction::Click;
        a.control = name(join(w, 1, w.size()));
        return a;
    }
    if (verb == "set") {
        size_t first = w.size();
        while (first > 1 && number(w[first - 1]))
            --first;
        if (first == 1 || first == w.size()) {
            why = "expected set NAME VALUE";
            return std::nullopt;
        }
        a.kind = PanelAction::Set;
        a.control = name(join(w, 1, first));
        for (size_t i = first; i < w.size(); ++i)
            a.values.push_back(*number(w[i]));
        return a;
    }
    if (verb == "custom") {
        const std::optional<double> i = w.size() == 5 ? number(w[1]) : std::nullopt;
        const std::optional<uint32_t> c = colourOf(w, 2);
        if (!i || !c || *i < 0 || *i > 15 || *i != std::trunc(*i)) {
            why = "expected custom INDEX(0..15) R G B (0..255)";
            return std::nullopt;
        }
        a.kind = PanelAction::Custom;
        a.index = static_cast<int32_t>(*i);
        a.colour = *c;
        return a;
    }
    if (verb == "color" || verb == "colour") {
        if (w.size() == 2 && lower(w[1]) == "cancel") {
            a.kind = PanelAction::ColorCancel;
            return a;
        }
        if (w.size() == 6 && lower(w[1]) == "result") {
            const std::optional<double> r = number(w[2]);
            const std::optional<uint32_t> c = colourOf(w, 3);
            if (r && c && std::fabs(*r) < 2e9 && *r == std::trunc(*r)) {
                a.kind = PanelAction::ColorResult;
                a.result = static_cast<int32_t>(*r);
                a.colour = *c;
                return a;
            }
        }
        if (const std::optional<uint32_t> c = colourOf(w, 1)) {
            a.kind = PanelAction::Color;
            a.colour = *c;
            return a;
        }
        why = "expected color R G B (0..255), color cancel or color result N R G B";
        return std::nullopt;
    }
    why = "unknown action (set, press, click, custom, color, snapshot, ok, cancel)";
    return std::nullopt;
}

} // namespace

std::optional<std::vector<PanelAction>> parseScript(const std::string &text, std::string &error, ControlNames names) {
    std::vector<PanelAction> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // A comment starts at a '#' that begins a word; "Size#2" is a name.
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
                line.erase(i);
                break;
            }
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, ';')) {
            std::istringstream words(part);
            std::vector<std::string> w;
            for (std::string word; words >> word;)
                w.push_back(word);
            if (w.empty())
                continue;
            std::string why;
            std::optional<PanelAction> a = action(w, names, why);
            const std::string written = join(w, 0, w.size());
            if (!a) {
                error = "\"" + written + "\": " + why;
                return std::nullopt;
            }
            a->text = written;
            out.push_back(std::move(*a));
        }
    }
    return out;
}

} // namespace standin
