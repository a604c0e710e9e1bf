/*
 * Moves numbers between a RimSettings and the panel controls, and holds the state the hooks share.
 * writeEntry and readEntry take a table entry, let its settings row choose integer or vector form,
 * and visit the rows to find the fields that belong to it. The values then travel through two
 * static holders that each transfer clears and refills, so a holder's content matters only during
 * one controlGet or controlSet call. Service and message lookups prefer the module's own pointers
 * and fall back on those interfaceActivate stored.
 */
#include "panel/controls.h"

#include <cmath>
#include <type_traits>

#include "core/module_state.h"

namespace halorim {

namespace {

// interfaceActivate fills the lookup, messages and services before it creates a panel. After
// closing, only mainPanel goes back to null, which is what makes refreshPanel do nothing then.
PanelState gState;

// One holder per form, as the panel services expect to be handed.
ControlValue gInteger{};
ControlValue gVector{};

// A panel entry is one number shown as an integer (a fraction × its panel scale, or a flag as
// it is) or three numbers shown as a vector.
constexpr bool entriesFitControls() {
    for (int e = 0; e < kTableEntries; ++e) {
        const int r = panelRowOf(e);
        const bool vector = kSettingRows[static_cast<size_t>(r)].kind == SettingKind::Vector;
        // readEntry steps through its three vector components with no bound of its own and relies
        // on this check.
        if (componentsOf(r) != (vector ? 3 : 1))
            return false;
    }
    return true;
}
static_assert(entriesFitControls(), "every panel entry is one integer or one vector of three");

} // namespace

PanelState &panelState() { return gState; }

void *lookupService(const char *name) {
    HostGlobal global = moduleGlobal() ? moduleGlobal() : gState.global;
    return global ? global(name, 0) : nullptr;
}

void showPanelInfo(const char *line1, const char *line2) {
    const MessageServices *m = moduleMessages() ? moduleMessages() : gState.messages;
    // With no message service, or one without an info function, the message is dropped silently.
    if (m && m->info)
        m->info(line1, line2);
}

int32_t toControl(double setting, double scale) {
    const double v = std::trunc(setting * scale);
    // NaN has to be caught first: it fails both range tests below and would reach the integer
    // cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    // A binary block keeps settings as singles, so a stored 0.35 comes back as 0.3499999940 and a
    // plain truncation would show 34, and OK would then store 0.34. When the setting is the very
    // single that the next step away from zero is stored as, it stands for that step; anything
    // further from the step still truncates.
    const double next = v + (setting < 0 ? -1.0 : 1.0);
    // The bound on next keeps its cast inside int32. With scale 100, 0.357 truncates to 35 and
    // stays there, since 0.36 is a different single.
    if (std::fabs(next) < 2147483647.0 && static_cast<float>(next / scale) == static_cast<float>(setting))
        return static_cast<int32_t>(next);
    return static_cast<int32_t>(v);
}

int32_t getInteger(PanelControl *control) {
    // Clearing the holder keeps the previous control's value from being returned if the call
    // writes nothing.
    gInteger = ControlValue{};
    gInteger.integer.kind = VALUE_INTEGER;
    control->controlGet(control, CONTROL_TAG_VALUE, &gInteger);
    return gInteger.integer.value;
}

void setInteger(PanelControl *control, int32_t tag, int32_t value) {
    gInteger = ControlValue{};
    gInteger.integer.kind = VALUE_INTEGER;
    gInteger.integer.value = value;
    control->controlSet(control, tag, &gInteger);
}

std::array<double, 3> getVector(PanelControl *control) {
    gVector = ControlValue{};
    gVector.vector.kind = VALUE_VECTOR;
    control->controlGet(control, CONTROL_TAG_VALUE, &gVector);
    // The result is a copy, so checkSize can keep changing it while setVector reuses the holder.
    return {gVector.vector.v[0], gVector.vector.v[1], gVector.vector.v[2]};
}

void setVector(PanelControl *control, const std::array<double, 3> &v) {
    gVector = ControlValue{};
    gVector.vector.kind = VALUE_VECTOR;
    for (int i = 0; i < 3; ++i)
        gVector.vector.v[i] = v[static_cast<size_t>(i)];
    control->controlSet(control, CONTROL_TAG_VALUE, &gVector);
}

void setPointer(PanelControl *control, int32_t tag, void *data) {
    gInteger = ControlValue{};
    gInteger.ptr.kind = VALUE_INTEGER;
    gInteger.ptr.ptr.data = data;
    control->controlSet(control, tag, &gInteger);
}

void setHook(PanelControl *control, ControlEventHook hook, void *data) {
    gInteger = ControlValue{};
    gInteger.ptr.kind = VALUE_INTEGER;
    gInteger.ptr.ptr.hook = hook;
    // The hook must be handed over before setPointer runs, because that clears the same holder.
    // Null data leaves the control's client data untouched.
    control->controlSet(control, CONTROL_TAG_EVENT_HOOK, &gInteger);
    if (data)
        setPointer(control, CONTROL_TAG_CLIENT_DATA, data);
}

void writeEntry(const RimSettings &settings, int e, PanelControl *control) {
    const SettingRow &head = kSettingRows[static_cast<size_t>(panelRowOf(e))];
    std::array<double, 3> numbers{};
    size_t k = 0;
    visitSettingRows(
        [&](const SettingRow &row, const auto &number) {
            // An entry's numbers are gathered in row order, the same order in which readEntry
            // hands the components back.
            if (row.panelEntry == e && k < numbers.size())
                numbers[k++] = static_cast<double>(number);
        },
        settings);
    if (head.kind == SettingKind::Vector)
        setVector(control, numbers);
    else if (head.kind == SettingKind::Fraction)
        setInteger(control, CONTROL_TAG_VALUE, toControl(numbers[0], head.panelScale));
    else
        setInteger(control, CONTROL_TAG_VALUE, static_cast<int32_t>(numbers[0]));
}

void readEntry(RimSettings &settings, int e, PanelControl *control) {
    const SettingRow &head = kSettingRows[static_cast<size_t>(panelRowOf(e))];
    const bool vector = head.kind == SettingKind::Vector;
    const std::array<double, 3> v = vector ? getVector(control) : std::array<double, 3>{};
    const int32_t integer = vector ? 0 : getInteger(control);
    size_t k = 0;
    visitSettingRows(
        [&](const SettingRow &row, auto &number) {
            using Number = std::remove_reference_t<decltype(number)>;
            if (row.panelEntry != e)
                return;
            // Doubles take the next vector component or the integer divided by the row's scale: 35
            // at scale 100 gives 0.35. Other field types are flags or the like and take the
            // integer unscaled.
            if constexpr (std::is_same_v<Number, double>)
                number = vector ? v[k++] : integer / static_cast<double>(row.panelScale);
            else
                number = static_cast<Number>(integer);
        },
        settings);
    // Runs after each entry, so the derived values already match when a caller stops at one entry.
    settings.updateDerived();
}

void drawGroup(const ControlGroup &group, bool enabled) {
    const int32_t mode = enabled ? CONTROL_DRAW_ENABLED : CONTROL_DRAW_GHOSTED;
    // Both limits apply, so a count beyond the array cannot overrun it, and empty slots are
    // skipped.
    for (int32_t i = 0; i < group.count && i < static_cast<int32_t>(group.controls.size()); ++i)
        if (PanelControl *c = group.controls[static_cast<size_t>(i)])
            c->controlDraw(c, mode);
}

} // namespace halorim
