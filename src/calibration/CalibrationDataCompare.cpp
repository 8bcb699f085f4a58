// Comparing, copying and merging calibrations by category.

#include "calibration/CalibrationData.h"

#include "calibration/CalibrationDataRounding.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"

#include <cmath>

namespace qm {

namespace {

// Equal at six significant digits: what survives a calibration file.
bool rs6Equal(double x, double y)
{
    // A value that is not a number on both sides has not changed.
    return RoundToSignificant(x, 6) == RoundToSignificant(y, 6) || (std::isnan(x) && std::isnan(y));
}

// |x - y| not above the tolerance. The difference is first rounded to nine places so that
// values a tolerance apart in decimal (0.100 and 0.102 for 0.002) count as within it,
// whatever their binary representation makes of the subtraction.
bool withinTolerance(double x, double y, double tolerance)
{
    // A NaN on either side leaves the rounded difference NaN, and the comparison is then false, so
    // such a pair counts as different. That holds even when both sides are NaN, unlike in
    // rs6Equal.
    return RoundToPlaces(std::abs(x - y), 9) <= tolerance;
}

// Ties one category bit to the text shown for it. The text is read as Latin-1, so a new entry has
// to stay within that encoding.
struct CategoryWord {
    int32_t bit;
    const char* word;
};

// The order in which ChangedDescription names the categories.
constexpr CategoryWord kCategoryWords[] = {
    {CalCategory::AttenuationParams, "attenuation params"},
    {CalCategory::Mu, "mu"},
    {CalCategory::Comment, "comment"},
    {CalCategory::Configuration, "configuration"},
    {CalCategory::Depth, "depth"},
    {CalCategory::FluorescenceMu, "fluorescence mu"},
    {CalCategory::Gain, "gain"},
    {CalCategory::Identification, "identification"},
    {CalCategory::ExponentialSigma, "exponential sigma"},
    {CalCategory::Offset, "offset"},
    {CalCategory::PolynomialSigma, "polynomial sigma"},
    {CalCategory::Reference, "reference"},
    {CalCategory::TemperatureCoefficient, "temperature coefficient"},
};

} // namespace

// Walks the table rather than the bits, so the order of the words is fixed by the table and a bit
// without an entry adds nothing. With Gain and Mu set the result is "mu, gain"; with no bit set it
// is empty.
QString CalibrationDataClass::ChangedDescription() const
{
    QString text;
    for (const CategoryWord& c : kCategoryWords) {
        if ((Changed & c.bit) == 0)
            continue;
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += QLatin1String(c.word);
    }
    return text;
}

// Returns those categories in parts whose values differ, and changes neither object. Each block
// only adds its own bit, so the blocks are independent of each other. The channel ranges come from
// this object's DeviceType, not from that of s; a differing type is itself reported only under
// Identification.
int32_t CalibrationDataClass::Compare(const CalibrationDataClass& s, int32_t parts) const
{
    int32_t result = 0;
    const int all = ChannelCount(DeviceType);
    const int optical = OpticalChannelCount(DeviceType);
    auto has = [parts](int32_t bit) { return (parts & bit) != 0; };

    if (has(CalCategory::Comment) && Comment != s.Comment)
        result |= CalCategory::Comment;

    // Covers the channels below the optical count. Mu has to agree at six significant digits,
    // while MuRho may drift by an absolute 0.002: 0.500 against 0.502 is no change, 0.500 against
    // 0.503 is one.
    if (has(CalCategory::Mu)) {
        for (int c = 0; c < optical; ++c) {
            if (!rs6Equal(Mu(c), s.Mu(c)) || !withinTolerance(MuRho(c), s.MuRho(c), 0.002))
                result |= CalCategory::Mu;
        }
    }

    if (has(CalCategory::FluorescenceMu)) {
        // The channels from the optical count upwards. Should that count be negative, the loop
        // starts at 0 instead of asking for a negative channel. MuRho is allowed more room here: a
        // difference of 0.004 is within tolerance, but would be a change on an optical channel.
        for (int c = optical < 0 ? 0 : optical; c < all; ++c) {
            if (!rs6Equal(Mu(c), s.Mu(c)) || !withinTolerance(MuRho(c), s.MuRho(c), 0.005))
                result |= CalCategory::FluorescenceMu;
        }
    }

    if (has(CalCategory::Offset)) {
        for (int c = 0; c < all; ++c) {
            for (int g = 1; g <= 5; ++g) {
                // Offsets must match exactly. FlOffset counts for TypeBrillon6 alone, which is
                // also the one type whose file layout writes it.
                if (DarkOffset(c, g) != s.DarkOffset(c, g) || NomOffset(c, g) != s.NomOffset(c, g)
                    || (DeviceType == TypeBrillon6 && FlOffset(c, g) != s.FlOffset(c, g)))
                    result |= CalCategory::Offset;
            }
        }
    }

    if (has(CalCategory::Gain)) {
        for (int c = 0; c < all; ++c) {
            for (int g = 1; g <= 5; ++g) {
                // The tolerance is absolute, not a share of the gain: 1000.000 against 1000.002 is
                // a change, 0.0100 against 0.0105 is not.
                if (!withinTolerance(gain(c, g), s.gain(c, g), 0.001))
                    result |= CalCategory::Gain;
            }
        }
    }

    if (has(CalCategory::Reference)) {
        for (int c = 0; c < all; ++c) {
            if (RNominal(c) != s.RNominal(c) || ROutOff(c) != s.ROutOff(c))
                result |= CalCategory::Reference;
        }
    }

    if (has(CalCategory::Identification)
        && (DeviceType != s.DeviceType || Label != s.Label || SerialNum != s.SerialNum
            || ConfigNum != s.ConfigNum))
        result |= CalCategory::Identification;

    // DepthOff is rounded on each side before the comparison, so what matters is the rounded value
    // and not the distance: 0.106 and 0.114 both give 0.11 and match, while 0.114 and 0.116 give
    // 0.11 and 0.12 and do not.
    if (has(CalCategory::Depth)
        && (!rs6Equal(DepthCal, s.DepthCal) || RoundToPlaces(DepthOff, 2) != RoundToPlaces(s.DepthOff, 2)))
        result |= CalCategory::Depth;

    if (has(CalCategory::PolynomialSigma)) {
        // All three coefficients: a change to the quadratic term is as real as the others,
        // and an instrument that did not take it over must show up when read back.
        for (int c = 0; c < all; ++c) {
            for (int i = 0; i <= 2; ++i) {
                if (!rs6Equal(Sigma(c, i), s.Sigma(c, i)))
                    result |= CalCategory::PolynomialSigma;
            }
        }
    }

    if (has(CalCategory::ExponentialSigma)) {
        for (int c = 0; c < all; ++c) {
            if (!rs6Equal(SigmaExp(c), s.SigmaExp(c)))
                result |= CalCategory::ExponentialSigma;
        }
    }

    if (has(CalCategory::Configuration)) {
        // The attenuation side is compared through record 0 alone, the wavelengths and names below
        // through every channel of the type. All of these must match exactly.
        if (KLambda(0) != s.KLambda(0) || KDeltaLambda(0) != s.KDeltaLambda(0) || KPath(0) != s.KPath(0))
            result |= CalCategory::Configuration;
        for (int c = 0; c < all; ++c) {
            if (lambda(c) != s.lambda(c) || name(c) != s.name(c))
                result |= CalCategory::Configuration;
        }
    }

    if (has(CalCategory::TemperatureCoefficient)) {
        // KCalTemp must match exactly, bCalTemp only to one decimal: 20.01 and 20.04 both round to
        // 20.0 and are equal.
        if (KCalTemp(0) != s.KCalTemp(0) || RoundToPlaces(bCalTemp, 1) != RoundToPlaces(s.bCalTemp, 1))
            result |= CalCategory::TemperatureCoefficient;
        for (int i = 0; i <= 6; ++i) {
            if (!rs6Equal(KTempCoeff(0, i), s.KTempCoeff(0, i)))
                result |= CalCategory::TemperatureCoefficient;
        }
        for (int c = 0; c < all; ++c) {
            if (!rs6Equal(bTempCoeff(c), s.bTempCoeff(c)))
                result |= CalCategory::TemperatureCoefficient;
        }
    }

    if (has(CalCategory::AttenuationParams)) {
        for (int j = 0; j <= 4; ++j) {
            if (!rs6Equal(KChi(0, j), s.KChi(0, j)))
                result |= CalCategory::AttenuationParams;
        }
        for (int i = 0; i <= 6; ++i) {
            if (!rs6Equal(KDepthCoeff(0, i), s.KDepthCoeff(0, i)))
                result |= CalCategory::AttenuationParams;
        }
        if (KDepthThresh(0, 0) != s.KDepthThresh(0, 0) || aPure(0) != s.aPure(0) || betaPure(0) != s.betaPure(0))
            result |= CalCategory::AttenuationParams;
    }

    // Keeps the answer within the categories asked for, even if a category constant were ever
    // given more than one bit and only some of them were requested.
    return result & parts;
}

void CalibrationDataClass::Copy(const CalibrationDataClass& src)
{
    MaxDepth = src.MaxDepth;
    CalTime = src.CalTime;
    m_sourceFile = src.SourceFile();
    m_savedFile = src.SavedFile();
    bCalTemp = src.bCalTemp;
    Label = src.Label;
    SerialNum = src.SerialNum;
    ConfigNum = src.ConfigNum;
    DepthCal = src.DepthCal;
    DepthOff = src.DepthOff;
    // Has to be taken over before the channel counts and the attenuation count further down, which
    // are derived from this object's DeviceType.
    DeviceType = src.DeviceType;
    Comment = src.Comment;

    // The channel records as the source holds them, links and derived flags included.
    const int srcChannels = ChannelCount(src.DeviceType);
    for (int c = 0; c < srcChannels && c < kChannels; ++c)
        ReplaceChannel(m_sc[static_cast<size_t>(c)], src.m_sc[static_cast<size_t>(c)]);

    // The optical gains once more through the setter, so that partner channels follow.
    // A link that points outside the channels only stops that one propagation; the copy
    // goes on.
    const int channels = ChannelCount(DeviceType);
    const int optical = OpticalChannelCount(DeviceType);
    for (int c = 0; c < channels && c < optical && c < kChannels; ++c) {
        for (int g = 1; g <= 5; ++g) {
            // The try sits inside the innermost loop, so a bad link costs one gain step and the
            // next one is still attempted. An exception of another type leaves Copy with the
            // object partly filled.
            try {
                setGain(c, g, src.gain(c, g));
            } catch (const CalibrationIndexError&) {
            }
        }
    }

    // The attenuation records through their setters, so that the derived normalisers are
    // those of this object.
    const int attenuation = FamilyOfType(DeviceType);
    // The family value itself serves as the number of attenuation records: a value of 2 copies
    // records 0 and 1, and 0 copies none. Renumbering the families would change what is copied
    // here.
    for (int k = 0; k < attenuation && k < kChannels; ++k) {
        setKLambda(k, src.KLambda(k));
        setKDeltaLambda(k, src.KDeltaLambda(k));
        setKPath(k, src.KPath(k));
        setTrNought(k, src.TrNought(k));
        setTrPure(k, src.TrPure(k));
        setTrAir(k, src.TrAir(k));
        setKCalTemp(k, src.KCalTemp(k));
        for (int j = 0; j <= 4; ++j)
            setKChi(k, j, src.KChi(k, j));
        for (int i = 0; i <= 6; ++i)
            setKDepthCoeff(k, i, src.KDepthCoeff(k, i));
        for (int i = 0; i <= 10; ++i)
            setKDepthThresh(k, i, src.KDepthThresh(k, i));
        setAPure(k, src.aPure(k));
        setBetaPure(k, src.betaPure(k));
        for (int i = 0; i <= 6; ++i)
            setKTempCoeff(k, i, src.KTempCoeff(k, i));
        setKL(k, src.KL(k));
        setKS0(k, src.KS0(k));
        setKR0(k, src.KR0(k));
        for (int i = 0; i <= 5; ++i)
            setKkT(k, i, src.KkT(k, i));
        // KP runs from 1 to 2. Its element 2 is the point at which the KkTauP polynomial is
        // normalised, so it is set ahead of those terms.
        for (int i = 1; i <= 2; ++i)
            setKP(k, i, src.KP(k, i));
        setKkTauPX(k, src.KkTauPX(k));
        for (int i = 0; i <= 5; ++i)
            setKkTauP(k, i, src.KkTauP(k, i));
        setKTau0(k, src.KTau0(k));
        setKTPW(k, src.KTPW(k));
    }
}

// Merges with the channel choice that a default-built MergeChannels holds.
void CalibrationDataClass::Merge(const CalibrationDataClass& merger, int32_t parts)
{
    Merge(merger, parts, MergeChannels{});
}

// For channel values, both the category bit in parts and the channel's membership in the matching
// set are needed. Mu is merged before the gains, because the gains are then scaled to the MuGain
// in force at that point. Partner channels follow once all gains are written, and Identification
// comes last. A category without a branch here has no effect.
void CalibrationDataClass::Merge(const CalibrationDataClass& merger, int32_t parts, const MergeChannels& channels)
{
    // Set on every call, even when parts selects nothing.
    m_sourceFile = kMultipleSources;
    auto has = [parts](int32_t bit) { return (parts & bit) != 0; };
    const int all = ChannelCount(DeviceType);
    const int optical = OpticalChannelCount(DeviceType);
    // The channels whose gains this merge writes without the setter; their partners follow at
    // the end.
    ChannelSet gainsWritten = 0;
    // Takes a copy of the gains, lets setMu act, and queues the channel only if the gains really
    // changed. A Mu that leaves them alone therefore does not touch the partner channels. Mu is
    // handed over together with the gain it holds at, since one has no meaning without the other.
    auto mergeMu = [&](int c) {
        // A Mu held at another gain rescales the channel's gains.
        const std::array<double, 6> before = m_sc[static_cast<size_t>(c)].gain;
        setMu(c, merger.MuGain(c), merger.Mu(c));
        setMuRho(c, merger.MuRho(c));
        if (m_sc[static_cast<size_t>(c)].gain != before)
            gainsWritten |= ChannelBit(c);
    };

    if (has(CalCategory::Mu)) {
        for (int c = 0; c < optical; ++c) {
            if (HasChannel(channels.mu, c))
                mergeMu(c);
        }
        // One temperature serves the whole object, so it follows as soon as at least one channel
        // is chosen; an empty set keeps the present one.
        if (channels.mu != 0)
            bCalTemp = merger.bCalTemp;
    }

    if (has(CalCategory::FluorescenceMu)) {
        for (int c = optical < 0 ? 0 : optical; c < all; ++c) {
            if (HasChannel(channels.mu, c))
                mergeMu(c);
        }
    }

    // Sigma coefficient 0 travels with the exponential sigma. If PolynomialSigma is merged too,
    // the same value is simply written again.
    if (has(CalCategory::ExponentialSigma)) {
        for (int c = 0; c < kLinkedChannels; ++c) {
            if (!HasChannel(channels.sigma, c))
                continue;
            setSigmaExp(c, merger.SigmaExp(c));
            setSigma(c, 0, merger.Sigma(c, 0));
        }
    }

    if (has(CalCategory::PolynomialSigma)) {
        for (int c = 0; c < kLinkedChannels; ++c) {
            if (!HasChannel(channels.sigma, c))
                continue;
            for (int i = 0; i <= 2; ++i)
                setSigma(c, i, merger.Sigma(c, i));
        }
    }

    if (has(CalCategory::Offset)) {
        for (int c = 0; c < kLinkedChannels; ++c) {
            for (int g = 1; g <= 5; ++g) {
                if (HasChannel(channels.offset, c)) {
                    setDarkOffset(c, g, merger.DarkOffset(c, g));
                    setNomOffset(c, g, merger.NomOffset(c, g));
                }
                // The fluorescence offsets have a channel set of their own, so they can be merged
                // without the dark and nominal offsets, or the other way round.
                if (HasChannel(channels.flOffset, c))
                    setFlOffset(c, g, merger.FlOffset(c, g));
            }
        }
    }

    if (has(CalCategory::Gain)) {
        // The measured gains, made relative to the gain this object's Mu holds at.
        for (int c = 0; c < kLinkedChannels; ++c) {
            if (!HasChannel(channels.gain, c))
                continue;
            ScatteringChannel& to = m_sc[static_cast<size_t>(c)];
            gainsWritten |= ChannelBit(c);
            for (int g = 1; g <= 5; ++g)
                to.gain[g] = merger.gain(c, g);
            // Without a valid gain to refer to, the merged gains stay as the merger holds them.
            if (to.MuGain < 1 || to.MuGain > 5)
                continue;
            // The divisor is the merger's gain at this object's MuGain. With merger gains 1, 10,
            // 100, 1000, 10000 and MuGain 2 it is 10, and the result is 0.1, 1, 10, 100, 1000. A
            // zero divisor is replaced by 1, which leaves the gains unscaled apart from the
            // rounding.
            double d = merger.gain(c, to.MuGain);
            if (d == 0.0)
                d = 1.0;
            for (int g = 1; g <= 5; ++g)
                to.gain[g] = RoundToSignificant(to.gain[g] / d, 6);
        }
    }

    // Done once, after both the Mu and the Gain steps, so that partners receive the final gains
    // and not an intermediate state.
    if (gainsWritten != 0)
        passGainsOnAfterMerge(gainsWritten);

    if (has(CalCategory::Depth)) {
        DepthCal = merger.DepthCal;
        DepthOff = merger.DepthOff;
    }

    // DeviceType changes only here, so all the channel work above ran under the type this object
    // had before the merge.
    if (has(CalCategory::Identification)) {
        DeviceType = merger.DeviceType;
        SerialNum = merger.SerialNum;
        ConfigNum = merger.ConfigNum;
        Label = merger.Label;
        MaxDepth = merger.MaxDepth;
    }
}

} // namespace qm
