#include "renderer/renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <embree3/rtcore.h>
#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "schema/channels.h"

namespace renderer {

namespace {

constexpr int kTile = 16;

double unitClamp(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; } // NaN -> 0

uint8_t toByte(double linear) {
    const double c = unitClamp(linear);
    const double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(unitClamp(s) * 255.0 + 0.5);
}

// Embree reports its errors to this callback; the first one of a device is kept and thrown once
// the call that met it returns, so no error passes unseen.
void keepEmbreeError(void *user, RTCError, const char *message) {
    auto *kept = static_cast<std::string *>(user);
    if (kept->empty())
        *kept = message ? message : "unknown error";
}

constexpr size_t kHighQualityTriangles = 1000000;

} // namespace

// The Embree scene of a frame: every object's triangles placed in the world.
class RayScene {
public:
    explicit RayScene(const Scene &scene) {
        device_ = rtcNewDevice(nullptr);
        if (!device_)
            throw std::runtime_error("Embree could not start (rtcNewDevice failed)");
        rtcSetDeviceErrorFunction(device_, keepEmbreeError, &error_);
        scene_ = rtcNewScene(device_);
        rtcSetSceneFlags(scene_, RTC_SCENE_FLAG_ROBUST);
        // The high quality build (spatial splits) costs seconds on millions of triangles and
        // gains little there; small scenes keep it, so their pictures stay as they were.
        size_t triangles = 0;
        for (const Object &o : scene.objects)
            triangles += o.mesh.triangles.size();
        rtcSetSceneBuildQuality(scene_, triangles > kHighQualityTriangles ? RTC_BUILD_QUALITY_LOW
                                                                          : RTC_BUILD_QUALITY_HIGH);
        for (const Object &o : scene.objects) {
            RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
            auto *v = static_cast<float *>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                   3 * sizeof(float), o.mesh.positions.size()));
            const Rotation turn = o.placement.rotation();
            for (size_t i = 0; i < o.mesh.positions.size(); ++i) {
                const Vec3 w = o.placement.toWorld(o.mesh.positions[i], turn);
                v[3 * i] = static_cast<float>(w.x);
                v[3 * i + 1] = static_cast<float>(w.y);
                v[3 * i + 2] = static_cast<float>(w.z);
            }
            auto *t = static_cast<uint32_t *>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                      3 * sizeof(uint32_t), o.mesh.triangles.size()));
            for (size_t i = 0; i < o.mesh.triangles.size(); ++i)
                for (size_t k = 0; k < 3; ++k)
                    t[3 * i + k] = o.mesh.triangles[i][k];
            rtcCommitGeometry(g);
            objectOf_.push_back(rtcAttachGeometry(scene_, g));
            rtcReleaseGeometry(g);
        }
        rtcCommitScene(scene_);
        if (!error_.empty()) {
            release();
            throw std::runtime_error("Embree could not build the scene: " + error_);
        }
    }
    ~RayScene() { release(); }
    RayScene(const RayScene &) = delete;
    RayScene &operator=(const RayScene &) = delete;

    struct Hit {
        int object = -1;
        uint32_t triangle = 0;
        double u = 0, v = 0; // barycentrics of the triangle's second and third vertex
        Vec3 geometricNormal;
    };

    Hit intersect(Vec3 origin, Vec3 dir) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh{};
        rh.ray.org_x = static_cast<float>(origin.x);
        rh.ray.org_y = static_cast<float>(origin.y);
        rh.ray.org_z = static_cast<float>(origin.z);
        rh.ray.dir_x = static_cast<float>(dir.x);
        rh.ray.dir_y = static_cast<float>(dir.y);
        rh.ray.dir_z = static_cast<float>(dir.z);
        rh.ray.tnear = 0.0f;
        rh.ray.tfar = std::numeric_limits<float>::infinity();
        rh.ray.mask = 0xFFFFFFFFu;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene_, &context, &rh);
        Hit h;
        if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
            return h;
        for (size_t i = 0; i < objectOf_.size(); ++i)
            if (objectOf_[i] == rh.hit.geomID)
                h.object = static_cast<int>(i);
        h.triangle = rh.hit.primID;
        h.u = rh.hit.u;
        h.v = rh.hit.v;
        h.geometricNormal = normalize({rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
        return h;
    }

private:
    void release() {
        if (scene_)
            rtcReleaseScene(scene_);
        if (device_)
            rtcReleaseDevice(device_);
        scene_ = nullptr;
        device_ = nullptr;
    }

    RTCDevice device_ = nullptr;
    RTCScene scene_ = nullptr;
    std::vector<unsigned> objectOf_;
    std::string error_;
};

std::shared_ptr<const RayScene> buildRays(const Scene &scene, int threads) {
    tbb::task_arena arena(threads > 0 ? threads : tbb::info::default_concurrency());
    std::shared_ptr<const RayScene> rays;
    arena.execute([&] { rays = std::make_shared<const RayScene>(scene); });
    return rays;
}

