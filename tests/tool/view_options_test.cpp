// The camera and look options render and sweep share, as a user gives them: numbers checked for
// NaN and infinity, colours in one form, the up axis from the file or its format, framing
// centred, vertex colours, the key light, small roughness sizes, and the turntable's WebP.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/picture_files.h"
#include "tests/tool/run_tool.h"

namespace {

using tooltest::runTool;
using tooltest::temp;
using tooltest::ToolRun;

using Rgb = std::array<int, 3>;

Rgb pixel(const tooltest::DecodedImage &im, uint32_t x, uint32_t y) {
    const size_t i = (static_cast<size_t>(y) * im.width + x) * 3;
    return {im.rgb[i], im.rgb[i + 1], im.rgb[i + 2]};
}

// Coverage (alpha) of a PNG written with --alpha, row by row.
struct Coverage {
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> alpha;
};

Coverage coverage(const std::string &path) {
    Coverage c;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return c;
    image.format = PNG_FORMAT_GA;
    std::vector<uint8_t> ga(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, ga.data(), 0, nullptr))
        return c;
    c.ok = true;
    c.width = image.width;
    c.height = image.height;
    for (size_t i = 1; i < ga.size(); i += 2)
        c.alpha.push_back(ga[i]);
    return c;
}

// The free rows and columns round the covered pixels: top, bottom, left, right.
std::array<int, 4> margins(const Coverage &c) {
    int top = static_cast<int>(c.height), bottom = -1, left = static_cast<int>(c.width), right = -1;
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
            if (c.alpha[y * c.width + x] > 0) {
                top = std::min(top, static_cast<int>(y)), bottom = std::max(bottom, static_cast<int>(y));
                left = std::min(left, static_cast<int>(x)), right = std::max(right, static_cast<int>(x));
            }
    return {top, static_cast<int>(c.height) - 1 - bottom, left, static_cast<int>(c.width) - 1 - right};
}

size_t lines(const std::string &s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

bool exists(const std::string &path) { return std::ifstream(path).good(); }

// A box of half extents (x, y, z) about (cx, cy, cz) as an OBJ file.
std::string boxObj(const std::string &name, double x, double y, double z, double cx = 0, double cy = 0, double cz = 0) {
    const std::string path = temp(name + ".obj");
    std::ofstream out(path);
    for (double sx : {-x, x})
        for (double sy : {-y, y})
            for (double sz : {-z, z})
                out << "v " << cx + sx << " " << cy + sy << " " << cz + sz << "\n";
    out << "f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";
    return path;
}

// The same box as an ASCII STL (a format whose files are z up).
std::string boxStl(const std::string &name, double x, double y, double z) {
    const std::string path = temp(name + ".stl");
    std::ofstream out(path);
    const double v[8][3] = {{-x, -y, -z}, {-x, -y, z}, {-x, y, -z}, {-x, y, z},
                            {x, -y, -z},  {x, -y, z},  {x, y, -z},  {x, y, z}};
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    out << "solid box\n";
    for (const auto &q : quads)
        for (const std::array<int, 3> tri :
             {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
            out << " facet normal 0 0 0\n  outer loop\n";
            for (int k = 0; k < 3; ++k)
                out << "   vertex " << v[tri[static_cast<size_t>(k)]][0] << " " << v[tri[static_cast<size_t>(k)]][1]
                    << " " << v[tri[static_cast<size_t>(k)]][2] << "\n";
            out << "  endloop\n endfacet\n";
        }
    out << "endsolid box\n";
    return path;
}

TEST(ViewOptions, NumbersThatAreNotFiniteOrOutOfRangeAreUsageErrors) {
    struct Case {
        const char *command, *option, *value;
    };
    const Case cases[] = {
        {"render", "--fov", "nan"},
        {"render", "--fov", "1e999"},
        {"render", "--zoom", "-nan"},
        {"render", "--zoom", "0"},
        {"render", "--tilt", "NaN"},
        {"render", "--turn", "inf"},
        {"render", "--turn", "-infinity"},
        {"render", "--import-seconds", "nan"},
        {"render", "--scale-sizes", "nan"},
        {"render --turntable 2 --animation "
         "x.webp",
         "--fps", "inf"},
        {"render", "--light", "nan,1,1"},
        {"render", "--light", "0,0,0"},
        {"render", "--light", "1,1"},
        {"render", "--light", "1e-200,0,0"}, // its squared length is 0: it was rendered unlit
        {"sweep Width=10..20:2", "--fov", "nan"},
        {"sweep Width=10..20:2", "--tilt", "inf"},
        {"sweep Width=10..20:2", "--zoom", "nan"},
    };
    const std::string out = temp("nan.png");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.option + " " + c.value);
        std::remove(out.c_str());
        const ToolRun r =
            runTool(std::string(c.command) + " --width 16 --height 16 " + c.option + " " + c.value + " --out " + out);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_EQ(lines(r.output), 1u) << r.output;
        EXPECT_NE(r.output.find(c.option), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out));
    }
}

