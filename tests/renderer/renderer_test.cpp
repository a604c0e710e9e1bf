// The preview renderer as a host: what it hands the shader per sample, that its image does not
// depend on the thread count, and that mesh files render with the edge colour at their outline.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostkit/settings_names.h"
#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/scene.h"
#include "tests/core/loaded_module.h"

namespace {

using renderer::Vec3;

// ---- A recording shader: a handler table of our own, so the host's side can be checked. ----
std::vector<ShadingSample> gSeen;
// Recording takes this lock because the render below runs on two threads, so evaluate calls can
// overlap. The order of gSeen then varies between runs, and the checks must treat each sample on
// its own.
std::mutex gSeenLock;
// Only its address is used, as a non-null handle. The recorder keeps its data in the globals, so
// one handle can serve each create call.
int gInstance;

ShaderInstance HALORIM_ABI recCreate(void *) { return &gInstance; }
void HALORIM_ABI recDestroy(ShaderInstance) {}
const char *HALORIM_ABI recCopy(ShaderInstance, ShaderInstance) { return nullptr; }
const char *HALORIM_ABI recStream(ShaderInstance, const SettingsStream *) { return nullptr; }
const char *HALORIM_ABI recInit(ShaderInstance) { return nullptr; }
void HALORIM_ABI recCleanup(ShaderInstance) {}
const char *HALORIM_ABI recNewTime(ShaderInstance, int32_t, double) { return nullptr; }
// Copies the whole sample, since the pointer is only lent for the call, and writes nothing back,
// so the test sees exactly the values the host filled in.
void HALORIM_ABI recEvaluate(ShaderInstance, ShadingSample *s) {
    std::lock_guard<std::mutex> lock(gSeenLock);
    gSeen.push_back(*s);
}
ChannelFlags HALORIM_ABI recFlags(ShaderInstance) { return SHADE_COLOR; }
const char *HALORIM_ABI recDescribe(ShaderInstance) { return "recorder"; }
// The entries are positional and must follow the order of HandlerTable's fields. recStream fills
// two neighbouring slots because it ignores its stream either way.
const HandlerTable kRecorder = {recCreate,  recDestroy, recCopy,     recStream, recStream,  recInit,
                                recCleanup, recNewTime, recEvaluate, recFlags,  recDescribe};

TEST(PreviewHost, FillsEachSampleAsAHostWould) {
    renderer::Scene scene = renderer::defaultScene();
    scene.turn(0.7); // objectPos must stay in object coordinates when the objects turn
    // The scalar values all differ from one another, so a host that swapped two of them, say
    // diffuse 0.6 and specular 0.7, would fail the checks further down.
    scene.objects[1].surface = {{0.1, 0.2, 0.3}, 0.05, 0.6, 0.7, 0.15, 0.25, 0.35};
    standin::Instance recorder(kRecorder);
    // One entry per object, in the order of scene.objects. They can all point to the same recorder
    // because it keeps nothing per surface.
    const std::vector<const standin::Instance *> surfaces(scene.objects.size(), &recorder);
    // The record is global and would otherwise keep samples from an earlier run in this process,
    // which would break the count against shaderCalls.
    gSeen.clear();
    renderer::RenderStats stats;
    renderer::render(scene, surfaces, {80, 50, 1, 2, 0}, stats);
    ASSERT_EQ(static_cast<int64_t>(gSeen.size()), stats.shaderCalls);
    // Keeps the loop below from passing on next to nothing: 80 x 50 pixels at one sample each give
    // 4000 samples, so more than an eighth must have reached the shader.
    ASSERT_GT(gSeen.size(), 500u);

    int onTorus = 0;
    for (const ShadingSample &s : gSeen) {
        const Vec3 n{s.normal[0], s.normal[1], s.normal[2]};
        const Vec3 world{s.worldPos[0], s.worldPos[1], s.worldPos[2]};
        const Vec3 object{s.objectPos[0], s.objectPos[1], s.objectPos[2]};
        ASSERT_NEAR(renderer::length(n), 1.0, 1e-9);
        // The cosine is that of the direction to the eye and the shading normal.
        const Vec3 toEye = renderer::normalize(scene.camera.eye - world);
        ASSERT_NEAR(s.cosine, renderer::dot(toEye, n), 1e-4);
        ASSERT_GE(s.spot[0], 0.0);
        // spot[0] is held to the image width in pixels: from 0 up to, but not including, 80.
        ASSERT_LT(s.spot[0], 80.0);
        // Which object: the one whose placement takes this objectPos to this world position.
        const renderer::Object *hit = nullptr;
        // Tries each object's placement on the recorded objectPos. The pointer goes into
        // scene.objects, so it can be compared by address below, and it stays null if no placement
        // fits within 1e-9.
        for (const renderer::Object &o : scene.objects)
            if (renderer::length(o.placement.toWorld(object) - world) < 1e-9)
                hit = &o;
        ASSERT_NE(hit, nullptr) << "objectPos is not the hit point in any object's own coordinates";
        // The sphere has radius 1 in its own coordinates, so a turned or world position handed
        // over as objectPos would show here. The slack leaves room for flat triangles, which dip
        // slightly inside the true sphere.
        if (hit->name == "sphere") {
            ASSERT_NEAR(renderer::length(object), 1.0, 2e-3);
        }
        // Exact comparisons are meant here: the host should pass the surface's numbers through
        // without computing on them.
        if (hit == &scene.objects[1]) {
            ++onTorus;
            EXPECT_EQ(s.color[2], 0.3);
            EXPECT_EQ(s.luminous, 0.05);
            EXPECT_EQ(s.diffuse, 0.6);
            EXPECT_EQ(s.specular, 0.7);
            EXPECT_EQ(s.mirror, 0.15);
            EXPECT_EQ(s.transparency, 0.25);
            EXPECT_EQ(s.roughness, 0.35);
        }
    }
    // Without this the surface checks could pass by never running, if no sample landed on
    // objects[1].
    EXPECT_GT(onTorus, 100);
}

TEST(PreviewHost, SamplePatternsStayInsideThePixel) {
    // Includes counts that are not squares, such as 2, 3 and 5, which a plain n x n grid cannot
    // give.
    for (int spp : {1, 2, 3, 4, 5, 9, 16}) {
        const auto p = renderer::samplePattern(spp);
        ASSERT_EQ(p.size(), static_cast<size_t>(spp));
        for (const auto &[x, y] : p) {
            EXPECT_GT(x, 0.0);
            EXPECT_LT(x, 1.0);
            EXPECT_GT(y, 0.0);
            EXPECT_LT(y, 1.0);
        }
        auto sorted = p;
        // Sorting puts equal positions side by side, which std::unique needs to find them. It
        // returns the end only when there was no repeat.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << spp << " samples repeat a position";
    }
}

// ---- Renders through the loaded module. ----
class ModuleRender : public shadingtest::LoadedModule {
protected:
    // Later steps override earlier ones: the module's defaults, then the showcase values, then the
    // caller's comma-separated name=value changes. The check is EXPECT because ASSERT can only be
    // used in functions returning void.
    static hostkit::SettingsNumbers showcase(const std::string &changes = "") {
        hostkit::SettingsNumbers s = hostkit::defaultSettings(table());
        hostkit::applyShowcase(s);
        std::string error;
        EXPECT_TRUE(hostkit::applyAssignments(s, changes, error)) << error;
        return s;
    }

