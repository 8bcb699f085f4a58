/*
 * Works out what one calibrated record shows, with a separate branch for each instrument family.
 * The point count and the row states are reset first, then the branches write through three small
 * helpers, so a row that a branch leaves out stays unchanged. Old entries in the point and value
 * arrays are not wiped; they mean nothing beyond pointCount or where the row state is not 2.
 */
#include "windows/RecordReadout.h"

#include "foundation/InstrumentTypes.h"

namespace qm {

void ComputeRecordReadout(const CalibratedSample& s, const RawSample& raw, int32_t instType, int32_t y1DataType,
                          bool noSigma, RecordReadout& out)
{
    out.pointCount = 0;
    out.rowState.fill(0);
    // A point that finds the 16 places full is dropped silently. The largest branch, Brillon, adds
    // at most eight.
    auto point = [&](int group, int series, double v, bool track) {
        if (out.pointCount < static_cast<int>(out.points.size()))
            out.points[static_cast<size_t>(out.pointCount++)] = {group, series, v, track};
    };
    auto value = [&](int row, double v) {
        out.rowState[static_cast<size_t>(row)] = 2;
        out.values[static_cast<size_t>(row)] = v;
    };
    auto noData = [&](int row) { out.rowState[static_cast<size_t>(row)] = 1; };
    constexpr int32_t kNormalisedSignal = 6;

    if (IsBrillon(instType)) {
        for (int i = 0; i < 8; ++i) {
            const size_t c = static_cast<size_t>(i);
            if (s.ChannelValid[c] == 0) {
                noData(i);
            } else if (y1DataType == kNormalisedSignal) {
                // A raw signal of exactly 0 shows "No Data" and places no point, even though the
                // channel is valid.
                if (raw.Sig[c] == 0) {
                    noData(i);
                } else {
                    point(1, i + 1, raw.SigF[c], true);
                    value(i, raw.SigF[c]);
                }
            } else {
                const double v = noSigma ? s.bbUncorr[c] : s.bb[c];
                // Series count from 1 and rows from 0: i = 2 fills row 2 and series 3.
                point(1, i + 1, v, true);
                value(i, v);
            }
        }
    } else if (instType == TypeHarrier2) {
        point(1, 1, s.Atten[0], true);
        value(0, s.Atten[0]);
        point(1, 2, s.Atten[1], true);
        value(1, s.Atten[1]);
    } else if (instType == TypeOsprey) {
        // The normalised signal takes precedence, so noSigma has no effect while it is plotted.
        const double v = y1DataType == kNormalisedSignal ? raw.SigF[0] : (noSigma ? s.bbUncorr[0] : s.bb[0]);
        point(1, 1, v, true);
        // The other bb waits in the hidden second series, so that the sigma switch can swap the
        // two in place (as the Merlin's and the processed files' do).
        if (y1DataType != kNormalisedSignal)
            point(1, 2, noSigma ? s.bb[0] : s.bbUncorr[0], false);
        value(0, v);
        // ChannelValid decides only about the attenuation; bb above is shown either way.
        if (s.ChannelValid[0] != 0) {
            point(2, 2, s.Atten[0], true);
            value(1, s.Atten[0]);
        } else {
            noData(1);
        }
    } else if (instType == TypeMerlin) {
        double v;
        if (y1DataType == kNormalisedSignal) {
            v = raw.SigF[0];
            point(1, 1, v, true);
        } else if (noSigma) {
            v = s.bbUncorr[0];
            point(1, 1, v, true);
            point(1, 2, s.bb[0], false);
        } else {
            v = s.bb[0];
            point(1, 1, v, true);
            point(1, 2, s.bbUncorr[0], false);
        }
        value(0, v);
        if (s.ChannelValid[0] != 0) {
            point(2, 2, s.aCorrected, true);
            value(1, s.aCorrected);
            point(2, 3, s.K, true);
            value(2, s.K);
        }
    }
}

} // namespace qm
