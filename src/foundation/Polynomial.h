#pragma once
#include <cstddef>
#include <iterator>

namespace qm {

// c[0] + c[1] x + c[2] x^2 + ... over the first `count` coefficients (all of them by default),
// summed from the lowest power up in double precision whatever the coefficients' type.
template <typename Coefficients>
inline double polynomial(const Coefficients& c, double x, size_t count = static_cast<size_t>(-1))
{
    double sum = 0, power = 1;
    size_t i = 0;
    for (auto it = std::begin(c); it != std::end(c) && i < count; ++it, ++i) {
        sum += static_cast<double>(*it) * power;
        power *= x;
    }
    return sum;
}

} // namespace qm
