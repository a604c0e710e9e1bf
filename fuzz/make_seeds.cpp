// Writes the fuzzers' seed corpora: blocks our own saveBlock wrote (both forms, the old layout,
// a text longer than a number's buffer, a layout the loader refuses) and settings and samples
// from the defaults to hostile bits, each in the encoding of fuzz/fuzz_input.h.
//   make_seeds DIR    writes DIR/<fuzzer>/<seed> (fuzz/corpus/ is its output, committed)
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/panel_input.h"
#include "persist/block.h"
#include "schema/byte_order.h"

namespace halorim::fuzz {
namespace {

using Chunks = std::vector<std::vector<uint8_t>>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int32_t HALORIM_ABI collect(void *data, void *buffer, int32_t length) {
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    static_cast<Chunks *>(data)->emplace_back(bytes, bytes + length);
    return length;
}

Chunks saved(const RimSettings &s, StreamMode mode) {
    Chunks out;
    saveBlock(s, SettingsStream{mode, &out, &collect});
    return out;
}

std::vector<uint8_t> textChunk(const std::string &text) {
    std::vector<uint8_t> c(text.begin(), text.end());
    c.push_back(0);
    return c;
}

// Band on, fall-off zone, both roughness groups, every channel, an orange edge.
RimSettings roughSettings() {
    RimSettings s;
    s.edgeColor = {255, 128, 0};
    s.start = 0.1;
    s.width = 0.3;
    s.falloff = 0.4;
    s.dissolve = 0.2;
    s.lineRoughness = 1;
    s.lineSize = {0.5, 2.0, 1.0};
    s.lineContrast = 0.8;
    s.lineLevel = 0.1;
    s.fallRoughness = 1;
    s.gradiate = 1;
    s.fallSize = {0.25, 0.25, 4.0};
    s.fallContrast = 0.3;
    s.fallLevel = 0.2;
    s.channels = {1, 1, 1, 1, 1, 1, 1};
    return s;
}

// Every kind of bad value the settings can hold in memory.
RimSettings wildSettings() {
    RimSettings s;
    s.edgeColor = {7, 250, 33};
    s.start = -0.0;
    s.width = kNaN;
    s.falloff = 1e300;
    s.dissolve = -3.0;
    s.lineRoughness = -7;
    s.lineSize = {0.0, 1e40, std::numeric_limits<double>::denorm_min()};
    s.lineContrast = kInf;
    s.lineLevel = 1.5;
    s.fallRoughness = 2147483647;
    s.gradiate = -1;
    s.fallSize = {-kInf, kNaN, -0.0};
    s.fallContrast = 1.0;
    s.fallLevel = -kNaN;
    s.channels = {0, -1, 2, 5, INT32_MIN, 1, 0};
    return s;
}

ShadingSample sample(double cosine, double pos) {
    ShadingSample s = blankSample();
    s.objectPos[0] = pos;
    s.objectPos[1] = -pos * 0.5;
    s.objectPos[2] = pos * 3.0;
    s.cosine = cosine;
    s.color[0] = 0.2;
    s.color[1] = 0.6;
    s.color[2] = 1.4;
    s.luminous = -0.5;
    s.diffuse = 0.8;
    s.specular = 0.3;
    s.mirror = kNaN;
    s.transparency = 0.0;
    s.roughness = 2.0;
    return s;
}

const ShadingSample kSamples[] = {sample(0.2, 0.7), sample(0.55, 1.3), sample(0.95, 2.0), sample(-0.3, 1e12)};

// block_load_fuzzer: mode, start state, chunks, samples.
std::vector<uint8_t> loadSeed(const Chunks &chunks, StreamMode mode, const RimSettings *start = nullptr) {
    SeedWriter w;
    w.putBool(mode == STREAM_BINARY);
    if (mode != STREAM_BINARY)
        w.putInRange(1, INT32_MAX, mode);
    w.putBool(start != nullptr);
    if (start)
        putSettings(w, *start);
    w.putInRange(0, 40, static_cast<int64_t>(chunks.size()));
    for (const auto &c : chunks) {
        w.putInRange(0, 80, static_cast<int64_t>(c.size()));
        w.putInRange(0, 2, 0);
        w.putFront(c);
    }
    w.putInRange(0, 4, 4);
    for (const ShadingSample &s : kSamples)
        putSample(w, s);
    return w.bytes();
}

// block_roundtrip_fuzzer: settings, text mode.
std::vector<uint8_t> roundTripSeed(const RimSettings &s, StreamMode textMode) {
    SeedWriter w;
    putSettings(w, s);
    w.putInRange(1, INT32_MAX, textMode);
    return w.bytes();
}

// evaluate_fuzzer: settings, the two roughness overrides, samples.
std::vector<uint8_t> evaluateSeed(const RimSettings &s) {
    SeedWriter w;
    putSettings(w, s);
    w.putBool(false);
    w.putBool(false);
    w.putInRange(1, 8, 4);
    for (const ShadingSample &x : kSamples)
        putSample(w, x);
    return w.bytes();
}

// panel_script_fuzzer: settings, then the scripted user's `count` actions.
std::vector<uint8_t> panelSeed(const RimSettings &s, int count, const SeedWriter &actions) {
    SeedWriter w;
    putSettings(w, s);
    w.putInRange(0, 24, count);
    w.append(actions);
    return w.bytes();
}

void write(const std::filesystem::path &dir, const char *fuzzer, const char *name, const std::vector<uint8_t> &bytes) {
    std::filesystem::create_directories(dir / fuzzer);
    std::ofstream(dir / fuzzer / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace
} // namespace halorim::fuzz

int main(int argc, char **argv) {
    using namespace halorim;
    using namespace halorim::fuzz;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    constexpr StreamMode kText = STREAM_TEXT;
    const RimSettings defaults;

    // Old layout: layout number 1.20 (binary) or 1.31 (text), then numbers 2 to 21.
    Chunks oldBinary = saved(roughSettings(), STREAM_BINARY);
    oldBinary.resize(21);
    const BlockWord oldNumber = bigEndianWord(1.2f);
    oldBinary[0].assign(oldNumber.begin(), oldNumber.end());
    Chunks oldText = saved(roughSettings(), kText);
    oldText.resize(21);
    oldText[0] = textChunk(" 1.310000");

    // A text number of 60 digits and no NUL, longer than the reader's buffer.
    Chunks longText = saved(defaults, kText);
    longText[5] = std::vector<uint8_t>(60, '3');

    // A layout number that truncates to 220 but is not 220: nothing may be read.
    Chunks refused = saved(roughSettings(), kText);
    refused[0] = textChunk(" 2.200000");

    write(dir, "block_load_fuzzer", "default_binary", loadSeed(saved(defaults, STREAM_BINARY), STREAM_BINARY));
    write(dir, "block_load_fuzzer", "default_text", loadSeed(saved(defaults, kText), kText));
    write(dir, "block_load_fuzzer", "rough_binary", loadSeed(saved(roughSettings(), STREAM_BINARY), STREAM_BINARY));
    write(dir, "block_load_fuzzer", "rough_text_mode7", loadSeed(saved(roughSettings(), 7), 7));
    write(dir, "block_load_fuzzer", "old_binary", loadSeed(oldBinary, STREAM_BINARY));
    write(dir, "block_load_fuzzer", "old_text", loadSeed(oldText, kText));
    write(dir, "block_load_fuzzer", "long_text", loadSeed(longText, kText));
    const RimSettings wild = wildSettings();
    write(dir, "block_load_fuzzer", "refused_over_wild", loadSeed(refused, kText, &wild));
    write(dir, "block_load_fuzzer", "wild_binary", loadSeed(saved(wild, STREAM_BINARY), STREAM_BINARY));

    write(dir, "block_roundtrip_fuzzer", "default", roundTripSeed(defaults, kText));
    write(dir, "block_roundtrip_fuzzer", "rough", roundTripSeed(roughSettings(), 3));
    write(dir, "block_roundtrip_fuzzer", "wild", roundTripSeed(wild, kText));

    write(dir, "evaluate_fuzzer", "default", evaluateSeed(defaults));
    write(dir, "evaluate_fuzzer", "rough", evaluateSeed(roughSettings()));
    write(dir, "evaluate_fuzzer", "wild", evaluateSeed(wild));

    // Every hook once: sliders, Copy and Paste, a zero size, the channels sub-panel, the swatch.
    SeedWriter tour;
    putSetWhole(tour, "Start", 20);
    putPress(tour, "Copy");
    putSetWhole(tour, "Width", 50);
    putPress(tour, "Paste");
    putPress(tour, "Line Roughness");
    putSetVector(tour, "Line Size", 0.0, 2.0, -0.0);
    putPress(tour, "Channels");
    putPress(tour, "Diffuse");
    putClose(tour, true);
    putClickSwatch(tour);
    putCustom(tour, 3, 0x123456);
    putDialogEnd(tour, 0, 0x0080FF);
    putClose(tour, true);
    write(dir, "panel_script_fuzzer", "tour_ok", panelSeed(defaults, 13, tour));

    // Out-of-range slider values over hostile settings, stored by Copy, then Cancel.
    SeedWriter beyond;
    putPress(beyond, "Falloff Roughness");
    putSetWhole(beyond, "Falloff Level", 150);
    putSetWhole(beyond, "Start", -300);
    putSetVector(beyond, "Falloff Size", kNaN, 1e300, 0.0);
    putPress(beyond, "Copy");
    putClose(beyond, false);
    write(dir, "panel_script_fuzzer", "wild_copy_cancel", panelSeed(wild, 6, beyond));

    // A failing colour dialog, then the sub-panel cancelled and the main panel OK.
    SeedWriter failing;
    putClickSwatch(failing);
    putDialogEnd(failing, 2, 0xFFFFFF, -1);
    putPress(failing, "Channels");
    putPress(failing, "Transparency");
    putClose(failing, false);
    putClose(failing, true);
    write(dir, "panel_script_fuzzer", "failing_dialog", panelSeed(roughSettings(), 6, failing));
    return 0;
}
