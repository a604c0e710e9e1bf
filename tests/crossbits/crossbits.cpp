// Prints the module's numbers at a fixed set of inputs, every double as its 64 bits in hex, so
// that the outputs of two builds (native and 32-bit Windows) can be compared byte for byte:
//   tables    every entry of the noise tables, filled at first use
//   noise     the noise functions, called directly
//   portable  the portable maths functions (portable_math.h) over their whole range
//   shaping   bias, gain and gammaCorrect, built on them
//   evaluate  shaded samples, through Halorim.p loaded as the host loads it
//   panel     the options panel's pixels, boxes and frames (band diagram included) through the
//             module on the stand-in panels; text is left out, its widths come from the font
//   libm      the platform's maths functions at the same kind of inputs; informational: they
//             tell which function is to blame when one of the sections above differs.
// Usage: crossbits [module file]   (default: as the stand-in host finds Halorim.p)
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "noise/lattice.h"
#include "noise/portable_math.h"
#include "noise/shaping.h"
#if __has_include("noise/fractal.h")
#include "noise/fractal.h"
#define CROSSBITS_HAVE_FRACTAL 1
#endif
#if __has_include("noise/scalar.h")
#include "noise/scalar.h"
#define CROSSBITS_HAVE_SCALAR 1
#endif
#if __has_include("noise/sparse.h")
#include "noise/sparse.h"
#define CROSSBITS_HAVE_SPARSE 1
#endif
#include "hostkit/block_numbers.h"
#include "hostkit/session.h"
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include "standin/panel_script.h"
#include "standin/panels.h"

