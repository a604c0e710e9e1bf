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
};

inline constexpr int kCoarseDivisor = 2;
// The frame sizes the page may ask for: its render element in device pixels, up to a 4K screen.
inline constexpr int kFrameSideLo = 16, kFrameWidthHi = 3840, kFrameHeightHi = 2160;

// Renders `scene`, framed for the full size (so both kinds show the same view); nullopt as soon
// as `cancelled` says a newer change came (checked after every tile).
std::optional<renderer::Image> renderStudioFrame(const renderer::Scene &scene,
                                                 const std::vector<const standin::Instance *> &shading,
                                                 const StudioFrame &frame, const std::function<bool()> &cancelled,
                                                 double &seconds, renderer::RenderStats *stats = nullptr);

} // namespace tool
