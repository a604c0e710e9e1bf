// Debian's tinygltf header, its names moved into a namespace of our own: assimp's Draco library
// carries another tinygltf with other struct layouts, and one process may hold both, so the
// implementation is compiled here (gltf_library.cpp) under this name rather than linked.
#pragma once

#define tinygltf halorim_tinygltf
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
