// output: what evaluate() may write. Random settings, random samples (hostile ones among them),
// each sample between guard bytes: every field it changes must be a channel that flags()
// reports, finite and in 0..1; nothing else in the sample or around it may change; a sample in
// neither zone must come back bit for bit as it went in.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "schema/channels.h"
#include "validate/checks.h"

namespace validate {

namespace {

// One run of doubles in the sample, placed by its byte offset. The table drives both the
// field-by-field comparison and the map of covered bytes, so a channel left out of it would have
// its changes reported as writes to the host's bytes.
struct Field {
    const char *name;
    size_t offset;
    int count; // doubles
    ChannelFlags flag; // 0: the module never writes it
};
const Field kFields[] = {
    {"spot", offsetof(ShadingSample, spot), 2, 0},
    {"worldPos", offsetof(ShadingSample, worldPos), 3, 0},
    {"normal", offsetof(ShadingSample, normal), 3, 0},
    {"objectPos", offsetof(ShadingSample, objectPos), 3, 0},
    {"cosine", offsetof(ShadingSample, cosine), 1, 0},
    {"color", offsetof(ShadingSample, color), 3, SHADE_COLOR},
    {"luminous", offsetof(ShadingSample, luminous), 1, SHADE_LUMINOUS},
    {"diffuse", offsetof(ShadingSample, diffuse), 1, SHADE_DIFFUSE},
    {"specular", offsetof(ShadingSample, specular), 1, SHADE_SPECULAR},
    {"mirror", offsetof(ShadingSample, mirror), 1, SHADE_MIRROR},
    {"transparency", offsetof(ShadingSample, transparency), 1, SHADE_TRANSPARENCY},
    {"roughness", offsetof(ShadingSample, roughness), 1, SHADE_ROUGHNESS},
};

// The sample starts this far into a buffer aligned to 16, so the guard must stay a multiple of 16
// to keep the sample aligned. Writes further out than this go unseen.
constexpr size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xC3;
// Fields the module must not write hold this NaN, so that a write of any value shows.
constexpr uint64_t kMarkerNaN = 0x7FF80000DEADBEEFull;

// Built from its bits, as no literal gives a chosen NaN payload. A NaN never equals itself, so the
// check compares bytes, not doubles.
double markerNaN() {
    double v;
    std::memcpy(&v, &kMarkerNaN, sizeof v);
    return v;
}

// Band limits exactly representable both as singles and in six decimals, so that the block's
// round trip gives the module's own values back.
double gridValue(Rng &rng) { return static_cast<double>(rng.below(65)) / 64.0; }

// Aims the cosine at the places where the answer can change: of ten cases four fall in the main
// band, two in the falloff band when there is one, one on or beside an edge, two are hostile and
// one is spread wide. The edges are summed just as in the zone test of checkOutput, so both agree
// to the last bit.
double cosineFor(Rng &rng, double start, double width, double falloff) {
    const double inner = start + width, outer = inner + falloff;
    switch (rng.below(10)) {
    case 0:
    case 1:
    case 2:
    case 3: return rng.range(start, inner);
    case 4:
    case 5: return falloff > 0 ? rng.range(inner, outer) : rng.range(-0.2, 1.2);
    case 6: {
        const double edges[] = {start, inner, outer};
        const double e = edges[rng.below(3)];
        const long side = rng.below(3);
        // The edge itself or the very next double on either side; 1e300 only gives the direction.
        // With start 0.25, width 0.5 and falloff 0.125 the edges are 0.25, 0.75 and 0.875: one
        // step below 0.25 or above 0.875 is in no zone, one step above 0.75 is in the falloff.
        return side == 0 ? e : std::nextafter(e, side == 1 ? -1e300 : 1e300);
    }
    case 7:
    case 8: return rng.hostile();
    default: return rng.range(-0.2, 1.2);
    }
}

double channelValue(Rng &rng) { return rng.chance(0.8) ? rng.unit() : rng.hostile(); }

double positionValue(Rng &rng) { return rng.chance(0.9) ? rng.range(-300.0, 300.0) : rng.hostile(); }

std::string valueText(const unsigned char *p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return fmt(v);
}

} // namespace

// Each round loads one block into a new instance, reads back what the module holds, then evaluates
// samples against those numbers. The buffer is copied just before evaluate(), and every verdict
// comes from comparing the two copies.
void checkOutput(const Context &context, Report &report) {
    Loaded loaded(context.options.module);
    if (!needModule(loaded, report))
        return;
    const HandlerTable &t = loaded.table();
    Rng rng(context.seed);
    const long settingsCount = context.scaled(160), samplesEach = 125;
    long evaluations = 0, inZone = 0, changedFields = 0;

    alignas(16) unsigned char buffer[kGuard + sizeof(ShadingSample) + kGuard];
    alignas(16) unsigned char before[sizeof buffer];
    auto *sample = reinterpret_cast<ShadingSample *>(buffer + kGuard);

    for (long si = 0; si < settingsCount; ++si) {
        const bool text = rng.chance(0.3);
        Numbers block = rng.chance(0.5) ? validBlock(rng) : hostileBlock(rng);
        if (rng.chance(0.4))
            block[field::LineRoughness] = block[field::FallRoughness] = 1;
        if (text) {
            // Multiples of 1/64 end within six decimals, such as 37/64 = 0.578125, so the text
            // form loses nothing of the band limits.
            for (int i : {field::Start, field::Width, field::Falloff})
                block[static_cast<size_t>(i)] = gridValue(rng);
            // 1e40 is beyond the largest single, about 3.4e38; it goes in only when the block is
            // loaded as text.
            if (rng.chance(0.3))
                block[static_cast<size_t>(field::LineSize + rng.below(3))] = rng.chance(0.5) ? 1e40 : -1e40;
        }
        ShaderInstance instance = t.create(nullptr);
        if (!instance) {
            report.fault("create() gave null");
            return;
        }
        loadInto(t, instance, block, text ? 1 : STREAM_BINARY);
        // The zones are worked out from the saved numbers, not from block, because the module may
        // hold something else after loading hostile values.
        const Numbers held = hostkit::decodeNumbers(saveOf(t, instance, STREAM_BINARY));
        if (held.size() != static_cast<size_t>(kNumbers)) {
            report.fault("settings #" + std::to_string(si) + ": save() wrote " + std::to_string(held.size()) +
                         " numbers");
            // Too few numbers would make the indexing below run past the end, so this block is
            // given up, its instance destroyed first.
            t.destroy(instance);
            continue;
        }
        const ChannelFlags flags = t.flags(instance);
        const double start = held[field::Start], width = held[field::Width], falloff = held[field::Falloff];

        for (long k = 0; k < samplesEach; ++k, ++evaluations) {
            ShadingSample s{};
            for (double &v : s.spot)
                v = markerNaN();
            for (double &v : s.worldPos)
                v = markerNaN();
            for (double &v : s.normal)
                v = markerNaN();
            for (double &v : s.objectPos)
                v = positionValue(rng);
            s.cosine = cosineFor(rng, start, width, falloff);
            for (double &v : s.color)
                v = channelValue(rng);
            for (const halorim::SampleField field : halorim::kScalarSampleFields)
                s.*field = channelValue(rng);
            std::memset(&s.hostData, 0x5A, sizeof s.hostData);

            std::memset(buffer, kGuardByte, sizeof buffer);
            std::memcpy(sample, &s, sizeof s);
            // Taken after guards and sample are both in place, so padding bytes match too,
            // whatever they hold.
            std::memcpy(before, buffer, sizeof buffer);
            t.evaluate(instance, sample);

            // A negative or NaN cosine counts as 0, so it is in a zone when start is 0. Values
            // above 1 are left as they are.
            const double kc = s.cosine < 0 || std::isnan(s.cosine) ? 0.0 : s.cosine;
            const double inner = start + width;
            // Both ends of each band belong to it. With start 0.25, width 0.5 and falloff 0.125, a
            // cosine of 0.8 is in the falloff band and 0.9 in no zone; with falloff 0 only 0.25 to
            // 0.75 counts. A NaN setting fails the comparisons.
            const bool zone = (start <= kc && kc <= inner) || (falloff > 0 && inner < kc && kc <= inner + falloff);
            inZone += zone;
            const std::string where = "settings #" + std::to_string(si) + " sample #" + std::to_string(k) +
                                      " (cosine " + fmt(s.cosine) + (zone ? ", in a zone" : ", in no zone") + ")";

            // Around the sample.
            for (size_t i = 0; i < sizeof buffer; ++i) {
                // Jumps from the front guard to the first byte after the sample, which is tested
                // in this same pass.
                if (i == kGuard)
                    i += sizeof(ShadingSample);
                if (i < sizeof buffer && buffer[i] != before[i]) {
                    // Negative in front of the sample, from 0 behind it: buffer index 60 gives -4,
                    // reported as 4 bytes before.
                    const long at = i < kGuard ? static_cast<long>(i) - static_cast<long>(kGuard)
                                               : static_cast<long>(i - kGuard - sizeof(ShadingSample));
                    report.fault(where + ": wrote " +
                                 (at < 0 ? std::to_string(-at) + " bytes before"
                                         : "byte " + std::to_string(at) + " past the end of") +
                                 " the sample");
                    break;
                }
            }
            // Inside it, field by field; bytes of no field (the host's pointer, padding) never change.
            std::vector<bool> covered(sizeof(ShadingSample), false);
            for (const Field &f : kFields) {
                for (int c = 0; c < f.count; ++c) {
                    const size_t at = kGuard + f.offset + static_cast<size_t>(c) * sizeof(double);
                    // Marked before the comparison, as an unchanged field leaves the loop early
                    // and its bytes must still count as covered.
                    for (size_t b = 0; b < sizeof(double); ++b)
                        covered[f.offset + static_cast<size_t>(c) * sizeof(double) + b] = true;
                    // Compares bits: an untouched NaN counts as unchanged, while 0.0 turned into
                    // -0.0 counts as a change.
                    if (std::memcmp(buffer + at, before + at, sizeof(double)) == 0) {
                        // In a zone a reported channel must end in 0..1 even when it kept its value.
                        double v;
                        std::memcpy(&v, buffer + at, sizeof v);
                        // The negated test catches NaN as well as numbers out of range. Host
                        // fields have flag 0, so they never get past the mask.
                        if (zone && (flags & f.flag) && !(v >= 0 && v <= 1))
                            report.fault(where + ": " + f.name + " kept " + fmt(v) + ", outside 0..1");
                        continue;
                    }
                    // Counts single doubles: a colour changed in all three components adds 3.
                    ++changedFields;
                    std::string name = f.name;
                    if (f.count > 1) {
                        name += '[';
                        name += std::to_string(c);
                        name += ']';
                    }
                    double v;
                    std::memcpy(&v, buffer + at, sizeof v);
                    // The order matters, as only the first reason that applies is reported for
                    // each double: outside a zone any change is wrong, whoever owns the field, and
                    // the range is judged only for a channel that flags() reports.
                    if (!zone)
                        report.fault(where + ": " + name + " changed from " + valueText(before + at) + " to " + fmt(v));
                    else if (!f.flag)
                        report.fault(where + ": wrote " + name + ", which is the host's");
                    else if (!(flags & f.flag))
                        report.fault(where + ": changed " + name + " but flags() = " + std::to_string(flags) +
                                     " does not report it");
                    else if (!(v >= 0 && v <= 1))
                        report.fault(where + ": " + name + " became " + fmt(v) + ", outside 0..1");
                }
            }
            for (size_t i = 0; i < sizeof(ShadingSample); ++i)
                if (!covered[i] && buffer[kGuard + i] != before[kGuard + i]) {
                    report.fault(where + ": wrote byte " + std::to_string(i) + " of the sample, which is the host's");
                    break;
                }
            if (report.faultCount > 200)
                break;
        }
        // Stands between the two fault limit tests so that the instance is destroyed when the run
        // stops early too.
        t.destroy(instance);
        if (report.faultCount > 200)
            break;
    }
    report.counts = std::to_string(settingsCount) + " settings x " + std::to_string(samplesEach) + " samples, " +
                    std::to_string(evaluations) + " evaluations (" + std::to_string(inZone) + " in a zone), " +
                    std::to_string(changedFields) + " fields changed" +
                    (report.faultCount > 200 ? ", stopped after 200 faults" : "");
}

} // namespace validate