TEST(ViewOptions, ColoursTakeOneFormEverywhere) {
    // The same colour written both ways is the same background, in render and in a sweep's tiles.
    for (const char *form : {"10,40,200", "'#0a28c8'", "'#0A28C8'"}) {
        SCOPED_TRACE(form);
        const std::string png = temp("colour.png"), sheet = temp("colour_sheet.png");
        ASSERT_EQ(
            runTool(std::string("render --width 32 --height 20 --spp 1 --background ") + form + " --out " + png).status,
            0);
        EXPECT_EQ(pixel(tooltest::decodePng(png), 0, 0), (Rgb{10, 40, 200}));
        const ToolRun s =
            runTool(std::string("sweep Width=10..20:2 --tile-width 32 --tile-height 20 --spp 1 --background ") + form +
                    " --out " + sheet);
        ASSERT_EQ(s.status, 0) << s.output;
        EXPECT_EQ(pixel(tooltest::decodePng(sheet), 6, 6), (Rgb{10, 40, 200})) << "a tile's corner";
    }
    // Anything else is one line and status 2: fractions (the old trap: 0.5 read as 0..255 gave black), a
    // colour out of range, a short hex, letters.
    for (const char *option : {"--background", "--color"})
        for (const char *bad : {"0.5,0.5,0.5", "0.8,0.2,0.2", "10,40", "10,40,300", "-1,0,0", "a,b,c", "1,2,3,4",
                                "'#12345'", "'#gg0000'", "0a28c8"}) {
            SCOPED_TRACE(std::string(option) + " " + bad);
            for (const std::string command :
                 {"render --width 8 --height 8", "sweep Width=10..20:2 --tile-width 16 --tile-height 16"}) {
                const ToolRun r = runTool(command + " " + option + " " + bad + " --out " + temp("bad.png"));
                EXPECT_EQ(r.status, 2) << r.output;
                EXPECT_EQ(lines(r.output), 1u) << r.output;
                EXPECT_NE(r.output.find("R,G,B of whole numbers 0..255"), std::string::npos) << r.output;
                EXPECT_NE(r.output.find("#rrggbb"), std::string::npos) << r.output;
            }
        }
}

