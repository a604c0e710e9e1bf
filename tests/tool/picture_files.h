// Reading back what halorim plot and halorim sweep write: CSV rows and decoded PNG images.
#pragma once

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

namespace tooltest {

// One row of halorim plot's CSV.
struct StrengthRow {
    int curve = 0;
    std::string label;
    double cosine = 0, angle = 0, plain = 0, min = 0, p10 = 0, median = 0, p90 = 0, max = 0;
};

// Splits a CSV line; a field in double quotes may hold commas.
inline std::vector<std::string> csvFields(const std::string &line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

inline double csvNumber(const std::string &s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw std::runtime_error("not a number in the CSV: \"" + s + "\"");
    return v;
}

// The rows of a plot CSV; an empty result when the file or its header is not there.
inline std::vector<StrengthRow> readStrengthCsv(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::vector<StrengthRow> rows;
    if (!std::getline(in, line) || line != "curve,label,cosine,angle,plain,min,p10,median,p90,max")
        return rows;
    while (std::getline(in, line)) {
        const auto f = csvFields(line);
        if (f.size() != 10)
            throw std::runtime_error("CSV row with " + std::to_string(f.size()) + " fields: " + line);
        rows.push_back({static_cast<int>(csvNumber(f[0])), f[1], csvNumber(f[2]), csvNumber(f[3]), csvNumber(f[4]),
                        csvNumber(f[5]), csvNumber(f[6]), csvNumber(f[7]), csvNumber(f[8]), csvNumber(f[9])});
    }
    return rows;
}

struct DecodedImage {
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Decodes a whole PNG file through libpng.
inline DecodedImage decodePng(const std::string &path) {
    DecodedImage out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr))
        return out;
    out.ok = true;
    out.width = image.width;
    out.height = image.height;
    return out;
}

} // namespace tooltest
