// Roughness through the loaded module, over many object-space positions: what contrast, level
// and size do to the band and fall-off strengths, and that the pattern is fixed to objectPos.
#include <algorithm>
#include <array>
#include <vector>

#include "tests/core/loaded_module.h"

namespace shadingtest {
namespace {

// Positions spread over several lattice cells, negative coordinates included.
std::vector<std::array<double, 3>> positions() {
    std::vector<std::array<double, 3>> p;
    for (int i = 0; i < 400; ++i)
        p.push_back({0.173 * i - 31.0, 0.0917 * i + 0.05, -0.231 * i + 17.3});
    return p;
}

class Roughness : public LoadedModule {
protected:
    // Black edge into a white colour: the red component reads 1 - weight.
    static double weightAt(const standin::Instance &surface, double cosine, const std::array<double, 3> &p) {
        ShadingSample s = makeSample(cosine, p[0], p[1], p[2]);
        surface.evaluate(s);
        return 1.0 - s.color[0];
    }
    static std::vector<double> bandWeights(const Overrides &set) {
        auto surface = LoadedModule::surface(Overrides{{"lineRoughness", 1}} + set);
        std::vector<double> w;
        for (const auto &p : positions())
            w.push_back(weightAt(*surface, 0.1, p));
        return w;
    }
};

TEST_F(Roughness, ContrastHalfFollowsTheNoiseAndStaysInRange) {
    const std::vector<double> w = bandWeights({});
    const auto [lo, hi] = std::minmax_element(w.begin(), w.end());
    EXPECT_GE(*lo, 0.0);
    EXPECT_LE(*hi, 1.0);
    EXPECT_GT(*hi - *lo, 0.2) << "the noise should vary over these positions";
}

TEST_F(Roughness, ContrastZeroIsHalfEverywhere) {
    for (double w : bandWeights({{"lineContrast", 0}}))
        ASSERT_DOUBLE_EQ(w, 0.5);
}

// The noise magnitude seldom reaches 0.5, so a level lifts it across the step.
TEST_F(Roughness, ContrastOneGivesHardEdgedPatches) {
    const std::vector<double> w = bandWeights({{"lineContrast", 1}, {"lineLevel", 0.3}});
    for (double v : w)
        ASSERT_TRUE(v == 0.0 || v == 1.0) << v;
    EXPECT_NE(std::count(w.begin(), w.end(), 0.0), 0);
    EXPECT_NE(std::count(w.begin(), w.end(), 1.0), 0);
}

TEST_F(Roughness, LevelHalfKeepsTheBandAtLeastHalfStrong) {
    const std::vector<double> w = bandWeights({{"lineLevel", 0.5}});
    const auto [lo, hi] = std::minmax_element(w.begin(), w.end());
    EXPECT_GE(*lo, 0.5);
    EXPECT_LE(*hi, 1.0);
    EXPECT_GT(*hi, *lo);
}

// Doubling one size component stretches the pattern along that axis only, for either group.
TEST_F(Roughness, DoublingASizeDoublesTheFeaturesAlongThatAxis) {
    struct Group {
        const char *prefix;
        Overrides set;
        double cosine;
    };
    const Group groups[] = {
        {"lineSize.", {{"lineRoughness", 1}}, 0.1},
        {"fallSize.", {{"start", 0}, {"width", 0.25}, {"falloff", 0.5}, {"fallRoughness", 1}, {"gradiate", 0}}, 0.5},
    };
    const char *const axes[] = {"x", "y", "z"};
    for (const Group &g : groups) {
        auto plain = surface(g.set);
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(std::string(g.prefix) + axes[a]);
            auto stretched = surface(g.set + Overrides{{std::string(g.prefix) + axes[a], 2}});
            int differ = 0;
            for (const auto &p : positions()) {
                std::array<double, 3> far = p;
                far[a] *= 2;
                ASSERT_EQ(weightAt(*stretched, g.cosine, far), weightAt(*plain, g.cosine, p));
                differ += weightAt(*stretched, g.cosine, p) != weightAt(*plain, g.cosine, p);
            }
            EXPECT_GT(differ, 100) << "a doubled size should change the pattern at the same points";
        }
    }
}

TEST_F(Roughness, PatternIsFixedToTheObjectPosition) {
    auto surface = this->surface({{"lineRoughness", 1}, {"lineSize.x", 0.3}});
    ShadingSample a = makeSample(0.1, 0.4, 0.2, 0.7);
    ShadingSample b = a;
    b.worldPos[0] = 40.0;
    b.spot[1] = 3.0;
    b.normal[0] = 1.0;
    b.normal[2] = 0.0;
    surface->evaluate(a);
    surface->evaluate(b);
    EXPECT_EQ(a.color[0], b.color[0]);
    ShadingSample moved = makeSample(0.1, 0.55, 0.2, 0.7);
    surface->evaluate(moved);
    EXPECT_NE(moved.color[0], a.color[0]);
}

// Fall-off roughness, gradiated, line roughness off: the weight fades toward the outer limit
// where it ends at 0, as it does without roughness.
TEST_F(Roughness, GradiatedFalloffEndsAtTheOuterLimitForEveryContrast) {
    for (double contrast : {0.1, 0.5, 0.9, 1.0}) {
        auto surface = this->surface(
            {{"start", 0}, {"width", 0.25}, {"falloff", 0.5}, {"fallRoughness", 1}, {"fallContrast", contrast}});
        for (const auto &p : positions())
            ASSERT_EQ(weightAt(*surface, 0.75, p), 0.0) << contrast;
    }
}

} // namespace
} // namespace shadingtest
