#include "pictures/strength.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "hostkit/block_numbers.h"

namespace pictures {

namespace {

double field(const std::vector<double> &numbers, const char *name) {
    const int i = hostkit::fieldIndex(name);
    return i >= 0 && static_cast<size_t>(i) < numbers.size() ? numbers[static_cast<size_t>(i)] : 0.0;
}

void setField(hostkit::SettingsNumbers &s, const char *name, double value) {
    if (!s.set(name, value))
        throw std::logic_error(std::string("no settings field ") + name);
}

// The same positions on every run and every machine: mt19937's output is fixed by the
// standard, the distributions' are not, so the scaling to a coordinate is done here.
std::vector<std::array<double, 3>> seededPositions(int count, double span) {
    std::mt19937 random(13);
    std::vector<std::array<double, 3>> out(static_cast<size_t>(std::max(count, 1)));
    for (auto &p : out)
        for (double &c : p)
            c = span * (2.0 * (static_cast<double>(random()) / 4294967296.0) - 1.0);
    return out;
}

double strengthAt(const standin::Instance &instance, double cosine, const std::array<double, 3> &position) {
    ShadingSample sample{};
    sample.cosine = cosine;
    sample.objectPos[0] = position[0];
    sample.objectPos[1] = position[1];
    sample.objectPos[2] = position[2];
    instance.evaluate(sample);
    return sample.color[0];
}

double quantile(const std::vector<double> &sorted, double q) {
    return sorted[static_cast<size_t>(std::lround(q * static_cast<double>(sorted.size() - 1)))];
}

double degrees(double cosine) { return std::asin(std::clamp(cosine, 0.0, 1.0)) * 180.0 / std::numbers::pi; }

} // namespace

std::optional<StrengthCurve> sampleStrength(const HandlerTable &table, const hostkit::SettingsNumbers &settings,
                                            const SamplingOptions &options, std::string label, std::string &error) {
    // White into the colour channel alone: the colour written over black is the weight.
    hostkit::SettingsNumbers probe = settings;
    for (const char *name : {"edgeColor.r", "edgeColor.g", "edgeColor.b"})
        setField(probe, name, 255);
    for (int i = 0; i < hostkit::kBlockNumbers; ++i)
        if (std::string_view(hostkit::blockRow(i).setting) == "channels")
            probe.numbers[static_cast<size_t>(i)] = 0;
    setField(probe, "channels.Color", 1);
    hostkit::SettingsNumbers plainProbe = probe;
    setField(plainProbe, "lineRoughness", 0);
    setField(plainProbe, "fallRoughness", 0);

    const auto rough = hostkit::loadedInstance(table, probe);
    const auto plain = hostkit::loadedInstance(table, plainProbe);
    if (!rough || !plain) {
        error = "the module could not create an instance";
        return std::nullopt;
    }

    // The limits as the module holds them: what it saves after loading.
    const std::vector<double> held = hostkit::decodeNumbers(rough->save(probe.mode));
    StrengthCurve curve;
    curve.label = std::move(label);
    ZoneLimits &z = curve.limits;
    z.start = field(held, "start");
    z.inner = z.start + field(held, "width");
    z.falloff = field(held, "falloff");
    z.outer = z.inner + z.falloff;
    z.dissolve = field(held, "dissolve");
    z.lineRoughness = field(held, "lineRoughness") != 0;
    z.fallRoughness = field(held, "fallRoughness") != 0;

    // Each limit as the module holds it and the nearest cosine outside its zone, so the rows
    // show which side the limit itself falls on.
    std::vector<double> limitRows = {z.start, std::nextafter(z.start, -1.0), z.inner, std::nextafter(z.inner, 2.0)};
    if (z.hasFalloff()) {
        limitRows.push_back(z.outer);
        limitRows.push_back(std::nextafter(z.outer, 2.0));
    }
    std::erase_if(limitRows, [](double c) { return !(c >= 0.0 && c <= 1.0); });
    // The even steps, but none that only repeats a limit row: 0.3 beside the held 0.30000001192092896.
    std::vector<double> cosines = limitRows;
    const int steps = std::max(options.steps, 1);
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double c = options.overAngle ? std::sin(t * std::numbers::pi / 2) : t;
        if (std::none_of(limitRows.begin(), limitRows.end(), [c](double l) { return std::fabs(c - l) < kSameCosine; }))
            cosines.push_back(c);
    }
    std::sort(cosines.begin(), cosines.end());
    cosines.erase(std::unique(cosines.begin(), cosines.end()), cosines.end());

    // Spread over a region several noise features wide, whatever the sizes.
    double size = 1.0;
    for (const char *name : {"lineSize.x", "lineSize.y", "lineSize.z", "fallSize.x", "fallSize.y", "fallSize.z"}) {
        const double s = std::fabs(field(held, name));
        if (std::isfinite(s))
            size = std::max(size, s);
    }
    const auto positions = seededPositions(curve.rough() ? options.positions : 1, 8.0 * size);

    curve.positions = static_cast<int>(positions.size());
    std::vector<double> values(positions.size());
    for (double c : cosines) {
        StrengthRow row;
        row.cosine = c;
        row.angle = degrees(c);
        row.plain = strengthAt(*plain, c, positions[0]);
        for (size_t i = 0; i < positions.size(); ++i)
            values[i] = strengthAt(*rough, c, positions[i]);
        std::sort(values.begin(), values.end());
        row.min = values.front();
        row.p10 = quantile(values, 0.1);
        row.median = quantile(values, 0.5);
        row.p90 = quantile(values, 0.9);
        row.max = values.back();
        curve.rows.push_back(row);
    }
    return curve;
}

std::string strengthCsv(const std::vector<StrengthCurve> &curves) {
    std::string out = "curve,label,cosine,angle,plain,min,p10,median,p90,max\n";
    auto number = [&out](double v) {
        char buf[32];
        // Shortest text that reads back as the same double, in C notation whatever the locale.
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    };
    for (size_t i = 0; i < curves.size(); ++i) {
        std::string label = curves[i].label;
        std::replace(label.begin(), label.end(), '"', '\'');
        for (const StrengthRow &r : curves[i].rows) {
            out += std::to_string(i) + ",\"" + label + "\"";
            for (double v : {r.cosine, r.angle, r.plain, r.min, r.p10, r.median, r.p90, r.max}) {
                out += ',';
                number(v);
            }
            out += '\n';
        }
    }
    return out;
}

} // namespace pictures
