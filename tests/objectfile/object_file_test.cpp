// The object-file surface reader and writer on the real objects of the test-model package, on
// small hand-made objects, and on damaged copies.
#include "objectfile/object_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

const std::filesystem::path kModels = "/usr/share/assimp/models/LWO";

Bytes readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every LWO2 and LWOB object of the package (the LWO2/LWOB format-detection files included).
std::vector<std::filesystem::path> packageObjects() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const char *form : {"LWO2", "LWOB"})
        for (auto it = std::filesystem::recursive_directory_iterator(kModels / form, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file() &&
                (it->path().extension() == ".lwo" || it->path().filename() == "formatDetection"))
                out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

#define SKIP_WITHOUT_MODELS()                                                                                          \
    if (!std::filesystem::exists(kModels / "LWO2/shader_test"))                                                        \
    GTEST_SKIP() << "the test-model package (assimp-testmodels) is not installed"

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes sub(const std::string &tag, const Bytes &data) {
    Bytes pad = data.size() & 1 ? Bytes{0} : Bytes{};
    return cat({text(tag), be16(uint16_t(data.size())), data, pad});
}
Bytes chunk(const std::string &tag, const Bytes &data) {
    Bytes pad = data.size() & 1 ? Bytes{0} : Bytes{};
    return cat({text(tag), be32(uint32_t(data.size())), data, pad});
}
Bytes form(const std::string &type, const Bytes &chunks) { return chunk("FORM", cat({text(type), chunks})); }

// A small LWO2 object: a TAGS chunk, two surfaces, the first with a texture layer and a shader.
Bytes smallObject() {
    const Bytes imap = sub(
        "BLOK", cat({sub("IMAP", cat({text(std::string("\x80\0", 2)), sub("ENAB", be16(1))})), sub("TMAP", Bytes{})}));
    const Bytes shdr = sub("BLOK", cat({sub("SHDR", cat({text(std::string("\x80\x80\0\0", 4)), sub("ENAB", be16(0))})),
                                        sub("FUNC", cat({text(std::string("Other\0", 6)), Bytes{1, 2, 3}}))}));
    return form("LWO2", cat({chunk("TAGS", text(std::string("Red\0Blue\0\0", 10))),
                             chunk("SURF", cat({text(std::string("Red\0", 4)), text(std::string("\0\0", 2)),
                                                sub("COLR", Bytes(14, 7)), imap, shdr})),
                             chunk("PNTS", Bytes(5, 9)), // odd size, padded: left alone
                             chunk("SURF", cat({text(std::string("Blue\0\0", 6)), text(std::string("Red\0", 4)),
                                                sub("DIFF", Bytes(6, 1))}))}));
}

const Bytes kBlock(112, 0x5a);

// --- The real objects -------------------------------------------------------------------------

struct Expected {
    const char *file;
    const char *server;
    size_t size;
    bool enabled;
};

TEST(ObjectFileReal, ShaderTestObjectsListTheirShaderBlocks) {
    SKIP_WITHOUT_MODELS();
    const Expected cases[] = {
        {"CellShader.lwo", "AH_CelShader", 0, false},
        {"SuperCellShader.lwo", "LW_SuperCelShader", 116, true},
        {"fastFresnel.lwo", "LW_FastFresnel", 56, true},
        {"realFresnel.lwo", "LW_RealFresnel", 12, true},
    };
    for (const Expected &c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        const auto file = objectfile::parse(readFile(kModels / "LWO2/shader_test" / c.file), error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->form, objectfile::Form::LWO2);
        ASSERT_EQ(file->surfaces.size(), 1u);
        const objectfile::Surface &s = file->surfaces[0];
        EXPECT_EQ(s.name, "Default");
        EXPECT_EQ(s.source, "");
        EXPECT_EQ(s.offset, 0x220u);
        ASSERT_EQ(s.shaders.size(), 1u);
        EXPECT_EQ(s.shaders[0].server, c.server);
        EXPECT_EQ(s.shaders[0].data.size(), c.size);
        EXPECT_EQ(s.shaders[0].enabled, c.enabled);
        EXPECT_TRUE(s.shaders[0].hasEnable);
        EXPECT_EQ(s.shaders[0].ordinal, "\x80");
        EXPECT_EQ(s.shaders[0].offset, 0x252u);
        EXPECT_TRUE(s.shaders[0].hasData);
    }
}

TEST(ObjectFileReal, EveryPackageObjectParses) {
    SKIP_WITHOUT_MODELS();
    const auto objects = packageObjects();
    EXPECT_GE(objects.size(), 30u);
    for (const auto &path : objects) {
        SCOPED_TRACE(path.string());
        std::string error;
        const auto file = objectfile::parse(readFile(path), error);
        ASSERT_TRUE(file) << error;
        EXPECT_FALSE(file->surfaces.empty());
        const bool lwob = *path.lexically_relative(kModels).begin() == "LWOB";
        EXPECT_EQ(file->form, lwob ? objectfile::Form::LWOB : objectfile::Form::LWO2);
    }
}

// Set then remove gives the original bytes back; in between the file reads back with the block.
TEST(ObjectFileReal, SetThenRemoveRestoresEveryObject) {
    SKIP_WITHOUT_MODELS();
    for (const auto &path : packageObjects()) {
        SCOPED_TRACE(path.string());
        const Bytes original = readFile(path);
        std::string error;
        const auto file = objectfile::parse(original, error);
        ASSERT_TRUE(file) << error;
        for (size_t i = 0; i < file->surfaces.size(); ++i) {
            const auto set = objectfile::setShader(original, i, {"Halorim", kBlock, true}, error);
            ASSERT_TRUE(set) << error;
            const auto back = objectfile::parse(*set, error);
            ASSERT_TRUE(back) << error;
            ASSERT_EQ(back->surfaces.size(), file->surfaces.size());
            for (size_t j = 0; j < file->surfaces.size(); ++j) {
                const auto &before = file->surfaces[j].shaders;
                const auto &after = back->surfaces[j].shaders;
                ASSERT_EQ(after.size(), before.size() + (i == j ? 1 : 0));
                for (size_t k = 0; k < before.size(); ++k)
                    EXPECT_EQ(after[k].data, before[k].data);
            }
            const objectfile::ShaderBlock &added = back->surfaces[i].shaders.back();
            EXPECT_EQ(added.server, "Halorim");
            EXPECT_EQ(added.data, kBlock);
            EXPECT_TRUE(added.enabled);
            const auto removed = objectfile::removeShader(*set, i, "Halorim", error);
            ASSERT_TRUE(removed) << error;
            EXPECT_EQ(*removed, original);
        }
    }
}

TEST(ObjectFileReal, ReplacingTheOtherMakersDataKeepsEveryOtherByte) {
    SKIP_WITHOUT_MODELS();
    const Bytes original = readFile(kModels / "LWO2/shader_test/SuperCellShader.lwo");
    std::string error;
    const auto file = objectfile::parse(original, error);
    ASSERT_TRUE(file) << error;
    const objectfile::ShaderBlock old = file->surfaces[0].shaders[0];
    // The same data and state again: the very same bytes.
    const auto same = objectfile::setShader(original, 0, {old.server, old.data, old.enabled}, error);
    ASSERT_TRUE(same) << error;
    EXPECT_EQ(*same, original);
    // Shorter data, turned off: the block's header keeps its ordinal, the rest of the file is unmoved.
    const auto changed = objectfile::setShader(original, 0, {old.server, {1, 2, 3, 4}, false}, error);
    ASSERT_TRUE(changed) << error;
    ASSERT_EQ(changed->size(), original.size() - 112);
    const auto back = objectfile::parse(*changed, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->surfaces[0].shaders[0].data, (Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(back->surfaces[0].shaders[0].enabled);
    EXPECT_EQ(back->surfaces[0].shaders[0].ordinal, old.ordinal);
    // Everything before the BLOK but the two size fields, and everything after it, is unchanged.
    const size_t blokEnd = 0x252 + 6 + 156;
    EXPECT_TRUE(std::equal(original.begin() + blokEnd, original.end(), changed->begin() + (blokEnd - 112)));
    EXPECT_TRUE(std::equal(original.begin() + 8, original.begin() + 0x224, changed->begin() + 8));
}

// Every surface edited at once gives the bytes that editing one surface after another gives
// (sets that add, replace, turn off and add an ENAB; removes), on every real object.
TEST(ObjectFileReal, EditsInOnePassMatchOneByOne) {
    SKIP_WITHOUT_MODELS();
    for (const auto &path : packageObjects()) {
        SCOPED_TRACE(path.string());
        const Bytes original = readFile(path);
        std::string error;
        const auto file = objectfile::parse(original, error);
        ASSERT_TRUE(file) << error;
        const bool lwob = file->form == objectfile::Form::LWOB;
        for (const char *server : {"Halorim", "other server"}) {
            // The package's own servers are replaced; "Halorim" is added everywhere.
            std::vector<objectfile::ShaderEdit> edits;
            Bytes oneByOne = original;
            for (size_t i = 0; i < file->surfaces.size(); ++i) {
                const auto &shaders = file->surfaces[i].shaders;
                const std::string name =
                    std::string(server) == "Halorim" || shaders.empty() ? "Halorim" : shaders[0].server;
                const objectfile::NewShader shader{name, Bytes(4 + 2 * i % 9, uint8_t(i)), lwob || i % 2 == 0};
                edits.push_back({i, shader, false});
                const auto next = objectfile::setShader(oneByOne, i, shader, error);
                ASSERT_TRUE(next) << error;
                oneByOne = *next;
            }
            const auto together = objectfile::editShaders(original, edits, error);
            ASSERT_TRUE(together) << error;
            EXPECT_EQ(*together, oneByOne);

            // And taken out again in one pass.
            std::vector<objectfile::ShaderEdit> removes;
            for (const objectfile::ShaderEdit &e : edits)
                removes.push_back({e.surface, {e.shader.server, {}, true}, true});
            Bytes removedOneByOne = oneByOne;
            for (const objectfile::ShaderEdit &e : removes)
                removedOneByOne = *objectfile::removeShader(removedOneByOne, e.surface, e.shader.server, error);
            const auto removed = objectfile::editShaders(oneByOne, removes, error);
            ASSERT_TRUE(removed) << error;
            EXPECT_EQ(*removed, removedOneByOne);
        }
    }
}

// --- Small hand-made objects --------------------------------------------------------------------

TEST(ObjectFileSmall, ListsShadersButNotTextureLayers) {
    std::string error;
    const auto file = objectfile::parse(smallObject(), error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->surfaces.size(), 2u);
    EXPECT_EQ(file->surfaces[0].name, "Red");
    EXPECT_EQ(file->surfaces[0].blocks, 2u);
    ASSERT_EQ(file->surfaces[0].shaders.size(), 1u);
    EXPECT_EQ(file->surfaces[0].shaders[0].server, "Other");
    EXPECT_EQ(file->surfaces[0].shaders[0].data, (Bytes{1, 2, 3}));
    EXPECT_FALSE(file->surfaces[0].shaders[0].enabled);
    EXPECT_EQ(file->surfaces[1].name, "Blue");
    EXPECT_EQ(file->surfaces[1].source, "Red");
    EXPECT_TRUE(file->surfaces[1].shaders.empty());
}

TEST(ObjectFileSmall, NewBlockSortsAfterEveryBlockOfItsSurface) {
    const Bytes original = smallObject();
    std::string error;
    const auto set = objectfile::setShader(original, 0, {"Halorim", Bytes(5, 3), false}, error);
    ASSERT_TRUE(set) << error;
    const auto file = objectfile::parse(*set, error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->surfaces[0].shaders.size(), 2u);
    const objectfile::ShaderBlock &added = file->surfaces[0].shaders[1];
    EXPECT_EQ(added.ordinal, "\x80\x80\x80");
    EXPECT_FALSE(added.enabled);
    EXPECT_EQ(added.data, Bytes(5, 3)); // odd data, padded: the pad is not data
    EXPECT_EQ(*objectfile::removeShader(*set, 0, "Halorim", error), original);
}

TEST(ObjectFileSmall, ReplaceTurnsOnAndOffAndAddsAMissingEnable) {
    // A shader block whose header has no ENAB: on by default, an ENAB added to turn it off.
    const Bytes blok = sub("BLOK", cat({sub("SHDR", text(std::string("\x80\0", 2))),
                                        sub("FUNC", cat({text(std::string("Halorim\0", 8)), Bytes(8, 1)}))}));
    const Bytes original =
        form("LWO2", chunk("SURF", cat({text(std::string("S\0", 2)), text(std::string("\0\0", 2)), blok})));
    std::string error;
    auto file = objectfile::parse(original, error);
    ASSERT_TRUE(file) << error;
    EXPECT_TRUE(file->surfaces[0].shaders[0].enabled);
    EXPECT_FALSE(file->surfaces[0].shaders[0].hasEnable);

    const auto off = objectfile::setShader(original, 0, {"Halorim", Bytes(8, 2), false}, error);
    ASSERT_TRUE(off) << error;
    file = objectfile::parse(*off, error);
    ASSERT_TRUE(file) << error;
    EXPECT_FALSE(file->surfaces[0].shaders[0].enabled);
    EXPECT_EQ(file->surfaces[0].shaders[0].data, Bytes(8, 2));
    EXPECT_EQ(off->size(), original.size() + 8);

    const auto on = objectfile::setShader(*off, 0, {"Halorim", Bytes(8, 2), true}, error);
    ASSERT_TRUE(on) << error;
    file = objectfile::parse(*on, error);
    ASSERT_TRUE(file) << error;
    EXPECT_TRUE(file->surfaces[0].shaders[0].enabled);
}

// A shader block without its data sub-chunk gets one when it is set.
TEST(ObjectFileSmall, BlocksWithoutTheirDataSubChunkGetOne) {
    const Bytes lwo2 = form(
        "LWO2",
        chunk("SURF", cat({text(std::string("S\0\0\0", 4)),
                           sub("BLOK", sub("SHDR", cat({text(std::string("\x80\0", 2)), sub("ENAB", be16(1))})))})));
    const Bytes lwob =
        form("LWOB", chunk("SURF", cat({text(std::string("S\0", 2)), sub("SHDR", text(std::string("Halorim\0", 8))),
                                        sub("COLR", Bytes(4, 1))})));
    for (const Bytes *original : {&lwo2, &lwob}) {
        std::string error;
        auto file = objectfile::parse(*original, error);
        ASSERT_TRUE(file) << error;
        ASSERT_EQ(file->surfaces[0].shaders.size(), 1u);
        EXPECT_FALSE(file->surfaces[0].shaders[0].hasData);
        EXPECT_EQ(file->surfaces[0].shaders[0].server, original == &lwob ? "Halorim" : "");
        // LWO2: the FUNC-less block has no server name, so a Halorim block is added beside it.
        const auto set = objectfile::setShader(*original, 0, {"Halorim", Bytes(6, 4), true}, error);
        ASSERT_TRUE(set) << error;
        file = objectfile::parse(*set, error);
        ASSERT_TRUE(file) << error;
        const auto &shaders = file->surfaces[0].shaders;
        ASSERT_EQ(shaders.size(), original == &lwob ? 1u : 2u);
        EXPECT_TRUE(shaders.back().hasData);
        EXPECT_EQ(shaders.back().server, "Halorim");
        EXPECT_EQ(shaders.back().data, Bytes(6, 4));
        if (original == &lwob) {
            EXPECT_EQ(set->size(), original->size() + 12); // an SDAT after the SHDR, the COLR kept after it
            EXPECT_EQ(objectfile::parse(*set, error)->surfaces[0].shaders[0].offset, 0x16u);
        }
    }
}

TEST(ObjectFileSmall, LwobShaderIsShdrThenSdat) {
    const Bytes original =
        form("LWOB", chunk("SURF", cat({text(std::string("Ball\0\0", 6)), sub("COLR", Bytes(4, 200)),
                                        sub("SHDR", text(std::string("Other\0", 6))), sub("SDAT", Bytes{9, 9, 9})})));
    std::string error;
    auto file = objectfile::parse(original, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->form, objectfile::Form::LWOB);
    ASSERT_EQ(file->surfaces[0].shaders.size(), 1u);
    EXPECT_EQ(file->surfaces[0].shaders[0].server, "Other");
    EXPECT_EQ(file->surfaces[0].shaders[0].data, (Bytes{9, 9, 9}));

    const auto set = objectfile::setShader(original, 0, {"Halorim", kBlock, true}, error);
    ASSERT_TRUE(set) << error;
    file = objectfile::parse(*set, error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->surfaces[0].shaders.size(), 2u);
    EXPECT_EQ(file->surfaces[0].shaders[1].data, kBlock);
    EXPECT_EQ(*objectfile::removeShader(*set, 0, "Halorim", error), original);
    // The other maker's shader goes with its SDAT.
    const auto other = objectfile::removeShader(original, 0, "Other", error);
    ASSERT_TRUE(other) << error;
    EXPECT_EQ(other->size(), original.size() - 12 - 10);
    EXPECT_FALSE(objectfile::setShader(original, 0, {"Halorim", kBlock, false}, error));
    EXPECT_NE(error.find("LWOB"), std::string::npos);
}

// A sub-chunk of odd size whose pad byte is `pad` (the format asks for zero; files do not always
// have it).
Bytes subWithPad(const std::string &tag, const Bytes &data, uint8_t pad) {
    return cat({text(tag), be16(uint16_t(data.size())), data, Bytes{pad}});
}

// Set a block on a surface whose shader has odd data, then the old data again: the bytes are
// those of setting the old data on the file at once, the file's own but for the pad byte after
// the data, which the writer writes as zero.
TEST(ObjectFileSmall, SettingTheOldDataAgainKeepsAllButTheDataPad) {
    const Bytes lwo2 = form(
        "LWO2",
        chunk("SURF",
              cat({text(std::string("S\0\0\0", 4)),
                   sub("BLOK", cat({sub("SHDR", cat({text(std::string("\x80\0", 2)), sub("ENAB", be16(1))})),
                                    subWithPad("FUNC", cat({text(std::string("Halorim\0", 8)), Bytes(5, 6)}), 0x7f),
                                    sub("OPAC", be16(3))}))})));
    const Bytes lwobLast = form(
        "LWOB", chunk("SURF", cat({text(std::string("Ball\0\0", 6)), sub("SHDR", text(std::string("Halorim\0", 8))),
                                   subWithPad("SDAT", Bytes{1, 2, 3}, 0x55)})));
    const Bytes lwobZeroPad = form(
        "LWOB", chunk("SURF", cat({text(std::string("Ball\0\0", 6)), sub("SHDR", text(std::string("Halorim\0", 8))),
                                   sub("SDAT", Bytes{1, 2, 3}), sub("COLR", Bytes(4, 1))})));
    // An object whose SDAT of 69 bytes has the pad byte 0x80 and more sub-chunks after it.
    const Bytes committed = readFile(OBJECT_FILE_SEEDS "/lwob_odd_sdat_nonzero_pad.lwo");
    const struct {
        const char *name;
        const Bytes &bytes;
        size_t pad; // the data's pad byte, non-zero in the file; 0: none that is
    } cases[] = {
        {"LWO2, FUNC not last in its BLOK", lwo2, 65},
        {"LWOB, SDAT last in its SURF", lwobLast, 49},
        {"LWOB, zero pad", lwobZeroPad, 0},
        {"LWOB, SDAT of 69 bytes", committed, 0x279},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), c.pad);
        std::string error;
        const auto file = objectfile::parse(c.bytes, error);
        ASSERT_TRUE(file) << error;
        const objectfile::ShaderBlock *old = nullptr;
        size_t surface = 0;
        for (size_t i = 0; i < file->surfaces.size() && !old; ++i)
            for (const objectfile::ShaderBlock &b : file->surfaces[i].shaders)
                if (b.server == "Halorim") {
                    old = &b;
                    surface = i;
                    break;
                }
        ASSERT_NE(old, nullptr);
        ASSERT_EQ(old->data.size() & 1, 1u);
        const auto set = objectfile::setShader(c.bytes, surface, {"Halorim", kBlock, old->enabled}, error);
        ASSERT_TRUE(set) << error;
        const auto back = objectfile::setShader(*set, surface, {"Halorim", old->data, old->enabled}, error);
        ASSERT_TRUE(back) << error;
        const auto atOnce = objectfile::setShader(c.bytes, surface, {"Halorim", old->data, old->enabled}, error);
        ASSERT_TRUE(atOnce) << error;
        EXPECT_EQ(*back, *atOnce);
        Bytes expected = c.bytes;
        if (c.pad) {
            ASSERT_NE(expected[c.pad], 0);
            expected[c.pad] = 0;
        }
        EXPECT_EQ(*back, expected);
    }
}

TEST(ObjectFileSmall, RefusedEdits) {
    const Bytes original = smallObject();
    std::string error;
    EXPECT_FALSE(objectfile::removeShader(original, 1, "Halorim", error));
    EXPECT_EQ(error, "surface \"Blue\" has no Halorim shader");
    EXPECT_FALSE(objectfile::setShader(original, 2, {"Halorim", kBlock, true}, error));
    EXPECT_FALSE(objectfile::setShader(original, 0, {"Halorim", Bytes(70000, 0), true}, error));
    EXPECT_NE(error.find("too large"), std::string::npos);
}

// --- Damaged files ------------------------------------------------------------------------------

struct Damage {
    const char *name;
    Bytes bytes;
    const char *message; // the whole line
};

Bytes withU32(Bytes b, size_t at, uint32_t v) {
    const Bytes f = be32(v);
    std::copy(f.begin(), f.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}
Bytes withU16(Bytes b, size_t at, uint16_t v) {
    const Bytes f = be16(v);
    std::copy(f.begin(), f.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

// A batch names the edit that failed, and nothing of it is applied.
TEST(ObjectFileSmall, RefusedBatchNamesTheEdit) {
    const Bytes original = smallObject();
    std::string error;
    size_t failed = 99;
    struct Case {
        const char *name;
        std::vector<objectfile::ShaderEdit> edits;
        size_t failed;
    };
    const std::vector<Case> cases = {
        {"a surface twice",
         {{0, {"Halorim", kBlock, true}}, {1, {"Halorim", kBlock, true}}, {0, {"Halorim", kBlock, false}}},
         2},
        {"no such surface", {{1, {"Halorim", kBlock, true}}, {5, {"Halorim", kBlock, true}}}, 1},
        {"remove of a missing block", {{0, {"Other", {}, true}, true}, {1, {"Halorim", {}, true}, true}}, 1},
        {"data too large", {{1, {"Halorim", Bytes(70000, 0), true}}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(objectfile::editShaders(original, c.edits, error, &failed));
        EXPECT_EQ(failed, c.failed);
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(objectfile::editShaders(Bytes(12, 0), {{0, {"Halorim", kBlock, true}}}, error, &failed));
    EXPECT_EQ(failed, 1u) << "the file itself is at fault";
}

TEST(ObjectFileDamaged, OneLineNamingTheOffset) {
    const Bytes good = smallObject();
    // Offsets in smallObject(): the first SURF at 0x1e (its data ends at 0x84), its COLR at
    // 0x2c, the texture BLOK at 0x40, the shader BLOK at 0x5c (its SHDR at 0x62, ENAB at 0x6c,
    // FUNC at 0x74), PNTS at 0x84, the second SURF at 0x92; the file is 0xb0 bytes.
    Bytes serverNoNul = good;
    serverNoNul[0x7a + 5] = 'x';
    const Damage cases[] = {
        {"too short", Bytes{'F', 'O', 'R', 'M'}, "offset 0x0: too short for an IFF FORM header (4 bytes)"},
        {"not a FORM", cat({text("RIFF"), good}), "offset 0x0: not an IFF FORM (it starts 'RIFF')"},
        {"other form type", form("LXOB", Bytes{}), "offset 0x8: a FORM of type 'LXOB', not an LWO2 or LWOB object"},
        {"FORM size odd", withU32(good, 4, 167), "offset 0x4: the FORM size 167 is odd"},
        {"FORM size too small", withU32(good, 4, 166),
         "offset 0x4: the FORM size 166 disagrees with the file's size 176 (it would be 168)"},
        {"FORM size too large", withU32(good, 4, 176),
         "offset 0x4: the FORM size 176 disagrees with the file's size 176 (it would be 168)"},
        {"trailing bytes", cat({good, Bytes{0, 0}}),
         "offset 0x4: the FORM size 168 disagrees with the file's size 178 (it would be 170)"},
        {"chunk past the end", withU32(good, 0x92 + 4, 0x1000),
         "offset 0x92: chunk 'SURF' of size 4096 runs past the end of the file at 0xb0"},
        {"chunk header past the end", withU32(cat({withU32(good, 4, 172), text("PNTS")}), 4, 172),
         "offset 0xb0: a chunk header runs past the end of the file at 0xb4"},
        {"SURF odd", withU32(good, 0x1e + 4, 93),
         "offset 0x1e: SURF chunk of odd size 93 (its strings and sub-chunks are padded to even)"},
        {"sub-chunk overruns SURF", withU16(good, 0x2c + 4, 200),
         "offset 0x2c: sub-chunk 'COLR' of size 200 overruns its SURF chunk (which ends at 0x84)"},
        {"sub-chunk overruns BLOK", withU16(good, 0x62 + 4, 100),
         "offset 0x62: sub-chunk 'SHDR' of size 100 overruns its BLOK (which ends at 0x84)"},
        {"BLOK odd", withU16(good, 0x5c + 4, 33),
         "offset 0x5c: BLOK of odd size 33 (its sub-chunks are padded to even)"},
        {"ENAB overruns header", withU16(good, 0x6c + 4, 9),
         "offset 0x6c: sub-chunk 'ENAB' of size 9 overruns its block header (which ends at 0x74)"},
        {"FUNC name without NUL", serverNoNul,
         "offset 0x7a: the shader's server name has no NUL within its FUNC sub-chunk (which ends at 0x83)"},
    };
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(objectfile::parse(c.bytes, error));
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(error.rfind("offset 0x", 0), 0u) << error;
        if (c.message) {
            EXPECT_EQ(error, c.message);
        }
        // A file the reader refuses, the writer refuses too.
        EXPECT_FALSE(objectfile::setShader(c.bytes, 0, {"Halorim", kBlock, true}, error));
        EXPECT_FALSE(objectfile::removeShader(c.bytes, 0, "Other", error));
    }
}

TEST(ObjectFileDamaged, MissingNulsAndShortFieldsAreNamed) {
    const Bytes surfaceName = form("LWO2", chunk("SURF", text("Name")));
    const Bytes sourceName = form("LWO2", chunk("SURF", text(std::string("Na\0\0src", 7) + "x")));
    const Bytes ordinal =
        form("LWO2", chunk("SURF", cat({text(std::string("S\0\0\0", 4)), sub("BLOK", sub("SHDR", text("\x80\x80")))})));
    const Bytes server =
        form("LWO2",
             chunk("SURF",
                   cat({text(std::string("S\0\0\0", 4)),
                        sub("BLOK", cat({sub("SHDR", text(std::string("\x80\0", 2))), sub("FUNC", text("Halo"))}))})));
    const Bytes emptyEnable = form(
        "LWO2",
        chunk("SURF", cat({text(std::string("S\0\0\0", 4)),
                           sub("BLOK", sub("SHDR", cat({text(std::string("\x80\0", 2)), sub("ENAB", Bytes{})})))})));
    const Bytes lwobServer = form("LWOB", chunk("SURF", cat({text(std::string("S\0", 2)), sub("SHDR", text("Halo"))})));
    const std::pair<const Bytes *, const char *> cases[] = {
        {&surfaceName, "offset 0x14: the surface name has no NUL within its SURF chunk (which ends at 0x18)"},
        {&sourceName, "offset 0x18: the source surface name has no NUL within its SURF chunk (which ends at 0x1c)"},
        {&ordinal, "offset 0x24: the block's ordinal has no NUL within its block header (which ends at 0x26)"},
        {&server, "offset 0x2c: the shader's server name has no NUL within its FUNC sub-chunk (which ends at 0x30)"},
        {&emptyEnable, "offset 0x26: ENAB of size 0 holds no u16"},
        {&lwobServer,
         "offset 0x1c: the shader's server name has no NUL within its SHDR sub-chunk (which ends at 0x20)"},
    };
    for (const auto &[bytes, message] : cases) {
        std::string error;
        EXPECT_FALSE(objectfile::parse(*bytes, error));
        EXPECT_EQ(error, message);
    }
}

// Cut short anywhere, or with any size byte changed, a real object is refused with one line or
// read without a fault; the reader never looks past the bytes it is given (the sanitizer builds
// see to that).
TEST(ObjectFileDamaged, TruncatedAndSizeDamagedRealObjects) {
    SKIP_WITHOUT_MODELS();
    for (const char *name : {"CellShader.lwo", "SuperCellShader.lwo", "fastFresnel.lwo", "realFresnel.lwo"}) {
        SCOPED_TRACE(name);
        const Bytes original = readFile(kModels / "LWO2/shader_test" / name);
        for (size_t length = 0; length < original.size(); ++length) {
            // An exact copy of the bytes, so a read past them is outside the allocation.
            const Bytes cut(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length));
            std::string error;
            EXPECT_FALSE(objectfile::parse(cut, error)) << "length " << length;
            EXPECT_EQ(error.rfind("offset 0x", 0), 0u) << error;
            // With the FORM size mended to fit, the fault is found further in.
            if (length >= 12) {
                const Bytes mended = withU32(cut, 4, uint32_t(length - 8));
                // Cut where a chunk before the SURF ends, it is a whole object without surfaces.
                if (const auto file = objectfile::parse(mended, error)) {
                    EXPECT_TRUE(file->surfaces.empty()) << "length " << length;
                }
            }
        }
        // Each byte of the SURF chunk's sizes and of its sub-chunks' sizes, changed.
        for (size_t at = 0x224; at < 0x228; ++at)
            for (int bit = 0; bit < 8; ++bit) {
                Bytes damaged = original;
                damaged[at] ^= uint8_t(1 << bit);
                std::string error;
                EXPECT_FALSE(objectfile::parse(damaged, error)) << "SURF size byte " << at << " bit " << bit;
            }
        for (size_t at : {0x252 + 4, 0x258 + 4, 0x268 + 4})
            for (int bit = 0; bit < 16; ++bit) {
                Bytes damaged = original;
                damaged[at + size_t(bit / 8)] ^= uint8_t(1 << (bit % 8));
                // A header of 2 bytes holds only the ordinal, and the ENAB after it stands in the
                // BLOK: a well-formed block, rightly read.
                if (at == 0x258 + 4 && damaged[at] == 0 && damaged[at + 1] == 2)
                    continue;
                std::string error;
                EXPECT_FALSE(objectfile::parse(damaged, error)) << "sub-chunk size at " << at << " bit " << bit;
            }
    }
}

} // namespace
