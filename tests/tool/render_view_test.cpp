// halorim render's camera and look as a user sets them: framing in both directions, turning
// about the object's centre, the front view and the up axis, colours, warnings, showcase sizes.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/tool/picture_files.h"
#include "tests/tool/run_tool.h"

namespace {

using tooltest::decodePng;
using tooltest::DecodedImage;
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
    };
    const Case cases[] = {
        {"wide", "--width 160 --height 60"},
        {"square", "--width 100 --height 100"},
        {"portrait", "--width 60 --height 160"},
        {"turned", "--width 100 --height 100 --turn 90"},
        {"from_above", "--width 100 --height 100 --tilt 80"},
        {"wide_lens", "--width 100 --height 100 --fov 90"},
        {"scene_portrait", "--width 80 --height 200 --mesh ''"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mesh = c.args.find("--mesh") == std::string::npos ? " --mesh " + bar : "";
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
    const ToolRun r = runTool("render --mesh " + bar + " --turntable 6 --out-dir " + dir + " --width 80 --height 80 --spp 1");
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
    const DecodedImage green = render("green", "--mesh " + yUp + " --width 60 --height 60 --tilt 0 --color 0,200,0 "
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
        const ToolRun r = runTool(std::string("render --width 8 --height 8 --background ") + bad + " --out " + temp("x.png"));
        EXPECT_EQ(r.status, 2) << bad << ": " << r.output;
        EXPECT_NE(r.output.find("R,G,B"), std::string::npos) << r.output;
    }
}

TEST(RenderView, WarnsWhenNoObjectOrNoEdgeBandShows) {
    const std::string flat = temp("view_flat.obj");
    std::ofstream(flat) << "v -1 0 -1\nv 1 0 -1\nv 0 0 1\nf 1 2 3\n";
    std::string out;
    // A flat triangle seen exactly edge-on.
    render("edge_on", "--mesh " + flat + " --tilt 0 --width 40 --height 40", &out);
    EXPECT_NE(out.find("warning: no object is in view"), std::string::npos) << out;
    render("no_band", "--width 40 --height 40 --set Color=0,Luminosity=0", &out);
    EXPECT_NE(out.find("warning: the shader changed no sample"), std::string::npos) << out;
    render("band", "--width 40 --height 40", &out);
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
}

// The showcase roughness sizes follow the model's size; sizes given by the user stay.
TEST(RenderView, ShowcaseSizesScaleToTheModel) {
    const std::string big = temp("view_big.obj");
    std::ofstream(big) << "v -200 -200 0\nv 200 -200 0\nv 0 200 0\nf 1 2 3\n";
    std::string out;
    render("big", "--mesh " + big + " --width 32 --height 32", &out);
    EXPECT_NE(out.find("showcase roughness sizes scaled to the model: line 70.71, falloff 84.85"), std::string::npos) << out;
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
    const ToolRun r = runTool("render --width 64 --height 40 --spp 1 --alpha --out " + a + " --out16 " + wide + " --mask " + mask);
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
    ASSERT_EQ(runTool("render --width 64 --height 40 --spp 1 --set start=0,width=1,falloff=0,lineRoughness=0,fallRoughness=0 "
                      "--mask " + full + " --out " + temp("out_full_beauty.png")).status, 0);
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

} // namespace