namespace {

struct View {
    Vec3 eye, right, up, back; // camera frame; right and up scaled to the image plane at distance 1
};

View viewOf(const Camera &c, int width, int height) {
    const Vec3 back = normalize(c.eye - c.target);
    const Vec3 right = normalize(cross(c.up, back));
    const Vec3 up = cross(back, right);
    const double h = std::tan(0.5 * c.fovY);
    const double w = h * width / height;
    return {c.eye, w * right, h * up, back};
}

// The direction of the ray from the eye through image position (px, py).
Vec3 rayThrough(const View &v, int width, int height, double px, double py) {
    return normalize((2.0 * px / width - 1.0) * v.right + (1.0 - 2.0 * py / height) * v.up - v.back);
}

double radicalInverse2(uint32_t i) {
    double r = 0.0, f = 0.5;
    for (; i; i >>= 1, f *= 0.5)
        if (i & 1u)
            r += f;
    return r;
}

// Lights one shaded sample (the model is documented with Lighting).
Vec3 light(const Lighting &l, const ShadingSample &s, Vec3 toEye) {
    const Vec3 n{s.normal[0], s.normal[1], s.normal[2]};
    const Vec3 color{unitClamp(s.color[0]), unitClamp(s.color[1]), unitClamp(s.color[2])};
    const double ndl = std::max(0.0, dot(n, l.toKey));
    Vec3 direct = (unitClamp(s.diffuse) * (l.ambient + l.key * ndl)) * color;
    if (ndl > 0.0) {
        const double exponent = std::exp2(1.0 + 10.0 * (1.0 - unitClamp(s.roughness)));
        const double highlight = std::pow(std::max(0.0, dot(n, normalize(l.toKey + toEye))), exponent);
        const double spec = unitClamp(s.specular) * l.key * highlight;
        direct = direct + Vec3{spec, spec, spec};
    }
    const Vec3 lit = direct + unitClamp(s.luminous) * color;
    const double m = unitClamp(s.mirror), t = unitClamp(s.transparency);
    const Vec3 reflected = (1.0 - m) * lit + m * l.environment;
    return (1.0 - t) * reflected + t * l.background;
}

struct TileCounts {
    int64_t samples = 0, shaderCalls = 0, changed = 0, grazing = 0;
};

// The weight the shader blends the edge colour in with at this sample: it pulls every channel
// that is on from its old value v to w * edge + (1 - w) * v, so evaluating the sample with all
// channels 0 and with all 1 differs by 1 - w in each channel that is on.
double edgeWeight(const standin::Instance &shader, const ShadingSample &sample) {
    ShadingSample zero = sample, one = sample;
    for (ShadingSample *p : {&zero, &one}) {
        const double v = p == &one ? 1.0 : 0.0;
        p->color[0] = p->color[1] = p->color[2] = v;
        for (const halorim::SampleField field : halorim::kScalarSampleFields)
            p->*field = v;
    }
    shader.evaluate(zero);
    shader.evaluate(one);
    double w = 0.0;
    for (int c = 0; c < 3; ++c)
        w = std::max(w, 1.0 - (one.color[c] - zero.color[c]));
    for (const halorim::SampleField field : halorim::kScalarSampleFields)
        w = std::max(w, 1.0 - (one.*field - zero.*field));
    return unitClamp(w);
}

uint16_t toWord(double linear) { return static_cast<uint16_t>(unitClamp(linear) * 65535.0 + 0.5); }

// Whether evaluate changed any channel of the sample: the edge band shows there.
bool changedChannels(const ShadingSample &a, const ShadingSample &b) {
    bool changed = a.color[0] != b.color[0] || a.color[1] != b.color[1] || a.color[2] != b.color[2];
    for (const halorim::SampleField field : halorim::kScalarSampleFields)
        changed = changed || a.*field != b.*field;
    return changed;
}

} // namespace

std::vector<std::pair<double, double>> samplePattern(int spp) {
    spp = std::max(spp, 1);
    std::vector<std::pair<double, double>> p;
    const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(spp))));
    if (n * n == spp) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                p.emplace_back((i + 0.5) / n, (j + 0.5) / n);
        return p;
    }
    const double shift = 0.5 / spp;
    for (int i = 0; i < spp; ++i)
        p.emplace_back((i + 0.5) / spp, std::fmod(radicalInverse2(static_cast<uint32_t>(i)) + shift, 1.0));
    return p;
}

