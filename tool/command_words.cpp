#include <string>

#include "tool/commands.h"

namespace tool {

namespace {

std::string commandList(const std::vector<const CLI::App *> &commands) {
    std::string list;
    for (const CLI::App *command : commands)
        list += (list.empty() ? "" : ", ") + command->get_name();
    return list;
}

} // namespace

void checkCommandWords(const CLI::App &app, int argc, const char *const *argv) {
    const CLI::App *at = &app;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            return;
        if (word == "--help" || word == "-h" || word == "--version")
            return; // answered by the parser
        if (word.starts_with("-")) {
            // An option that takes a value, given as "--module PATH", takes the next word with it.
            const CLI::Option *option = word.find('=') == std::string::npos ? at->get_option_no_throw(word) : nullptr;
            // The value has to be stepped over, or PATH in "--module PATH" would be taken for a
            // command word. An unknown option, or one with its value after "=", skips nothing.
            if (option && option->get_items_expected_min() > 0)
                ++i;
            continue;
        }
        const std::vector<const CLI::App *> commands = at->get_subcommands({});
        if (commands.empty())
            return; // the words from here on are the command's own
        const CLI::App *next = nullptr;
        for (const CLI::App *command : commands)
            if (command->check_name(word))
                next = command;
        // For "block frob", path is already "block ", so the message starts "unknown command block
        // frob; the block commands are: ".
        if (!next)
            throw Failure{"unknown command " + path + word + "; the " + path + "commands are: " + commandList(commands),
                          kUsageError};
        path += word + " ";
        at = next;
    }
    // The words ran out where a command is still needed ("halorim", "halorim block").
    const std::vector<const CLI::App *> commands = at->get_subcommands({});
    if (!commands.empty() && at->get_require_subcommand_min() > 0)
        throw Failure{
            (path.empty() ? std::string("give a command: ") : path.substr(0, path.size() - 1) + ": give a command: ") +
                commandList(commands),
            kUsageError};
}

} // namespace tool
