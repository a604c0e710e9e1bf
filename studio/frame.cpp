#include "studio/frame.h"

#include <algorithm>

namespace tool {

namespace {
struct Cancelled {};
} // namespace

std::optional<renderer::Image> renderStudioFrame(const renderer::Scene &scene,
                                                 const std::vector<const standin::Instance *> &shading,
                                                 const StudioFrame &frame, const std::function<bool()> &cancelled,
                                                 double &seconds, renderer::RenderStats *statsOut) {
    const int w = frame.full ? frame.width : std::max(1, frame.width / kCoarseDivisor);
    const int h = frame.full ? frame.height : std::max(1, frame.height / kCoarseDivisor);
    renderer::RenderOptions options{w, h, frame.full ? frame.spp : 1, frame.threads, 0};
    renderer::RenderStats stats;
    try {
        // The renderer reports after every tile; leaving from there drops the rest of the frame.
        renderer::Image image = renderer::render(scene, shading, options, stats, [&](double) {
            if (cancelled && cancelled())
                throw Cancelled{};
        });
        seconds = stats.seconds;
        if (statsOut)
            *statsOut = stats;
        return image;
    } catch (const Cancelled &) {
        return std::nullopt;
    }
}

} // namespace tool
