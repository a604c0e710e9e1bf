// One frame of halorim studio's live render: the coarse frame while things move (half the size
// each way, one sample per pixel) or the full one, which is the frame halorim render makes of the
// same scene, settings and view.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "host/shader.h"
#include "renderer/renderer.h"
#include "renderer/scene.h"
#include "standin/shader.h"

namespace tool {

struct StudioFrame {
    int width = 640, height = 400, spp = 4, threads = 0;
    bool full = true;
    int divisor = 2; // the coarse frame's size is the full one's divided by this each way
    int index = 0; // the frame number the shader is told (a turntable's frame, as render tells it)
};

// The coarse frame's divisors: the server picks one from the last coarse frame's time, so that a
// frame during a drag takes about kCoarseTarget seconds whatever the model and the window.
inline constexpr int kCoarseDivisorLo = 1, kCoarseDivisorHi = 16;
inline constexpr double kCoarseTarget = 0.04;
// The divisor for the next coarse frame after one that took `seconds` at `divisor`: the time goes
// with the pixel count, so with the square of the divisor.
int nextCoarseDivisor(int divisor, double seconds);
// How long the server gives the render worker for one frame: far longer than a full frame of any
// mesh the importer takes.
inline constexpr double kFrameSeconds = 600.0;
// The frame sizes the page may ask for: its render element in device pixels, up to a 4K screen.
inline constexpr int kFrameSideLo = 16, kFrameWidthHi = 3840, kFrameHeightHi = 2160;

// Renders `scene`, framed for the full size (so both kinds show the same view); nullopt as soon
// as `cancelled` says a newer change came (checked after every tile). `rays`: as renderer::render.
std::optional<renderer::Image> renderStudioFrame(const renderer::Scene &scene,
                                                 const std::vector<const standin::Instance *> &shading,
                                                 const StudioFrame &frame, const std::function<bool()> &cancelled,
                                                 double &seconds, renderer::RenderStats *stats = nullptr,
                                                 const renderer::RayScene *rays = nullptr);

} // namespace tool