namespace {

// Integer formatting only: printf's %a and %g differ between C runtimes, %016llx does not.
void put(double v) { std::printf(" %016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(v))); }
void endLine() { std::printf("\n"); }

// A fixed sequence of doubles from a 64-bit LCG, independent of any library generator.
class Points {
public:
    double next(double scale) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        const int64_t n = static_cast<int64_t>(state_ >> 11) - (int64_t{1} << 52); // exact in a double
        return std::ldexp(static_cast<double>(n), -52) * scale; // in [-scale, scale)
    }

private:
    uint64_t state_ = 220;
};

std::vector<std::array<double, 3>> noisePoints() {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::array<double, 3>> p = {{0, 0, 0},
                                            {1, 2, 3},
                                            {-1, -2, -3},
                                            {0.5, 0.5, 0.5},
                                            {255.75, 256.25, -0.125},
                                            {1e-300, -1e-300, 5e-324},
                                            {2147483648.5, -2147483649.25, 1e15},
                                            {1e300, -1e300, 3.5},
                                            {inf, -inf, nan},
                                            {-0.0, 0.0, -0.0}};
    Points r;
    for (double scale : {1.0, 4.0, 37.0, 1000.0, 1e6})
        for (int i = 0; i < 200; ++i)
            p.push_back({r.next(scale), r.next(scale), r.next(scale)});
    return p;
}

void tablesSection() {
    for (size_t i = 0; i < halorim::valueTable().size(); ++i) {
        const auto &g = halorim::gradientTable()[i];
        std::printf("tables %zu :", i);
        put(halorim::valueTable()[i]);
        put(g.x);
        put(g.y);
        put(g.z);
#ifdef CROSSBITS_HAVE_SPARSE
        const halorim::Impulse &p = halorim::impulseTable()[i];
        for (double v : {p.x, p.y, p.z, p.weight})
            put(v);
#endif
        endLine();
    }
#ifdef CROSSBITS_HAVE_SPARSE
    // The kernel at every one of its samples and between them.
    for (int i = 0; i <= 2 * (halorim::kKernelSamples + 2); ++i) {
        std::printf("tables kernel %d :", i);
        put(halorim::convolutionKernel(i * 0.005));
        endLine();
    }
#endif
}

void noiseSection() {
    for (const auto &p : noisePoints()) {
        std::printf("noise");
        for (double c : p)
            put(c);
        std::printf(" :");
        put(halorim::valueNoise(p[0], p[1], p[2]));
        put(halorim::gradientNoise(p[0], p[1], p[2]));
        put(halorim::compositeNoise(p[0], p[1], p[2]));
#ifdef CROSSBITS_HAVE_SPARSE
        put(halorim::sparseConvolutionNoise(p[0], p[1], p[2]));
#endif
#ifdef CROSSBITS_HAVE_FRACTAL
        // Each sum keeps the weights of its first call: always the same parameters here.
        put(halorim::fbm(p[0], p[1], p[2], 0.8, 2.0, 6));
        put(halorim::multifractal(p[0], p[1], p[2], 0.8, 2.0, 5, 0.7));
        put(halorim::heteroTerrain(p[0], p[1], p[2], 0.75, 1.9, 6, 0.5));
        put(halorim::hybridMultifractal(p[0], p[1], p[2], 0.25, 2.1, 6, 0.6));
        put(halorim::ridgedMultifractal(p[0], p[1], p[2], 0.9, 2.0, 6, 1.0, 2.0));
#endif
        endLine();
    }
}

void shapingSection() {
    Points r;
    for (int i = 0; i < 400; ++i) {
        const double a = 0.5 + r.next(0.5), x = 0.5 + r.next(0.5); // both in [0, 1)
        std::printf("shaping");
        put(a);
        put(x);
        std::printf(" :");
        put(halorim::bias(a, x));
        put(halorim::gain(a, x));
#ifdef CROSSBITS_HAVE_SCALAR
        put(halorim::gammaCorrect(0.2 + 4 * a, x));
#endif
        endLine();
    }
}

void portableSection() {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {0.0,    -0.0, 1.0,  -1.0, 0.5,    2.0,         5e-324, 1e-310,
                               1e308,  -3.0, inf,  -inf, nan,    709.78,      709.79, -745.13,
                               -745.2, 1e6,  -2e9, 1e22, 0x1p20, 3.0 * 0x1p19};
    auto line = [](double x, double y) {
        std::printf("portable");
        put(x);
        put(y);
        std::printf(" :");
        for (double v : {halorim::portableLog(x), halorim::portableExp(x), halorim::portableSin(x),
                         halorim::portableCos(x), halorim::portablePow(x, y)})
            put(v);
        endLine();
    };
    for (double x : specials)
        for (double y : specials)
            line(x, y);
    Points r;
    for (int e = -1074; e < 1024; e += 7) {
        const double m = 1.0 + r.next(0.5);
        line(std::ldexp(m, e), r.next(50.0));
    }
    for (double scale : {1.0, 10.0, 800.0, 1e5, 1e9})
        for (int i = 0; i < 300; ++i)
            line(r.next(scale), r.next(scale));
}

void libmSection() {
    Points r;
    for (int i = 0; i < 400; ++i) {
        const double unit = 0.5 + r.next(0.5), angle = r.next(8.0), big = r.next(1e6);
        std::printf("libm");
        put(unit);
        put(angle);
        put(big);
        std::printf(" :");
        for (double v : {std::cos(angle), std::sin(angle), std::cos(big), std::sin(big), std::log(unit),
                         std::log(std::fabs(big)), std::exp(angle), std::pow(unit, angle),
                         std::pow(std::fabs(big), -unit), std::sqrt(unit), std::fmod(big, 256.0)})
            put(v);
        endLine();
    }
}

// One settings block: the 28 numbers of the current layout.
struct Setup {
    const char *name;
    std::vector<double> numbers;
};

std::vector<Setup> setups() {
    // version, r, g, b, start, width, falloff, dissolve, lineRoughness, lineSize xyz, lineContrast,
    // lineLevel, fallRoughness, gradiate, fallSize xyz, fallContrast, fallLevel, 7 channel flags
    return {
        {"defaults", {220, 0, 0, 0, 0, 0.35, 0, 0, 0, 1, 1, 1, 0.5, 0, 0, 1, 1, 1, 1, 0.5, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"band",
         {220, 255, 128, 0, 0.1, 0.3, 0.25, 0.2, 0, 1, 1, 1, 0.5, 0, 0, 1, 1, 1, 1, 0.5, 0, 1, 1, 1, 1, 1, 1, 1}},
        {"line-rough",
         {220, 10, 200, 90, 0, 0.4, 0.2, 0, 1, 0.5, 1, 2, 0.7, 0.1, 0, 1, 1, 1, 1, 0.5, 0, 1, 1, 0, 1, 0, 1, 0}},
        {"fall-rough", {220, 30, 60,  250, 0.05, 0.25, 0.4, 0.1, 0, 1, 1, 1, 0.5, 0,
                        1,   0,  0.3, 3,   0.7,  0.3,  0.2, 1,   0, 1, 0, 1, 0,   1}},
        {"both-gradiate", {220, 255, 255, 255, 0, 0.5, 0.3, 0.05, 1, 0.25, 0.25, 0.25, 0.85, 0.5,
                           1,   1,   2,   2,   2, 0.2, 0.5, 1,    1, 1,    1,    1,    1,    1}},
        {"hard-steps", {220, 255, 255, 255, 0, 0.5, 0.3, 0.05, 1, 0.25, 0.25, 0.25, 1, 0.5,
                        1,   1,   2,   2,   2, 0,   0.5, 1,    1, 1,    1,    1,    1, 1}},
    };
}

int panelSection(hostkit::Session &session) {
    if (!session.interfaceServer()) {
        std::fprintf(stderr, "crossbits: no options panel server\n");
        return 1;
    }
    for (const Setup &setup : setups()) {
        standin::Panels panels;
        panels.attach(session.host());
        standin::Instance instance(session.table());
        standin::MemoryStream block = hostkit::encodeNumbers(setup.numbers, STREAM_BINARY);
        instance.load(block);
        std::string error;
        auto actions = standin::parseScript("cancel", error);
        if (!actions) {
            std::fprintf(stderr, "crossbits: %s\n", error.c_str());
            return 1;
        }
        panels.push(std::move(*actions));
        session.openPanel(instance);
        if (panels.panels().empty()) {
            std::fprintf(stderr, "crossbits: the options panel did not open\n");
            return 1;
        }
        for (const standin::DrawCall &c : panels.panels().front()->paintCalls(1)) {
            if (c.kind == standin::DrawKind::MeasureText || c.kind == standin::DrawKind::WriteText)
                continue;
            std::printf("panel %s %d :", setup.name, static_cast<int>(c.kind));
            for (int32_t a : c.args)
                std::printf(" %d", a);
            endLine();
        }
    }
    return 0;
}

int evaluateSection(const std::string &path) {
    std::string error;
    std::unique_ptr<hostkit::Session> session = hostkit::Session::open(path, error);
    if (!session) {
        std::fprintf(stderr, "crossbits: %s\n", error.c_str());
        return 1;
    }
    const double cosines[] = {-0.2, 0, 0.04, 0.1, 0.2, 0.3, 0.34, 0.36, 0.45, 0.55, 0.7, 1};
    for (const Setup &setup : setups()) {
        standin::Instance instance(session->table());
        standin::MemoryStream block = hostkit::encodeNumbers(setup.numbers, STREAM_BINARY);
        instance.load(block);
        Points r;
        for (int i = 0; i < 200; ++i) {
            const double x = r.next(3.0), y = r.next(3.0), z = r.next(3.0);
            for (double cosine : cosines) {
                ShadingSample s{};
                s.objectPos[0] = x;
                s.objectPos[1] = y;
                s.objectPos[2] = z;
                s.cosine = cosine;
                s.color[0] = 0.8, s.color[1] = 0.5, s.color[2] = 0.25;
                s.luminous = 0.1, s.diffuse = 0.9, s.specular = 0.3, s.mirror = 0.05, s.transparency = 0.2;
                s.roughness = 0.6;
                instance.evaluate(s);
                std::printf("evaluate %s", setup.name);
                for (double v : {x, y, z, cosine})
                    put(v);
                std::printf(" :");
                for (double v : {s.color[0], s.color[1], s.color[2], s.luminous, s.diffuse, s.specular, s.mirror,
                                 s.transparency, s.roughness})
                    put(v);
                endLine();
            }
        }
    }
    return panelSection(*session);
}

} // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
    // The same bytes as on other systems: no CR before each newline.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::string path = argc > 1 ? argv[1] : hostkit::defaultModulePath();
    tablesSection();
    noiseSection();
    portableSection();
    shapingSection();
    const int rc = evaluateSection(path);
    libmSection();
    return rc;
}
