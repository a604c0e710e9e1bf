// lifecycle and leaks: instances created, copied, loaded, saved and destroyed in random order
// as a host's scene editing does, and whether the module frees all it allocates.
#include "validate/checks.h"

namespace validate {

namespace {

// A pool of live instances worked by random operations. Returns the operations done.
long cycle(Loaded &loaded, Rng &rng, long operations, Report &report) {
    const HandlerTable &t = loaded.table();
    std::vector<ShaderInstance> pool;
    long done = 0;
    auto pick = [&] { return pool[static_cast<size_t>(rng.below(static_cast<long>(pool.size())))]; };
    for (long i = 0; i < operations; ++i, ++done) {
        // An empty pool forces a create, so the other branches can index it freely. Below 16
        // instances both 0 and 8 mean create, 2 draws in 9; from 16 on, 8 drops out and leaves
        // create 1 draw in 8 against 2 in 8 for destroy, so the pool tends to shrink again.
        const long op = pool.empty() ? 0 : rng.below(pool.size() >= 16 ? 8 : 9);
        if (op == 0 || op == 8) {
            ShaderInstance s = t.create(nullptr);
            if (!s) {
                report.fault("create() gave null after " + std::to_string(done) + " operations");
                break;
            }
            pool.push_back(s);
        } else if (op == 1 || op == 2) {
            const size_t at = static_cast<size_t>(rng.below(static_cast<long>(pool.size())));
            t.destroy(pool[at]);
            pool.erase(pool.begin() + static_cast<long>(at));
        } else if (op == 3) {
            // Two separate draws, so both can be the same instance; with one in the pool they must
            // be.
            ShaderInstance from = pick(), to = pick();
            if (const char *e = t.copy(from, to))
                report.fault(std::string("copy() failed: ") + e);
        } else if (op == 4) {
            // Copy onto itself changes nothing.
            ShaderInstance s = pick();
            const standin::MemoryStream before = saveOf(t, s, STREAM_BINARY);
            t.copy(s, s);
            if (!sameChunks(before, saveOf(t, s, STREAM_BINARY)))
                report.fault("copy() of an instance onto itself changed its block");
        } else if (op == 5) {
            loadInto(t, pick(), validBlock(rng), rng.chance(0.5) ? STREAM_BINARY : 1);
        } else if (op == 6) {
            const standin::MemoryStream s = saveOf(t, pick(), rng.chance(0.5) ? STREAM_BINARY : 1);
            if (s.chunks.size() != static_cast<size_t>(kNumbers))
                report.fault("save() wrote " + std::to_string(s.chunks.size()) + " numbers");
        } else {
            ShaderInstance s = pick();
            // Both results are held until cleanup() and flags() have run, so an instance whose
            // init() failed still goes through the whole sequence.
            const char *a = t.init(s);
            const char *b = t.newTime(s, static_cast<int32_t>(rng.below(1000)), rng.unit());
            t.cleanup(s);
            t.flags(s);
            if (a || b)
                report.fault("init() or newTime() returned an error");
        }
        loaded.host().clearMessages(); // the host keeps every message; this one is not looked at
    }
    // Runs after the early break too, since checkLeaks compares live counts on the footing that
    // cycle() leaves no instance behind.
    for (ShaderInstance s : pool)
        t.destroy(s);
    return done;
}

} // namespace

// The null destroy and one copy onto itself are tried alone first, where messages can be counted
// exactly; cycle() then mixes the operations and drops the messages.
void checkLifecycle(const Context &context, Report &report) {
    Loaded loaded(context.options.module);
    if (!needModule(loaded, report))
        return;
    const HandlerTable &t = loaded.table();
    Rng rng(context.seed);
    t.destroy(nullptr); // null is ignored

    // copy shows "Now copying" once per call, onto itself too.
    ShaderInstance a = t.create(nullptr);
    // Cleared after create() and counted before destroy(), so that only what copy() showed is in
    // the number.
    loaded.host().clearMessages();
    t.copy(a, a);
    const size_t shown = loaded.host().messages().size();
    t.destroy(a);
    if (shown != 1)
        report.fault("copy() onto itself showed " + std::to_string(shown) + " messages, not 1");

    const long done = cycle(loaded, rng, context.scaled(31250), report);
    report.counts = std::to_string(done) + " operations on up to 16 live instances (create, destroy, copy, copy onto "
                                           "itself, load, save, init/newTime/cleanup), destroy of null";
}

// Judges by the net number of live blocks, which must return to where it stood once the instances
// are destroyed. The counters cover the whole process, so anything the host still holds would look
// like a leak too.
void checkLeaks(const Context &context, Report &report) {
    Loaded loaded(context.options.module);
    if (!needModule(loaded, report))
        return;
    std::string why;
    // Where the module's allocations go uncounted, the live count would stay level whatever it
    // leaked, so the check is skipped instead of passing.
    if (!moduleAllocationsVisible(loaded.table(), why)) {
        report.skip(why);
        return;
    }
    standin::Host &host = loaded.host();
    Rng rng(context.seed);
    // A first round so that the host's own buffers have their size before counting starts.
    Report warm;
    // Faults found here go to a Report that is dropped; the rounds below run the same kinds of
    // operation and do report.
    cycle(loaded, rng, 200, warm);
    host.clearMessages();

    const HandlerTable &t = loaded.table();
    const AllocationCounts before = allocationCounts();
    ShaderInstance one = t.create(nullptr);
    // With 500 blocks live before and 502 now, an instance holds 2; after destroy() the count must
    // be 500 again.
    const int64_t perInstance = allocationCounts().live - before.live;
    t.destroy(one);
    if (allocationCounts().live != before.live)
        report.fault("create() then destroy() leaves " + std::to_string(allocationCounts().live - before.live) +
                     " allocations live");

    const long rounds = context.scaled(8);
    long done = 0;
    for (long r = 0; r < rounds; ++r) {
        const AllocationCounts start = allocationCounts();
        done += cycle(loaded, rng, 2000, report);
        host.clearMessages();
        const int64_t left = allocationCounts().live - start.live;
        // A negative number is a fault as well: the round freed more than it allocated.
        if (left != 0) {
            report.fault("round " + std::to_string(r + 1) + " of 2000 operations left " + std::to_string(left) +
                         " allocations live after every instance was destroyed");
            break;
        }
    }
    report.counts = std::to_string(done) + " operations in " + std::to_string(rounds) + " rounds, " +
                    std::to_string(perInstance) + " live allocation(s) per instance, counted through " +
                    countedAllocators();
}

} // namespace validate
