#include "studio/frame.h"

#include <algorithm>
#include <cmath>

namespace tool {

namespace {
struct Cancelled {};
} // namespace

std::optional<renderer::Image> renderStudioFrame(const renderer::Scene &scene,
                                                 const std::vector<const standin::Instance *> &shading,
                                                 const StudioFrame &frame, const std::function<bool()> &cancelled,
                                                 double &seconds, renderer::RenderStats *statsOut,
                                                 const renderer::RayScene *rays) {
    const int divisor = std::clamp(frame.divisor, kCoarseDivisorLo, kCoarseDivisorHi);
    const int w = frame.full ? frame.width : std::max(1, frame.width / divisor);
    const int h = frame.full ? frame.height : std::max(1, frame.height / divisor);
    renderer::RenderOptions options{w, h, frame.full ? frame.spp : 1, frame.threads, frame.index};
    renderer::RenderStats stats;
    try {
        // The renderer reports after every tile; leaving from there drops the rest of the frame.
        renderer::Image image = renderer::render(
            scene, shading, options, stats,
            [&](double) {
                if (cancelled && cancelled())
                    throw Cancelled{};
            },
            rays);
        seconds = stats.seconds;
        if (statsOut)
            *statsOut = stats;
        return image;
    } catch (const Cancelled &) {
        return std::nullopt;
    }
}

int nextCoarseDivisor(int divisor, double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::clamp(divisor, kCoarseDivisorLo, kCoarseDivisorHi);
    const double wanted = divisor * std::sqrt(seconds / kCoarseTarget);
    // Up at once when a frame was slow; down one step at a time, so one quick frame does not
    // swing the next to a size that is slow again.
    const int next =
        wanted > divisor ? static_cast<int>(std::ceil(wanted)) : (wanted < divisor - 1 ? divisor - 1 : divisor);
    return std::clamp(next, kCoarseDivisorLo, kCoarseDivisorHi);
}

} // namespace tool