namespace {

// What every tile of one frame reads, and the counts the tiles add up.
struct Frame {
    const Scene &scene;
    const std::vector<const standin::Instance *> &surfaces;
    const RenderOptions &options;
    int width, height, tilesX, tiles;
    std::vector<std::pair<double, double>> pattern;
    View view;
    std::vector<Rotation> rotations; // each object's turn, as cosines and sines, once for the frame
    Image &image;
    const Progress &progress;
    std::atomic<int64_t> samples{0}, shaderCalls{0}, changed{0}, grazing{0};
    std::atomic<int> done{0};
    std::mutex progressLock;
};

Image emptyImage(const RenderOptions &options, int width, int height) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    Image image{width, height, std::vector<uint8_t>(pixels * 3), {}, {}, {}};
    if (options.transparent)
        image.alpha.resize(pixels);
    if (options.wide)
        image.linear16.resize(pixels * (options.transparent ? 4 : 3));
    if (options.mask)
        image.mask.resize(pixels);
    return image;
}

// The sample a host hands the shader where a ray hit an object: positions, the normal turned
// toward the eye, the cosine, and the surface's own channel values.
ShadingSample hitSample(const Object &o, const Rotation &turn, const RayScene::Hit &hit, Vec3 dir, double px,
                        double py) {
    const auto &tri = o.mesh.triangles[hit.triangle];
    const double b0 = 1.0 - hit.u - hit.v;
    const Vec3 p = b0 * o.mesh.positions[tri[0]] + hit.u * o.mesh.positions[tri[1]] + hit.v * o.mesh.positions[tri[2]];
    Vec3 n = normalize(
        turn.apply(b0 * o.mesh.normals[tri[0]] + hit.u * o.mesh.normals[tri[1]] + hit.v * o.mesh.normals[tri[2]]));
    const Vec3 toEye = -dir;
    Vec3 ng = hit.geometricNormal;
    // Normals of a degenerate triangle come out as zero or NaN: use the face's.
    if (!(length(n) > 0.5))
        n = ng;
    // Seen from the back of a surface (an open mesh), shade that side.
    if (dot(ng, n) < 0.0)
        ng = -ng;
    if (dot(ng, toEye) < 0.0)
        n = -n;
    const Vec3 w = o.placement.toWorld(p, turn);

    ShadingSample s{};
    s.spot[0] = px;
    s.spot[1] = py;
    s.worldPos[0] = w.x, s.worldPos[1] = w.y, s.worldPos[2] = w.z;
    s.normal[0] = n.x, s.normal[1] = n.y, s.normal[2] = n.z;
    s.objectPos[0] = p.x, s.objectPos[1] = p.y, s.objectPos[2] = p.z;
    s.cosine = dot(toEye, n);
    const Vec3 base = !o.fileColors ? o.surface.color
                      : !o.mesh.vertexColors.empty()
                          ? b0 * o.mesh.vertexColors[tri[0]] + hit.u * o.mesh.vertexColors[tri[1]] +
                                hit.v * o.mesh.vertexColors[tri[2]]
                      : !o.mesh.triangleColors.empty() ? o.mesh.triangleColors[hit.triangle]
                                                       : o.surface.color;
    s.color[0] = base.x, s.color[1] = base.y, s.color[2] = base.z;
    s.luminous = o.surface.luminous;
    s.diffuse = o.surface.diffuse;
    s.specular = o.surface.specular;
    s.mirror = o.surface.mirror;
    s.transparency = o.surface.transparency;
    s.roughness = o.surface.roughness;
    return s;
}

// What one pixel's samples add up to.
struct PixelSum {
    Vec3 light; // the lit colour of every sample (the background's too, when it shows)
    int hits = 0; // samples that met an object
    double weights = 0.0; // the edge weights, for the mask
};

// The samples of pixel (x, y): a ray each, shaded where it meets an object, and lit.
PixelSum shadePixel(Frame &f, const RayScene &rays, int x, int y, TileCounts &counts) {
    PixelSum sum;
    for (const auto &[sx, sy] : f.pattern) {
        const double px = x + sx, py = y + sy;
        const Vec3 dir = rayThrough(f.view, f.width, f.height, px, py);
        ++counts.samples;
        const RayScene::Hit hit = rays.intersect(f.view.eye, dir);
        if (hit.object < 0) {
            if (!f.options.transparent)
                sum.light = sum.light + f.scene.light.background;
            continue;
        }
        ++sum.hits;
        const size_t object = static_cast<size_t>(hit.object);
        ShadingSample s = hitSample(f.scene.objects[object], f.rotations[object], hit, dir, px, py);
        if (const standin::Instance *shader = f.surfaces[object]) {
            if (f.options.mask)
                sum.weights += edgeWeight(*shader, s);
            const ShadingSample before = s;
            shader->evaluate(s);
            ++counts.shaderCalls;
            counts.changed += changedChannels(before, s);
            counts.grazing += std::fabs(before.cosine) < kGrazingCosine ? 1 : 0;
        }
        sum.light = sum.light + light(f.scene.light, s, -dir);
    }
    return sum;
}

