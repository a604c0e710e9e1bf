// halorim plot: the strength the module applies, over the cosine or the angle from the
// silhouette, as a chart and as numbers.
#include <cstdio>

#include "tool/pictures.h"
#include "tool/commands.h"
#include "tool/files.h"

namespace tool {

namespace {

// Filled by the option parser and then read by plotCommand. An empty `out` means that --out was
// not given, which chartPath relies on, so it must not be given a default name here.
struct PlotArgs {
    SettingsInput input;
    std::vector<std::string> compare;
    std::string out, csv, title;
    bool angle = false;
    int width = 960, height = 560, steps = 400, positions = 256;
};

// Names the single curve drawn without --compare. A file comes before the showcase flag, and the
// --set texts follow in order: file a.blk with --set Width=20 gives "a.blk, Width=20".
std::string baseLabel(const PlotArgs &args) {
    std::string label = !args.input.file.empty() ? args.input.file : args.input.showcase ? "showcase" : "defaults";
    for (const std::string &set : args.input.sets)
        label += ", " + set;
    return label;
}

// Without --out a CSV alone is asked for; with neither, the chart goes to plot.png.
std::string chartPath(const PlotArgs &args) {
    // The early name check, the writing and the declared output all ask here, so they agree on the
    // path. An empty result means no chart.
    return !args.out.empty() ? args.out : args.csv.empty() ? "plot.png" : "";
}

void plotCommand(const Context &context, const PlotArgs &args) {
    // A chart name of an unusable kind is refused before the session is opened and any curve is
    // sampled.
    if (!chartPath(args).empty())
        imageFormat("--out", chartPath(args));
    auto session = context.open();
    // A reference into the session, so `session` has to live until the last curve is sampled.
    const HandlerTable &table = session->table();
    const hostkit::SettingsNumbers base = inputSettings(table, args.input);

    const SamplingOptions sampling{args.steps, args.positions, args.angle};
    std::vector<StrengthCurve> curves;
    // Without --compare there is one curve, of the starting settings. With it those settings get
    // no curve of their own, just one per group.
    if (args.compare.empty()) {
        curves.push_back(sampleStrength(table, base, sampling, baseLabel(args)));
    } else {
        // Each group changes the same starting settings.
        for (const std::string &group : args.compare) {
            // assign changes its argument in place, so each group works on a copy. With groups
            // Width=20 and Start=5, the second curve keeps the Width of `base`, not 20.
            hostkit::SettingsNumbers settings = base;
            assign(settings, group, "--compare");
            curves.push_back(sampleStrength(table, settings, sampling, group));
        }
    }

    // Both outputs renamed into place together, or neither.
    sysio::FileSet outputs;
    // Held back until the commit has succeeded, so no file is reported as written when the outputs
    // were not put in place.
    std::vector<std::string> written;
    std::string error;
    if (!args.csv.empty()) {
        const std::string csv = strengthCsv(curves);
        if (!outputs.add(args.csv, std::vector<uint8_t>(csv.begin(), csv.end()), error))
            throw Failure{error};
        written.push_back("wrote " + args.csv);
    }
    const std::string chartFile = chartPath(args);
    if (!chartFile.empty()) {
        // The same `angle` flag went into the sampling above; the two must match for the chart's
        // axis to fit the sampled curves.
        const standin::Raster chart = drawStrengthChart(curves, {args.width, args.height, args.angle, args.title});
        saveRaster("--out", chart, chartFile, &outputs);
        written.push_back("wrote " + chartFile);
    }
    // A Failure thrown earlier leaves the set uncommitted, so a chart that cannot be saved also
    // holds back the CSV.
    if (!outputs.commit(error))
        throw Failure{error};
    for (const std::string &line : written)
        sayDone(line);
}

} // namespace

void addPlotCommand(CLI::App &app, const Context &context) {
    // Static because the options and callbacks registered below refer to it after this function
    // has returned.
    static PlotArgs args;
    CLI::App *cmd = app.add_subcommand(
        "plot", "Plot the edge strength the module applies over the cosine (or the angle from the silhouette)");
    // The pointer is kept for the excludes() below; a build without the renderer has no such flag,
    // and the cast to void there stops an unused variable warning.
    CLI::Option *settings = cmd->add_option(
        "--settings", args.input.file, "Settings block file (binary or text form); default: the module's defaults");
#if HALORIM_WITH_RENDERER
    // One starting point: with both, one of them would be dropped without a word.
    cmd->add_flag("--showcase", args.input.showcase, "Start from the showcase settings that render uses")
        ->excludes(settings);
#else
    (void)settings;
#endif
    cmd->add_option("--set", args.input.sets,
                    "Change settings: name=value,... (field names or panel labels); repeatable");
    cmd->add_option("--compare", args.compare,
                    "One curve per group: name=value,... applied to the starting settings; repeatable");
    cmd->add_option("--out", args.out,
                    "Chart to write, PNG or JPEG by its name (default plot.png, or none when only --csv is given)");
    cmd->add_option("--csv", args.csv, "Write the sampled strengths as CSV to this file");
    cmd->add_flag("--angle", args.angle, "Over the angle from the silhouette (degrees) instead of the cosine");
    cmd->add_option("--title", args.title, "Title above the chart");
    cmd->add_option("--width", args.width, "Chart width in pixels")
        ->check(wholeRange(480, 8192))
        ->capture_default_str();
    cmd->add_option("--height", args.height, "Chart height in pixels")
        ->check(wholeRange(320, 8192))
        ->capture_default_str();
    cmd->add_option("--steps", args.steps,
                    "Steps over the axis: STEPS+1 evenly spaced rows, ends included. Each curve adds rows at its zone "
                    "limits as the module holds them (single precision: Width 35 is 0.3499999940395355) and at the "
                    "nearest cosine outside each, so the rows show on which side a limit falls; a step within 1e-6 "
                    "of such a row is left out")
        ->check(wholeRange(2, 100000))
        ->capture_default_str();
    cmd->add_option("--positions", args.positions, "Object-space positions for the roughness spread")
        ->check(wholeRange(1, 100000))
        ->capture_default_str();
    inputFile(cmd, "--settings", fileOf(args.input.file));
    // A lambda rather than fileOf(args.out), since the default plot.png comes from chartPath and
    // is never stored in `args.out`. It reads `args` when called, not now; with --csv alone it
    // gives one empty path.
    outputFile(cmd, "--out", [] { return std::vector<std::string>{chartPath(args)}; });
    outputFile(cmd, "--csv", fileOf(args.csv));
    // `context` is captured by reference and must outlive the parsing that runs this callback;
    // `args` is static and needs no capture.
    cmd->callback([&context] { plotCommand(context, args); });
}

} // namespace tool
