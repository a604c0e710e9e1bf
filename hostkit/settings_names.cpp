/*
 * Translates between the numbers of a settings block and the names and units a person types or
 * reads. A name is resolved to a Target, which holds the rows it sets and the divisor from its
 * units to block values. applyAssignments splits its text into items, resolves each one, checks
 * the values through blockValue and stores them row by row. takesWholeNumbers and unitsOf resolve
 * names the same way, so they describe what an assignment would accept, while panelView goes the
 * other way, from block value to panel text. The remaining functions read the defaults from a new
 * instance, load settings into one, or write the showcase values.
 */
#include "hostkit/settings_names.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include "sysio/ascii_case.h"

namespace hostkit {

bool SettingsNumbers::set(const std::string &name, double value) {
    // A negative index means the name is unknown; returning here leaves the numbers untouched, not
    // even resized.
    const int i = fieldIndex(name);
    if (i < 0)
        return false;
    setRow(i, value);
    return true;
}

void SettingsNumbers::setRow(int row, double value) {
    // A short or empty vector is first filled up to the full block with zeros, so rows that were
    // never set read as 0. The row itself is not checked: it must lie in 0..kBlockNumbers - 1.
    if (numbers.size() < static_cast<size_t>(kBlockNumbers))
        numbers.resize(kBlockNumbers, 0.0);
    numbers[static_cast<size_t>(row)] = value;
}

SettingsNumbers defaultSettings(const HandlerTable &table, StreamMode mode) {
    // The defaults are not listed here: a new instance is saved and the numbers are decoded from
    // what it wrote. The same mode goes into the result, so a later stream() encodes in the form
    // that was read.
    standin::Instance fresh(table);
    return SettingsNumbers{decodeNumbers(fresh.save(mode)), mode};
}

namespace {

std::string trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t");
    // Text of nothing but spaces and tabs ends here, so the search from the end below always finds
    // a character.
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool sameName(const std::string &a, const char *b) { return sysio::sameIgnoringCase(a, b); }

using halorim::SettingKind;

// A field of three numbers, set by one name with 1 or 3 values ("lineSize", "Line Size").
bool isVector(int row) { return halorim::componentsOf(row) == 3; }

// What the panel shows for a block value of 1: the sliders in percent, a Level of 0.5 at 100.
double panelScale(int field) { return blockRow(field).panelScale; }

// One name of --set: the fields it sets (one, or three for a vector) and how a value given in
// its units becomes a block value. Panel labels take what the panel shows: percentages for the
// sliders (the Levels' 100 is a level of 0.5), 0 or 1 for the flags, the Sizes as they are.
struct Target {
    // Rows in component order. fieldTarget and targetOf put one or three in it, so front() has an
    // element.
    std::vector<int> fields;
    double toBlock = 1.0; // block value = given value / toBlock
    bool panel = false;
    std::string name;
};

// "width" and "Width" differ only in case: a field name is first matched exactly, then the
// labels in any case, then the field names in any case.
std::optional<Target> fieldTarget(const std::string &name, bool exact) {
    auto same = [&](const char *field) { return exact ? name == field : sameName(name, field); };
    // Single fields go before whole vectors, so a name that fits both sets one number.
    for (int i = 0; i < kBlockNumbers; ++i)
        if (same(blockRow(i).name))
            return Target{{i}, 1.0, false, blockRow(i).name};
    // Vectors by field name: "lineSize", "fallSize", "edgeColor".
    for (int i = 0; i < kBlockNumbers; ++i)
        if (halorim::firstRowOf(i) == i && isVector(i) && same(blockRow(i).setting))
            return Target{{i, i + 1, i + 2}, 1.0, false, blockRow(i).setting};
    return std::nullopt;
}

std::optional<Target> targetOf(const std::string &name) {
    // The order decides the units. "width=0.35" matches exactly and stores 0.35; "Width=35" misses
    // here, matches the label and stores 35 / 100 = 0.35. "WIDTH" is also taken as the label,
    // because field names in any case come last.
    if (std::optional<Target> field = fieldTarget(name, true))
        return field;
    // Vectors by panel label: "Line Size", "Falloff Size".
    for (int i = 0; i < kBlockNumbers; ++i)
        if (halorim::firstRowOf(i) == i && isVector(i) && *blockRow(i).label && sameName(name, blockRow(i).label))
            return Target{{i, i + 1, i + 2}, 1.0, true, blockRow(i).label};
    for (int i = 0; i < kBlockNumbers; ++i) {
        const char *label = blockRow(i).label;
        // Rows without a label are skipped, so an empty name cannot match one of them.
        if (!isVector(i) && *label && sameName(name, label))
            return Target{{i}, panelScale(i), true, label};
    }
    return fieldTarget(name, false);
}

// The block value for `given` in the target's units, or the one line that says what is wrong.
std::optional<double> blockValue(const Target &t, int field, double given, std::string &why) {
    const halorim::SettingRow &row = blockRow(field);
    const char *fieldName = row.name;
    // This has to come before the range checks: every comparison with NaN is false, so NaN would
    // pass both the < and > tests of a fraction and the == 0 test of a size.
    if (!std::isfinite(given)) {
        why = "is not a finite number";
        return std::nullopt;
    }
    switch (row.kind) {
    case SettingKind::Version: why = "is the block's layout number, not a setting"; return std::nullopt;
    case SettingKind::Flag:
    case SettingKind::Switch:
        // Compared exactly, so 0.5 is refused and not rounded to a flag.
        if (given != row.low && given != row.high) {
            why = "is out of range: it is a flag, 0 (off) or 1 (on)";
            return std::nullopt;
        }
        return given;
    case SettingKind::Byte:
        if (given < row.low || given > row.high || given != std::trunc(given)) {
            why = "is out of range: a colour component is a whole number 0..255";
            return std::nullopt;
        }
        return given;
    case SettingKind::Vector:
        // Only zero is refused; a negative size passes.
        if (given == 0.0) {
            why = "is out of range: a noise size is not 0";
            return std::nullopt;
        }
        return given;
    case SettingKind::Fraction: {
        const double top = t.panel ? 100.0 : row.high; // every slider of the panel runs 0..100
        if (given < row.low || given > top) {
            // A divisor of 200 is what marks a Level here, as in unitsOf and panelView.
            const std::string panelRange = t.toBlock == 200.0 ? "0..100 (100 is a level of 0.5)" : "0..100 (percent)";
            why = t.panel ? "is out of range: the panel's " + t.name + " takes " + panelRange + "; the field " +
                                fieldName + " takes 0..1"
                          : std::string("is out of range: the field ") + fieldName + " takes 0..1 (the panel label " +
                                row.label + " takes 0..100)";
            return std::nullopt;
        }
        // Only fractions are divided; the kinds above return the number as given. A Level of 90
        // becomes 90 / 200 = 0.45, and a percentage of 35 becomes 35 / 100 = 0.35.
        return given / t.toBlock;
    }
    }
    return std::nullopt;
}

bool parseNumber(const std::string &text, double &value) {
    // from_chars follows C rules whatever the locale; it also reads "nan" and "inf", refused later.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12abc" fails on the pointer and "1e999" on the error
    // code. from_chars skips no leading blanks, so callers pass trimmed text.
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::string shortNumber(double v) {
    char text[32];
    // Six significant digits hide the rounding of a scaled value: 0.07 * 100 is slightly above 7
    // in doubles but prints as "7".
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

} // namespace

bool takesWholeNumbers(const std::string &name) {
    const std::optional<Target> t = targetOf(name);
    if (!t)
        return false;
    // The first field stands for the whole target. The same slider answers differently by name:
    // true for its panel label, false for its field name, which takes 0..1.
    switch (blockRow(t->fields.front()).kind) {
    case SettingKind::Fraction: return t->panel;
    case SettingKind::Byte:
    case SettingKind::Flag:
    case SettingKind::Switch: return true;
    case SettingKind::Version:
    case SettingKind::Vector: return false;
    }
    return false;
}

std::string unitsOf(const std::string &name) {
    const std::optional<Target> t = targetOf(name);
    // An unknown name and a flag both give "", so the result cannot be used to tell whether a name
    // exists.
    if (!t)
        return "";
    switch (blockRow(t->fields.front()).kind) {
    case SettingKind::Fraction:
        return !t->panel ? "" : t->toBlock == 200.0 ? "% (100 is a level of 0.5)" : "%";
    case SettingKind::Byte: return "of 255";
    case SettingKind::Vector: return "object units";
    case SettingKind::Flag:
    case SettingKind::Switch:
    case SettingKind::Version: return "";
    }
    return "";
}

PanelView panelView(int field, double blockValue) {
    const halorim::SettingRow &row = blockRow(field);
    // Distance from the vector's first row: 0, 1 or 2 for x, y, z or red, green, blue. The % 3
    // below keeps the index inside the three letters or names.
    const size_t component = static_cast<size_t>(field - halorim::firstRowOf(field));
    switch (row.kind) {
    case SettingKind::Version: return {};
    case SettingKind::Byte: {
        static const char *const kComponents[] = {"red", "green", "blue"};
        return {std::string("Swatch ") + kComponents[component % 3], shortNumber(blockValue) + " of 255"};
    }
    case SettingKind::Vector:
        return {std::string(row.label) + " " + "xyz"[component % 3], shortNumber(blockValue) + " (object units)"};
    case SettingKind::Flag:
    case SettingKind::Switch:
        // A stored value other than 0 or 1 is shown as its number, not forced to on or off.
        return {row.label, blockValue == 0.0 ? "off" : blockValue == 1.0 ? "on" : shortNumber(blockValue)};
    case SettingKind::Fraction: break;
    }
    // Multiplies where blockValue divides: 0.45 at scale 200 reads "90 of 100 (a level of 0.45)",
    // and 0.3 at scale 100 reads "30 %".
    const double scale = panelScale(field);
    return {row.label, scale == 200.0
                           ? shortNumber(blockValue * scale) + " of 100 (a level of " + shortNumber(blockValue) + ")"
                           : shortNumber(blockValue * scale) + " %"};
}

bool applyAssignments(SettingsNumbers &settings, const std::string &assignments, std::string &error,
                      std::vector<std::string> *warnings) {
    // Items are separated by ','; an item without '=' is a further component of the one before
    // ("Line Size=2,2,2").
    std::vector<std::pair<std::string, std::vector<std::string>>> items;
    std::istringstream parts(assignments);
    std::string part;
    // All the text is split before any setting changes. "Line Size=2,2,2" arrives as three parts
    // and becomes one item with three texts.
    while (std::getline(parts, part, ',')) {
        part = trim(part);
        const size_t eq = part.find('=');
        if (eq == std::string::npos) {
            if (items.empty()) {
                // Empty parts are ignored only before the first item. Later ones count as
                // components, so "width=0.3,,start=0" fails because width then has two values.
                if (part.empty())
                    continue;
                error = "--set: \"" + part + "\" is not name=value";
                return false;
            }
            items.back().second.push_back(part);
            continue;
        }
        // Only the first '=' separates; a second one stays in the value, which then fails as a
        // number.
        items.push_back({trim(part.substr(0, eq)), {trim(part.substr(eq + 1))}});
    }
    for (const auto &[name, texts] : items) {
        std::string written = name + "=";
        for (size_t i = 0; i < texts.size(); ++i)
            written += (i ? "," : "") + texts[i];
        const std::optional<Target> target = targetOf(name);
        if (!target) {
            error =
                "--set " + written + ": no setting called \"" + name + "\" (see halorim block show for field names)";
            return false;
        }
        const size_t want = target->fields.size();
        if (texts.size() != want && !(want == 3 && texts.size() == 1)) {
            error =
                "--set " + written + ": " + target->name + " takes " + (want == 3 ? "1 or 3 numbers" : "one number");
            return false;
        }
        for (size_t k = 0; k < want; ++k) {
            // A single value for a vector is used for all three components.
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
            const char *field = blockRow(target->fields[k]).name;
            // A slider's label takes percent: a value below 1 there is a block value by mistake.
            if (warnings && target->panel && target->toBlock > 1.0 && given > 0.0 && given < 1.0)
                warnings->push_back(written + " is " + text + (target->toBlock == 200.0 ? " of 100" : " %") +
                                    " in panel units; for the block value write " + field + "=" + text);
            // Stored component by component: with "lineSize=2,0,2" x is already 2 when the 0 for y
            // is refused. A caller that needs all or nothing should pass a copy.
            settings.set(field, *value);
        }
    }
    return true;
}

std::unique_ptr<standin::Instance> loadedInstance(const HandlerTable &table, const SettingsNumbers &settings) {
    auto instance = std::make_unique<standin::Instance>(table);
    // The caller must test for null, which is returned when the new instance converts to false.
    if (!*instance)
        return nullptr;
    // The block is encoded in the mode the settings carry.
    standin::MemoryStream block = settings.stream();
    instance->load(block);
    return instance;
}

const std::vector<SettingChange> &showcaseSettings() {
    using halorim::row; // a name no row has fails the build
    // These are block values, not panel units, and they bypass blockValue, so an edit here must
    // keep to its ranges. The list is built once and the returned reference stays valid.
    static const std::vector<SettingChange> kSettings = {
        {row("edgeColor.r"), 235},  {row("edgeColor.g"), 70},
        {row("edgeColor.b"), 0},    {row("start"), 0.0},
        {row("width"), 0.3},        {row("falloff"), 0.3},
        {row("dissolve"), 0.0},     {row("lineRoughness"), 1},
        {row("lineSize.x"), 0.25},  {row("lineSize.y"), 0.25},
        {row("lineSize.z"), 0.25},  {row("lineContrast"), 0.9},
        {row("lineLevel"), 0.45},   {row("fallRoughness"), 1},
        {row("gradiate"), 1},       {row("fallSize.x"), 0.3},
        {row("fallSize.y"), 0.3},   {row("fallSize.z"), 0.3},
        {row("fallContrast"), 0.7}, {row("fallLevel"), 0.35},
        {row("channels.Color"), 1}, {row("channels.Luminosity"), 1},
    };
    return kSettings;
}

void scaleSizes(SettingsNumbers &settings, double factor) {
    if (factor == 1.0)
        return;
    // Also bounded by the numbers present, so a short vector is not grown as setRow would do.
    // Repeated calls multiply up, and a factor of 0 would store the size that blockValue refuses.
    for (int i = 0; i < kBlockNumbers && static_cast<size_t>(i) < settings.numbers.size(); ++i)
        if (blockRow(i).kind == halorim::SettingKind::Vector)
            settings.numbers[static_cast<size_t>(i)] *= factor;
}

void applyShowcase(SettingsNumbers &settings, double sizeScale) {
    for (const auto &[row, value] : showcaseSettings()) {
        const bool size = blockRow(row).kind == halorim::SettingKind::Vector;
        // The scale applies to the listed size, not the current one, so repeated calls give the
        // same result: 0.25 with a scale of 4 is 1 each time. Rows not in the list keep their
        // values.
        settings.setRow(row, size ? value * sizeScale : value);
    }
}

} // namespace hostkit
