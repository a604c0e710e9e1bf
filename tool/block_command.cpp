// halorim block show | convert | new | set: settings blocks as the module reads and writes them.
#include <algorithm>
#include <cstdio>

#include "hostkit/block_numbers.h"
#include "hostkit/presets.h"
#include "hostkit/settings_names.h"
#include "standin/block_file.h"
#include "sysio/file_io.h"
#include "sysio/message_text.h"
#include "tool/commands.h"
#include "tool/files.h"
#include "tool/pictures.h"

namespace tool {

namespace {

// Turns a false return into a Failure with the writer's message, so callers need no check of their
// own and reach their "wrote" line only after a successful write.
void writeBlock(const std::string &path, const standin::MemoryStream &stream) {
    std::string error;
    if (!standin::writeBlockFile(path, stream, error))
        throw Failure{error};
}

void show(const Context &context, const std::string &path) {
    standin::MemoryStream stored = readSettingsBlock(path, false);
    const std::vector<double> numbers = hostkit::decodeNumbers(stored);
    auto session = context.open();
    std::printf("%s: %s form, %zu numbers, %s\n", sysio::messageText(path).c_str(), stored.isText() ? "text" : "binary",
                numbers.size(), hostkit::layoutName(hostkit::layoutOf(numbers.front())));
    printBlockFields(session->table(), stored);
}

void convert(const Context &context, const std::string &to, const std::string &in, const std::string &out) {
    standin::MemoryStream stored = readSettingsBlock(in);
    auto session = context.open();
    standin::Instance instance(session->table());
    instance.load(stored);
    writeBlock(out, instance.save(to == "text" ? STREAM_TEXT : STREAM_BINARY));
    sayDone("wrote " + out + " (" + to + " form)");
}

// The numbers an instance that loaded `block` saves in `mode`: what the module makes of them.
hostkit::SettingsNumbers loadedSettings(const HandlerTable &table, standin::MemoryStream block, StreamMode mode) {
    // The instance loads the by-value parameter, so edit can go on asking its own stream for
    // mode() and isText() after the call.
    standin::Instance instance(table);
    if (!instance)
        throw Failure{"the module could not create an instance"};
    instance.load(block);
    // The mode travels with the numbers because the callers turn the result back into a block with
    // stream(), in the form they asked for.
    return {hostkit::decodeNumbers(instance.save(mode)), mode};
}

// Works in command-line order, so when two sets name the same setting, the later one is applied
// last.
void applySets(hostkit::SettingsNumbers &settings, const std::vector<std::string> &sets) {
    for (const std::string &set : sets)
        assign(settings, set);
}

// `preset`: nullopt without --preset. An empty name is refused as every unknown one is (it wrote
// the defaults).
void create(const Context &context, bool text, bool showcase, const std::optional<std::string> &preset,
            double sizeScale, const std::vector<std::string> &sets, const std::string &out) {
    if (showcase && preset)
        throw Failure{"block new: --showcase and --preset both name the starting settings; give one", kUsageError};
    std::optional<standin::MemoryStream> presetBlock;
    if (preset) {
        // A name that is none is the user's mistake (the line lists the known ones); a preset
        // file that cannot be read is not.
        const std::vector<std::string> names = hostkit::presetNames();
        const bool known = std::find(names.begin(), names.end(), *preset) != names.end();
        std::string error;
        presetBlock = hostkit::readPreset(*preset, error);
        if (!presetBlock)
            throw Failure{error, known ? 1 : kUsageError};
        // A preset is named, not given as a file, so the declared files do not see it.
        if (const std::string file = hostkit::presetFolder() + "/" + *preset + ".blk"; sysio::sameFile(file, out))
            throw Failure{out + ": OUT is the preset " + *preset + " itself (" + file + "); choose another file",
                          kUsageError};
    }
    auto session = context.open();
    const StreamMode mode = text ? STREAM_TEXT : STREAM_BINARY;
    hostkit::SettingsNumbers settings = presetBlock ? loadedSettings(session->table(), *presetBlock, mode)
                                                    : hostkit::defaultSettings(session->table(), mode);
    // The sizes scaled before --set, so that sizes given there stay as given (as render does).
    if (showcase)
        hostkit::applyShowcase(settings, sizeScale);
    else
        hostkit::scaleSizes(settings, sizeScale);
    applySets(settings, sets);
    // Loaded by the module, so it bounds them, and saved as it saves them.
    writeBlock(out, loadedSettings(session->table(), settings.stream(), mode).stream());
    sayDone("wrote " + out + " (" + (text ? "text" : "binary") + " form, " +
            (showcase ? "the showcase settings the preview uses for objects about 1 across"
             : preset ? "the preset " + *preset
                      : std::string("default settings")) +
            (sets.empty() ? "" : ", with --set") + ")");
}

// Rewrites a block file with changes, in the form it has, through a temporary file and a rename.
void edit(const Context &context, const std::string &path, const std::vector<std::string> &sets) {
    if (sets.empty())
        throw Failure{"block set: give the changes with --set name=value,...", kUsageError};
    // Locked from the read to the write, and written only if still the file read.
    context.probe();
    std::string error;
    std::optional<sysio::FileEdit> lock = sysio::FileEdit::open(path, 64 * 1024, "settings block", error);
    if (!lock) {
        (void)readSettingsBlock(path); // a file of another kind: it names what the file is
        throw Failure{error};
    }
    standin::MemoryStream stored = readSettingsBlock(path);
    auto session = context.open();
    hostkit::SettingsNumbers settings = loadedSettings(session->table(), stored, stored.mode());
    applySets(settings, sets);
    if (!lock->commit(standin::fileImage(loadedSettings(session->table(), settings.stream(), stored.mode()).stream()),
                      error))
        throw Failure{error};
    sayDone("wrote " + path + " (" + (stored.isText() ? "text" : "binary") + " form, as the file had it)");
}

} // namespace

// Prints one line per field, setting the stored number beside what an instance holds after loading
// it. The stored column comes from decoding the block directly, the loaded column from a load and
// a save.
void printBlockFields(const HandlerTable &table, standin::MemoryStream stored) {
    const std::vector<double> numbers = hostkit::decodeNumbers(stored);
    // front() on an empty vector is undefined, so a block without numbers is classed as
    // Unrecognised without looking at the first one.
    const hostkit::Layout layout = numbers.empty() ? hostkit::Layout::Unrecognised : hostkit::layoutOf(numbers.front());
    standin::Instance instance(table);
    instance.load(stored);
    // Saved again in the stored form, so only what loading changed shows up.
    const std::vector<double> loaded = hostkit::decodeNumbers(instance.save(stored.mode()));
    // The panel columns show the loaded value, as the options panel opened on this block would.
    std::printf("  %-3s %-22s %14s %14s   %-20s %s\n", "#", "field", "stored", "as loaded", "panel label",
                "on the panel");
    // Runs over the full field count rather than the stored count, so a short block still lists
    // every field, with "-" where it has no number.
    for (int i = 0; i < hostkit::kBlockNumbers; ++i) {
        char storedText[32] = "-";
        // In the old layout, numbers from index kOldBlockNumbers on are not shown as stored
        // values, even when the block contains some.
        if (static_cast<size_t>(i) < numbers.size() &&
            !(layout == hostkit::Layout::Old && i >= hostkit::kOldBlockNumbers))
            std::snprintf(storedText, sizeof storedText, "%.9g", numbers[static_cast<size_t>(i)]);
        // Relies on the saved block having at least kBlockNumbers numbers, whatever the length of
        // the stored one.
        const double value = loaded[static_cast<size_t>(i)];
        const hostkit::PanelView panel = hostkit::panelView(i, value);
        // Fields are numbered from 1 in the output, while blockRow and panelView take the index
        // from 0.
        std::printf("  %-3d %-22s %14s %14.9g   %-20s %s\n", i + 1, hostkit::blockRow(i).name, storedText, value,
                    panel.label.empty() ? "(none: the layout)" : panel.label.c_str(), panel.value.c_str());
    }
}

void addBlockCommands(CLI::App &app, const Context &context) {
    CLI::App *block = app.add_subcommand("block", "Settings blocks: show, convert, new, set");
    block->require_subcommand(1);

    static std::string showPath;
    CLI::App *showCmd = block->add_subcommand("show", "Print every field of a stored settings block");
    showCmd->add_option("FILE", showPath, "Block file (binary or text form)")->required();
    inputFile(showCmd, "FILE", fileOf(showPath));
    showCmd->callback([&context] { show(context, showPath); });

    static std::string to, in, out;
    CLI::App *convertCmd = block->add_subcommand("convert", "Rewrite a block in the other form");
    convertCmd->add_option("--to", to, "Form to write")->required()->check(CLI::IsMember({"text", "binary"}));
    convertCmd->add_option("IN", in, "Block file to read")->required();
    convertCmd->add_option("OUT", out, "Block file to write")->required();
    inputFile(convertCmd, "IN", fileOf(in));
    outputFile(convertCmd, "OUT", fileOf(out));
    convertCmd->callback([&context] { convert(context, to, in, out); });

    static bool text = false, showcase = false;
    static double sizeScale = 1.0;
    static std::string newOut, preset;
    static std::vector<std::string> newSets;
    CLI::App *newCmd = block->add_subcommand("new", "Write a block of the default settings, or of those with changes");
    newCmd->add_flag("--text", text, "Write the text form (default: binary)");
    newCmd->add_flag("--showcase", showcase, "The showcase settings render uses (sizes for objects about 1 across)");
    const CLI::Option *presetOption =
        newCmd->add_option("--preset", preset, "Start from a named look of presets/ beside the tool (ink, glow, ...)");
    newCmd
        ->add_option("--scale-sizes", sizeScale,
                     "Multiply the roughness sizes, as render does for a model that is not about 1 across")
        ->check(finiteRange(1e-6, 1e6));
    newCmd->add_option("--set", newSets, "Change settings: name=value,... as render's --set takes them; repeatable");
    newCmd->add_option("OUT", newOut, "Block file to write")->required();
    outputFile(newCmd, "OUT", fileOf(newOut));
    newCmd->callback([&context, presetOption] {
        create(context, text, showcase, presetOption->count() > 0 ? std::optional(preset) : std::nullopt, sizeScale,
               newSets, newOut);
    });

    static std::string setPath;
    static std::vector<std::string> setSets;
    CLI::App *setCmd =
        block->add_subcommand("set", "Change settings in a block file, keeping its form (binary or text)");
    setCmd->add_option("FILE", setPath, "Block file to rewrite (through a temporary file and a rename)")->required();
    setCmd->add_option("--set", setSets, "Changes: name=value,... as render's --set takes them; repeatable")
        ->required();
    inputFile(setCmd, "FILE", fileOf(setPath));
    outputFile(setCmd, "FILE", fileOf(setPath), "FILE"); // rewritten in place
    setCmd->callback([&context] { edit(context, setPath, setSets); });
}

} // namespace tool
