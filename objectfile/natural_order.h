// Names in the order a person reads them: runs of digits compare by their value, so "surface2"
// comes before "surface10"; letters compare without regard to case first. Names that differ only
// in case or in leading zeros still have one fixed order ("a01" after "a1", "B" after "b"), so a
// sort is the same on every run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace objectfile {

bool naturalLess(const std::string &a, const std::string &b);

// The positions of `names` in natural order (equal names in the order given).
std::vector<size_t> naturalOrder(const std::vector<std::string> &names);

} // namespace objectfile
