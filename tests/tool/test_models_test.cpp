// halorim render over every mesh file of the Debian test-model package, and over a damaged
// (truncated) copy of each of the common formats: every run ends with status 0 and a picture, or
// status 1 and one line; none crashes, hangs or leaves a partial file. Skipped when the package
// is not installed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

namespace {

namespace fs = std::filesystem;

const fs::path kModels = "/usr/share/assimp/models";

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Files of the package that are no mesh: textures, notes, shaders, material libraries, buffers.
bool isMeshFile(const fs::path &p) {
    static const char *const kOther[] = {".png",  ".jpg",    ".jpeg", ".bmp", ".tga",      ".dds", ".gif",
                                         ".tif",  ".pcx",    ".txt",  ".md",  ".bin",      ".mtl", ".glsl",
                                         ".vert", ".frag",   ".xml",  ".uc",  ".material", ".ini", ".py",
                                         ".skin", ".shader", ".mat",  ".pk3", ""};
    const std::string ext = lower(p.extension().string());
    return std::none_of(std::begin(kOther), std::end(kOther), [&](const char *o) { return ext == o; });
}

bool isCommonFormat(const fs::path &p) {
    const std::string ext = lower(p.extension().string());
    for (const char *e : {".lwo", ".lwob", ".obj", ".ply", ".gltf", ".glb", ".fbx", ".stl", ".3ds"})
        if (ext == e)
            return true;
    return false;
}

struct Outcome {
    std::string mesh;
    int status = -1;
    std::string err;
    bool image = false, leftovers = false;
    std::string picture; // the PNG's bytes
    int width = 0, height = 0; // of the picture
    int top = -1, bottom = -1, left = -1, right = -1; // free rows and columns round the coverage; -1: none covered
};

// The free rows and columns round the pixels a transparent picture (--alpha) covers.
void measureCoverage(const fs::path &file, Outcome &o) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return;
    image.format = PNG_FORMAT_GA;
    std::vector<uint8_t> ga(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, ga.data(), 0, nullptr))
        return;
    o.width = static_cast<int>(image.width);
    o.height = static_cast<int>(image.height);
    int top = o.height, bottom = -1, left = o.width, right = -1;
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x)
            if (ga[2 * static_cast<size_t>(y * o.width + x) + 1] > 0)
                top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x),
                right = std::max(right, x);
    if (bottom >= 0) {
        o.top = top, o.bottom = o.height - 1 - bottom, o.left = left, o.right = o.width - 1 - right;
    }
}

std::string quoted(const std::string &s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// One run in its own folder, held to a minute by `timeout` (status 124 when it hangs).
Outcome renderOne(const fs::path &mesh, const fs::path &dir, const std::string &extra) {
    fs::create_directories(dir);
    const std::string command = "cd " + quoted(dir.string()) + " && timeout 60 '" HALORIM_TOOL "' render --mesh " +
                                quoted(mesh.string()) + " --width 96 --height 64 --spp 1 --threads 1 --out out.png " +
                                extra + " >/dev/null 2>err.txt";
    const int raw = std::system(command.c_str());
    Outcome o;
    o.mesh = mesh.string();
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    std::ifstream e(dir / "err.txt");
    o.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    std::ifstream png(dir / "out.png", std::ios::binary);
    o.picture.assign(std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>());
    o.image = o.picture.starts_with("\x89PNG\r\n\x1a\n");
    if (o.image && extra.find("--alpha") != std::string::npos)
        measureCoverage(dir / "out.png", o);
    for (const auto &f : fs::directory_iterator(dir))
        o.leftovers = o.leftovers || f.path().filename().string().find(".tmp") != std::string::npos;
    fs::remove_all(dir);
    return o;
}

std::vector<Outcome> renderAll(const std::vector<fs::path> &meshes, const fs::path &work, const std::string &extra) {
    std::vector<Outcome> outcomes(meshes.size());
    std::atomic<size_t> next{0};
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < meshes.size();)
                outcomes[i] = renderOne(meshes[i], work / std::to_string(i), extra);
        });
    for (std::thread &t : pool)
        t.join();
    return outcomes;
}

