// Strategy: the input is a host's load stream gone wrong. The provider picks the stream's mode
// (binary, or text with any non-zero mode value), the settings the load starts from (defaults,
// or any bits), and a list of chunks: how many, each one's length (0..80, so empty chunks, short
// binary words and texts of 50 bytes and more without a NUL all occur) and the count its read
// reports (true, -1, or the length asked, which the module must ignore). The chunk bytes come
// from the front of the input, so a saved block laid out there is a valid seed. A read hands
// over the next chunk cut to the length asked, as a host does, and nothing once they run out.
//
// After loadBlock: every read asked for exactly one number's length; a block is read whole (21
// or 28 numbers) or not past its first number; a block not read leaves the settings
// bit-identical; a block read leaves every 0..1 setting in 0..1 and not NaN, both roughness
// flags 0 or 1, and the colour-only channels of the old layout; `version` and `controls` never
// change. Then a few samples are evaluated with what was loaded (fuzz/shading_check.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/shading_check.h"
#include "persist/block.h"

namespace halorim::fuzz {
namespace {

constexpr int kMaxChunks = 40;
constexpr int kMaxChunkLength = 80;
enum Reply { kTrueCount, kMinusOne, kAskedLength };

struct Chunk {
    std::vector<uint8_t> bytes;
    Reply reply;
};

struct FuzzStream {
    std::vector<Chunk> chunks;
    std::size_t next = 0;
    std::vector<int32_t> asked;

    static int32_t HALORIM_ABI read(void *data, void *buffer, int32_t length) {
        auto &self = *static_cast<FuzzStream *>(data);
        self.asked.push_back(length);
        if (self.next >= self.chunks.size() || length <= 0)
            return 0;
        const Chunk &c = self.chunks[self.next++];
        const std::size_t n = std::min(c.bytes.size(), static_cast<std::size_t>(length));
        if (n > 0)
            std::memcpy(buffer, c.bytes.data(), n);
        switch (c.reply) {
        case kMinusOne: return -1;
        case kAskedLength: return length;
        default: return static_cast<int32_t>(n);
        }
    }
};

// Every bounded number within its row's range.
bool bounded(const RimSettings &s) {
    bool ok = true;
    visitSettingRows(
        [&](const SettingRow &row, const auto &number) {
            if (row.kind == SettingKind::Fraction || row.kind == SettingKind::Flag)
                ok = ok && number >= row.low && number <= row.high;
        },
        s);
    return ok;
}

} // namespace
} // namespace halorim::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace halorim;
    using namespace halorim::fuzz;
    FuzzedDataProvider in(data, size);

    const bool binary = in.ConsumeBool();
    const StreamMode mode = binary ? STREAM_BINARY : in.ConsumeIntegralInRange<int32_t>(1, INT32_MAX);
    RimSettings settings = in.ConsumeBool() ? consumeSettings(in) : RimSettings{};
    settings.controls = controlsStandIn();

    FuzzStream stream;
    const int chunkCount = in.ConsumeIntegralInRange<int>(0, kMaxChunks);
    for (int i = 0; i < chunkCount; ++i) {
        const auto length = in.ConsumeIntegralInRange<std::size_t>(0, kMaxChunkLength);
        const auto reply = static_cast<Reply>(in.ConsumeIntegralInRange<int>(kTrueCount, kAskedLength));
        stream.chunks.push_back({in.ConsumeBytes<uint8_t>(length), reply});
    }

    const RimSettings before = settings;
    loadBlock(settings, SettingsStream{mode, &stream, &FuzzStream::read});

    const int32_t oneNumber = binary ? 4 : 50;
    for (int32_t asked : stream.asked)
        if (asked != oneNumber)
            fail("a read asked for other than one number's length");
    const std::size_t reads = stream.asked.size();
    if (reads != 1 && reads != 21 && reads != 28)
        fail("a block was read neither whole nor only to its first number");
    if (settings.version != before.version || settings.controls != before.controls)
        fail("load changed version or controls");
    if (reads == 1 && settingsBits(settings) != settingsBits(before))
        fail("a block not read changed the settings");
    if (reads > 1 && !bounded(settings))
        fail("a loaded 0..1 setting or roughness flag is out of range");
    if (reads == 21) {
        const std::array<int32_t, kChannelCount> colourOnly{1, 0, 0, 0, 0, 0, 0};
        if (settings.channels != colourOnly)
            fail("an old-layout load left channels other than colour on");
    }

    const int samples = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < samples; ++i)
        checkedEvaluate(settings, consumeSample(in));
    return 0;
}
