// The settings block through Halorim.p loaded as the host loads it: the handler's save and load
// slots over the stand-in host's streams, where each read returns exactly one write.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "hostkit/session.h"
#include "standin/streams.h"

namespace {

using standin::Chunk;
using standin::MemoryStream;

constexpr StreamMode kText = STREAM_TEXT;

class ModuleBlock : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        session_ = hostkit::Session::open(error);
        ASSERT_TRUE(session_) << error;
    }

    std::unique_ptr<standin::Instance> instance() {
        auto i = session_->instance();
        EXPECT_TRUE(*i);
        return i;
    }

    std::unique_ptr<hostkit::Session> session_;
};

Chunk textChunk(const std::string &text) {
    Chunk chunk(text.begin(), text.end());
    chunk.push_back(0);
    return chunk;
}

std::string chunkText(const Chunk &chunk) { return {chunk.begin(), chunk.end()}; }

// A text block of the current layout with every number different (n, or n / 100 in a 0..1
// field) and the roughness switches on.
MemoryStream distinctTextBlock() {
    MemoryStream block(kText);
    for (int n = 1; n <= 28; ++n) {
        const bool unit = (n >= 5 && n <= 8) || n == 13 || n == 14 || n == 20 || n == 21;
        const double v = n == 1 ? 220.0 : (n == 9 || n == 15) ? 1.0 : unit ? n / 100.0 : n;
        char text[32];
        std::snprintf(text, sizeof text, " %f", v);
        block.chunks.push_back(textChunk(text));
    }
    return block;
}

TEST_F(ModuleBlock, DefaultsSaveAsTheirByteAndTextImages) {
    const auto settings = instance();
    const MemoryStream binary = settings->save(STREAM_BINARY);
    ASSERT_EQ(binary.chunks.size(), 28u);
    for (const Chunk &chunk : binary.chunks)
        EXPECT_EQ(chunk.size(), 4u);
    EXPECT_EQ(binary.chunks[0], (Chunk{0x43, 0x5C, 0x00, 0x00}));
    EXPECT_EQ(binary.chunks[5], (Chunk{0x3E, 0xB3, 0x33, 0x33}));

    const MemoryStream text = settings->save(kText);
    ASSERT_EQ(text.chunks.size(), 28u);
    EXPECT_EQ(text.chunks[0], textChunk(" 220.000000"));
    EXPECT_EQ(text.chunks[0].size(), 12u);
    EXPECT_EQ(text.chunks[5], textChunk(" 0.350000"));
}

// Text in, binary out, binary in, text out: the same block, as six decimals hide the singles.
TEST_F(ModuleBlock, BlockSurvivesBothFormsAndTwoInstances) {
    MemoryStream block = distinctTextBlock();
    const auto first = instance();
    first->load(block);
    EXPECT_EQ(block.reads, 28);
    MemoryStream binary = first->save(STREAM_BINARY);
    const auto second = instance();
    second->load(binary);
    const MemoryStream text = second->save(kText);
    ASSERT_EQ(text.chunks.size(), 28u);
    for (std::size_t i = 0; i < 28; ++i)
        EXPECT_EQ(chunkText(text.chunks[i]), chunkText(block.chunks[i])) << "number " << i + 1;
}

TEST_F(ModuleBlock, OldLayoutLeavesOnlyColourShaded) {
    const auto settings = instance();
    MemoryStream current = distinctTextBlock(); // every channel on
    settings->load(current);
    EXPECT_EQ(settings->flags(),
              static_cast<ChannelFlags>(SHADE_COLOR | SHADE_DIFFUSE | SHADE_LUMINOUS | SHADE_SPECULAR |
                                        SHADE_ROUGHNESS | SHADE_MIRROR | SHADE_TRANSPARENCY));
    MemoryStream old = distinctTextBlock();
    old.chunks[0] = textChunk(" 1.200000");
    settings->load(old);
    EXPECT_EQ(old.reads, 21);
    EXPECT_EQ(settings->flags(), static_cast<ChannelFlags>(SHADE_COLOR));
}

// Random bytes as a block, in both forms: loading never misbehaves, and what is saved afterwards
// holds the bounded fields in their bounds.
TEST_F(ModuleBlock, RandomBlocksLoadIntoBoundedSettings) {
    std::mt19937 rng(1994);
    const int unitNumbers[] = {5, 6, 7, 8, 13, 14, 20, 21};
    for (int round = 0; round < 200; ++round) {
        MemoryStream block(round % 2 ? kText : STREAM_BINARY);
        block.chunks.push_back(round % 2 ? textChunk(" 220.000000") : Chunk{0x43, 0x5C, 0x00, 0x00});
        for (int n = 2; n <= 28; ++n) {
            Chunk bytes(round % 2 ? 1 + rng() % 60 : 4);
            for (auto &byte : bytes)
                byte = static_cast<uint8_t>(rng());
            block.chunks.push_back(bytes);
        }
        const auto settings = instance();
        settings->load(block);
        const MemoryStream saved = settings->save(kText);
        ASSERT_EQ(saved.chunks.size(), 28u);
        for (int n : unitNumbers) {
            const double v = std::strtod(reinterpret_cast<const char *>(saved.chunks[n - 1].data()), nullptr);
            EXPECT_TRUE(v >= 0.0 && v <= 1.0) << "number " << n << ": " << chunkText(saved.chunks[n - 1]);
        }
    }
}

} // namespace
