/*
 * Turns a script's text into a list of PanelAction values without carrying anything out.
 * parseScript cuts the text into words and calls its finish step at each separator and once at the
 * end; finish gives the words to action, which picks the kind by the first word and checks the
 * rest. The first bad action ends the parse with an error, so a caller gets the whole script or
 * nothing.
 */
#include "standin/panel_script.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "sysio/ascii_case.h"

namespace standin {

namespace {

// The whole word must be a number: "12" passes, "12px" and an empty word do not. from_chars
// ignores the locale but takes no leading '+', so that is stepped over.
std::optional<double> number(const std::string &t) {
    double v = 0.0;
    const char *b = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0), *e = t.data() + t.size();
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e)
        return std::nullopt;
    return v;
}

// Needs exactly three words from `from` to the end, each a whole number from 0 to 255. Red goes in
// the lowest byte: "255 128 0" gives 255 + 128 * 256 = 33023, or 0x0080FF. The trunc test also
// refuses nan, which passes both range tests.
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

// Joins words with one blank each, so a name of several words needs no quotes unless its own
// spacing matters.
std::string join(const std::vector<std::string> &w, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i)
        s += (i > from ? " " : "") + w[i];
    return s;
}

// One action from its words, or a reason it is not one.
std::optional<PanelAction> action(const std::vector<std::string> &w, ControlNames names, std::string &why) {
    auto name = [names](const std::string &written) { return names ? names(written) : written; };
    // Relies on at least one word, which finish ensures by returning early on an empty list.
    const std::string verb = sysio::asciiLower(w[0]);
    PanelAction a{};
    if ((verb == "ok" || verb == "cancel") && w.size() == 1) {
        a.kind = verb == "ok" ? PanelAction::Ok : PanelAction::Cancel;
        return a;
    }
    if (verb == "snapshot" && w.size() >= 2) {
        a.kind = PanelAction::Snapshot;
        a.path = join(w, 1, w.size());
        if (a.path.empty()) { // snapshot '' failed later, as ": is a directory"
            why = "expected snapshot FILE (a name that is not empty)";
            return std::nullopt;
        }
        return a;
    }
    if ((verb == "press" || verb == "click") && w.size() >= 2) {
        a.kind = verb == "press" ? PanelAction::Press : PanelAction::Click;
        a.control = name(join(w, 1, w.size()));
        return a;
    }
    if (verb == "set") {
        // Names may have several words, so the values are found from the end. "set Edge Size 1 2
        // 3" has six words; first goes from 6 down to 3, giving the name "Edge Size" and three
        // values. A name that ends in a number needs quotes: 'Layer 2' is then one word and no
        // number.
        size_t first = w.size();
        while (first > 1 && number(w[first - 1]))
            --first;
        // first == 1 means there is no name, first == w.size() that there is no value.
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
        if (w.size() == 2 && sysio::asciiLower(w[1]) == "cancel") {
            a.kind = PanelAction::ColorCancel;
            return a;
        }
        if (w.size() == 6 && sysio::asciiLower(w[1]) == "result") {
            const std::optional<double> r = number(w[2]);
            const std::optional<uint32_t> c = colourOf(w, 3);
            // The bound of 2e9 keeps the cast inside int32_t, whose largest value is 2147483647;
            // negative results are accepted. A malformed result falls through to the message
            // below, since colourOf(w, 1) accepts only four words in all.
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
    std::vector<std::string> words;
    // An empty word list counts as success, so blank lines, ";;" and lines holding just a comment
    // add no action.
    auto finish = [&]() -> bool {
        if (words.empty())
            return true;
        std::string why;
        std::optional<PanelAction> a = action(words, names, why);
        // Taken before the words are cleared; it serves both the error line and the action's text,
        // with quotes gone and blanks between words reduced to one.
        const std::string written = join(words, 0, words.size());
        words.clear();
        if (!a) {
            error = "\"" + written + "\": " + why;
            return false;
        }
        a->text = written;
        out.push_back(std::move(*a));
        return true;
    };
    // A file saved by some editors starts with a byte-order mark.
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        // Tested before isspace, which would take the newline for an ordinary blank and run two
        // actions together.
        if (c == ';' || c == '\n') {
            if (!finish())
                return std::nullopt;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            // A comment starts at a '#' that begins a word ("Size#2" is a name) and runs to the
            // end of its action: the next ';' or the end of the line.
            while (i < n && text[i] != ';' && text[i] != '\n')
                ++i;
        } else if (c == '\'' || c == '"') {
            // A quoted word keeps its blanks and loses its quotes ("snapshot 'a b.png'").
            const size_t close = text.find(c, i + 1);
            // find gives npos, the largest value, when no newline follows, so the second test is
            // true only for a newline before the closing quote. A ';' or '#' inside the quotes is
            // part of the word.
            if (close == std::string::npos || text.find('\n', i + 1) < close) {
                error = "a " + std::string(c == '"' ? "double" : "single") + " quote that does not close on its line";
                return std::nullopt;
            }
            words.push_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // A quote opens a quoted word only where a word begins; inside a plain word it is an
            // ordinary character.
            size_t j = i;
            while (j < n && text[j] != ';' && text[j] != '\n' && !std::isspace(static_cast<unsigned char>(text[j])))
                ++j;
            words.push_back(text.substr(i, j - i));
            i = j;
        }
    }
    // The last action may end with the text, with no separator to finish it.
    if (!finish())
        return std::nullopt;
    return out;
}

} // namespace standin