// Whatever limits the fit, the free space is the same on opposite sides (to a pixel): models that
// are wide, tall, off the origin, seen from high above, or turning.
TEST(ViewOptions, FramingCentresTheObjects) {
    struct Case {
        const char *name;
        std::string args;
    };
    const Case cases[] = {
        {"default_scene", "--width 160 --height 100"},
        {"tall", "--mesh " + boxObj("tall", 0.3, 2, 0.3, 5, 7, -3) + " --width 120 --height 80"},
        {"deep", "--mesh " + boxObj("deep", 0.5, 0.5, 3) + " --width 120 --height 80 --tilt 30"},
        {"wide_from_above", "--mesh " + boxObj("wide", 3, 0.2, 1) + " --width 80 --height 120 --tilt 70"},
        {"turned_narrow_lens", "--mesh " + boxObj("cube", 1, 1, 1) + " --width 100 --height 100 --turn 30 --fov 10"},
        {"wide_lens", "--mesh " + boxObj("cube2", 1, 1, 1) + " --width 100 --height 60 --turn 20 --tilt 35 --fov 100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = temp(std::string("centre_") + c.name + ".png");
        const ToolRun r = runTool("render " + c.args + " --spp 4 --alpha --out " + png);
        ASSERT_EQ(r.status, 0) << r.output;
        const Coverage cov = coverage(png);
        ASSERT_TRUE(cov.ok);
        const auto [top, bottom, left, right] = margins(cov);
        EXPECT_LE(std::abs(top - bottom), 1) << top << " above, " << bottom << " below";
        EXPECT_LE(std::abs(left - right), 1) << left << " left, " << right << " right";
        // Fitted: one pair of sides is near the frame's margin.
        EXPECT_LE(std::min(top + bottom, left + right), static_cast<int>(0.16 * std::max(cov.width, cov.height)) + 2);
    }
}

// An orbit keeps one camera distance: a cross of a tall post and a long low bar through its middle
// (its height on screen is the post's, which stays at the centre) shows the same height at every
// turn and stays whole in the frame, where a fit to the frame grows it as the bar turns end-on.
TEST(ViewOptions, OrbitKeepsTheModelsSizeOverTurns) {
    const std::string bar = temp("cross.obj");
    {
        std::ofstream out(bar);
        for (const auto &[x, y, z] : {std::array<double, 3>{0.1, 1, 0.1}, std::array<double, 3>{2.5, 0.1, 0.1}})
            for (double sx : {-x, x})
                for (double sy : {-y, y})
                    for (double sz : {-z, z})
                        out << "v " << 4 + sx << " " << 1 + sy << " " << -2 + sz << "\n";
        for (int base : {0, 8})
            for (const std::array<int, 4> &f : {std::array<int, 4>{1, 2, 4, 3}, {5, 7, 8, 6}, {1, 5, 6, 2},
                                                {3, 4, 8, 7}, {1, 3, 7, 5}, {2, 6, 8, 4}})
                out << "f " << base + f[0] << " " << base + f[1] << " " << base + f[2] << " " << base + f[3] << "\n";
    }
    const auto heights = [&](const std::string &extra) {
        std::vector<int> h;
        for (int turn : {0, 45, 90, 160}) {
            SCOPED_TRACE(extra + " --turn " + std::to_string(turn));
            const std::string png = temp("orbit_" + std::to_string(turn) + ".png");
            const ToolRun r = runTool("render --mesh " + bar + " --width 160 --height 100 --tilt 0 --turn " +
                                      std::to_string(turn) + extra + " --spp 1 --alpha --out " + png);
            EXPECT_EQ(r.status, 0) << r.output;
            const Coverage cov = coverage(png);
            EXPECT_TRUE(cov.ok);
            if (!cov.ok)
                return h;
            const auto [top, bottom, left, right] = margins(cov);
            if (!extra.empty()) {
                EXPECT_GT(std::min({top, bottom, left, right}), 0) << "the orbit left the frame";
            }
            h.push_back(static_cast<int>(cov.height) - top - bottom);
        }
        return h;
    };
    const std::vector<int> orbit = heights(" --orbit"), fit = heights("");
    ASSERT_EQ(orbit.size(), 4u);
    ASSERT_EQ(fit.size(), 4u);
    const auto [orbitLo, orbitHi] = std::minmax_element(orbit.begin(), orbit.end());
    const auto [fitLo, fitHi] = std::minmax_element(fit.begin(), fit.end());
    EXPECT_LE(*orbitHi - *orbitLo, 3) << "orbit heights " << orbit[0] << " " << orbit[1] << " " << orbit[2] << " "
                                      << orbit[3];
    EXPECT_GT(*fitHi - *fitLo, 10) << "the fit should differ, or this bar shows nothing";
}

TEST(ViewOptions, UpAxisFromTheFormatAndTheOptionsWin) {
    // A tall box along z in an STL file: STL is z up, so it stands; --up y lays it down.
    const std::string stl = boxStl("tall_z", 0.3, 0.3, 2);
    auto shape = [&](const std::string &name, const std::string &args, std::string *output = nullptr) {
        const std::string png = temp("up_" + name + ".png");
        const ToolRun r = runTool("render --mesh " + stl + " --width 80 --height 80 --spp 1 --alpha --tilt 0 " + args +
                                  " --out " + png);
        EXPECT_EQ(r.status, 0) << r.output;
        if (output)
            *output = r.output;
        const auto [top, bottom, left, right] = margins(coverage(png));
        return std::pair<int, int>{80 - left - right, 80 - top - bottom}; // width and height covered
    };
    std::string out;
    const auto standing = shape("default", "", &out);
    EXPECT_NE(out.find("view: z up, seen from -y (the stl convention)"), std::string::npos) << out;
    EXPECT_GT(standing.second, 3 * standing.first) << "stands: taller than wide";
    // Laid down with y up its length points at the camera; turned a quarter it lies across.
    const auto lying = shape("y", "--up y --turn 90");
    EXPECT_GT(lying.first, 3 * lying.second) << "--up y lays it down: " << lying.first << " x " << lying.second;
    const auto explicitZ = shape("z", "--up z");
    EXPECT_EQ(explicitZ, standing);
    const auto turned = shape("turned", "--turn 90");
    EXPECT_EQ(turned.second, standing.second) << "--turn keeps it standing";
}

// Base64 of bytes, for a glTF buffer written inline.
std::string base64(const std::vector<uint8_t> &in) {
    static const char *const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        const uint32_t v = uint32_t{in[i]} << 16 | (i + 1 < in.size() ? uint32_t{in[i + 1]} << 8 : 0) |
                           (i + 2 < in.size() ? in[i + 2] : 0);
        out += k[v >> 18 & 63];
        out += k[v >> 12 & 63];
        out += i + 1 < in.size() ? k[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? k[v & 63] : '=';
    }
    return out;
}

// glTF's front faces +z: of a red square at z = +1 and a blue one at z = -1 (larger, so both
// would show), the default view sees the red one in front.
TEST(ViewOptions, GltfIsSeenFromItsFront) {
    std::vector<uint8_t> buffer;
    auto put = [&](const auto &v) {
        const auto *b = reinterpret_cast<const uint8_t *>(&v);
        buffer.insert(buffer.end(), b, b + sizeof v);
    };
    for (const float z : {1.0f, -1.0f}) {
        const float h = z > 0 ? 1.0f : 2.0f;
        for (const auto &[x, y] : {std::pair{-h, -h}, std::pair{h, -h}, std::pair{h, h}, std::pair{-h, h}}) {
            put(x), put(y), put(z);
        }
    }
    for (const int i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
        put(static_cast<uint16_t>(i));
    const std::string path = temp("front.gltf");
    std::ofstream(path) << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":2,"material":0},{"attributes":{"POSITION":1},"indices":3,"material":1}]}],
"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.9,0.05,0.05,1]}},{"pbrMetallicRoughness":{"baseColorFactor":[0.05,0.05,0.9,1]}}],
"buffers":[{"byteLength":)"
                        << buffer.size() << R"(,"uri":"data:application/octet-stream;base64,)" << base64(buffer)
                        << R"("}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},{"buffer":0,"byteOffset":96,"byteLength":24}],