// One pixel into every picture the options ask for.
void writePixel(Frame &f, int x, int y, const PixelSum &sum) {
    const RenderOptions &options = f.options;
    Image &image = f.image;
    const double inv = 1.0 / static_cast<double>(f.pattern.size());
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x);
    // Without a background the colour is that of the object's samples alone, and their share is
    // the alpha.
    const double colorScale = options.transparent ? (sum.hits ? 1.0 / sum.hits : 0.0) : inv;
    const Vec3 c = colorScale * sum.light;
    uint8_t *out = &image.rgb[at * 3];
    out[0] = toByte(c.x);
    out[1] = toByte(c.y);
    out[2] = toByte(c.z);
    if (options.transparent)
        image.alpha[at] = static_cast<uint8_t>(sum.hits * inv * 255.0 + 0.5);
    if (options.wide) {
        const size_t n = options.transparent ? 4 : 3;
        uint16_t *w = &image.linear16[at * n];
        // Straight alpha, as PNG stores it: the colour of the object's samples alone (0 where
        // there are none), the coverage beside it.
        w[0] = toWord(c.x), w[1] = toWord(c.y), w[2] = toWord(c.z);
        if (options.transparent)
            w[3] = toWord(sum.hits * inv);
    }
    if (options.mask)
        image.mask[at] = static_cast<uint8_t>(unitClamp(sum.weights * inv) * 255.0 + 0.5);
}

void renderTile(Frame &f, const RayScene &rays, int tile) {
    TileCounts counts;
    const int x0 = (tile % f.tilesX) * kTile, y0 = (tile / f.tilesX) * kTile;
    for (int y = y0; y < std::min(y0 + kTile, f.height); ++y)
        for (int x = x0; x < std::min(x0 + kTile, f.width); ++x)
            writePixel(f, x, y, shadePixel(f, rays, x, y, counts));
    f.samples += counts.samples;
    f.shaderCalls += counts.shaderCalls;
    f.changed += counts.changed;
    f.grazing += counts.grazing;
    const int finished = ++f.done;
    if (f.progress) {
        std::lock_guard<std::mutex> lock(f.progressLock);
        f.progress(static_cast<double>(finished) / f.tiles);
    }
}

} // namespace

int objectAt(const Scene &scene, int width, int height, double x, double y, const RayScene *built) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    std::optional<RayScene> own;
    if (!built)
        own.emplace(scene);
    const RayScene &rays = built ? *built : *own;
    const View view = viewOf(scene.camera, width, height);
    return rays.intersect(view.eye, rayThrough(view, width, height, x, y)).object;
}

Image render(const Scene &scene, const std::vector<const standin::Instance *> &surfaces, const RenderOptions &options,
             RenderStats &stats, const Progress &progress, const RayScene *built) {
    const auto started = std::chrono::steady_clock::now();
    const int width = std::max(options.width, 1), height = std::max(options.height, 1);
    Image image = emptyImage(options, width, height);
    const int tilesX = (width + kTile - 1) / kTile, tilesY = (height + kTile - 1) / kTile;
    Frame frame{scene,
                surfaces,
                options,
                width,
                height,
                tilesX,
                tilesX * tilesY,
                samplePattern(options.spp),
                viewOf(scene.camera, width, height),
                {},
                image,
                progress,
                {0},
                {0},
                {0},
                {0},
                {0},
                {}};
    for (const Object &o : scene.objects)
        frame.rotations.push_back(o.placement.rotation());

    // Host order around a frame: init, newTime, the samples, cleanup.
    for (const standin::Instance *s : surfaces)
        if (s) {
            s->init();
            s->newTime(options.frame, options.frame / 30.0);
        }

    const int threads = options.threads > 0 ? options.threads : tbb::info::default_concurrency();
    tbb::task_arena arena(threads);
    double buildSeconds = 0.0;
    arena.execute([&] {
        const auto building = std::chrono::steady_clock::now();
        std::optional<RayScene> own;
        if (!built)
            own.emplace(scene);
        const RayScene &rays = built ? *built : *own;
        buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - building).count();
        tbb::parallel_for(
            tbb::blocked_range<int>(0, frame.tiles, 1),
            [&](const tbb::blocked_range<int> &r) {
                for (int tile = r.begin(); tile != r.end(); ++tile)
                    renderTile(frame, rays, tile);
            },
            tbb::simple_partitioner());
    });

    for (const standin::Instance *s : surfaces)
        if (s)
            s->cleanup();

    stats.samples = frame.samples;
    stats.shaderCalls = frame.shaderCalls;
    stats.changedSamples = frame.changed;
    stats.grazingSamples = frame.grazing;
    stats.buildSeconds = buildSeconds;
    stats.threads = threads;
    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return image;
}

} // namespace renderer
