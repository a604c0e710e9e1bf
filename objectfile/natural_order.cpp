#include "objectfile/natural_order.h"

#include <algorithm>
#include <numeric>

namespace objectfile {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// <0, 0 or >0 as `a` reads before, with or after `b`, ignoring case and leading zeros.
int compareLoosely(const std::string &a, const std::string &b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Two numbers: skip their leading zeros; the longer is the larger, else the first digit
            // that differs decides.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            for (; i < ei; ++i, ++j)
                if (a[i] != b[j])
                    return a[i] < b[j] ? -1 : 1;
            continue;
        }
        const unsigned char x = static_cast<unsigned char>(lower(a[i])), y = static_cast<unsigned char>(lower(b[j]));
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

bool naturalLess(const std::string &a, const std::string &b) {
    const int loose = compareLoosely(a, b);
    if (loose != 0)
        return loose < 0;
    // Equal but for case or leading zeros: shorter first, then byte order.
    return a.size() != b.size() ? a.size() < b.size() : a > b;
}

std::vector<size_t> naturalOrder(const std::vector<std::string> &names) {
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return naturalLess(names[x], names[y]); });
    return order;
}

} // namespace objectfile
