// The in-place edit of sysio/file_io: what it refuses when the file changed between the read
// and the write, and its lock.
#include "sysio/file_io.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string bytes(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path &file, const std::string &content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

std::vector<uint8_t> data(const std::string &s) { return {s.begin(), s.end()}; }

class FileEdit : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("halorim_edit_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "f.dat").string();
        writeBytes(path_, "original");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string path_;
};

// Whatever happened to the file after the read, the commit refuses and leaves what is there.
TEST_F(FileEdit, RefusesAFileChangedSinceTheRead) {
    struct Case {
        const char *name;
        void (*change)(const std::string &path, const fs::path &dir);
        const char *after;
    };
    const Case cases[] = {
        {"replaced by a rename",
         [](const std::string &path, const fs::path &dir) {
             writeBytes(dir / "new.dat", "replacement");
             fs::rename(dir / "new.dat", path);
         },
         "replacement"},
        {"rewritten in place, longer", [](const std::string &path, const fs::path &) { writeBytes(path, "original+"); },
         "original+"},
        {"removed and made again",
         [](const std::string &path, const fs::path &) {
             fs::remove(path);
             writeBytes(path, "again");
         },
         "again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path_, "original");
        std::string error;
        auto edit = sysio::FileEdit::open(path_, 1 << 20, "test file", error);
        ASSERT_TRUE(edit) << error;
        EXPECT_EQ(edit->bytes(), data("original"));
        try {
            c.change(path_, dir_);
        } catch (const fs::filesystem_error &) {
#ifdef _WIN32
            continue; // Windows itself refuses to replace or remove a file the edit holds open
#else
            throw;
#endif
        }
        EXPECT_FALSE(edit->commit(data("edited"), error));
        EXPECT_NE(error.find("was changed or replaced by another program while it was being edited; not written"),
                  std::string::npos)
            << error;
        EXPECT_EQ(bytes(path_), c.after);
    }
    // Unchanged, it is written.
    writeBytes(path_, "original");
    std::string error;
    auto edit = sysio::FileEdit::open(path_, 1 << 20, "test file", error);
    ASSERT_TRUE(edit) << error;
    EXPECT_TRUE(edit->commit(data("edited"), error)) << error;
    EXPECT_EQ(bytes(path_), "edited");
}

// A second edit of the file waits for the first, and gives up when it does not end in time; once
// the first has written, the second reads the new file, not the one it first opened.
TEST_F(FileEdit, SecondEditWaitsForTheLock) {
#ifdef _WIN32
    GTEST_SKIP() << "no advisory lock on Windows; the check that the file is still the one read guards it there";
#endif
    std::string error;
    auto first = sysio::FileEdit::open(path_, 1 << 20, "test file", error);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(sysio::FileEdit::open(path_, 1 << 20, "test file", error, {}, 0.05));
    EXPECT_NE(error.find("another program is editing it"), std::string::npos) << error;
    ASSERT_TRUE(first->commit(data("first"), error)) << error;
    auto second = sysio::FileEdit::open(path_, 1 << 20, "test file", error, {}, 0.05);
    ASSERT_TRUE(second) << error; // the lock was on the file the rename replaced
    EXPECT_EQ(second->bytes(), data("first"));
}

} // namespace

namespace {

#ifndef _WIN32
// An input of the command is never replaced by an output, whenever a link to it is swapped in at
// the output's name: before the write starts, or between the check and the rename (the hook).
TEST_F(FileEdit, ALinkToAnInputSwappedInIsNeverFollowed) {
    const fs::path input = dir_ / "in.blk", output = dir_ / "out.png";
    struct Case {
        const char *name;
        bool beforeTheWrite; // else just before the rename
    };
    for (const Case c : {Case{"swapped in before the write", true}, Case{"swapped in before the rename", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(output);
        writeBytes(input, "the input");
        writeBytes(output, "old output");
        sysio::protectInputs({input.string()});
        auto swap = [&] {
            fs::remove(output);
            fs::create_symlink(input, output);
        };
        if (c.beforeTheWrite)
            swap();
        else
            sysio::setBeforeRenameHook([&](const std::string &) { swap(); });
        std::string error;
        sysio::FileSet set;
        const bool ok = set.add(output.string(), data("a 2 MB picture"), error) && set.commit(error);
        sysio::setBeforeRenameHook(nullptr);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find("is one of the command's inputs"), std::string::npos) << error;
        EXPECT_EQ(bytes(input), "the input");
        EXPECT_TRUE(fs::is_symlink(output));
        for (const auto &e : fs::directory_iterator(dir_))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}
#endif

} // namespace
