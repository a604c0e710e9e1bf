// What the tool's writes do to the files around them, as a user meets it: device nodes made in
// the test folder stay devices, links are written through and never followed to a temporary's
// name, modes, owners and read-only files are respected, a hard link is reported, a file-size
// limit is an error of one line, and in-place edits take a lock another process can hold.
#include <fcntl.h>
#include <cstdlib>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

using tooltest::runToolIn;
using tooltest::ToolRun;

using tooltest::bytes;

void writeBytes(const fs::path &file, const std::string &content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

long lines(const std::string &s) { return std::count(s.begin(), s.end(), '\n'); }

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// An LWO2 object of `n` surfaces S0000 ..., none with a shader.
std::string objectOf(int n) {
    std::string body = "LWO2";
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "S%04d", i);
        const std::string surf = std::string(name) + '\0' + std::string(2, '\0') + "COLR" + std::string("\0\x0e", 2) +
                                 std::string(14, '\x3f');
        body += "SURF" + be32(uint32_t(surf.size())) + surf;
    }
    return "FORM" + be32(uint32_t(body.size())) + body;
}

// Names in the folder that a failed write would leave (a temporary beside its target).
std::vector<std::string> temporaries(const fs::path &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

class FileWrites : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("halorim_writes_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        writeBytes(dir_ / "c.lwo", objectOf(3));
    }
    void TearDown() override { fs::remove_all(dir_); }
    bool makeDevice(const std::string &name, unsigned minor) {
        return ::mknod((dir_ / name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
    }
    bool isDevice(const std::string &name) {
        struct stat st {};
        return ::lstat((dir_ / name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    }
    fs::path dir_;
};

// Every command's output onto a null and a full device made here: the nodes stay nodes.
TEST_F(FileWrites, DeviceNodesStayDevices) {
    if (!makeDevice("null", 3) || !makeDevice("full", 7))
        GTEST_SKIP() << "mknod needs root";
    const std::vector<std::string> commands = {"validate --level 1 --only file --json %", "block new %",
                                               "object set c.lwo --all --set width=0.3 -o %", "plot --csv %"};
    for (const std::string &command : commands)
        for (const char *device : {"null", "full"}) {
            std::string args = command;
            args.replace(args.find('%'), 1, device);
            SCOPED_TRACE(args);
            const ToolRun r = runToolIn(dir_, args);
            if (std::string(device) == "full") {
                EXPECT_EQ(r.status, 1) << r.output;
                EXPECT_NE(r.output.find("cannot write full (No space left on device)"), std::string::npos) << r.output;
            } else {
                EXPECT_EQ(r.status, 0) << r.output;
            }
            EXPECT_TRUE(isDevice(device)) << r.output;
        }
    EXPECT_TRUE(temporaries(dir_).empty());
}

TEST_F(FileWrites, LinksAreWrittenThroughAndTemporariesAreNewFiles) {
    // A link planted where a fixed temporary name would be is left alone, and so is its target.
    writeBytes(dir_ / "victim.txt", "victim\n");
    fs::create_symlink("victim.txt", dir_ / "report.json.tmp");
    ASSERT_EQ(runToolIn(dir_, "validate --level 1 --only file --json report.json").status, 0);
    EXPECT_EQ(bytes(dir_ / "victim.txt"), "victim\n");
    EXPECT_NE(bytes(dir_ / "report.json").find("\"passed\": 1"), std::string::npos);

    // Through a link, the file it names is rewritten (its mode kept) and the link stays.
    writeBytes(dir_ / "private.json", "old\n");
    fs::permissions(dir_ / "private.json", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("private.json", dir_ / "link.json");
    const ToolRun r = runToolIn(dir_, "validate --level 1 --only file --json link.json", "umask 022; ");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    EXPECT_NE(bytes(dir_ / "private.json").find("\"passed\": 1"), std::string::npos);
    EXPECT_EQ(fs::status(dir_ / "private.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileWrites, ReadOnlyTargetsNeedForce) {
    const std::string original = bytes(dir_ / "c.lwo");
    fs::permissions(dir_ / "c.lwo", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (const std::string args : {"object set c.lwo --all --set width=0.3", "block new c.lwo"}) {
        SCOPED_TRACE(args);
        const ToolRun r = runToolIn(dir_, args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(lines(r.output), 1) << r.output;
        EXPECT_NE(r.output.find("c.lwo: is read-only (mode 0444); not replaced (--force replaces it)"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(bytes(dir_ / "c.lwo"), original);
    }
    const ToolRun forced = runToolIn(dir_, "--force object set c.lwo --all --set width=0.3");
    EXPECT_EQ(forced.status, 0) << forced.output;
    EXPECT_NE(bytes(dir_ / "c.lwo"), original);
    EXPECT_EQ(fs::status(dir_ / "c.lwo").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(FileWrites, AnotherUsersFileAndAReadOnlyFolderAreNamedAsSuch) {
    // Mode 0644 of root's file is not "read-only" to another user, and in a folder that user cannot
    // write, --force cannot help: each message says which it is.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the tool as another user";
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // A checkout in root's own home (mode 0700 on Debian) is out of that user's reach: the
    // module must be readable by it too, or every run would only say it has no module.
    const char *module = std::getenv("HALORIM_MODULE");
    const std::string probe = module && *module ? asNobody + "test -r '" + module + "' && " + asNobody : asNobody;
    if (runToolIn(dir_, "--version", probe).status != 0)
        GTEST_SKIP() << "the tool or its module cannot be run or read as user 65534 here";
    const std::string original = bytes(dir_ / "c.lwo");
    fs::permissions(dir_ / "c.lwo",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    struct Case {
        fs::perms folder;
        std::string args, message;
    };
    const Case cases[] = {
        {fs::perms::all, "block new c.lwo",
         "c.lwo: is not writable by this user (mode 0644, owner user 0); not replaced (--force replaces it)"},
        {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
             fs::perms::others_exec,
         "--force block new c.lwo", "cannot write c.lwo (its folder . is not writable: Permission denied)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        fs::permissions(dir_, c.folder);
        const ToolRun r = runToolIn(dir_, c.args, asNobody);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(lines(r.output), 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(bytes(dir_ / "c.lwo"), original);
    }
    fs::permissions(dir_, fs::perms::owner_all);
}

TEST_F(FileWrites, HardLinksAreReportedAndOwnersKept) {
    const std::string original = bytes(dir_ / "c.lwo");
    fs::create_hard_link(dir_ / "c.lwo", dir_ / "other.lwo");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir_ / "c.lwo").c_str(), 65534, 65534), 0);
    }
    const ToolRun r = runToolIn(dir_, "object set c.lwo --all --set width=0.3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("note: c.lwo had 1 other hard link; they keep the old contents"), std::string::npos)
        << r.output;
    EXPECT_EQ(bytes(dir_ / "other.lwo"), original);
    EXPECT_NE(bytes(dir_ / "c.lwo"), original);
    if (root) { // another user's file stays theirs when root edits it
        struct stat st {};
        ASSERT_EQ(::stat((dir_ / "c.lwo").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

// A file-size limit (ulimit -f 0: no file may grow): one line and status 1, no signal, the old
// file whole, no temporary left.
TEST_F(FileWrites, AFileSizeLimitIsAWriteError) {
#if defined(__SANITIZE_THREAD__)
    // The runtime writes a file of its own before main (/tmp/tsan.rodata.PID, 512 KiB, seen with
    // strace), so the limit ends a TSan build before the tool can ignore SIGXFSZ.
    GTEST_SKIP() << "ThreadSanitizer's runtime writes a file of its own at start-up, past the limit";
#endif
    writeBytes(dir_ / "big.lwo", objectOf(400));
    const std::string original = bytes(dir_ / "big.lwo");
    writeBytes(dir_ / "old.json", "old\n");
    for (const std::string args : {"object set big.lwo --all --set width=0.3",
                                   "validate --level 1 --only file --json old.json", "block new old.json"}) {
        SCOPED_TRACE(args);
        const ToolRun r = runToolIn(dir_, args, "ulimit -f 0; ");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("(File too large)"), std::string::npos) << r.output;
        EXPECT_EQ(bytes(dir_ / "big.lwo"), original);
        EXPECT_EQ(bytes(dir_ / "old.json"), "old\n");
        EXPECT_TRUE(temporaries(dir_).empty()) << temporaries(dir_).front();
    }
    const ToolRun r = runToolIn(dir_, "object set big.lwo --all --set width=0.3", "ulimit -f 0; ");
    EXPECT_EQ(lines(r.output), 1) << r.output;
}

// An in-place edit waits for, then gives up on, a lock another process holds; many edits at once
// of different surfaces all land.
TEST_F(FileWrites, InPlaceEditsTakeALock) {
    ASSERT_EQ(runToolIn(dir_, "block new b.blk").status, 0);
    const std::string original = bytes(dir_ / "c.lwo"), block = bytes(dir_ / "b.blk");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open((dir_ / "c.lwo").c_str(), O_RDONLY), fd2 = ::open((dir_ / "b.blk").c_str(), O_RDONLY);
        const char ok = fd >= 0 && fd2 >= 0 && ::flock(fd, LOCK_EX) == 0 && ::flock(fd2, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    const ToolRun locked = runToolIn(dir_, "object set c.lwo --surface S0001 --set width=0.3");
    const ToolRun lockedBlock = runToolIn(dir_, "block set b.blk --set width=0.3");
    // The panel saving over the block it opened is such an edit too.
    const ToolRun lockedPanel = runToolIn(dir_, "panel --settings b.blk --do 'set Width 50; ok' --save b.blk");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(locked.status, 1) << locked.output;
    EXPECT_EQ(lines(locked.output), 1) << locked.output;
    EXPECT_NE(locked.output.find("c.lwo: another program is editing it (it holds a lock); not changed"),
              std::string::npos)
        << locked.output;
    EXPECT_EQ(bytes(dir_ / "c.lwo"), original);
    EXPECT_EQ(lockedBlock.status, 1) << lockedBlock.output;
    EXPECT_NE(lockedBlock.output.find("b.blk: another program is editing it"), std::string::npos) << lockedBlock.output;
    EXPECT_EQ(lockedPanel.status, 1) << lockedPanel.output;
    EXPECT_NE(lockedPanel.output.find("b.blk: another program is editing it"), std::string::npos) << lockedPanel.output;
    EXPECT_EQ(bytes(dir_ / "b.blk"), block);

    // 24 edits at once, each of its own surface: every one of them is in the file afterwards.
    constexpr int kSurfaces = 24;
    writeBytes(dir_ / "many.lwo", objectOf(kSurfaces));
    std::string all = "cd '" + dir_.string() + "' && for i in $(seq -w 0 " + std::to_string(kSurfaces - 1) +
                      "); do '" HALORIM_TOOL
                      "' object set many.lwo --surface S00$i --set width=0.3 > out_$i.txt 2>&1 || "
                      "echo \"edit $i failed\" >> failed.txt & done; wait";
    ASSERT_EQ(std::system(all.c_str()), 0);
    EXPECT_FALSE(fs::exists(dir_ / "failed.txt")) << bytes(dir_ / "failed.txt");
    const ToolRun list = runToolIn(dir_, "object list many.lwo");
    size_t blocks = 0;
    for (size_t at = list.output.find("\"Halorim\""); at != std::string::npos;
         at = list.output.find("\"Halorim\"", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, size_t{kSurfaces}) << list.output;
}

// A device that never ends is read no further than its start says.
TEST_F(FileWrites, AnEndlessDeviceIsReadInBoundedChunks) {
    if (!makeDevice("zero", 5))
        GTEST_SKIP() << "mknod needs root";
    for (const std::string args : {"object list zero", "object set zero --all --set width=0.3"}) {
        SCOPED_TRACE(args);
        const ToolRun r = runToolIn(dir_, args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(lines(r.output), 1) << r.output;
        EXPECT_NE(r.output.find("zero: not a readable LWO2/LWOB object file: offset 0x0: not an IFF FORM"),
                  std::string::npos)
            << r.output;
        EXPECT_TRUE(isDevice("zero"));
    }
    // A FORM header that claims more than an object may hold is refused from the header.
    const ToolRun claimed =
        runToolIn(dir_, "object list /dev/stdin", "(printf 'FORM\\177\\377\\377\\360LWO2'; cat zero) | ");
    EXPECT_EQ(claimed.status, 1) << claimed.output;
    EXPECT_NE(claimed.output.find("too large for an object file (it declares 2147483640 bytes"), std::string::npos)
        << claimed.output;
}

} // namespace

namespace {

// Outputs named by the shell: what the redirect or pipe behind the name holds afterwards. A
// name that is an open descriptor is written into it, never renamed over: the shell's file keeps
// what it had and what comes after, and a pipe gets the bytes.
TEST_F(FileWrites, OutputsThatAreOpenDescriptorsAreWrittenIntoThem) {
    writeBytes(dir_ / "keep.txt", "precious\n");
    struct Case {
        const char *name, *shell, *file;
        int status;
        const char *first, *last; // the file's first and last line, or the output's words
    };
    const std::string t = "'" HALORIM_TOOL "'";
    const Case cases[] = {
        {"appended through /dev/stdout", "%T block new --text /dev/stdout >> keep.txt", "keep.txt", 0, "precious",
         " 220.000000"},
        {"between two shell lines", "(echo one; %T block new --text /dev/stdout; echo two) > log.txt", "log.txt", 0,
         "one", "two"},
        {"into a pipe", "%T block new --text /dev/stdout | cat > piped.txt", "piped.txt", 0, " 220.000000",
         " 220.000000"},
        {"into a pipe as /proc/self/fd/1", "%T block new --text /proc/self/fd/1 | cat > proc.txt", "proc.txt", 0,
         " 220.000000", " 220.000000"},
        {"a descriptor of its own", "%T block new --text /dev/fd/5 5> fd5.txt", "fd5.txt", 0, " 220.000000",
         " 220.000000"},
        {"the PNG of a render into a pipe", "%T plot --out /dev/stdout | cat > plot.png",
         "plot.png", 0, "\x89PNG", nullptr},
        {"a descriptor not open", "%T block new --text /dev/fd/9", nullptr, 1,
         "cannot write /dev/fd/9 (descriptor 9 is not open)", nullptr},
        {"a descriptor open for reading", "%T block new --text /dev/stdin < keep.txt", nullptr, 1,
         "descriptor 0 is open for reading only", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string shell = c.shell;
        shell.replace(shell.find("%T"), 2, t);
        const ToolRun r = tooltest::runShell("cd '" + dir_.string() + "' && exec 2>stderr.txt; " + shell);
        const std::string said = bytes(dir_ / "stderr.txt");
        EXPECT_EQ(r.status, c.status) << said;
        if (!c.file) {
            EXPECT_NE(said.find(c.first), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            continue;
        }
        const std::string got = bytes(dir_ / c.file);
        EXPECT_EQ(got.rfind(c.first, 0), 0u) << "[" << got << "]" << said;
        if (c.last) {
            // The "wrote" line goes to standard error when standard output is the output.
            EXPECT_EQ(got.find("wrote"), std::string::npos) << got;
            std::string trimmed = got.substr(0, got.find_last_not_of('\n') + 1);
            const std::string lastLine = trimmed.substr(trimmed.rfind('\n') + 1);
            EXPECT_EQ(lastLine.rfind(c.last, 0), 0u) << got;
        }
    }
    EXPECT_EQ(bytes(dir_ / "keep.txt").rfind("precious\n 220.000000", 0), 0u);
    EXPECT_TRUE(temporaries(dir_).empty());
}

// A pipe nobody reads is one line at once (not a wait forever); names of 242 to 255 bytes are
// written and rewritten, their temporaries cut to fit.
TEST_F(FileWrites, PipesWithoutReadersAndLongestNames) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const ToolRun fifo = runToolIn(dir_, "block new --text fifo", "timeout 20 ");
    EXPECT_EQ(fifo.status, 1) << fifo.output;
    EXPECT_EQ(fifo.output, "halorim: cannot write fifo (a pipe that no program is reading)\n");

    for (size_t length : {242u, 250u, 251u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".blk";
        SCOPED_TRACE(length);
        for (const char *args : {"block new ", "block new --text ", "block set "}) {
            const ToolRun r = runToolIn(dir_, std::string(args) + name + (args[6] == 's' ? " --set width=0.25" : ""));
            EXPECT_EQ(r.status, 0) << r.output;
        }
        EXPECT_NE(bytes(dir_ / name).find(" 0.250000"), std::string::npos);
        fs::remove(dir_ / name);
    }
    EXPECT_TRUE(temporaries(dir_).empty());
}

// A link of another user in a world-writable sticky folder is not followed, as the kernel
// refuses to; one of this user's own there is.
TEST_F(FileWrites, AnotherUsersLinkInASharedFolderIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a link owned by another user needs root";
    const fs::path shared = dir_ / "shared";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    writeBytes(dir_ / "target.blk", "target\n");
    fs::create_symlink(dir_ / "target.blk", shared / "planted.blk");
    ASSERT_EQ(::lchown((shared / "planted.blk").c_str(), 65534, 65534), 0);
    fs::create_symlink(dir_ / "target.blk", shared / "mine.blk");
    const ToolRun planted = runToolIn(dir_, "block new shared/planted.blk");
    EXPECT_EQ(planted.status, 1) << planted.output;
    EXPECT_NE(planted.output.find("a symbolic link of user 65534 in the shared folder"), std::string::npos)
        << planted.output;
    EXPECT_EQ(bytes(dir_ / "target.blk"), "target\n");
    const ToolRun mine = runToolIn(dir_, "block new shared/mine.blk");
    EXPECT_EQ(mine.status, 0) << mine.output;
    EXPECT_NE(bytes(dir_ / "target.blk"), "target\n");
}

} // namespace

namespace {

// A command's outputs are renamed into place together: when the last cannot be written (here a
// folder in its place), none of the others is left, whole or half.
TEST_F(FileWrites, EveryOutputOfACommandIsRenamedTogether) {
    struct Case {
        const char *args;
        const char *blocked; // made a folder
        std::vector<std::string> absent;
    };
    std::vector<Case> cases = {
        {"plot --csv p.csv --out chart.png", "chart.png", {"p.csv"}},
        {"panel --do \"snapshot snap.png; ok\" --out panel.png --save saved.blk", "saved.blk", {"snap.png", "panel.png"}},
    };
#if HALORIM_WITH_RENDERER
    cases.push_back({"render --turntable 3 --width 64 --height 48 --out-dir frames --animation turn.webp", "turn.webp",
                     {"frames/frame_0000.png", "frames/frame_0002.png"}});
    cases.push_back({"render --width 64 --height 48 --out a.png --out16 b.png --mask m.png", "m.png", {"a.png", "b.png"}});
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        fs::create_directories(dir_ / c.blocked);
        const ToolRun r = runToolIn(dir_, c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(std::string(c.blocked) + ": is a directory"), std::string::npos) << r.output;
        for (const std::string &file : c.absent)
            EXPECT_FALSE(fs::exists(dir_ / file)) << file;
        EXPECT_TRUE(temporaries(dir_).empty());
        if (fs::exists(dir_ / "frames")) {
            EXPECT_TRUE(fs::is_empty(dir_ / "frames"));
        }
        fs::remove(dir_ / c.blocked);
        // Without the folder in the way, all of them are written.
        const ToolRun ok = runToolIn(dir_, c.args);
        EXPECT_EQ(ok.status, 0) << ok.output;
        for (const std::string &file : c.absent)
            EXPECT_TRUE(fs::exists(dir_ / file)) << file;
        fs::remove_all(dir_ / "frames");
    }
}

} // namespace

namespace {

// The lines that say what was written show a name's control bytes as error lines do.
TEST_F(FileWrites, WroteLinesEscapeTheirNames) {
    const std::string name = "a\x1b]0;owned\x07\nb.blk";
    for (const std::string args : {"block new ", "plot --csv "}) {
        SCOPED_TRACE(args);
        const ToolRun r = runToolIn(dir_, args + "\"$(printf 'a\\033]0;owned\\007\\nb.blk')\"");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(fs::exists(dir_ / name));
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("wrote a\\x1B]0;owned\\x07\\x0Ab.blk"), std::string::npos) << r.output;
        fs::remove(dir_ / name);
    }
}

} // namespace
