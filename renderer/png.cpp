/*
 * Encodes rendered images as PNG, JPEG and animated WebP in memory, then hands the finished bytes
 * to a file or a file set. The still writers check their input, encode into a vector through a
 * callback and pass the result to put; 16-bit PNG uses libpng, the other stills stb_image_write.
 * An animation gathers frames instead: add queues copies and encodes them in parallel batches,
 * encode flushes the rest and joins the bitstreams in frame order, and write stores the result.
 * The first encoder failure is kept and makes every later add and encode fail.
 */
#include "renderer/png.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <tbb/parallel_for.h>

#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "sysio/file_io.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace renderer {

namespace {

// The callers pass their sample count divided by the samples per pixel, so bytes is really a
// number of pixels: a 640 x 480 image needs 307200. The sign is tested first because a negative
// size would turn huge in the casts.
bool sized(const std::string &path, const Image &image, size_t bytes, std::string &error) {
    if (image.width <= 0 || image.height <= 0 ||
        bytes != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        error = path + ": no image to write";
        return false;
    }
    return true;
}

// With a file set the bytes are handed to it under this path; without one they are written
// straight away.
bool put(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error, sysio::FileSet *into) {
    return into ? into->add(path, bytes, error) : sysio::writeFileSafely(path, bytes, error);
}

bool encodeStb(const Image &image, int components, const uint8_t *data, std::vector<uint8_t> &bytes) {
    // The lambda captures nothing, so it converts to the plain C callback stb wants; the vector
    // travels through the context pointer. Chunks are added at the end, so anything already in
    // bytes stays in front of the image.
    auto append = [](void *context, void *chunk, int size) {
        auto *out = static_cast<std::vector<uint8_t> *>(context);
        out->insert(out->end(), static_cast<uint8_t *>(chunk), static_cast<uint8_t *>(chunk) + size);
    };
    // The last argument is the length of a row in bytes; rows are packed without padding.
    return stbi_write_png_to_func(append, &bytes, image.width, image.height, components, data,
                                  image.width * components) != 0;
}

// Encoded in memory, then written whole, so a failing write leaves no partial picture.
bool writeStb(const std::string &path, const Image &image, int components, const uint8_t *data, std::string &error,
              sysio::FileSet *into) {
    std::vector<uint8_t> bytes;
    if (!encodeStb(image, components, data, bytes)) {
        error = path + ": cannot encode the PNG image";
        return false;
    }
    return put(path, bytes, error, into);
}

} // namespace

// No length comes with data, so the caller must supply width * height * components bytes in packed
// rows.
bool writeJpeg(const std::string &path, int width, int height, int components, const uint8_t *data, std::string &error,
               sysio::FileSet *into) {
    if (width <= 0 || height <= 0 || !data) {
        error = path + ": no image to write";
        return false;
    }
    std::vector<uint8_t> bytes;
    auto append = [](void *context, void *chunk, int size) {
        auto *out = static_cast<std::vector<uint8_t> *>(context);
        out->insert(out->end(), static_cast<uint8_t *>(chunk), static_cast<uint8_t *>(chunk) + size);
    };
    // 95 is the JPEG quality, on a scale that ends at 100.
    if (!stbi_write_jpg_to_func(append, &bytes, width, height, components, data, 95)) {
        error = path + ": cannot encode the JPEG image";
        return false;
    }
    return put(path, bytes, error, into);
}

// RGB, or RGBA when the image has alpha.
std::vector<uint8_t> pngSamples(const Image &image) {
    if (image.alpha.empty())
        return image.rgb;
    // alpha holds one value per pixel and rgb three. Pixel 2 takes rgb[6] to rgb[8] and alpha[2],
    // and fills rgba[8] to rgba[11].
    std::vector<uint8_t> rgba(image.alpha.size() * 4);
    for (size_t i = 0; i < image.alpha.size(); ++i) {
        rgba[4 * i] = image.rgb[3 * i];
        rgba[4 * i + 1] = image.rgb[3 * i + 1];
        rgba[4 * i + 2] = image.rgb[3 * i + 2];
        rgba[4 * i + 3] = image.alpha[i];
    }
    return rgba;
}