"accessors":[{"bufferView":0,"byteOffset":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,1],"max":[1,1,1]},
{"bufferView":0,"byteOffset":48,"componentType":5126,"count":4,"type":"VEC3","min":[-2,-2,-1],"max":[2,2,-1]},
{"bufferView":1,"byteOffset":0,"componentType":5123,"count":6,"type":"SCALAR"},
{"bufferView":1,"byteOffset":12,"componentType":5123,"count":6,"type":"SCALAR"}]})";
    struct Case {
        const char *name, *args;
        bool red;
    };
    for (const Case &c :
         {Case{"default", "", true}, Case{"turned", "--turn 180", false}, Case{"up_y", "--up y", false}}) {
        SCOPED_TRACE(c.name);
        const std::string png = temp(std::string("gltf_") + c.name + ".png");
        const ToolRun r =
            runTool("render --mesh " + path + " --width 60 --height 60 --spp 1 --tilt 0 --set Color=0,Luminosity=0 " +
                    c.args + " --out " + png);
        ASSERT_EQ(r.status, 0) << r.output;
        if (std::string(c.name) == "default") {
            EXPECT_NE(r.output.find("view: y up, seen from +z (glTF's fixed axes)"), std::string::npos) << r.output;
        }
        const Rgb centre = pixel(tooltest::decodePng(png), 30, 30);
        if (c.red)
            EXPECT_GT(centre[0], 2 * centre[2]) << centre[0] << "," << centre[1] << "," << centre[2];
        else
            EXPECT_GT(centre[2], 2 * centre[0]) << centre[0] << "," << centre[1] << "," << centre[2];
    }
}

