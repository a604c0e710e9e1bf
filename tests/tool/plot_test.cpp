// halorim plot as a user runs it. The strengths in its CSV are checked against the band,
// fall-off and dissolve formulas worked out here, apart from the module; the roughness spread
// against what the noise must and must not do; the chart by decoding the PNG it writes.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/tool/picture_files.h"
#include "tests/tool/run_tool.h"

namespace {

using tooltest::readStrengthCsv;
using tooltest::runTool;
using tooltest::StrengthRow;
using tooltest::temp;

// A binary settings block carries singles: the module sees the nearest single of each value.
double single(double v) { return static_cast<float>(v); }

struct Band {
    double start, width, falloff, dissolve;
    double inner() const { return start + width; }
    double outer() const { return inner() + falloff; }
};

// The weight with roughness off: 1 - dissolve in the band (both limits inclusive), fading
// linearly to 0 over the fall-off zone past it, 0 elsewhere.
double plainStrength(const Band &b, double k) {
    const double f = 1.0 - b.dissolve;
    if (b.start <= k && k <= b.inner())
        return f;
    if (b.falloff > 0 && b.inner() < k && k <= b.outer())
        return f * (1.0 - (k - b.inner()) / b.falloff);
    return 0.0;
}

std::vector<StrengthRow> plotCsv(const std::string &name, const std::string &args) {
    const std::string csv = temp("plot_" + name + ".csv");
    std::remove(csv.c_str());
    const tooltest::ToolRun r = runTool("plot --csv " + csv + " " + args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.output;
    return readStrengthCsv(csv);
}

const StrengthRow *rowAt(const std::vector<StrengthRow> &rows, double cosine, int curve = 0) {
    for (const StrengthRow &r : rows)
        if (r.curve == curve && r.cosine == cosine)
            return &r;
    return nullptr;
}

struct PlainCase {
    const char *name;
    std::string set; // empty: the module's defaults
    Band band;
};

TEST(PlotCsv, PlainStrengthFollowsTheBandFallOffAndDissolve) {
    const PlainCase cases[] = {
        {"defaults", "", {0, single(0.35), 0, 0}},
        {"band_only", "start=0.25,width=0.25", {0.25, 0.25, 0, 0}},
        {"fall_off_halves_at_its_middle", "width=0.25,falloff=0.5", {0, 0.25, 0.5, 0}},
        {"dissolve_weakens_both", "start=0.125,width=0.25,falloff=0.25,dissolve=0.5", {0.125, 0.25, 0.25, 0.5}},
        {"dissolve_one_is_nothing", "width=0.5,falloff=0.25,dissolve=1", {0, 0.5, 0.25, 1}},
        {"zero_width_is_one_cosine", "start=0.5,width=0", {0.5, 0, 0, 0}},
        {"band_past_one", "start=0.75,width=0.5,falloff=0.5", {0.75, 0.5, 0.5, 0}},
    };
    for (const PlainCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = plotCsv(c.name, "--steps 64" + (c.set.empty() ? std::string() : " --set " + c.set));
        ASSERT_GE(rows.size(), 65u);
        for (const StrengthRow &r : rows) {
            EXPECT_NEAR(r.plain, plainStrength(c.band, r.cosine), 1e-12) << "cosine " << r.cosine;
            // No roughness: no spread.
            EXPECT_EQ(r.min, r.plain);
            EXPECT_EQ(r.max, r.plain);
        }
        // The limits themselves are sampled: the band holds both, the fall-off its outer one.
        const double f = 1.0 - c.band.dissolve;
        const StrengthRow *start = rowAt(rows, c.band.start);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->plain, f);
        if (c.band.start > 0) {
            const StrengthRow *below = rowAt(rows, std::nextafter(c.band.start, -1.0));
            ASSERT_NE(below, nullptr);
            EXPECT_EQ(below->plain, 0.0);
        }
        if (c.band.inner() <= 1.0) {
            const StrengthRow *inner = rowAt(rows, c.band.inner());
            ASSERT_NE(inner, nullptr);
            EXPECT_EQ(inner->plain, f);
            const StrengthRow *past = rowAt(rows, std::nextafter(c.band.inner(), 2.0));
            ASSERT_NE(past, nullptr);
            if (c.band.falloff == 0)
                EXPECT_EQ(past->plain, 0.0);
            else
                EXPECT_NEAR(past->plain, f, 1e-12); // the fade starts just under 1
        }
        if (c.band.falloff > 0 && c.band.outer() <= 1.0) {
            const StrengthRow *outer = rowAt(rows, c.band.outer());
            ASSERT_NE(outer, nullptr);
            EXPECT_EQ(outer->plain, 0.0);
        }
    }
}

// Roughness on in both zones with fine noise; the sizes keep many features in the sampled region.
const std::string kRough = "lineRoughness=1,fallRoughness=1,lineSize.x=0.25,lineSize.y=0.25,lineSize.z=0.25,"
                           "fallSize.x=0.3,fallSize.y=0.3,fallSize.z=0.3,start=0.125,width=0.25,falloff=0.5";

TEST(PlotCsv, RoughnessSpreadStaysInRangeAndInOrder) {
    const Band band{0.125, 0.25, 0.5, 0.25};
    const auto rows =
        plotCsv("rough", "--steps 80 --set " + kRough + ",dissolve=0.25,lineContrast=0.9,fallContrast=0.7");
    ASSERT_GE(rows.size(), 81u);
    double widestInBand = 0, widestInFalloff = 0;
    for (const StrengthRow &r : rows) {
        SCOPED_TRACE("cosine " + std::to_string(r.cosine));
        EXPECT_GE(r.min, 0.0);
        EXPECT_LE(r.min, r.p10);
        EXPECT_LE(r.p10, r.median);
        EXPECT_LE(r.median, r.p90);
        EXPECT_LE(r.p90, r.max);
        EXPECT_LE(r.max, 1.0 - band.dissolve);
        // Beside the spread, the plain curve is the same settings with roughness off.
        EXPECT_NEAR(r.plain, plainStrength(band, r.cosine), 1e-12);
        if (band.start <= r.cosine && r.cosine <= band.inner())
            widestInBand = std::max(widestInBand, r.max - r.min);
        else if (band.inner() < r.cosine && r.cosine < band.outer())
            widestInFalloff = std::max(widestInFalloff, r.max - r.min);
        else
            EXPECT_EQ(r.max, 0.0);
    }
    // The positions differ: the noise really spreads the strength in both zones.
    EXPECT_GT(widestInBand, 0.3);
    EXPECT_GT(widestInFalloff, 0.2);
}

struct CollapseCase {
    const char *name;
    std::string flags;
    bool lineNoise; // band strength gain(0, n) = 0.5
    enum { Fade, HalfFade, Half } fall;
};

TEST(PlotCsv, ContrastZeroGivesEveryPositionTheSameStrength) {
    // gain with contrast 0 is 0.5 whatever the noise, so only the fade is left to vary.
    const CollapseCase cases[] = {
        {"both_gradiate", "lineRoughness=1,fallRoughness=1,gradiate=1", true, CollapseCase::HalfFade},
        {"fall_only_gradiate", "lineRoughness=0,fallRoughness=1,gradiate=1", false, CollapseCase::Half},
        {"both_no_gradiate", "lineRoughness=1,fallRoughness=1,gradiate=0", true, CollapseCase::Half},
        {"line_only", "lineRoughness=1,fallRoughness=0", true, CollapseCase::Fade},
    };
    const Band band{0.125, 0.25, 0.5, 0.25};
    for (const CollapseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows =
            plotCsv(std::string("collapse_") + c.name,
                    "--steps 64 --set " + kRough + ",dissolve=0.25,lineContrast=0,fallContrast=0," + c.flags);
        ASSERT_GE(rows.size(), 65u);
        const double f = 1.0 - band.dissolve;
        for (const StrengthRow &r : rows) {
            SCOPED_TRACE("cosine " + std::to_string(r.cosine));
            EXPECT_EQ(r.min, r.max);
            double expected = 0;
            if (band.start <= r.cosine && r.cosine <= band.inner()) {
                expected = c.lineNoise ? 0.5 * f : f;
            } else if (band.inner() < r.cosine && r.cosine <= band.outer()) {
                const double t = 1.0 - (r.cosine - band.inner()) / band.falloff;
                expected = c.fall == CollapseCase::Fade       ? f * t
                           : c.fall == CollapseCase::HalfFade ? 0.5 * f * t
                                                              : 0.5 * f;
            }
            EXPECT_NEAR(r.median, expected, 1e-12);
        }
    }
}

TEST(PlotCsv, LineContrastAndLevelShapeTheBand) {
    const Band band{0.125, 0.25, 0.5, 0.25};
    const double f = 1.0 - band.dissolve;
    // Level 0.5 at contrast 0.5 lifts every noise value to at least 0.5.
    auto lifted = plotCsv("level", "--steps 32 --set " + kRough + ",dissolve=0.25,lineContrast=0.5,lineLevel=0.5");
    // Contrast 1 is a hard step: each position gets all or nothing.
    auto hard = plotCsv("hard", "--steps 32 --set " + kRough + ",dissolve=0.25,lineContrast=1,lineLevel=0");
    ASSERT_FALSE(lifted.empty());
    ASSERT_FALSE(hard.empty());
    bool sawBoth = false;
    for (size_t i = 0; i < lifted.size(); ++i) {
        const double k = lifted[i].cosine;
        if (!(band.start <= k && k <= band.inner()))
            continue;
        EXPECT_GE(lifted[i].min, 0.5 * f) << k;
        for (double v : {hard[i].min, hard[i].p10, hard[i].median, hard[i].p90, hard[i].max})
            EXPECT_TRUE(v == 0.0 || v == f) << k << ": " << v;
        sawBoth = sawBoth || (hard[i].min == 0.0 && hard[i].max == f);
    }
    EXPECT_TRUE(sawBoth);
}

TEST(PlotCsv, AngleStepsEvenlyFromTheSilhouette) {
    const auto rows = plotCsv("angle", "--angle --steps 6 --set width=0.5");
    std::set<long> angles;
    for (const StrengthRow &r : rows) {
        EXPECT_NEAR(std::sin(r.angle * 3.14159265358979323846 / 180.0), r.cosine, 1e-12);
        angles.insert(std::lround(r.angle * 1000));
    }
    for (long a : {0L, 15000L, 30000L, 45000L, 60000L, 75000L, 90000L})
        EXPECT_EQ(angles.count(a), 1u) << "millidegrees " << a;
    // The limit cosine 0.5 is sampled exactly, at 30 degrees.
    ASSERT_NE(rowAt(rows, 0.5), nullptr);
    EXPECT_EQ(rowAt(rows, 0.5)->plain, 1.0);
}

TEST(PlotCsv, CompareGroupsEachChangeTheSameStart) {
    const auto rows =
        plotCsv("compare", "--steps 40 --set dissolve=0.5 --compare width=0.25 --compare \"width=0.5,falloff=0.25\"");
    const Band bands[] = {{0, 0.25, 0, 0.5}, {0, 0.5, 0.25, 0.5}};
    const std::string labels[] = {"width=0.25", "width=0.5,falloff=0.25"};
    size_t seen[2] = {0, 0};
    for (const StrengthRow &r : rows) {
        ASSERT_TRUE(r.curve == 0 || r.curve == 1) << r.curve;
        EXPECT_EQ(r.label, labels[r.curve]);
        EXPECT_NEAR(r.plain, plainStrength(bands[r.curve], r.cosine), 1e-12) << r.curve << " at " << r.cosine;
        ++seen[r.curve];
    }
    EXPECT_GE(seen[0], 41u);
    EXPECT_GE(seen[1], 41u);
}

struct ImageCase {
    const char *name;
    std::string args;
    uint32_t width, height;
};

TEST(PlotImage, DecodesAtTheAskedSizeAndShowsTheSettings) {
    const ImageCase cases[] = {
        {"default_size", "", 960, 560},
        {"asked_size", "--width 700 --height 420", 700, 420},
        {"angle_rough", "--angle --set " + kRough, 960, 560},
        {"compare", "--compare width=0.2 --compare width=0.4 --width 800 --height 500", 800, 500},
    };
    for (const ImageCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = temp(std::string("plot_") + c.name + ".png");
        std::remove(png.c_str());
        const tooltest::ToolRun r = runTool("plot --out " + png + " " + c.args);
        ASSERT_EQ(r.status, 0) << r.output;
        const auto image = tooltest::decodePng(png);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
    // A chart that ignored its settings would come out the same for both.
    const std::string narrow = temp("plot_narrow.png"), wide = temp("plot_wide.png");
    ASSERT_EQ(runTool("plot --set width=0.2 --out " + narrow).status, 0);
    ASSERT_EQ(runTool("plot --set width=0.6 --out " + wide).status, 0);
    EXPECT_NE(tooltest::decodePng(narrow).rgb, tooltest::decodePng(wide).rgb);
}

// The zone labels of a single curve stand above the plot, not over its curves: inside the frame no
// pixel is as dark as the labels' ink (the curves and the dashed limits are all lighter).
TEST(PlotImage, ZoneLabelsStayOutOfThePlot) {
    const std::string showcase = "--set start=0,width=0.3,falloff=0.3," + kRough;
    for (const std::string &args : {"--angle " + showcase, showcase, std::string("--angle --set width=0.6")}) {
        SCOPED_TRACE(args);
        const std::string png = temp("plot_labels.png");
        ASSERT_EQ(runTool("plot --width 860 --height 430 --out " + png + " " + args).status, 0);
        const auto image = tooltest::decodePng(png);
        ASSERT_TRUE(image.ok);
        auto at = [&](uint32_t x, uint32_t y) { return &image.rgb[(size_t{y} * image.width + x) * 3]; };
        auto ink = [&](uint32_t x, uint32_t y) { return at(x, y)[0] < 90 && at(x, y)[1] < 90 && at(x, y)[2] < 90; };
        // The frame: the y axis is the column with the most ink (the spreads drawn over it break
        // it up), from its first ink pixel; the x axis the row below with the most ink, and the
        // ticks under it (4 rows down, clear of the curves) end at the plot's right.
        uint32_t left = 0, most = 0;
        for (uint32_t x = 0; x < image.width / 2; ++x) {
            uint32_t n = 0;
            for (uint32_t y = 0; y < image.height; ++y)
                n += ink(x, y);
            if (n > most)
                most = n, left = x;
        }
        uint32_t top = 0;
        while (top < image.height && !ink(left, top))
            ++top;
        uint32_t bottom = 0;
        most = 0;
        for (uint32_t y = top + 100; y + 4 < image.height; ++y) {
            uint32_t n = 0;
            for (uint32_t x = left; x < image.width; ++x)
                n += ink(x, y);
            if (n > most)
                most = n, bottom = y;
        }
        ASSERT_GT(bottom, top + 200);
        uint32_t right = left;
        for (uint32_t x = left; x < image.width; ++x)
            if (ink(x, bottom + 4))
                right = x;
        ASSERT_GT(right, left + 300);
        int dark = 0;
        for (uint32_t y = top + 1; y < bottom; ++y)
            for (uint32_t x = left + 1; x < right; ++x)
                if (ink(x, y) && dark++ == 0)
                    ADD_FAILURE() << "first at " << x << ", " << y;
        EXPECT_EQ(dark, 0) << "label ink inside the plot (" << left << ", " << top << ") to (" << right << ", "
                           << bottom << ")";
        // And the labels are there, above it.
        int above = 0;
        for (uint32_t y = 36; y < top; ++y)
            for (uint32_t x = left + 1; x < right; ++x)
                above += ink(x, y);
        EXPECT_GT(above, 50);
    }
}

// The x axis caption is wider than the plot of a narrow chart (the studio draws one 640 wide):
// it must stay whole inside the image rather than start left of it. Its row is the bottom strip
// under the tick numbers; a cut caption has less ink there than the same caption in a wide chart.
TEST(PlotImage, AxisCaptionStaysWholeInANarrowChart) {
    auto captionInk = [](const std::string &args, int &edge) {
        const std::string png = temp("plot_caption.png");
        EXPECT_EQ(runTool("plot --out " + png + " " + args).status, 0);
        const auto image = tooltest::decodePng(png);
        EXPECT_TRUE(image.ok);
        int ink = 0;
        edge = 0;
        for (uint32_t y = image.height - 34; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint8_t *p = &image.rgb[(size_t{y} * image.width + x) * 3];
                if (p[0] < 200 && p[1] < 200 && p[2] < 200) {
                    ++ink;
                    edge += x < 2 || x + 2 >= image.width;
                }
            }
        return ink;
    };
    for (const std::string axis : {"", " --angle"}) {
        int edge = 0;
        const int whole = captionInk("--width 1200 --height 360" + axis, edge);
        ASSERT_GT(whole, 300) << axis;
        for (const std::string size : {"--width 640 --height 360", "--width 480 --height 360"}) {
            SCOPED_TRACE(size + axis);
            EXPECT_EQ(captionInk(size + axis, edge), whole);
            EXPECT_EQ(edge, 0) << "the caption runs into the image's edge";
        }
    }
}

size_t lineCount(const std::string &s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// --steps N gives the N + 1 even steps and the rows of the zone limits (each limit as a single,
// and the next double outside it); a step within 1e-6 of a limit row gives way to it, so no two
// rows are that close except a limit and its neighbour outside.
TEST(PlotCsv, StepsAndLimitRowsWithoutNearDuplicates) {
    struct Case {
        const char *name, *args;
    };
    const Case cases[] = {
        {"steps_defaults", "--steps 400"},
        {"steps_falloff", "--steps 400 --set falloff=0.3,width=0.3"},
        {"steps_start", "--steps 200 --set start=0.25,width=0.5,falloff=0.125"},
        {"steps_angle", "--steps 90 --angle --set width=0.5,falloff=0.25"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const auto rows = plotCsv(c.name, c.args);
        ASSERT_FALSE(rows.empty());
        const bool angle = std::string(c.args).find("--angle") != std::string::npos;
        const int steps = std::stoi(std::string(c.args).substr(8));
        for (size_t i = 1; i < rows.size(); ++i) {
            const double a = rows[i - 1].cosine, b = rows[i].cosine;
            ASSERT_LT(a, b);
            if (b - a < 1e-6) {
                // A limit, held as a single, beside the nearest double outside it.
                const bool below = static_cast<double>(static_cast<float>(b)) == b && std::nextafter(b, -1.0) == a;
                const bool above = static_cast<double>(static_cast<float>(a)) == a && std::nextafter(a, 2.0) == b;
                EXPECT_TRUE(below || above) << a << " and " << b << " are near-duplicates";
            }
        }
        // Every even step is a row, or stands for one within 1e-6.
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const double step = angle ? std::sin(t * std::numbers::pi / 2) : t;
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                    [&](const StrengthRow &r) { return std::fabs(r.cosine - step) < 1e-6; }))
                << "step " << step;
        }
        EXPECT_LE(rows.size(), static_cast<size_t>(steps) + 1 + 6);
    }
    const tooltest::ToolRun help = runTool("plot --help");
    EXPECT_NE(help.output.find("zone limits as the module holds them"), std::string::npos) << help.output;
}

TEST(PlotErrors, BadArgumentsGiveOneLineAndStatusOne) {
    struct Case {
        std::string args, says;
    };
    const Case cases[] = {
        {"plot --settings /nonexistent/x.blk", "/nonexistent/x.blk"},
        {"plot --out /nonexistent-dir/plot.png", "/nonexistent-dir/plot.png"},
        {"plot --csv /nonexistent-dir/plot.csv", "/nonexistent-dir/plot.csv"},
        {"plot --csv /dev/full", "cannot write /dev/full"},
        {"plot --out /dev/full", "cannot write /dev/full"},
    };
    for (const Case &c : cases) {
        const tooltest::ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << c.args << "\n" << r.output;
    }
    // A failed write leaves the target alone: a writer that removes it on failure would take
    // the device itself away when run as root.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(PlotErrors, UsageErrorsGiveOneLineAndStatusTwo) {
    struct Case {
        std::string args, says;
    };
    const Case cases[] = {
        {"plot --width 10", "--width"},
        {"plot --steps 1", "--steps"},
        // Whole-number options say which fault a value has: 1.5 is within the range but no whole number.
        {"plot --csv " + temp("e.csv") + " --steps 1.5", "--steps: 1.5 is not a whole number"},
        {"plot --csv " + temp("e.csv") + " --steps 0x10", "--steps: 0x10 is not a whole number"},
        {"plot --csv " + temp("e.csv") + " --steps wide", "--steps: wide is not a whole number"},
        {"plot --csv " + temp("e.csv") + " --steps 99999999999999999999",
         "--steps: 99999999999999999999 is out of range: 2 to 100000"},
        {"plot --bogus", "--bogus"},
#if HALORIM_WITH_RENDERER
        {"plot --csv " + temp("e.csv") + " --settings " + temp("e.blk") + " --showcase",
         "--settings excludes --showcase"},
#endif
        {"plot --csv", "--csv"},
        {"plot --csv " + temp("e.csv") + " --set nosuch=1", "--set nosuch=1: no setting called \"nosuch\""},
        {"plot --csv " + temp("e.csv") + " --set width=wide", "not a number"},
        {"plot --csv " + temp("e.csv") + " --set Width=200", "200 is out of range"},
        // --compare's mistakes name --compare, not the --set whose parser it shares.
        {"plot --csv " + temp("e.csv") + " --compare width", "--compare: \"width\" is not name=value"},
        {"plot --csv " + temp("e.csv") + " --compare nosuch=1", "--compare nosuch=1: no setting"},
    };
    for (const Case &c : cases) {
        const tooltest::ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << c.args << "\n" << r.output;
    }
}

} // namespace
