// halorim panel: the options panel of one surface, run by a scripted user on the stand-in
// panel services, the way a host opens it. Writes the panel as it looked at the end as a PNG.
#include <cstdio>
#include <filesystem>

#include "hostkit/panel_names.h"
#include "standin/block_file.h"
#include "sysio/file_io.h"
#include "standin/panels.h"
#include "tool/commands.h"
#include "tool/files.h"
#include "tool/pictures.h"

namespace tool {

namespace {

struct PanelOptions {
    std::string settings, actions, scriptFile, out = "panel.png", save;
    bool text = false, binary = false;
};

// Each action repaints the panel (0.25 to 0.9 ms), so the length of a script is bounded by the
// time it takes: 100,000 actions run a minute or two, far more than any user writes. The file
// limit is that many actions of ordinary length (about 15 bytes each), refused unread.
constexpr size_t kMaxActions = 100000;
constexpr uint64_t kScriptLimit = 4u << 20;

std::string readText(const std::string &path) {
    std::string error;
    const auto bytes = sysio::readFileLimited(path, kScriptLimit, "script", error);
    if (!bytes)
        throw Failure{error};
    return std::string(bytes->begin(), bytes->end());
}

void checkArguments(const PanelOptions &o) {
    if ((o.text || o.binary) && o.save.empty())
        throw Failure{std::string(o.text ? "--text" : "--binary") +
                          " says the form of the block --save writes; give --save FILE too",
                      kUsageError};
}

// --save: the block in the form asked, else in the form of the block opened, staged in
// `outputs`; the line to say once it is written. After Cancel nothing was changed, and a block of
// the form opened is the input file byte for byte. `edit`: --save is the block opened, locked
// since it was read.
std::string save(const PanelOptions &o, const standin::Instance &instance, StreamMode opened, bool cancelled,
                 std::optional<sysio::FileEdit> &edit, sysio::FileSet &outputs) {
    const StreamMode mode = o.text ? STREAM_TEXT : o.binary ? STREAM_BINARY : opened;
    const std::string form = mode == STREAM_TEXT ? "text" : "binary";
    std::string error;
    if (cancelled && !o.settings.empty() && mode == opened) {
        if (edit)
            return o.save + " left as it was (the panel was cancelled)";
        const auto bytes = sysio::readFileLimited(o.settings, 64 * 1024, "settings block", error);
        if (!bytes || !outputs.add(o.save, *bytes, error))
            throw Failure{error};
        return "wrote " + o.save + " (" + form + " form): the panel was cancelled, so it is " + o.settings +
               " byte for byte";
    }
    const std::vector<uint8_t> bytes = standin::fileImage(instance.save(mode));
    if (edit ? !edit->stage(bytes, outputs, error) : !outputs.add(o.save, bytes, error))
        throw Failure{error};
    if (!cancelled)
        return "wrote " + o.save + " (" + form + " form)";
    if (o.settings.empty())
        return "wrote " + o.save + " (" + form +
               " form): the panel was cancelled, so it holds the default settings it opened on";
    return "wrote " + o.save + " (" + form + " form): the panel was cancelled, so it holds the settings of " +
           o.settings + " unchanged, in the other form";
}

void runPanel(const Context &context, const PanelOptions &o) {
    checkArguments(o);
    // The whole script is checked before anything opens.
    std::string script = o.scriptFile.empty() ? "" : readText(o.scriptFile) + "\n";
    script += o.actions;
    std::string error;
    auto actions = hostkit::parsePanelScript(script, error);
    // A script is the user's instructions to the tool, as --set is: one that does not parse is a
    // usage error. A control the module's panel lacks is found only once it opens (status 1).
    if (!actions)
        throw Failure{"script: " + error, kUsageError};
    if (actions->size() > kMaxActions)
        throw Failure{"script: " + std::to_string(actions->size()) + " actions, more than the " +
                      std::to_string(kMaxActions) + " a panel session runs (each repaints the panel)"};
    imageFormat("--out", o.out);
    for (const standin::PanelAction &action : *actions)
        if (action.kind == standin::PanelAction::Snapshot)
            imageFormat("snapshot", action.path, false);

    auto session = context.open();
    standin::Instance instance(session->table());
    if (!instance)
        throw Failure{"the module could not create an instance"};
    StreamMode opened = STREAM_BINARY;
    // Saving over the block opened is an in-place edit, as block set is: locked from the read to
    // the write, and written only if the file is still the one read, so that a change another
    // program made while the panel was open is not lost.
    std::optional<sysio::FileEdit> edit;
    if (!o.settings.empty() && !o.save.empty() && sysio::sameFile(o.settings, o.save)) {
        edit = sysio::FileEdit::open(o.save, standin::kBlockFileLimit, "settings block", error);
        if (!edit)
            throw Failure{error};
    }
    if (!o.settings.empty()) {
        standin::MemoryStream stored = readSettingsBlock(o.settings);
        opened = stored.mode();
        instance.load(stored);
    }
    if (!session->interfaceServer())
        throw Failure{session->module().path() + ": no ShaderInterface \"" + hostkit::kServerName + "\""};

    // Every output (the snapshots, --out, --save) renamed into place together at the end, or none.
    sysio::FileSet outputs;
    standin::Panels panels;
    panels.stageSnapshots(&outputs);
    panels.attach(session->host());
    panels.push(std::move(*actions));
    const ActivationResult result = session->openPanel(instance);

    for (const std::string &note : panels.notes())
        sayLine("note: ", note);
    // A value the control cannot hold is the user's mistake, as a misspelt action is.
    if (!panels.errors().empty())
        throw Failure{panels.errors().front(), panels.refusedValue() ? kUsageError : 1};
    if (result != SHADER_INTERFACE_DONE)
        throw Failure{"the options panel did not open (activation result " + std::to_string(result) + ")"};
    if (panels.panels().empty())
        throw Failure{"the module made no panel"};
    const standin::Panel &main = *panels.panels().front();
    if (!main.result)
        throw Failure{"the module did not open its panel"};
    if (panels.pending() > 0)
        std::fprintf(stderr, "note: %zu action(s) left over after the panel closed\n", panels.pending());

    saveRaster("--out", main.raster, o.out, &outputs);
    const bool cancelled = !*main.result;
    std::string done = "panel \"" + main.title + "\" closed with " +
                       (cancelled ? "Cancel: nothing was changed" : "OK") + "; wrote " + o.out;
    for (const std::string &s : panels.snapshots())
        done += ", " + s;
    const std::string saved = o.save.empty() ? "" : save(o, instance, opened, cancelled, edit, outputs);
    if (!outputs.commit(error))
        throw Failure{error};
    sayDone(done);
    if (!saved.empty())
        sayDone(saved);
}
} // namespace

void addPanelCommand(CLI::App &app, const Context &context) {
    static PanelOptions o;
    CLI::App *cmd = app.add_subcommand("panel", "Open the options panel on a settings block and work it from a script");
    cmd->footer("Script actions, separated by ';' or new lines. A word starting with '#' begins a comment, which\n"
                "ends at the next ';' or the end of the line; quotes keep blanks in a word ('my panel.png'):\n"
                "  set NAME N [N N]       a control's value (three numbers for a Size)\n"
                "  press NAME             a button, or a flag (toggles it)\n"
                "  click Swatch           the edge colour swatch: opens the colour dialog\n"
                "  custom I R G B         in the colour dialog: custom colour I (0..15)\n"
                "  color R G B            in the colour dialog: choose that colour (OK)\n"
                "  color cancel           in the colour dialog: Cancel\n"
                "  color result N R G B   in the colour dialog: end with result N (as a failing dialog would)\n"
                "  snapshot FILE          PNG of the innermost open panel (the channels sub-panel, say)\n"
                "  ok | cancel            close the innermost open panel (a script that runs out cancels)\n"
                "NAME is a control's label, any case. Labels that occur twice are named by their group:\n"
                "  Line Size, Line Contrast, Line Level, Falloff Size, Falloff Contrast, Falloff Level.\n"
                "Example: --do \"set Start 20; press Channels; press Diffuse; ok; ok\"");
    cmd->add_option("--settings", o.settings, "Settings block to open on (default: the default settings)");
    cmd->add_option("--do", o.actions, "Actions of the scripted user (run after --script)");
    cmd->add_option("--script", o.scriptFile, "File of actions of the scripted user");
    cmd->add_option("--out", o.out, "Picture of the panel as it looked at the end, PNG or JPEG by its name")
        ->capture_default_str();
    cmd->add_option("--save", o.save, "Write the resulting settings block here");
    cmd->add_flag("--text", o.text,
                  "Write --save in the text form (default: the form of --settings; binary for the defaults)");
    cmd->add_flag("--binary", o.binary, "Write --save in the binary form")->excludes("--text");
    inputFile(cmd, "--settings", fileOf(o.settings));
    inputFile(cmd, "--script", fileOf(o.scriptFile));
    outputFile(cmd, "--out", fileOf(o.out));
    outputFile(cmd, "--save", fileOf(o.save), "--settings"); // saving back into the block opened is an edit
    // The script's snapshots (a script that does not parse is refused when the command runs).
    outputFile(cmd, "snapshot", [] {
        std::vector<std::string> files;
        std::string script, error;
        // Only a regular file is read twice: a pipe (--script <(...)) would be empty the second time.
        std::error_code ec;
        if (!o.scriptFile.empty() && std::filesystem::is_regular_file(o.scriptFile, ec)) {
            const auto bytes = sysio::readFileLimited(o.scriptFile, kScriptLimit, "script", error);
            if (bytes)
                script.assign(bytes->begin(), bytes->end());
            script += "\n";
        }
        script += o.actions;
        if (const auto actions = hostkit::parsePanelScript(script, error))
            for (const standin::PanelAction &a : *actions)
                if (a.kind == standin::PanelAction::Snapshot)
                    files.push_back(a.path);
        return files;
    });
    cmd->callback([&context] { runPanel(context, o); });
}

} // namespace tool
