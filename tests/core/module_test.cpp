// The module through its binary interface, loaded as the host loads it: the descriptor, the
// server table, the "ShaderHandler" activation and the small callbacks.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostkit/block_numbers.h"
#include "hostkit/session.h"

namespace {

using standin::Host;
using standin::Instance;
using standin::Message;
using standin::ModuleFile;

// gtest's ASSERT macros need a function returning void, so a failed load is recorded with the
// loader's text and the caller receives a null pointer.
std::unique_ptr<ModuleFile> loadModule() {
    std::string error;
    auto m = ModuleFile::load(hostkit::defaultModulePath(), error);
    EXPECT_TRUE(m) << error;
    return m;
}

class ModuleTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the module goes before the host it was activated
    // with. gtest builds a new fixture for each test, so neither object carries over.
    Host host;
    std::unique_ptr<ModuleFile> module = loadModule();
};

TEST_F(ModuleTest, DescriptorDeclaresTheModuleSystemAndBothServers) {
    const ModuleDescriptor &d = module->descriptor();
    EXPECT_EQ(d.syncMagic, 0x04121994u);
    EXPECT_EQ(d.sysVersion, 2u);
    EXPECT_EQ(d.machineFlags, 0x300u);
    // The startup result is compared as a plain number and is not followed as a pointer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.startup()), 4u);

    // The table carries no count. Two filled records are followed by one whose three fields are
    // null, which marks the end, so a server added here also moves the index of the last check.
    const ServerRecord *s = d.servers;
    EXPECT_STREQ(s[0].className, "ShaderHandler");
    EXPECT_STREQ(s[0].serverName, "Halorim");
    EXPECT_STREQ(s[1].className, "ShaderInterface");
    EXPECT_STREQ(s[1].serverName, "Halorim");
    EXPECT_NE(s[0].activate, nullptr);
    EXPECT_NE(s[1].activate, nullptr);
    EXPECT_EQ(s[2].className, nullptr);
    EXPECT_EQ(s[2].serverName, nullptr);
    EXPECT_EQ(s[2].activate, nullptr);
}

// A handler table with room after it, filled with a canary so that any write shows.
struct CanaryTable {
    static constexpr unsigned char kCanary = 0xA5;
    // The 32 bytes past the table catch a write that runs over its end. The alignment is needed
    // because table() hands these raw bytes out as a HandlerTable.
    alignas(HandlerTable) unsigned char bytes[sizeof(HandlerTable) + 32];
    CanaryTable() { std::memset(bytes, kCanary, sizeof bytes); }
    HandlerTable *table() { return reinterpret_cast<HandlerTable *>(bytes); }
    // Scans to the end of the spare bytes, not just of the table. Offset 0 therefore demands that
    // nothing was written at all, while sizeof(HandlerTable) checks the 32 spare bytes alone.
    bool untouchedFrom(size_t offset) const {
        for (size_t i = offset; i < sizeof bytes; ++i)
            if (bytes[i] != kCanary)
                return false;
        return true;
    }
    // A slot counts as written once one of its bytes differs from the canary. A null pointer
    // stored by the activation counts too, since zero bytes are not 0xA5.
    int slotsWritten() const {
        int n = 0;
        for (size_t i = 0; i + sizeof(void *) <= sizeof(HandlerTable); i += sizeof(void *))
            if (!std::all_of(bytes + i, bytes + i + sizeof(void *), [](unsigned char b) { return b == kCanary; }))
                ++n;
        return n;
    }
};

TEST_F(ModuleTest, ActivationWritesExactlyTheSlotsOfTheTableVersion) {
    const ServerRecord *handler = module->findServer(SHADER_HANDLER_CLASS, hostkit::kServerName);
    ASSERT_NE(handler, nullptr);
    struct Case {
        int32_t version;
        ActivationResult result;
        int slots;
        size_t untouchedFrom;
    };
    // Version 1 fills 10 slots and must leave the bytes from HANDLER_TABLE_V1_SIZE on alone,
    // because a host of that version may have supplied just the shorter table. Version 2 adds the
    // eleventh slot. The versions on either side, 0 and 3, must be refused without a single write.
    const Case cases[] = {
        {-1, ACTIVATION_BAD_VERSION, 0, 0},
        {0, ACTIVATION_BAD_VERSION, 0, 0},
        {1, ACTIVATION_OK, 10, HANDLER_TABLE_V1_SIZE},
        {2, ACTIVATION_OK, 11, sizeof(HandlerTable)},
        {3, ACTIVATION_BAD_VERSION, 0, 0},
    };
    for (const Case &c : cases) {
        // A new table for each version, so that slots written by one activation are not counted
        // for the next.
        CanaryTable t;
        EXPECT_EQ(handler->activate(c.version, host.global(), t.table(), nullptr), c.result) << "version " << c.version;
        EXPECT_EQ(t.slotsWritten(), c.slots) << "version " << c.version;
        EXPECT_TRUE(t.untouchedFrom(c.untouchedFrom)) << "version " << c.version;
    }
}

