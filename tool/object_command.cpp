// halorim object list | show | set | remove: Halorim's settings where the host keeps them, in the
// surfaces of its LWO2/LWOB object files. Blocks are read and written by the loaded module's own
// load and save (binary form), as the host does when it loads and saves an object.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "objectfile/natural_order.h"
#include "objectfile/object_file.h"
#include "hostkit/block_numbers.h"
#include "hostkit/session.h"
#include "hostkit/settings_names.h"
#include "standin/block_file.h"
#include "sysio/file_io.h"
#include "sysio/message_text.h"
#include "tool/commands.h"
#include "tool/files.h"
#include "tool/pictures.h"

namespace tool {

namespace {

constexpr const char *kServer = hostkit::kServerName;

// `file` is parsed from `bytes`, and edits name surfaces by their index in `file`, so the two must
// stay in step until writeEdited() has run.
struct LoadedObject {
    std::string path;
    std::vector<uint8_t> bytes;
    objectfile::ObjectFile file;
    std::optional<sysio::FileEdit> edit; // rewritten in place: locked from the read to the write
};

// `inPlace`: the file is read for a rewrite of itself, under its lock.
LoadedObject loadObject(const std::string &path, bool inPlace = false) {
    LoadedObject o{path, {}, {}, {}};
    if (inPlace) {
        o.edit.emplace(editObjectFile(path));
        o.bytes = o.edit->bytes();
    } else {
        o.bytes = readObjectBytes(path);
    }
    std::string error;
    std::optional<objectfile::ObjectFile> file = objectfile::parse(o.bytes, error);
    if (!file)
        throw Failure{path + ": not a readable LWO2/LWOB object file: " + error};
    o.file = std::move(*file);
    return o;
}

std::string quoted(const std::string &name) { return "\"" + objectfile::printable(name) + "\""; }

// Every surface, in natural order of their names (surface2 before surface10).
std::vector<size_t> surfaceOrder(const objectfile::ObjectFile &file) {
    std::vector<std::string> names;
    for (const objectfile::Surface &s : file.surfaces)
        names.push_back(s.name);
    // The result holds indices into file.surfaces, not names: surfaces stored as surface10,
    // surface2 give 1, 0.
    return objectfile::naturalOrder(names);
}

// The surfaces named (each must exist), or every surface with --all.
std::vector<size_t> chooseSurfaces(const LoadedObject &o, const std::vector<std::string> &names, bool all) {
    std::vector<size_t> chosen;
    if (all)
        return surfaceOrder(o.file);
    for (const std::string &name : names) {
        bool found = false;
        // The search goes on after a match, so surfaces that share a name are all chosen. The
        // order is that of the names given, then that of the file.
        for (size_t i = 0; i < o.file.surfaces.size(); ++i)
            if (o.file.surfaces[i].name == name) {
                found = true;
                // A name given twice must not choose its surface twice, or set and remove would
                // queue two edits for one surface.
                if (std::find(chosen.begin(), chosen.end(), i) == chosen.end())
                    chosen.push_back(i);
            }
        if (!found) {
            std::string known;
            for (size_t k : surfaceOrder(o.file))
                known += (known.empty() ? "" : ", ") + quoted(o.file.surfaces[k].name);
            throw Failure{o.path + ": no surface " + quoted(name) + " (its surfaces: " + known + ")"};
        }
    }
    return chosen;
}

// Returns the first block whose server is Halorim's, or null when there is none. The pointer leads
// into `s`, so it is good only while the loaded object is alive and its shader list unchanged.
const objectfile::ShaderBlock *halorimBlock(const objectfile::Surface &s) {
    for (const objectfile::ShaderBlock &b : s.shaders)
        if (b.server == kServer)
            return &b;
    return nullptr;
}

// "field=value ..." for each number the loaded block holds differently from a new instance.
std::string differences(const HandlerTable &table, const std::vector<uint8_t> &data) {
    const std::vector<double> loaded = loadedNumbers(table, data);
    const std::vector<double> defaults = hostkit::defaultSettings(table).numbers;
    std::string out;
    // The index ties the three together: loaded number i is compared with default i and named by
    // block row i. The loop ends with the shorter list, so neither is read past its end.
    for (size_t i = 0; i < loaded.size() && i < defaults.size(); ++i)
        if (loaded[i] != defaults[i]) {
            char value[40];
            // The comparison is exact but the text has six significant digits, so 1.0000001
            // against a default of 1 is listed, as "1".
            std::snprintf(value, sizeof value, "%.6g", loaded[i]);
            out += std::string(out.empty() ? "" : " ") + hostkit::blockRow(static_cast<int>(i)).name + "=" + value;
        }
    return out.empty() ? "the default settings" : out;
}

void list(const Context &context, const std::string &path) {
    const LoadedObject o = loadObject(path);
    // Opened at the first Halorim block and then reused, so an object without one can be listed
    // even where the module cannot be loaded.
    std::unique_ptr<hostkit::Session> session;
    const size_t n = o.file.surfaces.size();
    std::printf("%s: %s object, %zu surface%s\n", sysio::messageText(path).c_str(), objectfile::formName(o.file.form), n,
                n == 1 ? "" : "s");
    for (size_t surface : surfaceOrder(o.file)) {
        const objectfile::Surface &s = o.file.surfaces[surface];
        const size_t k = s.shaders.size();
        std::printf("  surface %s%s: %zu shader block%s\n", quoted(s.name).c_str(),
                    s.source.empty() ? "" : (" (source " + quoted(s.source) + ")").c_str(), k, k == 1 ? "" : "s");
        for (size_t i = 0; i < k; ++i) {
            const objectfile::ShaderBlock &b = s.shaders[i];
            // The ordinal is printed for LWO2 objects only; for the other form the text stays
            // empty and the line closes up.
            std::string ordinal = o.file.form == objectfile::Form::LWO2 ? ", ordinal " + quoted(b.ordinal) : "";
            std::printf("    %zu. %s, %s%s, %zu bytes", i + 1, quoted(b.server).c_str(), b.enabled ? "on" : "off",
                        ordinal.c_str(), b.data.size());
            if (b.server == kServer) {
                if (!session)
                    session = context.open();
                const HandlerTable &table = session->table();
                const std::string layout = blockLayout(b.data);
                std::printf(": %s; %s\n", layout.c_str(), differences(table, b.data).c_str());
            } else {
                std::printf(" (another server's data, kept as it is)\n");
            }
        }
    }
}

void show(const Context &context, const std::string &path, const std::vector<std::string> &names) {
    const LoadedObject o = loadObject(path);
    // No names means every surface is looked at. That also decides what a missing block means
    // below: skipped when looking at all, an error when the surface was asked for by name.
    const std::vector<size_t> chosen = chooseSurfaces(o, names, names.empty());
    std::unique_ptr<hostkit::Session> session;
    int shown = 0;
    for (size_t i : chosen) {
        const objectfile::Surface &s = o.file.surfaces[i];
        const objectfile::ShaderBlock *b = halorimBlock(s);
        if (!b) {
            if (!names.empty())
                throw Failure{path + ": surface " + quoted(s.name) + " has no Halorim shader block"};
            continue;
        }
        if (!session)
            session = context.open();
        std::printf("%s: surface %s, Halorim block (%s, %zu bytes, binary form): %s\n", sysio::messageText(path).c_str(),
                    quoted(s.name).c_str(), b->enabled ? "on" : "off", b->data.size(), blockLayout(b->data).c_str());
        printBlockFields(session->table(), binaryStream(b->data));
        ++shown;
    }
    // Reached with a count of zero only when no surface was named, since a named surface is either
    // printed or ends the command. It is a plain answer, not a failure.
    if (shown == 0)
        std::printf("%s: no surface has a Halorim shader block\n", sysio::messageText(path).c_str());
}

// Every edit spliced into the file in one pass, then written to `out`, or in place without it.
void writeEdited(LoadedObject &o, const std::vector<objectfile::ShaderEdit> &edits, const std::string &out) {
    std::string error;
    size_t failed = 0;
    // All edits go in with one call and nothing is written until it succeeds, so an edit that
    // fails leaves the file as it was, even if others before it were good.
    std::optional<std::vector<uint8_t>> edited = objectfile::editShaders(o.bytes, edits, error, &failed);
    if (!edited) {
        const objectfile::ObjectFile &file = o.file;
        // `failed` is an index into `edits`, not a surface number, so it is turned into a surface
        // through the edit. At or past the end of `edits` it names none, and the message then
        // gives only the error.
        throw Failure{
            o.path + ": " +
            (failed < edits.size() ? "surface " + quoted(file.surfaces[edits[failed].surface].name) + ": " : "") +
            error};
    }
    // The held edit decides the target, not `out`: when `out` is another name for the input,
    // loadObject() was asked for an in-place edit and the result must go through commit().
    if (!o.edit) {
        writeFileOrFail(out, *edited);
    } else if (!o.edit->commit(*edited, error)) {
        throw Failure{error};
    }
}

struct SetArgs {
    std::string file, settings, out;
    std::vector<std::string> surfaces, assignments;
    bool all = false, disable = false;
};

void checkChoice(const std::vector<std::string> &surfaces, bool all) {
    // True in the two wrong cases: no names without --all (true == true), and names together with
    // --all (false == false).
    if (surfaces.empty() == !all)
        throw Failure{"give either --surface NAME (one or more) or --all", 2};
}

// The edit's lines, each as sayDone prints it.
void sayReport(const std::string &lines) {
    // For "a\nb" the loop prints "a", moves to 2, finds no further newline, prints "b" and stops
    // at 4. Text ending in a newline would add an empty line, so callers end with the "wrote"
    // line, which has none.
    for (size_t at = 0; at <= lines.size();) {
        const size_t end = std::min(lines.find('\n', at), lines.size());
        sayDone(lines.substr(at, end - at));
        at = end + 1;
    }
}

void set(const Context &context, const SetArgs &a) {
    checkChoice(a.surfaces, a.all);
    if (a.settings.empty() && a.assignments.empty())
        throw Failure{"give the settings: --settings BLOCK, --set name=value,..., or both", 2};
    // Comes before loadObject(), which may take the file's lock, so a slow or failing first load
    // happens without it. open() below asks for the probe again, but it runs once per path and
    // process.
    context.probe();
    // An --out that names FILE itself, such as "./a.lwo" for "a.lwo", is treated as an in-place
    // rewrite and takes the lock too.
    LoadedObject o = loadObject(a.file, a.out.empty() || sysio::sameFile(a.out, a.file));
    const std::vector<size_t> chosen = chooseSurfaces(o, a.surfaces, a.all);
    // Only --all can get here with nothing chosen, because a name without a surface has already
    // thrown.
    if (chosen.empty())
        throw Failure{a.file + ": the object has no surfaces"};
    auto session = context.open();
    const HandlerTable &table = session->table();

    // The block file is read once, before the loop. Each surface then starts from its own copy, so
    // assignments made for one surface do not carry over to the next.
    std::optional<hostkit::SettingsNumbers> given;
    if (!a.settings.empty())
        given = settingsFromBlockFile(table, a.settings);

    std::vector<objectfile::ShaderEdit> edits;
    std::string report; // printed once the file is written
    for (size_t i : chosen) {
        const objectfile::Surface &s = o.file.surfaces[i];
        const objectfile::ShaderBlock *old = halorimBlock(s);
        // --set changes the block given, else the surface's own, else a new instance's defaults.
        hostkit::SettingsNumbers settings =
            given ? *given
            : old ? hostkit::SettingsNumbers{loadedNumbers(table, old->data), STREAM_BINARY}
                  : hostkit::defaultSettings(table);
        // Warned about once, not once per surface.
        for (const std::string &assignment : a.assignments)
            assign(settings, assignment, "--set", i != chosen.front());
        std::string error;
        // The numbers are turned into a block through the module's table, and the report compares
        // these saved bytes with the defaults. It therefore shows what the block holds once
        // loaded, not merely what was typed.
        const std::vector<uint8_t> data = savedBlock(table, settings);
        // The edit holds the surface index, the block (server, data, on or off) and a last flag
        // that is false here to store the block and true in remove() to take it out.
        edits.push_back({i, {kServer, data, !a.disable}, false});
        report += "surface " + quoted(s.name) + ": Halorim block " + (old ? "replaced" : "added") + " (" +
                  (a.disable ? "off" : "on") + ", " + std::to_string(data.size()) +
                  " bytes): " + differences(table, data) + "\n";
    }
    writeEdited(o, edits, a.out);
    sayReport(report + "wrote " + (a.out.empty() ? a.file : a.out));
}

// Needs no Context: blocks are found by server name and taken out without being decoded, so
// removal works without loading the module.
void remove(const std::string &file, const std::vector<std::string> &surfaces, bool all, const std::string &outPath) {
    checkChoice(surfaces, all);
    LoadedObject o = loadObject(file, outPath.empty() || sysio::sameFile(outPath, file));
    std::vector<objectfile::ShaderEdit> edits;
    std::string report;
    int removed = 0;
    for (size_t i : chooseSurfaces(o, surfaces, all)) {
        const objectfile::Surface &s = o.file.surfaces[i];
        if (!halorimBlock(s)) {
            // A surface asked for by name must have a block. Throwing here comes before
            // writeEdited(), so surfaces already gone through in this loop are not changed in the
            // file either.
            if (!all)
                throw Failure{file + ": surface " + quoted(s.name) + " has no Halorim shader block"};
            continue;
        }
        edits.push_back({i, {kServer, {}, true}, true});
        report += "surface " + quoted(s.name) + ": Halorim block removed\n";
        ++removed;
    }
    // With --all every surface may have been skipped. Failing here avoids rewriting the file, or
    // creating the --out file, with nothing changed.
    if (removed == 0)
        throw Failure{file + ": no surface has a Halorim shader block"};
    writeEdited(o, edits, outPath);
    sayReport(report + "wrote " + (outPath.empty() ? file : outPath));
}

} // namespace

// Registers the four subcommands and ties each to its function above. The callbacks run during
// parsing, after this function has returned, and hold `context` by reference, so the caller must
// keep it alive until parsing is done.
void addObjectCommands(CLI::App &app, const Context &context) {
    CLI::App *object =
        app.add_subcommand("object", "Halorim settings in the host's LWO2/LWOB object files: list, show, set, remove");
    object->require_subcommand(1);

    // Static, as are the other argument variables here: CLI11 writes into them and fileOf() refers
    // to them after this function has returned, so locals would be gone by then.
    static std::string listFile;
    CLI::App *listCmd = object->add_subcommand("list", "List the surfaces and their shader blocks");
    listCmd->add_option("FILE", listFile, "Object file (.lwo)")->required();
    inputFile(listCmd, "FILE", fileOf(listFile));
    listCmd->callback([&context] { list(context, listFile); });

    static std::string showFile;
    static std::vector<std::string> showSurfaces;
    CLI::App *showCmd = object->add_subcommand("show", "Print every field of the surfaces' Halorim blocks");
    showCmd->add_option("FILE", showFile, "Object file (.lwo)")->required();
    // An option bound to a vector would otherwise go on taking words. With one value per
    // --surface, "show --surface Hull ship.lwo" leaves ship.lwo for FILE.
    showCmd->add_option("--surface", showSurfaces, "Only this surface (repeatable)")->allow_extra_args(false);
    inputFile(showCmd, "FILE", fileOf(showFile));
    showCmd->callback([&context] { show(context, showFile, showSurfaces); });

    static SetArgs setArgs;
    CLI::App *setCmd = object->add_subcommand("set", "Add or replace the Halorim block of surfaces");
    setCmd->add_option("FILE", setArgs.file, "Object file (.lwo); rewritten in place without -o")->required();
    setCmd->add_option("--surface", setArgs.surfaces, "Surface to set (repeatable)")->allow_extra_args(false);
    setCmd->add_flag("--all", setArgs.all, "Every surface of the object");
    setCmd->add_option("--settings", setArgs.settings, "Settings block file (binary or text form)");
    setCmd
        ->add_option("--set", setArgs.assignments,
                     "Change settings: name=value,... (field names or panel labels), on top of --settings, "
                     "else of the surface's own block, else of the defaults (repeatable)")
        ->allow_extra_args(false);
    setCmd->add_flag("--disable", setArgs.disable, "Store the block turned off");
    setCmd->add_option("-o,--out", setArgs.out, "Write the result here instead of rewriting FILE");
    inputFile(setCmd, "FILE", fileOf(setArgs.file));
    inputFile(setCmd, "--settings", fileOf(setArgs.settings));
    outputFile(setCmd, "--out", fileOf(setArgs.out), "FILE");
    // Of the two output declarations one is always empty and skipped: with -o only --out counts,
    // without it only FILE. Both may replace FILE, but neither may replace the --settings input,
    // so "set a.lwo --settings a.lwo" is refused.
    outputFile(
        setCmd, "FILE", [] { return std::vector<std::string>{setArgs.out.empty() ? setArgs.file : ""}; },
        "FILE"); // without --out, FILE is rewritten in place
    setCmd->callback([&context] { set(context, setArgs); });

    static std::string removeFile, removeOut;
    static std::vector<std::string> removeSurfaces;
    static bool removeAll = false;
    CLI::App *removeCmd = object->add_subcommand("remove", "Take the Halorim block out of surfaces");
    removeCmd->add_option("FILE", removeFile, "Object file (.lwo); rewritten in place without -o")->required();
    removeCmd->add_option("--surface", removeSurfaces, "Surface (repeatable)")->allow_extra_args(false);
    removeCmd->add_flag("--all", removeAll, "Every surface that has one");
    removeCmd->add_option("-o,--out", removeOut, "Write the result here instead of rewriting FILE");
    inputFile(removeCmd, "FILE", fileOf(removeFile));
    outputFile(removeCmd, "--out", fileOf(removeOut), "FILE");
    // The same pairing as for set: FILE counts as an output only while --out is empty, so a run
    // with -o does not list FILE among the files it writes.
    outputFile(
        removeCmd, "FILE", [] { return std::vector<std::string>{removeOut.empty() ? removeFile : ""}; }, "FILE");
    removeCmd->callback([] { remove(removeFile, removeSurfaces, removeAll, removeOut); });
}

} // namespace tool