TEST(ViewOptions, VertexColoursShowUnlessAColourIsGiven) {
    const std::string path = temp("vcolour.obj");
    std::ofstream(path)
        << "v -1 -1 0 0.9 0.1 0.1\nv 1 -1 0 0.9 0.1 0.1\nv 1 1 0 0.1 0.9 0.1\nv -1 1 0 0.1 0.9 0.1\nf 1 2 3 4\n";
    const std::string png = temp("vcolour.png"), given = temp("vcolour_given.png");
    const std::string common =
        " --mesh " + path + " --width 60 --height 60 --spp 1 --tilt 0 --set Color=0,Luminosity=0 ";
    const ToolRun r = runTool("render" + common + "--out " + png);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("with vertex colours"), std::string::npos) << r.output;
    const tooltest::DecodedImage im = tooltest::decodePng(png);
    // Seen from -z the square's -y edge is at the bottom: red there, green at the top.
    const Rgb bottom = pixel(im, 30, 50), top = pixel(im, 30, 10);
    EXPECT_GT(bottom[0], bottom[1] + 40) << bottom[0] << "," << bottom[1];
    EXPECT_GT(top[1], top[0] + 40) << top[0] << "," << top[1];
    ASSERT_EQ(runTool("render" + common + "--color 0,0,200 --out " + given).status, 0);
    const Rgb blue = pixel(tooltest::decodePng(given), 30, 50);
    EXPECT_GT(blue[2], 2 * std::max(blue[0], blue[1]));
}

TEST(ViewOptions, LightDirectionMovesTheLitSide) {
    // The sphere of the built-in scene lit from the right, then from the left.
    auto sides = [](const char *light) {
        const std::string png = temp("light.png");
        EXPECT_EQ(runTool(std::string("render --width 160 --height 100 --spp 1 --set Color=0,Luminosity=0 --light ") +
                          light + " --out " + png)
                      .status,
                  0);
        const tooltest::DecodedImage im = tooltest::decodePng(png);
        // The sphere's middle row, a little in from its left and right rims.
        int left = 0, right = 0;
        for (uint32_t y = 45; y < 55; ++y) {
            const Rgb l = pixel(im, 16, y), r = pixel(im, 40, y);
            left += l[0] + l[1] + l[2], right += r[0] + r[1] + r[2];
        }
        return std::pair{left, right};
    };
    const auto fromRight = sides("1,0,0.3"), fromLeft = sides("-1,0,0.3");
    EXPECT_GT(fromRight.second, fromRight.first + 300);
    EXPECT_GT(fromLeft.first, fromLeft.second + 300);
}

// Sizes from a block file on a big model make noise far below a pixel: warned, with the factor
// that brings it to about 2 px; with that factor, no warning.
TEST(ViewOptions, RoughnessSizesBelowAPixelAreWarnedAbout) {
    const std::string big = boxObj("big", 300, 200, 300), blk = temp("showcase.txt");
    ASSERT_EQ(runTool("block new --showcase --text " + blk).status, 0);
    const std::string common =
        "render --mesh " + big + " --width 120 --height 80 --spp 1 --settings " + blk + " --out " + temp("big.png");
    const ToolRun r = runTool(common);
    ASSERT_EQ(r.status, 0) << r.output;
    const size_t at = r.output.find("--scale-sizes ");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("warning: Line Size 0.25 of " + blk), std::string::npos) << r.output;
    const std::string factor = r.output.substr(at + 14, r.output.find(' ', at + 14) - at - 14);
    const ToolRun scaled = runTool(common + " --scale-sizes " + factor);
    ASSERT_EQ(scaled.status, 0) << scaled.output;
    EXPECT_EQ(scaled.output.find("--scale-sizes"), std::string::npos) << scaled.output;
    // The showcase settings follow the model's size already.
    const ToolRun showcase =
        runTool("render --mesh " + big + " --width 120 --height 80 --spp 1 --out " + temp("big2.png"));
    EXPECT_EQ(showcase.output.find(" px at this image size"), std::string::npos) << showcase.output;
}

// RIFF chunks of a WebP file: fourcc and payload.
std::vector<std::pair<std::string, std::string>> riffChunks(const std::string &bytes, size_t from, size_t to) {
    std::vector<std::pair<std::string, std::string>> out;
    while (from + 8 <= to) {
        const uint32_t size = static_cast<uint8_t>(bytes[from + 4]) | static_cast<uint8_t>(bytes[from + 5]) << 8 |
                              static_cast<uint8_t>(bytes[from + 6]) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(bytes[from + 7])) << 24;
        out.emplace_back(bytes.substr(from, 4), bytes.substr(from + 8, size));
        from += 8 + size + (size & 1);
    }
    return out;
}

