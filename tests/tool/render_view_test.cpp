// halorim render's camera and look as a user sets them: framing in both directions, turning
// about the object's centre, the front view and the up axis, colours, warnings, showcase sizes.
#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <string>

#include <cmath>
#include <csetjmp>

#include <gtest/gtest.h>

// Decodes the JPEG files the tool writes; a reader apart from the writer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "tests/tool/picture_files.h"
#include "tests/tool/run_tool.h"

namespace {

using tooltest::DecodedImage;
using tooltest::decodePng;
using tooltest::runTool;
using tooltest::temp;
using tooltest::ToolRun;

using Rgb = std::array<int, 3>;

Rgb pixel(const DecodedImage &im, uint32_t x, uint32_t y) {
    const size_t i = (static_cast<size_t>(y) * im.width + x) * 3;
    return {im.rgb[i], im.rgb[i + 1], im.rgb[i + 2]};
}

// Pixels of the image's outermost ring that differ from the corner's (the background).
int borderHits(const DecodedImage &im) {
    const Rgb ground = pixel(im, 0, 0);
    int hits = 0;
    for (uint32_t x = 0; x < im.width; ++x)
        hits += (pixel(im, x, 0) != ground) + (pixel(im, x, im.height - 1) != ground);
    for (uint32_t y = 0; y < im.height; ++y)
        hits += (pixel(im, 0, y) != ground) + (pixel(im, im.width - 1, y) != ground);
    return hits;
}

int objectPixels(const DecodedImage &im) {
    const Rgb ground = pixel(im, 0, 0);
    int n = 0;
    for (uint32_t y = 0; y < im.height; ++y)
        for (uint32_t x = 0; x < im.width; ++x)
            n += pixel(im, x, y) != ground;
    return n;
}

DecodedImage render(const std::string &name, const std::string &args, std::string *output = nullptr) {
    const std::string png = temp("view_" + name + ".png");
    std::remove(png.c_str());
    const ToolRun r = runTool("render " + args + " --spp 1 --out " + png);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.output;
    if (output)
        *output = r.output;
    return decodePng(png);
}

// A long bar far from the origin: turned about the origin it would leave the frame.
std::string offCentreBar() {
    const std::string path = temp("view_bar.obj");
    std::ofstream out(path);
    const double x0 = 100, x1 = 104, y0 = 50, y1 = 50.6, z0 = -30, z1 = -29.4;
    for (double x : {x0, x1})
        for (double y : {y0, y1})
            for (double z : {z0, z1})
                out << "v " << x << " " << y << " " << z << "\n";
    // Faces of the box over vertices 1..8 (x major, then y, then z).
    out << "f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";
    return path;
}

// Whatever the image's shape and turn, the object is whole in the frame with a margin.
TEST(RenderView, FramesTheObjectInBothDirections) {
    const std::string bar = offCentreBar();
    struct Case {
        const char *name;
        std::string args;
        bool builtInScene = false; // else the bar
    };
    const Case cases[] = {
        {"wide", "--width 160 --height 60"},
        {"square", "--width 100 --height 100"},
        {"portrait", "--width 60 --height 160"},
        {"turned", "--width 100 --height 100 --turn 90"},
        {"from_above", "--width 100 --height 100 --tilt 80"},
        {"wide_lens", "--width 100 --height 100 --fov 90"},
        {"scene_portrait", "--width 80 --height 200", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mesh = c.builtInScene ? "" : " --mesh " + bar;
        const DecodedImage im = render(c.name, c.args + mesh);
        ASSERT_TRUE(im.ok);
        EXPECT_EQ(borderHits(im), 0) << "the object touches the frame";
        EXPECT_GT(objectPixels(im), static_cast<int>(im.width * im.height / 20)) << "the object is lost in the frame";
    }
    // --zoom 3 crops the fit.
    EXPECT_GT(borderHits(render("zoomed", "--width 100 --height 100 --zoom 3 --mesh " + bar)), 0);
}

TEST(RenderView, TurntableTurnsAboutTheObjectsCentre) {
    const std::string bar = offCentreBar(), dir = temp("view_frames");
    const ToolRun r =
        runTool("render --mesh " + bar + " --turntable 6 --out-dir " + dir + " --width 80 --height 80 --spp 1");
    ASSERT_EQ(r.status, 0) << r.output;
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", f);
        const DecodedImage im = decodePng(dir + name);
        ASSERT_TRUE(im.ok);
        EXPECT_EQ(borderHits(im), 0);
        EXPECT_GT(objectPixels(im), 80 * 80 / 40);
    }
}

// Two squares of their own material colours: red on the front (-z) side, blue behind it, the
// same pair stood with z up (red on -y). The default view sees red; turned 180 degrees, blue.
TEST(RenderView, DefaultViewShowsTheFrontAndUsesTheFilesColours) {
    const std::string mtl = temp("view_two.mtl"), yUp = temp("view_two_y.obj"), zUp = temp("view_two_z.obj");
    std::ofstream(mtl) << "newmtl red\nKd 0.9 0.05 0.05\nnewmtl blue\nKd 0.05 0.05 0.9\n";
    const std::string lib = "mtllib " + mtl.substr(mtl.rfind('/') + 1) + "\n";
    std::ofstream(yUp) << lib << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
                       << "v -2 -2 1\nv 2 -2 1\nv 2 2 1\nv -2 2 1\n"
                       << "usemtl red\nf 1 2 3 4\nusemtl blue\nf 5 6 7 8\n";
    std::ofstream(zUp) << lib << "v -1 -1 -1\nv 1 -1 -1\nv 1 -1 1\nv -1 -1 1\n"
                       << "v -2 1 -2\nv 2 1 -2\nv 2 1 2\nv -2 1 2\n"
                       << "usemtl red\nf 1 2 3 4\nusemtl blue\nf 5 6 7 8\n";
    struct Case {
        const char *name;
        std::string args;
        bool red;
    };
    const Case cases[] = {
        {"y_front", "--mesh " + yUp, true},
        {"y_back", "--mesh " + yUp + " --turn 180", false},
        {"z_front", "--mesh " + zUp + " --up z", true},
        {"z_back", "--mesh " + zUp + " --up z --turn 180", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedImage im = render(c.name, c.args + " --width 60 --height 60 --tilt 0 --set Color=0,Luminosity=0");
        ASSERT_TRUE(im.ok);
        const Rgb centre = pixel(im, 30, 30);
        if (c.red)
            EXPECT_GT(centre[0], 2 * centre[2]) << centre[0] << "," << centre[1] << "," << centre[2];
        else
            EXPECT_GT(centre[2], 2 * centre[0]) << centre[0] << "," << centre[1] << "," << centre[2];
    }
    // --color takes the place of the file's colours.
    const DecodedImage green = render("green", "--mesh " + yUp +
                                                   " --width 60 --height 60 --tilt 0 --color 0,200,0 "
                                                   "--set Color=0,Luminosity=0");
    const Rgb g = pixel(green, 30, 30);
    EXPECT_GT(g[1], 2 * std::max(g[0], g[2]));
}

TEST(RenderView, BackgroundColourAndContrast) {
    const DecodedImage plain = render("plain", "--width 64 --height 40");
    const Rgb ground = pixel(plain, 0, 0);
    // The lit front of the sphere stands out from the background.
    const Rgb front = pixel(plain, 12, 20);
    EXPECT_GT(front[0] + front[1] + front[2] - ground[0] - ground[1] - ground[2], 150);
    const DecodedImage blue = render("blue", "--width 64 --height 40 --background 10,40,200");
    EXPECT_EQ(pixel(blue, 0, 0), (Rgb{10, 40, 200}));
    for (const char *bad : {"10,40", "10,40,300", "a,b,c", "1,2,3,4"}) {
        const ToolRun r =
            runTool(std::string("render --width 8 --height 8 --background ") + bad + " --out " + temp("x.png"));
        EXPECT_EQ(r.status, 2) << bad << ": " << r.output;
        EXPECT_NE(r.output.find("R,G,B"), std::string::npos) << r.output;
    }
}

// Each warning names its likely cause and the option that mends it; a render that shows an
// outline warns of nothing.
TEST(RenderView, WarnsWhenNoObjectOrNoEdgeBandShows) {
    const std::string flat = temp("view_flat.obj"), box = temp("view_box.obj");
    std::ofstream(flat) << "v -1 0 -1\nv 1 0 -1\nv 0 0 1\nf 1 2 3\n";
    // A cube of six flat faces (the tool makes flat normals: every edge is sharper than 80 degrees).
    std::ofstream(box) << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                          "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n";
    const std::string faceOn = "the faces in view all face the camera (flat faces seen face-on)";
    struct Case {
        const char *name;
        std::string args;
        std::string says; // empty: no warning at all
        std::string notSaid = "";
        std::string size = "--width 40 --height 40";
    };
    const Case cases[] = {
        // A flat triangle seen exactly edge-on: level with the camera, or its plane along the view.
        {"edge_on", "--mesh " + flat + " --tilt 0",
         "warning: the model is flat and seen edge-on from the side; --tilt 45 shows its face (no object is in view)"},
        {"edge_on_turned", "--mesh " + flat + " --tilt 0 --turn 90 --up z",
         "warning: the model is flat and seen edge-on; --turn 90 shows its face"},
        {"face", "--mesh " + flat + " --tilt 45", ""},
        {"edge_on_tiny", "--mesh " + flat + " --tilt 0", "the model is flat and seen edge-on from the side", "",
         "--width 3 --height 3"},
        // In a picture this small every model spans less than a pixel one way: no flat one.
        {"scene_tiny", "", "warning: Line Size", "edge-on", "--width 3 --height 3"},
        {"scene_one_row", "", "warning: Line Size", "edge-on", "--width 16384 --height 1"},
        {"scene_one_column", "", "no object is in view", "edge-on", "--width 1 --height 16384"},
        // Seen from straight above, one plane faces the camera everywhere: no option makes a rim.
        {"plane_from_above", "--mesh " + flat + " --tilt 80",
         "no edge band shows: the model is one flat face, seen at the same slant everywhere", "--smooth-normals"},
        // Flat faces seen face-on: smooth normals or a turn give the rim the band lies on.
        {"box_face_on", "--mesh " + box + " --tilt 0",
         "no edge band shows: " + faceOn +
             ", so the view grazes no surface where an outline would lie; --smooth-normals rounds the normals off "
             "toward each face's rim, or --turn 30 shows the model at a slant"},
        {"box_face_on_turned", "--mesh " + box + " --tilt 0 --turn 350", "or --turn 20 shows"},
        {"box_smoothed", "--mesh " + box + " --tilt 0 --smooth-normals", ""},
        {"box_slanted", "--mesh " + box + " --tilt 0 --turn 30", ""},
        // Grazing samples there are: the settings are the cause.
        {"no_band", "--set Color=0,Luminosity=0",
         "warning: the shader changed no sample: no edge band shows (see Start, Width, Dissolve and the channels)",
         faceOn},
        {"band", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        render(c.name, c.args + " " + c.size, &out);
        if (c.says.empty()) {
            EXPECT_EQ(out.find("warning"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(c.says), std::string::npos) << out;
        }
        if (!c.notSaid.empty()) {
            EXPECT_EQ(out.find(c.notSaid), std::string::npos) << out;
        }
    }
}

// The showcase roughness sizes follow the model's size; sizes given by the user stay.
TEST(RenderView, ShowcaseSizesScaleToTheModel) {
    const std::string big = temp("view_big.obj");
    std::ofstream(big) << "v -200 -200 0\nv 200 -200 0\nv 0 200 0\nf 1 2 3\n";
    std::string out;
    render("big", "--mesh " + big + " --width 32 --height 32", &out);
    EXPECT_NE(out.find("showcase roughness sizes scaled to the model: line 70.71, falloff 84.85"), std::string::npos)
        << out;
    const std::string blk = temp("view_showcase.txt");
    ASSERT_EQ(runTool("block new --showcase --text " + blk).status, 0);
    render("given", "--mesh " + big + " --width 32 --height 32 --settings " + blk, &out);
    EXPECT_EQ(out.find("scaled"), std::string::npos) << out;
    std::ifstream in(blk);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    ASSERT_EQ(words.size(), 28u);
    EXPECT_EQ(words[9], "0.250000") << "lineSize.x of the showcase";
    EXPECT_EQ(words[1], "235.000000") << "edgeColor.r of the showcase";
}

// The block new command render names for its scaled showcase writes the settings of that very
// picture: rendered from the block, the picture is the same, --set included.
TEST(RenderView, TheNamedBlockNewCommandGivesTheScaledPictureAgain) {
    const std::string big = temp("view_big_again.obj");
    std::ofstream(big) << "v -200 -200 0\nv 200 -200 0\nv 0 200 0\nf 1 2 3\n";
    for (const std::string sets : {"", " --set Width=40 --set 'Line Size=30,30,30'"}) {
        SCOPED_TRACE(sets);
        std::string out;
        const auto scaled = render("big_scaled", "--mesh " + big + " --width 48 --height 48" + sets, &out);
        const size_t at = out.find("; halorim block new "), end = out.find(" FILE writes these settings");
        ASSERT_NE(end, std::string::npos) << out;
        const std::string blk = temp("view_scaled.blk");
        const std::string command = out.substr(at + 10, end - at - 10) + " " + blk;
        ASSERT_EQ(runTool(command).status, 0) << command;
        const auto again = render("big_again", "--mesh " + big + " --width 48 --height 48 --settings " + blk, &out);
        EXPECT_TRUE(scaled.rgb == again.rgb) << command;
    }
    // With --scale-sizes too, no such command is claimed.
    std::string out;
    render("big_twice", "--mesh " + big + " --width 48 --height 48 --scale-sizes 2", &out);
    EXPECT_NE(out.find("showcase roughness sizes scaled"), std::string::npos) << out;
    EXPECT_EQ(out.find("block new"), std::string::npos) << out;
}

TEST(RenderView, ReportsTheTimeOfEachPhase) {
    std::string out;
    render("times", "--width 32 --height 20 --mesh " + offCentreBar(), &out);
    EXPECT_NE(out.find("times: load "), std::string::npos) << out;
    EXPECT_NE(out.find(", ray-tracing structure "), std::string::npos) << out;
    EXPECT_NE(out.find(", write "), std::string::npos) << out;
}

// The outputs for compositing and sharing: alpha, 16-bit linear, the edge-weight mask, and the
// turntable as one animated file.
TEST(RenderView, AlphaSixteenBitMaskAndAnimation) {
    const std::string a = temp("out_alpha.png"), wide = temp("out_16.png"), mask = temp("out_mask.png");
    const ToolRun r =
        runTool("render --width 64 --height 40 --spp 1 --alpha --out " + a + " --out16 " + wide + " --mask " + mask);
    ASSERT_EQ(r.status, 0) << r.output;
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&info, a.c_str()));
    EXPECT_EQ(info.format & PNG_FORMAT_FLAG_ALPHA, static_cast<png_uint_32>(PNG_FORMAT_FLAG_ALPHA));
    png_image_free(&info);
    info = {};
    info.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&info, wide.c_str()));
    EXPECT_NE(info.format & PNG_FORMAT_FLAG_LINEAR, 0u) << "a 16-bit linear file";
    png_image_free(&info);
    // The mask: black where no edge colour went (the background, the middle of the sphere facing
    // the camera), light at the outline.
    const DecodedImage m = decodePng(mask);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(pixel(m, 0, 0), (Rgb{0, 0, 0}));
    int light = 0;
    for (uint32_t x = 0; x < m.width; ++x)
        light += pixel(m, x, 20)[0] > 60;
    EXPECT_GT(light, 2) << "the outline shows in the mask";
    // A band over everything (the edge colour at full weight on the whole object) is white.
    const std::string full = temp("out_full.png");
    ASSERT_EQ(
        runTool("render --width 64 --height 40 --spp 1 --set start=0,width=1,falloff=0,lineRoughness=0,fallRoughness=0 "
                "--mask " +
                full + " --out " + temp("out_full_beauty.png"))
            .status,
        0);
    EXPECT_GE(pixel(decodePng(full), 12, 20)[0], 250);

