// One surface's shader settings on the host's side: the numbers of its settings block, edited
// by field name, and the loaded module's instance that receives them through its load callback.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/block_numbers.h"
#include "standin/shader.h"

namespace hostkit {

// The numbers of a settings block in the form they travel in.
struct SettingsNumbers {
    std::vector<double> numbers;
    StreamMode mode = STREAM_BINARY;

    // Sets the field of that field name or panel label; false for an unknown name.
    bool set(const std::string &name, double value);
    // Sets block number row + 1.
    void setRow(int row, double value);
    standin::MemoryStream stream() const { return encodeNumbers(numbers, mode); }
};

// What a new instance of the module saves: its default settings.
SettingsNumbers defaultSettings(const HandlerTable &table, StreamMode mode = STREAM_BINARY);

// One number of the settings block changed: its row (schema/settings_schema.h) and value.
struct SettingChange {
    int row;
    double value;
};

// Multiplies the roughness sizes: every component of Line Size and Falloff Size.
void scaleSizes(SettingsNumbers &settings, double factor);

// Settings that show the band, its fall-off and the line roughness on objects about 1 across
// (the preview's scenes), as changes to the module's defaults: what `block new --showcase`
// writes and a picture shows when it is given no settings.
const std::vector<SettingChange> &showcaseSettings();
// Makes `settings` the showcase settings, the roughness sizes (the vector rows) × `sizeScale`.
void applyShowcase(SettingsNumbers &settings, double sizeScale = 1.0);

// Applies "name=value,name=value,..." to `settings`, in order. A field name ("width",
// "lineSize.x") takes a block value, a panel label ("Width", "Line Level") what the panel shows
// (0..100 for the sliders); "lineSize", "Line Size" and "edgeColor" take 1 or 3 numbers
// ("Line Size=2,2,2"). Every value is range-checked; on a bad item returns false with a
// one-line `error` and `settings` may hold the items before it. An item that is probably meant
// in the other units (a percent label given a value below 1: "Width=0.5" is 0.5 %) adds a line
// to `warnings` when given.
bool applyAssignments(SettingsNumbers &settings, const std::string &assignments, std::string &error,
                      std::vector<std::string> *warnings = nullptr);

// Whether `name` (as applyAssignments takes it) takes only whole numbers: a slider's panel label
// (the panel's 0..100), a colour component, a flag. False for a noise size, a fraction by field
// name, or a name that is none of these.
bool takesWholeNumbers(const std::string &name);

// The units of the values `name` takes, as a label shows them: "%" for a slider's panel label,
// "% (100 is a level of 0.5)" for a Level's, "object units" for a noise size, "of 255" for a
// colour component; "" for a flag, a field name of a fraction (block values 0..1) or no name.
std::string unitsOf(const std::string &name);

// How the options panel shows one field: the label of its control ("Width", "Line Size x",
// "Swatch red"; empty for the layout number, which has none) and `blockValue` in the panel's
// units ("35 %", "100 of 100 (a level of 0.5)", "on", "235 of 255").
struct PanelView {
    std::string label, value;
};
PanelView panelView(int field, double blockValue);

// A new instance of the module that has loaded `settings`.
std::unique_ptr<standin::Instance> loadedInstance(const HandlerTable &table, const SettingsNumbers &settings);

} // namespace hostkit
