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

// The stretch being built: the column the line is in and how far across it has reached there.
struct OpenSpan {
    const SpanBounds& bounds;
    std::vector<ColumnSpan>& out;
    int column = kNone;
    double lo = 0, hi = 0;

    void flush()
    {
        if (column == kNone)
            return;
        const int a = floorInt(std::max(lo, bounds.wLo)), b = floorInt(std::min(hi, bounds.wHi));
        if (a <= b)
            out.push_back({column, a, b});
        column = kNone;
    }
    void open(int c, double w)
    {
        flush();
        column = c;
        lo = hi = w;
    }
    void take(double w)
    {
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }

    // A segment that leaves its column or the columns that show.
    void cross(double u0, double w0, double u1, double w1)
    {
        const double uLo = bounds.uLo, uHi = bounds.uHi;
        if ((u0 < uLo && u1 < uLo) || (u0 > uHi && u1 > uHi)) {
            flush();
            return;
        }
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
        if (column != c0)
            open(c0, w0);
        const int dir = c1 > c0 ? 1 : -1;
        for (int c = c0; c != c1; c += dir) {
            // The place on the border belongs to the columns on both sides.
            const double wb = w0 + ((dir > 0 ? c + 1 : c) - u0) * slope;
            take(wb);
            open(c + dir, wb);
        }
        take(w1);
    }
};

} // namespace

void ColumnSpans(const double* u, const double* w, int n, const SpanBounds& bounds, std::vector<ColumnSpan>& out)
{
    OpenSpan span{bounds, out};
    bool have = false;  // a point before this one, with no break between
    double pu = 0, pw = 0;
    int pc = kNone;     // its column, kNone beyond the columns that show
    for (int i = 0; i < n; ++i) {
        const double ui = u[i], wi = w[i];
        if (ui != ui || wi != wi) {
            span.flush();
            have = false;
            continue;
        }
        const int c = ui >= bounds.uLo && ui <= bounds.uHi ? floorInt(ui) : kNone;
        if (have) {
            if (c == pc && c != kNone) {
                if (span.column != c)
                    span.open(c, pw);
                span.take(wi);
            } else {
                span.cross(pu, pw, ui, wi);
            }
        }
        have = true;
        pu = ui;
        pw = wi;
        pc = c;
    }
    span.flush();
}

} // namespace qm
