// Strategy: the input is a PLY file (the seeds are the test-model package's PLY files, ASCII and
// binary, and small hand-made ones in both byte orders with list and scalar types of every
// width), mutated anywhere: header counts and types, list lengths, indices. Counts larger than
// the file must be refused before memory is taken; otherwise the checks of mesh_check.h.
#include "fuzz/mesh_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    meshfuzz::singleThread();
    std::string error;
    meshfuzz::check(renderer::readPly(reinterpret_cast<const char *>(data), size, meshfuzz::kPath, size % 3 != 0, error),
                    error);
    return 0;
}
