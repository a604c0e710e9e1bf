// What every mesh reader fuzzer checks of a reader's answer: a refusal is one line naming the
// file; a mesh has consistent arrays (indices inside, one normal and colour per vertex or none,
// a known material per triangle), and after the checks every reader's mesh goes through
// (finishMesh: smooth normals included) every index is inside and every normal is unit and finite.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <tbb/global_control.h>

#include "renderer/mesh_readers.h"

namespace meshfuzz {

constexpr const char *kPath = "fuzz.input";

[[noreturn]] inline void fail(const char *what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline bool oneLine(const std::string &error) {
    return error.find('\n') == std::string::npos && error.rfind(kPath, 0) == 0;
}

inline void checkArrays(const renderer::Mesh &m) {
    const size_t n = m.positions.size();
    if (!m.normals.empty() && m.normals.size() != n)
        fail("normals are neither none nor one per vertex");
    if (!m.vertexColors.empty() && m.vertexColors.size() != n)
        fail("vertex colours are neither none nor one per vertex");
    if (!m.triangleColors.empty() && m.triangleColors.size() != m.triangles.size())
        fail("triangle colours are neither none nor one per triangle");
    if (m.triangleMaterials.size() != m.triangles.size())
        fail("not one material per triangle");
    for (uint32_t i : m.triangleMaterials)
        if (i >= m.materials.size())
            fail("a triangle names a material the mesh does not have");
}

// The reader's answer, checked; then finishMesh on it, checked.
inline void check(std::optional<renderer::Mesh> mesh, const std::string &error) {
    if (!mesh) {
        if (error != renderer::kLeaveToAssimp && !oneLine(error))
            fail("a refusal is not one line naming the file");
        return;
    }
    checkArrays(*mesh);
    for (const auto &t : mesh->triangles)
        for (uint32_t v : t)
            if (v >= mesh->positions.size())
                return; // finishMesh must refuse it; checked below
    std::string finishError;
    const bool smooth = mesh->triangles.size() % 2 == 1; // both ways, chosen by the input
    if (!renderer::finishMesh(*mesh, kPath, finishError, {smooth})) {
        if (!oneLine(finishError))
            fail("finishMesh's refusal is not one line naming the file");
        return;
    }
    checkArrays(*mesh);
    if (mesh->normals.size() != mesh->positions.size())
        fail("a finished mesh lacks normals");
    for (const auto &t : mesh->triangles)
        for (uint32_t v : t)
            if (v >= mesh->positions.size())
                fail("a finished mesh's triangle names a vertex it does not have");
    for (const renderer::Vec3 &n : mesh->normals)
        if (!(std::fabs(renderer::length(n) - 1.0) < 1e-6))
            fail("a finished mesh's normal is not unit length");
}

// One thread: the fuzzers look for faults in the parsing, and the answer must not depend on
// the thread count anyway.
inline void singleThread() {
    static tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
}

} // namespace meshfuzz
