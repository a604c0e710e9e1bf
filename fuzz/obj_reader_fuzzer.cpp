// Strategy: the input is an OBJ file's text (the seeds are the test-model package's OBJ files
// and small hand-made ones: continuations, negative indices, concave polygons, vertex colours),
// mutated anywhere. The reader refuses in one line or gives a consistent mesh, which the shared
// checks then finish (mesh_check.h). No material library is read.
#include "fuzz/mesh_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    meshfuzz::singleThread();
    std::string error;
    meshfuzz::check(renderer::readObj(reinterpret_cast<const char *>(data), size, meshfuzz::kPath, "", size % 3 != 0, error),
                    error);
    return 0;
}
