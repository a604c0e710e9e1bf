// Writes one surface as OBJ (no normals), binary PLY and GLB, for the mesh import benchmark and
// for trying the readers on big files: a torus whose tube radius ripples, so the normals are not
// those of a plain torus, with shared vertices (no seam duplicates). The three files hold the
// same float positions (the OBJ prints each float with 9 digits, which reads back exactly).
//
//   make_meshes OUT_DIR TRIANGLES   # writes OUT_DIR/torus-<TRIANGLES>.{obj,ply,glb}
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "bench/mesh_files.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_meshes OUT_DIR TRIANGLES\n");
        return 2;
    }
    const long long triangles = std::atoll(argv[2]);
    if (triangles < 8 || triangles > 400000000) {
        std::fprintf(stderr, "make_meshes: TRIANGLES must be 8 .. 400000000\n");
        return 2;
    }
    const std::string base = std::string(argv[1]) + "/torus-" + argv[2];
    const benchmesh::Surface s = benchmesh::rippledTorus(static_cast<size_t>(triangles));
    for (const char *ext : {".obj", ".ply", ".glb"}) {
        std::string error;
        if (!benchmesh::write(s, base + ext, error)) {
            std::fprintf(stderr, "make_meshes: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s%s: %zu triangles\n", base.c_str(), ext, s.triangles.size() / 3);
    }
    return 0;
}
