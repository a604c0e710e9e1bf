#include "renderer/normals.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace renderer {

namespace {

using Corner = uint32_t; // triangle * 3 + corner
constexpr uint32_t kNone = UINT32_MAX;

// Bit pattern of a coordinate, -0 taken as +0 so the two weld.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v == 0.0 ? 0.0 : v); }

uint64_t positionHash(const Vec3 &p) {
    uint64_t h = bits(p.x) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ bits(p.y)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ bits(p.z)) * 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

bool samePosition(const Vec3 &a, const Vec3 &b) {
    return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
}

template <typename F> void forEach(size_t n, F &&f) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); ++i)
            f(i);
    });
}

// For every vertex, the lowest index of a vertex at the same position. An open-addressing table
// filled from many threads keeps the lowest index per position (an atomic minimum), so the answer
// does not depend on which thread came first.
std::vector<uint32_t> weld(const std::vector<Vec3> &positions) {
    const size_t n = positions.size();
    size_t size = 16;
    while (size < 2 * n)
        size *= 2;
    const size_t mask = size - 1;
    std::vector<std::atomic<uint32_t>> table(size);
    forEach(size, [&](size_t i) { table[i].store(kNone, std::memory_order_relaxed); });
    auto slotOf = [&](uint32_t v, bool insert) -> size_t {
        for (size_t s = positionHash(positions[v]) & mask;; s = (s + 1) & mask) {
            uint32_t held = table[s].load(std::memory_order_relaxed);
            for (;;) {
                if (held == kNone) {
                    if (!insert)
                        return s; // not reached for an inserted vertex
                    if (table[s].compare_exchange_weak(held, v, std::memory_order_relaxed))
                        return s;
                    continue; // `held` now has what another thread put there
                }
                if (!samePosition(positions[held], positions[v]))
                    break;
                while (insert && v < held && !table[s].compare_exchange_weak(held, v, std::memory_order_relaxed)) {
                }
                return s;
            }
        }
    };
    forEach(n, [&](size_t v) { slotOf(static_cast<uint32_t>(v), true); });
    std::vector<uint32_t> rep(n);
    forEach(n, [&](size_t v) { rep[v] = table[slotOf(static_cast<uint32_t>(v), false)].load(); });
    return rep;
}

} // namespace

