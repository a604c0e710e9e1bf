// tinygltf's implementation (see gltf_library.h), built with its own warnings left alone.
#define TINYGLTF_IMPLEMENTATION
#include "renderer/gltf_library.h"