    static renderer::Image renderWith(const renderer::Scene &scene, const hostkit::SettingsNumbers &settings,
                                      const renderer::RenderOptions &options, renderer::RenderStats &stats) {
        // Owns the instances while surfaces holds plain pointers to them, so it must live until
        // render has returned. Each object gets its own instance, at the same index as the object.
        std::vector<std::unique_ptr<standin::Instance>> owned;
        std::vector<const standin::Instance *> surfaces;
        for (size_t i = 0; i < scene.objects.size(); ++i) {
            owned.push_back(hostkit::loadedInstance(table(), settings));
            surfaces.push_back(owned.back().get());
        }
        return renderer::render(scene, surfaces, options, stats);
    }
};

TEST_F(ModuleRender, ImageIsTheSameWhateverTheThreadCount) {
    const renderer::Scene scene = renderer::defaultScene();
    const hostkit::SettingsNumbers settings = showcase();
    renderer::RenderStats one;
    const renderer::Image reference = renderWith(scene, settings, {96, 60, 4, 1, 0}, one);
    EXPECT_EQ(one.samples, 96 * 60 * 4);
    // Of the 23040 samples, more than 2304 must reach the shader, so there is something to
    // compare, and fewer than all, so some background is in view too.
    EXPECT_GT(one.shaderCalls, one.samples / 10);
    EXPECT_LT(one.shaderCalls, one.samples);
    for (int threads : {2, 3, 8}) {
        renderer::RenderStats stats;
        const renderer::Image image = renderWith(scene, settings, {96, 60, 4, threads, 0}, stats);
        EXPECT_EQ(stats.threads, threads);
        EXPECT_EQ(stats.shaderCalls, one.shaderCalls);
        // Compared inside EXPECT_TRUE so that a failure prints the thread count and not two whole
        // pixel buffers.
        EXPECT_TRUE(image.rgb == reference.rgb) << threads << " threads changed the image";
    }
}

struct Rgb {
    int r, g, b;
};
Rgb pixel(const renderer::Image &im, int x, int y) {
    // Rows are packed with three values per pixel and no padding: in a 96 wide image, pixel (2, 1)
    // starts at (1 * 96 + 2) * 3 = 294. The caller must keep x and y inside the image.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(im.width) + static_cast<size_t>(x)) * 3;
    return {im.rgb[i], im.rgb[i + 1], im.rgb[i + 2]};
}
bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
// The margin keeps greys and faint tints out: (100, 130, 100) counts as green, (100, 125, 100)
// does not.
bool greenish(Rgb p) { return p.g > p.r + 25 && p.g > p.b + 25; }

// Pixels on the object with a background pixel beside them; the corner pixel is background.
std::vector<std::pair<int, int>> silhouette(const renderer::Image &im) {
    const Rgb bg = pixel(im, 0, 0);
    std::vector<std::pair<int, int>> out;
    // The outermost rows and columns are left out so that all four neighbours exist.
    for (int y = 1; y + 1 < im.height; ++y)
        for (int x = 1; x + 1 < im.width; ++x)
            if (!same(pixel(im, x, y), bg) && (same(pixel(im, x - 1, y), bg) || same(pixel(im, x + 1, y), bg) ||
                                               same(pixel(im, x, y - 1), bg) || same(pixel(im, x, y + 1), bg)))
                out.emplace_back(x, y);
    return out;
}

// WithParamInterface adds only GetParam. TestWithParam would bring in a second testing::Test base
// beside the fixture's own.
class MeshFiles : public ModuleRender, public ::testing::WithParamInterface<const char *> {};

TEST_P(MeshFiles, SilhouetteCarriesTheEdgeColour) {
    std::string error;
    std::optional<renderer::Mesh> mesh = renderer::loadMesh(GetParam(), error);
    ASSERT_TRUE(mesh) << error;
    const renderer::Scene scene = renderer::meshScene(std::move(*mesh));
    // Plain green band into colour and luminosity, no roughness: the outline must be green.
    const std::string green = "edgeColor.r=0,edgeColor.g=255,edgeColor.b=0,lineRoughness=0,fallRoughness=0,falloff=0";
    renderer::RenderStats stats;
    const renderer::Image lined = renderWith(scene, showcase(green), {160, 100, 4, 0, 0}, stats);
    // The same settings with only dissolve added, so any difference in green comes from the edge
    // band. The outline found in the lined image is then looked up in both.
    const renderer::Image plain = renderWith(scene, showcase(green + ",dissolve=1"), {160, 100, 4, 0, 0}, stats);

    const auto edge = silhouette(lined);
    ASSERT_GT(edge.size(), 40u);
    size_t green1 = 0, green0 = 0;
    for (const auto &[x, y] : edge) {
        // A bool adds 0 or 1, so this counts the green pixels.
        green1 += greenish(pixel(lined, x, y));
        green0 += greenish(pixel(plain, x, y));
    }
    // Smooth models: at their outline the normals graze. Pixels only partly covered by a thin
    // part carry little band, so most, not all, must be green.
    EXPECT_GT(green1, edge.size() / 2) << green1 << " of " << edge.size() << " silhouette pixels are green";
    EXPECT_EQ(green0, 0u) << "with dissolve 1 no pixel should turn green";
}

INSTANTIATE_TEST_SUITE_P(Assimp, MeshFiles,
                         ::testing::Values("/usr/share/assimp/models/LWO/LWO2/sphere_with_gradient.lwo",
                                           "/usr/share/assimp/models/LWO/LWO2/ModoExport_vertNormals.lwo",
                                           "/usr/share/assimp/models/LWO/LWO2/sphere_with_mat_gloss_10pc.lwo",
                                           "/usr/share/assimp/models/OBJ/WusonOBJ.obj"));

TEST(MeshFile, UnreadableFilesGiveOneLineErrors) {
    const char *const bad[] = {"/nonexistent/model.obj",
                               "/usr/share/assimp/models/invalid/empty.obj",
                               "/usr/share/assimp/models/OBJ/point_cloud.obj",
                               "/etc/hostname",
                               "/usr/share/assimp/models/OBJ/number_formats.obj",
                               "/usr/share/assimp/models/PLY/pond.0.ply",
                               "/usr/share/assimp/models/PLY/points.ply",
                               "/usr/share/assimp/models/glTF2/RecursiveNodes/RecursiveNodes.gltf",
                               "/usr/share/assimp/models/glTF2/IndexOutOfRange/AllIndicesOutOfRange.gltf",
                               "/usr/share/assimp/models/glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb",
                               "/usr/share/assimp/models/glTF2/MissingBin/BoxTextured.gltf"};
    for (const char *path : bad) {
        // A fresh string for each file, so a message left by the previous path cannot satisfy the
        // checks.
        std::string error;
        EXPECT_FALSE(renderer::loadMesh(path, error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// Framing a turntable looks at every vertex of every turn step; holding them all at once took
// gigabytes for a long turntable of a large mesh (3600 frames of 200,000 vertices: about 40 GB,
// and the tool was killed). Here 400 steps of a sphere of 10,000 vertices held 96 MB of points:
// framed in a child under an address-space limit 64 MiB above what the process already has.
TEST(Framing, ATurntableOfManyStepsFitsInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes no address-space limit";
#else
    renderer::Scene scene = renderer::meshScene(renderer::sphere(1.0, 140, 70));
    // Keeps the test meaningful if the sphere's vertex count changes: 10,000 points of three
    // doubles over 400 steps are 96 MB, well above the 64 MiB allowed.
    ASSERT_GE(scene.objects.at(0).mesh.positions.size(), 10000u);
    // The limit is set in a child so that it does not stay on the test process and starve the
    // tests after it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream status("/proc/self/status");
        size_t kib = 0;
        // VmSize is given in kB after a seven-character label; stoul skips the blanks and stops at
        // the unit.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0)
                kib = std::stoul(line.substr(7));
        // The sum is in KiB and the last shift turns it into bytes: at 200000 KiB in use, (200000
        // + 65536) * 1024 = 271908864.
        const rlim_t limit = static_cast<rlim_t>(kib + (64u << 10)) << 10;
        const rlimit memory{limit, limit};
        setrlimit(RLIMIT_AS, &memory);
        try {
            renderer::frameView(scene, {}, 64, 48, 400);
        } catch (const std::bad_alloc &) {
            // _exit leaves at once, without running the exit handlers or flushing the output
            // buffers copied from the parent.
            _exit(3);
        }
        // Using the camera also checks that framing gave a usable result; 4 tells that failure
        // apart from running out of memory.
        _exit(std::isfinite(scene.camera.eye.x) ? 0 : 4);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    // A child killed by a signal has no exit status, so this must hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "3: out of memory";
#endif
}

} // namespace
