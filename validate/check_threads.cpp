// concurrency and render path: evaluate() as render threads call it, in fresh processes so
// that the module's one-time set-up happens under the test and not before it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "hostkit/panel_names.h"
#include "standin/panels.h"
#include "schema/channels.h"
#include "validate/checks.h"

namespace validate {

namespace {

// Threads with an even index share one instance and those with an odd index have their own, so an
// even number here gives the two groups equal size.
constexpr int kThreads = 32;
constexpr long kSamplesPerThread = 1500;

// Settings with both roughness options on and every channel enabled: the noise runs in both zones.
Numbers roughBlock(Rng &rng) {
    Numbers n = validBlock(rng);
    n[field::LineRoughness] = n[field::FallRoughness] = 1;
    // Width and falloff are at least 0.1, so neither zone is empty and zoneSample has a real range
    // to draw from in both.
    n[field::Start] = rng.range(0.0, 0.3);
    n[field::Width] = rng.range(0.1, 0.4);
    n[field::Falloff] = rng.range(0.1, 0.4);
    n[field::Dissolve] = 0;
    for (int i = 0; i < 7; ++i)
        n[static_cast<size_t>(field::Channels + i)] = 1;
    return n;
}

// Puts the cosine in the band or in the falloff beyond it. With start 0.2, width 0.3 and falloff
// 0.2, the band is 0.2 to 0.5 and the falloff 0.5 to 0.7.
ShadingSample zoneSample(Rng &rng, const Numbers &n, bool band) {
    ShadingSample s{};
    const double start = n[field::Start], inner = start + n[field::Width];
    s.cosine = band ? rng.range(start, inner) : rng.range(inner, inner + n[field::Falloff]);
    for (double &v : s.objectPos)
        v = rng.range(-50.0, 50.0);
    for (double &v : s.color)
        v = rng.unit();
    for (const halorim::SampleField field : halorim::kScalarSampleFields)
        s.*field = rng.unit();
    return s;
}

} // namespace

// The threads and samples named in the counts are those of childConcurrency. Several processes are
// needed because a one-time set-up can be raced only once in each.
void checkConcurrency(const Context &context, Report &report) {
    const long processes = context.scaled(20);
    runChildren(context, processes, report, "process");
    report.counts = std::to_string(processes) + " fresh processes x " + std::to_string(kThreads) + " threads x " +
                    std::to_string(kSamplesPerThread) +
                    " samples, both roughness options on, results compared bit "
                    "for bit with one thread";
}

// Reports through standard output, in lines that begin with "fault" or "counts", and through its
// return value, which is 1 on any mismatch.
int childConcurrency(const Context &context) {
    Loaded loaded(context.options.module);
    if (!loaded.ok()) {
        std::printf("fault cannot run: %s\n", loaded.error.c_str());
        return 1;
    }
    const HandlerTable &t = loaded.table();
    Rng rng(context.seed);
    const Numbers block = roughBlock(rng);
    std::vector<ShadingSample> samples;
    for (long i = 0; i < kSamplesPerThread; ++i)
        samples.push_back(zoneSample(rng, block, i % 2 == 0));

    // Half the threads share one instance, the others have one each.
    ShaderInstance shared = t.create(nullptr);
    std::vector<ShaderInstance> own(kThreads, nullptr);
    loadInto(t, shared, block, STREAM_BINARY);
    for (int i = 1; i < kThreads; i += 2) {
        own[static_cast<size_t>(i)] = t.create(nullptr);
        loadInto(t, own[static_cast<size_t>(i)], block, STREAM_BINARY);
    }
    // Each thread keeps its first pass, the one that may meet the module's one-time set-up, and
    // evaluates the same samples once more, which must give the same bits.
    std::vector<std::vector<ShadingSample>> results(kThreads, samples);
    // Each thread writes only the slot of its own index, here and in `results`, and neither vector
    // is resized meanwhile, so no lock is needed.
    std::vector<long> laterMismatches(kThreads, 0);
    std::atomic<int> ready{0}, finished{0};
    std::atomic<bool> go{false};
    // The main thread must not call evaluate() before the threads are released, or the set-up
    // would be over before they could meet in it.
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ShaderInstance instance = i % 2 ? own[static_cast<size_t>(i)] : shared;
            std::vector<ShadingSample> &first = results[static_cast<size_t>(i)];
            // Copied before the thread reports ready, so that the copying does not spread out the
            // start.
            std::vector<ShadingSample> again = samples;
            ready.fetch_add(1);
            // Spins without yielding so that the threads enter evaluate() as close together as
            // possible. The acquire pairs with the release in the main thread's store.
            while (!go.load(std::memory_order_acquire)) {
            }
            for (ShadingSample &s : first)
                t.evaluate(instance, &s);
            for (ShadingSample &s : again)
                t.evaluate(instance, &s);
            if (std::memcmp(again.data(), first.data(), samples.size() * sizeof(ShadingSample)) != 0)
                ++laterMismatches[static_cast<size_t>(i)];
            finished.fetch_add(1);
        });
    while (ready.load() < kThreads)
        std::this_thread::yield();
    go.store(true, std::memory_order_release);
    // Meanwhile the main thread edits other instances, as the threading contract allows: first the
    // options panel, then blocks loaded, copied and saved and a render's calls, until the threads end.
    const ServerRecord *panelServer = loaded.session->interfaceServer();
    long edits = 0;
    // The body runs at least once, so the panel is worked even if the threads are already done.
    do {
        // Both are new in each round and known to the main thread only; the instances being
        // evaluated must not be edited here.
        ShaderInstance a = t.create(nullptr), b = t.create(nullptr);
        if (edits == 0 && panelServer) {
            standin::Panels panels;
            panels.attach(loaded.host());
            std::string error;
            if (auto script = hostkit::parsePanelScript("set Start 20; press Line Roughness; ok", error))
                panels.push(std::move(*script));
            panelServer->activate(2, loaded.host().global(), b, nullptr);
        }
        loadInto(t, a, validBlock(rng), edits % 2 ? 1 : STREAM_BINARY);
        t.copy(a, b);
        saveOf(t, b, STREAM_BINARY);
        t.flags(b);
        t.init(b);
        t.newTime(b, static_cast<int32_t>(edits), 0.0);
        t.cleanup(b);
        t.destroy(a);
        t.destroy(b);
        loaded.host().clearMessages();
        ++edits;
    } while (finished.load() < kThreads);
    // Joining also makes the threads' plain writes to `results` and `laterMismatches` visible, so
    // they may not be read before this.
    for (std::thread &th : threads)
        th.join();

    // One thread, afterwards, on a fresh instance: the reference.
    ShaderInstance single = t.create(nullptr);
    loadInto(t, single, block, STREAM_BINARY);
    std::vector<ShadingSample> reference = samples;
    for (ShadingSample &s : reference)
        t.evaluate(single, &s);
    // The bytes are compared, so even a zero of the other sign is a mismatch. All are counted, but
    // only the first three are printed.
    long mismatches = 0;
    for (int i = 0; i < kThreads; ++i)
        for (long k = 0; k < kSamplesPerThread; ++k)
            if (std::memcmp(&results[static_cast<size_t>(i)][static_cast<size_t>(k)],
                            &reference[static_cast<size_t>(k)], sizeof(ShadingSample)) != 0) {
                if (mismatches < 3)
                    std::printf("fault thread %d (%s instance) sample %ld differs from one thread's result\n", i,
                                i % 2 ? "its own" : "the shared", k);
                ++mismatches;
            }
    for (int i = 0; i < kThreads; ++i)
        if (laterMismatches[static_cast<size_t>(i)]) {
            std::printf("fault thread %d: its second pass differs from its first\n", i);
            ++mismatches;
        }
    t.destroy(single);
    t.destroy(shared);
    for (ShaderInstance s : own)
        t.destroy(s);
    std::printf("counts %d threads, %ld samples each, %ld main-thread edits of other instances meanwhile, %ld "
                "mismatches\n",
                kThreads, kSamplesPerThread, edits, mismatches);
    return mismatches ? 1 : 0;
}

