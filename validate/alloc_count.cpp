// Counts the allocations of this process, so that the validator can see whether the module
// allocates where it must not (evaluate) and whether it frees what it allocated (destroy).
//
// On Linux the module is a shared object that takes malloc from the program, and its operator
// new ends in malloc too, so counting malloc and its relatives here sees everything: outside the
// sanitizer builds they are replaced and passed on to the C library's own; a sanitizer owns
// malloc and instead reports each allocation to hooks installed here. A Windows DLL keeps the C
// runtime it was linked with, so nothing it allocates reaches this program: there is nothing to
// count, and moduleAllocationsVisible() finds that out instead of assuming either way.
#include <atomic>
#include <cstddef>

#include "validate/checks.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALORIM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HALORIM_SANITIZED 1
#endif
#endif

#if defined(__GLIBC__) && !defined(HALORIM_SANITIZED)
#define HALORIM_COUNT_MALLOC 1
#elif defined(HALORIM_SANITIZED)
#define HALORIM_COUNT_HOOKS 1
#endif

namespace {

std::atomic<uint64_t> gAllocations{0};
std::atomic<int64_t> gLive{0};

[[maybe_unused]] inline void counted(const volatile void *p) {
    if (p) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        gLive.fetch_add(1, std::memory_order_relaxed);
    }
}
[[maybe_unused]] inline void released(const volatile void *p) {
    if (p)
        gLive.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace

#if HALORIM_COUNT_MALLOC
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

void *malloc(size_t n) {
    void *p = __libc_malloc(n);
    counted(p);
    return p;
}
void *calloc(size_t n, size_t size) {
    void *p = __libc_calloc(n, size);
    counted(p);
    return p;
}
void *realloc(void *old, size_t n) {
    void *p = __libc_realloc(old, n);
    if (!old) {
        counted(p);
    } else if (n == 0) {
        released(old);
    } else if (p) {
        gAllocations.fetch_add(1, std::memory_order_relaxed); // a new block in place of the old
    }
    return p;
}
void *memalign(size_t alignment, size_t n) {
    void *p = __libc_memalign(alignment, n);
    counted(p);
    return p;
}
void *aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void **out, size_t alignment, size_t n) {
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)))
        return 22; // EINVAL
    void *p = memalign(alignment, n);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void free(void *p) {
    released(p);
    __libc_free(p);
}
}
#elif HALORIM_COUNT_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
namespace {
void mallocHook(const volatile void *p, size_t) { counted(p); }
void freeHook(const volatile void *p) { released(p); }
const bool gHooked = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook) > 0;
} // namespace
#endif

namespace validate {

AllocationCounts allocationCounts() {
    return {gAllocations.load(std::memory_order_relaxed), gLive.load(std::memory_order_relaxed)};
}

const char *countedAllocators() {
#if HALORIM_COUNT_MALLOC
    return "this tool's malloc, which the module shares";
#elif HALORIM_COUNT_HOOKS
    return gHooked ? "the sanitizer's allocation hooks" : "nothing (the sanitizer took no hooks)";
#else
    return "nothing";
#endif
}

bool moduleAllocationsVisible(const HandlerTable &table, std::string &why) {
    const AllocationCounts before = allocationCounts();
    ShaderInstance instance = table.create(nullptr);
    const AllocationCounts during = allocationCounts();
    table.destroy(instance);
    if (!instance) {
        why = "the module's create() gave no instance";
        return false;
    }
    if (during.allocations > before.allocations)
        return true;
#if defined(_WIN32)
    why = "a Windows module keeps its own C runtime heap, which this tool cannot count";
#else
    why = std::string("the module's allocations do not reach what this tool counts (") + countedAllocators() + ")";
#endif
    return false;
}

} // namespace validate
