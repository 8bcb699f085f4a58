#include "plotting/CurveDecimation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qm {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void pushGap(std::vector<double>& keys, std::vector<double>& values)
{
    if (!keys.empty() && !std::isnan(keys.back())) {
        keys.push_back(kNaN);
        values.push_back(kNaN);
    }
}

} // namespace

int CurvePointBudget(const CurveView& view)
{
    return 8 * (std::max(view.keyPixels, 1) + 2) + 64;
}

void CurveDecimator::reset(const CurveView& view)
{
    view_ = view;
    lo_ = std::min(view.keyLo, view.keyHi);
    const double span = std::fabs(view.keyHi - view.keyLo);
    scale_ = span > 0 && std::isfinite(span) ? std::max(view.keyPixels, 1) / span : 0;
    keys_.clear();
    values_.clear();
    run_ = Run{};
    gapPending_ = false;
    consumed_ = 0;
}

int CurveDecimator::columnOf(double key) const
{
    // Points beyond either end of the axis share one column there: they are off screen, and
    // only where the curve leaves and enters the screen matters.
    const double c = std::floor((key - lo_) * scale_);
    if (!(c >= -1))
        return -1;
    const int right = std::max(view_.keyPixels, 1);
    return c > right ? right : int(c);
}

void CurveDecimator::emit(const Run& run, std::vector<double>& keys, std::vector<double>& values)
{
    std::array<Pick, 4> picks = {run.first, run.low, run.high, run.last};
    std::sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.index < b.index; });
    int last = -1;
    for (const Pick& p : picks) {
        if (p.index == last)
            continue;
        last = p.index;
        keys.push_back(p.key);
        values.push_back(p.value);
    }
}

void CurveDecimator::flush()
{
    if (run_.open)
        emit(run_, keys_, values_);
    run_.open = false;
}

void CurveDecimator::append(const double* keys, const double* values, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const double k = keys[i];
        const double v = values[i];
        if (std::isnan(k) || std::isnan(v)) {
            flush();
            gapPending_ = true;
            continue;
        }
        const int column = columnOf(k);
        if (run_.open && column == run_.column) {
            const Pick p{i, k, v};
            if (v < run_.low.value)
                run_.low = p;
            if (v > run_.high.value)
                run_.high = p;
            run_.last = p;
            continue;
        }
        flush();
        if (gapPending_) {
            pushGap(keys_, values_);
            gapPending_ = false;
        }
        const Pick p{i, k, v};
        run_ = Run{true, column, p, p, p, p};
    }
    consumed_ = std::max(consumed_, to);
}

void CurveDecimator::result(std::vector<double>& keys, std::vector<double>& values) const
{
    keys = keys_;
    values = values_;
    if (run_.open)
        emit(run_, keys, values);
}

int CurveDecimator::size() const
{
    return int(keys_.size()) + (run_.open ? 4 : 0);
}

void BlockDecimate(const double* keys, const double* values, int n, int budget,
                   std::vector<double>& outKeys, std::vector<double>& outValues)
{
    outKeys.clear();
    outValues.clear();
    const int blocks = std::max(budget / 4, 1);
    const int blockSize = std::max(2, (n + blocks - 1) / blocks);
    struct Pick {
        int index;
        double key, value;
    };
    int i = 0;
    bool gap = false;
    while (i < n) {
        // One block, cut short at a gap.
        const int end = std::min(n, i + blockSize);
        bool any = false;
        Pick kLow{}, kHigh{}, vLow{}, vHigh{};
        int j = i;
        for (; j < end; ++j) {
            const double k = keys[j], v = values[j];
            if (std::isnan(k) || std::isnan(v))
                break;
            const Pick p{j, k, v};
            if (!any) {
                kLow = kHigh = vLow = vHigh = p;
                any = true;
                continue;
            }
            if (k < kLow.key) kLow = p;
            if (k > kHigh.key) kHigh = p;
            if (v < vLow.value) vLow = p;
            if (v > vHigh.value) vHigh = p;
        }
        if (any) {
            if (gap)
                pushGap(outKeys, outValues);
            gap = false;
            std::array<Pick, 4> picks = {kLow, kHigh, vLow, vHigh};
            std::sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.index < b.index; });
            int last = -1;
            for (const Pick& p : picks) {
                if (p.index == last)
                    continue;
                last = p.index;
                outKeys.push_back(p.key);
                outValues.push_back(p.value);
            }
        }
        if (j < end) {  // stopped at a gap: skip the gap's points
            gap = true;
            while (j < n && (std::isnan(keys[j]) || std::isnan(values[j])))
                ++j;
        }
        i = j;
    }
}

void DecimateCurve(const double* keys, const double* values, int n, const CurveView& view,
                   std::vector<double>& outKeys, std::vector<double>& outValues)
{
    CurveDecimator d;
    d.reset(view);
    d.append(keys, values, 0, n);
    if (d.size() <= CurvePointBudget(view)) {
        d.result(outKeys, outValues);
        return;
    }
    BlockDecimate(keys, values, n, CurvePointBudget(view), outKeys, outValues);
}

} // namespace qm
