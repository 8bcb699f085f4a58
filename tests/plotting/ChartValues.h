#pragma once
// What the chart tests compare charts by: the axes by name, and every stored value of a chart.
#include "plotting/ChartModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace qm::test {

inline constexpr ChartAxisId kX = ChartAxisId::X, kY = ChartAxisId::Y, kY2 = ChartAxisId::Y2;

// Every stored value of the chart: X of both groups, Y of every series, over the allocation.
inline std::vector<double> values(const ChartModel& c)
{
    std::vector<double> v;
    for (int g = 1; g <= 2; ++g) {
        for (int p = 1; p <= c.allocation(g); ++p)
            v.push_back(c.x(g, p));
        for (int s = 1; s <= c.seriesCount(g); ++s)
            for (int p = 1; p <= c.allocation(g); ++p)
                v.push_back(c.y(g, s, p));
    }
    return v;
}

// Equal value for value, bit for bit; a gap equals a gap.
inline testing::AssertionResult sameValues(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const bool same = (std::isnan(a[i]) && std::isnan(b[i])) || a[i] == b[i];
        if (!same)
            return testing::AssertionFailure() << "value " << i << ": " << a[i] << " and " << b[i];
    }
    return testing::AssertionSuccess();
}

} // namespace qm::test