TEST(ViewOptions, TurntableAnimationRateQualityAndAlpha) {
    struct Case {
        const char *name, *args;
        bool alpha;
        const char *frame; // the frames' bitstream
        int milliseconds;
    };
    const Case cases[] = {
        {"lossless", "", false, "VP8L", 80},
        {"alpha", "--alpha", true, "VP8L", 80},
        {"lossy_25fps", "--quality 60 --fps 25", false, "VP8 ", 40},
        {"lossy_alpha", "--quality 60 --alpha", true, "VP8 ", 80},
    };
    size_t losslessSize = 0, lossySize = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string anim = temp(std::string("anim_") + c.name + ".webp");
        const ToolRun r = runTool(std::string("render --turntable 6 --width 96 --height 60 --spp 1 --animation ") +
                                  anim + " " + c.args);
        ASSERT_EQ(r.status, 0) << r.output;
        std::ifstream in(anim, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 30u);
        ASSERT_EQ(bytes.substr(0, 4), "RIFF");
        ASSERT_EQ(bytes.substr(8, 4), "WEBP");
        const auto chunks = riffChunks(bytes, 12, bytes.size());
        ASSERT_FALSE(chunks.empty());
        ASSERT_EQ(chunks[0].first, "VP8X");
        EXPECT_EQ((chunks[0].second[0] & 0x10) != 0, c.alpha) << "the alpha flag";
        EXPECT_NE(chunks[0].second[0] & 0x02, 0) << "the animation flag";
        int frames = 0;
        for (const auto &[tag, body] : chunks) {
            if (tag != "ANMF")
                continue;
            ++frames;
            const int duration = static_cast<uint8_t>(body[12]) | static_cast<uint8_t>(body[13]) << 8 |
                                 static_cast<uint8_t>(body[14]) << 16;
            EXPECT_EQ(duration, c.milliseconds);
            const auto inner = riffChunks(body, 16, body.size());
            ASSERT_FALSE(inner.empty());
            const bool alphaChunk = inner[0].first == "ALPH";
            EXPECT_EQ(inner.back().first, c.frame);
            if (std::string(c.frame) == "VP8 ") {
                EXPECT_EQ(alphaChunk, c.alpha);
            }
        }
        EXPECT_EQ(frames, 6);
        if (std::string(c.name) == "lossless")
            losslessSize = bytes.size();
        if (std::string(c.name) == "lossy_25fps")
            lossySize = bytes.size();
    }
    EXPECT_LT(lossySize, losslessSize);
}

// sweep --compare: a row per block, the sweep across; each row starts from its own block.
TEST(ViewOptions, SweepComparesBlocksRowByRow) {
    const std::string a = temp("compare_a.txt"), b = temp("compare_b.txt"), sheet = temp("compare.png");
    ASSERT_EQ(runTool("block new --showcase --text " + a).status, 0);
    ASSERT_EQ(runTool("block new --text " + b).status, 0);
    const ToolRun r = runTool("sweep Width=10..50:3 --compare " + a + " " + b +
                              " --tile-width 40 --tile-height 30 --spp 1 --out " + sheet);
    ASSERT_EQ(r.status, 0) << r.output;
    const tooltest::DecodedImage im = tooltest::decodePng(sheet);
    ASSERT_TRUE(im.ok);
    EXPECT_EQ(im.width, 3u * 40 + 4 * 6) << "three columns";
    const uint32_t rowHeight = (im.height - 6) / 2; // two rows, each a tile, its caption and a gap
    EXPECT_GT(rowHeight, 30u);
    EXPECT_LT(rowHeight, 3 * 30u);
    // The first tile of each row: the showcase block and the defaults give different pictures.
    int differ = 0;
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            differ += pixel(im, 6 + x, 6 + y) != pixel(im, 6 + x, 6 + rowHeight + y);
    EXPECT_GT(differ, 20);
    for (const std::string &args :
         {"--compare " + a + " --settings " + b, "Width=1..2:2 Start=1..2:2 --compare " + a}) {
        const ToolRun bad = runTool("sweep " + args + " --out " + temp("compare_bad.png"));
        EXPECT_EQ(bad.status, 2) << args << ": " << bad.output;
        EXPECT_EQ(lines(bad.output), 1u) << bad.output;
    }
}

} // namespace
