// Smooth vertex normals made from a mesh's faces, the same way for every file format.
//
// Each corner of a triangle gets the sum of the area-weighted face normals of the triangles that
// touch its position (vertices at bit-equal positions are one point, whatever their indices) and
// whose faces turn less than `maxAngleDegrees` from its own triangle's: an edge sharper than that
// stays an edge, so a cube stays a box. The corners of one position that come out with the same
// normal (and the same vertex colour) share one vertex; the others get a vertex of their own.
// The work runs on oneTBB's threads, and every sum is taken in the triangles' order, so the
// normals are bit-identical whatever the thread count.
#pragma once

#include "renderer/mesh.h"

namespace renderer {

// Default limit: the angle beyond which an edge stays an edge.
constexpr double kSmoothingAngle = 80.0;
// The limit of smooth normals asked for (--smooth-normals): every edge smoothed.
constexpr double kSmoothEveryEdge = 180.0;

// A power of two that brings every coordinate of `positions` within 1 (1 for none), and the
// area-weighted normal of a triangle computed on its corners scaled by it: no product overflows,
// and a power of two scales exactly, so the direction is the unscaled one's to the bit.
double positionScale(const std::vector<Vec3> &positions);
inline Vec3 faceNormal(Vec3 a, Vec3 b, Vec3 c, double scale) {
    const Vec3 sa = scale * a;
    return cross(scale * b - sa, scale * c - sa);
}

// Replaces m.normals, and rebuilds m.positions, m.vertexColors and the vertex indices of
// m.triangles to match; triangle order and per-triangle data stay. 180 (or more) smooths every edge.
// The triangles must have positive area and valid indices.
void buildSmoothNormals(Mesh &m, double maxAngleDegrees = kSmoothingAngle);

} // namespace renderer
