// file and activation: the module file as the loader sees it, and its "ShaderHandler"
// activation as a host of each interface version and with each lack drives it.
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include "hostkit/session.h"
#include "standin/module_image.h"
#include "validate/checks.h"

namespace validate {

namespace {

std::string hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace

void checkFile(const Context &context, Report &report) {
    const std::string &path = context.options.module;
    // The structure first, before anything maps the file.
    const std::string refused = standin::checkModuleFile(path);
    if (!refused.empty()) {
        report.fault(refused);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    const standin::ModuleImage image = standin::inspectModuleImage(bytes.data(), bytes.size());

    std::string error;
    auto module = standin::ModuleFile::load(path, error);
    if (!module) {
        report.fault(error);
        return;
    }
    const ModuleDescriptor &d = module->descriptor();
    if (d.syncMagic != MODULE_SYNC_MAGIC)
        report.fault("sync magic " + hex(d.syncMagic));
    if (d.sysVersion != MODULE_SYSTEM_VERSION)
        report.fault("system version " + std::to_string(d.sysVersion));
    if (d.machineFlags != MODULE_MACHINE_FLAGS)
        report.fault("machine flags " + hex(d.machineFlags));
    const auto startup = reinterpret_cast<uintptr_t>(module->startupValue());
    if (startup != 4)
        report.fault("start-up returned " + hex(startup) + ", not 4");

    struct Row {
        const char *className;
        const char *serverName;
    };
    const Row want[] = {{SHADER_HANDLER_CLASS, hostkit::kServerName}, {SHADER_INTERFACE_CLASS, hostkit::kServerName}};
    const ServerRecord *s = d.servers;
    int rows = 0;
    // The table's end is a row of three nulls; a table without one is read no further than this.
    constexpr int kMaxRows = 16;
    while (rows < kMaxRows && (s[rows].className || s[rows].serverName || s[rows].activate))
        ++rows;
    if (rows == kMaxRows)
        report.fault("the server table has no null row within " + std::to_string(kMaxRows) + " rows");
    else if (s[rows].className || s[rows].serverName || s[rows].activate)
        report.fault("the server table's last row is not three nulls");
    if (rows != 2)
        report.fault("the server table has " + std::to_string(rows) + " rows before its end, not 2");
    for (int i = 0; i < 2 && i < rows; ++i) {
        const bool named = s[i].className && s[i].serverName && std::strcmp(s[i].className, want[i].className) == 0 &&
                           std::strcmp(s[i].serverName, want[i].serverName) == 0;
        if (!named)
            report.fault("server row " + std::to_string(i) + " is not " + want[i].className + " \"" +
                         want[i].serverName + "\"");
        if (!s[i].activate)
            report.fault("server row " + std::to_string(i) + " has no activation function");
    }
    report.counts = std::to_string(bytes.size()) + " bytes, " +
                    (image.format == standin::ModuleImage::Elf ? std::to_string(image.segments) + " segments, " : "") +
                    std::to_string(image.sections) + " sections inside the file; magic " + hex(d.syncMagic) +
                    ", system " + std::to_string(d.sysVersion) + ", " + std::to_string(rows) +
                    " servers and the null row, start-up " + hex(startup);
}

namespace {

// A handler table with room after it, filled with a marker so that any write shows.
struct MarkedTable {
    static constexpr unsigned char kMarker = 0xA5;
    alignas(HandlerTable) unsigned char bytes[sizeof(HandlerTable) + 64];
    MarkedTable() { std::memset(bytes, kMarker, sizeof bytes); }
    HandlerTable *table() { return reinterpret_cast<HandlerTable *>(bytes); }
    // The first written byte at or after `from`, or -1.
    long writtenFrom(size_t from) const {
        for (size_t i = from; i < sizeof bytes; ++i)
            if (bytes[i] != kMarker)
                return static_cast<long>(i);
        return -1;
    }
    int slotsWritten(size_t end) const {
        int n = 0;
        for (size_t i = 0; i + sizeof(void *) <= end; i += sizeof(void *)) {
            void *p;
            std::memcpy(&p, bytes + i, sizeof p);
            bool marked = true;
            for (size_t j = 0; j < sizeof p; ++j)
                marked = marked && bytes[i + j] == kMarker;
            n += !marked && p != nullptr;
        }
        return n;
    }
};

// Two "Info Messages" records, to tell which one the module kept.
int gShownA = 0, gShownB = 0;
void HALORIM_ABI infoA(const char *, const char *) { ++gShownA; }
void HALORIM_ABI infoB(const char *, const char *) { ++gShownB; }
void HALORIM_ABI quiet(const char *, const char *) {}
MessageServices gMessagesA = {infoA, quiet, quiet};
MessageServices gMessagesB = {infoB, quiet, quiet};

// One copy between two new instances, with the counts of shown messages cleared first: copy
// shows "Now copying" through the messages the module kept.
void copyOnce(const HandlerTable &t) {
    gShownA = gShownB = 0;
    ShaderInstance a = t.create(nullptr), b = t.create(nullptr);
    if (a && b)
        t.copy(a, b);
    t.destroy(a);
    t.destroy(b);
}

} // namespace

void checkActivation(const Context &context, Report &report) {
    std::string error;
    auto module = standin::ModuleFile::load(context.options.module, error);
    if (!module) {
        report.fault("cannot run: " + error);
        return;
    }
    const ServerRecord *server = module->findServer(SHADER_HANDLER_CLASS, hostkit::kServerName);
    if (!server || !server->activate) {
        report.fault("no ShaderHandler \"Halorim\"");
        return;
    }
    standin::Host hostA;
    hostA.provide(HOST_SERVICE_MESSAGES, &gMessagesA);
    int activations = 0;

    // First a good activation with A's messages, so that a refused one could be seen to replace them.
    MarkedTable first;
    ++activations;
    if (server->activate(2, hostA.global(), first.table(), nullptr) != ACTIVATION_OK) {
        report.fault("version 2 refused");
        return;
    }

    const int32_t refused[] = {-1, 0, 3, INT_MIN, INT_MAX};
    {
        standin::Host hostB;
        hostB.provide(HOST_SERVICE_MESSAGES, &gMessagesB);
        for (int32_t version : refused) {
            MarkedTable t;
            ++activations;
            const ActivationResult r = server->activate(version, hostB.global(), t.table(), nullptr);
            if (r != ACTIVATION_BAD_VERSION)
                report.fault("version " + std::to_string(version) + " gave " + std::to_string(r) + ", not 1");
            if (const long at = t.writtenFrom(0); at >= 0)
                report.fault("version " + std::to_string(version) + " wrote the table at byte " + std::to_string(at));
        }
        // The refused activations must have kept A's messages: a copy shows through A.
        copyOnce(*first.table());
        if (gShownA != 1 || gShownB != 0)
            report.fault("after refused activations copy showed " + std::to_string(gShownA) +
                         " message(s) through the "
                         "kept host and " +
                         std::to_string(gShownB) + " through the refusing one");

        // Version 1 fills ten slots and nothing after flags; version 2 eleven.
        for (int32_t version : {1, 2}) {
            MarkedTable t;
            ++activations;
            const ActivationResult r = server->activate(version, hostB.global(), t.table(), nullptr);
            const size_t end = version == 1 ? HANDLER_TABLE_V1_SIZE : sizeof(HandlerTable);
            if (r != ACTIVATION_OK)
                report.fault("version " + std::to_string(version) + " gave " + std::to_string(r));
            if (const long at = t.writtenFrom(end); at >= 0)
                report.fault("version " + std::to_string(version) + " wrote byte " + std::to_string(at) +
                             ", past its table's " + std::to_string(end));
            if (const int n = t.slotsWritten(end); n != (version == 1 ? 10 : 11))
                report.fault("version " + std::to_string(version) + " filled " + std::to_string(n) + " slots");
        }
        // The second good activation (B's) replaced the module-wide messages.
        copyOnce(*first.table());
        if (gShownA != 0 || gShownB != 1)
            report.fault("a second activation did not replace the kept messages (copy showed " +
                         std::to_string(gShownA) + " through the first host, " + std::to_string(gShownB) +
                         " through the second)");
    }
    {
        standin::Host lacking;
        lacking.setMissing(HOST_SERVICE_MESSAGES);
        MarkedTable t;
        ++activations;
        const ActivationResult r = server->activate(2, lacking.global(), t.table(), nullptr);
        if (r != ACTIVATION_MISSING_SERVICE)
            report.fault("without \"Info Messages\" the activation gave " + std::to_string(r) + ", not 2");
    }
    report.counts = std::to_string(activations) + " activations into marked tables: versions 2, -1, 0, 3, INT_MIN, "
                                                  "INT_MAX, 1, 2 and one without \"Info Messages\", by two hosts";
}

} // namespace validate
