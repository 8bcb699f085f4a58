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

void ComputeColumns(const CurveView& view, const double* keys, int from, int to, int* columns)
{
    const double lo = std::min(view.keyLo, view.keyHi);
    const double span = std::fabs(view.keyHi - view.keyLo);
    const int right = std::max(view.keyPixels, 1);
    const double scale = span > 0 && std::isfinite(span) ? right / span : 0;
    for (int i = from; i < to; ++i) {
        const double t = (keys[i] - lo) * scale;
        int c;
        if (t >= right)
            c = right;
        else if (t >= 0)
            c = int(t);
        else if (t < 0)
            c = -1;
        else
            c = kNoColumn;  // NaN
        columns[i] = c;
    }
}

void CurveDecimator::reset(const CurveView& view)
{
    view_ = view;
    keys_.clear();
    values_.clear();
    run_ = Run{};
    gapPending_ = false;
    consumed_ = 0;
}

void CurveDecimator::emit(const Run& run, bool keepLast, std::vector<double>& keys, std::vector<double>& values)
{
    const bool haveStart = run.keepFirst;
    const bool haveEnd = keepLast;
    std::array<Pick, 2> middle;
    int n = 0;
    for (const Pick& p : {run.low, run.high}) {
        if ((haveStart && p.index == run.first.index) || (haveEnd && p.index == run.last.index))
            continue;
        if (n == 1 && middle[0].index == p.index)
            continue;
        middle[size_t(n++)] = p;
    }
    auto push = [&](const Pick& p) {
        keys.push_back(p.key);
        values.push_back(p.value);
    };
    if (haveStart)
        push(run.first);
    // The stroke down the column may run either way; starting at the extreme nearer to where
    // the curve comes from keeps the join to the previous column short, as the full curve's is,
    // instead of drawing a second stroke across the whole column.
    if (n == 2 && !values.empty() && !std::isnan(values.back())
        && std::fabs(middle[1].value - values.back()) < std::fabs(middle[0].value - values.back()))
        std::swap(middle[0], middle[1]);
    for (int i = 0; i < n; ++i)
        push(middle[size_t(i)]);
    if (haveEnd && !(haveStart && run.last.index == run.first.index))
        push(run.last);
}

void CurveDecimator::flush(bool keepLast)
{
    if (run_.open)
        emit(run_, keepLast, keys_, values_);
    run_.open = false;
}

void CurveDecimator::append(const double* keys, const double* values, int from, int to)
{
    if (to <= from)
        return;
    if (scratch_.size() < size_t(to))
        scratch_.resize(size_t(to));
    ComputeColumns(view_, keys, from, to, scratch_.data());
    append(scratch_.data(), keys, values, from, to);
}

void CurveDecimator::append(const int* columns, const double* keys, const double* values, int from, int to)
{
    // The open run lives in locals while the loop runs: most points only move its extremes.
    constexpr int kNone = kNoColumn + 1;  // no run open; never a column
    int col = run_.open ? run_.column : kNone;
    int lowI = run_.low.index, highI = run_.high.index;
    double lowV = run_.low.value, highV = run_.high.value;
    auto close = [&](int lastIndex, bool keepLast) {
        run_.open = true;
        run_.column = col;
        run_.low = Pick{lowI, keys[lowI], lowV};
        run_.high = Pick{highI, keys[highI], highV};
        run_.last = Pick{lastIndex, keys[lastIndex], values[lastIndex]};
        flush(keepLast);
        col = kNone;
    };
    for (int i = from; i < to; ++i) {
        const int c = columns[i];
        const double v = values[i];
        if (c == col && v == v) {
            // Written to compile without branches: noisy data makes them unpredictable.
            const bool lower = v < lowV;
            const bool higher = v > highV;
            lowV = lower ? v : lowV;
            lowI = lower ? i : lowI;
            highV = higher ? v : highV;
            highI = higher ? i : highI;
            continue;
        }
        if (c == kNoColumn || v != v) {  // a gap
            if (col != kNone)
                close(i - 1, true);
            else if (run_.open)
                flush(true);
            gapPending_ = true;
            continue;
        }
        // A new column.
        const bool first = col == kNone && !run_.open && (gapPending_ || keys_.empty());
        if (col != kNone)
            close(i - 1, false);
        if (gapPending_) {
            pushGap(keys_, values_);
            gapPending_ = false;
        }
        run_.keepFirst = first;
        run_.first = Pick{i, keys[i], v};
        col = c;
        lowI = highI = i;
        lowV = highV = v;
    }
    if (col != kNone) {
        // Leave the run open: the next points may still belong to it.
        run_.open = true;
        run_.column = col;
        run_.low = Pick{lowI, keys[lowI], lowV};
        run_.high = Pick{highI, keys[highI], highV};
        run_.last = Pick{to - 1, keys[to - 1], values[to - 1]};
    }
    consumed_ = std::max(consumed_, to);
}

void CurveDecimator::result(std::vector<double>& keys, std::vector<double>& values) const
{
    keys = keys_;
    values = values_;
    if (run_.open)
        emit(run_, true, keys, values);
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
