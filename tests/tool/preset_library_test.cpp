// The preset library on folders made here: which files are presets, what a bad name or file
// gives, and that no name reaches outside the folder.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "hostkit/block_numbers.h"
#include "hostkit/presets.h"

namespace hostkit {
namespace {

namespace fs = std::filesystem;

// Each test makes its own Folder: the constructor lays out a fresh tree and the destructor removes
// it, so no test sees another's files. The process id in the name keeps runs at the same time
// apart.
struct Folder {
    fs::path root = fs::temp_directory_path() / ("halorim_presets_" + std::to_string(::getpid()));
    // Built from root, so it must stay declared after it: members are initialised in declaration
    // order.
    fs::path folder = root / "presets";
    Folder() {
        fs::remove_all(root);
        // A directory with a preset's extension, which must be neither listed nor read.
        fs::create_directories(folder / "dir.blk");
        const std::string block = "220 10 20 30 0 0.3 0 0 0 1 1 1 0.5 0 0 1 1 1 1 0.5 0 1 0 0 0 0 0 0\n";
        // Of these only ink and soft-rim2 count as presets; a capital, another extension or a
        // leading dash rules out the rest.
        for (const char *name : {"ink.blk", "soft-rim2.blk", "Upper.blk", "notes.txt", "-dash.blk"})
            std::ofstream(folder / name) << block;
        std::ofstream(folder / "broken.blk") << "abc\n";
        // Holds a good block, so refusing "../outside" cannot be put down to a missing file or bad
        // contents.
        std::ofstream(root / "outside.blk") << block;
    }
    ~Folder() { fs::remove_all(root); }
};

TEST(PresetLibrary, ListsTheBlockFilesWithPresetNames) {
    Folder f;
    // "broken" is listed although its text is no block: listing does not depend on readable
    // contents.
    EXPECT_EQ(presetNames(f.folder.string()), (std::vector<std::string>{"broken", "ink", "soft-rim2"}));
    EXPECT_TRUE(presetNames((f.root / "missing").string()).empty());
    EXPECT_TRUE(presetNames("").empty());
}

TEST(PresetLibrary, ReadsAPresetAndRefusesWhatIsNone) {
    Folder f;
    std::string error;
    const auto ink = readPreset("ink", error, f.folder.string());
    ASSERT_TRUE(ink) << error;
    // Index 0 is the leading 220, so index 1 is the 10 after it.
    EXPECT_EQ(decodeNumbers(*ink)[1], 10.0);
    struct Case {
        std::string name, says;
    };
    const Case cases[] = {
        {"nosuch", "no preset called \"nosuch\" (the presets: broken, ink, soft-rim2)"},
        {"../outside", "no preset called \"../outside\""},
        {"Upper", "no preset called \"Upper\""},
        {"dir", "no preset called \"dir\""},
        {"", "no preset called \"\""},
        {"broken", "holds no settings block the module accepts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        error.clear();
        EXPECT_FALSE(readPreset(c.name, error, f.folder.string()));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    error.clear();
    EXPECT_FALSE(readPreset("ink", error, (f.root / "missing").string()));
    EXPECT_NE(error.find("there are none in"), std::string::npos) << error;
}

} // namespace
} // namespace hostkit
