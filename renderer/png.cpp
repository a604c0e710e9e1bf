#include "renderer/png.h"

#include <cstdint>
#include <vector>

#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "standin/file_io.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace renderer {

namespace {

bool sized(const std::string &path, const Image &image, size_t bytes, std::string &error) {
    if (image.width <= 0 || image.height <= 0 || bytes != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        error = path + ": no image to write";
        return false;
    }
    return true;
}

// Encoded in memory, then written whole, so a failing write leaves no partial picture.
bool writeStb(const std::string &path, const Image &image, int components, const uint8_t *data, std::string &error) {
    std::vector<uint8_t> bytes;
    auto append = [](void *context, void *chunk, int size) {
        auto *out = static_cast<std::vector<uint8_t> *>(context);
        out->insert(out->end(), static_cast<uint8_t *>(chunk), static_cast<uint8_t *>(chunk) + size);
    };
    if (!stbi_write_png_to_func(append, &bytes, image.width, image.height, components, data, image.width * components)) {
        error = path + ": cannot encode the PNG image";
        return false;
    }
    return standin::writeFileSafely(path, bytes, error);
}

} // namespace

bool writePng(const std::string &path, const Image &image, std::string &error) {
    if (!sized(path, image, image.rgb.size() / 3, error))
        return false;
    if (image.alpha.empty())
        return writeStb(path, image, 3, image.rgb.data(), error);
    std::vector<uint8_t> rgba(image.alpha.size() * 4);
    for (size_t i = 0; i < image.alpha.size(); ++i) {
        rgba[4 * i] = image.rgb[3 * i];
        rgba[4 * i + 1] = image.rgb[3 * i + 1];
        rgba[4 * i + 2] = image.rgb[3 * i + 2];
        rgba[4 * i + 3] = image.alpha[i];
    }
    return writeStb(path, image, 4, rgba.data(), error);
}

bool writeMaskPng(const std::string &path, const Image &image, std::string &error) {
    return sized(path, image, image.mask.size(), error) && writeStb(path, image, 1, image.mask.data(), error);
}

bool writePng16(const std::string &path, const Image &image, std::string &error) {
    const size_t channels = image.alpha.empty() ? 3 : 4;
    if (!sized(path, image, image.linear16.size() / channels, error))
        return false;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = channels == 4 ? PNG_FORMAT_LINEAR_RGB_ALPHA : PNG_FORMAT_LINEAR_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(png, size, 0, image.linear16.data(), 0, nullptr)) {
        error = path + ": cannot encode the 16-bit PNG (" + png.message + ")";
        return false;
    }
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.linear16.data(), 0, nullptr)) {
        error = path + ": cannot encode the 16-bit PNG (" + png.message + ")";
        return false;
    }
    bytes.resize(size);
    return standin::writeFileSafely(path, bytes, error);
}

struct Animation::Impl {
    int width, height, frameMs, timestamp = 0;
    WebPAnimEncoder *encoder = nullptr;
};

Animation::Animation(int width, int height, int frameMilliseconds) : impl_(std::make_unique<Impl>()) {
    impl_->width = width;
    impl_->height = height;
    impl_->frameMs = frameMilliseconds;
    WebPAnimEncoderOptions options;
    if (WebPAnimEncoderOptionsInit(&options))
        impl_->encoder = WebPAnimEncoderNew(width, height, &options);
}

Animation::~Animation() {
    if (impl_->encoder)
        WebPAnimEncoderDelete(impl_->encoder);
}

bool Animation::add(const Image &frame, std::string &error) {
    if (!impl_->encoder || frame.width != impl_->width || frame.height != impl_->height) {
        error = "the animation cannot take this frame";
        return false;
    }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        error = "the WebP encoder did not start";
        return false;
    }
    config.lossless = 1;
    picture.use_argb = 1;
    picture.width = frame.width;
    picture.height = frame.height;
    bool ok = false;
    if (frame.alpha.empty()) {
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
    ok = ok && WebPAnimEncoderAdd(impl_->encoder, &picture, impl_->timestamp, &config);
    WebPPictureFree(&picture);
    if (!ok) {
        error = std::string("the WebP encoder refused a frame (") + WebPAnimEncoderGetError(impl_->encoder) + ")";
        return false;
    }
    impl_->timestamp += impl_->frameMs;
    return true;
}

bool Animation::write(const std::string &path, std::string &error) {
    WebPData data;
    WebPDataInit(&data);
    if (!impl_->encoder || !WebPAnimEncoderAdd(impl_->encoder, nullptr, impl_->timestamp, nullptr) ||
        !WebPAnimEncoderAssemble(impl_->encoder, &data)) {
        error = path + ": cannot assemble the animation";
        return false;
    }
    const bool written = standin::writeFileSafely(path, data.bytes, data.size, error);
    WebPDataClear(&data);
    return written;
}

} // namespace renderer