TEST_F(ModuleTest, ActivationWithoutInfoMessagesFailsWithMissingService) {
    // The service has to be gone before the Shader is made, as its activation is what asks the
    // host for it.
    host.setMissing(HOST_SERVICE_MESSAGES);
    standin::Shader shader(*module, host, hostkit::kServerName);
    EXPECT_EQ(shader.result(), ACTIVATION_MISSING_SERVICE);
}

// Two "Info Messages" records, to see which one the module kept.
std::vector<std::string> gShownA, gShownB;
void HALORIM_ABI infoA(const char *a, const char *) { gShownA.push_back(a); }
void HALORIM_ABI infoB(const char *a, const char *) { gShownB.push_back(a); }
void HALORIM_ABI ignoreMessage(const char *, const char *) {}
// The first entry records its text under A or B. The other two do nothing, but are filled so that
// a call through them still lands on a function.
MessageServices gMessagesA = {infoA, ignoreMessage, ignoreMessage};
MessageServices gMessagesB = {infoB, ignoreMessage, ignoreMessage};

TEST_F(ModuleTest, EachSuccessfulActivationReplacesTheKeptMessages) {
    // The lists are globals and outlive a test, so a repeated run in the same process would
    // otherwise start with old entries.
    gShownA.clear();
    gShownB.clear();
    host.provide(HOST_SERVICE_MESSAGES, &gMessagesA);
    standin::Shader first(*module, host, hostkit::kServerName);
    ASSERT_TRUE(first.ok());
    Instance a(first.table()), b(first.table());

    // The host now offers B, but version 3 is refused. The copy that follows must still report
    // through A, which shows that a failed activation does not swap the record halfway.
    host.provide(HOST_SERVICE_MESSAGES, &gMessagesB);
    standin::Shader refused(*module, host, hostkit::kServerName, 3);
    EXPECT_EQ(refused.result(), ACTIVATION_BAD_VERSION);
    first.table().copy(a.get(), b.get());
    EXPECT_EQ(gShownA.size(), 1u) << "a refused activation must keep the earlier messages";
    EXPECT_TRUE(gShownB.empty());

    // This activation succeeds, so B takes over. The copy goes through the first shader's table
    // and yet reaches B: the record is kept once for the module, not per table. A's count stays at
    // the 1 left by the earlier copy.
    standin::Shader second(*module, host, hostkit::kServerName);
    ASSERT_TRUE(second.ok());
    first.table().copy(a.get(), b.get());
    EXPECT_EQ(gShownA.size(), 1u);
    ASSERT_EQ(gShownB.size(), 1u);
    EXPECT_EQ(gShownB[0], "Now copying");
}

class ShaderTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use the session
    // without checking it.
    void SetUp() override {
        std::string error;
        session = hostkit::Session::open(error);
        ASSERT_TRUE(session) << error;
    }
    const HandlerTable &table() const { return session->table(); }
    Host &host() { return session->host(); }

    // An instance loaded from a block of the defaults with some numbers changed.
    std::unique_ptr<Instance> instanceWith(const std::vector<std::pair<int, double>> &changes) {
        // The changes go through the module's own save and load: the defaults are saved, decoded
        // to numbers, patched by index, encoded and loaded back. The values are thus subject to
        // whatever load does to them.
        auto instance = std::make_unique<Instance>(table());
        std::vector<double> numbers = hostkit::decodeNumbers(instance->save(STREAM_BINARY));
        EXPECT_EQ(numbers.size(), 28u);
        // The check above does not stop the function, so this return keeps the indexing below from
        // running past a block of the wrong length.
        if (numbers.size() != 28u)
            return instance;
        for (auto [index, value] : changes)
            numbers[static_cast<size_t>(index)] = value;
        standin::MemoryStream block = hostkit::encodeNumbers(numbers, STREAM_BINARY);
        instance->load(block);
        return instance;
    }
    std::vector<double> numbersOf(const Instance &instance) const {
        return hostkit::decodeNumbers(instance.save(STREAM_BINARY));
    }

    std::unique_ptr<hostkit::Session> session;
};

