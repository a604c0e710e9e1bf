#include <cstdio>

#include "hostkit/block.h"
#include "standin/block_file.h"
#include "tool/commands.h"

namespace tool {

standin::MemoryStream readSettingsBlock(const std::string &path, bool mustLoad) {
    std::string error;
    std::optional<standin::MemoryStream> stored = standin::readBlockFile(path, error);
    if (!stored)
        throw Failure{error};
    // A text file with no number in it (a page of prose, /etc/passwd) is no block for any command,
    // though the module would load it as zeros.
    if (!hostkit::hasNumber(*stored))
        throw Failure{path + ": not a settings block (no word of it is a number)"};
    if (mustLoad && hostkit::layoutOf(hostkit::decodeNumbers(*stored).front()) == hostkit::Layout::Unrecognised)
        throw Failure{path + ": not a settings block the module accepts (unrecognised layout number)"};
    for (const std::string &problem : hostkit::blockProblems(*stored))
        sayLine("warning: ", path + ": " + problem);
    return *stored;
}

} // namespace tool