    const std::string anim = temp("out_turn.webp");
    const ToolRun t = runTool("render --turntable 4 --width 32 --height 20 --spp 1 --animation " + anim);
    ASSERT_EQ(t.status, 0) << t.output;
    std::ifstream in(anim, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), 16);
    EXPECT_EQ(head.substr(0, 4), "RIFF");
    EXPECT_EQ(head.substr(8, 4), "WEBP");
    EXPECT_NE(head.find("VP8X"), std::string::npos) << "an extended (animated) WebP";
    // Refused combinations.
    for (const char *args : {"--animation x.webp", "--turntable 2 --out-dir f --mask m.png"}) {
        const ToolRun bad = runTool(std::string("render --width 8 --height 8 ") + args);
        EXPECT_EQ(bad.status, 2) << args << ": " << bad.output;
    }
}

// A 16-bit PNG as stored: 16-bit samples per channel, no transforms (libpng's simplified reader
// would premultiply them).
struct Png16 {
    uint32_t width = 0, height = 0, channels = 0;
    std::vector<uint16_t> samples;
};
// Reads `f` through libpng; a libpng error ends in an empty result.
Png16 readPng16From(FILE *f) {
    Png16 out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    if (png_get_bit_depth(png, info) == 16) {
        out.width = png_get_image_width(png, info);
        out.height = png_get_image_height(png, info);
        out.channels = png_get_channels(png, info);
        png_bytepp rows = png_get_rows(png, info);
        for (uint32_t y = 0; y < out.height; ++y)
            for (uint32_t i = 0; i < out.width * out.channels; ++i)
                out.samples.push_back(static_cast<uint16_t>(rows[y][2 * i] << 8 | rows[y][2 * i + 1]));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

Png16 readPng16(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    Png16 out = readPng16From(f);
    std::fclose(f);
    return out;
}

// --out16 with --alpha is straight alpha: the colour is the object's own, not scaled by the
// coverage (the 8-bit image, straight too, agrees at every pixel), and black where alpha is 0.
TEST(RenderView, SixteenBitAlphaIsStraightAndBlackWhereNothingCovers) {
    const std::string eight = temp("straight8.png"), wide = temp("straight16.png");
    const ToolRun r = runTool("render --width 96 --height 60 --alpha --out " + eight + " --out16 " + wide);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("wrote " + wide + " (16-bit linear, straight alpha)"), std::string::npos) << r.output;
    const Png16 w = readPng16(wide);
    ASSERT_EQ(w.channels, 4u);
    ASSERT_EQ(w.width, 96u);
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&info, eight.c_str()));
    info.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> e(PNG_IMAGE_SIZE(info));
    ASSERT_TRUE(png_image_finish_read(&info, nullptr, e.data(), 0, nullptr));
    auto srgb = [](uint16_t linear) {
        const double v = linear / 65535.0;
        return 255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
    };
    int transparent = 0, edge = 0;
    for (size_t p = 0; p < size_t{w.width} * w.height; ++p) {
        const uint16_t *px = &w.samples[4 * p];
        ASSERT_NEAR(px[3] / 257.0, e[4 * p + 3], 1.0) << "pixel " << p;
        if (px[3] == 0) {
            ++transparent;
            EXPECT_EQ(px[0] | px[1] | px[2], 0) << "pixel " << p << " is transparent and should be black";
            continue;
        }
        edge += px[3] < 65535;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(srgb(px[k]), e[4 * p + static_cast<size_t>(k)], 1.5) << "pixel " << p << " channel " << k;
    }
    EXPECT_GT(transparent, 1000);
    EXPECT_GT(edge, 20) << "the test needs pixels the objects cover in part";
}

