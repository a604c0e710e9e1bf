// Surface names in reading order: numbers by value, case second, one fixed order for near-ties.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objectfile/natural_order.h"

namespace objectfile {
namespace {

TEST(NaturalOrder, SortsNamesAsTheyAreRead) {
    struct Case {
        std::vector<std::string> given, sorted;
    };
    // Near-ties have their own rules: equal numbers put fewer leading zeros first (a1, a01, a001),
    // and equal letters put lower case first (b, B). The \xff row needs bytes compared as
    // unsigned, since as a signed char \xff is -1 and would sort before \x01.
    const Case cases[] = {
        {{"surface10", "surface2", "surface1"}, {"surface1", "surface2", "surface10"}},
        {{"Wood", "metal", "Glass"}, {"Glass", "metal", "Wood"}},
        {{"a01", "a1", "a001", "a2"}, {"a1", "a01", "a001", "a2"}},
        {{"B", "b", "a"}, {"a", "b", "B"}},
        {{"x9y10", "x9y9", "x10y1"}, {"x9y9", "x9y10", "x10y1"}},
        {{"part", "part1", "", "1"}, {"", "1", "part", "part1"}},
        // Numbers longer than any integer type compare by their digits.
        {{"n123456789012345678901234567890", "n99999999999999999999999999999"},
         {"n99999999999999999999999999999", "n123456789012345678901234567890"}},
        {{"\xff", "z", "\x01"}, {"\x01", "z", "\xff"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> got;
        // naturalOrder gives positions in the input rather than names, so the sorted list is
        // rebuilt from them.
        for (size_t i : naturalOrder(c.given))
            got.push_back(c.given[i]);
        EXPECT_EQ(got, c.sorted);
    }
}

TEST(NaturalOrder, IsAStrictOrder) {
    // The names are picked to differ by case alone, by leading zeros alone, or by being a prefix
    // of another.
    const std::vector<std::string> names = {"a", "A", "a1", "a01", "a10", "a2", "", "0", "00", "b", "a1b", "a1B"};
    for (const std::string &x : names) {
        EXPECT_FALSE(naturalLess(x, x)) << x;
        for (const std::string &y : names) {
            // Two different names may never tie: exactly one direction must hold, or their order
            // would depend on how they were given.
            if (x != y) {
                EXPECT_NE(naturalLess(x, y), naturalLess(y, x)) << x << " " << y;
            }
            for (const std::string &z : names) {
                // Mixing the number, case and zero rules could form a cycle, which would break
                // sorting, so every triple is tried.
                if (naturalLess(x, y) && naturalLess(y, z)) {
                    EXPECT_TRUE(naturalLess(x, z)) << x << " " << y << " " << z;
                }
            }
        }
    }
}

} // namespace
} // namespace objectfile
