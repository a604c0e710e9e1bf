// Strategy: the input is a glTF file, JSON or binary (the seeds are the test-model package's
// .gltf files with embedded buffers and its .glb files, and a small hand-made GLB with node
// transforms), mutated anywhere: accessor counts, offsets and strides, buffer lengths, node
// trees. Nothing outside the input is read (no folder); every accessor must be checked against
// its buffer; otherwise the checks of mesh_check.h.
#include "fuzz/mesh_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    meshfuzz::singleThread();
    std::string error;
    meshfuzz::check(renderer::readGltf(reinterpret_cast<const char *>(data), size, meshfuzz::kPath, "", size % 3 != 0, error),
                    error);
    return 0;
}
