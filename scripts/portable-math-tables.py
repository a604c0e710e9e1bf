#!/usr/bin/env python3
# Prints the constant tables of noise/portable_math.cpp (hex floats and 32-bit words), computed
# with mpmath at 3000 bits. Rerun and paste if an entry's definition changes:
#   python3 scripts/portable-math-tables.py > /tmp/tables.inc
import mpmath
from mpmath import mp, mpf

mp.prec = 3000


def rn(v, bits=53):
    """v rounded to nearest-even to `bits` significant bits, as an exact mpf."""
    if v == 0:
        return mpf(0)
    m, e = mpmath.frexp(v)  # v = m 2^e, 0.5 <= |m| < 1
    scaled = m * mpf(2) ** bits
    n = int(mpmath.nint(scaled))  # nint rounds half to even
    return mpf(n) * mpf(2) ** (e - bits)


def hexf(v):
    v = rn(v)
    if v == 0:
        return "0.0"
    s = "-" if v < 0 else ""
    v = abs(v)
    m, e = mpmath.frexp(v)
    n = int(m * 2**53)  # 53 bits, top bit set
    e -= 1
    frac = n - 2**52
    return f"{s}0x1.{frac:013x}p{e:+d}"


def pair(v):
    hi = rn(v)
    lo = rn(v - hi)
    return hi, lo


def words(v, count):
    """The first `count` 32-bit words of the fraction of 0 <= v < 1, most significant first."""
    out = []
    for _ in range(count):
        v *= 2**32
        w = int(mpmath.floor(v))
        out.append(w)
        v -= w
    return out


def emit_words(name, ws):
    print(f"constexpr uint32_t {name}[{len(ws)}] = {{")
    for i in range(0, len(ws), 6):
        print("    " + ", ".join(f"0x{w:08x}u" for w in ws[i:i + 6]) + ",")
    print("};")


ln2 = mp.log(2)
pi = mp.pi

# log: z in [0x1.6p-1, 0x1.6p0) split into 256 buckets by the top 8 mantissa bits of
# bits(x) - bits(0x1.6p-1); c = 1/centre to 26 bits (1 for the two buckets beside 1), -log c.
OFF = 0x3fe6000000000000


def from_bits(b):
    import struct
    return mpf(struct.unpack("<d", struct.pack("<Q", b))[0])


print("// 256 entries {c, -log(c) high, -log(c) low}.")
print("constexpr LogEntry kLogTable[256] = {")
for i in range(256):
    lo = from_bits(OFF + (i << 44))
    hi = from_bits(OFF + ((i + 1) << 44))
    if i in (159, 160):
        c = mpf(1)
    else:
        c = rn(2 / (lo + hi), 26)
    t = -mp.log(c)
    th, tl = pair(t)
    print(f"    {{{hexf(c)}, {hexf(th)}, {hexf(tl)}}},")
print("};")

print("// 128 entries {2^(j/128) to 27 bits, the rest}.")
print("constexpr Pair kExpTable[128] = {")
for j in range(128):
    v = mpf(2) ** (mpf(j) / 128)
    h = rn(v, 27)
    print(f"    {{{hexf(h)}, {hexf(v - h)}}},")
print("};")

# ln 2 in a 42-bit head (times |k| <= 1100 exact) and the rest.
h = rn(ln2, 42)
print(f"constexpr double kLn2Hi = {hexf(h)};")
print(f"constexpr double kLn2Lo = {hexf(ln2 - h)};")
# ln 2 / 128 in a 35-bit head (times |k| < 2^18 exact), a middle and the rest.
l = ln2 / 128
h = rn(l, 35)
m = rn(l - h)
print(f"constexpr double kLn2By128Hi = {hexf(h)};")
print(f"constexpr double kLn2By128Mid = {hexf(m)};")
print(f"constexpr double kLn2By128Lo = {hexf(l - h - m)};")
print(f"constexpr double k128ByLn2 = {hexf(128 / ln2)};")
# pi/2 as two 33-bit heads (times |n| < 2^20 exact) and the rest.
p = pi / 2
h1 = rn(p, 33)
h2 = rn(p - h1, 33)
h3 = rn(p - h1 - h2)
print(f"constexpr double kPio2Hi = {hexf(h1)};")
print(f"constexpr double kPio2Mid = {hexf(h2)};")
print(f"constexpr double kPio2Lo = {hexf(h3)};")
print(f"// |pi/2 - (kPio2Hi + kPio2Mid + kPio2Lo)| < 2^{int(mpmath.floor(mpmath.log(abs(p - h1 - h2 - h3), 2))) + 1}")
print(f"constexpr double kTwoOverPi = {hexf(2 / pi)};")

# 1/n! as pairs, n = 0..27, for the sine and cosine series.
print("constexpr Pair kInverseFactorial[28] = {")
f = mpf(1)
for n in range(28):
    if n:
        f *= n
    h, l = pair(1 / f)
    print(f"    {{{hexf(h)}, {hexf(l)}}},")
print("};")

emit_words("kLn2Words", words(ln2, 24))
emit_words("kPio2Words", words(p - 1, 24))  # pi/2 = 1.xxx: the fraction's words
emit_words("kTwoOverPiWords", words(2 / pi, 72))
