// halorim sweep: a contact sheet of preview renders that vary one setting (or a grid for two).
#include "tool/commands.h"
#include "tool/files.h"

#if HALORIM_WITH_RENDERER

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include <unistd.h>

#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/scene.h"
#include "standin/font.h"
#include "standin/raster.h"
#include "tool/pictures.h"
#include "tool/progress_bar.h"

namespace tool {

namespace {

// NAME=FROM..TO:N
struct Sweep {
    // Left as typed; whether it names a setting is found out when sweepCommand() tries the values.
    std::string name;
    // Kept as text so that the caption shows exactly what the parser was given, rounding included.
    std::vector<std::string> values; // as assigned and as captioned
};

// The limit for the values of one sweep and for the files of --compare.
constexpr int kMaxSteps = 64;
// The limit for the whole sheet, so two sweeps within kMaxSteps can still be too many: 16 by 16 is
// 256 and passes, 17 by 16 is 272 and is refused.
constexpr int kMaxTiles = 256;

// The whole text has to be the number: "0.5x" and an empty text are refused. from_chars ignores
// the locale and takes neither leading spaces nor a plus sign.
bool parseNumber(const std::string &text, double &value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::string shortNumber(double v, int digits = 6) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    return {buf, r.ptr};
}

Sweep parseSweep(const std::string &spec) {
    const std::string usage = "sweep: \"" + spec + "\" is not NAME=FROM..TO:N";
    const size_t eq = spec.find('='), dots = spec.find("..", eq == std::string::npos ? 0 : eq), colon = spec.rfind(':');
    if (eq == std::string::npos || dots == std::string::npos || colon == std::string::npos || colon < dots)
        throw Failure{usage, kUsageError};
    Sweep s;
    s.name = spec.substr(0, eq);
    double from = 0, to = 0, count = 0;
    if (!parseNumber(spec.substr(eq + 1, dots - eq - 1), from) ||
        !parseNumber(spec.substr(dots + 2, colon - dots - 2), to) || !parseNumber(spec.substr(colon + 1), count))
        throw Failure{usage, kUsageError};
    // from_chars reads "nan" and "inf": refused here, where the line can name them, rather than
    // as a repeated value or as the NaN a step made of them.
    if (!std::isfinite(from) || !std::isfinite(to))
        throw Failure{"sweep: \"" + spec + "\": FROM and TO must be finite numbers", kUsageError};
    if (!(count >= 1 && count <= kMaxSteps) || count != static_cast<int>(count))
        throw Failure{"sweep: \"" + spec + "\": N must be a whole number from 1 to " + std::to_string(kMaxSteps),
                      kUsageError};
    // The steps in the units the name takes: where the panel takes whole numbers (Width, a
    // colour component, a flag) each is the nearest whole one, as the panel would show it.
    // Other steps are given to four digits, enough to tell them apart in a caption, or to six
    // where four would repeat one.
    const bool whole = hostkit::takesWholeNumbers(s.name);
    const int n = static_cast<int>(count);
    auto steps = [&](int digits) {
        std::vector<std::string> values;
        for (int i = 0; i < n; ++i) {
            const double v = n == 1 ? from : from + (to - from) * i / (n - 1);
            values.push_back(shortNumber(whole ? std::round(v) : v, digits));
            if (i > 0 && values.back() == values[values.size() - 2])
                return std::vector<std::string>{};
        }
        return values;
    };
    s.values = steps(whole ? 17 : 4);
    if (s.values.empty() && !whole)
        s.values = steps(6);
    if (s.values.empty() && from != to)
        throw Failure{"sweep: \"" + spec + "\": " + std::to_string(n) + " steps from " + shortNumber(from) + " to " +
                          shortNumber(to) + " repeat a value" + (whole ? " (" + s.name + " takes whole numbers)" : "") +
                          "; give fewer",
                      kUsageError};
    if (s.values.empty()) // FROM..FROM: the one value N times, as asked
        s.values.assign(static_cast<size_t>(n), shortNumber(whole ? std::round(from) : from));
    return s;
}

struct SweepArgs {
    std::vector<std::string> sweeps;
    SettingsInput input;
    std::vector<std::string> compare; // block files, a row each
    std::string mesh, out = "sweep.png";
    int threads = 0, columns = 0;
    bool override = false;
    // The view defaults are replaced by 320 by 200 here, since this is the size of one tile and
    // not of the sheet.
    ViewArgs view = [] {
        ViewArgs v;
        v.width = 320;
        v.height = 200;
        return v;
    }();
};

// A tile's caption: the row's block (with --compare) and the values the tile takes.
std::string fileLabel(const std::string &path) {
    // "blocks/edge.blk" becomes "edge.blk"; a path without a slash is used whole.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void sweepCommand(const Context &context, const SweepArgs &args) {
    const bool comparing = !args.compare.empty();
    if (comparing ? args.sweeps.size() > 1 : (args.sweeps.empty() || args.sweeps.size() > 2))
        throw Failure{comparing ? "sweep --compare: give at most one NAME=FROM..TO:N (the blocks are the rows)"
                                : "sweep: give one NAME=FROM..TO:N, or two for a grid (or --compare A.blk B.blk ...)",
                      kUsageError};
    if (comparing && !args.input.file.empty())
        throw Failure{"sweep: --settings and --compare both name the starting settings; give one", kUsageError};
    const Look look = checkView(args.view, kTileSizes);
    imageFormat("--out", args.out);
    std::vector<Sweep> sweeps;
    for (const std::string &spec : args.sweeps)
        sweeps.push_back(parseSweep(spec));

    // Rows and columns: with --compare a row per block, the sweep across; two sweeps make a
    // grid, the first down the rows and the second across; one sweep fills rows of up to 6.
    const int values = sweeps.empty() ? 1 : static_cast<int>(sweeps.back().values.size());
    const bool grid = comparing || sweeps.size() == 2;
    const int gridRows = comparing ? static_cast<int>(args.compare.size())
                         : grid    ? static_cast<int>(sweeps[0].values.size())
                                   : 1;
    const int count = grid ? gridRows * values : values;
    if (count > kMaxTiles)
        throw Failure{"sweep: " + std::to_string(count) + " tiles is more than " + std::to_string(kMaxTiles),
                      kUsageError};
    const int columns =
        grid
            ? values
            : std::clamp(args.columns > 0 ? args.columns : (count + (count + 5) / 6 - 1) / ((count + 5) / 6), 1, count);
    const int rows = (count + columns - 1) / columns;

    auto session = context.open();
    const HandlerTable &table = session->table();
    // The starting settings of each row: the blocks compared, else one start for all.
    std::vector<SettingsInput> starts;
    if (comparing)
        for (const std::string &file : args.compare)
            starts.push_back({file, false, args.input.sets, 1.0});
    else
        starts.push_back(args.input);
    // Every value through the --set parser before any rendering, so a bad name or a value out
    // of range stops the sweep at once. A sweep whose values look meant in the other units is
    // warned about once, by its first such value.
    std::vector<hostkit::SettingsNumbers> bases;
    for (const SettingsInput &start : starts) {
        bases.push_back(inputSettings(table, start));
        for (const Sweep &sweep : sweeps) {
            std::vector<std::string> warnings;
            for (const std::string &value : sweep.values) {
                hostkit::SettingsNumbers trial = bases.back();
                std::string error;
                if (!hostkit::applyAssignments(trial, sweep.name + "=" + value, error, &warnings))
                    throw Failure{error.starts_with("--set") ? "sweep" + error.substr(5) : error, kUsageError};
            }
            if (!warnings.empty() && bases.size() == 1)
                sayLine("warning: sweep ", warnings.front());
        }
    }

    // The scene and its framing as halorim render makes them.
    ProgressBar bar;
    MeshLoad load;
    load.progress = bar.loading(args.mesh);
    ViewScene view = loadViewScene(args.mesh, args.view, load);
    bar.clear();
    // Only the showcase's sizes follow the mesh; a block file is read once.
    for (size_t r = 0; r < starts.size(); ++r)
        if (starts[r].file.empty() && view.radius != 1.0) {
            starts[r].sizeScale = view.radius;
            bases[r] = inputSettings(table, starts[r], true);
        }
    for (hostkit::SettingsNumbers &base : bases)
        scaleSizes(base, args.view.scaleSizes);
    applyView(view.scene, args.view, look);
    if (const auto edgeOn = edgeOnWarning(view.scene, args.view.width, args.view.height))
        printWarning(*edgeOn);

    const standin::Font caption(14);
    const int captionHeight = caption.lineHeight() + 10, gap = 6;
    const int tileWidth = args.view.width, tileHeight = args.view.height;
    standin::Raster sheet(columns * tileWidth + (columns + 1) * gap,
                          rows * (tileHeight + captionHeight) + (rows + 1) * gap, {250, 250, 250});
    const renderer::RenderOptions options{tileWidth, tileHeight, args.view.spp, args.threads, 0};

    const bool terminal = isatty(STDERR_FILENO) != 0;
    for (int t = 0; t < count; ++t) {
        // Each tile's settings: its row's start, then its value(s) through the same parser as --set.
        const int i = grid ? t / columns : t, j = grid ? t % columns : 0;
        const size_t row = comparing ? static_cast<size_t>(i) : 0;
        const SettingsInput &start = starts[row];
        GivenSettings given{bases[row], true, "the swept settings", start.showcase, args.override};
        std::string text, label = comparing ? fileLabel(start.file) : "";
        auto add = [&](const Sweep &sweep, size_t k) {
            text += (text.empty() ? "" : ",") + sweep.name + "=" + sweep.values[k];
            label += (label.empty() ? "" : ", ") + sweep.name + " " + sweep.values[k];
        };
        if (comparing) {
            if (!sweeps.empty())
                add(sweeps[0], static_cast<size_t>(j));
        } else {
            add(sweeps[0], static_cast<size_t>(i));
            if (grid)
                add(sweeps[1], static_cast<size_t>(j));
        }
        if (!text.empty())
            assign(given.numbers, text, "sweep", true);
        if (t == 0)
            warnSmallSizes(view.scene, tileHeight, given.numbers, "the settings swept");
        const SurfaceShaders shaders = shadeSurfaces(table, view, given, t == 0 ? stdout : nullptr);
        renderer::RenderStats stats;
        const renderer::Image image = renderer::render(view.scene, shaders.shading, options, stats);

        const int x0 = gap + (t % columns) * (tileWidth + gap);
        const int y0 = gap + (t / columns) * (tileHeight + captionHeight + gap);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const size_t p =
                    (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3;
                sheet.plot(x0 + x, y0 + y, {image.rgb[p], image.rgb[p + 1], image.rgb[p + 2]});
            }
        const int w = caption.measure(label);
        caption.draw(sheet, label, x0 + std::max(0, (tileWidth - w) / 2), y0 + tileHeight + 4, {30, 30, 34});
        if (terminal)
            std::fprintf(stderr, "\rtile %d/%d", t + 1, count);
    }
    if (terminal)
        std::fprintf(stderr, "\r%*s\r", 16, "");
    saveRaster("--out", sheet, args.out);
    // The values stepped through, as the captions give them.
    std::string steps;
    for (const Sweep &sweep : sweeps) {
        steps += (steps.empty() ? ": " : "; ") + sweep.name;
        for (size_t i = 0; i < sweep.values.size(); ++i)
            steps += (i ? ", " : " ") + sweep.values[i];
    }
    sayDone("wrote " + args.out + " (" + std::to_string(count) + " tile" + (count == 1 ? "" : "s") + ", " +
            std::to_string(sheet.width()) + "x" + std::to_string(sheet.height()) + ")" + steps);
}

} // namespace

void addSweepCommand(CLI::App &app, const Context &context) {
    // Static because the options and the callback refer to it when the command line is parsed,
    // after this function has returned. `context` is held by reference as well and must live as
    // long.
    static SweepArgs args;
    CLI::App *cmd = app.add_subcommand(
        "sweep", "Contact sheet of renders that vary a setting: NAME=FROM..TO:N (a second sweep makes a grid)");
    cmd->add_option("sweeps", args.sweeps,
                    "NAME=FROM..TO:N, NAME a field name or panel label in the units --set uses; "
                    "with two, the first runs down the rows and the second across the columns");
    cmd->add_option("--settings", args.input.file,
                    "Settings block file (binary or text form); default: showcase settings");
    cmd->add_option("--set", args.input.sets, "Change the starting settings: name=value,...; repeatable");
    cmd->add_option("--compare", args.compare,
                    "Block files to compare, a row each (with at most one sweep across the columns)")
        ->expected(1, kMaxSteps);
    cmd->add_option("--mesh", args.mesh,
                    "Render this mesh file instead of the built-in scene; an LWO object's "
                    "surfaces keep their own Halorim blocks (see --override)");
    cmd->add_flag("--override", args.override,
                  "Shade every surface of an LWO object file with the swept settings, also those with a Halorim "
                  "block of their own");
    cmd->add_option("--out", args.out, "Contact sheet to write, PNG or JPEG by its name")->capture_default_str();
    addViewOptions(*cmd, args.view, kTileSizes);
    cmd->add_option("--columns", args.columns,
                    "Tiles per row for a single sweep (default: rows of up to 6, evenly filled)")
        ->check(wholeRange(1, kMaxSteps));
    cmd->add_option("--threads", args.threads, "Render threads (0: all)")
        ->check(wholeRange(0, 1024))
        ->capture_default_str();
    inputFile(cmd, "--settings", fileOf(args.input.file));
    inputFile(cmd, "--mesh", fileOf(args.mesh));
    inputFile(cmd, "--compare", [] { return args.compare; });
    outputFile(cmd, "--out", fileOf(args.out));
    cmd->callback([&context] {
        // Set here because whether --settings was given is known only after parsing.
        args.input.showcase = args.input.file.empty();
        sweepCommand(context, args);
    });
}

} // namespace tool

#else

namespace tool {

// The command stays registered without the renderer, so that its use gives the reason and not an
// unknown command.
void addSweepCommand(CLI::App &app, const Context &) {
    app.add_subcommand("sweep", "Contact sheet of renders (not in this build)")->callback([] {
        throw Failure{"this build has no preview renderer (configured with HALORIM_BUILD_RENDERER=OFF)"};
    });
}

} // namespace tool

#endif
