#include <string>

#include "tool/commands.h"

namespace tool {

void checkCommandWords(const CLI::App &app, int argc, const char *const *argv) {
    const CLI::App *at = &app;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            return;
        if (word.starts_with("-")) {
            // An option that takes a value, given as "--module PATH", takes the next word with it.
            const CLI::Option *option = word.find('=') == std::string::npos ? at->get_option_no_throw(word) : nullptr;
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
        if (!next) {
            std::string list;
            for (const CLI::App *command : commands)
                list += (list.empty() ? "" : ", ") + command->get_name();
            throw Failure{"unknown command " + path + word + "; the " + path + "commands are: " + list, kUsageError};
        }
        path += word + " ";
        at = next;
    }
}

} // namespace tool
