// halorim sweep as a user runs it: the contact sheet's layout of tiles, that each tile renders
// its own value, and a single clear line for every kind of bad sweep.
#include <algorithm>
#include <cstdlib>
#include <array>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "tests/tool/picture_files.h"
#include "tests/tool/run_tool.h"

namespace {

using tooltest::decodePng;
using tooltest::runTool;
using tooltest::temp;

constexpr int kTileW = 64, kTileH = 40;
const std::string kSmall = " --tile-width 64 --tile-height 40 --spp 1 --threads 2";

tooltest::DecodedImage sweep(const std::string &name, const std::string &args) {
    const std::string png = temp("sweep_" + name + ".png");
    std::remove(png.c_str());
    const tooltest::ToolRun r = runTool("sweep " + args + kSmall + " --out " + png);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.output;
    return decodePng(png);
}

TEST(SweepSheet, TilesLaidOutInRowsAndColumns) {
    struct Case {
        const char *name;
        std::string args;
        int columns, rows;
    };
    const Case cases[] = {
        {"one", "width=0.3..0.3:1", 1, 1},
        {"row", "width=0.1..0.4:3", 3, 1},
        {"six_in_a_row", "width=0.1..0.6:6", 6, 1},
        {"wraps_evenly", "width=0.1..0.8:8", 4, 2},
        {"columns", "width=0.1..0.6:6 --columns 2", 2, 3},
        {"grid", "width=0.1..0.4:2 falloff=0..0.4:3", 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = sweep(c.name, c.args);
        ASSERT_TRUE(image.ok);
        // Each tile plus at most a caption's height and a margin.
        EXPECT_GE(image.width, static_cast<uint32_t>(c.columns * kTileW));
        EXPECT_LT(image.width, static_cast<uint32_t>(c.columns * (kTileW + 16) + 16));
        EXPECT_GE(image.height, static_cast<uint32_t>(c.rows * kTileH));
        EXPECT_LT(image.height, static_cast<uint32_t>(c.rows * (kTileH + 40) + 16));
    }
}

// The tiles of a one-row sheet, found as runs of rendered pixels on the sheet's plain ground
// half way down the first tile: each tile's pixels, row by row.
std::vector<std::vector<uint8_t>> tiles(const tooltest::DecodedImage &sheet) {
    auto pixel = [&](uint32_t x, uint32_t y) {
        const size_t i = (static_cast<size_t>(y) * sheet.width + x) * 3;
        return std::array<uint8_t, 3>{sheet.rgb[i], sheet.rgb[i + 1], sheet.rgb[i + 2]};
    };
    const auto ground = pixel(0, 0);
    uint32_t top = 0;
    while (top < sheet.height && pixel(sheet.width / 4, top) == ground)
        ++top;
    std::vector<std::vector<uint8_t>> out;
    const uint32_t probe = top + kTileH / 2;
    for (uint32_t x = 0; probe < sheet.height && x < sheet.width;) {
        if (pixel(x, probe) == ground) {
            ++x;
            continue;
        }
        const uint32_t left = x;
        while (x < sheet.width && pixel(x, probe) != ground)
            ++x;
        EXPECT_EQ(x - left, static_cast<uint32_t>(kTileW));
        std::vector<uint8_t> tile;
        for (uint32_t y = top; y < top + kTileH && y < sheet.height; ++y)
            for (uint32_t i = left; i < x; ++i)
                for (uint8_t c : pixel(i, y))
                    tile.push_back(c);
        out.push_back(std::move(tile));
    }
    return out;
}

TEST(SweepSheet, EachTileRendersItsOwnValue) {
    // Reversing the sweep reverses the tiles, and the two values look different.
    const auto up = tiles(sweep("up", "width=0.1..0.5:2 --set dissolve=0"));
    const auto down = tiles(sweep("down", "width=0.5..0.1:2 --set dissolve=0"));
    ASSERT_EQ(up.size(), 2u);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_NE(up[0], up[1]);
    EXPECT_EQ(up[0], down[1]);
    EXPECT_EQ(up[1], down[0]);
    // By panel label (in the panel's percent) or by field name (block value), the same setting.
    const auto byLabel = tiles(sweep("label", "Width=10..50:2 --set dissolve=0"));
    EXPECT_EQ(byLabel, up);
}

// The steps are in the units the name takes: whole numbers where the panel takes whole numbers,
// else short enough for a caption; a sweep whose whole steps would repeat is refused.
TEST(SweepSheet, StepsInTheUnitsOfTheName) {
    struct Case {
        std::string args, steps;
    };
    const Case cases[] = {
        {"Width=10..60:4", "Width 10, 27, 43, 60"},
        {"'Line Level=0..100:3'", "Line Level 0, 50, 100"},
        {"edgeColor.g=0..255:4", "edgeColor.g 0, 85, 170, 255"},
        {"width=0.1..0.6:4", "width 0.1, 0.2667, 0.4333, 0.6"},
        {"width=0.1..0.1001:3", "width 0.1, 0.10005, 0.1001"},
        {"'Line Size=0.1..0.2:3'", "Line Size 0.1, 0.15, 0.2"},
        {"Start=0..10:2 Width=5..6:2", "Start 0, 10; Width 5, 6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const tooltest::ToolRun r = runTool("sweep " + c.args + kSmall + " --out " + temp("sweep_units.png"));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("): " + c.steps + "\n"), std::string::npos) << r.output;
    }
}

// The channel pictures of docs/settings.md (scripts/settings-gallery.sh's settings) show a clear
// difference between the channel off and on: a fair share of the tile's pixels change visibly.
TEST(SweepSheet, TheGallerysChannelSweepsShowADifference) {
    const std::string plain = "lineRoughness=0,fallRoughness=0,Color=0,Luminosity=0,";
    struct Case {
        const char *name;
        std::string args;
        double share; // of the pixels, at least
    };
    // For scale: a white edge over the whole surface brightens highlights that are nearly white
    // already (0.1 % of the pixels change), and a white edge in the showcase's narrow band makes a
    // rim darker against a dark background (6 %).
    const Case cases[] = {
        {"specularity",
         "Specularity=0..1:2 --set " + plain + "edgeColor.r=0,edgeColor.g=0,edgeColor.b=0,width=1,falloff=0", 0.005},
        {"transparency",
         "Transparency=0..1:2 --set " + plain + "edgeColor.r=255,edgeColor.g=255,edgeColor.b=255,width=0.5,falloff=0.3",
         0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = tiles(sweep(c.name, c.args));
        ASSERT_EQ(t.size(), 2u);
        ASSERT_EQ(t[0].size(), t[1].size());
        size_t changed = 0;
        for (size_t i = 0; i + 2 < t[0].size(); i += 3) {
            int most = 0;
            for (size_t k = 0; k < 3; ++k)
                most = std::max(most, std::abs(int{t[0][i + k]} - int{t[1][i + k]}));
            changed += most > 24;
        }
        EXPECT_GT(static_cast<double>(changed), c.share * static_cast<double>(t[0].size() / 3))
            << changed << " pixels change visibly";
    }
}

size_t lineCount(const std::string &s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// A mistake in the sweep or its --set is a usage error (status 2); a file that fails, status 1.
TEST(SweepErrors, BadSweepsGiveOneLine) {
    struct Case {
        std::string args, says;
        int status;
    };
    const std::string out = " --out " + temp("sweep_error.png");
    const Case cases[] = {
        {"width=0..1", "is not NAME=FROM..TO:N", 2},
        {"width=0-1:3", "is not NAME=FROM..TO:N", 2},
        {"width=a..1:3", "is not NAME=FROM..TO:N", 2},
        {"width=0..1:0", "N must be a whole number from 1 to 64", 2},
        {"width=0..1:2.5", "N must be a whole number from 1 to 64", 2},
        {"width=0..1:65", "N must be a whole number from 1 to 64", 2},
        {"width=nan..1:2", "\"width=nan..1:2\": FROM and TO must be finite numbers", 2},
        {"width=0..inf:2", "\"width=0..inf:2\": FROM and TO must be finite numbers", 2},
        {"nosuch=0..1:3", "no setting called \"nosuch\"", 2},
        {"width=0..1:64 falloff=0..1:64", "more than 256", 2},
        {"width=0..1:2 --set nosuch=1", "no setting called \"nosuch\"", 2},
        {"Width=0..200:2", "sweep Width=200: 200 is out of range", 2},
        {"Width=10..12:5", "5 steps from 10 to 12 repeat a value (Width takes whole numbers)", 2},
        {"width=0..1:1 --mesh /nonexistent/mesh.obj", "/nonexistent/mesh.obj", 1},
        {"width=0..1:1 --out /nonexistent-dir/sheet.png" + kSmall, "/nonexistent-dir/sheet.png", 1},
    };
    for (const Case &c : cases) {
        const std::string args = "sweep " + c.args + (c.args.find("--out") == std::string::npos ? out : "");
        const tooltest::ToolRun r = runTool(args);
        EXPECT_EQ(r.status, c.status) << args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << args << "\n" << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << args << "\n" << r.output;
    }
}

TEST(SweepErrors, UsageErrorsGiveOneLineAndStatusTwo) {
    for (const std::string args : {"sweep", "sweep width=0..1:2 falloff=0..1:2 dissolve=0..1:2",
                                   "sweep width=0..1:2 --spp 0", "sweep width=0..1:2 --bogus"}) {
        const tooltest::ToolRun r = runTool(args + " --out " + temp("sweep_usage.png"));
        EXPECT_EQ(r.status, 2) << args << "\n" << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << args << "\n" << r.output;
    }
}

} // namespace