void checkAll(const std::vector<fs::path> &meshes, const fs::path &work, const std::string &extra = "") {
    const std::vector<Outcome> outcomes = renderAll(meshes, work, extra);
    int pictures = 0, refused = 0;
    for (const Outcome &o : outcomes) {
        SCOPED_TRACE(o.mesh);
        const size_t lines = static_cast<size_t>(std::count(o.err.begin(), o.err.end(), '\n'));
        if (o.status == 0) {
            ++pictures;
            EXPECT_TRUE(o.image) << "status 0 without a picture";
            // The fitted bounds sit in the middle: equal room on opposite sides, to a pixel or two
            // (thin tips that no sample of these small pictures hits make the coverage narrower than
            // the bounds: a bone model misses 8 of 96 columns on one side). Before centring, more than
            // half the package's pictures were off by more than that.
            if (o.top >= 0) {
                EXPECT_LE(std::abs(o.top - o.bottom), 2 + o.height / 16) << o.top << " above, " << o.bottom << " below";
                EXPECT_LE(std::abs(o.left - o.right), 2 + o.width / 16) << o.left << " left, " << o.right << " right";
            }
        } else {
            ++refused;
            EXPECT_EQ(o.status, 1) << o.err;
            EXPECT_EQ(lines, 1u) << o.err;
            EXPECT_FALSE(o.image) << "a picture left behind by a failed run";
        }
        EXPECT_FALSE(o.leftovers) << "a temporary file left behind";
    }
    std::printf("%zu files: %d pictures, %d refused with one line\n", meshes.size(), pictures, refused);
}

class TestModels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(kModels))
            GTEST_SKIP() << kModels << " is not installed (Debian package assimp-testmodels)";
        for (const auto &e : fs::recursive_directory_iterator(kModels))
            if (e.is_regular_file() && isMeshFile(e.path()))
                meshes_.push_back(e.path());
        std::sort(meshes_.begin(), meshes_.end());
        work_ = fs::temp_directory_path() / ("halorim_models_" + std::to_string(getpid()));
        fs::remove_all(work_);
    }
    void TearDown() override { fs::remove_all(work_); }
    std::vector<fs::path> meshes_;
    fs::path work_;
};

TEST_F(TestModels, EveryFileEndsWithAPictureOrOneLineCentred) { checkAll(meshes_, work_, "--alpha"); }

// Files of the z-up formats stand on z and are seen from the side (from -y): the default view is
// the one --up z gives, and for most of them not the one --up y gives.
TEST_F(TestModels, ZUpFormatsAreSeenFromTheSide) {
    std::vector<fs::path> zUp;
    for (const fs::path &m : meshes_) {
        const std::string ext = lower(m.extension().string());
        if (ext == ".3ds" || ext == ".stl" || ext == ".blend")
            zUp.push_back(m);
    }
    ASSERT_GE(zUp.size(), 10u);
    const std::vector<Outcome> byDefault = renderAll(zUp, work_ / "default", "--tilt 5");
    const std::vector<Outcome> asZ = renderAll(zUp, work_ / "z", "--tilt 5 --up z");
    const std::vector<Outcome> asY = renderAll(zUp, work_ / "y", "--tilt 5 --up y");
    int rendered = 0, otherThanY = 0;
    for (size_t i = 0; i < zUp.size(); ++i) {
        SCOPED_TRACE(zUp[i].string());
        if (byDefault[i].status != 0)
            continue;
        ++rendered;
        EXPECT_TRUE(byDefault[i].picture == asZ[i].picture) << "the default view is not the z-up one";
        otherThanY += byDefault[i].picture != asY[i].picture;
    }
    EXPECT_GE(rendered, 10);
    EXPECT_GE(otherThanY, rendered * 3 / 4);
}

// Cut short at a third and at a half, as a broken download leaves them.
TEST_F(TestModels, TruncatedCopiesEndWithAPictureOrOneLine) {
    std::vector<fs::path> copies;
    fs::create_directories(work_ / "cut");
    for (const fs::path &m : meshes_) {
        if (!isCommonFormat(m))
            continue;
        std::ifstream in(m, std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t part : {3, 2}) {
            const fs::path copy = work_ / "cut" / (std::to_string(copies.size()) + m.extension().string());
            std::ofstream(copy, std::ios::binary) << whole.substr(0, whole.size() / part);
            copies.push_back(copy);
        }
    }
    // A few cut PLY headers make the importer loop: a short limit keeps the test quick.
    checkAll(copies, work_ / "runs", "--import-seconds 3");
}

} // namespace