double positionScale(const std::vector<Vec3> &positions) {
    double most = 0;
    for (const Vec3 &p : positions)
        most = std::max({most, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    int exponent = 0;
    std::frexp(most, &exponent); // most = f * 2^exponent, f in [0.5, 1)
    return most > 0 && std::isfinite(most) ? std::ldexp(1.0, -exponent) : 1.0;
}

void buildSmoothNormals(Mesh &m, double maxAngleDegrees) {
    const size_t nv = m.positions.size(), nt = m.triangles.size();
    if (nt > (kNone - 1) / 3 || nv >= kNone)
        throw std::length_error("mesh too large for 32-bit vertex indices");
    const double cosLimit = maxAngleDegrees >= 180.0 ? -2.0 : std::cos(maxAngleDegrees * std::numbers::pi / 180.0);
    const bool colored = !m.vertexColors.empty();

    // Area-weighted face normals (the cross product's length is twice the area), on the scaled
    // corners so that huge coordinates do not overflow.
    const double scale = positionScale(m.positions);
    std::vector<Vec3> face(nt);
    forEach(nt, [&](size_t t) {
        const auto &tri = m.triangles[t];
        face[t] = faceNormal(m.positions[tri[0]], m.positions[tri[1]], m.positions[tri[2]], scale);
    });

    // The corners at each welded position, in corner order: counted, placed, then each list sorted.
    const std::vector<uint32_t> rep = weld(m.positions);
    std::vector<std::atomic<uint32_t>> count(nv + 1);
    forEach(nv + 1, [&](size_t v) { count[v].store(0, std::memory_order_relaxed); });
    forEach(nt * 3, [&](size_t c) { count[rep[m.triangles[c / 3][c % 3]]].fetch_add(1, std::memory_order_relaxed); });
    std::vector<uint32_t> first(nv + 1);
    uint32_t sum = 0;
    for (size_t v = 0; v < nv; ++v) {
        first[v] = sum;
        sum += count[v].load(std::memory_order_relaxed);
        count[v].store(first[v], std::memory_order_relaxed); // now the next free place
    }
    first[nv] = sum;
    std::vector<Corner> corners(nt * 3);
    forEach(nt * 3, [&](size_t c) {
        corners[count[rep[m.triangles[c / 3][c % 3]]].fetch_add(1, std::memory_order_relaxed)] =
            static_cast<Corner>(c);
    });
    std::vector<std::atomic<uint32_t>>().swap(count);

    // Per position: each corner's normal from the faces within the limit of its own, then the
    // corners with equal normal and colour grouped; group[c] numbers them from 0 per position.
    std::vector<uint32_t> group(nt * 3), groups(nv + 1, 0);
    auto cornerNormal = [&](const Corner *list, uint32_t size, uint32_t i) {
        const Vec3 own = face[list[i] / 3];
        const double ownLength = length(own);
        Vec3 n{};
        for (uint32_t j = 0; j < size; ++j) {
            const Vec3 other = face[list[j] / 3];
            if (j == i || dot(own, other) >= cosLimit * ownLength * length(other))
                n = n + other;
        }
        // Faces that cancel out (or nearly, below what a length can be taken of): its own face's.
        return dot(n, n) >= std::numeric_limits<double>::min() ? normalize(n) : normalize(own);
    };
    auto vertexOf = [&](Corner c) { return m.triangles[c / 3][c % 3]; };
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nv, 1024), [&](const tbb::blocked_range<size_t> &r) {
        std::vector<Vec3> normals;
        for (size_t v = r.begin(); v != r.end(); ++v) {
            Corner *list = corners.data() + first[v];
            const uint32_t size = first[v + 1] - first[v];
            if (size == 0)
                continue;
            std::sort(list, list + size);
            normals.resize(size);
            uint32_t made = 0;
            for (uint32_t i = 0; i < size; ++i) {
                normals[i] = cornerNormal(list, size, i);
                group[list[i]] = made;
                for (uint32_t j = 0; j < i; ++j)
                    if (samePosition(normals[j], normals[i]) &&
                        (!colored || samePosition(m.vertexColors[vertexOf(list[j])], m.vertexColors[vertexOf(list[i])]))) {
                        group[list[i]] = group[list[j]];
                        break;
                    }
                if (group[list[i]] == made)
                    ++made;
            }
            groups[v] = made;
        }
    });

    // New vertices numbered position by position, in the order of the lowest old index.
    std::vector<uint32_t> base(nv);
    uint64_t total = 0;
    for (size_t v = 0; v < nv; ++v) {
        base[v] = static_cast<uint32_t>(total);
        total += groups[v];
    }
    if (total >= kNone)
        throw std::length_error("mesh too large for 32-bit vertex indices");
    std::vector<Vec3> positions(total), normals(total), colors(colored ? total : 0);
    // Groups are numbered in the order their first corner comes, which makes that corner the one
    // that writes the vertex. Each corner is in exactly one list, so its index is rewritten in place.
    forEach(nv, [&](size_t v) {
        const Corner *list = corners.data() + first[v];
        const uint32_t size = first[v + 1] - first[v];
        for (uint32_t i = 0, next = 0; i < size; ++i) {
            const Corner c = list[i];
            const uint32_t old = vertexOf(c), made = base[v] + group[c];
            if (group[c] == next) {
                ++next;
                positions[made] = m.positions[old];
                normals[made] = cornerNormal(list, size, i);
                if (colored)
                    colors[made] = m.vertexColors[old];
            }
            m.triangles[c / 3][c % 3] = made;
        }
    });
    m.positions = std::move(positions);
    m.normals = std::move(normals);
    m.vertexColors = std::move(colors);
}

} // namespace renderer
