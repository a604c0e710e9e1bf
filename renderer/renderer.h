// The preview renderer: a small host that ray casts a scene with Embree, parallel over image
// tiles with oneTBB, and hands every surface hit to the loaded shader as a host would.
//
// Per sample the ShadingSample holds the image position, the world position, the unit shading
// normal (turned toward the eye on the back of a surface), objectPos in the object's own
// coordinates, the cosine between the direction to the eye and the shading normal, and the
// surface's base channels. After evaluate the sample is lit with the changed channels
// (Lighting in renderer/scene.h gives the model).
//
// The image is the same bit for bit whatever the thread count: each pixel is computed by one
// task from a fixed pattern of sub-pixel positions, summed in a fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/shader.h"
#include "renderer/scene.h"
#include "standin/shader.h"

namespace renderer {

struct RenderOptions {
    int width = 640;
    int height = 400;
    int spp = 4; // samples per pixel
    int threads = 0; // 0: every hardware thread
    int frame = 0; // handed to the shader's newTime
    bool transparent = false; // background left out: Image::alpha is each pixel's coverage
    bool wide = false; // also Image::linear16, 16-bit linear colour (and alpha) for compositing
    bool mask = false; // also Image::mask, the edge weight the shader applied, as grey
};

constexpr double kGrazingCosine = 0.25;

struct RenderStats {
    int64_t samples = 0; // camera rays cast
    int64_t shaderCalls = 0; // evaluate calls (rays that hit a surface)
    int64_t changedSamples = 0; // of those, the ones whose channels evaluate changed
    // Of the evaluated samples, those seen at a grazing angle (|cosine| below kGrazingCosine),
    // where an outline lies: none means the faces all face the camera.
    int64_t grazingSamples = 0;
    int threads = 0;
    double seconds = 0.0; // the whole render, the ray-tracing structure included
    double buildSeconds = 0.0; // building the ray-tracing structure
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // row by row from the top, 8-bit sRGB
    std::vector<uint8_t> alpha; // with RenderOptions::transparent: coverage, 0..255 per pixel
    std::vector<uint16_t> linear16; // with RenderOptions::wide: RGB (RGBA when transparent), linear, straight alpha
    std::vector<uint8_t> mask; // with RenderOptions::mask: the mean edge weight, 0..255 per pixel
};

// Called after each tile with the fraction of the image done; calls never overlap.
using Progress = std::function<void(double)>;

// The ray-tracing structure of a scene's objects where they stand, built apart from a frame so
// that frames which move only the camera, the light or the colours (an orbit) reuse it. Throws
// std::runtime_error as render does.
class RayScene;
std::shared_ptr<const RayScene> buildRays(const Scene &scene, int threads = 0);

// Renders `scene` with surfaces[i] shading scene.objects[i] (null: that object without the shader), each through
// the table its instance was made from. Throws std::runtime_error when Embree cannot start or build the scene.
Image render(const Scene &scene, const std::vector<const standin::Instance *> &surfaces, const RenderOptions &options,
             RenderStats &stats, const Progress &progress = {}, const RayScene *rays = nullptr);
// (`rays`, when given, is buildRays of these objects where they stand now: the frame skips the build.)

// The object whose surface the ray through image position (x, y) of a `width` x `height` frame
// meets first (x, y in pixels from the top left corner, a pixel's centre at +0.5), as render's
// samples meet it; -1 where the background shows. `rays`: as render's.
int objectAt(const Scene &scene, int width, int height, double x, double y, const RayScene *rays = nullptr);

// Sub-pixel positions of the samples of one pixel, each coordinate in (0, 1).
std::vector<std::pair<double, double>> samplePattern(int spp);

} // namespace renderer