std::string head(const std::string &path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string h(n, '\0');
    in.read(h.data(), static_cast<std::streamsize>(n));
    return h.substr(0, static_cast<size_t>(in.gcount()));
}

// Every picture output is written in the format its name says (JPEG for .jpg and .jpeg, PNG for
// .png or no extension), or refused with status 2 before anything runs.
TEST(RenderView, EachPictureIsWrittenInTheFormatItsNameSays) {
    const std::string png = "\x89PNG", jpeg = "\xff\xd8\xff";
    struct Case {
        std::string args, file, magic; // magic empty: refused
    };
    const std::string d = temp("fmt_");
    const Case cases[] = {
        {"render --width 40 --height 25 --out " + d + "r.jpg", d + "r.jpg", jpeg},
        {"render --width 40 --height 25 --out " + d + "r.JPEG", d + "r.JPEG", jpeg},
        {"render --width 40 --height 25 --out " + d + "r.png", d + "r.png", png},
        {"render --width 40 --height 25 --out " + d + "r_plain", d + "r_plain", png},
        {"render --width 40 --height 25 --out " + d + "m.png --mask " + d + "m.jpg", d + "m.jpg", jpeg},
        {"plot --width 480 --height 320 --out " + d + "p.jpg", d + "p.jpg", jpeg},
        {"sweep width=0..1:2 --tile-width 32 --tile-height 24 --out " + d + "s.jpg", d + "s.jpg", jpeg},
        {"panel --do ok --out " + d + "pa.jpg", d + "pa.jpg", jpeg},
        {"render --width 40 --height 25 --out " + d + "r.gif", d + "r.gif", ""},
        {"render --width 40 --height 25 --out " + d + "r.webp", d + "r.webp", ""},
        {"render --width 40 --height 25 --alpha --out " + d + "ra.jpg", d + "ra.jpg", ""},
        {"render --width 40 --height 25 --out " + d + "w.png --out16 " + d + "w.jpg", d + "w.jpg", ""},
        {"render --turntable 2 --width 40 --height 25 --animation " + d + "t.gif", d + "t.gif", ""},
        {"plot --out " + d + "p.tiff", d + "p.tiff", ""},
        {"sweep width=0..1:2 --out " + d + "s.bmp", d + "s.bmp", ""},
        {"panel --do 'snapshot " + d + "snap.jpg; ok' --out " + d + "pb.png", d + "snap.jpg", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::remove(c.file.c_str());
        const ToolRun r = runTool(c.args);
        if (c.magic.empty()) {
            EXPECT_EQ(r.status, 2) << r.output;
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
            EXPECT_NE(r.output.find(c.file), std::string::npos) << r.output;
            EXPECT_FALSE(std::ifstream(c.file).good()) << "nothing is written under a refused name";
        } else {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(head(c.file, c.magic.size()), c.magic);
        }
    }
    // The JPEG is the same picture as the PNG: its size, and its pixels close.
    int w = 0, h = 0, n = 0;
    unsigned char *j = stbi_load((d + "r.jpg").c_str(), &w, &h, &n, 3);
    ASSERT_NE(j, nullptr);
    const DecodedImage p = decodePng(d + "r.png");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(static_cast<uint32_t>(w), p.width);
    EXPECT_EQ(static_cast<uint32_t>(h), p.height);
    double difference = 0;
    for (size_t i = 0; i < p.rgb.size(); ++i)
        difference += std::abs(static_cast<int>(j[i]) - static_cast<int>(p.rgb[i]));
    stbi_image_free(j);
    EXPECT_LT(difference / static_cast<double>(p.rgb.size()), 4.0);
}

} // namespace
