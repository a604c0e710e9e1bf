// Correctly rounded log, exp, pow, sin and cos (see portable_math.h), Ziv's way.
//
// Fast paths (double-double; every term's error bounded, the bounds summed with margin;
// tests/noise/portable_math_bounds_test.cpp measures the true errors against them):
//   log  2^k z, z c - 1 = r exact from a 256-entry table, log1p(r) by its series:
//        |error| <= 2^-50 |tail| + 2^-74 |r| + 2^-97 |log x| + 2^-93 |k|, computed per call
//        (relative: 2^-67 at worst, for x within 2^-8 of 1; 2^-71 elsewhere).
//   exp  2^q 2^(j/128) e^r, |r| <= ln2/256, e^r by its series: 2^-70 relative.
//   pow  e^(y log x) with the two above: 2^-70 + |y| (log's absolute bound) + 2^-100 |y log x|,
//        relative.
//   sin, cos  r = x - n pi/2 with pi/2 in three parts (|x| < 2^20 pi/2 only; within 2^-99
//        absolute), the Taylor series in double-double: 2^-90 relative, plus r's error.
// The rounding test: if hi + lo - bound and hi + lo + bound round to the same double, so does the
// exact value between them (rounding is monotonic); subnormal and overflowing results are rounded
// on their own grid (roundScaled).
//
// Accurate paths (fixed point, 32-bit limbs; 128, then 256, then 512 fraction bits; errors
// tracked in units of the last bit as each operation adds them):
//   exp  t = k ln2 + r, e^r = (e^(r/256))^256 by Taylor's series: about 2^15 units.
//   log  Newton's iteration on e^z = m from the fast value (each step squares the error), plus
//        e ln2: about 2^15 units plus |e|.
//   pow  e^(y log x): log's units times |y|, plus exp's.
//   sin, cos  |x| 2/pi mod 4 from 2/pi's bits (Payne and Hanek, 64 bits beyond the attempt's
//        precision), then Taylor's series of sin or cos on |r| <= pi/4.
// Each attempt rounds only when its whole error interval rounds one way. exp, log, sin and cos
// of a double other than the trivial 0 and 1 are transcendental, so never exact or halfway, and
// an attempt with enough bits always decides; pow's exact and halfway results are found first
// (powExact). Were 512 bits ever not enough, the last attempt's nearest double is returned.
//
// HALORIM_PORTABLE_MATH_ACCURATE_ONLY (for tests) makes every fast rounding test give up.
#include "noise/portable_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace halorim {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value as an unevaluated sum hi + lo.
struct Pair {
    double hi, lo;
};

struct LogEntry {
    double c, logHi, logLo; // c has at most 26 significant bits; logHi + logLo = -log(c)
};

// ---- Constant tables, printed by scripts/portable-math-tables.py (mpmath, 3000 bits) ----