constexpr int kChannel0 = 21; // index of channels[Color] in the block

TEST_F(ShaderTest, FlagsReportTheEnabledChannels) {
    struct Case {
        std::vector<std::pair<int, double>> channels;
        ChannelFlags flags;
    };
    // A channel is on when its number is not 0, so 5 and -1 count like 1. The bits do not follow
    // the channel order: channel 1 gives 0x8, channel 4 gives 0x100 and channel 5 gives 0x20. With
    // the default colour bit 0x2 and the 0x54 of channels 2, 3 and 6, they add up to 0x17E.
    const Case cases[] = {
        {{}, 0x2},
        {{{kChannel0, 0}}, 0x0},
        {{{kChannel0 + 1, 1},
          {kChannel0 + 2, 1},
          {kChannel0 + 3, 1},
          {kChannel0 + 4, 1},
          {kChannel0 + 5, 1},
          {kChannel0 + 6, 1}},
         0x17E},
        {{{kChannel0, 0}, {kChannel0 + 1, 5}}, 0x8},
        {{{kChannel0, 0}, {kChannel0 + 4, 1}}, 0x100},
        {{{kChannel0, 0}, {kChannel0 + 5, -1}}, 0x20},
        {{{kChannel0, 0}, {kChannel0 + 2, 1}, {kChannel0 + 3, 1}, {kChannel0 + 6, 1}}, 0x54},
    };
    for (const Case &c : cases)
        EXPECT_EQ(instanceWith(c.channels)->flags(), c.flags);
}

TEST_F(ShaderTest, CopyShowsItsMessageAndCopiesTheSettings) {
    auto source = instanceWith({{1, 200}, {4, 0.25}, {9, 2}, {15, 0}, {kChannel0 + 3, 1}});
    Instance target(table());
    // Clears what setting up the instances may have shown, since the next check compares the whole
    // message list.
    host().clearMessages();
    EXPECT_EQ(table().copy(source->get(), target.get()), nullptr);
    EXPECT_EQ(host().messages(), (std::vector<Message>{{Message::Info, "Now copying", ""}}));
    const std::vector<double> copied = numbersOf(target);
    EXPECT_EQ(copied, numbersOf(*source));
    ASSERT_EQ(copied.size(), 28u);
    EXPECT_EQ(copied[0], 220.0);

    // Source and target are the same instance here, so the numbers are taken beforehand to show
    // that the copy leaves them intact.
    const std::vector<double> before = numbersOf(*source);
    host().clearMessages();
    EXPECT_EQ(table().copy(source->get(), source->get()), nullptr);
    EXPECT_EQ(host().messages().size(), 1u) << "copying onto itself still tells the user";
    EXPECT_EQ(numbersOf(*source), before);
}

TEST_F(ShaderTest, SmallCallbacksHaveFixedResults) {
    Instance a(table()), b(table());
    ASSERT_TRUE(a);
    EXPECT_EQ(table().init(a.get()), nullptr);
    EXPECT_EQ(table().newTime(a.get(), 12, 0.5), nullptr);
    table().cleanup(a.get());
    EXPECT_STREQ(table().describe(a.get()), "Halorim v2.2");
    EXPECT_STREQ(table().describe(b.get()), "Halorim v2.2");
    table().destroy(nullptr); // ignored
    // Covers all the calls above, as SetUp opened a new session for this test: none of them may
    // show the user a message.
    EXPECT_TRUE(host().messages().empty());
}

// Files the loader must refuse with one line, without crashing.
TEST(ModuleLoader, RefusesFilesThatAreNotModules) {
    const std::string junk = ::testing::TempDir() + "halorim_junk.p";
    {
        // The inner block closes the stream, so the bytes are on disk before the loader opens the
        // file. The formula gives the same content on each run, starting 0x00, 0xEF, 0xDE.
        std::ofstream out(junk, std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>((i * 7919) & 0xff));
    }
    struct Case {
        std::string path;
        std::string says;
    };
    const Case cases[] = {
        {"/nonexistent/Halorim.p", "no such module file"},
        {junk, "not a module file"},
        {FAKE_MODULE_PATH, "not a module of this module system"},
#if !defined(_WIN32)
        {"/bin/ls", "not a module file"},
#endif
    };
    // The text is searched for a part of the message, so the loader may add details such as the
    // path, provided that it stays on one line.
    for (const Case &c : cases) {
        std::string error;
        EXPECT_EQ(ModuleFile::load(c.path, error), nullptr) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

} // namespace
