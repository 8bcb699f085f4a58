#include "plotting/ColumnSpans.h"

#include <algorithm>
#include <limits>

namespace qm {

namespace {

int floorInt(double x)
{
    const int i = int(x);
    return i - (x < i);
}

constexpr int kNone = std::numeric_limits<int>::min();

} // namespace

void ColumnSpans(const double* u, const double* w, int n, const SpanBounds& bounds, std::vector<ColumnSpan>& out)
{
    const double uLo = bounds.uLo, uHi = bounds.uHi, wLo = bounds.wLo, wHi = bounds.wHi;
    // The stretch being built: the column the line is in and how far across it has reached
    // there. Kept in locals: most points only widen it.
    int col = kNone;
    double lo = 0, hi = 0;
    auto flush = [&] {
        if (col == kNone)
            return;
        const int a = floorInt(std::max(lo, wLo)), b = floorInt(std::min(hi, wHi));
        if (a <= b)
            out.push_back({col, a, b});
        col = kNone;
    };
    auto open = [&](int c, double at) {
        flush();
        col = c;
        lo = hi = at;
    };
    bool have = false;  // a point before this one, with no break between
    double pu = 0, pw = 0;
    int pc = kNone;     // its column, kNone beyond the columns that show
    for (int i = 0; i < n; ++i) {
        const double ui = u[i], wi = w[i];
        if (ui != ui || wi != wi) {
            flush();
            have = false;
            continue;
        }
        const int c = ui >= uLo && ui <= uHi ? floorInt(ui) : kNone;
        if (have && c == pc && c != kNone) {
            if (col != c)
                open(c, pw);
            lo = std::min(lo, wi);
            hi = std::max(hi, wi);
        } else if (have) {
            // The segment leaves its column or the columns that show.
            double u0 = pu, w0 = pw, u1 = ui, w1 = wi;
            if ((u0 < uLo && u1 < uLo) || (u0 > uHi && u1 > uHi)) {
                flush();
            } else {
                const double slope = (w1 - w0) / (u1 - u0);
                if (u0 < uLo || u0 > uHi) {
                    const double edge = u0 < uLo ? uLo : uHi;
                    w0 += (edge - u0) * slope;
                    u0 = edge;
                }
                if (u1 < uLo || u1 > uHi) {
                    const double edge = u1 < uLo ? uLo : uHi;
                    w1 += (edge - u1) * slope;
                    u1 = edge;
                }
                const int c0 = floorInt(u0), c1 = floorInt(u1);
                if (col != c0)
                    open(c0, w0);
                const int dir = c1 > c0 ? 1 : -1;
                for (int k = c0; k != c1; k += dir) {
                    // The place on the border belongs to the columns on both sides.
                    const double wb = w0 + ((dir > 0 ? k + 1 : k) - u0) * slope;
                    lo = std::min(lo, wb);
                    hi = std::max(hi, wb);
                    open(k + dir, wb);
                }
                lo = std::min(lo, w1);
                hi = std::max(hi, w1);
            }
        }
        have = true;
        pu = ui;
        pw = wi;
        pc = c;
    }
    flush();
}

} // namespace qm