// 256 entries {c, -log(c) high, -log(c) low}.
constexpr LogEntry kLogTable[256] = {
    {0x1.73d5e10000000p+0, -0x1.7e3b8aeaac005p-2, 0x1.cc36805fcc129p-56},
    {0x1.72c8998000000p+0, -0x1.7b54ebfcf7a47p-2, 0x1.596147c22ac20p-59},
    {0x1.71bcd70000000p+0, -0x1.787066534915fp-2, 0x1.54be04b9a44a2p-56},
    {0x1.70b2968000000p+0, -0x1.758df7b01572cp-2, 0x1.efef647eb9a97p-56},
    {0x1.6fa9d40000000p+0, -0x1.72ad9afb58c60p-2, 0x1.e8675f3279147p-57},
    {0x1.6ea28d0000000p+0, -0x1.6fcf4f34034fdp-2, 0x1.0d5fe47c341e8p-56},
    {0x1.6d9cbe0000000p+0, -0x1.6cf3107e670ecp-2, -0x1.0a494e1756e6dp-57},
    {0x1.6c98638000000p+0, -0x1.6a18dae9258c5p-2, 0x1.cb5fa889623a6p-56},
    {0x1.6b957b0000000p+0, -0x1.6740ad3e1de94p-2, 0x1.b71b27915dd44p-57},
    {0x1.6a94018000000p+0, -0x1.646a84cfdb2a2p-2, 0x1.72789692261c0p-57},
    {0x1.6993f38000000p+0, -0x1.61965d7482c1ep-2, -0x1.91fbc44a9cb2ap-57},
    {0x1.68954e0000000p+0, -0x1.5ec43457c35adp-2, -0x1.09f229fe31a0ep-56},
    {0x1.67980e0000000p+0, -0x1.5bf4069343db2p-2, 0x1.b0ada266d569ep-59},
    {0x1.669c310000000p+0, -0x1.5925d29c12a59p-2, 0x1.b7d2b7b1e709cp-63},
    {0x1.65a1b40000000p+0, -0x1.5659956a9514cp-2, -0x1.1b2bae18d4ed4p-58},
    {0x1.64a8938000000p+0, -0x1.538f4a75772fdp-2, 0x1.aefd58a5c9529p-60},
    {0x1.63b0cd8000000p+0, -0x1.50c6f16e9b97cp-2, -0x1.953df5c189e09p-58},
    {0x1.62ba5f0000000p+0, -0x1.4e00871a8bacap-2, -0x1.f22c377a2be86p-57},
    {0x1.61c5450000000p+0, -0x1.4b3c082b67e99p-2, -0x1.00d7bf35e9871p-56},
    {0x1.60d17c8000000p+0, -0x1.48797140d8770p-2, -0x1.9208ba0000f32p-57},
    {0x1.5fdf030000000p+0, -0x1.45b8c05c7df13p-2, -0x1.471b05e446a60p-56},
    {0x1.5eedd60000000p+0, -0x1.42f9f37162641p-2, 0x1.908418376581cp-59},
    {0x1.5dfdf30000000p+0, -0x1.403d0863ea79cp-2, 0x1.0d13b78cfb99ap-56},
    {0x1.5d0f570000000p+0, -0x1.3d81fb9246dbap-2, -0x1.5c62b167f2c2dp-56},
    {0x1.5c21ff8000000p+0, -0x1.3ac8cac065c5ep-2, 0x1.ad0009643f0e1p-59},
    {0x1.5b35e98000000p+0, -0x1.38117229e4cb2p-2, 0x1.f7ebd047ab783p-56},
    {0x1.5a4b138000000p+0, -0x1.355bf26702c8ap-2, 0x1.3e5ac8558269bp-58},
    {0x1.59617a0000000p+0, -0x1.32a8461b120a7p-2, 0x1.cc3b184d3ce0ap-57},
    {0x1.58791a8000000p+0, -0x1.2ff66acb6a9d4p-2, -0x1.8cb3c31be7444p-57},
    {0x1.5791f38000000p+0, -0x1.2d4660e95ccedp-2, -0x1.0aff95ebdbdc5p-56},
    {0x1.56ac018000000p+0, -0x1.2a9822e523dbfp-2, 0x1.47997239297d2p-57},
    {0x1.55c7428000000p+0, -0x1.27ebaf9658c9dp-2, 0x1.3a325a5a17e43p-56},
    {0x1.54e3b40000000p+0, -0x1.25410448e56c7p-2, -0x1.8c81dede07fa9p-57},
    {0x1.5401540000000p+0, -0x1.22981fbaf797bp-2, 0x1.0f04ac06d168bp-59},
    {0x1.5320200000000p+0, -0x1.1ff0ff1cf47a7p-2, 0x1.c4aebfbbe965bp-56},
    {0x1.5240150000000p+0, -0x1.1d4b9e0c6c245p-2, 0x1.00277a9e8a002p-58},
    {0x1.5161320000000p+0, -0x1.1aa7fe258d33ep-2, 0x1.92d4f3efa3fafp-56},
    {0x1.5083738000000p+0, -0x1.1806196598adfp-2, 0x1.6d34da2e15690p-57},
    {0x1.4fa6d78000000p+0, -0x1.1565ee45d5fc2p-2, -0x1.d7fe246f4fcc0p-56},
    {0x1.4ecb5c8000000p+0, -0x1.12c77cbb8713bp-2, -0x1.300108fb71e4cp-57},
    {0x1.4df0ff8000000p+0, -0x1.102ac01adcc1bp-2, -0x1.dace0fe0fe73ep-56},
    {0x1.4d17bf0000000p+0, -0x1.0d8fb840eb1eep-2, -0x1.f2d9d50067debp-56},
    {0x1.4c3f980000000p+0, -0x1.0af660639e278p-2, -0x1.9ffa9438d789dp-56},
    {0x1.4b68890000000p+0, -0x1.085eb847ae796p-2, -0x1.7e37458da92b6p-56},
    {0x1.4a92900000000p+0, -0x1.05c8be1d9635ap-2, -0x1.c38ef997061ebp-58},
    {0x1.49bdaa8000000p+0, -0x1.03346e7c86062p-2, -0x1.1744b44f43c2ap-59},
    {0x1.48e9d60000000p+0, -0x1.00a1c5ebda472p-2, -0x1.ea911613173bbp-57},
    {0x1.4817118000000p+0, -0x1.fc218b2320a5dp-3, -0x1.ed74738f10e61p-58},
    {0x1.47455a8000000p+0, -0x1.f702d3bc77df0p-3, 0x1.3b6f339bf1a89p-57},
    {0x1.4674ae8000000p+0, -0x1.f1e75e64f9bddp-3, 0x1.8cd3b1e91b886p-58},
    {0x1.45a50c8000000p+0, -0x1.eccf2d2ce9209p-3, -0x1.b79431672e215p-57},
    {0x1.44d6718000000p+0, -0x1.e7ba358077e2ap-3, 0x1.b9b3794f35187p-59},
    {0x1.4408dc0000000p+0, -0x1.e2a8761eb2c0fp-3, -0x1.a1ef0cddd2b3ap-57},
    {0x1.433c4a8000000p+0, -0x1.dd99edb66d7e9p-3, 0x1.8d978eadd5da1p-57},
    {0x1.4270ba8000000p+0, -0x1.d88e948c2f450p-3, -0x1.9dde5a437e619p-59},
    {0x1.41a62a0000000p+0, -0x1.d38665f31f465p-3, 0x1.f7a71275f52d2p-57},
    {0x1.40dc978000000p+0, -0x1.ce816056f1987p-3, 0x1.674c13d6d6267p-58},
    {0x1.4014018000000p+0, -0x1.c97f8212d44eap-3, 0x1.a8366f7a7a72dp-58},
    {0x1.3f4c650000000p+0, -0x1.c480bfd25ccd1p-3, -0x1.089bc89c6de93p-57},
    {0x1.3e85c10000000p+0, -0x1.bf851af47555ep-3, 0x1.63502223f3fb9p-58},
    {0x1.3dc0140000000p+0, -0x1.ba8c91964ad19p-3, 0x1.7917775ac87eep-57},
    {0x1.3cfb5b8000000p+0, -0x1.b5971b4e3acd9p-3, -0x1.2ac6ab5ce406bp-58},
    {0x1.3c37960000000p+0, -0x1.b0a4b60bc1b44p-3, -0x1.31e3bf158251ep-64},
    {0x1.3b74c18000000p+0, -0x1.abb55c6e693adp-3, 0x1.df73c5311192fp-58},
    {0x1.3ab2dc8000000p+0, -0x1.a6c90c3db704dp-3, -0x1.5d6e4107b7903p-59},
    {0x1.39f1e58000000p+0, -0x1.a1dfc3301b7f0p-3, -0x1.b1f6c2b12dcb8p-58},
    {0x1.3931da8000000p+0, -0x1.9cf97ba5e0ec2p-3, 0x1.8922786f38172p-57},
    {0x1.3872ba0000000p+0, -0x1.9816332d1aa75p-3, 0x1.0302dfa4b2404p-57},
    {0x1.37b4828000000p+0, -0x1.9335e74294987p-3, 0x1.692e8478f839ep-57},
    {0x1.36f7318000000p+0, -0x1.8e588ebbc2dbfp-3, 0x1.46ada5dd7ff0dp-57},
    {0x1.363ac60000000p+0, -0x1.897e2a33b19a4p-3, -0x1.9c87f30519818p-57},
    {0x1.357f3e8000000p+0, -0x1.84a6b6ecf512fp-3, 0x1.b9f9bf12a8303p-57},
    {0x1.34c4990000000p+0, -0x1.7fd22ec799d4dp-3, -0x1.e3d74e5ffcb35p-59},
    {0x1.340ad48000000p+0, -0x1.7b0092301528cp-3, 0x1.437a0cd221f7dp-57},
    {0x1.3351ee8000000p+0, -0x1.7631d78a35a86p-3, 0x1.08cbc60852f6bp-57},
    {0x1.3299e68000000p+0, -0x1.7166027414052p-3, 0x1.6f8c2fb07f72bp-57},
    {0x1.31e2ba0000000p+0, -0x1.6c9d092603fc5p-3, -0x1.51e813ee7ac6cp-57},
    {0x1.312c678000000p+0, -0x1.67d6e86c8576fp-3, 0x1.1b454f00ef6cap-57},
    {0x1.3076ee8000000p+0, -0x1.6313a3bc35d76p-3, -0x1.6428de19880bbp-58},
    {0x1.2fc24c8000000p+0, -0x1.5e53310bc1719p-3, 0x1.2aad948b186edp-59},
    {0x1.2f0e808000000p+0, -0x1.59959052d52f1p-3, -0x1.61cd2c709a08dp-57},
    {0x1.2e5b888000000p+0, -0x1.54dabab9105d0p-3, 0x1.22be38267c62ep-57},
    {0x1.2da9640000000p+0, -0x1.5022b37af6a44p-3, -0x1.85fcdb08748b9p-58},
    {0x1.2cf8108000000p+0, -0x1.4b6d7036e22a4p-3, -0x1.27b6b73e7add9p-57},
    {0x1.2c478d0000000p+0, -0x1.46baf0a3f5db7p-3, 0x1.5a13c84549522p-57},
    {0x1.2b97d80000000p+0, -0x1.420b31040fdd2p-3, 0x1.85642e01bcd42p-57},
    {0x1.2ae8f08000000p+0, -0x1.3d5e30f3bc27fp-3, -0x1.6f1e84b578d1ap-57},
    {0x1.2a3ad48000000p+0, -0x1.38b3e92727478p-3, -0x1.1268f5fb38e69p-62},
    {0x1.298d830000000p+0, -0x1.340c591a1142ep-3, 0x1.c3fd9d5610461p-60},
    {0x1.28e0fa8000000p+0, -0x1.2f677ccac0a96p-3, 0x1.a3413e17e0ed7p-57},
    {0x1.2835398000000p+0, -0x1.2ac55024f5c59p-3, -0x1.05139c9455572p-57},
    {0x1.278a3f0000000p+0, -0x1.2625d278ddf56p-3, -0x1.8691ec4824054p-57},
    {0x1.26e0090000000p+0, -0x1.2188fc1a07261p-3, 0x1.250ea2a9884aap-57},
    {0x1.2636970000000p+0, -0x1.1ceecfb253751p-3, -0x1.19fb9ad8576e4p-58},
    {0x1.258de78000000p+0, -0x1.185748eeecf32p-3, -0x1.eae77ba058e65p-57},
    {0x1.24e5f88000000p+0, -0x1.13c25feb398c2p-3, -0x1.3aa2b093a081ep-57},
    {0x1.243ec98000000p+0, -0x1.0f30172acf0fbp-3, -0x1.23b145e4fee8dp-58},
    {0x1.2398590000000p+0, -0x1.0aa06a28675d4p-3, -0x1.14c1fa2af5a57p-57},
    {0x1.22f2a58000000p+0, -0x1.0613544bd4b17p-3, -0x1.a618d0d4effe1p-58},
    {0x1.224dae0000000p+0, -0x1.0188d470f613dp-3, -0x1.2907411097a52p-57},
    {0x1.21a9710000000p+0, -0x1.fa01cbbf57ce0p-4, 0x1.9e3a4786d90abp-59},
    {0x1.2105ed8000000p+0, -0x1.f0f70eaf992e1p-4, -0x1.dd289d3124251p-58},
    {0x1.2063220000000p+0, -0x1.e7f1680232d3ep-4, 0x1.7aef1e0bd04dcp-58},
    {0x1.1fc10e0000000p+0, -0x1.def0dc1c66db3p-4, -0x1.367b4887d7821p-58},
    {0x1.1f1faf0000000p+0, -0x1.d5f552d5210dcp-4, -0x1.7882ed9564b9ep-61},
    {0x1.1e7f058000000p+0, -0x1.ccfedea0e13a5p-4, 0x1.5048623154c9bp-58},
    {0x1.1ddf0f0000000p+0, -0x1.c40d6711a5cadp-4, 0x1.95573250c8df8p-59},
    {0x1.1d3fca8000000p+0, -0x1.bb20e8fcd6974p-4, -0x1.44e2e9918900ep-58},
    {0x1.1ca1378000000p+0, -0x1.b23968532fefdp-4, 0x1.266540d38fa33p-58},
    {0x1.1c03540000000p+0, -0x1.a956d35cade63p-4, -0x1.43300b0ef155ep-58},
    {0x1.1b661f8000000p+0, -0x1.a0792dd877cacp-4, -0x1.f94ca53bc6b98p-60},
    {0x1.1ac9988000000p+0, -0x1.97a06d02cbe6fp-4, -0x1.2e9b354b1c953p-58},
    {0x1.1a2dbe8000000p+0, -0x1.8ecc9474eb6e8p-4, 0x1.75c4cfc7f7119p-58},
    {0x1.19928f8000000p+0, -0x1.85fd91ef06a48p-4, 0x1.d95cb867022fcp-59},
    {0x1.18f80b0000000p+0, -0x1.7d3368d8293c8p-4, -0x1.eed9c19d16735p-58},
    {0x1.185e2f8000000p+0, -0x1.746e0df426ed7p-4, -0x1.22fe1afea393fp-60},
    {0x1.17c4fc8000000p+0, -0x1.6bad8483883b6p-4, 0x1.87a7bb63607e1p-58},
    {0x1.172c708000000p+0, -0x1.62f1c11377740p-4, 0x1.158b560f68d4cp-59},
    {0x1.16948a0000000p+0, -0x1.5a3ab809ade21p-4, -0x1.8fcd4dd17eaddp-61},
    {0x1.15fd490000000p+0, -0x1.518873be6130ap-4, -0x1.41c4b15d85274p-61},
    {0x1.1566ac0000000p+0, -0x1.48dae86c31012p-4, 0x1.c57dcb5221acbp-58},
    {0x1.14d0b18000000p+0, -0x1.40320a2614b7cp-4, 0x1.d865f83122505p-59},
    {0x1.143b590000000p+0, -0x1.378ddbab4970dp-4, -0x1.af07984cfd348p-59},
    {0x1.13a6a10000000p+0, -0x1.2eee50d740301p-4, 0x1.958a20d69575bp-61},
    {0x1.1312890000000p+0, -0x1.26536c418c369p-4, -0x1.d5e4be2dd1745p-58},
    {0x1.127f100000000p+0, -0x1.1dbd2903d1907p-4, -0x1.7365e0cdfa8abp-58},
    {0x1.11ec348000000p+0, -0x1.152b7aa5b3cc8p-4, -0x1.0ad1fa4f6882dp-60},
    {0x1.1159f60000000p+0, -0x1.0c9e6382c4e15p-4, 0x1.fc6d15773435cp-58},
    {0x1.10c8530000000p+0, -0x1.0415d6ea74443p-4, 0x1.9861d2420c677p-63},
    {0x1.10374b0000000p+0, -0x1.f723ae1ffc516p-5, -0x1.e8d5486c79242p-59},
    {0x1.0fa6dd0000000p+0, -0x1.e624bd28b5e0dp-5, -0x1.541cbc1dbb900p-59},
    {0x1.0f17080000000p+0, -0x1.d52ed0005d866p-5, 0x1.f95152f4c8ca1p-59},
    {0x1.0e87cb0000000p+0, -0x1.c441db8772a98p-5, -0x1.d0184be59996bp-60},
    {0x1.0df9250000000p+0, -0x1.b35dd46d8baa6p-5, 0x1.ec4c432957945p-62},
    {0x1.0d6b158000000p+0, -0x1.a282be6536168p-5, -0x1.b7ec44ca221a3p-59},
    {0x1.0cdd9a8000000p+0, -0x1.91b06f5bd730fp-5, 0x1.001ddf29d90fdp-60},
    {0x1.0c50b48000000p+0, -0x1.80e709218ccb9p-5, 0x1.86893f293c95cp-59},
    {0x1.0bc4618000000p+0, -0x1.702661390e76bp-5, -0x1.08a8115d4dbdep-59},
    {0x1.0b38a10000000p+0, -0x1.5f6e7aaf8efa9p-5, 0x1.0807f9735cfc1p-64},
    {0x1.0aad720000000p+0, -0x1.4ebf49249e266p-5, 0x1.09b9d682dc093p-60},
    {0x1.0a22d38000000p+0, -0x1.3e18c0060ae91p-5, -0x1.2fadc67c5cae1p-61},
    {0x1.0998c50000000p+0, -0x1.2d7ae1fbc5baap-5, 0x1.66cee53bf4a36p-63},
    {0x1.090f458000000p+0, -0x1.1ce5a227c3536p-5, 0x1.e3a3918c94b89p-59},
    {0x1.0886540000000p+0, -0x1.0c58f379dfa9fp-5, 0x1.b558b787e046ap-59},
    {0x1.07fdf00000000p+0, -0x1.f7a9b06782856p-6, 0x1.b6c720c29ccabp-60},
    {0x1.0776180000000p+0, -0x1.d6b266d9797f2p-6, 0x1.d50d236f5ba9dp-60},
    {0x1.06eecc0000000p+0, -0x1.b5cc2d4b718dfp-6, 0x1.c11d3e93ba455p-60},
    {0x1.06680a8000000p+0, -0x1.94f6c93224457p-6, -0x1.69db8cfc7f422p-62},
    {0x1.05e1d28000000p+0, -0x1.74321ea5006d2p-6, -0x1.6befe94b2d78cp-60},
    {0x1.055c238000000p+0, -0x1.537e30adf354ap-6, -0x1.45dabd89a4e51p-62},
    {0x1.04d6fd0000000p+0, -0x1.32db023132e0ep-6, -0x1.00183aaa9149ep-60},
    {0x1.04525e0000000p+0, -0x1.1248767507f6ep-6, 0x1.2212b5146c8fep-60},
    {0x1.03ce458000000p+0, -0x1.e38ce0b33310bp-7, -0x1.9544baf8a29f9p-61},
    {0x1.034ab30000000p+0, -0x1.a2a9e3e17042dp-7, -0x1.9549e673f25fbp-63},
    {0x1.02c7a50000000p+0, -0x1.61e77bab53fc6p-7, 0x1.ee5f1d665554fp-61},
    {0x1.02451b8000000p+0, -0x1.2145ea49ef1e8p-7, -0x1.fed89d405cc88p-61},
    {0x1.01c3158000000p+0, -0x1.c189e610e27e5p-8, 0x1.c8b0daf8eb85ep-65},
    {0x1.0141920000000p+0, -0x1.40c8b0c7878dfp-8, 0x1.507c7dc3a6133p-65},
    {0x1.00c0908000000p+0, -0x1.80906f68985a8p-9, -0x1.5ca9c7eecf107p-63},
    {0x1.0000000000000p+0, 0.0, 0.0},
    {0x1.0000000000000p+0, 0.0, 0.0},
    {0x1.fd04798000000p-1, 0x1.7ee1039d82eabp-8, -0x1.696974aee8e32p-62},
    {0x1.fb0c610000000p-1, 0x1.3e7299325a7dap-7, -0x1.46f29a0473ba0p-61},
    {0x1.f9182b8000000p-1, 0x1.bcf70cb74384ep-7, 0x1.a7ef6389fd6edp-64},
    {0x1.f727cd0000000p-1, 0x1.1d7f7b69eebe8p-6, 0x1.24e01961e56b2p-61},
    {0x1.f53b3a0000000p-1, 0x1.5c45ad3b8d391p-6, -0x1.5e16d2e72d8b4p-61},
    {0x1.f352688000000p-1, 0x1.9ace7069cc517p-6, 0x1.3d29c1420a055p-60},
    {0x1.f16d4c8000000p-1, 0x1.d91a5f0d43ccbp-6, 0x1.554c6577a582ep-60},
    {0x1.ef8bdb0000000p-1, 0x1.0b94fb699617ap-5, -0x1.8ef80f32ba874p-60},
    {0x1.edae0a8000000p-1, 0x1.2a7ec3e54e874p-5, -0x1.ff6915ca75378p-61},
    {0x1.ebd3d00000000p-1, 0x1.494acbb4d911dp-5, -0x1.dd6a40b78dde6p-59},
    {0x1.e9fd210000000p-1, 0x1.67f94f514bd98p-5, 0x1.0e33f276d3f6bp-59},
    {0x1.e829f38000000p-1, 0x1.868a84cc3f6d0p-5, -0x1.5616956fc9f8cp-59},
    {0x1.e65a3d8000000p-1, 0x1.a4fea4163d239p-5, 0x1.7c1c0051e8a2dp-60},
    {0x1.e48df58000000p-1, 0x1.c355de8d21f2dp-5, 0x1.7e7afe20b2642p-59},
    {0x1.e2c5118000000p-1, 0x1.e1906fce76016p-5, -0x1.880c53f5b06b1p-62},
    {0x1.e0ff880000000p-1, 0x1.ffae8cd9b9308p-5, -0x1.12f676841c885p-59},
    {0x1.df3d4f0000000p-1, 0x1.0ed83a81526fep-4, 0x1.736add5bfca4dp-58},
    {0x1.dd7e5e0000000p-1, 0x1.1dcb27e5b1946p-4, -0x1.460585790db92p-58},
    {0x1.dbc2ac0000000p-1, 0x1.2cb0276f5de1fp-4, 0x1.ba532b6a28fe7p-59},
    {0x1.da0a2f0000000p-1, 0x1.3b875b6f1b6f0p-4, -0x1.050958b5f9a9ep-58},
    {0x1.d854df8000000p-1, 0x1.4a50d1801b042p-4, 0x1.9b66ec4006e26p-58},
    {0x1.d6a2b30000000p-1, 0x1.590cb20301c2bp-4, -0x1.9883748016b82p-58},
    {0x1.d4f3a28000000p-1, 0x1.67bb07d0ec0fcp-4, -0x1.a995841d3cec2p-59},
    {0x1.d347a48000000p-1, 0x1.765bf4486be15p-4, 0x1.817a8fafb3225p-58},
    {0x1.d19eb18000000p-1, 0x1.84ef881c8282bp-4, 0x1.f1ecb3c0e7ebdp-59},
    {0x1.cff8c00000000p-1, 0x1.9375e65595edep-4, 0x1.0dce0322e68c6p-58},
    {0x1.ce55c90000000p-1, 0x1.a1ef1cc461cd4p-4, 0x1.71d7e5e6b9635p-58},
    {0x1.ccb5c38000000p-1, 0x1.b05b4ba0e4400p-4, 0x1.68a3e59c9851ep-61},
    {0x1.cb18a88000000p-1, 0x1.beba822b46765p-4, -0x1.01137c771aca5p-58},
    {0x1.c97e6f8000000p-1, 0x1.cd0cddb2c13e3p-4, -0x1.a5c7906a4dab2p-59},
    {0x1.c7e7118000000p-1, 0x1.db526ede7d928p-4, 0x1.c74570723ea44p-59},
    {0x1.c652860000000p-1, 0x1.e98b547e71467p-4, 0x1.d6a7143a56198p-58},
    {0x1.c4c0c60000000p-1, 0x1.f7b7a0a437ddfp-4, 0x1.122ed045ac650p-60},
    {0x1.c331ca0000000p-1, 0x1.02ebb547f3d4cp-3, 0x1.bc4641b54e7e8p-59},
    {0x1.c1a58b0000000p-1, 0x1.09f562d4719c4p-3, 0x1.a8f54361d6730p-60},
    {0x1.c01c020000000p-1, 0x1.10f8e2fe539b2p-3, 0x1.fbfcc61e56c6ap-57},
    {0x1.be95270000000p-1, 0x1.17f644b5ca612p-3, -0x1.1e9f6c6bd5daap-57},
    {0x1.bd10f38000000p-1, 0x1.1eed9067dc2c3p-3, -0x1.878ed15cbd53ep-59},
    {0x1.bb8f608000000p-1, 0x1.25ded11cc6ad2p-3, -0x1.6eee8980be39bp-60},
    {0x1.ba10678000000p-1, 0x1.2cca0fe05f251p-3, -0x1.be3ebfaea7accp-58},
    {0x1.b894018000000p-1, 0x1.33af585e70e50p-3, 0x1.d209fd41cfe65p-57},
    {0x1.b71a288000000p-1, 0x1.3a8eb1ee1a377p-3, -0x1.e1baa329ebcc7p-58},
    {0x1.b5a2d50000000p-1, 0x1.41682b3127bc1p-3, -0x1.e2781fac17e07p-57},
    {0x1.b42e010000000p-1, 0x1.483bcc1c6e3dep-3, -0x1.cf6dc0d5f5766p-58},
    {0x1.b2bba60000000p-1, 0x1.4f099f46230b2p-3, 0x1.a4a02a1b2323fp-61},
    {0x1.b14bbe0000000p-1, 0x1.55d1ad3632d6fp-3, -0x1.a80966e065039p-58},
    {0x1.afde428000000p-1, 0x1.5c94011a972bap-3, -0x1.7fb5a44f69fadp-57},
    {0x1.ae732e0000000p-1, 0x1.6350a1aeaa758p-3, 0x1.b4eb812d86078p-57},
    {0x1.ad0a798000000p-1, 0x1.6a079d167aad2p-3, -0x1.d65cbac299a6dp-62},
    {0x1.aba41f8000000p-1, 0x1.70b8fa9f1aa77p-3, -0x1.f8aeacc83237ap-57},
    {0x1.aa401a8000000p-1, 0x1.7764c1d5f2128p-3, -0x1.084ee16cb5e17p-57},
    {0x1.a8de648000000p-1, 0x1.7e0afcf20c274p-3, 0x1.64b1e030c7afdp-63},
    {0x1.a77ef78000000p-1, 0x1.84abb6736513ap-3, -0x1.12d4e4a5c0148p-60},
    {0x1.a621cd8000000p-1, 0x1.8b46f9233625cp-3, 0x1.010c17423aed1p-57},
    {0x1.a4c6e20000000p-1, 0x1.91dcc8c740bdep-3, 0x1.ab777bfd1742dp-58},
    {0x1.a36e2e8000000p-1, 0x1.986d331b180cbp-3, -0x1.f5248a5e09269p-58},
    {0x1.a217ae8000000p-1, 0x1.9ef83c6069a34p-3, 0x1.b3100609eb308p-57},
    {0x1.a0c35b8000000p-1, 0x1.a57df2df44dcdp-3, 0x1.8b83b398e1e1dp-61},
    {0x1.9f71310000000p-1, 0x1.abfe5b566124cp-3, -0x1.1f62be1faff70p-57},
    {0x1.9e21298000000p-1, 0x1.b2797fa96320cp-3, 0x1.49432625911a4p-57},
    {0x1.9cd3400000000p-1, 0x1.b8ef678420c3bp-3, -0x1.3337a1c72a7bbp-58},
    {0x1.9b876f8000000p-1, 0x1.bf601acde44e2p-3, 0x1.ce6bc33d36bd1p-57},
    {0x1.9a3db28000000p-1, 0x1.c5cba428ae426p-3, -0x1.fabd30792e0f1p-59},
    {0x1.98f6040000000p-1, 0x1.cc320bf976502p-3, 0x1.049a653792fdap-57},
    {0x1.97b05f8000000p-1, 0x1.d293585e6b3e7p-3, -0x1.34022aa66b8c3p-58},
    {0x1.966cc00000000p-1, 0x1.d8ef922f31d5ep-3, 0x1.a03c9b4dd1ca3p-58},
    {0x1.952b210000000p-1, 0x1.df46bff922d30p-3, -0x1.8e3a44301190fp-59},
    {0x1.93eb7d0000000p-1, 0x1.e598ed9087e2fp-3, -0x1.4ac78f4ab6559p-58},
    {0x1.92add00000000p-1, 0x1.ebe61f6dd7b0bp-3, -0x1.0cc3f72887db2p-59},
    {0x1.9172150000000p-1, 0x1.f22e5f50f105ep-3, 0x1.8f9f41bd9ec66p-59},
    {0x1.9038480000000p-1, 0x1.f871b21955045p-3, 0x1.9256b635bebeep-58},
    {0x1.8f00640000000p-1, 0x1.feb021f6607cep-3, -0x1.9a5595689a92cp-66},
    {0x1.8dca640000000p-1, 0x1.0274dcaac2330p-2, -0x1.7cc60e8ca9ba8p-58},
    {0x1.8c96450000000p-1, 0x1.058f3c473ebc6p-2, -0x1.91a691c0a33cep-59},
    {0x1.8b64018000000p-1, 0x1.08a73685457afp-2, 0x1.c3962d1d74e4ep-59},
    {0x1.8a33960000000p-1, 0x1.0bbccd0ad24bep-2, -0x1.7613a28f15195p-56},
    {0x1.8904fd8000000p-1, 0x1.0ed00579d7da5p-2, -0x1.58c8b5ed11bb9p-58},
    {0x1.87d8340000000p-1, 0x1.11e0e2f6d9cb7p-2, 0x1.c38198d95359bp-60},
    {0x1.86ad360000000p-1, 0x1.14ef676e8685bp-2, -0x1.533dfccd0b907p-56},
    {0x1.8583fe8000000p-1, 0x1.17fb98d2d095dp-2, 0x1.7aeab5d96bc90p-56},
    {0x1.845c8a0000000p-1, 0x1.1b05794107b49p-2, -0x1.224dc55d604fdp-56},
    {0x1.8336d48000000p-1, 0x1.1e0d0c3cf16bep-2, 0x1.eaf761a948d47p-57},
    {0x1.8212da0000000p-1, 0x1.211255626160cp-2, -0x1.2c25d6b27070bp-56},
    {0x1.80f0968000000p-1, 0x1.2415586551404p-2, 0x1.fe4851db31334p-57},
    {0x1.7fd0060000000p-1, 0x1.27161911f853dp-2, 0x1.e42c2ac967563p-57},
    {0x1.7eb1250000000p-1, 0x1.2a1499f662bc9p-2, 0x1.02d831548f451p-58},
    {0x1.7d93ef8000000p-1, 0x1.2d10df0c88583p-2, 0x1.01b9088ac32d0p-56},
    {0x1.7c78620000000p-1, 0x1.300aeb0e6350cp-2, -0x1.8aa44ff3d82b9p-59},
    {0x1.7b5e790000000p-1, 0x1.3302c0ca86589p-2, 0x1.b22a8e531dcb1p-58},
    {0x1.7a46300000000p-1, 0x1.35f865d93293ep-2, 0x1.4d8af2d65b002p-59},
    {0x1.792f840000000p-1, 0x1.38ebdbdced322p-2, -0x1.f60cc0fff2264p-56},
    {0x1.781a720000000p-1, 0x1.3bdd248914b6ap-2, 0x1.7788f17e00949p-56},
    {0x1.7706f58000000p-1, 0x1.3ecc45ba75f50p-2, 0x1.1cba0f9b6f3fcp-57},
    {0x1.75f50b8000000p-1, 0x1.41b9414f60befp-2, -0x1.47c3c8cfff4cfp-57},
    {0x1.74e4b08000000p-1, 0x1.44a41a96bc47cp-2, 0x1.eb757c8818d5dp-56},
};
// 128 entries {2^(j/128) to 27 bits, the rest}.
constexpr Pair kExpTable[128] = {
    {0x1.0000000000000p+0, 0.0},
    {0x1.0163da8000000p+0, 0x1.fb33356d84a67p-28},
    {0x1.02c9a40000000p+0, -0x1.887f9f1190835p-28},
    {0x1.04315e8000000p+0, 0x1.b9fe12f5ce3e7p-30},
    {0x1.059b0d4000000p+0, -0x1.d4f5178a30757p-29},
    {0x1.0706b28000000p+0, 0x1.ddf6ddc6dc404p-28},
    {0x1.0874518000000p+0, 0x1.d66f20230d7c9p-30},
    {0x1.09e3ecc000000p+0, -0x1.390c7cbade1fap-28},
    {0x1.0b5586c000000p+0, 0x1.f3121ec531725p-29},
    {0x1.0cc922c000000p+0, -0x1.1b70117f091f5p-29},
    {0x1.0e3ec34000000p+0, -0x1.2c2e5dfdf8bd2p-28},
    {0x1.0fb66b0000000p+0, -0x1.2ce50dcdf6e22p-36},
    {0x1.11301d0000000p+0, 0x1.25b50a4ebbf1bp-32},
    {0x1.12abdc0000000p+0, 0x1.b0c72fee4aeb5p-30},
    {0x1.1429ab0000000p+0, -0x1.56d2204cbefe7p-28},
    {0x1.15a98c8000000p+0, 0x1.4b1ca24901aaep-29},
    {0x1.172b83c000000p+0, 0x1.f545eb737df23p-30},
    {0x1.18af938000000p+0, 0x1.191bd3777ee17p-29},
    {0x1.1a35bec000000p+0, -0x1.2069158692ce1p-29},
    {0x1.1bbe084000000p+0, 0x1.1734e6ac79cadp-34},
    {0x1.1d48730000000p+0, 0x1.68b9aa7805b80p-28},
    {0x1.1ed5024000000p+0, -0x1.0326e3477e601p-28},
    {0x1.2063b88000000p+0, 0x1.8a3358ee3bac1p-30},
    {0x1.21f4990000000p+0, 0x1.7ddc962552fd3p-28},
    {0x1.2387a70000000p+0, -0x1.8a9dc7993e052p-28},
    {0x1.251ce50000000p+0, -0x1.35670329f5521p-30},
    {0x1.26b4564000000p+0, 0x1.e27cdd257a673p-28},
    {0x1.284dfe0000000p+0, 0x1.f5638096cf15dp-28},
    {0x1.29e9df4000000p+0, 0x1.1fdee12c25d16p-28},
    {0x1.2b87fd0000000p+0, 0x1.b5b31ffbbd48dp-29},
    {0x1.2d285a8000000p+0, -0x1.1bfcf4bff6e2bp-28},
    {0x1.2ecafa8000000p+0, 0x1.3e2f5611ca0f4p-28},
    {0x1.306fe0c000000p+0, -0x1.ce48ead2172a6p-28},
    {0x1.32170fc000000p+0, 0x1.3360c4d4e73c7p-30},
    {0x1.33c08b4000000p+0, -0x1.9be900b36379fp-28},
    {0x1.356c560000000p+0, -0x1.b5803cdae772ep-30},
    {0x1.371a738000000p+0, -0x1.8aac6ab1d7560p-29},
    {0x1.38cae6c000000p+0, 0x1.05d86585a9cb1p-28},
    {0x1.3a7db34000000p+0, 0x1.cb3fedd437925p-29},
    {0x1.3c32dc4000000p+0, -0x1.d8ae36f7ffc1cp-29},
    {0x1.3dea64c000000p+0, 0x1.2342235b41224p-32},
    {0x1.3fa4504000000p+0, 0x1.590037417ee03p-29},
    {0x1.4160a20000000p+0, 0x1.f72e29f84325cp-28},
    {0x1.431f5d8000000p+0, 0x1.50a896dc70444p-28},
    {0x1.44e0860000000p+0, 0x1.8624b40c4dbd0p-30},
    {0x1.46a41ec000000p+0, 0x1.1d005772512f4p-28},
    {0x1.486a2b4000000p+0, 0x1.c13cd013c1a3bp-28},
    {0x1.4a32af0000000p+0, 0x1.afa7bcce5b17ap-29},
    {0x1.4bfdad4000000p+0, 0x1.362a271d4397bp-28},
    {0x1.4dcb298000000p+0, 0x1.fddd0d63b36efp-28},
    {0x1.4f9b278000000p+0, -0x1.62d35952cc275p-28},
    {0x1.516daa4000000p+0, -0x1.3099be3eed0adp-28},
    {0x1.5342b58000000p+0, -0x1.62b07e20f57c4p-28},
    {0x1.551a4cc000000p+0, -0x1.a26df13ad139ep-28},
    {0x1.56f4738000000p+0, -0x1.4ad8259913500p-28},
    {0x1.58d12d4000000p+0, 0x1.2f8ffa4a57857p-29},
    {0x1.5ab07dc000000p+0, 0x1.48542958c9301p-28},
    {0x1.5c9268c000000p+0, -0x1.a6b948fe3b4e4p-28},
    {0x1.5e76f14000000p+0, 0x1.ad21486e9be4cp-28},
    {0x1.605e1b8000000p+0, 0x1.76dc08b076f59p-28},
    {0x1.6247eb0000000p+0, 0x1.d2ac258f87d03p-31},
    {0x1.6434634000000p+0, 0x1.99863f8edf0e3p-29},
    {0x1.6623884000000p+0, -0x1.aadddb6ed8262p-28},
    {0x1.68155d4000000p+0, 0x1.32a5cc20715c9p-30},
    {0x1.6a09e68000000p+0, -0x1.80c4336f74d05p-28},
    {0x1.6c01274000000p+0, 0x1.0bdabeed76a9ap-28},
    {0x1.6dfb23c000000p+0, 0x1.9468bbc8838b3p-30},
    {0x1.6ff7df8000000p+0, 0x1.519483cf87e1bp-28},
    {0x1.71f75e8000000p+0, 0x1.d8bee7ba46e1ep-29},
    {0x1.73f9a48000000p+0, 0x1.4b02e77ab934ap-29},
    {0x1.75feb58000000p+0, -0x1.bd98374091656p-28},
    {0x1.7806950000000p+0, -0x1.0d1604f328fecp-31},
    {0x1.7a11474000000p+0, -0x1.4fe79282aefdcp-32},
    {0x1.7c1ed00000000p+0, 0x1.30c1327c49334p-28},
    {0x1.7e2f338000000p+0, -0x1.30b19defa2fd4p-28},
    {0x1.8042754000000p+0, 0x1.f0d08db06f33bp-31},
    {0x1.8258998000000p+0, 0x1.4cce128acf88bp-28},
    {0x1.8471a48000000p+0, -0x1.dc385331ad094p-28},
    {0x1.868d99c000000p+0, -0x1.76da26fe37c4ep-29},
    {0x1.88ac7d8000000p+0, 0x1.8a669966530bdp-28},
    {0x1.8ace544000000p+0, -0x1.d55f24a4583aap-28},
    {0x1.8cf3218000000p+0, -0x1.4abb7410d55e3p-28},
    {0x1.8f1ae98000000p+0, 0x1.1577362b98274p-28},
    {0x1.9145b0c000000p+0, -0x1.b800e9dd6792ep-30},
    {0x1.93737b0000000p+0, 0x1.9b8bc9e8a0388p-29},
    {0x1.95a44cc000000p+0, -0x1.bd6f88b25be4bp-31},
    {0x1.97d82a0000000p+0, -0x1.0d8d83a30b6f8p-31},
    {0x1.9a0f170000000p+0, 0x1.940f737462137p-29},
    {0x1.9c49184000000p+0, -0x1.5c0f6fe383b95p-28},
    {0x1.9e86318000000p+0, 0x1.e323231824ca8p-28},
    {0x1.a0c667c000000p+0, -0x1.4435369aca4afp-29},
    {0x1.a309bec000000p+0, 0x1.28b4cd6305c7ep-30},
    {0x1.a5503b4000000p+0, -0x1.c1daa374bdbb7p-28},
    {0x1.a799e14000000p+0, -0x1.9e994f21a409bp-29},
    {0x1.a9e6b54000000p+0, 0x1.79fdbf43eb244p-28},
    {0x1.ac36bc0000000p+0, -0x1.606431f9234cbp-31},
    {0x1.ae89f98000000p+0, 0x1.5ad3ad5e8734dp-28},
    {0x1.b0e0728000000p+0, 0x1.8db66590842adp-28},
    {0x1.b33a2b8000000p+0, 0x1.3c57ebdaff43ap-30},
    {0x1.b59728c000000p+0, 0x1.e559398e38811p-28},
    {0x1.b7f76f4000000p+0, -0x1.04a1b915584f8p-28},
    {0x1.ba5b030000000p+0, 0x1.420c930819679p-29},
    {0x1.bcc1e90000000p+0, 0x1.2f074891ee83dp-30},
    {0x1.bf2c25c000000p+0, -0x1.470fbbdfb947fp-31},
    {0x1.c199bdc000000p+0, 0x1.85529c2220cb1p-28},
    {0x1.c40ab60000000p+0, -0x1.7c2c975903ef8p-39},
    {0x1.c67f130000000p+0, -0x1.a82eb4b5dec80p-28},
    {0x1.c8f6d94000000p+0, 0x1.b9ed446b2f122p-34},
    {0x1.cb720dc000000p+0, 0x1.df20d22a0797ap-29},
    {0x1.cdf0b54000000p+0, 0x1.5dc3f9c44f896p-28},
    {0x1.d072d4c000000p+0, -0x1.f8768472f0dd1p-28},
    {0x1.d2f8708000000p+0, 0x1.b13e315bc2473p-33},
    {0x1.d5818dc000000p+0, 0x1.f7490e4bb40b6p-29},
    {0x1.d80e318000000p+0, -0x1.367c68447b063p-28},
    {0x1.da9e604000000p+0, -0x1.266bd47b9ff2dp-31},
    {0x1.dd321f4000000p+0, -0x1.fc973f692d444p-29},
    {0x1.dfc9734000000p+0, -0x1.08c9428d2e6a8p-29},
    {0x1.e264614000000p+0, 0x1.eb4251424ec3fp-29},
    {0x1.e502ee8000000p+0, -0x1.d30027630bb40p-30},
    {0x1.e7a51fc000000p+0, -0x1.c59be5a55ba6cp-31},
    {0x1.ea4afa4000000p+0, -0x1.5b6f267a708c6p-28},
    {0x1.ecf482c000000p+0, 0x1.8e67f08db0313p-28},
    {0x1.efa1bf0000000p+0, -0x1.9ea5d888e02dep-28},
    {0x1.f252b38000000p+0, -0x1.288ad162f2d20p-29},
    {0x1.f50765c000000p+0, -0x1.23757f3160f69p-29},
    {0x1.f7bfdac000000p+0, 0x1.9cbe138913b4cp-28},
    {0x1.fa7c180000000p+0, 0x1.9e90d82e90a7ep-28},
    {0x1.fd3c22c000000p+0, -0x1.c2383bda2916dp-30},
};
constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
constexpr double kLn2Lo = 0x1.ef35793c76730p-45;
constexpr double kLn2By128Hi = 0x1.62e42fefc0000p-8;
constexpr double kLn2By128Mid = -0x1.c610ca86c3899p-44;
constexpr double kLn2By128Lo = 0x1.803f2f6af40f3p-99;
constexpr double k128ByLn2 = 0x1.71547652b82fep+7;
constexpr double kPio2Hi = 0x1.921fb54400000p+0;
constexpr double kPio2Mid = 0x1.0b4611a600000p-34;
constexpr double kPio2Lo = 0x1.3198a2e037073p-69;
// |pi/2 - (kPio2Hi + kPio2Mid + kPio2Lo)| < 2^-122
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr Pair kInverseFactorial[28] = {
    {0x1.0000000000000p+0, 0.0},
    {0x1.0000000000000p+0, 0.0},
    {0x1.0000000000000p-1, 0.0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
    {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {0x1.93974a8c07c9dp-37, 0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-41, 0x1.1d8656b0ee8cbp-97},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {0x1.6827863b97d97p-53, 0x1.eec01221a8b0bp-107},
    {0x1.2f49b46814157p-57, 0x1.2650f61dbdcb4p-112},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {0x1.0ce396db7f853p-70, -0x1.aebcdbd20331cp-124},
    {0x1.761b41316381ap-75, -0x1.3423c7d91404fp-130},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {0x1.88e85fc6a4e5ap-89, -0x1.71c37ebd16540p-143},
    {0x1.d1ab1c2dccea3p-94, 0x1.054d0c78aea14p-149},
};
constexpr uint32_t kLn2Words[24] = {
    0xb17217f7u, 0xd1cf79abu, 0xc9e3b398u, 0x03f2f6afu, 0x40f34326u, 0x7298b62du,
    0x8a0d175bu, 0x8baafa2bu, 0xe7b87620u, 0x6debac98u, 0x559552fbu, 0x4afa1b10u,
    0xed2eae35u, 0xc1382144u, 0x27573b29u, 0x1169b825u, 0x3e96ca16u, 0x224ae8c5u,
    0x1acbda11u, 0x317c387eu, 0xb9ea9bc3u, 0xb136603bu, 0x256fa0ecu, 0x7657f74bu,
};
constexpr uint32_t kPio2Words[24] = {
    0x921fb544u, 0x42d18469u, 0x898cc517u, 0x01b839a2u, 0x52049c11u, 0x14cf98e8u,
    0x04177d4cu, 0x76273644u, 0xa29410f3u, 0x1c6809bbu, 0xdf2a3367u, 0x9a748636u,
    0x605614dbu, 0xe4be286eu, 0x9fc26adau, 0xdaa3848bu, 0xc90b6aecu, 0xc4bcfd8du,
    0xe89885d3u, 0x4c6fdad6u, 0x17feb96du, 0xe80d6fdbu, 0xdc70d7f6u, 0xb5133f4bu,
};
constexpr uint32_t kTwoOverPiWords[72] = {
    0xa2f9836eu, 0x4e441529u, 0xfc2757d1u, 0xf534ddc0u, 0xdb629599u, 0x3c439041u,
    0xfe5163abu, 0xdebbc561u, 0xb7246e3au, 0x424dd2e0u, 0x06492eeau, 0x09d1921cu,
    0xfe1deb1cu, 0xb129a73eu, 0xe88235f5u, 0x2ebb4484u, 0xe99c7026u, 0xb45f7e41u,
    0x3991d639u, 0x835339f4u, 0x9c845f8bu, 0xbdf9283bu, 0x1ff897ffu, 0xde05980fu,
    0xef2f118bu, 0x5a0a6d1fu, 0x6d367ecfu, 0x27cb09b7u, 0x4f463f66u, 0x9e5fea2du,
    0x7527bac7u, 0xebe5f17bu, 0x3d0739f7u, 0x8a5292eau, 0x6bfb5fb1u, 0x1f8d5d08u,
    0x56033046u, 0xfc7b6babu, 0xf0cfbc20u, 0x9af4361du, 0xa9e39161u, 0x5ee61b08u,
    0x6599855fu, 0x14a06840u, 0x8dffd880u, 0x4d732731u, 0x06061556u, 0xca73a8c9u,
    0x60e27bc0u, 0x8c6b47c4u, 0x19c367cdu, 0xdce8092au, 0x8359c476u, 0x8b961ca6u,
    0xddaf44d1u, 0x5719053eu, 0xa5ff0705u, 0x3f7e33e8u, 0x32c2de4fu, 0x98327dbbu,
    0xc33d26efu, 0x6b1e5ef8u, 0x9f3a1f35u, 0xcaf27f1du, 0x87f12190u, 0x7c7c246au,
    0xfa6ed577u, 0x2d30433bu, 0x15c614b5u, 0x9d19c3c2u, 0xc4ad414du, 0x2c5d000cu,
};

uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }
double fromBits(uint64_t b) { return std::bit_cast<double>(b); }

// 2^k for -1022 <= k <= 1023.
double powerOfTwo(int k) { return fromBits(static_cast<uint64_t>(k + 1023) << 52); }

// ---- Exact operations on doubles ----

// a + b exactly.
Pair twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly when a == 0 or |a| >= |b|.
Pair fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Dekker's split: v = hi + lo, each half with at most 26 significant bits (|v| < 2^995).
Pair split(double v) {
    const double c = 134217729.0 * v; // 2^27 + 1
    const double hi = c - (c - v);
    return {hi, v - hi};
}

// a * b exactly (Dekker's product: no fused multiply-add, which not every build has).
Pair twoProduct(double a, double b) {
    const double p = a * b;
    const Pair x = split(a), y = split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

Pair twoSquare(double a) {
    const double p = a * a;
    const Pair x = split(a);
    return {p, ((x.hi * x.hi - p) + 2.0 * x.hi * x.lo) + x.lo * x.lo};
}

// Double-double product and sum, relative error below 2^-100 each.
Pair ddMul(Pair a, Pair b) {
    Pair p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo);
}

Pair ddAdd(Pair a, Pair b) {
    Pair s = twoSum(a.hi, b.hi);
    const Pair t = twoSum(a.lo, b.lo);
    s = fastTwoSum(s.hi, s.lo + t.hi);
    return fastTwoSum(s.hi, s.lo + t.lo);
}

// ---- Rounding tests of the fast paths ----

// RN(2^k (hi + lo)) when every value within err of hi + lo rounds to the same double, subnormal
// and overflowing results included; false when they do not. 0.25 <= hi < 4, |lo| <= 2^-50 hi.
bool roundScaled(double hi, double lo, double err, int k, double &out) {
#ifdef HALORIM_PORTABLE_MATH_ACCURATE_ONLY
    if (hi > 0.0) return false;
#endif
    const double a = hi + (lo - err), b = hi + (lo + err);
    if (k >= -1020 && k <= 1020) { // normal and finite after scaling: scaling commutes with RN
        if (a != b) return false;
        out = a * powerOfTwo(k);
        return true;
    }
    if (k > 1020) { // 2^k a overflows exactly when the true value rounds to infinity
        if (a != b) return false;
        out = a * powerOfTwo(k - 600) * powerOfTwo(600);
        return true;
    }
    if (k + 1074 < -60) { // below 2^-1132
        out = 0.0;
        return true;
    }
    if (hi >= powerOfTwo(-1022 - k)) { // normal range: spacing as in hi's binade
        if (a != b) return false;
        out = a * powerOfTwo(k + 600) * powerOfTwo(-600); // exact: the result is normal
        return true;
    }
    // Subnormal: round to a multiple of 2^-1074. u = value / 2^-1074 < 2^52.
    const double scale = powerOfTwo(k + 1074 >= -1022 ? k + 1074 : -1022);
    const double scale2 = k + 1074 >= -1022 ? 1.0 : powerOfTwo(k + 1074 + 1022);
    const double uh = hi * scale * scale2, ul = lo * scale * scale2, ue = err * scale * scale2;
    const Pair g = twoSum(0x1p52, uh); // g.hi an integer, g.lo the exact rest, |g.lo| <= 1/2
    const double f = g.lo + ul;
    const double margin = ue + 0x1p-40;
    if (!(f - margin > -0.5 && f + margin < 0.5)) return false;
    out = (g.hi - 0x1p52) * 0x1p-1074; // an integer <= 2^52 times 2^-1074: exact
    return true;
}

// RN(hi + lo) when every value within err of it rounds the same way (normal results only).
bool roundPair(double hi, double lo, double err, double &out) {
#ifdef HALORIM_PORTABLE_MATH_ACCURATE_ONLY
    if (hi == hi) return false;
#endif
    const double a = hi + (lo - err), b = hi + (lo + err);
    out = a;
    return a == b;
}

// ---- Fast kernels ----

struct Approx {
    double hi, lo, err; // value within err (absolute) of hi + lo
};

// 1/3, -1/4, 1/5, ..., 1/9 and 1/6, 1/24, ..., 1/5040, by IEEE division at compile time.
constexpr double kLogTail[7] = {1.0 / 3, -1.0 / 4, 1.0 / 5, -1.0 / 6, 1.0 / 7, -1.0 / 8, 1.0 / 9};
constexpr double kExpTail[5] = {1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040};

// log(x) for finite x > 0.
//   x = 2^k z, z in [0.6875, 1.375); bucket i of z (the top 8 mantissa bits of bits(x) -
//   bits(0.6875)) gives c ~ 1/z with 26 bits, so r = z c - 1 is exact as a pair (z split into a
//   26-bit head and the rest, each product with c exact); |r| <= 2^-9, or |r| < 2^-8 in the two
//   buckets beside 1 where c = 1 and there is nothing to cancel. Then
//   log x = k ln2 + (-log c) + log1p(r), log1p(r) = r - r^2/2 + r^3 (1/3 - r/4 + ... + r^6/9),
//   the square exact, the tail in double.
//   Error: the tail's rounding 2^-50 |tail|; the series' truncation and the neglected parts of
//   r's low word 2^-74 |r|; the table (2^-106 relative), ln2's split (2^-98 per unit of k) and
//   the final sums 2^-98 (|result| + |k|).
inline Approx logKernel(double x) {
    uint64_t ix = bitsOf(x);
    int k = 0;
    if (ix < (uint64_t{1} << 52)) { // subnormal: scale into the normal range
        ix = bitsOf(x * 0x1p54);
        k = -54;
    }
    const uint64_t tmp = ix - 0x3fe6000000000000u;
    const int i = static_cast<int>((tmp >> 44) & 255);
    k += static_cast<int>(static_cast<int64_t>(tmp) >> 52);
    const uint64_t iz = ix - (tmp & 0xfff0000000000000u);
    const double z = fromBits(iz);
    const double zHead = fromBits(iz & ~((uint64_t{1} << 27) - 1));
    const double zTail = z - zHead;
    const LogEntry &e = kLogTable[i];
    const Pair r = twoSum(zHead * e.c - 1.0, zTail * e.c); // both exact, so r is exact
    const double h = r.hi;
    const Pair sq = twoSquare(h);
    const double h2 = sq.hi, h3 = h2 * h;
    const double b = (kLogTail[0] + h * kLogTail[1]) + h2 * (kLogTail[2] + h * kLogTail[3]) +
                     (h2 * h2) * ((kLogTail[4] + h * kLogTail[5]) + h2 * kLogTail[6]);
    const double tail = h3 * b;
    const Pair head = fastTwoSum(h, -0.5 * sq.hi);
    const double l1pLo = head.lo + (tail - 0.5 * sq.lo + r.lo * (1.0 - h + sq.hi));
    const double kd = k;
    const Pair s = fastTwoSum(kd * kLn2Hi, e.logHi); // |k ln2| > |log c| unless k = 0
    const Pair t = twoSum(s.hi, head.hi);
    const Pair out = fastTwoSum(t.hi, t.lo + (s.lo + l1pLo + (kd * kLn2Lo + e.logLo)));
    const double err = 0x1p-50 * std::fabs(tail) + 0x1p-74 * std::fabs(h) + 0x1p-97 * std::fabs(out.hi) +
                       0x1p-93 * std::fabs(kd);
    return {out.hi, out.lo, err};
}

struct ScaledApprox {
    int k;              // value is 2^k (hi + lo)
    double hi, lo, rel; // 0.99 < hi < 2.01, relative error at most rel
};

// e^(th + tl), |th| <= 746, |tl| <= 2^-42.
//   t = (128 q + j) ln2/128 + r with |r| <= ln2/256 (plus 2^-43), ln2/128 in a 35-bit head (so
//   q's product with it is exact), a middle and a low part. e^t = 2^q 2^(j/128) (1 + u),
//   u = r + r^2/2 + r^3 (1/6 + ... + r^4/5040) plus r's low word times 1 + u. 2^(j/128) is kept
//   as a 27-bit head and the rest, so that the head times u's 26-bit head is exact.
//   Error, relative: r^2 in double 2^-71.06; r's rounding 2^-77 (the middle product, and the
//   sum when r is tiny); the tail's rounding 2^-78.7; the truncation 2^-83.5; the table's rest
//   and the final sums 2^-78: below 2^-70.8 in all; 2^-70 is used.
inline ScaledApprox expKernel(double th, double tl) {
    const double kd = (th * k128ByLn2 + 0x1.8p52) - 0x1.8p52; // th 128/ln2 to the nearest integer
    const int ki = static_cast<int>(kd);
    const double a = th - kd * kLn2By128Hi; // exact (Sterbenz)
    const Pair r = fastTwoSum(a, -(kd * kLn2By128Mid)); // exact, or r below 2^-25 and off by 2^-78
    const double rl = r.lo + (tl - kd * kLn2By128Lo);
    const double h = r.hi, h2 = h * h, h3 = h2 * h;
    const double b = (kExpTail[0] + h * kExpTail[1]) + h2 * ((kExpTail[2] + h * kExpTail[3]) + h2 * kExpTail[4]);
    const double tail = h3 * b;
    const Pair u = fastTwoSum(h, 0.5 * h2);
    const double uLo = u.lo + (tail + rl * (1.0 + (u.hi + tail)));
    const double uHead = fromBits(bitsOf(u.hi) & ~((uint64_t{1} << 27) - 1)); // 26 bits
    const Pair &t = kExpTable[ki & 127];
    const Pair s = fastTwoSum(t.hi, t.hi * uHead); // the product is exact
    const Pair out = fastTwoSum(s.hi, s.lo + (t.hi * ((u.hi - uHead) + uLo) + t.lo * (1.0 + (u.hi + uLo))));
    return {ki >> 7, out.hi, out.lo, 0x1p-70};
}

// sin or cos of r (|r| <= pi/4 and a little) in double-double: the Taylor series to z^13 in
// z = r^2, each coefficient 1/n! as a pair. Truncation below 2^-107, Horner's 28 operations
// below 2^-96 relative: 2^-90 is used.
Pair sinCosKernel(Pair r, bool cosine) {
    const Pair z = ddMul(r, r);
    const int first = cosine ? 0 : 1; // coefficient i is (-1)^i / (2i + first)!
    auto coefficient = [&](int i) {
        const Pair c = kInverseFactorial[2 * i + first];
        return (i & 1) ? Pair{-c.hi, -c.lo} : c;
    };
    Pair acc = coefficient(13);
    for (int i = 12; i >= 0; --i) acc = ddAdd(ddMul(acc, z), coefficient(i));
    return cosine ? acc : ddMul(r, acc);
}

// ---- The accurate path: fixed-point numbers of 32-bit limbs ----
//
// A Fixed of n limbs is sum w[i] 2^(32 (i - n + 1)): one integer limb on top, F = 32 (n - 1)
// fraction bits. Products truncate (an error below one unit 2^-F); errors are tracked in units.
// Only 32 x 32 -> 64-bit integer products: the same on every build, no 128-bit type needed.

constexpr int kMaxLimbs = 20;

struct Fixed {
    int n = 0;
    uint32_t w[kMaxLimbs] = {};
};

struct Signed {
    Fixed m;
    bool neg = false;
};

Fixed fixedZero(int n) {
    Fixed f;
    f.n = n;
    return f;
}

Fixed fixedOne(int n) {
    Fixed f = fixedZero(n);
    f.w[n - 1] = 1;
    return f;
}

// A constant 0.words... (plus an integer part), truncated: below one unit off.
Fixed fixedConstant(uint32_t integer, const uint32_t *words, int n) {
    Fixed f = fixedZero(n);
    f.w[n - 1] = integer;
    for (int i = 0; i < n - 1; ++i) f.w[n - 2 - i] = words[i];
    return f;
}

bool isZero(const Fixed &a) {
    for (int i = 0; i < a.n; ++i)
        if (a.w[i]) return false;
    return true;
}

int compare(const Fixed &a, const Fixed &b) {
    for (int i = a.n - 1; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

void addTo(Fixed &a, const Fixed &b) {
    uint64_t carry = 0;
    for (int i = 0; i < a.n; ++i) {
        carry += static_cast<uint64_t>(a.w[i]) + b.w[i];
        a.w[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
}

void subtractFrom(Fixed &a, const Fixed &b) { // a >= b
    int64_t borrow = 0;
    for (int i = 0; i < a.n; ++i) {
        int64_t d = static_cast<int64_t>(a.w[i]) - b.w[i] - borrow;
        borrow = d < 0;
        a.w[i] = static_cast<uint32_t>(d + (borrow << 32));
    }
}

Fixed multiply(const Fixed &a, const Fixed &b) {
    const int n = a.n;
    uint32_t t[2 * kMaxLimbs] = {};
    for (int i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < n; ++j) {
            const uint64_t cur = static_cast<uint64_t>(a.w[i]) * b.w[j] + t[i + j] + carry;
            t[i + j] = static_cast<uint32_t>(cur);
            carry = cur >> 32;
        }
        t[i + n] = static_cast<uint32_t>(carry);
    }
    Fixed r = fixedZero(n);
    for (int i = 0; i < n; ++i) r.w[i] = t[i + n - 1];
    return r;
}

void multiplySmall(Fixed &a, uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < a.n; ++i) {
        carry += static_cast<uint64_t>(a.w[i]) * m;
        a.w[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
}

void divideSmall(Fixed &a, uint32_t d) {
    uint64_t rest = 0;
    for (int i = a.n - 1; i >= 0; --i) {
        const uint64_t cur = (rest << 32) | a.w[i];
        a.w[i] = static_cast<uint32_t>(cur / d);
        rest = cur % d;
    }
}

// 32 bits of a starting at bit `start` (bits below 0 and above the top read as 0).
uint32_t bitsAt(const uint32_t *w, int n, int start) {
    auto word = [&](int i) -> uint64_t { return i >= 0 && i < n ? w[i] : 0; };
    const int i = start >= 0 ? start / 32 : -((-start + 31) / 32);
    const int off = start - 32 * i;
    const uint64_t two = word(i) | (word(i + 1) << 32);
    return static_cast<uint32_t>(two >> off);
}

// a += v 2^pos (v of `count` words), bits below a's lowest dropped, carries out of the top lost.
void addShifted(Fixed &a, const uint32_t *v, int count, int pos) {
    uint64_t carry = 0;
    for (int i = 0; i < a.n; ++i) {
        carry += static_cast<uint64_t>(a.w[i]) + bitsAt(v, count, 32 * i - pos);
        a.w[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
}

void shiftRight(Fixed &a, int bits) {
    const Fixed c = a;
    for (int i = 0; i < a.n; ++i) a.w[i] = bitsAt(c.w, c.n, 32 * i + bits);
}

void shiftLeft(Fixed &a, int bits) {
    const Fixed c = a;
    for (int i = 0; i < a.n; ++i) a.w[i] = bitsAt(c.w, c.n, 32 * i - bits);
}

// |d| (< 2^31) as a Fixed, truncated below 2^-F.
Fixed fixedFromDouble(double d, int n) {
    Fixed f = fixedZero(n);
    const uint64_t b = bitsOf(d) & 0x7fffffffffffffffu;
    if (b == 0) return f;
    const int be = static_cast<int>(b >> 52);
    const uint64_t mant = (b & 0x000fffffffffffffu) | (be ? uint64_t{1} << 52 : 0);
    const int e = (be ? be : 1) - 1075; // |d| = mant 2^e
    const uint32_t v[2] = {static_cast<uint32_t>(mant), static_cast<uint32_t>(mant >> 32)};
    addShifted(f, v, 2, e + 32 * (n - 1));
    return f;
}

Signed signedFromDouble(double d, int n) { return {fixedFromDouble(d, n), d < 0}; }

double approxDouble(const Signed &a) {
    const int n = a.m.n;
    const double v = a.m.w[n - 1] + a.m.w[n - 2] * 0x1p-32 + a.m.w[n - 3] * 0x1p-64;
    return a.neg ? -v : v;
}

Signed add(const Signed &a, const Signed &b) {
    Signed r;
    if (a.neg == b.neg) {
        r = a;
        addTo(r.m, b.m);
    } else if (compare(a.m, b.m) >= 0) {
        r = a;
        subtractFrom(r.m, b.m);
    } else {
        r = b;
        subtractFrom(r.m, a.m);
    }
    if (isZero(r.m)) r.neg = false;
    return r;
}

Signed negated(Signed a) {
    a.neg = !a.neg && !isZero(a.m);
    return a;
}

int bitLength(const Fixed &a) {
    for (int i = a.n - 1; i >= 0; --i)
        if (a.w[i]) return 32 * i + static_cast<int>(std::bit_width(a.w[i]));
    return 0;
}

// q 2^e exactly, q < 2^54 and the value a double (or beyond the largest: infinity).
double makeDouble(uint64_t q, int e) {
    if (q == 0) return 0.0;
    const int b = static_cast<int>(std::bit_width(q));
    const int top = e + b - 1;
    if (top > 1023) return kInf;
    if (top >= -1022) {
        const uint64_t mant = b <= 53 ? q << (53 - b) : q >> (b - 53);
        return fromBits((static_cast<uint64_t>(top + 1023) << 52) | (mant & 0x000fffffffffffffu));
    }
    return fromBits(e + 1074 >= 0 ? q << (e + 1074) : q >> -(e + 1074));
}

// RN(2^k a), a positive with `err` units of error, when the rounding is the same over the whole
// error interval (or err is 0: then exactly, ties to even); false otherwise.
bool roundFixed(const Fixed &a, int k, double err, bool neg, double &out) {
    const int fracBits = 32 * (a.n - 1);
    const int b = bitLength(a);
    if (b == 0) return false;
    const int top = b - 1 + k - fracBits;
    double v;
    if (top > 1024) {
        v = kInf;
    } else if (top < -1100) {
        v = 0.0;
    } else {
        const int s = top >= -1022 ? b - 53 : -1074 - (k - fracBits); // bits to drop
        if (s < 2 || !(err < 0x1p40) || s < static_cast<int>(std::bit_width(static_cast<uint64_t>(err))) + 2)
            return false;
        const uint64_t e = static_cast<uint64_t>(err) + (err > 0 ? 1 : 0);
        // rest = the dropped bits below the half bit
        const bool halfBit = (bitsAt(a.w, a.n, s - 1) & 1) != 0;
        bool restHigh = false; // rest >= 2^64
        for (int p = 64; p < s - 1; p += 32) {
            uint32_t chunk = bitsAt(a.w, a.n, p);
            if (p + 32 > s - 1) chunk &= (uint32_t{1} << (s - 1 - p)) - 1;
            if (chunk) restHigh = true;
        }
        uint64_t rest = static_cast<uint64_t>(bitsAt(a.w, a.n, 0)) | (static_cast<uint64_t>(bitsAt(a.w, a.n, 32)) << 32);
        if (s - 1 < 64) rest &= (uint64_t{1} << (s - 1)) - 1;
        // Distance below the half point when the half bit is clear: 2^(s-1) - rest = comp + 1.
        bool compHigh = false;
        for (int p = 64; p < s - 1; p += 32) {
            uint32_t chunk = ~bitsAt(a.w, a.n, p);
            if (p + 32 > s - 1) chunk &= (uint32_t{1} << (s - 1 - p)) - 1;
            if (chunk) compHigh = true;
        }
        uint64_t comp = ~rest;
        if (s - 1 < 64) comp &= (uint64_t{1} << (s - 1)) - 1;
        uint64_t q = 0;
        for (int p = 0; p < 54 && s + p < b; p += 32) q |= static_cast<uint64_t>(bitsAt(a.w, a.n, s + p)) << p;
        q &= (uint64_t{1} << 54) - 1;
        bool up;
        if (halfBit) { // at or above the half point by rest
            if (e == 0 && rest == 0 && !restHigh) up = (q & 1) != 0; // a tie, exactly
            else if (restHigh || rest > e) up = true;
            else return false;
        } else { // below it by comp + 1
            if (compHigh || comp >= e) up = false;
            else return false;
        }
        v = makeDouble(q + (up ? 1 : 0), s + k - fracBits);
    }
    out = neg ? -v : v;
    return true;
}

// Limb counts of the accurate path's attempts: 128, 256 and 512 fraction bits.
constexpr int kLevels[3] = {5, 9, 17};

struct ScaledFixed {
    Fixed y; // e^t = 2^k y, 1 <= y < 2
    int k;
    double err; // units of 2^-F
};

// e^t for |t| < 2^20 given within tErr units.
//   t = k ln2 + r, 0 <= r < ln2 (ln2 below one unit off, times |k|); e^r = (e^(r/256))^256,
//   e^(r/256) by its Taylor series until the terms vanish (each term two truncations), then
//   eight squarings (each doubling the relative error and adding a unit).
ScaledFixed expFixed(const Signed &t, double tErr) {
    const int n = t.m.n;
    const Fixed ln2 = fixedConstant(0, kLn2Words, n);
    int k = static_cast<int>(std::floor(approxDouble(t) * 1.4426950408889634));
    Fixed kl = ln2;
    multiplySmall(kl, static_cast<uint32_t>(k < 0 ? -k : k));
    Signed r = add(t, Signed{kl, k > 0});
    while (r.neg) {
        r = add(r, Signed{ln2, false});
        --k;
    }
    while (compare(r.m, ln2) >= 0) {
        subtractFrom(r.m, ln2);
        ++k;
    }
    Fixed s = r.m;
    shiftRight(s, 8);
    Fixed sum = fixedOne(n), term = fixedOne(n);
    int terms = 0;
    for (uint32_t i = 1; i < 200; ++i) {
        term = multiply(term, s);
        divideSmall(term, i);
        if (isZero(term)) break;
        addTo(sum, term);
        ++terms;
    }
    for (int i = 0; i < 8; ++i) sum = multiply(sum, sum);
    const double err = 2.0 * (256.0 * (2.0 * terms + 4.0) + tErr + std::fabs(static_cast<double>(k)) + 4.0);
    return {sum, k, err * 1.01};
}

// x = m 2^e with m in [sqrt(1/2), sqrt(2)), for finite x > 0.
double splitExponent(double x, int &e) {
    uint64_t b = bitsOf(x);
    e = 0;
    if (b < (uint64_t{1} << 52)) {
        b = bitsOf(x * 0x1p54);
        e = -54;
    }
    e += static_cast<int>(b >> 52) - 1023;
    double m = fromBits((b & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    if (m >= 0x1.6a09e667f3bcdp+0) {
        m *= 0.5;
        ++e;
    }
    return m;
}

// log x for finite x > 0 within err units: log x = e ln2 + log m, log m by Newton's iteration
// z <- z + m e^-z - 1 from the fast kernel's value (within 2^-60, generously): each step squares
// the error (|new| <= 0.51 old^2) and adds e^-z's error and three truncations.
Signed logFixed(double x, int n, double &err) {
    int e = 0;
    const double m = splitExponent(x, e);
    const Approx z0 = logKernel(m);
    Signed z = add(signedFromDouble(z0.hi, n), signedFromDouble(z0.lo, n));
    const double unit = std::ldexp(1.0, -32 * (n - 1));
    const Fixed mf = fixedFromDouble(m, n); // exact: m has 53 bits from 2^-53 on
    double delta = 0x1p-60;
    while (delta > unit * 65536.0) {
        const ScaledFixed ez = expFixed(negated(z), 2.0);
        Fixed p = multiply(ez.y, mf);
        if (ez.k < 0) shiftRight(p, -ez.k);
        else shiftLeft(p, ez.k);
        z = add(z, add(Signed{p, false}, Signed{fixedOne(n), true}));
        delta = 0.51 * delta * delta + (1.5 * ez.err + 4.0) * unit;
    }
    Fixed el = fixedConstant(0, kLn2Words, n);
    multiplySmall(el, static_cast<uint32_t>(e < 0 ? -e : e));
    err = delta / unit + std::fabs(static_cast<double>(e)) + 2.0;
    return add(Signed{el, e < 0}, z);
}

double expAccurate(double x) {
    double out = 0.0;
    for (int level = 0; level < 4; ++level) {
        const int n = kLevels[level < 3 ? level : 2];
        const ScaledFixed y = expFixed(signedFromDouble(x, n), 1.0);
        if (roundFixed(y.y, y.k, level < 3 ? y.err : 0.0, false, out)) return out;
    }
    return out;
}

double logAccurate(double x) {
    double out = 0.0;
    for (int level = 0; level < 4; ++level) {
        double err = 0.0;
        const Signed l = logFixed(x, kLevels[level < 3 ? level : 2], err);
        if (roundFixed(l.m, 0, level < 3 ? err : 0.0, l.neg, out)) return out;
    }
    return out;
}

// x^y for finite x > 0, y with |y log x| < 746: e^(y log x), log x's error times |y|.
double powAccurate(double x, double y) {
    double out = 0.0;
    for (int level = 0; level < 4; ++level) {
        const int n = kLevels[level < 3 ? level : 2];
        double logErr = 0.0;
        Signed l = logFixed(x, n, logErr);
        double ay = std::fabs(y);
        int shift = 0; // y = ay 2^shift with ay < 2^30, the shift moved onto log x
        while (ay >= 0x1p30) {
            ay *= 0.5;
            ++shift;
        }
        if (shift) shiftLeft(l.m, shift);
        const Fixed yf = fixedFromDouble(ay, n);
        const double lApprox = std::fabs(approxDouble(l)) + 1.0;
        const Signed t{multiply(l.m, yf), l.neg != (y < 0) && !isZero(l.m)};
        const double tErr = logErr * std::ldexp(ay, shift) + lApprox + 1.0;
        const ScaledFixed r = expFixed(t, tErr);
        if (roundFixed(r.y, r.k, level < 3 ? r.err : 0.0, false, out)) return out;
    }
    return out;
}

// sin or cos of any finite x with |x| >= 2^-27.
//   |x| 2/pi mod 4 from 2/pi's words (Payne and Hanek: only the words that reach the fraction),
//   64 bits beyond the attempt's precision; the quadrant and r = (frac) pi/2, |r| <= pi/4;
//   then the Taylor series of sin r or cos r until the terms vanish.
double sinCosAccurate(double x, bool cosine) {
    double out = 0.0;
    const double ax = std::fabs(x);
    for (int level = 0; level < 4; ++level) {
        const int n = kLevels[level < 3 ? level : 2] + 2;
        const int fracBits = 32 * (n - 1);
        Fixed r;
        bool rNeg = false;
        int quadrant = 0;
        double err = 0.0;
        if (ax <= 0x1.921fb54442d18p-1) { // below pi/4
            r = fixedFromDouble(ax, n);
        } else {
            const uint64_t b = bitsOf(ax);
            const uint64_t mant = (b & 0x000fffffffffffffu) | (uint64_t{1} << 52);
            const int e = static_cast<int>(b >> 52) - 1075; // ax = mant 2^e
            Fixed acc = fixedZero(n);
            int terms = 0;
            for (int j = 0; j < 72; ++j) {
                const int pos = e + fracBits - 32 * (j + 1); // weight of word j times mant
                if (pos >= fracBits + 2) continue;         // a multiple of 4
                if (pos < -117) break;                     // the rest is below 2^-64 units
                const uint64_t lo = static_cast<uint64_t>(kTwoOverPiWords[j]) * (mant & 0xffffffffu);
                const uint64_t hi = static_cast<uint64_t>(kTwoOverPiWords[j]) * (mant >> 32);
                const uint64_t mid = (lo >> 32) + (hi & 0xffffffffu);
                const uint32_t v[3] = {static_cast<uint32_t>(lo), static_cast<uint32_t>(mid),
                                       static_cast<uint32_t>((mid >> 32) + (hi >> 32))};
                addShifted(acc, v, 3, pos);
                ++terms;
            }
            const uint32_t whole = acc.w[n - 1];
            acc.w[n - 1] = 0;
            quadrant = static_cast<int>(whole & 3);
            if (acc.w[n - 2] & 0x80000000u) { // fraction >= 1/2: r = -(1 - fraction) pi/2
                Fixed one = fixedOne(n);
                subtractFrom(one, acc);
                acc = one;
                rNeg = true;
                quadrant = (quadrant + 1) & 3;
            }
            r = multiply(acc, fixedConstant(1, kPio2Words, n));
            err = 2.0 * (terms + 2) + 2.0;
        }
        // sin x: quadrant 0 sin r, 1 cos r, 2 -sin r, 3 -cos r; cos x: one quadrant on.
        const int q = (quadrant + (cosine ? 1 : 0)) & 3;
        const bool useCos = (q & 1) != 0;
        bool neg = (q & 2) != 0;
        if (!useCos && rNeg) neg = !neg;
        if (!cosine && x < 0) neg = !neg;
        const Fixed r2 = multiply(r, r);
        Fixed pos = useCos ? fixedOne(n) : r, negSum = fixedZero(n), term = pos;
        int terms = 0;
        for (uint32_t i = 1; i < 200; ++i) {
            term = multiply(term, r2);
            divideSmall(term, useCos ? (2 * i - 1) * (2 * i) : (2 * i) * (2 * i + 1));
            if (isZero(term)) break;
            addTo((i & 1) ? negSum : pos, term);
            ++terms;
        }
        subtractFrom(pos, negSum);
        const double total = 2.0 * err + 3.0 * terms + 8.0;
        (void)fracBits;
        if (roundFixed(pos, 0, level < 3 ? total : 0.0, neg, out)) return out;
    }
    return out;
}

// Exact square root of an integer below 2^53, or 0 when it is not a square.
uint64_t exactSquareRoot(uint64_t v) {
    uint64_t s = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
    while (s * s > v) --s;
    while ((s + 1) * (s + 1) <= v) ++s;
    return s * s == v ? s : 0;
}

// x^y when it is a double or exactly halfway between two (the cases no approximation can round):
// x = m 2^e with m odd, y = n / 2^j with n odd (or y an integer); then x^y is a dyadic number
// only if m is a 2^j-th power t^(2^j) and 2^j divides e, and only t = 1 for n < 0; it is one of
// 54 bits or fewer only if t^n is. False when x^y is not such a number. For finite x > 0 and
// finite y other than 0 and 1.
bool powExact(double x, double y, double &out) {
    uint64_t b = bitsOf(x);
    int e = static_cast<int>(b >> 52);
    uint64_t m = b & 0x000fffffffffffffu;
    if (e) m |= uint64_t{1} << 52;
    e = (e ? e : 1) - 1075;
    const int tz = std::countr_zero(m);
    m >>= tz;
    e += tz;
    const uint64_t yb = bitsOf(y) & 0x7fffffffffffffffu;
    const int ye = static_cast<int>(yb >> 52);
    if (ye == 0 || ye >= 1023 + 62) return false; // subnormal y is no dyadic with small 2^j; huge y overflows
    uint64_t ym = (yb & 0x000fffffffffffffu) | (uint64_t{1} << 52);
    int yexp = ye - 1075;
    const int ytz = std::countr_zero(ym);
    ym >>= ytz;
    yexp += ytz;
    int64_t n;
    int64_t e2;
    uint64_t t = m;
    if (yexp >= 0) { // an integer, |y| < 2^62
        n = static_cast<int64_t>(ym << yexp);
        if (n > 4096 && m == 1 && e != 0) return false; // 2^(e n) far out of range: rounds plainly
        if (m != 1 && n > 64) return false;             // t^n has more than 54 bits
        e2 = static_cast<int64_t>(e) * n;
    } else {
        const int j = -yexp;
        if (j > 60) return false;
        for (int i = 0; i < j && t != 1; ++i)
            if (!(t = exactSquareRoot(t))) return false;
        if (e % (int64_t{1} << j) != 0) return false;
        n = static_cast<int64_t>(ym);
        if (t != 1 && n > 64) return false;
        e2 = (e / (int64_t{1} << j)) * n;
    }
    if (y < 0) {
        if (t != 1) return false; // 1 / t^n is no dyadic number
        e2 = -e2;
        if (e2 > 1023) out = kInf;
        else if (e2 >= -1074) out = makeDouble(1, static_cast<int>(e2));
        else out = 0.0; // 2^-1075 is halfway to 0 and rounds to the even 0; below, plainly 0
        return true;
    }
    uint64_t p = 1;
    for (int64_t i = 0; i < n; ++i) {
        if (p > (uint64_t{1} << 54) / t) return false;
        p *= t;
    }
    // p 2^e2, p odd and below 2^54: round to nearest, ties to even.
    if (e2 > 1100) {
        out = kInf;
        return true;
    }
    if (e2 < -1200) {
        out = 0.0;
        return true;
    }
    const int bl = static_cast<int>(std::bit_width(p));
    const int top = static_cast<int>(e2) + bl - 1;
    const int s = top >= -1022 ? bl - 53 : -1074 - static_cast<int>(e2);
    if (s <= 0) {
        out = makeDouble(p, static_cast<int>(e2));
        return true;
    }
    if (s > 60) {
        out = 0.0;
        return true;
    }
    uint64_t q = p >> s;
    const uint64_t rest = p & ((uint64_t{1} << s) - 1), half = uint64_t{1} << (s - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
    out = makeDouble(q, static_cast<int>(e2) + s);
    return true;
}

bool isInteger(double y) { return std::isfinite(y) && std::floor(y) == y; }
bool isOddInteger(double y) { // integers from 2^53 on are all even
    return isInteger(y) && std::fabs(y) < 0x1p53 && std::floor(y * 0.5) != y * 0.5;
}

// The fast path's cheap reduction for |x| < 2^20 pi/2: x = n pi/2 + r, r within 2^-99 (absolute)
// when n > 0; beyond it only the accurate path reduces.
bool sinCosFast(double x, bool cosine, double &out) {
    const double ax = std::fabs(x);
    Pair r{ax, 0.0};
    double rErr = 0.0;
    int quadrant = 0;
    if (ax > 0x1.921fb54442d18p-1) {
        if (!(ax < 1647099.0)) return false;
        const double n = std::floor(ax * kTwoOverPi + 0.5);
        const double t = ax - n * kPio2Hi; // exact: n kPio2Hi is, and the two are close
        const Pair u = twoSum(t, -(n * kPio2Mid)); // n kPio2Mid exact too
        r = twoSum(u.hi, u.lo - n * kPio2Lo);
        rErr = 0x1p-99;
        quadrant = static_cast<int>(static_cast<int64_t>(n) & 3);
    }
    const int q = (quadrant + (cosine ? 1 : 0)) & 3;
    const bool useCos = (q & 1) != 0;
    bool neg = (q & 2) != 0;
    if (!cosine && x < 0) neg = !neg;
    Pair v = sinCosKernel(r, useCos);
    if (neg) v = {-v.hi, -v.lo};
    return roundPair(v.hi, v.lo, std::fabs(v.hi) * 0x1p-90 + rErr * 1.01, out);
}

} // namespace

double portableLog(double x) {
    if (bitsOf(x) - 0x0010000000000000u >= 0x7fe0000000000000u) { // not positive, normal and finite
        if (std::isnan(x) || x < 0.0) return kNaN;
        if (x == 0.0) return -kInf;
        if (std::isinf(x)) return kInf;
    }
    if (x == 1.0) return 0.0;
    const Approx l = logKernel(x);
    double out;
    if (roundPair(l.hi, l.lo, l.err, out)) return out;
    return logAccurate(x);
}

double portableExp(double x) {
    if (!(std::fabs(x) < 708.0)) {
        if (std::isnan(x)) return x;
        if (x > 709.79) return kInf; // e^709.79 > the largest double
        if (x < -745.14) return 0.0; // below 2^-1075: rounds to 0
    }
    if (std::fabs(x) < 0x1p-54) return 1.0; // 1 + x rounds to 1
    const ScaledApprox e = expKernel(x, 0.0);
    double out;
    if (roundScaled(e.hi, e.lo, e.hi * e.rel, e.k, out)) return out;
    return expAccurate(x);
}

double portablePow(double x, double y) {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (std::isnan(x) || std::isnan(y)) return kNaN;
    if (y == 1.0) return x;
    bool negate = false;
    if (!(x > 0.0) || std::isinf(x) || std::isinf(y)) {
        const bool odd = isOddInteger(y);
        if (x == 0.0) {
            const double r = y < 0.0 ? kInf : 0.0;
            return odd && std::signbit(x) ? -r : r;
        }
        if (std::isinf(x)) {
            const double r = y < 0.0 ? 0.0 : kInf;
            return odd && x < 0.0 ? -r : r;
        }
        if (std::isinf(y)) {
            const double ax = std::fabs(x);
            if (ax == 1.0) return 1.0;
            return (ax > 1.0) == (y > 0.0) ? kInf : 0.0;
        }
        // x < 0 and finite
        if (!isInteger(y)) return kNaN;
        negate = odd;
        x = -x;
        if (x == 1.0) return negate ? -1.0 : 1.0;
    }
    // x^y = e^(y log x); the error of log x, times |y|, adds to exp's.
    const Approx l = logKernel(x);
    const double p = y * l.hi;
    double r;
    if (p > 710.0) r = kInf;        // log x is off by far less than 2^-50 |p|
    else if (p < -746.0) r = 0.0;
    else {
        Pair t = twoProduct(y, l.hi); // |y| < 2^63 here: |log x| >= 2^-53 for x != 1
        t.lo += y * l.lo;
        const double tErr = std::fabs(y) * l.err + 0x1p-100 * std::fabs(p);
        const ScaledApprox e = expKernel(t.hi, t.lo);
        if (!roundScaled(e.hi, e.lo, e.hi * (e.rel + tErr * 1.01), e.k, r) && !powExact(x, y, r))
            r = powAccurate(x, y);
    }
    return negate ? -r : r;
}

double portableSin(double x) {
    if (!std::isfinite(x)) return kNaN;
    if (std::fabs(x) < 0x1p-27) return x; // sin x = x - x^3/6 rounds to x; keeps -0
    double out;
    if (sinCosFast(x, false, out)) return out;
    return sinCosAccurate(x, false);
}

double portableCos(double x) {
    if (!std::isfinite(x)) return kNaN;
    if (std::fabs(x) < 0x1p-27) return 1.0; // 1 - x^2/2 rounds to 1
    double out;
    if (sinCosFast(x, true, out)) return out;
    return sinCosAccurate(x, true);
}

} // namespace halorim
