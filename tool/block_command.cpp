// halorim block show | convert | new: settings blocks as the module reads and writes them.
#include <cstdio>

#include "hostkit/block.h"
#include "hostkit/settings.h"
#include "standin/block_file.h"
#include "standin/file_io.h"
#include "tool/commands.h"

#if HALORIM_WITH_RENDERER
#include "renderer/scene.h"
#endif

namespace tool {

namespace {

void writeBlock(const std::string &path, const standin::MemoryStream &stream) {
    std::string error;
    if (!standin::writeBlockFile(path, stream, error))
        throw Failure{error};
}

void show(const Context &context, const std::string &path) {
    standin::MemoryStream stored = readSettingsBlock(path, false);
    const std::vector<double> numbers = hostkit::decodeNumbers(stored);
    auto session = context.open();
    std::printf("%s: %s form, %zu numbers, %s\n", path.c_str(), stored.isText() ? "text" : "binary",
                numbers.size(), hostkit::layoutName(hostkit::layoutOf(numbers.front())));
    printBlockFields(session->table(), stored);
}

void convert(const Context &context, const std::string &to, const std::string &in, const std::string &out) {
    if (standin::sameFile(in, out))
        throw Failure{out + ": is the block being converted; write the other form to a new file", kUsageError};
    standin::MemoryStream stored = readSettingsBlock(in);
    auto session = context.open();
    standin::Instance instance(session->table());
    instance.load(stored);
    writeBlock(out, instance.save(to == "text" ? STREAM_TEXT : STREAM_BINARY));
    std::printf("wrote %s (%s form)\n", out.c_str(), to.c_str());
}

void create(const Context &context, bool text, bool showcase, const std::string &out) {
    auto session = context.open();
    standin::Instance instance(session->table());
    if (!instance)
        throw Failure{"the module could not create an instance"};
    if (!showcase) {
        writeBlock(out, instance.save(text ? STREAM_TEXT : STREAM_BINARY));
        std::printf("wrote %s (%s form, default settings)\n", out.c_str(), text ? "text" : "binary");
        return;
    }
#if HALORIM_WITH_RENDERER
    // The defaults with the preview's showcase changes, loaded by the module so it bounds them.
    hostkit::SettingsNumbers settings = hostkit::defaultSettings(session->table(), text ? STREAM_TEXT : STREAM_BINARY);
    for (const auto &[name, value] : renderer::showcaseSettings())
        settings.set(name, value);
    standin::MemoryStream block = settings.stream();
    instance.load(block);
    writeBlock(out, instance.save(text ? STREAM_TEXT : STREAM_BINARY));
    std::printf("wrote %s (%s form, the showcase settings the preview uses for objects about 1 across)\n", out.c_str(),
                text ? "text" : "binary");
#else
    throw Failure{"this build has no preview renderer, and so no showcase settings"};
#endif
}

} // namespace

void printBlockFields(const HandlerTable &table, standin::MemoryStream stored) {
    const std::vector<double> numbers = hostkit::decodeNumbers(stored);
    const hostkit::Layout layout = numbers.empty() ? hostkit::Layout::Unrecognised : hostkit::layoutOf(numbers.front());
    standin::Instance instance(table);
    instance.load(stored);
    // Saved again in the stored form, so only what loading changed shows up.
    const std::vector<double> loaded = hostkit::decodeNumbers(instance.save(stored.mode()));
    std::printf("  %-3s %-24s %16s %16s\n", "#", "field", "stored", "as loaded");
    for (int i = 0; i < hostkit::kBlockNumbers; ++i) {
        char storedText[32] = "-";
        if (static_cast<size_t>(i) < numbers.size() && !(layout == hostkit::Layout::Old && i >= hostkit::kOldBlockNumbers))
            std::snprintf(storedText, sizeof storedText, "%.9g", numbers[static_cast<size_t>(i)]);
        std::printf("  %-3d %-24s %16s %16.9g\n", i + 1, hostkit::kBlockFieldNames[static_cast<size_t>(i)], storedText,
                    loaded[static_cast<size_t>(i)]);
    }
}

void addBlockCommands(CLI::App &app, const Context &context) {
    CLI::App *block = app.add_subcommand("block", "Settings blocks: show, convert, new");
    block->require_subcommand(1);

    static std::string showPath;
    CLI::App *showCmd = block->add_subcommand("show", "Print every field of a stored settings block");
    showCmd->add_option("FILE", showPath, "Block file (binary or text form)")->required();
    showCmd->callback([&context] { show(context, showPath); });

    static std::string to, in, out;
    CLI::App *convertCmd = block->add_subcommand("convert", "Rewrite a block in the other form");
    convertCmd->add_option("--to", to, "Form to write")->required()->check(CLI::IsMember({"text", "binary"}));
    convertCmd->add_option("IN", in, "Block file to read")->required();
    convertCmd->add_option("OUT", out, "Block file to write")->required();
    convertCmd->callback([&context] { convert(context, to, in, out); });

    static bool text = false, showcase = false;
    static std::string newOut;
    CLI::App *newCmd = block->add_subcommand("new", "Write a block of the default settings");
    newCmd->add_flag("--text", text, "Write the text form (default: binary)");
    newCmd->add_flag("--showcase", showcase, "The showcase settings render uses (sizes for objects about 1 across)");
    newCmd->add_option("OUT", newOut, "Block file to write")->required();
    newCmd->callback([&context] { create(context, text, showcase, newOut); });
}

} // namespace tool
