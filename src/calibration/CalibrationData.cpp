/*
 * Holds the calibration of one instrument and keeps derived values in step with stored ones.
 * Channel accessors go through sc or ac, which check the channel, and through element where a
 * second index needs checking. Several setters then do more: gains pass to a partner channel,
 * links raise channel flags, a wavelength refreshes the sigma parameters, and polynomial
 * coefficients refresh their divisors. Sigma(0) does not follow its inputs by itself, so
 * UpdateSigmas or CheckAndUpdateAll has to run after they change. File loading goes through one
 * program-wide set of functions, which must be installed before setSourceFile can succeed.
 */
#include "calibration/CalibrationData.h"

#include "calibration/CalibrationDataRounding.h"
#include "calibration/PureWater.h"
#include "calibration/ProcessingParams.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/Polynomial.h"
#include "foundation/CommonSettings.h"

#include <cmath>
#include <string>

namespace qm {

namespace {

// One set of functions serves all calibration objects. As a local static it is built at the first
// call, so it can be reached even while other files' globals are still being initialised.
CalibrationFileAccess& fileAccessStore()
{
    static CalibrationFileAccess access;
    return access;
}

[[noreturn]] void throwIndexError(const char* what, int index)
{
    throw CalibrationIndexError(std::string("Subscript out of range: ") + what + " index "
                                + std::to_string(index));
}

void checkIndex(int index, int lo, int hi, const char* what)
{
    if (index < lo || index > hi)
        throwIndexError(what, index);
}

// The element at `index` of a value's array, the whole array being the value's range (from
// `lo`, where the elements below it are unused).
template <typename T, size_t N>
T& element(std::array<T, N>& values, int index, const char* what, int lo = 0)
{
    // With lo at 1, index 0 throws although the array has that slot: a gain array of six elements
    // accepts 1 to 5.
    checkIndex(index, lo, static_cast<int>(N) - 1, what);
    return values[static_cast<size_t>(index)];
}

template <typename T, size_t N>
const T& element(const std::array<T, N>& values, int index, const char* what, int lo = 0)
{
    checkIndex(index, lo, static_cast<int>(N) - 1, what);
    return values[static_cast<size_t>(index)];
}

// A polynomial coefficient as the object gives it out: divided by the polynomial's value at its
// reference point, unless that value cannot serve as a divisor.
double normalised(double raw, double divisor)
{
    // A divisor of zero, below zero or NaN fails this test and the raw coefficient comes back. A
    // cleared record has divisor 0, so its coefficients read as stored.
    return divisor > 0.0 ? raw / divisor : raw;
}

} // namespace

void setCalibrationFileAccess(CalibrationFileAccess access)
{
    // Both functions are replaced together. Either may be empty: setSourceFile then returns false,
    // and SavedFile falls back to the source file.
    fileAccessStore() = std::move(access);
}

const CalibrationFileAccess& calibrationFileAccess()
{
    return fileAccessStore();
}

const QString CalibrationDataClass::kMultipleSources = QStringLiteral("[multiple sources]");
const QString CalibrationDataClass::kSigmaOutOfBounds = QStringLiteral("Sigma array out of bounds.");

CalibrationDataClass::CalibrationDataClass()
{
    Clear();
}

// ---- Record access with index checks ------------------------------------------------------

CalibrationDataClass::ScatteringChannel& CalibrationDataClass::sc(int chan, const char* what)
{
    // The check has to come before the cast, because a negative index turned into size_t would
    // become a huge one.
    checkIndex(chan, 0, kChannels - 1, what);
    return m_sc[static_cast<size_t>(chan)];
}

const CalibrationDataClass::ScatteringChannel& CalibrationDataClass::sc(int chan, const char* what) const
{
    checkIndex(chan, 0, kChannels - 1, what);
    return m_sc[static_cast<size_t>(chan)];
}

CalibrationDataClass::AttenuationChannel& CalibrationDataClass::ac(int chan, const char* what)
{
    checkIndex(chan, 0, kChannels - 1, what);
    return m_ac[static_cast<size_t>(chan)];
}

const CalibrationDataClass::AttenuationChannel& CalibrationDataClass::ac(int chan, const char* what) const
{
    checkIndex(chan, 0, kChannels - 1, what);
    return m_ac[static_cast<size_t>(chan)];
}

// ---- File names ---------------------------------------------------------------------------

QString CalibrationDataClass::SourceFile() const
{
    return m_sourceFile;
}

bool CalibrationDataClass::setSourceFile(const QString& path)
{
    const CalibrationFileAccess& access = calibrationFileAccess();
    if (!access.loadFromFile)
        return false;
    if (!access.loadFromFile(*this, path))
        return false;
    // The name is stored after the load, because the reader clears the object first and Clear
    // empties the source file name.
    m_sourceFile = path;
    LastCalFile = path;
    return true;
}

QString CalibrationDataClass::SavedFile() const
{
    const CalibrationFileAccess& access = calibrationFileAccess();
    // Existence is asked again at each call, so the answer falls back to the source file as soon
    // as the saved file is deleted or renamed.
    if (!m_savedFile.isEmpty() && access.fileExists && access.fileExists(m_savedFile))
        return m_savedFile;
    return m_sourceFile;
}

void CalibrationDataClass::setSourceFileName(const QString& path)
{
    m_sourceFile = path;
}

void CalibrationDataClass::setSavedFileName(const QString& path)
{
    m_savedFile = path;
}

QString CalibrationDataClass::savedFileName() const
{
    return m_savedFile;
}

void CalibrationDataClass::ReplaceChannel(ScatteringChannel& to, const ScatteringChannel& from)
{
    // The offsets at gain index 0 lie outside what a calibration holds; they stay with the
    // object they were set in.
    const int dark0 = to.DarkOffset[0];
    const int nom0 = to.NomOffset[0];
    const int fl0 = to.FlOffset[0];
    // Assigning the whole record means that a field added to ScatteringChannel later is carried
    // over without a change here; only the exceptions need naming.
    to = from;
    to.DarkOffset[0] = dark0;
    to.NomOffset[0] = nom0;
    to.FlOffset[0] = fl0;
}

// ---- Clear --------------------------------------------------------------------------------

void CalibrationDataClass::Clear()
{
    ModificationTime = QDateTime();
    CalTime = QDateTime();
    MaxDepth = 0.0f;
    bCalTemp = 0.0f;
    DepthCal = 0.0f;
    DepthOff = 0.0f;
    Comment.clear();
    Label.clear();
    SerialNum.clear();
    ConfigNum.clear();
    m_sourceFile.clear();
    Changed = 0;
    DeviceType = TypeUnknown;

    for (int c = 0; c < kChannels; ++c) {
        // Links and link flags go with the rest: a calibration read into this object next must
        // not inherit how the previous instrument shared its receivers.
        ReplaceChannel(m_sc[static_cast<size_t>(c)], ScatteringChannel{});

        // Depth coefficients and the normalisers go too, so that a calibration read next never
        // inherits the previous instrument's depth curve or polynomial scale.
        m_ac[static_cast<size_t>(c)] = AttenuationChannel{};
    }
}

// ---- Links --------------------------------------------------------------------------------

int CalibrationDataClass::ChEx(int chan) const { return sc(chan, "ChEx").ChEx; }
int CalibrationDataClass::ChRep(int chan) const { return sc(chan, "ChRep").ChRep; }

// Flags are refreshed after each link setter, not once per pair. While ChEx is set and ChRep is
// still 0, the channel is judged by the second branch of UpdateChannelLinks, and a flag raised
// then stays.
void CalibrationDataClass::setChEx(int chan, int v)
{
    sc(chan, "ChEx").ChEx = v;
    UpdateChannelLinks();
}

void CalibrationDataClass::setChRep(int chan, int v)
{
    sc(chan, "ChRep").ChRep = v;
    UpdateChannelLinks();
}

int CalibrationDataClass::IsExcitationForChannel(int chan) const
{
    return sc(chan, "IsExcitationForChannel").IsExcitationForChannel;
}

bool CalibrationDataClass::IsSharedReceiver(int chan) const
{
    return sc(chan, "IsSharedReceiver").IsSharedReceiver;
}

bool CalibrationDataClass::IsVirtualChannel(int chan) const
{
    return sc(chan, "IsVirtualChannel").IsVirtualChannel;
}

int CalibrationDataClass::IsReceiverForVirtualChannel(int chan) const
{
    const ScatteringChannel& s = sc(chan, "IsReceiverForVirtualChannel");
    // ChRep alone is not enough: it counts only once UpdateChannelLinks has seen both links
    // positive and raised IsSharedReceiver. The result stays 1-based, so callers subtract 1 to get
    // an index.
    return s.IsSharedReceiver ? s.ChRep : 0;
}

// Example: channel 3 with ChEx 5 and ChRep 7 writes 4 into IsExcitationForChannel of channel 4 and
// becomes a shared receiver. Channel 6 with ChEx 4 and ChRep 0 looks at channel 3, finds a
// non-zero ChEx there and becomes virtual.
void CalibrationDataClass::UpdateChannelLinks()
{
    // Flags are only ever set here: once a channel has been seen as shared or virtual it
    // stays so until the object is copied over.
    for (int i = 0; i < kLinkedChannels; ++i) {
        ScatteringChannel& s = m_sc[static_cast<size_t>(i)];
        if (s.ChEx > 0 && s.ChRep > 0) {
            checkIndex(s.ChEx - 1, 0, kChannels - 1, "ChEx");
            m_sc[static_cast<size_t>(s.ChEx - 1)].IsExcitationForChannel = i + 1;
            s.IsSharedReceiver = true;
        } else if (s.ChEx != 0) {
            // A negative ChEx also takes this branch, and the check refuses it before it can be
            // used as an index.
            checkIndex(s.ChEx - 1, 0, kChannels - 1, "ChEx");
            if (m_sc[static_cast<size_t>(s.ChEx - 1)].ChEx != 0)
                s.IsVirtualChannel = true;
        }
    }
}

// ---- Scattering values --------------------------------------------------------------------

QString CalibrationDataClass::name(int i) const { return sc(i, "name").name; }

void CalibrationDataClass::setName(int i, const QString& text)
{
    sc(i, "name").name = text;
    // A rename replaces the wavelength too, so a wavelength that differs from the one in the name
    // has to be set after the name, not before.
    setLambda(i, RoundToInt16(FirstNumberInLine(text)));
}

double CalibrationDataClass::gain(int chan, int g) const
{
    return element(sc(chan, "gain").gain, g, "gain", 1);
}

void CalibrationDataClass::setGain(int chan, int g, double v)
{
    // Each call starts with an empty visited set, which limits the hand-on to one visit per
    // channel; links that form a ring would otherwise recurse without end.
    std::array<bool, kChannels> visited{};
    setGainLinked(chan, g, v, visited);
}

void CalibrationDataClass::setGainLinked(int chan, int g, double v, std::array<bool, kChannels>& visited)
{
    // The element is looked up first, so a bad channel or gain index throws before the visited
    // mark or the value is written.
    double& stored = element(sc(chan, "gain").gain, g, "gain", 1);
    visited[static_cast<size_t>(chan)] = true;
    // The rounded value is the one handed on, so both channels hold the same number: 1.23456789 is
    // stored and passed as 1.234568.
    stored = RoundToPlaces(v, 6);
    passGainOn(chan, g, stored, visited);
}

// The answer depends on DeviceType and, for TypeBrillon6, on the links as they stand at the call.
// Both must be in place before setGain if the gain is to reach the partner; setting them later
// does not hand on gains already stored.
int CalibrationDataClass::gainPartner(int chan) const
{
    // A channel that shares its receiver passes its gains to the channel reading through it.
    if (DeviceType == TypeBrillon2)
        return chan == 1 ? 2 : -1;
    if (DeviceType == TypeBrillon6) {
        // The partner comes from the links here: a shared receiver with ChRep 7 gives channel 6,
        // and a channel that is not shared gives 0 and so no partner.
        const int r = IsReceiverForVirtualChannel(chan);
        if (r == 0)
            return -1;
        checkIndex(r - 1, 0, kChannels - 1, "receiver channel");
        return r - 1;
    }
    return -1;
}

void CalibrationDataClass::passGainOn(int chan, int g, double v, std::array<bool, kChannels>& visited)
{
    // A chain of links that leads back to a channel already set in this operation ends there.
    const int partner = gainPartner(chan);
    if (partner >= 0 && !visited[static_cast<size_t>(partner)])
        setGainLinked(partner, g, v, visited);
}

// The caller must have marked chan in visited and must pass a valid chan and g, since the source
// gain is read without a check. The recursion goes on from the partner, so a whole chain ends up
// with the first channel's value.
void CalibrationDataClass::copyGainOn(int chan, int g, std::array<bool, kChannels>& visited)
{
    // The merged gain may carry more digits than the setter keeps (a Mu rescale divides
    // without rounding); the partner reads through the same receiver, so it takes the very
    // same value.
    const int partner = gainPartner(chan);
    if (partner < 0 || visited[static_cast<size_t>(partner)])
        return;
    visited[static_cast<size_t>(partner)] = true;
    element(sc(partner, "gain").gain, g, "gain", 1) = m_sc[static_cast<size_t>(chan)].gain[static_cast<size_t>(g)];
    copyGainOn(partner, g, visited);
}

void CalibrationDataClass::passGainsOnAfterMerge(ChannelSet written)
{
    // Every partner follows its channel whichever of the two the merge wrote, as a copy or a
    // file read back would make it: what is saved must read back as it was.
    for (int c = 0; c < kChannels; ++c) {
        try {
            const int partner = gainPartner(c);
            // It is enough that either side was written. When only the partner was, its newly
            // merged gains are replaced by those of channel c, which kept its own.
            if (partner < 0 || (!HasChannel(written, c) && !HasChannel(written, partner)))
                continue;
            for (int g = 1; g <= 5; ++g) {
                // Each gain needs its own visited set; one kept from gain 1 would have the partner
                // marked already and stop gains 2 to 5 from being copied.
                std::array<bool, kChannels> visited{};
                visited[static_cast<size_t>(c)] = true;
                copyGainOn(c, g, visited);
            }
        } catch (const CalibrationIndexError&) {
            // A link that points outside the channels stops only its own hand-on.
        }
    }
}

double CalibrationDataClass::Mu(int chan, int /*calGain*/) const { return sc(chan, "Mu").Mu; }

void CalibrationDataClass::setMu(int chan, int calGain, double v)
{
    ScatteringChannel& s = sc(chan, "Mu");
    s.Mu = v;
    // Mu is already stored at this point, so a calGain such as 0 still changes Mu while the gains
    // and MuGain stay as they were.
    if (calGain == s.MuGain || (calGain != 1 && calGain != 2))
        return;
    // The gains are made relative to the gain Mu was measured at. A gain that cannot serve
    // as a divisor (not positive, not finite, or already 1) leaves them as they are.
    const double gc = s.gain[static_cast<size_t>(calGain)];
    // Gains of 1, 10, 100, 1000 and 10000 with calGain 2 become 0.1, 1, 10, 100 and 1000. The
    // divisor is a copy: a reference would turn to 1 when the loop reaches calGain, and the later
    // gains would not be scaled.
    if (gc > 0.0 && std::isfinite(gc) && gc != 1.0) {
        for (int g = 1; g <= 5; ++g)
            s.gain[static_cast<size_t>(g)] /= gc;
    }
    // MuGain moves even when the gains were left alone. This setter touches its own channel only;
    // passGainsOnAfterMerge is what copies unrounded gains to partners.
    s.MuGain = calGain;
}

int CalibrationDataClass::MuGain(int chan) const { return sc(chan, "MuGain").MuGain; }

double CalibrationDataClass::MuRho(int chan) const { return sc(chan, "MuRho").MuRho; }
void CalibrationDataClass::setMuRho(int chan, double v) { sc(chan, "MuRho").MuRho = v; }

double CalibrationDataClass::Sigma(int chan, int i) const
{
    return element(sc(chan, "Sigma").Sigma, i, "Sigma");
}

void CalibrationDataClass::setSigma(int chan, int i, double v)
{
    ScatteringChannel& s = sc(chan, "Sigma");
    // A bad channel has already thrown in the line before; only a bad coefficient index ends here,
    // with a message to the operator and a normal return to the caller.
    if (i < 0 || i > 2) {
        ShowError(kSigmaOutOfBounds);
        return;
    }
    s.Sigma[static_cast<size_t>(i)] = v;
}

double CalibrationDataClass::SigmaExp(int chan) const { return sc(chan, "SigmaExp").SigmaExp; }

void CalibrationDataClass::setSigmaExp(int chan, double v)
{
    ScatteringChannel& s = sc(chan, "SigmaExp");
    s.SigmaExp = v;
    // The flag chooses the formula in UpdateSigmas and OldSigmaK1. A value of 0.0001 or less,
    // negative ones included, selects the polynomial form.
    s.UseSigmaExp = v > 0.0001;
}

bool CalibrationDataClass::UseSigmaExp(int chan) const { return sc(chan, "UseSigmaExp").UseSigmaExp; }

double CalibrationDataClass::ROutOff(int chan) const { return sc(chan, "ROutOff").ROutOff; }

void CalibrationDataClass::setROutOff(int chan, double v)
{
    ScatteringChannel& s = sc(chan, "ROutOff");
    // One number carries two values: 25.4 stores 25 and sets SigmaExp to about 0.4, and -3.25
    // stores -3 and sets 0.25. A fraction of 0.0001 or less counts as none and leaves SigmaExp as
    // it was.
    const double whole = std::trunc(v);
    const double f = v - whole;
    s.ROutOff = whole;
    if (std::abs(f) > 0.0001)
        setSigmaExp(chan, std::abs(f));
}

double CalibrationDataClass::RNominal(int chan) const { return sc(chan, "RNominal").RNominal; }

void CalibrationDataClass::setRNominal(int chan, double v)
{
    ScatteringChannel& s = sc(chan, "RNominal");
    // The comparison must come before the store. Writing the same value again leaves Changed
    // alone, while a different one overwrites the bit set with -1, which has every category set.
    if (v != s.RNominal)
        Changed = -1;
    s.RNominal = v;
}

double CalibrationDataClass::beta2bb(int chan) const { return sc(chan, "beta2bb").beta2bb; }
void CalibrationDataClass::setBeta2bb(int chan, double v) { sc(chan, "beta2bb").beta2bb = v; }

double CalibrationDataClass::bb2c(int chan) const { return sc(chan, "bb2c").bb2c; }

void CalibrationDataClass::setBb2c(int chan, double v)
{
    ScatteringChannel& s = sc(chan, "bb2c");
    // The fraction times ten is MuRho: 2.15 stores 2 and sets MuRho to 1.5. Unlike in setROutOff
    // the sign is kept, so -2.15 gives -1.5. Without a fraction MuRho keeps its value.
    const double whole = std::trunc(v);
    const double f = v - whole;
    s.bb2c = whole;
    if (std::abs(f) > 0.0001)
        s.MuRho = RoundToPlaces(f * 10.0, 3);
}

double CalibrationDataClass::bTempCoeff(int chan) const { return sc(chan, "bTempCoeff").bTempCoeff; }
void CalibrationDataClass::setBTempCoeff(int chan, double v) { sc(chan, "bTempCoeff").bTempCoeff = v; }

int CalibrationDataClass::lambda(int chan) const { return sc(chan, "lambda").lambda; }

void CalibrationDataClass::setLambda(int chan, int v)
{
    sc(chan, "lambda").lambda = v;
    // All sigma channels are refreshed, not just this one. A wavelength on channels 8 to 12 is
    // stored but has no effect on a or bbTilde.
    UpdateSigmasFromParams();
}

int CalibrationDataClass::bDeltaLambda(int chan) const { return sc(chan, "bDeltaLambda").bDeltaLambda; }
void CalibrationDataClass::setBDeltaLambda(int chan, int v) { sc(chan, "bDeltaLambda").bDeltaLambda = v; }

// The three offset arrays accept gain index 0, which gain refuses. That slot is an extra one:
// ReplaceChannel preserves it and HasOffsets ignores it.
int CalibrationDataClass::DarkOffset(int chan, int g) const
{
    return element(sc(chan, "DarkOffset").DarkOffset, g, "DarkOffset");
}

void CalibrationDataClass::setDarkOffset(int chan, int g, int v)
{
    element(sc(chan, "DarkOffset").DarkOffset, g, "DarkOffset") = v;
}

int CalibrationDataClass::NomOffset(int chan, int g) const
{
    return element(sc(chan, "NomOffset").NomOffset, g, "NomOffset");
}

void CalibrationDataClass::setNomOffset(int chan, int g, int v)
{
    element(sc(chan, "NomOffset").NomOffset, g, "NomOffset") = v;
}

int CalibrationDataClass::FlOffset(int chan, int g) const
{
    return element(sc(chan, "FlOffset").FlOffset, g, "FlOffset");
}

void CalibrationDataClass::setFlOffset(int chan, int g, int v)
{
    element(sc(chan, "FlOffset").FlOffset, g, "FlOffset") = v;
}

double CalibrationDataClass::a(int chan) const { return sc(chan, "a").a; }
double CalibrationDataClass::bbTilde(int chan) const { return sc(chan, "bbTilde").bbTilde; }

int CalibrationDataClass::bChannels() const { return OpticalChannelCount(DeviceType); }

// ---- Attenuation values -------------------------------------------------------------------

int CalibrationDataClass::KLambda(int channel) const { return ac(channel, "KLambda").KLambda; }
void CalibrationDataClass::setKLambda(int channel, int v) { ac(channel, "KLambda").KLambda = v; }
int CalibrationDataClass::KDeltaLambda(int channel) const { return ac(channel, "KDeltaLambda").KDeltaLambda; }
void CalibrationDataClass::setKDeltaLambda(int channel, int v) { ac(channel, "KDeltaLambda").KDeltaLambda = v; }
float CalibrationDataClass::KPath(int chan) const { return ac(chan, "KPath").KPath; }
void CalibrationDataClass::setKPath(int chan, float v) { ac(chan, "KPath").KPath = v; }
int32_t CalibrationDataClass::TrNought(int chan) const { return ac(chan, "TrNought").TrNought; }
void CalibrationDataClass::setTrNought(int chan, int32_t v) { ac(chan, "TrNought").TrNought = v; }
int32_t CalibrationDataClass::TrPure(int chan) const { return ac(chan, "TrPure").TrPure; }
void CalibrationDataClass::setTrPure(int chan, int32_t v) { ac(chan, "TrPure").TrPure = v; }
int32_t CalibrationDataClass::TrAir(int chan) const { return ac(chan, "TrAir").TrAir; }
void CalibrationDataClass::setTrAir(int chan, int32_t v) { ac(chan, "TrAir").TrAir = v; }

float CalibrationDataClass::KChi(int i, int j) const
{
    return element(ac(i, "KChi").KChi, j, "KChi");
}

void CalibrationDataClass::setKChi(int i, int j, float v)
{
    element(ac(i, "KChi").KChi, j, "KChi") = v;
}

float CalibrationDataClass::KCalTemp(int chan) const { return ac(chan, "KCalTemp").KCalTemp; }
void CalibrationDataClass::setKCalTemp(int chan, float v) { ac(chan, "KCalTemp").KCalTemp = v; }

float CalibrationDataClass::KTempCoeff(int chan, int i) const
{
    return element(ac(chan, "KTempCoeff").KTempCoeff, i, "KTempCoeff");
}

void CalibrationDataClass::setKTempCoeff(int chan, int i, float v)
{
    element(ac(chan, "KTempCoeff").KTempCoeff, i, "KTempCoeff") = v;
    // The normaliser is refreshed here but not in setKCalTemp, so the calibration temperature has
    // to be set before the last coefficient for the two to agree.
    UpdateKTempNormCoeffs();
}

double CalibrationDataClass::KTempNormCoeff(int chan) const { return ac(chan, "KTempNormCoeff").KTempNormCoeff; }

void CalibrationDataClass::UpdateKTempNormCoeffs()
{
    // The temperature polynomial at the calibration temperature; its seventh coefficient
    // takes no part.
    for (AttenuationChannel& k : m_ac)
        k.KTempNormCoeff = polynomial(k.KTempCoeff, static_cast<double>(k.KCalTemp), 6);
}

int32_t CalibrationDataClass::KDepthThresh(int chan, int i) const
{
    return element(ac(chan, "KDepthThresh").KDepthThresh, i, "KDepthThresh");
}

void CalibrationDataClass::setKDepthThresh(int chan, int i, int32_t v)
{
    element(ac(chan, "KDepthThresh").KDepthThresh, i, "KDepthThresh") = v;
}

float CalibrationDataClass::KDepthCoeff(int chan, int i) const
{
    return element(ac(chan, "KDepthCoeff").KDepthCoeff, i, "KDepthCoeff");
}

void CalibrationDataClass::setKDepthCoeff(int chan, int i, float v)
{
    element(ac(chan, "KDepthCoeff").KDepthCoeff, i, "KDepthCoeff") = v;
}

float CalibrationDataClass::aPure(int chan) const { return ac(chan, "aPure").aPure; }
void CalibrationDataClass::setAPure(int chan, float v) { ac(chan, "aPure").aPure = v; }
float CalibrationDataClass::betaPure(int chan) const { return ac(chan, "betaPure").betaPure; }
void CalibrationDataClass::setBetaPure(int chan, float v) { ac(chan, "betaPure").betaPure = v; }
float CalibrationDataClass::KL(int chan) const { return ac(chan, "KL").KL; }
void CalibrationDataClass::setKL(int chan, float v) { ac(chan, "KL").KL = v; }
int32_t CalibrationDataClass::KS0(int chan) const { return ac(chan, "KS0").KS0; }
void CalibrationDataClass::setKS0(int chan, int32_t v) { ac(chan, "KS0").KS0 = v; }
int32_t CalibrationDataClass::KR0(int chan) const { return ac(chan, "KR0").KR0; }
void CalibrationDataClass::setKR0(int chan, int32_t v) { ac(chan, "KR0").KR0 = v; }

// Reads are scaled while setKkT takes raw values. Writing back all six coefficients as read, at
// the same KTPW, brings the divisor to 1 within rounding, so later reads stay the same.
double CalibrationDataClass::KkT(int chan, int index) const
{
    const AttenuationChannel& k = ac(chan, "KkT");
    return normalised(element(k.KkT, index, "KkT"), k.KkTDivisor);
}

void CalibrationDataClass::setKkT(int chan, int index, double v)
{
    element(ac(chan, "KkT").KkT, index, "KkT") = v;
    UpdateKkTNorm(chan);
}

// Example at KTPW 1: raw coefficients 1.5 and 0.5 with the rest 0 give the divisor 2, so they read
// as 0.75 and 0.25. The raw values stay in the record, which lets the divisor be worked out anew
// after each change.
void CalibrationDataClass::UpdateKkTNorm(int chan)
{
    AttenuationChannel& k = ac(chan, "KkT");
    k.KkTDivisor = polynomial(k.KkT, static_cast<double>(k.KTPW), 6);
}

float CalibrationDataClass::KP(int chan, int index) const
{
    return static_cast<float>(element(ac(chan, "KP").KP, index, "KP", 1));
}

void CalibrationDataClass::setKP(int chan, int index, float v)
{
    element(ac(chan, "KP").KP, index, "KP", 1) = static_cast<double>(v);
    // KP(2) is the point at which the KkTauP divisor is taken, so the divisor must follow it.
    // Setting KP(1) runs the same refresh without changing the result.
    UpdateKkTauPNorm(chan);
}

float CalibrationDataClass::KkTauPX(int chan) const { return ac(chan, "KkTauPX").KkTauPX; }
void CalibrationDataClass::setKkTauPX(int chan, float v) { ac(chan, "KkTauPX").KkTauPX = v; }

double CalibrationDataClass::KkTauP(int chan, int index) const
{
    const AttenuationChannel& k = ac(chan, "KkTauP");
    return normalised(element(k.KkTauP, index, "KkTauP"), k.KkTauPDivisor);
}

void CalibrationDataClass::setKkTauP(int chan, int index, double v)
{
    element(ac(chan, "KkTauP").KkTauP, index, "KkTauP") = v;
    UpdateKkTauPNorm(chan);
}

// The divisor is a cached result of KkTauP and KP(2). Code that writes either of them into the
// record without the setters has to call this afterwards, or reads are scaled by the old divisor.
void CalibrationDataClass::UpdateKkTauPNorm(int chan)
{
    AttenuationChannel& k = ac(chan, "KkTauP");
    k.KkTauPDivisor = polynomial(k.KkTauP, k.KP[2], 6);
}

double CalibrationDataClass::KTau0(int chan) const { return ac(chan, "KTau0").KTau0; }
void CalibrationDataClass::setKTau0(int chan, double v) { ac(chan, "KTau0").KTau0 = v; }

float CalibrationDataClass::KTPW(int chan) const { return ac(chan, "KTPW").KTPW; }

void CalibrationDataClass::setKTPW(int chan, float v)
{
    ac(chan, "KTPW").KTPW = v;
    // The KkT divisor is taken at KTPW; without this refresh the coefficients would still read as
    // scaled for the previous value.
    UpdateKkTNorm(chan);
}

// ---- Derived values -----------------------------------------------------------------------

void CalibrationDataClass::CheckAndUpdateAll()
{
    // Run this once the device type, gains, wavelengths and sigma coefficients are in place. The
    // steps read those inputs, and none of them reads a field that another has written.
    UpdateMuGains();
    UpdateSigmasFromParams();
    UpdateSigmas();
}

void CalibrationDataClass::UpdateMuGains()
{
    for (int c = 0; c < kLinkedChannels; ++c) {
        ScatteringChannel& s = m_sc[static_cast<size_t>(c)];
        // Gain 1 is tested last and so wins when both gains are 1; when neither is, MuGain keeps
        // its value. The exact comparison works after a rescale in setMu, because a gain divided
        // by itself is exactly 1.
        if (s.gain[2] == 1.0)
            s.MuGain = 2;
        if (s.gain[1] == 1.0)
            s.MuGain = 1;
    }
}

void CalibrationDataClass::UpdateSigmasFromParams()
{
    for (int c = 0; c < kSigmaChannels; ++c) {
        ScatteringChannel& s = m_sc[static_cast<size_t>(c)];
        // A wavelength of 0 means none is set. The channel then keeps what it has, which in a
        // cleared record is 0 for a and 0.015 for bbTilde.
        if (s.lambda == 0)
            continue;
        s.a = GetSigmaAdjustment(SigmaParams, s.lambda, false);
        s.bbTilde = GetSigmaCoefficient(SigmaParams, s.lambda);
    }
}

void CalibrationDataClass::UpdateSigmas()
{
    const int count = ChannelCount(DeviceType);
    // The count comes from the device type, so records beyond it keep their Sigma(0); the second
    // bound keeps the loop inside the thirteen records whatever the count is.
    for (int c = 0; c < count && c < kChannels; ++c) {
        const ScatteringChannel& s = m_sc[static_cast<size_t>(c)];
        const float wavelength = static_cast<float>(s.lambda);
        const double bbw = PureWater.bb(wavelength, false);
        const double k = SigmaParams.includePurewater ? PureWater.a(wavelength) + 1.6 * bbw : 0.8 * bbw;
        // With k at 0.1, a SigmaExp of 0.4 gives exp(-0.04), stored as 0.961. In the polynomial
        // form, Sigma(1) at 0.5 and Sigma(2) at 0 give 0.95.
        const double value = s.UseSigmaExp ? std::exp(-s.SigmaExp * k)
                                           : 1.0 - s.Sigma[1] * k - s.Sigma[2] * k * k;
        // The result goes into coefficient 0, which neither formula reads, so running this again
        // with the same inputs gives the same value.
        setSigma(c, 0, RoundToPlaces(value, 3));
    }
}

// Uses the two forms of UpdateSigmas but returns the factor without storing it. It equals the
// Sigma(0) computed there while includePurewater is on; with it off, UpdateSigmas works from a
// different k and the two can differ.
double CalibrationDataClass::OldSigmaK1(int chan) const
{
    const ScatteringChannel& s = sc(chan, "OldSigmaK1");
    const float wavelength = static_cast<float>(s.lambda);
    const double k1 = 1.6 * PureWater.bb(wavelength, false) + PureWater.a(wavelength);
    const double value = s.UseSigmaExp ? std::exp(-s.SigmaExp * k1)
                                       : 1.0 - s.Sigma[1] * k1 - s.Sigma[2] * k1 * k1;
    return RoundToPlaces(value, 3);
}

// Looks at all thirteen records whatever the device type, and at gains 1 to 5 only. Offsets at
// gain index 0 survive Clear, so counting them could make a cleared calibration appear to have
// offsets.
bool CalibrationDataClass::HasOffsets() const
{
    for (const ScatteringChannel& s : m_sc) {
        for (int g = 1; g <= 5; ++g) {
            if (s.DarkOffset[static_cast<size_t>(g)] != 0 || s.NomOffset[static_cast<size_t>(g)] != 0
                || s.FlOffset[static_cast<size_t>(g)] != 0)
                return true;
        }
    }
    return false;
}

} // namespace qm
