/*
 * Works on a block's numbers as settings a user can read and write. applyAssignments splits a
 * --set text into items, targetOf finds which fields a name means and in which units, blockValue
 * checks and converts each number, and SettingsNumbers::set stores it. panelView makes the
 * opposite conversion for display. Both directions take their units from kindOf and panelScale, so
 * a change there alters what is accepted as well as what is shown. Defaults are read from a new
 * instance, and finished settings go back to the module through loadedInstance.
 */
#include "hostkit/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

namespace hostkit {

// A block shorter than the full row of fields grows first, with zeros, so that the index from
// fieldIndex is in range; a block of 21 numbers comes out with 28. A longer block keeps its extra
// numbers.
bool SettingsNumbers::set(const std::string &name, double value) {
    const int i = fieldIndex(name);
    if (i < 0)
        return false;
    if (numbers.size() < static_cast<size_t>(kBlockNumbers))
        numbers.resize(kBlockNumbers, 0.0);
    numbers[static_cast<size_t>(i)] = value;
    return true;
}

// The defaults are whatever the module saves from an untouched instance, so no second table of
// them has to be kept in step here.
SettingsNumbers defaultSettings(const HandlerTable &table, StreamMode mode) {
    standin::Instance fresh(table);
    return SettingsNumbers{decodeNumbers(fresh.save(mode)), mode};
}

namespace {

std::string trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool sameName(const std::string &a, const char *b) {
    return a.size() == std::strlen(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// What a value may be, in block units.
enum class Kind { Fraction, Flag, ColorByte, Size, Layout };

Kind kindOf(int field) {
    const std::string name = kBlockFieldNames[static_cast<size_t>(field)];
    if (name == "version")
        return Kind::Layout;
    if (name.rfind("edgeColor.", 0) == 0)
        return Kind::ColorByte;
    if (name.rfind("lineSize.", 0) == 0 || name.rfind("fallSize.", 0) == 0)
        return Kind::Size;
    if (name.rfind("channels.", 0) == 0 || name == "lineRoughness" || name == "fallRoughness" || name == "gradiate")
        return Kind::Flag;
    // Any name not matched above lands here, so a new field that is not a 0..1 fraction needs its
    // own case first.
    return Kind::Fraction;
}

// What the panel shows for a block value of 1: the sliders in percent, a Level of 0.5 at 100.
double panelScale(int field) {
    if (kindOf(field) != Kind::Fraction)
        return 1.0;
    return std::string(kBlockPanelNames[static_cast<size_t>(field)]).find("Level") != std::string::npos ? 200.0 : 100.0;
}

// One name of --set: the fields it sets (one, or three for a vector) and how a value given in
// its units becomes a block value. Panel labels take what the panel shows: percentages for the
// sliders (the Levels' 100 is a level of 0.5), 0 or 1 for the flags, the Sizes as they are.
struct Target {
    std::vector<int> fields;
    double toBlock = 1.0; // block value = given value / toBlock
    // True when the name was a panel label; decides whether a fraction's range is checked as
    // 0..100 or 0..1.
    bool panel = false;
    std::string name;
};

// "width" and "Width" differ only in case: a field name is first matched exactly, then the
// labels in any case, then the field names in any case.
std::optional<Target> fieldTarget(const std::string &name, bool exact) {
    auto same = [&](const char *field) { return exact ? name == field : sameName(name, field); };
    for (int i = 0; i < kBlockNumbers; ++i)
        if (same(kBlockFieldNames[static_cast<size_t>(i)]))
            return Target{{i}, 1.0, false, kBlockFieldNames[static_cast<size_t>(i)]};
    // Vectors by field name: "lineSize", "fallSize", "edgeColor".
    for (const char *vector : {"lineSize", "fallSize", "edgeColor"})
        if (same(vector)) {
            // Only the first component is looked up; the other two are taken as the next two
            // indices, so a vector's components must stay adjacent in the block.
            const int first = fieldIndex(std::string(vector) + (vector[0] == 'e' ? ".r" : ".x"));
            return Target{{first, first + 1, first + 2}, 1.0, false, vector};
        }
    return std::nullopt;
}

// With the field "width" and the label "Width", "width=0.5" and "Width=50" both store 0.5: the
// exact field name wins before any label is tried.
std::optional<Target> targetOf(const std::string &name) {
    if (std::optional<Target> field = fieldTarget(name, true))
        return field;
    if (sameName(name, "Line Size"))
        return Target{{fieldIndex("lineSize.x"), fieldIndex("lineSize.y"), fieldIndex("lineSize.z")},
                      1.0, true, "Line Size"};
    if (sameName(name, "Falloff Size"))
        return Target{{fieldIndex("fallSize.x"), fieldIndex("fallSize.y"), fieldIndex("fallSize.z")},
                      1.0, true, "Falloff Size"};
    for (int i = 0; i < kBlockNumbers; ++i) {
        const char *label = kBlockPanelNames[static_cast<size_t>(i)];
        // An empty label marks a number without a control and must not match an empty name.
        if (*label && sameName(name, label)) {
            return Target{{i}, panelScale(i), true, label};
        }
    }
    return fieldTarget(name, false);
}

// The block value for `given` in the target's units, or the one line that says what is wrong.
std::optional<double> blockValue(const Target &t, int field, double given, std::string &why) {
    const char *fieldName = kBlockFieldNames[static_cast<size_t>(field)];
    // NaN has to stop here: it compares false with both bounds, so the fraction test below would
    // let it through.
    if (!std::isfinite(given)) {
        why = "is not a finite number";
        return std::nullopt;
    }
    switch (kindOf(field)) {
    case Kind::Layout:
        why = "is the block's layout number, not a setting";
        return std::nullopt;
    case Kind::Flag:
        if (given != 0.0 && given != 1.0) {
            why = "is out of range: it is a flag, 0 (off) or 1 (on)";
            return std::nullopt;
        }
        return given;
    case Kind::ColorByte:
        if (given < 0.0 || given > 255.0 || given != std::trunc(given)) {
            why = "is out of range: a colour component is a whole number 0..255";
            return std::nullopt;
        }
        return given;
    case Kind::Size:
        // Negative sizes pass; only zero is refused.
        if (given == 0.0) {
            why = "is out of range: a noise size is not 0";
            return std::nullopt;
        }
        return given;
    case Kind::Fraction: {
        // The range is checked in the units given, before the division. A Level label at its top
        // of 100 gives 100 / 200 = 0.5, so levels above that are reachable only through the field
        // name.
        const double top = t.panel ? 100.0 : 1.0;
        if (given < 0.0 || given > top) {
            const std::string panelRange = t.toBlock == 200.0 ? "0..100 (100 is a level of 0.5)" : "0..100 (percent)";
            why = t.panel ? "is out of range: the panel's " + t.name + " takes " + panelRange + "; the field " +
                                fieldName + " takes 0..1"
                          : std::string("is out of range: the field ") + fieldName + " takes 0..1 (the panel label " +
                                kBlockPanelNames[static_cast<size_t>(field)] + " takes 0..100)";
            return std::nullopt;
        }
        return given / t.toBlock;
    }
    }
    return std::nullopt;
}

bool parseNumber(const std::string &text, double &value) {
    // from_chars follows C rules whatever the locale; it also reads "nan" and "inf", refused later.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12abc" fails; a leading '+' fails too, since from_chars
    // does not accept one.
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::string shortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

} // namespace

// Multiplies where blockValue divides: a Level of 0.25 is shown as "50 of 100 (a level of 0.25)".
// The layout number is no setting and gets an empty view.
PanelView panelView(int field, double blockValue) {
    const std::string name = kBlockFieldNames[static_cast<size_t>(field)];
    const std::string label = kBlockPanelNames[static_cast<size_t>(field)];
    switch (kindOf(field)) {
    case Kind::Layout:
        return {};
    case Kind::ColorByte: {
        const char component = name.back();
        return {std::string("Swatch ") + (component == 'r' ? "red" : component == 'g' ? "green" : "blue"),
                shortNumber(blockValue) + " of 255"};
    }
    case Kind::Size:
        return {std::string(name[0] == 'l' ? "Line Size " : "Falloff Size ") + name.back(),
                shortNumber(blockValue) + " (object units)"};
    case Kind::Flag:
        // A stored block may hold a flag that is neither 0 nor 1; it is shown as its number rather
        // than forced to on or off.
        return {label, blockValue == 0.0 ? "off" : blockValue == 1.0 ? "on" : shortNumber(blockValue)};
    case Kind::Fraction:
        break;
    }
    const double scale = panelScale(field);
    return {label, scale == 200.0 ? shortNumber(blockValue * scale) + " of 100 (a level of " + shortNumber(blockValue) + ")"
                                   : shortNumber(blockValue * scale) + " %"};
}

// Splits the whole text before it stores anything, so a first item without '=' changes nothing.
// Later errors are found item by item: on a false return the items and components before the
// faulty one are already in settings.
bool applyAssignments(SettingsNumbers &settings, const std::string &assignments, std::string &error,
                      std::vector<std::string> *warnings) {
    // Items are separated by ','; an item without '=' is a further component of the one before
    // ("Line Size=2,2,2").
    std::vector<std::pair<std::string, std::vector<std::string>>> items;
    std::istringstream parts(assignments);
    std::string part;
    while (std::getline(parts, part, ',')) {
        part = trim(part);
        const size_t eq = part.find('=');
        if (eq == std::string::npos) {
            // Empty parts before the first item are skipped; after it, an empty part counts as a
            // component, so "lineSize=2,,2" is refused because "" is not a number.
            if (items.empty()) {
                if (part.empty())
                    continue;
                error = "--set: \"" + part + "\" is not name=value";
                return false;
            }
            items.back().second.push_back(part);
            continue;
        }
        items.push_back({trim(part.substr(0, eq)), {trim(part.substr(eq + 1))}});
    }
    for (const auto &[name, texts] : items) {
        std::string written = name + "=";
        for (size_t i = 0; i < texts.size(); ++i)
            written += (i ? "," : "") + texts[i];
        const std::optional<Target> target = targetOf(name);
        if (!target) {
            error = "--set " + written + ": no setting called \"" + name + "\" (see halorim block show for field names)";
            return false;
        }
        const size_t want = target->fields.size();
        // One value for a vector is accepted and repeated for its three fields; two values are
        // refused, as is more than one for a single field.
        if (texts.size() != want && !(want == 3 && texts.size() == 1)) {
            error = "--set " + written + ": " + target->name + " takes " + (want == 3 ? "1 or 3 numbers" : "one number");
            return false;
        }
        for (size_t k = 0; k < want; ++k) {
            const std::string &text = texts[texts.size() == 1 ? 0 : k];
            double given = 0.0;
            if (!parseNumber(text, given)) {
                error = "--set " + written + ": \"" + text + "\" is not a number";
                return false;
            }
            std::string why;
            const std::optional<double> value = blockValue(*target, target->fields[k], given, why);
            if (!value) {
                error = "--set " + written + ": " + text + " " + why;
                return false;
            }
            // With "Width=0.5" the value stored is 0.5 / 100 = 0.005, and the warning offers
            // "width=0.5" instead.
            const char *field = kBlockFieldNames[static_cast<size_t>(target->fields[k])];
            // A slider's label takes percent: a value below 1 there is a block value by mistake.
            if (warnings && target->panel && target->toBlock > 1.0 && given > 0.0 && given < 1.0)
                warnings->push_back(written + " is " + text + (target->toBlock == 200.0 ? " of 100" : " %") +
                                    " in panel units; for the block value write " + field + "=" + text);
            settings.set(field, *value);
        }
    }
    return true;
}

// Null means that the module refused to create the instance; the outcome of the load is not
// reported to the caller.
std::unique_ptr<standin::Instance> loadedInstance(const HandlerTable &table, const SettingsNumbers &settings) {
    auto instance = std::make_unique<standin::Instance>(table);
    if (!*instance)
        return nullptr;
    standin::MemoryStream block = settings.stream();
    instance->load(block);
    return instance;
}

} // namespace hostkit
