// Writing a turntable as an animated WebP: 36 frames of the default scene (640 x 400), rendered
// once, then encoded and written per iteration. The peer is the way the tool wrote it before:
// libwebp's animation encoder, one frame after another, lossless with inter-frame differences.
// Ours encodes each frame whole on every thread (also timed on one thread), lossless or lossy.
// Wall-clock time per file; the ratio line compares each to the peer.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "bench/loaded_module.h"
#include "bench/speed_reporter.h"
#include "hostkit/settings_names.h"
#include "renderer/png.h"
#include "renderer/renderer.h"
#include "renderer/scene.h"

namespace {

// Renders one set of turntable images and times several ways of turning them into an animated
// WebP. frames() builds the images on its first call and hands each benchmark the same cached
// vector before its loop starts, so rendering is not timed. The peer benchmark drives libwebp
// directly, while the other three go through writeOurs and differ only in options and thread
// count. Each benchmark reports its output size as the bytes counter.
constexpr int kFrames = 36, kWidth = 640, kHeight = 400;

const std::vector<renderer::Image> &frames() {
    static const std::vector<renderer::Image> kImages = [] {
        const HandlerTable &table = halorim::LoadedModule::table();
        hostkit::SettingsNumbers settings = hostkit::defaultSettings(table);
        hostkit::applyShowcase(settings);
        renderer::Scene scene = renderer::defaultScene();
        renderer::frameView(scene, {}, kWidth, kHeight, kFrames);
        // surfaces holds raw pointers to the instances that owned keeps alive, one per scene
        // object in object order, so owned must outlive the last render call.
        std::vector<std::unique_ptr<standin::Instance>> owned;
        std::vector<const standin::Instance *> surfaces;
        for (size_t i = 0; i < scene.objects.size(); ++i) {
            owned.push_back(hostkit::loadedInstance(table, settings));
            surfaces.push_back(owned.back().get());
        }
        std::vector<renderer::Image> images;
        for (int f = 0; f < kFrames; ++f) {
            // Each frame turns a fresh copy, so angles do not add up. Frame 9 gets 2 pi * 9 / 36,
            // a quarter turn, and frame 35 stops 10 degrees short of a full turn, so a looping
            // animation does not show the first view twice in a row.
            renderer::Scene turned = scene;
            turned.turn(2.0 * 3.14159265358979323846 * f / kFrames);
            renderer::RenderStats stats;
            images.push_back(renderer::render(turned, surfaces, {kWidth, kHeight, 1, 0, f}, stats));
        }
        return images;
    }();
    return kImages;
}

// The process id keeps two simultaneous runs from writing over each other's file.
std::string outPath() { return "/tmp/halorim_animation_bench_" + std::to_string(getpid()) + ".webp"; }

void writeOurs(benchmark::State &state, const renderer::AnimationOptions &options, int threads) {
    const std::vector<renderer::Image> &images = frames();
    const std::string path = outPath();
    size_t bytes = 0;
    // A count of 0 leaves the limit to TBB. The arena is made before the loop, so its construction
    // is not timed.
    tbb::task_arena arena(threads > 0 ? threads : tbb::task_arena::automatic);
    for (auto _ : state) {
        arena.execute([&] {
            renderer::Animation animation(kWidth, kHeight, options);
            std::string error;
            for (const renderer::Image &image : images)
                if (!animation.add(image, error))
                    state.SkipWithError(error.c_str());
            if (!animation.write(path, error))
                state.SkipWithError(error.c_str());
        });
        FILE *f = std::fopen(path.c_str(), "rb");
        if (f) {
            std::fseek(f, 0, SEEK_END);
            bytes = static_cast<size_t>(std::ftell(f));
            std::fclose(f);
        }
    }
    std::remove(path.c_str());
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The previous writer: WebPAnimEncoder with its default (lossless, sub-frame) options.
void BM_peer_anim_encoder(benchmark::State &state) {
    const std::vector<renderer::Image> &images = frames();
    size_t bytes = 0;
    for (auto _ : state) {
        WebPAnimEncoderOptions options;
        WebPAnimEncoderOptionsInit(&options);
        WebPAnimEncoder *encoder = WebPAnimEncoderNew(kWidth, kHeight, &options);
        int timestamp = 0;
        for (const renderer::Image &image : images) {
            WebPConfig config;
            WebPPicture picture;
            WebPConfigInit(&config);
            WebPPictureInit(&picture);
            config.lossless = 1;
            // Set before the import, this makes libwebp fill the ARGB pixels that lossless coding
            // reads instead of YUV planes.
            picture.use_argb = 1;
            picture.width = kWidth;
            picture.height = kHeight;
            WebPPictureImportRGB(&picture, image.rgb.data(), kWidth * 3);
            WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
            WebPPictureFree(&picture);
            timestamp += 80;
        }
        // A null frame marks the end: its timestamp, 36 * 80 = 2880 ms, gives the last frame,
        // which starts at 2800, its 80 ms.
        WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
        WebPData data;
        WebPDataInit(&data);
        WebPAnimEncoderAssemble(encoder, &data);
        // The size is taken before WebPDataClear, which frees the buffer and resets the struct.
        bytes = data.size;
        benchmark::DoNotOptimize(data.bytes);
        WebPDataClear(&data);
        WebPAnimEncoderDelete(encoder);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_lossless_1_thread(benchmark::State &state) { writeOurs(state, {12.5, -1, false}, 1); }
void BM_lossless_all_threads(benchmark::State &state) { writeOurs(state, {12.5, -1, false}, 0); }
void BM_lossy_q80_all_threads(benchmark::State &state) { writeOurs(state, {12.5, 80, false}, 0); }

} // namespace

// Real time is used because the benchmark thread's CPU time would miss work done on TBB's worker
// threads.
BENCHMARK(BM_peer_anim_encoder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_lossless_1_thread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_lossless_all_threads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_lossy_q80_all_threads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv) {
    return halorim::runWithSpeeds(argc, argv, {"BM_peer_anim_encoder", "s/file", "speed x peer"});
}