void checkRenderPath(const Context &context, Report &report) {
    runChildren(context, 1, report, "process");
    // A skipped child has given its reason already, and counts of calls that were not made would
    // be wrong.
    if (report.status != Report::Skipped)
        report.counts = std::to_string(context.scaled(1000000)) + " evaluate() calls in a fresh process, the first " +
                        "included, over hostile and rough settings: no allocation (counted through " +
                        countedAllocators() + ")";
}

int childRenderPath(const Context &context) {
    Loaded loaded(context.options.module);
    if (!loaded.ok()) {
        std::printf("fault cannot run: %s\n", loaded.error.c_str());
        return 1;
    }
    const HandlerTable &t = loaded.table();
    std::string why;
    // This has to come first: if the module's allocations cannot be seen, a count of zero proves
    // nothing. The check is then skipped, with a return of 0 and not a failure.
    if (!moduleAllocationsVisible(t, why)) {
        std::printf("skip %s\n", why.c_str());
        return 0;
    }
    Rng rng(context.seed);
    std::vector<ShaderInstance> instances;
    std::vector<ShadingSample> samples;
    // Odd instances get rough settings and even ones hostile settings; numbers 3 and 7 are loaded
    // from text, the others from binary.
    for (int i = 0; i < 8; ++i) {
        const Numbers block = i % 2 ? roughBlock(rng) : hostileBlock(rng);
        ShaderInstance s = t.create(nullptr);
        loadInto(t, s, block, i % 4 == 3 ? 1 : STREAM_BINARY);
        instances.push_back(s);
        for (int k = 0; k < 64; ++k) {
            // Hostile settings give no usable zone limits, so their samples are placed by a rough
            // block drawn just for that.
            ShadingSample sample = zoneSample(rng, i % 2 ? block : roughBlock(rng), k % 2 == 0);
            if (k % 8 == 7)
                sample.cosine = rng.hostile();
            // Hits k = 5, 21, 37 and 53, where k % 3 is 2, 0, 1 and 2, so each of the three
            // coordinates gets a hostile value.
            if (k % 16 == 5)
                sample.objectPos[k % 3] = rng.hostile();
            samples.push_back(sample);
        }
    }
    const long calls = context.scaled(1000000);
    ShadingSample work;
    // Taken after the instances and samples are built, and compared with a count taken before they
    // are destroyed. Only the loop lies between, so nothing in it except evaluate() may allocate.
    const AllocationCounts before = allocationCounts();
    for (long n = 0; n < calls; ++n) {
        // Each instance has 64 samples in a row, so k / 64 finds the one a sample was made for:
        // sample 130 goes to instance 2. The 64 must match the loop above.
        const size_t k = static_cast<size_t>(n) % samples.size();
        // evaluate() works in place, so each call gets a fresh copy; otherwise later rounds would
        // start from earlier results.
        std::memcpy(&work, &samples[k], sizeof work);
        t.evaluate(instances[k / 64], &work);
    }
    const AllocationCounts after = allocationCounts();
    for (ShaderInstance s : instances)
        t.destroy(s);
    const uint64_t allocated = after.allocations - before.allocations;
    if (allocated)
        std::printf("fault %llu allocations in %ld evaluate() calls\n", static_cast<unsigned long long>(allocated),
                    calls);
    std::printf("counts %ld calls, %llu allocations\n", calls, static_cast<unsigned long long>(allocated));
    return allocated ? 1 : 0;
}

} // namespace validate