bool writePng(const std::string &path, const Image &image, std::string &error, sysio::FileSet *into) {
    if (!sized(path, image, image.rgb.size() / 3, error))
        return false;
    // The vector pngSamples returns lives until the end of this full expression, so its pointer
    // stays valid throughout the call. The component count has to follow the same alpha test as
    // pngSamples.
    return writeStb(path, image, image.alpha.empty() ? 3 : 4, pngSamples(image).data(), error, into);
}

bool encodePng(const Image &image, std::vector<uint8_t> &bytes, std::string &error) {
    // There is no path here, so "the frame" takes its place in the message.
    if (!sized("the frame", image, image.rgb.size() / 3, error))
        return false;
    if (!encodeStb(image, image.alpha.empty() ? 3 : 4, pngSamples(image).data(), bytes)) {
        error = "cannot encode the PNG image";
        return false;
    }
    return true;
}

// One byte per pixel, written as a greyscale PNG. If the size check fails, its message is kept
// because nothing after it runs.
bool writeMaskPng(const std::string &path, const Image &image, std::string &error, sysio::FileSet *into) {
    return sized(path, image, image.mask.size(), error) && writeStb(path, image, 1, image.mask.data(), error, into);
}

namespace {

// libpng reports a fatal error by a longjmp; only plain data lives across it.
struct PngMemory {
    std::vector<uint8_t> *bytes;
    const char *message;
};

// libpng requires that an error handler never return. This one notes the message and jumps back to
// the setjmp in encodePng16.
void pngFail(png_structp png, png_const_charp message) {
    static_cast<PngMemory *>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}
// Installed so that warnings are dropped instead of being printed to stderr by libpng's default
// handler.
void pngWarn(png_structp, png_const_charp) {}
void pngAppend(png_structp png, png_bytep data, png_size_t size) {
    std::vector<uint8_t> *out = static_cast<PngMemory *>(png_get_io_ptr(png))->bytes;
    out->insert(out->end(), data, data + size);
}
// The output is a vector in memory, so there is nothing to flush.
void pngFlush(png_structp) {}

// 16 bits a sample, big-endian rows of `channels` samples a pixel, straight alpha, linear.
bool encodePng16(const Image &image, size_t channels, std::vector<uint8_t> &bytes, std::string &why) {
    // PNG stores the high byte of a 16-bit sample first, whatever the machine's order: 0x1234
    // becomes 0x12, 0x34.
    std::vector<uint8_t> rows(image.linear16.size() * 2);
    for (size_t i = 0; i < image.linear16.size(); ++i) {
        rows[2 * i] = static_cast<uint8_t>(image.linear16[i] >> 8);
        rows[2 * i + 1] = static_cast<uint8_t>(image.linear16[i] & 0xff);
    }
    std::vector<png_bytep> rowPointers(static_cast<size_t>(image.height));
    // Bytes per row: 100 pixels of 4 channels take 100 * 4 * 2 = 800. The row pointers are in
    // range only if linear16 holds width * height * channels samples, which writePng16 checks
    // beforehand.
    const size_t stride = static_cast<size_t>(image.width) * channels * 2;
    for (size_t y = 0; y < rowPointers.size(); ++y)
        rowPointers[y] = rows.data() + y * stride;
    // Changed inside libpng before a longjmp, so not an automatic variable of this frame.
    const auto memory = std::make_unique<PngMemory>(PngMemory{&bytes, nullptr});
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, memory.get(), pngFail, pngWarn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Reached when either structure couldn't be made, since info is also null when png is.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        why = "out of memory";
        return false;
    }
    // Returns 0 when first called; a libpng error in the calls below comes back here with a
    // non-zero value. The vectors are built before this point, so the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        why = memory->message ? memory->message : "libpng failed";
        return false;
    }
    png_set_write_fn(png, memory.get(), pngAppend, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 16,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Marks the samples as linear. Without it a viewer would probably take them for sRGB and show
    // the picture too dark.
    png_set_gAMA_fixed(png, info, PNG_GAMMA_LINEAR);
    // png_write_png takes its rows from info, so they have to be set before it runs.
    png_set_rows(png, info, rowPointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePng16(const std::string &path, const Image &image, std::string &error, sysio::FileSet *into) {
    // linear16 carries a fourth sample per pixel exactly when the image has alpha, so this count
    // governs both the size check and the row layout.
    const size_t channels = image.alpha.empty() ? 3 : 4;
    if (!sized(path, image, image.linear16.size() / channels, error))
        return false;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!encodePng16(image, channels, bytes, why)) {
        error = path + ": cannot encode the 16-bit PNG (" + why + ")";
        return false;
    }
    return put(path, bytes, error, into);
}

// Between calls, coded and waiting together hold count frames: a frame enters waiting and later
// moves to coded in the same order.
struct Animation::Impl {
    int width, height;
    AnimationOptions options;
    int count = 0; // frames added
    std::vector<Image> waiting; // added, not yet encoded
    std::vector<std::vector<uint8_t>> coded; // each frame's WebP bitstream, in order
    std::string error; // the first encoder failure
};

Animation::Animation(int width, int height, const AnimationOptions &options) : impl_(std::make_unique<Impl>()) {
    impl_->width = width;
    impl_->height = height;
    impl_->options = options;
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Animation::~Animation() = default;

namespace {

// One frame as a still WebP of its own, RGBA only when the animation keeps alpha.
bool encodeFrame(const Image &frame, const AnimationOptions &options, std::vector<uint8_t> &out) {
    WebPConfig config;
    WebPPicture picture;
    // Both initialisers fail if the linked WebP library doesn't match the headers it was compiled
    // with.
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        return false;
    // A negative quality asks for lossless; other values are passed on as the lossy quality.
    if (options.quality < 0) {
        // Lossless at a middle effort: a turntable frame compresses almost as well at level 2.
        if (!WebPConfigLosslessPreset(&config, 2))
            return false;
    } else {
        config.quality = static_cast<float>(options.quality);
        config.method = 4;
        // With alpha, keep the edge of the coverage exact.
        config.alpha_quality = 100;
    }
    // Lossless encoding needs the exact ARGB pixels. For lossy the import converts straight to
    // YUV, the form that encoder works in.
    picture.use_argb = options.quality < 0 ? 1 : 0;
    picture.width = frame.width;
    picture.height = frame.height;
    bool ok = false;
    // A frame without alpha is imported as RGB even when the animation keeps alpha, so its
    // bitstream is opaque.
    if (!options.alpha || frame.alpha.empty()) {
        ok = WebPPictureImportRGB(&picture, frame.rgb.data(), frame.width * 3) != 0;
    } else {
        std::vector<uint8_t> rgba(frame.alpha.size() * 4);
        for (size_t i = 0; i < frame.alpha.size(); ++i) {
            for (size_t k = 0; k < 3; ++k)
                rgba[4 * i + k] = frame.rgb[3 * i + k];
            rgba[4 * i + 3] = frame.alpha[i];
        }
        ok = WebPPictureImportRGBA(&picture, rgba.data(), frame.width * 4) != 0;
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // The encoder runs only if the import succeeded. Picture and writer are released on both
    // outcomes, and the bytes are copied out before the writer's memory is freed.
    ok = ok && WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    if (ok)
        out.assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return ok;
}

// Encodes the waiting frames side by side, each on its own thread.
void encodeWaiting(Animation::Impl &impl) {
    const size_t first = impl.coded.size();
    // The slots are made before the threads start, so each thread fills its own and the order
    // holds whichever finishes first. Resizing inside the loop would move slots under other
    // threads.
    impl.coded.resize(first + impl.waiting.size());
    std::atomic<bool> failed{false};
    tbb::parallel_for(size_t{0}, impl.waiting.size(), [&](size_t i) {
        if (!encodeFrame(impl.waiting[i], impl.options, impl.coded[first + i]))
            failed = true;
    });
    impl.waiting.clear();
    // A refused frame leaves a slot without a usable bitstream, so the stored error must stop
    // encode from assembling the file.
    if (failed && impl.error.empty())
        impl.error = "the WebP encoder refused a frame";
}

} // namespace

bool Animation::add(const Image &frame, std::string &error) {
    if (frame.width != impl_->width || frame.height != impl_->height) {
        error = "the animation cannot take this frame";
        return false;
    }
    // The frame is copied, so the caller may reuse its image at once. With 8 hardware threads a
    // batch is encoded at 16 frames; the thread count can be reported as 0, hence the minimum of 1
    // below.
    impl_->waiting.push_back(frame);
    ++impl_->count;
    // Enough frames held to keep every thread busy; more would only hold memory.
    if (impl_->waiting.size() >= 2 * static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency())))
        encodeWaiting(*impl_);
    if (!impl_->error.empty()) {
        error = impl_->error;
        return false;
    }
    return true;
}

bool Animation::encode(std::vector<uint8_t> &bytes, std::string &error) {
    // Encodes what is left of the last batch. The coded frames are kept afterwards, so encode can
    // be called again.
    encodeWaiting(*impl_);
    if (!impl_->error.empty()) {
        error = impl_->error;
        return false;
    }
    WebPMux *mux = WebPMuxNew();
    if (!mux) {
        error = "cannot assemble the animation";
        return false;
    }
    // Whole frames, none blended over the one before: a frame's alpha is the picture's own, and
    // the file says it has alpha only when a frame has.
    bool ok = WebPMuxSetCanvasSize(mux, impl_->width, impl_->height) == WEBP_MUX_OK;
    WebPMuxAnimParams params{0, 0}; // background (ignored by viewers that show the canvas), loop for ever
    ok = ok && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK;
    // A rate of zero or less falls back to 12.5 frames a second, which is 80 ms a frame.
    const double fps = impl_->options.fps > 0 ? impl_->options.fps : 12.5;
    for (size_t i = 0; ok && i < impl_->coded.size(); ++i) {
        // Timestamps rounded from the exact times, so a rate like 30 fps does not drift.
        const int start = static_cast<int>(std::lround(1000.0 * static_cast<double>(i) / fps));
        // At 30 fps the times round to 0, 33, 67 and 100 ms, giving durations of 33, 34 and 33:
        // exactly 100 ms for three frames, where a fixed 33 would lose 1 ms.
        const int end = static_cast<int>(std::lround(1000.0 * static_cast<double>(i + 1) / fps));
        WebPMuxFrameInfo info{};
        info.bitstream.bytes = impl_->coded[i].data();
        info.bitstream.size = impl_->coded[i].size();
        info.id = WEBP_CHUNK_ANMF;
        // Above 1000 fps two rounded times can be equal, so a duration of at least 1 ms is forced.
        info.duration = std::max(1, end - start);
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        // The final 0 tells the muxer not to copy the bitstream, so coded must stay unchanged
        // until WebPMuxAssemble is done.
        ok = WebPMuxPushFrame(mux, &info, 0) == WEBP_MUX_OK;
    }
    WebPData data;
    // Initialised so that WebPDataClear below is valid even when assembling was skipped. The
    // assembled data has its own memory and outlives the muxer.
    WebPDataInit(&data);
    ok = ok && WebPMuxAssemble(mux, &data) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (ok)
        bytes.assign(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    if (!ok)
        error = "cannot assemble the animation";
    return ok;
}

bool Animation::write(const std::string &path, std::string &error, sysio::FileSet *into) {
    std::vector<uint8_t> bytes;
    if (!encode(bytes, error)) {
        // Messages from encode don't name a file, so the path is added here.
        error = path + ": " + error;
        return false;
    }
    return into ? into->add(path, std::move(bytes), error) : sysio::writeFileSafely(path, bytes.data(), bytes.size(), error);
}

} // namespace renderer
