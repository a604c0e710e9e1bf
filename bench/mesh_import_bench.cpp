// Loading the same generated surface (bench/mesh_files.h: a rippled torus with shared vertices,
// no normals) as OBJ, binary PLY and GLB through our readers and through assimp as the tool used
// it before them (its own vertex joining and its 80 degree smooth normals), in one run. Each load
// runs in a child process, as the tool's import does, so its peak memory is its own: the
// counters give triangles per second (wall clock) and the child's peak resident memory, and the
// table at the end gives ours over assimp for both.
//
//   mesh_import_bench [--triangles N] [benchmark options]   # N: 1000000 by default
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <string>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "bench/mesh_files.h"
#include "renderer/mesh.h"

namespace {

size_t gTriangles = 1000000;
std::string gFolder;

struct Figures {
    double seconds = 0, peakMiB = 0;
    size_t triangles = 0;
};
std::map<std::string, Figures> gFigures; // by "format reader threads"

// What the tool did before its own readers: assimp with its own normals.
size_t assimpLoad(const std::string &path) {
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 80.0f);
    const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_SortByPType |
                                                       aiProcess_PreTransformVertices | aiProcess_GenSmoothNormals |
                                                       aiProcess_JoinIdenticalVertices);
    size_t n = 0;
    for (unsigned i = 0; scene && i < scene->mNumMeshes; ++i)
        n += scene->mMeshes[i]->mNumFaces;
    return n;
}

// One load in a child: its wall time, peak memory and triangle count (0 when it failed).
Figures loadInChild(const std::string &path, bool ours, int threads) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        size_t triangles = 0;
        {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
            std::string error;
            if (ours) {
                const std::optional<renderer::Mesh> m = renderer::loadMesh(path, error);
                triangles = m ? m->triangles.size() : 0;
            } else {
                triangles = assimpLoad(path);
            }
        }
        const ssize_t written = write(fds[1], &triangles, sizeof triangles);
        _exit(written == sizeof triangles ? 0 : 1);
    }
    close(fds[1]);
    Figures f;
    if (read(fds[0], &f.triangles, sizeof f.triangles) != sizeof f.triangles)
        f.triangles = 0;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return f;
}

void BM_load(benchmark::State &state, const std::string &format, bool ours) {
    const int threads = static_cast<int>(state.range(0));
    const std::string path = gFolder + "/torus." + format;
    Figures f;
    for (auto _ : state) {
        f = loadInChild(path, ours, threads);
        state.SetIterationTime(f.seconds);
    }
    if (f.triangles == 0) {
        state.SkipWithError("the load failed");
        return;
    }
    state.counters["Mtri/s"] = static_cast<double>(f.triangles) / f.seconds / 1e6;
    state.counters["peak_MiB"] = f.peakMiB;
    gFigures[format + (ours ? " ours " : " assimp ") + std::to_string(threads)] = f;
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--triangles") == 0) {
            gTriangles = std::stoul(argv[i + 1]);
            for (int j = i; j + 2 <= argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    char folder[] = "/tmp/halorim-mesh-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    gFolder = folder;
    const benchmesh::Surface surface = benchmesh::rippledTorus(gTriangles);
    for (const char *format : {"obj", "ply", "glb"}) {
        std::string error;
        if (!benchmesh::write(surface, gFolder + "/torus." + format, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    for (const char *format : {"obj", "ply", "glb"}) {
        for (bool ours : {true, false}) {
            auto *b = benchmark::RegisterBenchmark((std::string("BM_load/") + format + (ours ? "/ours" : "/assimp")).c_str(),
                                                   [format, ours](benchmark::State &s) { BM_load(s, format, ours); });
            b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ours ? 3 : 1)->Arg(1);
            if (all > 1)
                b->Arg(std::min(all, 10));
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%zu triangles; ours over assimp (time, peak memory), same threads:\n", surface.triangles.size() / 3);
    for (const auto &[key, f] : gFigures) {
        const size_t first = key.find(' '), last = key.rfind(' ');
        if (key.substr(first + 1, last - first - 1) != "ours")
            continue;
        const std::string peer = key.substr(0, first) + " assimp" + key.substr(last);
        if (const auto it = gFigures.find(peer); it != gFigures.end())
            std::printf("  %-4s %2s threads: %6.3f s vs %7.3f s (%.3f), %6.0f MiB vs %6.0f MiB (%.2f)\n",
                        key.substr(0, first).c_str(), key.substr(last + 1).c_str(), f.seconds, it->second.seconds,
                        f.seconds / it->second.seconds, f.peakMiB, it->second.peakMiB, f.peakMiB / it->second.peakMiB);
    }
    std::filesystem::remove_all(gFolder);
    return 0;
}
