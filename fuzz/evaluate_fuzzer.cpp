// Strategy: a hostile in-memory state, not only what a load can produce. Every field of the
// settings (the 0..1 settings, sizes, flags and channel flags included) and every field of one to
// eight samples that evaluation reads or rewrites takes any bits from the input: NaN payloads,
// infinities, subnormal and huge values, zero sizes, positions far off the noise lattice, any
// 32-bit flag. Either roughness flag is forced on now and then, so the noise paths run on such
// values too. Each sample must keep the rule of fuzz/shading_check.h (enabled channels of a
// sample in a zone in 0..1, everything else bit-identical), and shading it again must give the
// same bits: evaluation keeps no state between samples.
#include "fuzz/fuzz_input.h"
#include "fuzz/shading_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace halorim;
    using namespace halorim::fuzz;
    FuzzedDataProvider in(data, size);

    RimSettings settings = consumeSettings(in);
    if (in.ConsumeBool())
        settings.lineRoughness = 1;
    if (in.ConsumeBool())
        settings.fallRoughness = 1;

    const int samples = in.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < samples; ++i) {
        const ShadingSample sample = consumeSample(in);
        const ShadingSample first = checkedEvaluate(settings, sample);
        const ShadingSample again = checkedEvaluate(settings, sample);
        if (!sameSample(first, again))
            fail("the same sample shaded twice gave different values");
    }
    return 0;
}
